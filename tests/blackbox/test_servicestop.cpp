// Whatever ends the built monitor, the board holds the clamp and the next
// start runs and says what happened. The service's unit is installed as
// docs/panel.md says (scripts/install-unit.sh, the system root of this test
// as the panel's "/", systemctl a recorder on the search path), and its
// commands run as systemd runs them (its environment, its drop-in, the
// source tree and program folder of this test in place of the panel's),
// with the board simulator as the IO board. An update by the page's own
// commands brings a panel installed with an older unit the hold.
#include "../ioboard/boardsim.h"
#include "monitor/ioframes.h"
#include "monitor/startup.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/sysroot.h"
#include "testenv.h"
#include "xscreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QUuid>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <hostpauses.h>
#include <unistd.h>

namespace {

// A file's bytes; empty when it is not there.
QByteArray present(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A unit as systemd reads it with its drop-ins: each file after the one
// before, a later assignment over an earlier one.
struct Unit {
    QMap<QString, QString> environment;
    QMap<QString, QString> commands; // ExecStart, ExecStopPost
};
Unit readUnit(const QStringList& files)
{
    Unit u;
    for (const QString& file : files) {
        QString section;
        for (QString line : QString::fromUtf8(present(file)).split('\n')) {
            line = line.trimmed();
            if (line.startsWith('['))
                section = line;
            if (section != "[Service]" || line.startsWith('#') || !line.contains('='))
                continue;
            const QString key = line.section('=', 0, 0);
            const QString value = line.section('=', 1);
            if (key == "Environment") {
                QString assignment = value;
                if (assignment.startsWith('"') && assignment.endsWith('"'))
                    assignment = assignment.mid(1, assignment.size() - 2);
                u.environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
            } else if (key == "UnsetEnvironment") {
                for (const QString& name : value.split(' ', Qt::SkipEmptyParts))
                    u.environment.remove(name);
            } else if (key.startsWith("Exec")) {
                u.commands.insert(key, value);
            }
        }
    }
    return u;
}

class ServiceStop : public XScreen {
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
        ASSERT_TRUE(LayOutProgramFolder("program", testenv::sourceDir() + "/resources/programdir"));
        ASSERT_TRUE(QFile::remove("program/PARAM.db") && CreateParamDatabase("program/PARAM.db", para));
        ASSERT_NO_FATAL_FAILURE(startBoard(board));
        // What the page's commands run besides the scripts of the tree:
        // each notes its command line; git's pull brings this tree's scripts.
        for (const char* name : {"systemctl", "git", "cmake", "apt-get"})
            testenv::writeFile(QStringLiteral("bin/%1").arg(name),
                               QStringLiteral("#!/bin/sh\n"
                                              "echo \"%1 $*\" >>\"$CALLS\"\n"
                                              "if [ %1 = git ] && [ \"$1\" = pull ]; then cp -R \"$NEW_TREE/scripts/.\" scripts/; fi\n")
                                   .arg(name)
                                   .toUtf8());
        for (const QString& f : QDir("bin").entryList(QDir::Files))
            QFile::setPermissions("bin/" + f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        XScreen::TearDown();
        board.stop();
        QDir(units()).removeRecursively();
    }

    static QString units() { return testenv::sysRoot() + "/etc/systemd/system"; }
    // The environment of the commands a technician types, with the stand-ins
    // first on the search path and the system root as the panel's "/".
    QProcessEnvironment shell() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("PATH", folder() + "/bin:" + e.value("PATH"));
        e.insert("CALLS", folder() + "/calls.txt");
        e.insert("NEW_TREE", testenv::sourceDir());
        e.insert("INMOLD_SYSROOT", testenv::sysRoot());
        return e;
    }
    // Runs a shell's lines in `dir`: their status, what they said in `said`.
    int type(const QString& lines, const QString& dir, QString* said)
    {
        QProcess p;
        p.setProcessEnvironment(shell());
        p.setWorkingDirectory(dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", {"-c", lines});
        const bool ended = p.waitForFinished(120000);
        *said = QString::fromLocal8Bit(p.readAll());
        return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QStringList calls() const { return QString::fromUtf8(present(folder() + "/calls.txt")).split('\n', Qt::SkipEmptyParts); }

    // The unit installed in the panel's "/" under that tree, its drop-ins
    // after it, as systemd runs it: its commands and environment, the
    // tree's build folder the one of this test, the program folder and the
    // screen as the panel's own settings name them.
    void useInstalledUnit(const QString& tree)
    {
        QStringList files{units() + "/inmold-monitor.service"};
        for (const QString& f : QDir(units() + "/inmold-monitor.service.d").entryList({"*.conf"}, QDir::Files, QDir::Name))
            files << units() + "/inmold-monitor.service.d/" + f;
        unit = readUnit(files);
        env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"INMOLD_TRIAL", "INMOLD_BUILD_DIR", "INMOLD_PROGRAM_DIR", "INMOLD_UNIT",
                                 "QT_QPA_PLATFORM", "DISPLAY", "XAUTHORITY"})
            env.remove(name);
        for (auto it = unit.environment.begin(); it != unit.environment.end(); ++it)
            if (it.key() != "XAUTHORITY") // the virtual screen takes anyone
                env.insert(it.key(), it.key() == "INMOLD_BUILD_DIR" ? QStringLiteral(INMOLD_BUILD_DIR) : it.value());
        // What systemd gives every service it starts.
        env.insert("INVOCATION_ID", QUuid::createUuid().toString(QUuid::Id128));
        env.insert("INMOLD_TEST_MODE", "1"); // no system command runs
        env.insert("INMOLD_SYSROOT", testenv::sysRoot());
        commands.clear();
        for (auto it = unit.commands.begin(); it != unit.commands.end(); ++it) {
            // "-": a failure does not fail the unit.
            QString command = it.value().startsWith('-') ? it.value().mid(1) : it.value();
            command.replace(tree + "/build/", QStringLiteral(INMOLD_BUILD_DIR "/"));
            for (const QString& name : unit.environment.keys())
                command.replace("${" + name + "}", env.value(name));
            commands[it.key()] = command.split(' ', Qt::SkipEmptyParts);
        }
        ASSERT_EQ(commands.value("ExecStart").value(1), "--panel") << "the panel's start";
        ASSERT_EQ(env.value("INMOLD_PROGRAM_DIR"), folder() + "/program") << "the panel's own folder";
        ASSERT_EQ(env.value("DISPLAY"), display) << "the panel's own screen";
    }

    // The unit's start; the monitor runs on in `monitor` (the script becomes it).
    void start()
    {
        monitor.setProcessEnvironment(env);
        monitor.setWorkingDirectory(testenv::sourceDir());
        logOutput();
        const QStringList c = commands.value("ExecStart");
        monitor.start(c.first(), c.mid(1));
        ASSERT_TRUE(monitor.waitForStarted(5000));
    }
    // Up, detecting; the last run's end and a start without this version's
    // unit told first where they are told.
    void waitUp(bool lastRunTold, bool serviceTold = false)
    {
        if (lastRunTold)
            ASSERT_NO_FATAL_FAILURE(confirmWarning(QStringLiteral("last-run-unfinished")));
        if (serviceTold)
            ASSERT_NO_FATAL_FAILURE(confirmWarning(QStringLiteral("older-unit")));
        ASSERT_NO_FATAL_FAILURE(answer(false)); // no camera: keep the stored serials
        ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << said();
    }
    // The unit's command after the monitor's end: its status.
    int stopPost()
    {
        if (commands.value("ExecStopPost").isEmpty())
            return -1;
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(testenv::sourceDir());
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList c = commands.value("ExecStopPost");
        p.start(c.first(), c.mid(1));
        const bool ended = p.waitForFinished(30000);
        stopPostSaid = QString::fromLocal8Bit(p.readAll());
        return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    bool held(int word) { return ioframe::outputActive(word, 0, para) && ioframe::outputActive(word, 1, para); }
    bool ejectorHeld(int word) { return ioframe::outputActive(word, 1, para); }
    QStringList journal() { return testenv::sqlColumn("program/RECORD.db", "select remarks from RECORD"); }
    int endsWithoutLeaving() { return rowsWith(journal(), startup::kRowLastRunUnfinished); }
    // Words a killed monitor's last might have sent: the clamp and the
    // ejector free (a monitor without cameras never frees them, so it is
    // written here); returns once the board has it.
    void freeAtTheBoard()
    {
        const int freed = ioframe::setOutputBit(ioframe::setOutputBit(board.outputs(), 0, 0, para), 1, 0, para);
        const int line = ::open(QFile::encodeName(board.slavePath()).constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(line, 0);
        const QByteArray word = BoardSim::hostFrameBytes(ioframe::CmdSetOutputs, freed);
        ASSERT_EQ(::write(line, word.constData(), size_t(word.size())), word.size());
        ::close(line);
        QElapsedTimer waited;
        waited.start();
        while (board.outputs() != freed && waited.elapsed() < 5000)
            QThread::usleep(200);
        ASSERT_EQ(board.outputs(), freed);
    }

    // The unit installed as on a new panel, its own settings edited as the
    // page says: this test's program folder and screen.
    void installAsNew()
    {
        QString said;
        ASSERT_EQ(type(testenv::sourceDir() + "/scripts/install-unit.sh", folder(), &said), 0) << said.toStdString();
        const QString conf = units() + "/inmold-monitor.service.d/panel.conf";
        QString own = QString::fromUtf8(present(conf));
        ASSERT_TRUE(own.contains("\nEnvironment=DISPLAY=:0\n")) << own.toStdString();
        own.replace("\nEnvironment=DISPLAY=:0\n", "\nEnvironment=DISPLAY=" + display + "\n");
        own.replace("INMOLD_PROGRAM_DIR=/var/lib/inmold/program", "INMOLD_PROGRAM_DIR=" + folder() + "/program");
        testenv::writeFile(conf, own.toUtf8());
        ASSERT_NO_FATAL_FAILURE(useInstalledUnit(testenv::sourceDir()));
        ASSERT_FALSE(commands.value("ExecStopPost").isEmpty()) << "a command after the monitor's end";
        EXPECT_EQ(unit.environment.value("INMOLD_UNIT"), QString::number(startup::kUnitVersion));
    }

    BoardSim board;
    WizardPara para;
    Unit unit;
    QProcessEnvironment env;
    QMap<QString, QStringList> commands;
    QString stopPostSaid;
};

} // namespace

// An orderly stop (SIGTERM), the unit's command after it, the next start:
// nothing to tell. Then a kill (what the out-of-memory killer sends) after
// the monitor's last word freed the clamp and the ejector: the unit's command
// after the end holds both at the board within a second of the kill; the
// next start journals and shows that the last run ended without its
// leaving, once, and no word it sends the board frees the ejector (nor the
// clamp) through its start, its boxes and the operator's answers.
TEST_F(ServiceStop, AKillIsHeldAtTheBoardWithinASecondAndToldAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(installAsNew());
    hostpauses::start();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitUp(false));
    ::kill(pid_t(monitor.processId()), SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(30000)) << said();
    EXPECT_EQ(stopPost(), 0) << stopPostSaid.toStdString();
    EXPECT_TRUE(held(board.outputs())) << board.outputs();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitUp(false));
    EXPECT_EQ(endsWithoutLeaving(), 0) << "an orderly stop";

