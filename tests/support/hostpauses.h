#pragma once
// The host's pauses, measured. On a virtual machine the host takes the
// processors away now and then, for up to about a tenth of a second, unseen
// from inside: every thread of the process stops at once, and the stopped
// thread's own clocks run on. A wait of the program's own (a sleep, a lock, a
// slow call) stops only the thread that waits. So a thread that wakes every
// millisecond and notes when it woke late tells one from the other: a gap
// between two passes is excused only by as much as the watcher was held at
// the same time, never by trying the scenario again.
//
// Header-only, so that the tests and the timed tools share it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hostpauses {

inline int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Until process `pid` shows as stopped (SIGSTOP took hold of it), polled for
// at most 5 s; for a forked child, so only calls safe there.
inline void waitUntilStopped(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    for (int i = 0; i < 50000; ++i) {
        char buf[512];
        const int fd = ::open(path, O_RDONLY);
        const ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf - 1) : -1;
        if (fd >= 0)
            ::close(fd);
        if (n > 0) {
            buf[n] = 0;
            const char* end = std::strrchr(buf, ')');
            if (end && end[1] == ' ' && (end[2] == 'T' || end[2] == 't'))
                return;
        }
        const timespec pause{0, 100000};
        nanosleep(&pause, nullptr);
    }
}

class Watcher {
public:
    // The process has one (below); a test of the watcher makes its own.
    Watcher()
    {
        lastWakeNs_ = nowNs();
        thread_ = std::make_unique<std::thread>([this] { run(); });
        // Above every ordinary thread where the system lets it: then only a
        // pause of the whole machine holds it, never this machine's load.
        sched_param p{};
        p.sched_priority = 1;
        pthread_setschedparam(thread_->native_handle(), SCHED_FIFO, &p);
    }

    // Started at the first use, it runs until the process's statics are
    // destroyed: the thread ends before the notes it writes into do.
    static Watcher& instance()
    {
        static Watcher w;
        return w;
    }

    ~Watcher()
    {
        // A child forked from the process has no such thread to wait for.
        if (getpid() != pid_) {
            (void)thread_.release();
            return;
        }
        stop_.store(true);
        thread_->join();
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The part of [fromNs, toNs] (nowNs() times) during which the watcher was
    // held: the host's pauses in that span.
    int64_t heldNs(int64_t fromNs, int64_t toNs)
    {
        // A pause that ended just before `toNs` is noted once the watcher
        // wakes: let it wake first.
        settleUntil(toNs);
        std::lock_guard<std::mutex> lock(m_);
        int64_t held = 0;
        for (const auto& h : held_) {
            const int64_t a = std::max(h.first, fromNs);
            const int64_t b = std::min(h.second, toNs);
            if (b > a)
                held += b - a;
        }
        return held;
    }

private:
    static constexpr int64_t kPeriodNs = 1000000;   // wakes every millisecond
    static constexpr int64_t kLateNs = 2 * kPeriodNs; // a wake later than this was held

    void run()
    {
        while (!stop_.load()) {
            timespec ts{0, long(kPeriodNs)};
            nanosleep(&ts, nullptr);
            const int64_t now = nowNs();
            const int64_t last = lastWakeNs_.load();
            if (now - last > kLateNs) {
                std::lock_guard<std::mutex> lock(m_);
                held_.emplace_back(last + kPeriodNs, now);
                // Pauses older than ten minutes are no scenario's any more.
                while (!held_.empty() && held_.front().second < now - 600 * int64_t(1000000000))
                    held_.pop_front();
            }
            lastWakeNs_.store(now);
        }
    }

    void settleUntil(int64_t t)
    {
        // Only when the watcher is late: a caller that runs now is not paused
        // now, so a watcher late by more than its slack is just waking up.
        for (int i = 0; i < 50 && t - lastWakeNs_.load() > kLateNs; ++i) {
            timespec ts{0, 200000};
            nanosleep(&ts, nullptr);
        }
    }

    std::mutex m_;
    std::deque<std::pair<int64_t, int64_t>> held_;
    std::atomic<int64_t> lastWakeNs_{0};
    std::atomic<bool> stop_{false};
    const pid_t pid_ = getpid();
    std::unique_ptr<std::thread> thread_;
};

// Stops of single processors, measured. The host of a virtual machine may
// stop one of its processors for a while (on the build machine about 100 ms
// at a time, now and then, while the others run on): a thread woken on it or
// queued there waits, whatever its priority, and neither the thread's own
// run-queue wait nor the process's one watcher above says why unless that
// watcher ran there. One real-time thread per processor, pinned to it, wakes
// every 4 ms (each wake costs the machine some processor time, and the stops
// that matter are far longer) and notes when it woke late: a stop of that
// processor, or real-time work there above it. A processor whose watcher
// cannot be pinned or made real-time is watched by none: its late wakes could
// be the load.
class ProcessorStalls {
public:
    struct Stall {
        int cpu = 0;
        int64_t fromNs = 0, toNs = 0; // nowNs() times
        double ms() const { return double(toNs - fromNs) / 1e6; }
    };

