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
#include "monitor/journal.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/sysroot.h"
#include "testenv.h"
#include "xscreen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <atomic>
#include <csignal>
#include <hostpauses.h>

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
        ASSERT_NO_FATAL_FAILURE(startBoard(board));
    }
    void TearDown() override
    {
        XScreen::TearDown();
        board.stop();
    }

    QString slowFrom() const { return folder() + "/disk-slow-from-now"; }

    void startMonitor()
    {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(answer(false)); // no camera: keep the stored serials
        ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << said();
    }
    // The monitor started, nothing waited for: a trial (whose demonstration
    // judges its pictures) or a panel, its disk slow from the start or from
    // when the test says so (for the files whose path holds `slowOnly` alone
    // where given).
    void launch(bool trial = true, bool slowAtOnce = false, int slowMs = 150, const char* slowOnly = nullptr)
    {
        QFile::remove(slowFrom());
        if (slowAtOnce)
            testenv::writeFile(slowFrom(), "");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("INMOLD_TEST_MODE", "1");
        if (trial)
            env.insert("INMOLD_TRIAL", "1");
        else
            env.remove("INMOLD_TRIAL");
        env.insert("INMOLD_SYSROOT", testenv::sysRoot());
        env.insert("LD_PRELOAD", SLOWDISK_LIB);
        env.insert("INMOLD_SLOWDISK_MS", QString::number(slowMs));
        env.insert("INMOLD_SLOWDISK_FROM", slowFrom());
        if (slowOnly)
            env.insert("INMOLD_SLOWDISK_ONLY", slowOnly);
        else
            env.remove("INMOLD_SLOWDISK_ONLY");
        monitor.setProcessEnvironment(env);
        monitor.setWorkingDirectory(folder());
        logOutput();
        monitor.start(QStringLiteral(MONITOR_BIN), QStringList());
        ASSERT_TRUE(monitor.waitForStarted(5000));
    }

    bool alarm() { return ioframe::outputActive(board.outputs(), 2, para); }

    // The process has a handler of its own for the signal (the kernel's
    // list of caught signals).
    static bool catches(pid_t pid, int signo)
    {
        const QList<QByteArray> lines = testenv::readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
        for (const QByteArray& line : lines)
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signo - 1)) & 1;
        return false;
    }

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
        EXPECT_EQ(rowsWith(rows, 152), alarmsBefore + 1) << "the alarm's row; " << rows.join(" | ").toStdString();
        EXPECT_EQ(rowsWith(rows, cycletext::kEndedBySignal), signo == SIGTERM ? 1 : 2) << rows.join(" | ").toStdString();
        EXPECT_GT(failCount(), failsBefore) << "the NG counted on the disk: " << testenv::readFile("count.txt").constData();
        alarmsBefore = rowsWith(rows, 152);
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
    EXPECT_EQ(rowsWith(rows, 152), 1) << "the alarm's row; " << rows.join(" | ").toStdString();
    EXPECT_EQ(rowsWith(rows, cycletext::kEndedWithDisplay), 1) << rows.join(" | ").toStdString();
    EXPECT_GT(failCount(), 0) << "the NG counted on the disk: " << testenv::readFile("count.txt").constData();
}

