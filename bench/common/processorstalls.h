// Stops of single processors, measured. The host of a virtual machine may
// stop one of its processors for a while (on the build machine about 100 ms
// at a time, now and then, while the others run on): a thread woken on it or
// queued there waits, whatever its priority, and neither the thread's own
// run-queue wait nor the process's one watcher (tests/support/hostpauses.h)
// says why unless that watcher ran there. One real-time thread per
// processor, pinned to it, wakes every millisecond and notes when it woke
// late: a stop of that processor, or real-time work there above it.
#pragma once

#include "tests/support/hostpauses.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench {

class ProcessorStalls {
public:
    struct Stall {
        int cpu = 0;
        int64_t fromNs = 0, toNs = 0; // hostpauses::nowNs() times
        double ms() const { return double(toNs - fromNs) / 1e6; }
    };

    // A stop shorter than this is no stop: a sleep of 1 ms may end late by
    // the machine's timer slack and wake-up path.
    static constexpr int64_t kLateNs = 2000000;

    ProcessorStalls()
    {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        for (int cpu = 0; cpu < online; ++cpu)
            threads_.emplace_back([this, cpu] { watch(cpu); });
    }
    ~ProcessorStalls()
    {
        stop_.store(true);
        for (std::thread& t : threads_)
            t.join();
    }
    ProcessorStalls(const ProcessorStalls&) = delete;
    ProcessorStalls& operator=(const ProcessorStalls&) = delete;

    // Whether every watcher runs as a real-time thread on its processor
    // (else a late wake may be the machine's load, not a stop).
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

private:
    void watch(int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_param p {};
        p.sched_priority = 1;
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0
            || pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0)
            refused_.fetch_add(1);
        pthread_setname_np(pthread_self(), "cpustall");
        int64_t last = hostpauses::nowNs();
        while (!stop_.load()) {
            const timespec period {0, 1000000};
            nanosleep(&period, nullptr);
            const int64_t now = hostpauses::nowNs();
            if (now - last > 1000000 + kLateNs) {
                {
                    std::lock_guard<std::mutex> lock(m_);
                    stalls_.push_back({cpu, last + 1000000, now});
                }
                last = hostpauses::nowNs(); // a wait for the lock is no stop
                continue;
            }
            last = now;
        }
    }

    mutable std::mutex m_;
    std::vector<Stall> stalls_;
    std::atomic<bool> stop_{false};
    std::atomic<int> refused_{0};
    std::vector<std::thread> threads_;
};

} // namespace bench
