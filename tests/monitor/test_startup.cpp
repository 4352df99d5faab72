// The start-up after the main window holds no pass of the running cycle:
// the look is set before detection starts, the splash waits by a timer.
// The splash is up before the main window is built and says what the
// start-up waits for; the boxes of the start-up come one at a time over the
// main window, the board's warning first.
#include "../cycle/cyclefixture.h"
#include "../ioboard/boardsim.h"

#include "camera/cammerwidget.h"
#include "inspection/cammerrecongnize.h"
#include "monitor/holdkeeper.h"
#include "monitor/holdrecord.h"
#include "monitor/iothread.h"
#include "monitor/startup.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/systemcause.h"
#include "platform/filesync.h"
#include "widgets/kitstyle.h"
#include "widgets/modal.h"
#include "widgets/msgbox.h"
#include "widgets/splash.h"
#include "platform/processclaim.h"
#include "platform/sysroot.h"
#include "hostpauses.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QEventLoop>
#include <QLabel>
#include <QSet>
#include <QSplashScreen>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class StartUp : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        cycletest::beginProcess(panel);
        ASSERT_TRUE(LayOutProgramFolder(folder(), testenv::sourceDir() + "/resources/programdir"));
        previousModal = setModalRunner([](QDialog&) { return int(QDialog::Accepted); });
        previousFont = QApplication::font();
        // Started as the service starts a panel: nothing to tell about the unit.
        qputenv("INMOLD_UNIT", QByteArray::number(startup::kUnitVersion));
    }
    void TearDown() override
    {
        // What still waits for its turn is answered here, not in the next test.
        holdBoxesInTurn(false);
        for (int i = 0; i < 100 && boxesWaiting() > 0; ++i)
            QCoreApplication::processEvents();
        cycletest::endWindow(window);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QSplashScreen*>(w))
                delete w;
        qApp->setStyleSheet(QString());
        QApplication::setFont(previousFont);
        setModalRunner(previousModal);
        platform::PanelDevice::setInstance(nullptr);
        InTempFolder::TearDown();
    }

    platform::RecordingPanelDevice panel;
    MainWindow* window = nullptr;
    ModalRunner previousModal;
    QFont previousFont;
};

} // namespace

// From the first pass on, the GUI thread works between two passes about as
// long as a pass takes: the splash, the main window's first show and the
// end of the start-up included. Measured by the wall clock, so that a wait
// counts as much as work, less what the machine's load or the host's pauses
// took from the thread (whichever is longer), against the typical gap.
TEST_F(StartUp, NothingAfterTheMainWindowHoldsTheCycle)
{
    gpWPara = new WizardPara;
    gpWParaBak = new WizardPara;
    gAppDirPath = folder();
    hostpauses::start();
    std::vector<hostpauses::Mark> passes;
    window = startup::startMonitor(*qApp, [&](MainWindow* w) {
        QObject::connect(w->runTimer, &QTimer::timeout, w, [&] { passes.push_back(hostpauses::Mark::now()); });
    });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->runState, 1) << "detection started";
    EXPECT_EQ(qApp->styleSheet(), AppStyleSheet());
    EXPECT_FALSE(window->isVisible()) << "the splash first";
    // The views' models are trained off the GUI thread, after the window is
    // built, and all of them without a trigger to ask for them.
    auto untrained = [&] {
        int steps = 0;
        for (int c : usedSlots())
            for (int s = 0; s < 8; ++s)
                if (CammerWidget* v = window->cameraViews[c]; v && v->recong && gpWPara->step_enabled[s]
                    && !v->stepRefused[s] && !v->recong->TrainedOnTemplates(s))
                    ++steps;
        return steps;
    };
    EXPECT_GT(untrained(), 0) << "not trained while the window was built";

    QEventLoop loop;
    QTimer::singleShot(1800, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(window->isVisible()) << "shown after the splash";
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QSplashScreen*>(w) && w->isVisible()) << "the splash is gone";

    QElapsedTimer trained;
    trained.start();
    while (untrained() > 0 && trained.elapsed() < 60000)
        QTest::qWait(20);
    EXPECT_EQ(untrained(), 0);
    EXPECT_EQ(gTrainOnBuild, true) << "only the start's own views are built untrained";

    QObject::disconnect(window->runTimer, &QTimer::timeout, window, nullptr); // the records end here
    ASSERT_GT(passes.size(), 20u);
    QVector<qint64> wallGaps, ownGaps;
    for (size_t i = 1; i < passes.size(); ++i) {
        wallGaps << passes[i].wallNs - passes[i - 1].wallNs;
        ownGaps << hostpauses::ownNs(passes[i - 1], passes[i]);
    }
    std::vector<qint64> sorted(wallGaps.begin(), wallGaps.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const qint64 typical = sorted[sorted.size() / 2];
    const int worst = int(std::max_element(ownGaps.begin(), ownGaps.end()) - ownGaps.begin());
#if defined(INMOLD_SANITIZED)
    // A sanitizer slows each step many times over: a bound would time the
    // sanitizer, not the program. Its run checks the threads, not the time.
    return;
#endif
    EXPECT_LT(ownGaps[worst], 20 * typical)
        << "pass " << worst + 1 << " came " << ownGaps[worst] / 1000000 << " ms after the one before; a typical gap is "
        << typical / 1000 << " us";
}