// A stop by signal at any moment of the start: before the program folder,
// the board and the screen are claimed (the display does not answer yet),
// while a box of the start waits (a database that cannot be opened, before
// and after the journal runs), while the start's own writes wait for a slow
// disk (a panel's first start setting a trial's journal apart, 300 ms a
// sync, rename or unlink), as soon as the board got its first word while
// the window is still being built, and once the board's link runs on a disk
// of 300 ms a sync. The stop is the monitor's: it ends by the signal's own
// action, within 2 s (with the journal open on the slow disk, within the
// service's 30 s, once the journal has its row); the stop is journaled where the journal runs, and the board
// is sent the clamp prohibited again where its link runs.
TEST_F(StopSignal, ASignalAtAnyMomentOfTheStartIsTheMonitorsStop)
{
    hostpauses::start();
    enum Moment { BeforeTheClaim, Box, SlowWrites, FirstWord, LinkRuns, LeavingOutlastsTheStart };
    const struct {
        const char* name;
        Moment at;
        const char* damaged; // a database the start cannot open: its box waits
        int slowMs;          // every sync from the start on (0: a fast disk)
        bool journal;        // the journal runs by then
        bool board;          // the board's link runs by then
        int withinMs;        // the end after the signal
    } cases[] = {
        {"before the claim: the display does not answer", BeforeTheClaim, nullptr, 0, false, false, 2000},
        {"a box waits: PARAM.db cannot be opened", Box, "PARAM.db", 0, false, false, 2000},
        {"a box waits: SN.db cannot be opened", Box, "SN.db", 0, true, false, 2000},
        {"the start's writes wait for the disk", SlowWrites, nullptr, 300, false, false, 2000},
        {"the board's first word", FirstWord, nullptr, 0, true, true, 2000},
        // The board holds the word the case before left: no word changes it.
        {"the board's link runs, the disk slow", LinkRuns, nullptr, 300, true, true, 25000},
        // The journal's disk slow from the signal on: the leaving outlasts the
        // rest of the start, which must neither show the window nor run
        // meanwhile.
        {"the board's link runs, the leaving slower than the start", LeavingOutlastsTheStart, nullptr, 1500, true,
         true, 25000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray kept;
        if (c.damaged) {
            kept = testenv::readFile(c.damaged);
            testenv::writeFile(c.damaged, "not a database");
        }
        board.clearLog();
        std::atomic<qint64> signalledAt{0};
        std::atomic<int> wordsAtSignal{-1};
        if (c.at == SlowWrites) {
            testenv::writeFile(OperationJournal::kTrialMark, "trial\n");
            testenv::writeFile("count.txt", "12 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
        }
        // The display frozen: the monitor waits in its connection to it.
        const pid_t server = pid_t(xserver.processId());
        if (c.at == BeforeTheClaim)
            ::kill(server, SIGSTOP);
        struct Thaw {
            pid_t pid;
            ~Thaw()
            {
                if (pid > 0)
                    ::kill(pid, SIGCONT);
            }
        } thaw{c.at == BeforeTheClaim ? server : 0};
        const bool slowFromTheSignal = c.at == LeavingOutlastsTheStart;
        ASSERT_NO_FATAL_FAILURE(
            launch(c.at != SlowWrites, c.slowMs > 0 && !slowFromTheSignal, c.slowMs > 0 ? c.slowMs : 150,
                   slowFromTheSignal ? "RECORD.db" : nullptr));
        const pid_t pid = pid_t(monitor.processId());
        if (c.at == BeforeTheClaim) {
            // The monitor took the signal for itself: it can have gone no
            // further than the display's connection.
            ASSERT_TRUE(xscreen::waitFor([&] { return catches(pid, SIGTERM); }, 20000)) << "SIGTERM not taken";
            signalledAt = hostpauses::nowNs();
            ::kill(pid, SIGTERM);
        } else if (c.at == Box) {
            ASSERT_TRUE(xscreen::waitFor([&] { return !boxesShown().isEmpty(); }, 40000)) << "no box; " << said();
            signalledAt = hostpauses::nowNs();
            ::kill(pid, SIGTERM);
        } else if (c.at == SlowWrites) {
            // The trial's counts set to zero: its journal is set apart next.
            ASSERT_TRUE(xscreen::waitFor([&] { return testenv::readFile("count.txt").startsWith("0 0 "); }, 40000))
                << said();
            signalledAt = hostpauses::nowNs();
            ::kill(pid, SIGTERM);
        } else if (c.at == LinkRuns || c.at == LeavingOutlastsTheStart) {
            ASSERT_TRUE(xscreen::waitFor([&] { return board.hostFrameCount() > 0; }, 40000)) << "no frame; " << said();
            if (slowFromTheSignal)
                testenv::writeFile(slowFrom(), "");
            signalledAt = hostpauses::nowNs();
            wordsAtSignal = board.countCommand(ioframe::CmdSetOutputs);
            ::kill(pid, SIGTERM);
        } else {
            board.setOutputsHook([&](int) {
                if (signalledAt.load() != 0)
                    return;
                signalledAt = hostpauses::nowNs();
                wordsAtSignal = board.countCommand(ioframe::CmdSetOutputs);
                ::kill(pid, SIGTERM);
            });
            ASSERT_TRUE(xscreen::waitFor([&] { return signalledAt.load() != 0; }, 40000)) << "no word; " << said();
        }
        // Every window the monitor maps until it ends (the splash was up
        // before), where the display answers.
        const bool watchWindows = c.at != BeforeTheClaim;
        QSet<QString> shown;
        for (const xscreen::Window& w : watchWindows ? windows() : QList<xscreen::Window>())
            shown << w.id;
        QStringList mapped;
        QElapsedTimer waited;
        waited.start();
        while (!monitor.waitForFinished(100) && waited.elapsed() < 40000)
            for (const xscreen::Window& w : watchWindows ? windows() : QList<xscreen::Window>())
                if (!shown.contains(w.id)) {
                    shown << w.id;
                    mapped << w.id;
                }
        const bool ended = monitor.state() == QProcess::NotRunning;
        const qint64 endedAt = hostpauses::nowNs();
        board.setOutputsHook(nullptr);
        ASSERT_TRUE(ended) << "the monitor did not end; " << said();
        if (thaw.pid > 0) {
            ::kill(thaw.pid, SIGCONT);
            thaw.pid = 0;
        }
        const qint64 held = hostpauses::Watcher::instance().heldNs(signalledAt, endedAt);
        EXPECT_LE((endedAt - signalledAt - held) / 1000000, c.withinMs) << said();
        EXPECT_EQ(monitor.exitStatus(), QProcess::CrashExit) << "ended by the signal's own action";
        EXPECT_EQ(monitor.exitCode(), SIGTERM) << said();
        EXPECT_TRUE(output().contains("(during the start)")) << "the monitor's own stop: " << said();
        EXPECT_FALSE(output().contains("main window on the screen")) << "during the start";
        const QStringList rows = testenv::sqlColumn("RECORD.db", "select remarks from RECORD");
        EXPECT_EQ(rowsWith(rows, cycletext::kEndedBySignal), c.journal ? 1 : 0) << rows.join(" | ").toStdString();
        if (c.journal && !rows.isEmpty())
            EXPECT_EQ(rowsWith(rows.mid(rows.size() - 1), cycletext::kEndedBySignal), 1)
                << "a row after the stop's: " << rows.join(" | ").toStdString();
        EXPECT_TRUE(mapped.isEmpty()) << "windows mapped after the signal: " << mapped.join(' ').toStdString();
        if (c.board) {
            EXPECT_GT(board.countCommand(ioframe::CmdSetOutputs), wordsAtSignal.load()) << "sent again at the signal";
            EXPECT_TRUE(ioframe::outputActive(board.outputs(), 0, para)) << "the clamp left prohibited";
        } else {
            EXPECT_EQ(board.hostFrameCount(), 0u) << "the board's link did not run yet";
        }
        if (c.damaged)
            testenv::writeFile(c.damaged, kept);
        // What a case journaled or began is that case's; the next starts anew.
        QFile::remove("RECORD.db");
        QFile::remove(OperationJournal::kFreshFile);
        QFile::remove(OperationJournal::kTrialMark);
        QFile::remove(kPanelMark);
        ASSERT_TRUE(QFile::copy("RECORDNULL.db", "RECORD.db"));
    }
}