    const qint64 killedAt = hostpauses::nowNs();
    ::kill(pid_t(monitor.processId()), SIGKILL);
    ASSERT_TRUE(monitor.waitForFinished(10000));
    ASSERT_NO_FATAL_FAILURE(freeAtTheBoard());
    std::atomic<qint64> heldAt{0};
    board.setOutputsHook([&](int outputs) {
        if (heldAt.load() == 0 && held(outputs))
            heldAt = hostpauses::nowNs();
    });
    EXPECT_EQ(stopPost(), 0) << stopPostSaid.toStdString();
    board.setOutputsHook(nullptr);
    ASSERT_NE(heldAt.load(), 0) << "never held: " << stopPostSaid.toStdString();
    const qint64 paused = hostpauses::Watcher::instance().heldNs(killedAt, heldAt);
    EXPECT_LE((heldAt - killedAt - paused) / 1000000, 1000) << stopPostSaid.toStdString();
    EXPECT_TRUE(held(board.outputs()));

    const size_t fromHold = board.hostFrameCount();
    const int pollsBefore = board.countCommand(ioframe::CmdPoll);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitUp(true));
    EXPECT_TRUE(xscreen::waitFor([&] { return endsWithoutLeaving() == 1; }, 10000)) << said();
    EXPECT_GT(board.countCommand(ioframe::CmdPoll), pollsBefore) << "the new monitor's link runs";
    for (int word : board.storedOutputs(fromHold))
        EXPECT_TRUE(held(word)) << "a word freed the clamp or the ejector before a verdict: " << word;
    EXPECT_TRUE(held(board.outputs()));
    stopMonitor();
    EXPECT_EQ(endsWithoutLeaving(), 1) << "told once";
    EXPECT_EQ(rowsWith(journal(), startup::kRowNotUnderService) + rowsWith(journal(), startup::kRowOlderUnit), 0)
        << "this version's unit holds the board after the monitor's end";
}