namespace {

struct Box {
    QString text;
    int othersOpen = 0;     // other boxes on the screen when it came
    bool windowShown = false;
};

BSplashScreen* splashShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<BSplashScreen*>(w); s && s->isVisible())
            return s;
    return nullptr;
}

} // namespace

// A board on a port that exists but does not answer, a port that does not
// exist, and a board the start does not drive (an earlier run's record of
// how the board is driven can be neither replaced nor removed): the board's
// warning comes first, naming the port, then the question of the
// demonstration set-up, each alone on the screen and over the main window.
// Each box stays open while the board's silence can arrive.
TEST_F(StartUp, TheStartUpsBoxesComeOneAtATimeOverTheMainWindow)
{
    struct Case {
        const char* name;
        bool port;
        int boardRow; // the board's warning
        int lan;
        bool recordStays = false; // a temporary that cannot be written, a removal refused
    };
    const Case cases[] = {
        {"a board that does not answer", true, 601, 1},
        {"no port", false, 600, 2},
        {"an earlier run's hold record that stays", true, HoldKeeper::kRowStartStaleStays, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored language, known only once the parameters are read.
        QFile::remove("PARAM.db");
        gLan = c.lan;
        ASSERT_TRUE(CreateParamDatabase("PARAM.db", FactoryParams()));
        gLan = 0;
        BoardSim board;
        if (c.port) {
            ASSERT_TRUE(board.open()) << qPrintable(board.error());
            ASSERT_TRUE(board.link(comPortPath(0)));
            board.setSilent(!c.recordStays);
            board.start();
        }
        const QString record = holdrecord::pathIn(folder());
        struct DiskBack {
            QString temporary;
            ~DiskBack()
            {
                filesync::setRemoveRefusal({});
                QDir().rmdir(temporary);
            }
        } diskBack{filesync::temporaryOf(record)};
        if (c.recordStays) {
            WizardPara earlier = FactoryParams();
            earlier.output_initial_state[0] ^= 1;
            ASSERT_TRUE(holdrecord::recordAtStart(folder(), comPortPath(0), earlier).recorded);
            ASSERT_TRUE(QDir().mkdir(diskBack.temporary));
            filesync::setRemoveRefusal([record](const QString& path) { return path == record ? EROFS : 0; });
        }
        QList<Box> boxes;
        // Boxes an earlier test of this process left on the screen do not count.
        QSet<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                before << w;
        setModalRunner([&](QDialog& d) {
            Box b;
            for (QLabel* l : d.findChildren<QLabel*>())
                b.text += l->text() + '|';
            for (QWidget* w : QApplication::topLevelWidgets())
                b.othersOpen += w != &d && !before.contains(w) && dynamic_cast<TextBox*>(w) && w->isVisible();
            b.windowShown = window && window->isVisible();
            boxes << b;
            d.show();
            // Open until the board is known silent, and a little longer.
            QElapsedTimer open;
            open.start();
            while (open.elapsed() < 4000
                   && (gpControlIO->boardAnswering() || open.elapsed() < 300))
                QTest::qWait(20);
            d.hide();
            return int(QDialog::Rejected);
        });
        gpWPara = new WizardPara;
        gpWParaBak = new WizardPara;
        gAppDirPath = folder();
        QString splashSaid;
        QStringList splashCut;
        window = startup::startMonitor(*qApp, [&](MainWindow*) {
            BSplashScreen* s = splashShown();
            splashSaid = s ? s->statusLabel()->text() : QString("<no splash>");
            // As painted: no event has run since (a layout request would).
            if (s)
                for (QLabel* l : s->findChildren<QLabel*>())
                    if (l->isVisible() && l->contentsRect().width() < l->fontMetrics().horizontalAdvance(l->text()))
                        splashCut << l->text();
        });
        EXPECT_EQ(gLan, c.lan);
        EXPECT_EQ(splashSaid, LanStr(startup::kRowStatusDetection)) << "the splash, up while the window was built";
        EXPECT_TRUE(splashCut.isEmpty()) << splashCut.join(" | ").toStdString();
        EXPECT_TRUE(boxes.isEmpty()) << "no box over the splash";

        QElapsedTimer t;
        t.start();
        while (boxes.size() < 2 && t.elapsed() < 20000)
            QTest::qWait(50);
        QTest::qWait(300);
        ASSERT_EQ(boxes.size(), 2);
        EXPECT_TRUE(boxes[0].text.contains(comPortPath(0))) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(LanStr(c.boardRow).section('%', 0, 0))) << boxes[0].text.toStdString();
        if (!c.port) {
            EXPECT_TRUE(boxes[0].text.contains(LanStr(systemcause::kMissing))) << "the cause in the operator's words";
        }
        if (c.recordStays) {
            EXPECT_EQ(board.hostFrameCount(), 0u) << "a word to the board the earlier run's record holds by";
            EXPECT_TRUE(gpControlIO->IOActive(1, 0)) << "the clamp prohibited";
        }
        EXPECT_TRUE(boxes[1].text.contains(LanStr(134))) << boxes[1].text.toStdString();
        for (const Box& b : boxes) {
            EXPECT_EQ(b.othersOpen, 0) << b.text.toStdString();
            EXPECT_TRUE(b.windowShown) << b.text.toStdString();
        }
        EXPECT_EQ(splashShown(), nullptr);
        setModalRunner([](QDialog&) { return int(QDialog::Accepted); });
        cycletest::endWindow(window);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QSplashScreen*>(w))
                delete w;
    }
}

