#include "platform/clock.h"
#include "platform/commandrunner.h"
#include "platform/procmem.h"
#include "platform/stopmeter.h"
#include "platform/sysroot.h"
#include "hostpauses.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

TEST(SysRoot, AbsolutePathsResolveUnderTheTestRoot)
{
    const QString root = testenv::sysRoot();
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(QDir(root).exists());
    EXPECT_EQ(platform::sysPath("/dev/ttyS1"), root + "/dev/ttyS1");
    EXPECT_EQ(platform::sysPath("/etc/hostname"), root + "/etc/hostname");
    EXPECT_EQ(platform::sysPath("RECORD.db"), QString("RECORD.db"));
}

TEST(CommandRunner, TestsRecordInsteadOfRunning)
{
    auto& rec = testenv::commands();
    rec.clear();
    EXPECT_EQ(&platform::CommandRunner::instance(), &rec);
    platform::runCommand("reboot");
    platform::runCommand("cp", {"a b", "c;rm -rf /"});
    ASSERT_EQ(rec.calls().size(), 2);
    EXPECT_EQ(rec.calls().at(1).args, (QStringList{"a b", "c;rm -rf /"}));

    platform::CommandResult failed;
    failed.started = true;
    failed.exitCode = 3;
    failed.out = "no";
    rec.script("ping", failed);
    const auto r = platform::runCommand("ping", {"-c", "1", "127.0.0.1"});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.out, QByteArray("no"));
    EXPECT_TRUE(platform::runCommand("mount").ok());
}

TEST(CommandRunner, RealRunnerRefusesUnderTest)
{
    // Even the real runner must not act while the test marker is set.
    platform::ProcessCommandRunner real;
    EXPECT_TRUE(platform::ProcessCommandRunner::refusing());
    EXPECT_FALSE(real.run("true", {}, 1000).started);
    EXPECT_FALSE(real.startDetached("true", {}, QString()));
    qint64 pid = 5;
    EXPECT_FALSE(real.startTracked("true", {}, QString(), &pid));
    EXPECT_EQ(pid, 0);
}

TEST(Clock, ManualClockDrivesWallAndMonotonicTime)
{
    platform::ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59)));
    platform::Clock::setInstance(&clock);
    clock.advanceMs(1500);
    EXPECT_EQ(platform::now().date(), QDate(2026, 3, 2));
    EXPECT_EQ(platform::Clock::instance().monotonicMs(), 1500);
    platform::Clock::setInstance(nullptr);
    EXPECT_NE(platform::now().date(), QDate(2026, 3, 2));
}

// The running time leaves out a stop of the process (SIGSTOP until SIGCONT,
// from a child here) and nothing else: a thread busy for a while is time
// run, however late the other threads' wakes come on a loaded machine.
TEST(Clock, TheRunningTimeLeavesOutAStopOfTheProcessOnly)
{
    platform::Clock real;
    const qint64 before = real.stoppedMs(); // its thread runs from here
    const qint64 ran0 = real.runningMs(), mono0 = real.monotonicMs();
    while (real.monotonicMs() - mono0 < 300) {
    }
    const qint64 busy = real.monotonicMs() - mono0;
    QElapsedTimer waited;
    waited.start();
    while (real.runningMs() - ran0 < busy && waited.elapsed() < 5000)
        QThread::msleep(5);
    EXPECT_GE(real.runningMs() - ran0, busy) << "a busy thread's time is run";
    EXPECT_EQ(real.stoppedMs(), before);

    constexpr qint64 kStopMs = 400;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t parent = getpid();
    const qint64 ranAtFork = real.runningMs(), forkedAt = real.monotonicMs();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        kill(parent, SIGSTOP);
        hostpauses::waitUntilStopped(parent);
        const qint64 stopped = platform::Clock().monotonicMs();
        const timespec pause{kStopMs / 1000, long(kStopMs % 1000) * 1000000};
        nanosleep(&pause, nullptr);
        const qint64 times[2] = {stopped, platform::Clock().monotonicMs()};
        kill(parent, SIGCONT);
        (void)!write(fds[1], times, sizeof times);
        _exit(0);
    }
    close(fds[1]);
    qint64 times[2] = {};
    ssize_t got;
    while ((got = read(fds[0], times, sizeof times)) < 0 && errno == EINTR) {
    }
    // At once, before the stop may be counted: none of it is given out.
    const qint64 ranAfter = real.runningMs(), wentOnFor = real.monotonicMs() - times[1];
    close(fds[0]);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(got, ssize_t(sizeof times)) << "the child stopped the process and let it go";
    const qint64 length = times[1] - times[0];
    ASSERT_GE(length, kStopMs);
    EXPECT_LE(ranAfter - ranAtFork, times[0] - forkedAt + wentOnFor + 100) << "the stop counted as run";
    waited.restart();
    while (real.stoppedMs() == before && waited.elapsed() < 5000)
        QThread::msleep(5);
    const qint64 stopped = real.stoppedMs() - before;
    // Known to within the ticker's period (50 ms).
    EXPECT_GE(stopped, length - 70) << "stopped for " << length << " ms";
    EXPECT_LE(stopped, real.monotonicMs() - forkedAt);
}

