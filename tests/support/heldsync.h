#pragma once
// Holds a writer's thread at the sync of its files, as a slow disk would
// hold it there, through the slow disk's hook (tests/support/slowdisk.h,
// linked into the program): no lock of the program's or of the tests' is
// held meanwhile, so every other thread writes on. The syncs of files
// whose name contains the marker, on the thread that made the first of
// them; the n-th is held until allow(n) (or the end).
#include "slowdisk.h"

#include <atomic>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

class HeldSync {
public:
    explicit HeldSync(const char* marker)
    {
        State& s = state();
        s.thread = 0;
        s.arrived = 0;
        s.allowed = 0;
        std::strncpy(s.marker, marker, sizeof(s.marker) - 1);
        slowdisk::setBeforeCall(&hold);
    }
    ~HeldSync()
    {
        allow(1 << 30);
        slowdisk::setBeforeCall(nullptr);
    }
    HeldSync(const HeldSync&) = delete;
    HeldSync& operator=(const HeldSync&) = delete;
    // How many syncs reached their hold (or passed it).
    int arrived() const { return state().arrived.load(); }
    void allow(int n) { state().allowed = n; }

private:
    // Static: a thread still in the hook after the end finds it whole.
    struct State {
        std::atomic<long> thread{0};
        std::atomic<int> arrived{0};
        std::atomic<int> allowed{0};
        char marker[256] = {};
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static void hold(const char* what, const char* path)
    {
        State& s = state();
        if ((std::strcmp(what, "fsync") != 0 && std::strcmp(what, "fdatasync") != 0) || !std::strstr(path, s.marker))
            return;
        const long self = long(::syscall(SYS_gettid));
        long first = 0;
        if (!s.thread.compare_exchange_strong(first, self) && first != self)
            return;
        const int n = ++s.arrived;
        while (s.allowed.load() < n)
            ::usleep(1000);
    }
};