    static constexpr int64_t kPeriodNs = 4000000;
    // A stop shorter than this is no stop: a sleep may end late by the
    // machine's timer slack and wake-up path.
    static constexpr int64_t kLateNs = 6000000;

    ProcessorStalls()
    {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        lastWakeNs_ = std::vector<std::atomic<int64_t>>(size_t(std::max(1L, online)));
        for (auto& w : lastWakeNs_)
            w.store(nowNs());
        for (int cpu = 0; cpu < online; ++cpu)
            threads_.emplace_back([this, cpu] { watch(cpu); });
        // Watching (or refused) before the scenario begins, for at most 1 s.
        for (int i = 0; i < 5000 && settled_.load() < online; ++i) {
            const timespec pause{0, 200000};
            nanosleep(&pause, nullptr);
        }
    }
    // The tests' one, started by start() below.
    static ProcessorStalls& instance()
    {
        static ProcessorStalls p;
        return p;
    }
    ~ProcessorStalls()
    {
        // A child forked from the process has no such threads to wait for.
        if (getpid() != pid_) {
            (void)new std::vector<std::thread>(std::move(threads_)); // left as they are
            return;
        }
        stop_.store(true);
        for (std::thread& t : threads_)
            t.join();
    }
    ProcessorStalls(const ProcessorStalls&) = delete;
    ProcessorStalls& operator=(const ProcessorStalls&) = delete;

    // Whether every processor has its real-time watcher (else a late wake
    // there is not measured).
    bool realTime() const { return refused_.load() == 0; }

    // The stops that overlap [fromNs, toNs], clipped to it.
    std::vector<Stall> between(int64_t fromNs, int64_t toNs) const
    {
        std::vector<Stall> out;
        std::lock_guard<std::mutex> lock(m_);
        for (const Stall& s : stalls_) {
            const int64_t a = std::max(s.fromNs, fromNs), b = std::min(s.toNs, toNs);
            if (b > a)
                out.push_back({s.cpu, a, b});
        }
        return out;
    }

