// The README's run command on a desk, as a newcomer meets it: the monitor
// started by the script run.sh ends in (scripts/start-monitor.sh) as a
// trial, on a virtual X screen, without board or cameras, with programs
// first on its search path that leave a mark when they run. Its first
// screen in each language (the splash, then the board's warning and the
// question without cameras, one at a time, then the main window), and a
// restart that becomes the monitor starting again in the same process,
// with nothing run.
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "testenv.h"
#include "xscreen.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

const char* const kStubbed[] = {"reboot", "init", "poweroff", "shutdown", "halt", "date", "hwclock", "ip",
                                "ifup", "ifdown", "sync", "mount", "umount", "blkid", "ping", "cp", "mv",
                                "python3", "kill"};

class TrialRun : public XScreen {
protected:
    void SetUp() override
    {
        XScreen::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Data_Init();
        stubs = folder() + "/stubs";
        QDir().mkpath(stubs);
        for (const char* name : kStubbed)
            stub(stubs + '/' + name, name);
    }
    void stub(const QString& path, const QString& name)
    {
        testenv::writeFile(path, QStringLiteral("#!/bin/sh\ntouch '%1/ran-%2'\n").arg(folder(), name).toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString program() const { return folder() + "/program"; }
    QString trialRoot() const { return folder() + "/trial-root"; }
    QStringList ran() const { return QDir(folder()).entryList({"ran-*"}, QDir::Files); }
    QStringList recorded() const
    {
        QStringList lines;
        for (const QByteArray& line : testenv::readFile(trialRoot() + "/trial-commands.txt").split('\n'))
            if (!line.isEmpty() && line != "<missing>")
                lines << QString::fromUtf8(line).section('\t', 1);
        return lines;
    }

    // A program folder whose stored language is `lan`, then the script.
    void startTrial(int lan)
    {
        ASSERT_TRUE(LayOutProgramFolder(program(), testenv::sourceDir() + "/resources/programdir"));
        const int before = gLan;
        gLan = lan;
        WizardPara p = FactoryParams();
        QFile::remove(program() + "/PARAM.db");
        const bool made = CreateParamDatabase(program() + "/PARAM.db", p);
        gLan = before;
        ASSERT_TRUE(made);
        // The touch calibration program beside the monitor.
        stub(program() + "/tsc", "tsc");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("PATH", stubs + ':' + env.value("PATH"));
        env.insert("INMOLD_BUILD_DIR", INMOLD_BUILD_DIR);
        env.insert("INMOLD_PROGRAM_DIR", program());
        // As from a terminal: neither the tests' refusal nor their root.
        env.remove("INMOLD_TEST_MODE");
        env.remove("INMOLD_SYSROOT");
        monitor.setProcessEnvironment(env);
        logOutput();
        monitor.start("bash", {testenv::sourceDir() + "/scripts/start-monitor.sh"});
        ASSERT_TRUE(monitor.waitForStarted(5000));
    }

    // Until the main window is up and its boxes answered (the board's
    // warning confirmed, the question refused), the screen is watched:
    // never two boxes at once. Shots of each stage go to `name`-*.png; the
    // splash is looked for unless it is gone already.
    void meetTheFirstScreen(const QString& name, bool splash = true)
    {
        bool splashShot = false;
        int mostBoxes = 0;
        QList<int> heights;
        QStringList answered; // the boxes' windows
        QElapsedTimer t;
        t.start();
        while (heights.size() < 2 && t.elapsed() < 60000) {
            const QList<xscreen::Window> boxes = boxWindows();
            mostBoxes = std::max(mostBoxes, int(boxes.size()));
            if (!splashShot && !windows().isEmpty() && boxes.isEmpty() && titleBar() != kDetectingTitle) {
                shot(shots, name + "-1-splash");
                splashShot = true;
            }
            // A new box by its window, whatever its place and size.
            if (boxes.size() == 1 && !answered.contains(boxes.first().id)) {
                const QString box = boxes.first().id;
                answered << box;
                QTest::qWait(300); // painted
                QRect shown = boxes.first().geometry;
                for (const xscreen::Window& w : boxWindows())
                    if (w.id == box)
                        shown = w.geometry; // where it is now
                const bool warning = heights.isEmpty();
                shot(shots, name + (warning ? "-2-board" : "-3-question"));
                heights << shown.height();
                click(warning ? warningButton(shown) : questionButton(shown, false));
                ASSERT_TRUE(xscreen::waitFor([&] { return !boxShown(box); }, 10000)) << "the box stays; " << said();
            }
            QTest::qWait(100);
        }
        EXPECT_EQ(heights.size(), 2) << "the board's warning and the question; " << said();
        EXPECT_EQ(mostBoxes, 1) << "one box at a time";
        EXPECT_TRUE(splashShot || !splash) << "the splash came first";
        ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << said();
        EXPECT_TRUE(xscreen::waitFor([&] { return boxesShown().isEmpty(); }, 2000));
        shot(shots, name + "-4-main");
    }

    QString stubs;
    const QString shots = QStringLiteral(BLACKBOX_SHOT_DIR "/first-screen");
};

} // namespace

TEST_F(TrialRun, TheFirstScreenInEveryLanguage)
{
    for (int lan : {1, 0, 2}) {
        SCOPED_TRACE(lan);
        startTrial(lan);
        meetTheFirstScreen(QStringLiteral("trial-%1").arg(lan == 0 ? "zh" : lan == 1 ? "en" : "tw"));
        stopMonitor();
        EXPECT_TRUE(ran().isEmpty()) << ran().join(' ').toStdString();
    }
    EXPECT_TRUE(QFileInfo(trialRoot() + "/dev").isDir()) << "the trial's system folder beside the program folder";
    for (const char* t : {"cammer11", "cammer12", "cammer21", "cammer22"})
        EXPECT_TRUE(QFileInfo::exists(program() + '/' + t + "/template0.bmp")) << "the demonstration's templates: " << t;
}

// A press held five seconds without cameras arms the touch calibration; its
// release runs the calibration program and restarts the system: in the
// trial, neither runs, and the monitor starts again in the same process.
TEST_F(TrialRun, ARestartStartsTheMonitorAgainWithNothingRun)
{
    startTrial(1);
    meetTheFirstScreen("restart-before");
    const qint64 pid = monitor.processId();
    const int before = output().size();
    xscreen::run("xdotool", {"mousemove", "900", "40", "mousedown", "1"}, display);
    QTest::qWait(6000);
    xscreen::run("xdotool", {"mouseup", "1"}, display);
    QByteArray after;
    ASSERT_TRUE(xscreen::waitFor(
        [&] {
            after = output().mid(before);
            return after.contains("main window on the screen");
        },
        40000))
        << output().toStdString();
    EXPECT_EQ(monitor.state(), QProcess::Running);
    EXPECT_EQ(monitor.processId(), pid) << "started again in place";
    EXPECT_TRUE(after.contains("trial, not run: ./tsc")) << after.toStdString();
    EXPECT_TRUE(after.contains("trial, not run: reboot")) << after.toStdString();
    meetTheFirstScreen("restart-after", false);
    EXPECT_TRUE(recorded().contains("./tsc"));
    EXPECT_TRUE(recorded().contains("reboot"));
    stopMonitor();
    EXPECT_TRUE(ran().isEmpty()) << ran().join(' ').toStdString();
}
