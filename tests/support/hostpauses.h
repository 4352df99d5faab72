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
#include <ctime>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <utility>
#include <vector>

namespace hostpauses {

inline int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Watcher {
public:
    // Started at the first use, it runs for the rest of the process.
    static Watcher& instance()
    {
        static Watcher w;
        return w;
    }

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

    Watcher()
    {
        lastWakeNs_ = nowNs();
        thread_ = std::thread([this] { run(); });
        // Above every ordinary thread where the system lets it: then only a
        // pause of the whole machine holds it, never this machine's load.
        sched_param p{};
        p.sched_priority = 1;
        pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &p);
        thread_.detach();
    }

    void run()
    {
        for (;;) {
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
    std::thread thread_;
};

// Starts the watcher before the scenario, so that its first pauses are seen.
inline void start() { Watcher::instance(); }

// The time the calling thread waited on the run queue so far: what a machine
// busy with other programs took from it.
inline int64_t queuedNs()
{
    FILE* f = std::fopen("/proc/thread-self/schedstat", "re");
    if (!f)
        return 0;
    long long run = 0, queued = 0;
    const int n = std::fscanf(f, "%lld %lld", &run, &queued);
    std::fclose(f);
    return n == 2 ? queued : 0;
}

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
    static Mark now() { return {nowNs(), hostpauses::queuedNs()}; }
};

// The span between two marks of one thread by the wall clock, less what the
// machine's load (the thread's wait for a processor) or the host's pauses
// took from it, whichever is longer: a wait of the program's own is counted
// in full.
inline int64_t ownNs(const Mark& from, const Mark& to)
{
    const int64_t excused =
        std::max(to.queuedNs - from.queuedNs, Watcher::instance().heldNs(from.wallNs, to.wallNs));
    return std::max<int64_t>(0, (to.wallNs - from.wallNs) - excused);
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