    // The part of [fromNs, toNs] during which processor `a` or `b` was
    // stopped (each moment counted once).
    int64_t stoppedNs(int a, int b, int64_t fromNs, int64_t toNs)
    {
        auto watched = [this](int cpu) { return cpu >= 0 && size_t(cpu) < lastWakeNs_.size(); };
        // A stop that ended just before `toNs` is noted once its watcher
        // wakes: let it wake first.
        for (int cpu : {a, b})
            for (int i = 0; watched(cpu) && i < 100 && toNs - lastWakeNs_[size_t(cpu)].load() > kLateNs + kPeriodNs;
                 ++i) {
                const timespec pause{0, 200000};
                nanosleep(&pause, nullptr);
            }
        std::vector<Stall> mine;
        for (const Stall& s : between(fromNs, toNs))
            if (s.cpu == a || s.cpu == b)
                mine.push_back(s);
        std::sort(mine.begin(), mine.end(), [](const Stall& x, const Stall& y) { return x.fromNs < y.fromNs; });
        int64_t stopped = 0, coveredTo = fromNs;
        for (const Stall& s : mine) {
            const int64_t begin = std::max(s.fromNs, coveredTo);
            if (s.toNs > begin)
                stopped += s.toNs - begin;
            coveredTo = std::max(coveredTo, s.toNs);
        }
        return stopped;
    }

private:
    void watch(int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_param p{};
        p.sched_priority = 1;
        pthread_setname_np(pthread_self(), "cpustall");
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0
            || pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) {
            refused_.fetch_add(1);
            lastWakeNs_[size_t(cpu)].store(INT64_MAX); // never waited for
            settled_.fetch_add(1);
            return;
        }
        int64_t last = nowNs();
        lastWakeNs_[size_t(cpu)].store(last);
        settled_.fetch_add(1);
        while (!stop_.load()) {
            const timespec period{0, long(kPeriodNs)};
            nanosleep(&period, nullptr);
            const int64_t now = nowNs();
            if (now - last > kPeriodNs + kLateNs) {
                {
                    std::lock_guard<std::mutex> lock(m_);
                    stalls_.push_back({cpu, last + kPeriodNs, now});
                    // Stops older than ten minutes are no scenario's any more.
                    while (!stalls_.empty() && stalls_.front().toNs < now - 600 * int64_t(1000000000))
                        stalls_.pop_front();
                }
                last = nowNs(); // a wait for the lock is no stop
                lastWakeNs_[size_t(cpu)].store(last);
                continue;
            }
            last = now;
            lastWakeNs_[size_t(cpu)].store(now);
        }
    }

    mutable std::mutex m_;
    std::deque<Stall> stalls_;
    std::vector<std::atomic<int64_t>> lastWakeNs_;
    std::atomic<bool> stop_{false};
    std::atomic<int> refused_{0};
    std::atomic<int> settled_{0};
    const pid_t pid_ = getpid();
    std::vector<std::thread> threads_;
};

// Starts the watchers before the scenario, so that their first pauses are
// seen.
inline void start()
{
    Watcher::instance();
    ProcessorStalls::instance();
}

// The calling thread's id, as /proc/self/task names it.
inline int threadId() { return int(::syscall(SYS_gettid)); }

// The time thread `tid` of this process waited on the run queue so far.
inline int64_t queuedNs(int tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return 0;
    long long run = 0, queued = 0;
    const int n = std::fscanf(f, "%lld %lld", &run, &queued);
    std::fclose(f);
    return n == 2 ? queued : 0;
}

// The time the calling thread waited on the run queue so far: what a machine
// busy with other programs took from it.
inline int64_t queuedNs() { return queuedNs(threadId()); }

