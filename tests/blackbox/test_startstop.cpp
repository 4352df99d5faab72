// The built monitor as the operator meets it: started on a virtual X screen
// (Xvfb) in a program folder laid out by the install step, with the board
// simulator on a pseudo-terminal as its IO board. The test presses the
// option bar's start/stop button with real pointer clicks (xdotool) and
// answers the questions on the screen, and reads the clamp output where the
// machine would: at the board.
#include "../ioboard/boardsim.h"
#include "monitor/cycletexts.h"
#include "monitor/ioframes.h"
#include "monitor/journal.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/sysroot.h"
#include "testenv.h"
#include "xscreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QVector>
#include <functional>

namespace {

class StartStop : public XScreen {
protected:
    void SetUp() override
    {
        XScreen::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Data_Init();
        ASSERT_TRUE(LayOutProgramFolder(folder(), testenv::sourceDir() + "/resources/programdir"));
        ASSERT_NO_FATAL_FAILURE(startBoard(board));
    }
    void TearDown() override
    {
        XScreen::TearDown();
        board.stop();
    }

    // The parameters of the case, then the monitor.
    void startMonitor(const WizardPara& p)
    {
        para = p;
        QFile::remove("PARAM.db");
        ASSERT_TRUE(CreateParamDatabase("PARAM.db", para));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("INMOLD_TEST_MODE", "1"); // no system command runs, no camera address repair
        env.insert("INMOLD_SYSROOT", testenv::sysRoot());
        if (trial)
            env.insert("INMOLD_TRIAL", "1");
        monitor.setProcessEnvironment(env);
        monitor.setWorkingDirectory(folder());
        logOutput();
        monitor.start(QStringLiteral(MONITOR_BIN), QStringList());
        ASSERT_TRUE(monitor.waitForStarted(5000));
    }

    // The clamp output as the board holds it.
    bool clamp() { return ioframe::outputActive(board.outputs(), 0, para); }
    bool waitClamp(bool on) { return xscreen::waitFor([&] { return clamp() == on; }, 10000); }
    void shot(const QString& name) { XScreen::shot(BLACKBOX_SHOT_DIR, name); }
    // The start/stop button of the option bar: second in the column right of
    // the camera area, below the 98-pixel title bar and the column's margin.
    static QPoint startStopButton() { return {1920 - 10 - 175 / 2, 98 + 10 + 112 + 10 + 112 / 2}; }

    // Rows of the journal holding the text `row` in any language, up to its first argument.
    static int rowsWith(const QString& file, int row)
    {
        return XScreen::rowsWith(testenv::sqlColumn(file, "select remarks from RECORD"), row);
    }

    BoardSim board;
    WizardPara para;
    bool trial = false; // started as the run command's trial
};

} // namespace