// A crash whose trace's child blocks for good (it allocates after a fork
// from a threaded process), and the monitor killed meanwhile: the child ends
// with it and held none of its claims, so the next start runs.
TEST_F(ServiceStop, ACrashWhoseTraceChildBlocksRefusesNoNextStart)
{
    ASSERT_NO_FATAL_FAILURE(installAsNew());
    const QString blocked = folder() + "/blocked-trace";
    env.insert("LD_PRELOAD", BLOCKTRACE_LIB);
    env.insert("INMOLD_BLOCKED_TRACE", blocked);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitUp(false));
    ::kill(pid_t(monitor.processId()), SIGSEGV);
    ASSERT_TRUE(xscreen::waitFor([&] { return present(blocked).endsWith('\n'); }, 10000)) << said();
    const QString child = QString::fromLatin1(present(blocked)).trimmed();
    ::kill(pid_t(monitor.processId()), SIGKILL);
    ASSERT_TRUE(monitor.waitForFinished(10000));
    // Gone, or a zombie its new parent has not reaped yet.
    EXPECT_TRUE(xscreen::waitFor(
        [&] {
            const QByteArray stat = present("/proc/" + child + "/stat");
            return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
        },
        2000))
        << "the blocked child " << child.toStdString() << " outlives the monitor";

    env.remove("LD_PRELOAD");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitUp(true)) << "refused: the folder or the board still held";
}

