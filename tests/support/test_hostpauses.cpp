// The pause watcher, against real stops of the whole process: a child stops
// it (SIGSTOP) and lets it go on (SIGCONT) as a host takes the processors
// away, unseen from inside.
#include "hostpauses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int64_t kMs = 1000000;
// A machine this busy pauses the process now and then by itself, for up to
// some ms (seen by the watcher as well): what a span may be excused beyond
// the child's stop, and well below the stop itself.
constexpr int64_t kOtherPausesMs = 30;
// The stop reaches every thread of a process some ms after it was sent on
// such a machine: what the watcher may see of it less than the child did.
constexpr int64_t kStopLagMs = 12;

void sleepMs(int ms)
{
    timespec ts{ms / 1000, long(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// A child that stops this process `afterMs` from now for `forMs`; the times
// (nowNs) of its stop and its continue come back once it let the process go.
class StopFromChild {
public:
    StopFromChild(int afterMs, int forMs)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only what is safe in the child of a threaded process.
            close(fds[0]);
            sleepMs(afterMs);
            kill(parent, SIGSTOP);
            // The stop counts from when it took hold (a busy machine, or a
            // sanitizer, may take a while to stop every thread).
            hostpauses::waitUntilStopped(parent);
            const int64_t stopped = hostpauses::nowNs();
            sleepMs(forMs);
            int64_t sent[2] = {stopped, hostpauses::nowNs()};
            kill(parent, SIGCONT);
            (void)!write(fds[1], sent, sizeof sent);
            _exit(0);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~StopFromChild()
    {
        if (fd_ >= 0)
            close(fd_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    // Waits until the process was let go; false when the child failed.
    bool done()
    {
        int64_t times[2];
        if (pid_ <= 0 || fd_ < 0 || read(fd_, times, sizeof times) != ssize_t(sizeof times))
            return false;
        stoppedNs = times[0];
        continuedNs = times[1];
        return true;
    }
    int64_t stoppedNs = 0;
    int64_t continuedNs = 0;

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// The processor time the calling thread ran so far.
int64_t threadRunNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int threadsOfProcess()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

} // namespace

// A stop of 100 ms inside a span is excused from it; a 60 ms sleep timed
// after it is the sleep's 60 ms, whatever paused before; and a span that
// cuts the stop is excused by the part of it inside, no more.
TEST(PauseWatcher, ExcusesThePartOfAStopInsideTheSpanOnly)
{
    hostpauses::start();
    sleepMs(20); // the watcher's first wakes

    const hostpauses::Mark from = hostpauses::Mark::now();
    // Well after the fork, which may hold the process for a while by itself
    // (under a sanitizer above all): the spans below keep clear of it.
    StopFromChild stop(150, 100);
    sleepMs(60);
    ASSERT_TRUE(stop.done()) << "the child stopped the process and let it go";
    const hostpauses::Mark to = hostpauses::Mark::now();
    const int64_t stopped = stop.continuedNs - stop.stoppedNs;
    ASSERT_GE(stopped, 100 * kMs);
    const int64_t wall = to.wallNs - from.wallNs;
    EXPECT_LE(hostpauses::ownNs(from, to), wall - stopped + kStopLagMs * kMs)
        << "the stop inside the span is excused: " << wall / kMs << " ms by the wall clock, stopped for "
        << stopped / kMs << " ms";

    // The stop is over: a sleep timed now is the sleep, less at most what a
    // busy machine's own pauses (which the watcher sees as well) take.
    const hostpauses::Mark before = hostpauses::Mark::now();
    sleepMs(60);
    const hostpauses::Mark after = hostpauses::Mark::now();
    EXPECT_GE(hostpauses::ownNs(before, after), kOtherPausesMs * kMs) << "the earlier stop excused nothing here";
    EXPECT_GE(hostpauses::unpausedNs(before.wallNs, after.wallNs), kOtherPausesMs * kMs);

    // Spans asked about afterwards, in ms from the stop's start (s) and end (e).
    struct Span {
        const char* name;
        int64_t from, to;
        int64_t heldMs; // what is to be excused of the span
    };
    const int64_t s = stop.stoppedNs, e = stop.continuedNs;
    const int64_t d = stopped / kMs;
    const Span spans[] = {
        {"around the stop", s - 20 * kMs, e + 20 * kMs, d},
        {"begins inside it", s + 40 * kMs, e + 60 * kMs, d - 40},
        {"ends inside it", s - 30 * kMs, s + 30 * kMs, 30},
        {"inside it", s + 20 * kMs, s + 70 * kMs, 50},
        {"before it", s - 80 * kMs, s - 10 * kMs, 0},
        {"after it", e + 10 * kMs, e + 70 * kMs, 0},
    };
    for (const Span& span : spans) {
        const int64_t held = hostpauses::Watcher::instance().heldNs(span.from, span.to) / kMs;
        EXPECT_GE(held, span.heldMs - kStopLagMs) << "a span " << span.name;
        EXPECT_LE(held, span.heldMs + kOtherPausesMs) << "a span " << span.name;
    }
}

// The watcher's thread ends before the watcher does: a thread left running
// writes its notes into freed memory while the process's statics are
// destroyed at exit.
TEST(PauseWatcher, ItsThreadEndsWithIt)
{
    hostpauses::start();
    const int before = threadsOfProcess();
    auto own = std::make_unique<hostpauses::Watcher>();
    EXPECT_EQ(threadsOfProcess(), before + 1);
    sleepMs(5);
    own.reset();
    // Gone from the process's list a moment after it was joined.
    for (int i = 0; i < 100 && threadsOfProcess() != before; ++i)
        sleepMs(1);
    EXPECT_EQ(threadsOfProcess(), before);
}

// A span across threads is excused, leg by leg, by the waits for a
// processor of the threads that carried that leg: a thread waiting beside
// it excuses nothing, and no leg more than its own length.
TEST(PauseWatcher, ASpanAcrossThreadsIsExcusedByTheThreadsThatCarriedEachLeg)
{
    hostpauses::start();
    // Long before the watcher ran: no host pause noted in these spans.
    const int64_t t0 = hostpauses::nowNs() - 3600 * 1000 * kMs;
    auto at = [&](int64_t ms, std::vector<int64_t> queuedMs) {
        hostpauses::Snapshot s;
        s.wallNs = t0 + ms * kMs;
        for (int64_t q : queuedMs)
            s.queuedNs.push_back(q * kMs);
        return s;
    };
    const hostpauses::Snapshot from = at(0, {0, 0, 0});
    struct Case {
        const char* name;
        std::vector<hostpauses::Leg> legs;
        int64_t ownMs;
    };
    const Case cases[] = {
        {"each leg's carriers waited", {{at(10, {0, 4, 3}), {1, 2}}, {at(30, {5, 4, 3}), {0}}}, 30 - 7 - 5},
        {"a thread beside the leg waited", {{at(10, {0, 4, 0}), {2}}, {at(90, {0, 60, 2}), {0}}}, 90},
        {"the carriers waited more than the leg lasted: the leg is excused whole, no more",
         {{at(10, {0, 8, 9}), {1, 2}}, {at(20, {1, 8, 9}), {0}}},
         20 - 10 - 1},
        {"an event out of order", {{at(40, {0, 10, 0}), {1}}, {at(30, {0, 20, 0}), {1}}}, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostpauses::chainOwnNs(from, c.legs) / kMs, c.ownMs) << c.name;
}

// A thread's own run time is no wait for a processor: of a span in which the
// thread ran R ms of W, at most W - R ms can have been a wait on the run
// queue, and no more may excuse it. Judged on spans of 20 ms that the thread
// spends running (at a real-time priority where the system allows it, so
// that the machine's load seldom takes the processor away): each must hold
// it, and at least one must have run nearly throughout, where counting the
// run time as a wait would excuse nearly the whole span.
TEST(PauseWatcher, AThreadsOwnRunTimeIsNoWaitForAProcessor)
{
    struct Span {
        int64_t wallNs, ranNs, queuedNs;
    };
    std::vector<Span> spans;
    std::thread spinner([&spans] {
        sched_param p{};
        p.sched_priority = 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &p); // refused without the right: then as it is
        int throughout = 0;
        for (int i = 0; i < 20 && throughout < 2; ++i) {
            // The marks inside [from, end]: waits and run time both fall in it.
            const hostpauses::Mark from = hostpauses::Mark::now();
            const int64_t ran0 = threadRunNs();
            while (threadRunNs() - ran0 < 20 * kMs && hostpauses::nowNs() - from.wallNs < 500 * kMs) {
            }
            const int64_t ran = threadRunNs() - ran0;
            const hostpauses::Mark to = hostpauses::Mark::now();
            const Span s{hostpauses::nowNs() - from.wallNs, ran, to.queuedNs - from.queuedNs};
            spans.push_back(s);
            throughout += s.ranNs * 10 >= s.wallNs * 9;
        }
    });
    spinner.join();

    int throughout = 0;
    for (const Span& s : spans) {
        EXPECT_LE(s.queuedNs, s.wallNs - s.ranNs + kMs)
            << "a span of " << s.wallNs / 1000 << " us in which the thread ran " << s.ranNs / 1000
            << " us was excused " << s.queuedNs / 1000 << " us as a wait for a processor";
        throughout += s.ranNs * 10 >= s.wallNs * 9;
    }
    EXPECT_GE(throughout, 1) << "no span of 20 ms in which the thread ran nine tenths of the time";
}

// A thread that waited long for a processor before a span is excused only
// the waits inside the span: its history excuses nothing, on one thread or
// on the carriers of a span across threads.
TEST(PauseWatcher, OnlyTheWaitsInsideASpanExcuseIt)
{
    hostpauses::start();
    // Long before the watcher ran: no host pause noted in these spans.
    const int64_t t0 = hostpauses::nowNs() - 3600 * 1000 * kMs;
    const hostpauses::Mark from{t0, 500 * kMs}, to{t0 + 60 * kMs, 510 * kMs};
    EXPECT_EQ(hostpauses::ownNs(from, to) / kMs, 60 - 10) << "one thread";

    hostpauses::Snapshot start;
    start.wallNs = t0;
    start.queuedNs = {500 * kMs, 900 * kMs};
    hostpauses::Snapshot end = start;
    end.wallNs = t0 + 60 * kMs;
    end.queuedNs = {510 * kMs, 900 * kMs};
    EXPECT_EQ(hostpauses::chainOwnNs(start, {{end, {0, 1}}}) / kMs, 60 - 10) << "across threads";
}

// A processor held from its watcher (here by real-time work above it, as a
// host stops one processor of a virtual machine while the others run on)
// excuses a span of a thread that ran there, by the part of the stop inside
// the span; a thread on another processor is excused nothing by it.
TEST(ProcessorStalls, AStopOfOneProcessorExcusesOnlyTheThreadsThatRanThere)
{
    hostpauses::start();
    if (!hostpauses::ProcessorStalls::instance().realTime() || sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "no real-time watcher on every processor here";
    const int held = 1, other = 0;
    int64_t from = 0, to = 0;
    std::thread stopper([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(held, &one);
        sched_param p{};
        p.sched_priority = 2; // above the watcher
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0
            || pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0)
            return;
        from = hostpauses::nowNs();
        while (hostpauses::nowNs() - from < 100 * kMs) {
        }
        to = hostpauses::nowNs();
    });
    stopper.join();
    ASSERT_GT(to, 0) << "the processor was held";
    const int64_t queued = 0;
    struct Case {
        const char* name;
        int fromCpu, toCpu;
        int64_t spanFrom, spanTo; // ms from the stop's start
        int64_t excusedMs;        // at least
        int64_t ownMs;            // at least
    };
    const Case cases[] = {
        {"ran there before and after", held, held, -20, 120, 90, 0},
        {"ran there before only", held, other, -20, 120, 90, 0},
        {"the span ends halfway through", held, held, -20, 50, 40, 0},
        {"ran elsewhere", other, other, -20, 120, 0, 130},
    };
    for (const Case& c : cases) {
        const hostpauses::Mark a{from + c.spanFrom * kMs, queued, c.fromCpu};
        const hostpauses::Mark b{from + c.spanTo * kMs, queued, c.toCpu};
        const int64_t wallMs = c.spanTo - c.spanFrom;
        const int64_t own = hostpauses::ownNs(a, b) / kMs;
        EXPECT_LE(own, wallMs - c.excusedMs) << c.name;
        // What the other watchers measured meanwhile excuses it as well: the
        // process's one may have run on the held processor, and the other
        // processor may have been stopped by the host.
        const int64_t otherHeldMs =
            std::max(hostpauses::Watcher::instance().heldNs(a.wallNs, b.wallNs),
                     hostpauses::ProcessorStalls::instance().stoppedNs(other, other, a.wallNs, b.wallNs))
            / kMs;
        EXPECT_GE(own, c.ownMs - otherHeldMs - kOtherPausesMs) << c.name;
    }
}