// Without cameras the monitor is a demonstration: whatever the run state and
// the clamp settings, no word it sends the board frees the clamp.
TEST_F(StartStop, TheOptionBarSwitchesTheRunStatesAndNoCameraFreesTheClamp)
{
    struct Case {
        const char* name;
        int stopMold, cutOnTime, moldPulse;
        bool detecting, stopped; // clamp prohibited
    } cases[] = {
        {"clamp prohibited while stopped", 1, 0, 0, true, true},
        {"clamp cut at fixed time", 0, 1, 30, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardPara p = FactoryParams();
        p.serial_port = 0;
        p.is_psw_used = 0;
        p.enable_stop_mold = c.stopMold;
        p.is_cut_ontime = c.cutOnTime;
        p.mold_pulse = c.moldPulse;
        startMonitor(p);
        ASSERT_NO_FATAL_FAILURE(answer(false)); // no camera: keep the stored serials
        // Detection starts by itself; the window comes after the splash.
        ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << "the main window shows detection running";
        ASSERT_TRUE(waitClamp(c.detecting)) << "detecting";
        shot(QStringLiteral("detecting-%1").arg(&c - cases));

        click(startStopButton());
        ASSERT_NO_FATAL_FAILURE(answer(true)); // "Be sure to stop the detection?"
        EXPECT_TRUE(waitClamp(c.stopped)) << "stopped";
        EXPECT_TRUE(waitTitleBar(kStoppedTitle)) << "the title bar shows detection stopped";
        shot(QStringLiteral("stopped-%1").arg(&c - cases));

        click(startStopButton());
        EXPECT_FALSE(xscreen::waitFor([this] { return questionShown(); }, 1000)) << "a start asks nothing";
        EXPECT_TRUE(waitClamp(c.detecting)) << "started again";
        EXPECT_TRUE(waitTitleBar(kDetectingTitle)) << "the title bar shows detection running again";
        for (const BoardSim::HostFrame& f : board.hostFrames())
            if (f.cmd == ioframe::CmdSetOutputs) {
                EXPECT_TRUE(ioframe::outputActive(f.value, 0, para)) << "the board was sent the clamp free";
            }

        monitor.terminate();
        if (!monitor.waitForFinished(5000)) {
            monitor.kill();
            monitor.waitForFinished();
        }
    }
}

// A trial without cameras is a demonstration, which holds the ejector with
// the clamp; it is known only after the cameras were looked for, and yet the
// board's very first word holds both, as every later one does.
TEST_F(StartStop, ATrialsFirstWordHoldsTheClampAndTheEjector)
{
    WizardPara p = FactoryParams();
    p.serial_port = 0;
    p.is_psw_used = 0;
    trial = true;
    startMonitor(p);
    ASSERT_NO_FATAL_FAILURE(answer(false)); // no camera: keep the stored serials
    ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << "the main window shows detection running";
    QVector<int> words;
    for (const BoardSim::HostFrame& f : board.hostFrames())
        if (f.cmd == ioframe::CmdSetOutputs)
            words << f.value;
    ASSERT_FALSE(words.isEmpty()) << "the board got no word";
    EXPECT_EQ(words.first(), 0x0f7) << "factory polarity: clamp and ejector prohibited, alarm off";
    for (int w : words) {
        EXPECT_TRUE(ioframe::outputActive(w, 0, para)) << "the clamp freed: " << w;
        EXPECT_TRUE(ioframe::outputActive(w, 1, para)) << "the ejector freed: " << w;
    }
    monitor.terminate();
    if (!monitor.waitForFinished(5000)) {
        monitor.kill();
        monitor.waitForFinished();
    }
}

// The README's trial, then the same folder started as a panel: the trial's
// first word holds the clamp and the ejector, its NG is counted and
// journaled; the panel starts at zero counts with a journal of its own, the
// trial's archived under a name that says so, and its statistics with it.
TEST_F(StartStop, ATrialThenAPanelOnOneFolderKeepTheirCountsAndJournalsApart)
{
    ASSERT_TRUE(LayOutDemonstration(folder()));
    WizardPara p = FactoryParams();
    p.serial_port = 0;
    p.is_psw_used = 0;
    trial = true;
    startMonitor(p);
    ASSERT_NO_FATAL_FAILURE(answer(false)); // no camera: keep the stored serials
    ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << said();
    ASSERT_FALSE(board.hostFrames().empty());
    for (const BoardSim::HostFrame& f : board.hostFrames())
        if (f.cmd == ioframe::CmdSetOutputs) {
            EXPECT_EQ(f.value, 0x0f7) << "the trial's first word";
            break;
        }
    // The door closed, the mold opened and closed: an NG on a demonstration picture.
    board.setInput(1, true);
    QThread::msleep(300);
    board.setInput(0, true);
    QThread::msleep(300);
    board.setInput(0, false);
    ASSERT_TRUE(xscreen::waitFor([&] { return ioframe::outputActive(board.outputs(), 2, para); }, 30000))
        << "no alarm at the board; " << said();
    stopMonitor();
    const QByteArray trialCounts = testenv::readFile("count.txt").simplified();
    ASSERT_NE(trialCounts, QByteArray("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0")) << "the trial's NG counted";
    ASSERT_EQ(rowsWith("RECORD.db", 152), 1) << "the trial's alarm journaled";
    // What the trial's statistics page would have left.
    if (!QFileInfo::exists("ResStatistics.db"))
        ASSERT_TRUE(testenv::sqlExec("ResStatistics.db", "create table trialday(v)"));

    trial = false;
    startMonitor(p);
    // Past the journal's start and the removal of the demonstration set-up.
    EXPECT_TRUE(xscreen::waitFor([&] { return rowsWith("RECORD.db", cycletext::kDemonstrationRemoved) == 1; }, 40000))
        << said();
    stopMonitor(); // its counts written at the end: the panel's own
    EXPECT_EQ(testenv::readFile("count.txt").simplified(), QByteArray("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"));
    const QStringList archives = QDir("RECORD").entryList({"*-trial.db"}, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << QDir("RECORD").entryList().join(' ').toStdString();
    EXPECT_EQ(rowsWith("RECORD/" + archives[0], 152), 1) << "the trial's alarm in its archive";
    EXPECT_EQ(rowsWith("RECORD.db", 152), 0) << "and not in the panel's journal";
    EXPECT_EQ(rowsWith("RECORD.db", journaltext::kTrialStatisticsArchived), 1) << "journaled once";
    EXPECT_FALSE(QFileInfo::exists("ResStatistics.db")) << "no statistics of the trial live";
    EXPECT_EQ(QDir("ResStatistics").entryList({"*-trial.db"}, QDir::Files), archives);
}