// A panel installed with the unit of the version before the board's hold
// (no command after the monitor's end, RestartSec=3), its paths edited in
// the unit as that version's page said: its monitor tells the technician
// that nothing holds the board after its end. Then docs/panel.md's update,
// its commands taken from the page itself (git, the build and systemctl
// stand-ins): the unit comes from the tree, the panel's own settings with
// it, the edited unit kept; and now a kill is held at the board and the
// monitor tells nothing.
TEST_F(ServiceStop, ThePagesUpdateBringsAPanelInstalledWithAnOlderUnitTheHold)
{
    // The panel's tree as that version left it, built.
    const QString tree = folder() + "/opt/inmold";
    ASSERT_TRUE(QDir().mkpath(tree + "/scripts"));
    for (const char* f : {"build.sh", "install-deps.sh", "start-monitor.sh"})
        ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/scripts/" + f, tree + "/scripts/" + f));
    ASSERT_TRUE(QFile::link(testenv::sourceDir() + "/resources", tree + "/resources"));
    ASSERT_TRUE(QFile::link(QStringLiteral(INMOLD_BUILD_DIR), tree + "/build"));
    QString older = QString::fromUtf8(testenv::readFile(testenv::sourceDir() + "/tests/blackbox/data/older-inmold-monitor.service"));
    ASSERT_FALSE(older.contains("ExecStopPost")) << "the unit before the hold";
    testenv::writeFile(tree + "/scripts/inmold-monitor.service", older.toUtf8());
    // Installed as its page said: copied, then the paths changed to the panel's.
    older.replace("/opt/inmold", tree);
    older.replace("INMOLD_PROGRAM_DIR=/var/lib/inmold/program", "INMOLD_PROGRAM_DIR=" + folder() + "/program");
    older.replace("Environment=DISPLAY=:0", "Environment=DISPLAY=" + display);
    testenv::writeFile(units() + "/inmold-monitor.service", older.toUtf8());

    ASSERT_NO_FATAL_FAILURE(useInstalledUnit(tree));
    EXPECT_TRUE(commands.value("ExecStopPost").isEmpty());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitUp(false, true));
    EXPECT_EQ(rowsWith(journal(), startup::kRowOlderUnit), 1) << "journaled";
    ::kill(pid_t(monitor.processId()), SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(30000)) << said();

    // The page's update, as typed on the panel.
    const QString page = QString::fromUtf8(testenv::readFile(testenv::sourceDir() + "/docs/panel.md"));
    const QString section = page.section("\n## Updating the monitor\n", 1).section("\n## ", 0, 0);
    const QRegularExpressionMatch block = QRegularExpression("\n\n((?:    [^\n]*\n)+)").match(section);
    ASSERT_TRUE(block.hasMatch()) << "no commands on the page";
    QString lines = block.captured(1);
    lines.replace(QRegularExpression("^    ", QRegularExpression::MultilineOption), QString());
    ASSERT_TRUE(lines.contains("cd /opt/inmold")) << lines.toStdString();
    lines.replace("/opt/inmold", tree);
    QString said;
    ASSERT_EQ(type(lines, folder(), &said), 0) << lines.toStdString() << said.toStdString();
    const QStringList typed = calls();
    const int pulled = typed.indexOf("git pull");
    const int built = typed.indexOf(QRegularExpression("^cmake --build build .*--target inmold-monitor mkprogramdir "
                                                       "inmold-boardhold$"));
    const int reloaded = typed.indexOf("systemctl daemon-reload");
    const int restarted = typed.indexOf(QRegularExpression("^systemctl (re)?start inmold-monitor$"));
    EXPECT_TRUE(pulled >= 0 && pulled < built && built < reloaded && reloaded < restarted)
        << typed.join(" / ").toStdString() << "\n" << said.toStdString();

    const QStringList kept = QDir(units()).entryList({"inmold-monitor.service.before-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << "the edited unit kept: " << said.toStdString();
    EXPECT_EQ(testenv::readFile(units() + "/" + kept.first()), older.toUtf8());
    ASSERT_NO_FATAL_FAILURE(useInstalledUnit(tree));
    EXPECT_EQ(unit.environment.value("INMOLD_UNIT"), QString::number(startup::kUnitVersion));
    ASSERT_FALSE(commands.value("ExecStopPost").isEmpty()) << said.toStdString();

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitUp(false));
    ::kill(pid_t(monitor.processId()), SIGKILL);
    ASSERT_TRUE(monitor.waitForFinished(10000));
    ASSERT_NO_FATAL_FAILURE(freeAtTheBoard());
    EXPECT_EQ(stopPost(), 0) << stopPostSaid.toStdString();
    EXPECT_TRUE(held(board.outputs())) << board.outputs();
    EXPECT_EQ(rowsWith(journal(), startup::kRowOlderUnit), 1) << "nothing more to tell";
}
