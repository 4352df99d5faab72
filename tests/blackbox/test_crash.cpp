// The built monitor crashing, started by hand (no service, so no hold
// program after it): whatever the signal and whatever thread it comes in,
// the IO board's polling thread included, the monitor itself has the board
// sent the clamp prohibited within 0.2 s, writes its trace, and ends by the
// crash's signal; a stop signal 3 ms after the crash leaves it a crash. The
// next start tells each of these ends as an end without leaving.
#include "../ioboard/boardsim.h"
#include "monitor/cycletexts.h"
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
#include <QFile>
#include <atomic>
#include <csignal>
#include <hostpauses.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

class Crash : public XScreen {
protected:
    void SetUp() override
    {
        XScreen::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Data_Init();
        ASSERT_TRUE(LayOutProgramFolder(folder(), testenv::sourceDir() + "/resources/programdir"));
        para = FactoryParams();
        para.serial_port = 0;
        para.is_psw_used = 0;
        para.enable_log = 1;
        QFile::remove("PARAM.db");
        ASSERT_TRUE(CreateParamDatabase("PARAM.db", para));
        ASSERT_NO_FATAL_FAILURE(startBoard(board));
    }
    void TearDown() override
    {
        XScreen::TearDown();
        board.stop();
    }

    // A panel's start by hand; the last run's end told first where it was.
    void startMonitor(bool lastRunTold)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("INMOLD_TEST_MODE", "1");
        env.remove("INMOLD_TRIAL");
        env.insert("INMOLD_SYSROOT", testenv::sysRoot());
        monitor.setProcessEnvironment(env);
        monitor.setWorkingDirectory(folder());
        logOutput();
        monitor.start(QStringLiteral(MONITOR_BIN), QStringList());
        ASSERT_TRUE(monitor.waitForStarted(5000));
        if (lastRunTold)
            ASSERT_NO_FATAL_FAILURE(confirmWarning());
        ASSERT_NO_FATAL_FAILURE(answer(false)); // no camera: keep the stored serials
        ASSERT_TRUE(waitTitleBar(kDetectingTitle)) << said();
    }

    pid_t pid() { return pid_t(monitor.processId()); }
    QString comm(int tid) { return QString::fromLatin1(testenv::readFile(QString("/proc/%1/task/%2/comm").arg(pid()).arg(tid))).trimmed(); }
    QList<int> threads()
    {
        QList<int> tids;
        for (const QString& t : QDir(QString("/proc/%1/task").arg(pid())).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            tids << t.toInt();
        return tids;
    }
    int threadNamed(const QString& name)
    {
        for (int tid : threads())
            if (comm(tid) == name)
                return tid;
        return 0;
    }
    // What the monitor's thread waited for a processor so far (0 once gone).
    qint64 queuedNs(int tid)
    {
        const QList<QByteArray> w = testenv::readFile(QString("/proc/%1/task/%2/schedstat").arg(pid()).arg(tid)).split(' ');
        return w.size() >= 2 ? w[1].toLongLong() : 0;
    }
    // The signal waits to be taken by the thread.
    bool pending(int tid, int signo)
    {
        for (const QByteArray& line : testenv::readFile(QString("/proc/%1/task/%2/status").arg(pid()).arg(tid)).split('\n'))
            if (line.startsWith("SigPnd:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signo - 1)) & 1;
        return false;
    }
    bool clampHeld(int word) { return ioframe::outputActive(word, 0, para); }
    QStringList fatalLogs() { return QDir("cnt_net/cnt_log_app").entryList({"logFatal*.txt"}, QDir::Files, QDir::Name); }
    int endsWithoutLeaving()
    {
        return rowsWith(testenv::sqlColumn("RECORD.db", "select remarks from RECORD"), startup::kRowLastRunUnfinished);
    }
    void waitEnd(int signo)
    {
        ASSERT_TRUE(monitor.waitForFinished(30000)) << "the monitor did not end; " << said();
        EXPECT_EQ(monitor.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(monitor.exitCode(), signo) << "not the crash's own end; " << said();
    }

    BoardSim board;
    WizardPara para;
};

} // namespace

TEST_F(Crash, EveryCrashIsHeldAtTheBoardByTheMonitorTracedAndToldAtTheNextStart)
{
    hostpauses::start();
    const struct Case {
        const char* name;
        int signo;
        const char* thread; // by its name; null: the GUI thread
    } cases[] = {
        {"SIGBUS", SIGBUS, nullptr},
        {"SIGFPE", SIGFPE, nullptr},
        {"SIGILL", SIGILL, nullptr},
        {"SIGSEGV in the IO board's thread", SIGSEGV, "IOThread"},
    };
    int told = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startMonitor(told > 0));
        EXPECT_EQ(endsWithoutLeaving(), told) << "the last crash told once";
        const int ioThread = threadNamed("IOThread");
        ASSERT_NE(ioThread, 0);
        const int tid = c.thread ? threadNamed(c.thread) : int(pid());
        ASSERT_NE(tid, 0);
        const QStringList logsBefore = fatalLogs();

        // Legs: the crashing thread and the IO thread on the monitor's side
        // (the one the other, or the IO thread itself), the simulator's thread.
        const qint64 queuedBefore = queuedNs(tid) + (tid == ioThread ? 0 : queuedNs(ioThread))
            + hostpauses::queuedNs(board.threadId());
        std::atomic<qint64> crashedAt{0}, heldAt{0}, queuedAtHold{0};
        const pid_t monitorPid = pid();
        board.setOutputsHook([&](int outputs) {
            if (crashedAt.load() == 0 || heldAt.load() != 0 || !clampHeld(outputs))
                return;
            heldAt = hostpauses::nowNs();
            queuedAtHold = queuedNs(tid) + (tid == ioThread ? 0 : queuedNs(ioThread))
                + hostpauses::queuedNs(board.threadId());
        });
        crashedAt = hostpauses::nowNs();
        ASSERT_EQ(::syscall(SYS_tgkill, monitorPid, tid, c.signo), 0);
        ASSERT_NO_FATAL_FAILURE(waitEnd(c.signo));
        board.setOutputsHook(nullptr);
        ++told;

        ASSERT_NE(heldAt.load(), 0) << "the monitor never sent the board the clamp prohibited";
        const qint64 wall = heldAt - crashedAt;
        const qint64 excused = std::max<qint64>(hostpauses::Watcher::instance().heldNs(crashedAt, heldAt),
                                                queuedAtHold > queuedBefore ? queuedAtHold - queuedBefore : 0);
        EXPECT_LE((wall - excused) / 1000000, 200) << "held " << wall / 1000000 << " ms after the crash";
        EXPECT_TRUE(clampHeld(board.outputs()));
        const QStringList logs = fatalLogs();
        ASSERT_EQ(logs.size(), logsBefore.size() + 1) << "no trace";
        EXPECT_TRUE(testenv::readFile("cnt_net/cnt_log_app/" + logs.last()).contains("crashed!!!"));
    }

    // A crash in a thread of neither, then the stop a service or a watchdog
    // sends 3 ms later.
    ASSERT_NO_FATAL_FAILURE(startMonitor(true));
    int other = 0;
    for (int tid : threads())
        if (tid != int(pid()) && comm(tid) != "IOThread")
            other = tid;
    ASSERT_NE(other, 0);
    ASSERT_EQ(::syscall(SYS_tgkill, pid(), other, SIGSEGV), 0);
    // A real crash is taken by the running thread at once; one sent waits
    // until the thread runs (on a loaded machine, longer than 3 ms).
    QElapsedTimer taken;
    taken.start();
    while (pending(other, SIGSEGV) && taken.elapsed() < 5000)
        QThread::usleep(200);
    ASSERT_FALSE(pending(other, SIGSEGV)) << said();
    QThread::msleep(3);
    ::kill(pid(), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(waitEnd(SIGSEGV));
    ++told;
    ASSERT_NO_FATAL_FAILURE(startMonitor(true));
    EXPECT_EQ(endsWithoutLeaving(), told) << "each crash told once";
    EXPECT_EQ(rowsWith(testenv::sqlColumn("RECORD.db", "select remarks from RECORD"), cycletext::kEndedBySignal), 0)
        << "the crash told as a stop";
    stopMonitor();
}
