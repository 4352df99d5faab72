// How long the monitor takes from its launch to its main window on the
// screen, without cameras: the built program started again and again in a
// program folder laid out as the install step does, with the board
// simulator on a pseudo-terminal as its IO board (so no warning waits), no
// command run and no camera address repaired (the tests' mode), on the
// offscreen platform unless QT_QPA_PLATFORM names another.
//
//   bench_launch [--launches N] [--check]
//
// Each launch is timed from the start of the process to the line the
// monitor writes when its main window is on the screen ("wall"), and the
// same less what the machine took from the threads that carry it ("own"):
// the time the monitor's main thread waited for a processor while other
// programs had the cores (from /proc/<pid>/schedstat), and this program's
// wait for one in the wake that read the line; or the host's pauses, when
// longer. The first
// launch lays out what a program folder's first start makes, the others
// are the starts of every day. Prints median, p99 and maximum; with --check
// exits 1 when the median own time is 3 s or more.
#include "bench/common/benchstats.h"
#include "boardsim.h"
#include "tests/support/hostpauses.h"
#include "monitor/startup.h"
#include "params/programfolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kTargetMs = 3000;
constexpr int kLaunchTimeoutMs = 60000;

// Nanoseconds the process's main thread waited for a processor so far.
qint64 queuedNs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.value(1).toLongLong();
}

struct Launch {
    bool ok = false;
    double wallMs = 0;
    double ownMs = 0;
    QByteArray said;
};

Launch launch(const QString& program, const QString& root)
{
    Launch l;
    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("INMOLD_TEST_MODE", "1");
    env.insert("INMOLD_SYSROOT", root);
    env.remove("INMOLD_TRIAL");
    // Started as the service starts it: no box about the unit.
    env.insert("INMOLD_UNIT", QString::number(startup::kUnitVersion));
    monitor.setProcessEnvironment(env);
    monitor.setWorkingDirectory(program);
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer wall;
    wall.start();
    const int64_t startNs = hostpauses::nowNs();
    monitor.start(QStringLiteral(MONITOR_BIN), QStringList());
    if (!monitor.waitForStarted(10000))
        return l;
    while (wall.elapsed() < kLaunchTimeoutMs && monitor.state() == QProcess::Running) {
        // Woken by the monitor's output only: each wake of this thread
        // beside the launch is not the launch's.
        const int64_t readerQueued = hostpauses::queuedNs();
        monitor.waitForReadyRead(1000);
        l.said += monitor.readAll();
        if (l.said.contains("main window on the screen")) {
            const int64_t endNs = hostpauses::nowNs();
            // Both at once, at the moment the line was read.
            const int64_t queued = queuedNs(monitor.processId()) + (hostpauses::queuedNs() - readerQueued);
            l.wallMs = double(wall.nsecsElapsed()) / 1e6;
            const int64_t held = hostpauses::Watcher::instance().heldNs(startNs, endNs);
            l.ownMs = l.wallMs - double(std::max(queued, held)) / 1e6;
            l.ok = true;
            break;
        }
    }
    monitor.kill();
    monitor.waitForFinished(10000);
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    hostpauses::start();
    int launches = 10;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--launches") && i + 1 < argc)
            launches = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--check"))
            check = true;
        else {
            std::fprintf(stderr, "usage: bench_launch [--launches N] [--check]\n");
            return 2;
        }
    }

    QTemporaryDir place;
    const QString program = place.path() + QStringLiteral("/program");
    const QString root = place.path() + QStringLiteral("/root");
    if (!LayOutProgramFolder(program, QStringLiteral(PROGRAM_FILES))) {
        std::fprintf(stderr, "the program folder could not be laid out\n");
        return 1;
    }
    BoardSim board;
    if (!board.open() || !board.link(root + QStringLiteral("/dev/ttyS0"))) {
        std::fprintf(stderr, "the board simulator could not start: %s\n", qPrintable(board.error()));
        return 1;
    }
    board.start();

    std::vector<double> wall, own, first;
    for (int i = 0; i < launches; ++i) {
        const Launch l = launch(program, root);
        if (!l.ok) {
            std::fprintf(stderr, "launch %d: no main window within %d s; the monitor said:\n%s\n", i + 1,
                         kLaunchTimeoutMs / 1000, l.said.constData());
            return 1;
        }
        (i == 0 ? first : wall).push_back(l.wallMs);
        own.push_back(l.ownMs);
    }
    board.stop();

    std::printf("launch to main window on the screen, no cameras, %s platform\n",
                qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM"))
                                                             : "offscreen");
    bench::print("first start of a program folder (wall)", first, 42, 0);
    if (!wall.empty())
        bench::print("later starts (wall)", wall, 42, 0);
    bench::print("all starts, less the waits for a processor", own, 42, 0);
    const double median = bench::figures(own).median;
    if (check && median >= kTargetMs) {
        std::printf("FAIL: median %.0f ms, target under %.0f ms\n", median, kTargetMs);
        return 1;
    }
    return 0;
}