// A panel's start tells the technician when nothing will hold its board
// after its end: started by hand, or by a unit older than this version's
// (systemd names every service's run, the unit its version). This
// version's unit, or a trial, tells nothing.
TEST(ServiceNotice, APanelWithoutThisVersionsUnitIsTold)
{
    Data_Init();
    const QString version = QString::number(startup::kUnitVersion);
    const struct {
        const char* name;
        bool trial;
        QString unit, invocation;
        int row; // 0: nothing told
    } cases[] = {
        {"this version's unit", false, version, "4f3c", 0},
        {"an older unit", false, "", "4f3c", startup::kRowOlderUnit},
        {"an older unit of a version", false, QString::number(startup::kUnitVersion - 1), "4f3c", startup::kRowOlderUnit},
        {"by hand", false, "", "", startup::kRowNotUnderService},
        {"a trial by hand", true, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startup::serviceNotice(c.trial, c.unit, c.invocation), c.row ? LanStr(c.row) : QString());
    }
}

// The launch figure is the program's own: a start behind a script that ran
// for a while before handing over by exec (run.sh builds, then starts the
// monitor so) does not count the script's time. The child prints its figure;
// it cannot exceed the whole run less the script's wait before the exec.
TEST(LaunchTime, CountsFromTheProgramsOwnStartNotFromTheScriptBeforeItsExec)
{
    if (qEnvironmentVariableIsSet("INMOLD_PRINT_LAUNCH_MS")) {
        std::printf("launch-ms %lld\n", static_cast<long long>(startup::msSinceLaunch()));
        return;
    }
    constexpr int kScriptMs = 1500;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("INMOLD_PRINT_LAUNCH_MS", "1");
    child.setProcessEnvironment(env);
    QElapsedTimer whole;
    whole.start();
    child.start("/bin/sh", {"-c", QStringLiteral("sleep %1; exec \"$0\" --gtest_filter=LaunchTime.*").arg(kScriptMs / 1000.0),
                            QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(60000));
    const qint64 wholeMs = whole.elapsed();
    const QByteArray out = child.readAllStandardOutput();
    const int at = out.indexOf("launch-ms ");
    ASSERT_GE(at, 0) << out.constData();
    const qint64 said = out.mid(at + 10, out.indexOf('\n', at) - at - 10).toLongLong();
    EXPECT_GE(said, 0);
    EXPECT_LE(said, wholeMs - kScriptMs) << "the script's wait before the exec was counted";
}

// A folder without settings holds the board's port its start would open:
// that of the settings it would copy in ("paraGroup/default/PARAM.db"),
// here another port than the factory's. Beside a process that holds that
// port, the start is refused and names the port and its holder.
TEST_F(InTempFolder, AFolderWithoutSettingsHoldsThePortOfTheSettingsItWouldCopyIn)
{
    Data_Init(); // the text table, as the monitor's start reads it first
    // The kernel's list of locks, as on the panel, for the holder's number.
    ASSERT_TRUE(QFile::link("/proc", platform::sysPath("/proc")));
    WizardPara para = FactoryParams();
    para.serial_port = FactoryParams().serial_port == 2 ? 3 : 2;
    const QString port = BoardPortPath(para.serial_port);
    ASSERT_TRUE(QDir().mkpath("paraGroup/default"));
    ASSERT_TRUE(CreateParamDatabase("paraGroup/default/PARAM.db", para));
    testenv::writeFile(port, "");
    struct Undo {
        QString port;
        pid_t holder = -1;
        ~Undo()
        {
            if (holder > 0) {
                ::kill(holder, SIGKILL);
                ::waitpid(holder, nullptr, 0);
            }
            platform::releaseClaims();
            QFile::remove(port);
            QFile::remove(platform::sysPath("/proc"));
        }
    } undo{port};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    undo.holder = ::fork();
    ASSERT_GE(undo.holder, 0);
    if (undo.holder == 0) {
        const char taken = platform::claimDevice(port).state == platform::Claim::Taken ? 't' : 'n';
        (void)!::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(taken, 't');

    // What the refused start says on the standard error.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int said = ::open("said.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(said, 0);
    ::dup2(said, 2);
    const int status = startup::claimFolderAndBoard();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(said);
    const QString text = QString::fromLocal8Bit(testenv::readFile("said.txt"));
    EXPECT_EQ(status, kExitHeld) << text.toStdString();
    EXPECT_TRUE(text.contains(port)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::number(undo.holder))) << "the holder named: " << text.toStdString();
}
