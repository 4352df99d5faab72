// Whatever ends the built monitor, the board holds the clamp and the next
// start runs and says what happened. The service's own commands are read
// from scripts/inmold-monitor.service and run as the service runs them (its
// environment, the source tree and program folder of this test in place of
// the panel's), with the board simulator as the IO board and the panel's
// program folder.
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
        ASSERT_NO_FATAL_FAILURE(readUnit());
    }
    void TearDown() override
    {
        XScreen::TearDown();
        board.stop();
    }

    // The unit's commands and environment, the panel's paths replaced by
    // this test's.
    void readUnit()
    {
        const QString unit = QString::fromUtf8(testenv::readFile(testenv::sourceDir() + "/scripts/inmold-monitor.service"));
        const QMap<QString, QString> ours{{"INMOLD_BUILD_DIR", INMOLD_BUILD_DIR},
                                          {"INMOLD_PROGRAM_DIR", folder() + "/program"},
                                          {"DISPLAY", display}};
        env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"INMOLD_TRIAL", "INMOLD_BUILD_DIR", "INMOLD_PROGRAM_DIR", "QT_QPA_PLATFORM"})
            env.remove(name);
        for (const QString& line : unit.split('\n')) {
            const QString key = line.section('=', 0, 0).trimmed();
            const QString value = line.section('=', 1).trimmed();
            if (key == "Environment") {
                const QString name = value.section('=', 0, 0);
                if (name != "XAUTHORITY")
                    env.insert(name, ours.value(name, value.section('=', 1)));
            } else if (key == "ExecStart" || key == "ExecStopPost") {
                // "-": a failure does not fail the unit.
                QString command = value.startsWith('-') ? value.mid(1) : value;
                command.replace("/opt/inmold/build/", QStringLiteral(INMOLD_BUILD_DIR "/"));
                command.replace("/opt/inmold/", testenv::sourceDir() + '/');
                for (const QString& name : ours.keys())
                    command.replace("${" + name + "}", ours.value(name));
                commands[key] = command.split(' ', Qt::SkipEmptyParts);
            }
        }
        env.insert("INMOLD_TEST_MODE", "1"); // no system command runs
        env.insert("INMOLD_SYSROOT", testenv::sysRoot());
        ASSERT_EQ(commands.value("ExecStart").value(1), "--panel") << "the panel's start";
        ASSERT_FALSE(commands.value("ExecStopPost").isEmpty()) << "a command after the monitor's end";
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
    // Up, detecting; the last run's end told first where it was told.
    void waitUp(bool lastRunTold)
    {
        if (lastRunTold)
            ASSERT_NO_FATAL_FAILURE(confirmWarning(QStringLiteral("last-run-unfinished")));
        ASSERT_NO_FATAL_FAILURE(answer(false)); // no camera: keep the stored serials
        ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << said();
    }
    // The unit's command after the monitor's end: its status.
    int stopPost()
    {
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
    int endsWithoutLeaving()
    {
        return rowsWith(testenv::sqlColumn("program/RECORD.db", "select remarks from RECORD"),
                        startup::kRowLastRunUnfinished);
    }

    BoardSim board;
    WizardPara para;
    QProcessEnvironment env;
    QMap<QString, QStringList> commands;
    QString stopPostSaid;
};

} // namespace

// An orderly stop (SIGTERM), the unit's command after it, the next start:
// nothing to tell. Then a kill (what the out-of-memory killer sends) after
// the monitor's last word freed the clamp and the ejector: the unit's command
// after the end holds both at the board within a second of the kill, and
// the next start journals and shows that the last run ended without its
// leaving, once.
TEST_F(ServiceStop, AKillIsHeldAtTheBoardWithinASecondAndToldAtTheNextStart)
{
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
    // The dead monitor's last word freed the clamp and the ejector (a
    // monitor without cameras never frees them, so it is written here).
    const int freed = ioframe::setOutputBit(ioframe::setOutputBit(board.outputs(), 0, 0, para), 1, 0, para);
    {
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

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(waitUp(true));
    EXPECT_TRUE(xscreen::waitFor([&] { return endsWithoutLeaving() == 1; }, 10000)) << said();
    stopMonitor();
    EXPECT_EQ(endsWithoutLeaving(), 1) << "told once";
}

// A crash whose trace's child blocks for good (it allocates after a fork
// from a threaded process), and the monitor killed meanwhile: the child ends
// with it and held none of its claims, so the next start runs.
TEST_F(ServiceStop, ACrashWhoseTraceChildBlocksRefusesNoNextStart)
{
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
