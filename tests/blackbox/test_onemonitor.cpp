// One monitor per program folder, per IO board and per screen, and a
// panel's folder is the panel's: the built monitor and the run command's lay-out, started
// beside a running monitor or in a panel's folder, as a technician might
// start them next to a running panel, with the board simulator on a
// pseudo-terminal as the board.
#include "../ioboard/boardsim.h"
#include "monitor/cycletexts.h"
#include "monitor/ioframes.h"
#include "monitor/journal.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/processclaim.h"
#include "platform/sysroot.h"
#include "testenv.h"
#include "xscreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <csignal>

namespace {

class OneMonitor : public XScreen {
protected:
    void SetUp() override
    {
        XScreen::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Data_Init();
        para = FactoryParams();
        para.serial_port = 0;
        para.is_psw_used = 0;
        ASSERT_TRUE(layOut("program"));
        // The kernel's list of locks, as on the panel, for the holder's number.
        ASSERT_TRUE(QFile::link("/proc", platform::sysPath("/proc")));
        ASSERT_NO_FATAL_FAILURE(startBoard(board));
    }
    void TearDown() override
    {
        XScreen::TearDown();
        board.stop();
        QFile::remove(platform::sysPath("/proc"));
    }

    bool layOut(const QString& dir)
    {
        return LayOutProgramFolder(dir, testenv::sourceDir() + "/resources/programdir")
            && QFile::remove(dir + "/PARAM.db") && CreateParamDatabase(dir + "/PARAM.db", para);
    }
    QProcessEnvironment environment(bool trial) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("INMOLD_TEST_MODE", "1");
        env.insert("INMOLD_SYSROOT", testenv::sysRoot());
        if (trial)
            env.insert("INMOLD_TRIAL", "1");
        else
            env.remove("INMOLD_TRIAL");
        return env;
    }
    // The monitor that runs (this fixture's `monitor`), in `dir`.
    void startMonitor(const QString& dir, bool trial = false)
    {
        monitor.setProcessEnvironment(environment(trial));
        monitor.setWorkingDirectory(folder() + '/' + dir);
        logOutput();
        monitor.start(QStringLiteral(MONITOR_BIN), QStringList());
        ASSERT_TRUE(monitor.waitForStarted(5000));
    }
    // Up: its window shows detection running (the question without
    // cameras answered first, after the warning that the last run in the
    // folder ended without its leaving where that is told).
    void waitUp(bool lastRunTold = false)
    {
        if (lastRunTold)
            ASSERT_NO_FATAL_FAILURE(confirmWarning());
        ASSERT_NO_FATAL_FAILURE(answer(false));
        ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << said();
    }
    // Another program run to its end in `dir`: its status (-1 when it did
    // not end by itself within 30 s, or ended by a signal) and what it said.
    int runBeside(const QString& program, const QStringList& args, const QString& dir, bool trial, QString* said,
                  const QMap<QString, QString>& more = {})
    {
        QProcess p;
        QProcessEnvironment env = environment(trial);
        for (auto it = more.begin(); it != more.end(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder() + '/' + dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        const bool ended = p.waitForFinished(30000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        *said = QString::fromLocal8Bit(p.readAll());
        return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Every file below the folder with its contents.
    static QMap<QString, QByteArray> contents(const QString& dir)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            files.insert(f, testenv::readFile(f));
        }
        return files;
    }
    static QStringList rows(const QString& dir) { return testenv::sqlColumn(dir + "/RECORD.db", "select remarks from RECORD"); }
    int outputWords() { return board.countCommand(ioframe::CmdSetOutputs); }

    BoardSim board;
    WizardPara para;
};

} // namespace

// A monitor runs; a second one on its folder, on its board's port from
// another folder (also from a folder without settings, whose start would
// open the factory's port), or on its screen from another folder and board
// (a monitor without settings, the README's trial with its own system root
// by hand and by the run command's lay-out), is refused before it touches
// or shows anything, says what is held and which process holds it, and
// ends with a status of its own, while the first runs on undisturbed.
// Killed, the first leaves no hold behind: the next start on the same
// screen runs.
TEST_F(OneMonitor, ASecondStartOnTheFolderTheBoardOrTheScreenIsRefusedUntilTheFirstIsGone)
{
    ASSERT_TRUE(layOut("another"));
    ASSERT_TRUE(layOut("trial"));
    for (const char* dir : {"empty", "empty-own-board", "trial-root/dev"})
        ASSERT_TRUE(QDir().mkpath(dir));
    startMonitor("program");
    ASSERT_NO_FATAL_FAILURE(waitUp());
    const QString first = QString::number(monitor.processId());
    const QStringList rowsBefore = rows("program");
    const int wordsBefore = outputWords();
    const int outputsBefore = board.outputs();
    const int windowsBefore = windows().size();

    const QString mkprogramdir = QStringLiteral(INMOLD_BUILD_DIR "/tools/mkprogramdir");
    const QString programdir = testenv::sourceDir() + "/resources/programdir";
    const QString screen = QStringLiteral("x11 %1.0").arg(display);
    const QMap<QString, QString> ownRoot{{"INMOLD_SYSROOT", folder() + "/trial-root"}};
    const QString port = platform::sysPath("/dev/ttyS0");
    const struct {
        const char* name;
        QString program;
        QStringList args;
        QString dir;
        bool trial;
        QString held;               // named in what it says
        QString untouched;          // a folder left as it was
        QMap<QString, QString> env; // more for its environment
    } cases[] = {
        {"the monitor on the folder", MONITOR_BIN, {}, "program", false, folder() + "/program", "another"},
        {"a trial on the folder", MONITOR_BIN, {}, "program", true, folder() + "/program", "another"},
        {"the monitor on the board from another folder", MONITOR_BIN, {}, "another", false, port, "another"},
        {"the lay-out of the folder", mkprogramdir, {folder() + "/program", programdir}, ".", false,
         folder() + "/program", "another"},
        {"the lay-out of another folder on the board", mkprogramdir, {folder() + "/another", programdir}, ".", false,
         port, "another"},
        {"the monitor in a folder without settings", MONITOR_BIN, {}, "empty", false, port, "empty"},
        {"the monitor in a folder without settings, on a board of its own", MONITOR_BIN, {}, "empty-own-board",
         false, screen, "empty-own-board", ownRoot},
        {"a trial in another folder, on a board of its own", MONITOR_BIN, {}, "trial", true, screen, "trial",
         ownRoot},
        {"the run command's lay-out of that trial", mkprogramdir, {"--demonstration", folder() + "/trial", programdir},
         ".", true, screen, "trial", ownRoot},
        {"the lay-out of that trial, the screen named by this machine's address over TCP", mkprogramdir,
         {"--demonstration", folder() + "/trial", programdir}, ".", true, screen, "trial",
         {{"INMOLD_SYSROOT", folder() + "/trial-root"}, {"DISPLAY", "127.0.1.1" + display}}},
        {"the run command's script in the folder, the trial's system root without the kernel's files", "bash",
         {testenv::sourceDir() + "/scripts/start-monitor.sh"}, ".", false, folder() + "/program", "another",
         {{"INMOLD_BUILD_DIR", INMOLD_BUILD_DIR}, {"INMOLD_PROGRAM_DIR", folder() + "/program"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QMap<QString, QByteArray> before = contents(c.untouched);
        QString said;
        EXPECT_EQ(runBeside(c.program, c.args, c.dir, c.trial, &said, c.env), kExitHeld) << said.toStdString();
        EXPECT_TRUE(said.contains(c.held)) << said.toStdString();
        EXPECT_TRUE(said.contains(first)) << "the holder named: " << said.toStdString();
        EXPECT_EQ(contents(c.untouched), before) << "the refused start touched nothing";
    }
    EXPECT_TRUE(contents("trial-root").isEmpty()) << "nor a trial's system root";
    EXPECT_EQ(monitor.state(), QProcess::Running) << said();
    EXPECT_EQ(windows().size(), windowsBefore) << "no window but the first's: " << windowList();
    EXPECT_EQ(rows("program"), rowsBefore) << "the first's journal as it was";
    EXPECT_EQ(outputWords(), wordsBefore) << "no word but the first's";
    EXPECT_EQ(board.outputs(), outputsBefore);
    EXPECT_EQ(board.badHostBytes(), 0u) << "no frames interleaved on the line";

    ::kill(pid_t(monitor.processId()), SIGKILL);
    ASSERT_TRUE(monitor.waitForFinished(10000));
    startMonitor("another");
    ASSERT_NO_FATAL_FAILURE(waitUp()) << "the killed monitor left no hold on the board nor on the screen";
    stopMonitor();
    startMonitor("program");
    ASSERT_NO_FATAL_FAILURE(waitUp(true)) << "nor on its folder";
}

// A panel's monitor on the machine's own system files holds the computer
// (this test holds it in its stead: a monitor under a test's root holds
// none): the README's trial, off the panel's screen, with a folder, a board
// and a system root of its own, is refused by hand, by the run command's
// lay-out and by the run command itself before it builds (its build a
// stand-in here), naming the panel's process, and touches nothing.
TEST_F(OneMonitor, ATrialDoesNotStartOnAComputerWhereAPanelRuns)
{
    ASSERT_TRUE(layOut("trial"));
    ASSERT_TRUE(QDir().mkpath("trial-root/dev"));
    // The run command in a tree of its own, its build and start noting that they ran.
    ASSERT_TRUE(QDir().mkpath("tree/scripts"));
    ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/scripts/run.sh", "tree/scripts/run.sh"));
    for (const char* script : {"build.sh", "start-monitor.sh"})
        testenv::writeFile(QStringLiteral("tree/scripts/%1").arg(script),
                           QStringLiteral("touch \"%1/ran-%2\"\n").arg(folder(), script).toUtf8());
    const QMap<QString, QByteArray> tree = contents("tree");
    ASSERT_EQ(platform::claimPanel().state, platform::Claim::Taken);
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QMap<QString, QString> own{{"INMOLD_SYSROOT", folder() + "/trial-root"}, {"QT_QPA_PLATFORM", "offscreen"}};
    const QString mkprogramdir = QStringLiteral(INMOLD_BUILD_DIR "/tools/mkprogramdir");
    const QString programdir = testenv::sourceDir() + "/resources/programdir";
    const struct {
        const char* name;
        QString program;
        QStringList args;
        QString dir;
    } cases[] = {
        {"the trial", MONITOR_BIN, {}, "trial"},
        {"the run command's lay-out of the trial", mkprogramdir, {"--demonstration", folder() + "/trial", programdir},
         "."},
        {"the run command", "bash", {folder() + "/tree/scripts/run.sh"}, "trial"},
    };
    const QMap<QString, QByteArray> before = contents("trial");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString said;
        EXPECT_EQ(runBeside(c.program, c.args, c.dir, true, &said, own), kExitHeld)
            << said.toStdString();
        EXPECT_TRUE(said.contains(self)) << "the panel named: " << said.toStdString();
    }
    EXPECT_EQ(contents("trial"), before) << "the refused trial touched nothing";
    EXPECT_TRUE(contents("trial-root").isEmpty()) << "nor its system root";
    EXPECT_EQ(contents("tree"), tree) << "nor the tree it was started from";
    for (const char* script : {"build.sh", "start-monitor.sh"})
        EXPECT_FALSE(QFile::exists(QStringLiteral("ran-%1").arg(script))) << script << " ran";
    platform::releaseClaims();
}

// A second panel on a board of its own, beside a running one: its folder
// laid out with its port named (a folder laid out without it would be
// refused by the first's board), then its monitor starts there (on no
// screen of its own here) and runs beside the first.
TEST_F(OneMonitor, ASecondPanelsFolderIsLaidOutWithItsOwnPortBesideARunningOne)
{
    startMonitor("program");
    ASSERT_NO_FATAL_FAILURE(waitUp());
    const QString mkprogramdir = QStringLiteral(INMOLD_BUILD_DIR "/tools/mkprogramdir");
    const QString programdir = testenv::sourceDir() + "/resources/programdir";
    const QMap<QString, QString> ownScreen{{"QT_QPA_PLATFORM", "offscreen"}};
    QString laid;
    ASSERT_EQ(runBeside(mkprogramdir, {"--port", "/dev/ttyS2", folder() + "/second", programdir}, ".", false, &laid,
                        ownScreen),
              0)
        << laid.toStdString();
    for (const char* params : {"second/PARAM.db", "second/paraGroup/default/PARAM.db"}) {
        int port = -1, language = -1;
        EXPECT_TRUE(PeekStartParams(params, &port, &language)) << params;
        EXPECT_EQ(port, 1) << params << ": setting 1 opens /dev/ttyS2";
    }
    // Laid out again (a start of its service): the port it stored is its own.
    EXPECT_EQ(runBeside(mkprogramdir, {folder() + "/second", programdir}, ".", false, &laid, ownScreen), 0)
        << laid.toStdString();

    QProcess second;
    QProcessEnvironment env = environment(false);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(folder() + "/second");
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(MONITOR_BIN), QStringList());
    ASSERT_TRUE(second.waitForStarted(5000));
    const auto upOrEnded = [&] {
        second.waitForFinished(20); // its end is noticed only in a wait
        return second.state() != QProcess::Running || rowsWith(rows("second"), 150) > 0;
    };
    EXPECT_TRUE(xscreen::waitFor(upOrEnded, 40000));
    EXPECT_EQ(second.state(), QProcess::Running) << "refused: " << QString::fromLocal8Bit(second.readAll()).toStdString();
    second.terminate();
    EXPECT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(monitor.state(), QProcess::Running) << said();
}

// A panel's folder with its counts and journal; then the README's trial
// started on it (by the run command's script, and by hand): refused, saying
// how to try the monitor in a folder of its own, with nothing laid out or
// marked; then the panel's start: its counts and rows as before.
TEST_F(OneMonitor, ATrialRefusesAPanelsFolderAndThePanelKeepsItsCountsAndJournal)
{
    startMonitor("program");
    ASSERT_NO_FATAL_FAILURE(waitUp());
    stopMonitor();
    EXPECT_TRUE(QFile::exists("program/" + QString(kPanelMark))) << "a panel's folder";
    // Its production so far.
    testenv::writeFile("program/count.txt", "1200 31 800 12 0 0 0 0 0 0 0 0 0 0 0 0 ");
    const QStringList panelRows = rows("program");
    ASSERT_FALSE(panelRows.isEmpty());
    const QMap<QString, QByteArray> before = contents("program");

    const QMap<QString, QString> script{{"INMOLD_BUILD_DIR", INMOLD_BUILD_DIR},
                                        {"INMOLD_PROGRAM_DIR", folder() + "/program"}};
    const struct {
        const char* name;
        QString program;
        QStringList args;
        bool trial;
    } cases[] = {
        {"the run command's script", "bash", {testenv::sourceDir() + "/scripts/start-monitor.sh"}, false},
        {"the monitor as a trial", MONITOR_BIN, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString said;
        const int status = runBeside(c.program, c.args, "program", c.trial, &said, script);
        EXPECT_EQ(status, kExitPanelsFolder) << said.toStdString();
        EXPECT_TRUE(said.contains("INMOLD_PROGRAM_DIR=")) << "how to try it elsewhere: " << said.toStdString();
        EXPECT_EQ(contents("program"), before) << "nothing laid out or marked";
        EXPECT_FALSE(QFileInfo::exists("trial-root")) << "no trial's system root either";
    }

    startMonitor("program");
    ASSERT_NO_FATAL_FAILURE(waitUp());
    stopMonitor();
    EXPECT_EQ(testenv::readFile("program/count.txt"), QByteArray("1200 31 800 12 0 0 0 0 0 0 0 0 0 0 0 0 "));
    EXPECT_EQ(rows("program").mid(0, panelRows.size()), panelRows) << "the panel's rows, none archived";
    EXPECT_EQ(rowsWith(rows("program"), journaltext::kTrialArchived), 0);
    EXPECT_TRUE(QDir("program/RECORD").entryList({"*-trial*"}, QDir::Files).isEmpty());
}

// A trial laid its demonstration set-up, the operator changed a region of
// camera 1's product step (its template still the trial's), then the panel
// starts five times: the step is kept whole, and that is decided, told in
// the journal and named once, not at every start.
TEST_F(OneMonitor, FivePanelStartsJournalAKeptStepOnce)
{
    ASSERT_TRUE(LayOutDemonstration("program"));
    ASSERT_TRUE(testenv::sqlExec("program/PARAM.db", "update cammer0 set value='5 25 100 4 1 0 0 10 10 50 50' "
                                                     "where name='ROI0-1'"));
    const QString kept = LanStr(cycletext::kDemonstrationStep).arg(1).arg(1);
    for (int start = 1; start <= 5; ++start) {
        SCOPED_TRACE(start);
        const int ready = rowsWith(rows("program"), 150);
        startMonitor("program");
        ASSERT_TRUE(xscreen::waitFor([&] { return rowsWith(rows("program"), 150) > ready; }, 40000)) << said();
        ::kill(pid_t(monitor.processId()), SIGTERM);
        ASSERT_TRUE(monitor.waitForFinished(30000)) << said();
    }
    const QStringList removed = rows("program").filter(LanStr(cycletext::kDemonstrationRemoved).section("%1", 0, 0));
    ASSERT_EQ(removed.size(), 1) << rows("program").join('\n').toStdString();
    EXPECT_TRUE(removed[0].endsWith(kept)) << "the kept step named: " << removed[0].toStdString();
    EXPECT_TRUE(QFile::exists("program/cammer11/template0.bmp")) << "kept whole";
    EXPECT_FALSE(QFile::exists("program/cammer12/template0.bmp")) << "emptied";
}

// A start holds its folder and its board from its first step, not only
// once its board link opens the port: while a box of the start waits (its
// serial database cannot be opened) and its link has not run yet, a second
// monitor on the same folder, or on the same board from another folder, is
// refused and names the first.
TEST_F(OneMonitor, AStartHoldsItsFolderAndItsBoardBeforeItsBoardLinkRuns)
{
    ASSERT_TRUE(layOut("another"));
    testenv::writeFile("program/SN.db", "not a database");
    startMonitor("program");
    ASSERT_TRUE(xscreen::waitFor([&] { return !boxesShown().isEmpty(); }, 40000)) << "no box; " << said();
    ASSERT_EQ(board.hostFrameCount(), 0u) << "the board's link runs already: too late to tell";
    const QString first = QString::number(monitor.processId());
    const struct {
        const char* name;
        QString dir;
        QString held;
    } cases[] = {
        {"the monitor on the folder", "program", folder() + "/program"},
        {"the monitor on the board from another folder", "another", platform::sysPath("/dev/ttyS0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString said;
        EXPECT_EQ(runBeside(MONITOR_BIN, {}, c.dir, false, &said), kExitHeld) << said.toStdString();
        EXPECT_TRUE(said.contains(c.held)) << said.toStdString();
        EXPECT_TRUE(said.contains(first)) << "the holder named: " << said.toStdString();
    }
    EXPECT_EQ(board.hostFrameCount(), 0u) << "nothing but the first reached the board";
    EXPECT_EQ(monitor.state(), QProcess::Running) << said();
}

// The lay-out holds the folder while it lays it out (held here in its first
// sync, as on a disk that takes its time): a monitor started there, or a
// second lay-out, is refused and names it.
TEST_F(OneMonitor, AFolderBeingLaidOutIsHeldByTheLayOut)
{
    ASSERT_TRUE(QDir().mkpath("fresh"));
    QProcess layout;
    QProcessEnvironment env = environment(false);
    env.insert("LD_PRELOAD", SLOWDISK_LIB);
    env.insert("INMOLD_SLOWDISK_MS", "600000"); // its first sync waits until it is killed
    layout.setProcessEnvironment(env);
    layout.setProcessChannelMode(QProcess::MergedChannels);
    const QString mkprogramdir = QStringLiteral(INMOLD_BUILD_DIR "/tools/mkprogramdir");
    const QString programdir = testenv::sourceDir() + "/resources/programdir";
    layout.start(mkprogramdir, {folder() + "/fresh", programdir});
    ASSERT_TRUE(layout.waitForStarted(5000));
    struct Kill {
        QProcess& p;
        ~Kill()
        {
            p.kill();
            p.waitForFinished();
        }
    } kill{layout};
    // Its folders made: the lay-out is under way, waiting in its first sync.
    ASSERT_TRUE(xscreen::waitFor([] { return QFileInfo("fresh/RECORD").isDir(); }, 30000))
        << QString::fromLocal8Bit(layout.readAll()).toStdString();
    const QString holder = QString::number(layout.processId());
    const struct {
        const char* name;
        QString program;
        QStringList args;
        QString dir;
    } cases[] = {
        {"the monitor in the folder", MONITOR_BIN, {}, "fresh"},
        {"another lay-out of the folder", mkprogramdir, {folder() + "/fresh", programdir}, "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString said;
        EXPECT_EQ(runBeside(c.program, c.args, c.dir, false, &said), kExitHeld) << said.toStdString();
        EXPECT_TRUE(said.contains(folder() + "/fresh")) << said.toStdString();
        EXPECT_TRUE(said.contains(holder)) << "the holder named: " << said.toStdString();
    }
    EXPECT_EQ(layout.state(), QProcess::Running) << "still laying out";
}