// The stop meter in virtual time: the ticker's wakes, the SIGCONTs' handler
// and the callers' questions in the orders a loaded machine gives them. The
// ticker sleeps a tick at a time; a wake due while the process is stopped,
// or while the machine's load holds the ticker, comes when that ends. A
// question is asked with the process running. The running time given out
// never counts a stop as run (beyond what one tick leaves unknown), never
// goes back, and once the late wake and its SIGCONT, or the half second
// without one, have come, it is the time run and the stops are counted.
TEST(Clock, TheStopMeterCountsEveryStopAndNoLoadWhateverOrderTheyAreSeenIn)
{
    using platform::StopMeter;
    struct Span {
        qint64 from, to;
        qint64 handlerLateMs = 0; // a stop's SIGCONT handled that long after it came
    };
    const struct {
        const char* name;
        std::vector<Span> stops;
        std::vector<Span> loads; // the ticker held, the process running
        std::vector<qint64> asks;
    } cases[] = {
        // Asked at the SIGCONT, before the ticker's late wake.
        {"a stop, its SIGCONT handled at once", {{120, 520}}, {}, {520, 530, 1000}},
        {"a stop, its SIGCONT blocked past the ticker's late wake", {{120, 520, 200}}, {}, {522, 700, 721, 1200}},
        {"a late wake without a SIGCONT: the machine's load", {}, {{120, 400}}, {401, 450, 1000, 1500}},
        {"two stops, the second's SIGCONT blocked", {{120, 520}, {1120, 1520, 150}}, {}, {520, 1522, 1700, 2200}},
        {"two stops, the first's SIGCONT blocked", {{120, 520, 150}, {1120, 1520}}, {}, {600, 1520, 1700, 2200}},
        {"a stop beside a load", {{1120, 1520, 100}}, {{120, 400}}, {450, 1000, 1521, 1700, 2200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The events by time; at one moment a SIGCONT, then a wake, then a question.
        enum What { Continue, Wake, Ask };
        std::multimap<std::pair<qint64, int>, qint64> events;
        const qint64 end = c.asks.back();
        auto heldAt = [&](qint64 t) -> const Span* {
            for (const auto* spans : {&c.stops, &c.loads})
                for (const Span& s : *spans)
                    if (t > s.from && t < s.to)
                        return &s;
            return nullptr;
        };
        for (qint64 due = StopMeter::kTickMs; due <= end;) {
            const Span* held = heldAt(due);
            const qint64 at = held ? held->to + 1 : due;
            events.insert({{at, Wake}, 0});
            due = at + StopMeter::kTickMs;
        }
        for (const Span& s : c.stops)
            events.insert({{s.to + s.handlerLateMs, Continue}, 0});
        for (qint64 t : c.asks)
            events.insert({{t, Ask}, 0});

        StopMeter meter(0, 0);
        unsigned continued = 0;
        qint64 lastRunning = 0;
        for (const auto& e : events) {
            const qint64 t = e.first.first;
            if (e.first.second == Continue) {
                ++continued;
                continue;
            }
            if (e.first.second == Wake) {
                meter.woke(t, continued);
                continue;
            }
            SCOPED_TRACE(t);
            qint64 stopped = 0;
            int stops = 0;
            bool settled = true;
            for (const Span& s : c.stops) {
                if (s.to <= t) {
                    stopped += s.to - s.from;
                    ++stops;
                }
                settled = settled && t >= s.to + s.handlerLateMs;
            }
            for (const Span& s : c.loads)
                settled = settled && t > s.to + StopMeter::kPairingMs + StopMeter::kTickMs;
            const qint64 running = t - meter.heldBackMs(t, continued);
            const qint64 counted = meter.stoppedMs(t, continued);
            const qint64 ran = t - stopped;
            EXPECT_LE(running, ran + StopMeter::kTickMs + StopMeter::kLateMs) << "a stop counted as run";
            EXPECT_GE(running, lastRunning) << "the running time went back";
            EXPECT_LE(counted, stopped) << "more counted as stopped than was";
            if (settled) {
                EXPECT_GE(running, ran - StopMeter::kTickMs) << "time run not given out";
                EXPECT_GE(counted, stopped - stops * (StopMeter::kTickMs + 10)) << "a stop not counted";
            }
            lastRunning = running;
        }
    }
}

// Working images freed after a training or judgement leave the process: after
// a frame-sized buffer was freed, the allocator would otherwise keep smaller
// ones (here 4 MiB, between live blocks of 200 KiB) resident.
TEST(ProcessMemory, FreedLargeBuffersLeaveTheProcess)
{
    platform::returnLargeBuffersToSystem();
    {
        std::unique_ptr<char[]> frame(new char[20u << 20]);
        std::memset(frame.get(), 1, 20u << 20);
    }
    const uint64_t before = platform::residentBytes();
    ASSERT_GT(before, 0u);
    std::vector<std::unique_ptr<char[]>> big, small;
    for (int i = 0; i < 10; ++i) {
        big.emplace_back(new char[4u << 20]);
        std::memset(big.back().get(), 1, 4u << 20);
        small.emplace_back(new char[200 << 10]); // from the heap, between the large ones
    }
    big.clear();
    const uint64_t after = platform::residentBytes();
#if defined(INMOLD_SANITIZED)
    // A sanitizer's allocator keeps freed memory (in quarantine, say): the
    // bound would measure the sanitizer, not the program.
    return;
#endif
    EXPECT_LT(after, before + (8u << 20)) << "freed: " << (after - before) / (1 << 20) << " MiB still resident";
}
