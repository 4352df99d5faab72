// The built monitor stopped by a signal, as a service manager, a UPS or
// Ctrl-C stop it: a trial whose demonstration cameras judge their pictures,
// the board simulator as its IO board, on a slow disk (every sync, rename
// and unlink 150 ms late, as on a panel's busy flash card) from the cycle
// on. An NG cycle raises the alarm; the signal comes as soon as the board
// shows it, while its journal row and the counts still wait for the disk.
// They are on the disk after the end, and the end is the signal's.
#include "../ioboard/boardsim.h"
#include "monitor/cycletexts.h"
#include "monitor/ioframes.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/sysroot.h"
#include "testenv.h"
#include "xscreen.h"

#include <QFile>
#include <csignal>

namespace {

class StopSignal : public XScreen {
protected:
    void SetUp() override
    {
        XScreen::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Data_Init();
        ASSERT_TRUE(LayOutProgramFolder(folder(), testenv::sourceDir() + "/resources/programdir"));
        ASSERT_TRUE(LayOutDemonstration(folder()));
        para = FactoryParams();
        para.serial_port = 0;
        para.is_psw_used = 0;
        ASSERT_TRUE(CreateParamDatabase("PARAM.db", para));
        ASSERT_TRUE(board.open()) << qPrintable(board.error());
        ASSERT_TRUE(board.link(platform::sysPath("/dev/ttyS0")));
        board.start();
    }
    void TearDown() override
    {
        XScreen::TearDown();
        board.stop();
    }

    QString slowFrom() const { return folder() + "/disk-slow-from-now"; }

    void startMonitor()
    {
        QFile::remove(slowFrom());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("INMOLD_TEST_MODE", "1");
        env.insert("INMOLD_TRIAL", "1"); // the demonstration judges its pictures
        env.insert("INMOLD_SYSROOT", testenv::sysRoot());
        env.insert("LD_PRELOAD", SLOWDISK_LIB);
        env.insert("INMOLD_SLOWDISK_MS", "150");
        env.insert("INMOLD_SLOWDISK_FROM", slowFrom());
        monitor.setProcessEnvironment(env);
        monitor.setWorkingDirectory(folder());
        logOutput();
        monitor.start(QStringLiteral(MONITOR_BIN), QStringList());
        ASSERT_TRUE(monitor.waitForStarted(5000));
        ASSERT_NO_FATAL_FAILURE(answer(false)); // no camera: keep the stored serials
        ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << said();
    }

    bool alarm() { return ioframe::outputActive(board.outputs(), 2, para); }

    // The door closed, the mold opened and closed: the product step of the
    // split view's second camera sees the emptied mold, NG.
    void ngCycle()
    {
        testenv::writeFile(slowFrom(), "");
        board.setInput(1, true);
        QThread::msleep(300);
        board.setInput(0, true);
        QThread::msleep(300);
        board.setInput(0, false);
        ASSERT_TRUE(xscreen::waitFor([&] { return alarm(); }, 30000)) << "no alarm at the board; " << said();
    }

    void stopBy(int signo)
    {
        ::kill(pid_t(monitor.processId()), signo);
        ASSERT_TRUE(monitor.waitForFinished(30000)) << "the monitor did not end; " << said();
        EXPECT_EQ(monitor.exitStatus(), QProcess::CrashExit) << "ended by the signal's own action";
        EXPECT_EQ(monitor.exitCode(), signo) << said();
        EXPECT_TRUE(ioframe::outputActive(board.outputs(), 0, para)) << "the clamp left prohibited";
    }

    static int countOf(const QStringList& rows, int row)
    {
        int n = 0;
        for (const QString& r : rows)
            for (int lan = 0; lan < 3; ++lan)
                if (r.contains(LanStr(row, lan).section('%', 0, 0))) {
                    ++n;
                    break;
                }
        return n;
    }
    // The NG counts of count.txt, summed over the cameras.
    static int failCount()
    {
        const QList<QByteArray> n = testenv::readFile("count.txt").simplified().split(' ');
        int fails = 0;
        for (int i = 1; i < n.size(); i += 2)
            fails += n[i].toInt();
        return fails;
    }

    BoardSim board;
    WizardPara para;
};

} // namespace

TEST_F(StopSignal, AnNGCycleThenSIGTERMThenSIGINTLeaveTheAlarmAndTheCountsOnTheDisk)
{
    int alarmsBefore = 0;
    int failsBefore = 0;
    for (int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo == SIGTERM ? "SIGTERM" : "SIGINT");
        ASSERT_NO_FATAL_FAILURE(startMonitor());
        ASSERT_NO_FATAL_FAILURE(ngCycle());
        ASSERT_NO_FATAL_FAILURE(stopBy(signo));
        const QStringList rows = testenv::sqlColumn("RECORD.db", "select remarks from RECORD");
        EXPECT_EQ(countOf(rows, 152), alarmsBefore + 1) << "the alarm's row; " << rows.join(" | ").toStdString();
        EXPECT_EQ(countOf(rows, cycletext::kEndedBySignal), signo == SIGTERM ? 1 : 2) << rows.join(" | ").toStdString();
        EXPECT_GT(failCount(), failsBefore) << "the NG counted on the disk: " << testenv::readFile("count.txt").constData();
        alarmsBefore = countOf(rows, 152);
        failsBefore = failCount();
    }
}

// The X server going away (Qt ends the process from its event loop then):
// the same leaving, journaled as the display's end.
TEST_F(StopSignal, TheDisplayGoingAwayLeavesTheAlarmAndTheCountsOnTheDisk)
{
    ASSERT_NO_FATAL_FAILURE(startMonitor());
    ASSERT_NO_FATAL_FAILURE(ngCycle());
    xserver.kill();
    ASSERT_TRUE(monitor.waitForFinished(30000)) << "the monitor did not end; " << said();
    EXPECT_TRUE(ioframe::outputActive(board.outputs(), 0, para)) << "the clamp left prohibited";
    const QStringList rows = testenv::sqlColumn("RECORD.db", "select remarks from RECORD");
    EXPECT_EQ(countOf(rows, 152), 1) << "the alarm's row; " << rows.join(" | ").toStdString();
    EXPECT_EQ(countOf(rows, cycletext::kEndedWithDisplay), 1) << rows.join(" | ").toStdString();
    EXPECT_GT(failCount(), 0) << "the NG counted on the disk: " << testenv::readFile("count.txt").constData();
}