// The ids of the process's threads of this name.
inline std::vector<int> threadsNamed(const char* name)
{
    std::vector<int> found;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char path[64], comm[32] = {};
            std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
            if (FILE* f = std::fopen(path, "re")) {
                if (std::fgets(comm, sizeof comm, f)) {
                    comm[std::strcspn(comm, "\n")] = 0;
                    if (std::strcmp(comm, name) == 0)
                        found.push_back(std::atoi(e->d_name));
                }
                std::fclose(f);
            }
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The id of the process's thread of this name (its first), or 0.
inline int threadNamed(const char* name)
{
    const std::vector<int> found = threadsNamed(name);
    return found.empty() ? 0 : found.front();
}

// The run-queue waits so far of some threads of the process, taken at one
// event of a span that crosses them.
struct Snapshot {
    int64_t wallNs = 0;
    std::vector<int64_t> queuedNs; // in the order of the threads' ids given
    static Snapshot of(const std::vector<int>& tids)
    {
        Snapshot s;
        s.wallNs = nowNs();
        for (int tid : tids)
            s.queuedNs.push_back(hostpauses::queuedNs(tid));
        return s;
    }
};

// One leg of a span that crosses threads: it ends at the event `to`, and
// while it ran the span waited on the threads `carriers` (indices into the
// snapshots' threads), one after the other.
struct Leg {
    Snapshot to;
    std::vector<size_t> carriers;
};

// The wall-clock time of a span less the host's pauses in it: for a span
// that crosses threads, where only a pause of the whole process is excused.
inline int64_t unpausedNs(int64_t fromNs, int64_t toNs)
{
    return std::max<int64_t>(0, (toNs - fromNs) - Watcher::instance().heldNs(fromNs, toNs));
}

// A moment on the calling thread.
struct Mark {
    int64_t wallNs = 0;
    int64_t queuedNs = 0;
    int cpu = -1; // the processor the thread ran on then
    static Mark now() { return {nowNs(), hostpauses::queuedNs(), sched_getcpu()}; }
};

// The span between two marks of one thread by the wall clock, less what the
// machine's load (the thread's wait for a processor), the host's pauses or
// the stops of the processors the thread ran on at the marks took from it,
// whichever is longest: a wait of the program's own is counted in full. (A
// thread that sleeps on a processor is woken by that processor's timer; one
// that ran on it waits for it when it is stopped.)
inline int64_t ownNs(const Mark& from, const Mark& to)
{
    const int64_t excused = std::max({to.queuedNs - from.queuedNs, Watcher::instance().heldNs(from.wallNs, to.wallNs),
                                      ProcessorStalls::instance().stoppedNs(from.cpu, to.cpu, from.wallNs, to.wallNs)});
    return std::max<int64_t>(0, (to.wallNs - from.wallNs) - excused);
}

// A span that crosses threads, from `from` through its legs, by the wall
// clock less, leg by leg, what the machine took from it: the run-queue waits
// of the threads that carried that leg, or the host's pauses in it,
// whichever is longer. A thread that did not carry a leg may wait meanwhile
// without excusing anything: its wait was not the span's. An event out of
// order (or a snapshot of other threads) leaves only the host's pauses
// excused.
inline int64_t chainOwnNs(const Snapshot& from, const std::vector<Leg>& legs)
{
    if (legs.empty())
        return 0;
    const int64_t wall = legs.back().to.wallNs - from.wallNs;
    int64_t excused = 0;
    const Snapshot* start = &from;
    for (const Leg& leg : legs) {
        const Snapshot& end = leg.to;
        if (end.wallNs < start->wallNs || end.queuedNs.size() != from.queuedNs.size())
            return unpausedNs(from.wallNs, legs.back().to.wallNs);
        int64_t queued = 0;
        for (size_t c : leg.carriers)
            if (c < end.queuedNs.size())
                queued += std::max<int64_t>(0, end.queuedNs[c] - start->queuedNs[c]);
        const int64_t length = end.wallNs - start->wallNs;
        excused += std::min(length, std::max(queued, Watcher::instance().heldNs(start->wallNs, end.wallNs)));
        start = &end;
    }
    return std::max<int64_t>(0, wall - excused);
}

// The gaps between the passes of a loop on one thread, each judged by ownNs.
class PassGaps {
public:
    PassGaps() { start(); }
    // A pass ran now: the gap since the previous one is noted.
    void pass() { marks_.push_back(Mark::now()); }
    // The gaps in milliseconds (measured now, so that every pause has been
    // noted).
    std::vector<double> ms() const
    {
        std::vector<double> out;
        for (size_t i = 1; i < marks_.size(); ++i)
            out.push_back(double(ownNs(marks_[i - 1], marks_[i])) / 1e6);
        return out;
    }
    double longestMs() const
    {
        const std::vector<double> gaps = ms();
        return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    }

private:
    std::vector<Mark> marks_;
};

} // namespace hostpauses
