#include "platform/procmem.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr const char* kTunables = "GLIBC_TUNABLES";
// The allocator's settings this process starts with, each unless the user's
// GLIBC_TUNABLES names it.
struct Setting {
    const char* name;
    std::string value;
};
// The running program itself; like the counters below, no root prefix.
constexpr const char* kOwnProgram = "/proc/self/exe";

bool names(const std::string& tunables, const char* name)
{
    size_t start = 0;
    while (start <= tunables.size()) {
        size_t end = tunables.find(':', start);
        if (end == std::string::npos)
            end = tunables.size();
        const std::string item = tunables.substr(start, end - start);
        if (item.substr(0, item.find('=')) == name)
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace

void startWithAllocatorSettings(char** argv, bool (*stopTaken)())
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return;
#endif
#endif
    // The loader drops the setting from a set-user-ID program's environment.
    if (::getauxval(AT_SECURE) != 0)
        return;
    const char* given = std::getenv(kTunables);
    const bool wasSet = given != nullptr;
    const std::string before = wasSet ? given : "";
    const Setting settings[] = {{"glibc.malloc.hugetlb", "1"},
                                {"glibc.malloc.arena_max", std::to_string(kMallocArenas)}};
    // First, so that an item the allocator cannot parse after them (which
    // ends its reading) does not hide them.
    std::string added;
    for (const Setting& s : settings)
        if (!names(before, s.name))
            added += (added.empty() ? "" : ":") + std::string(s.name) + "=" + s.value;
    if (added.empty())
        return; // the user's values, or this start's own: done
    const std::string after = added + (before.empty() ? "" : ":" + before);
    int err = 0;
    if (::setenv(kTunables, after.c_str(), 1) != 0) {
        err = errno;
    } else {
        sigset_t stops, mask;
        sigemptyset(&stops);
        for (int s : {SIGINT, SIGHUP, SIGTERM})
            sigaddset(&stops, s);
        if (stopTaken)
            ::pthread_sigmask(SIG_BLOCK, &stops, &mask);
        auto keepAsIs = [&] {
            if (stopTaken)
                ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            // Started programs see what this process really runs with.
            if (wasSet)
                ::setenv(kTunables, before.c_str(), 1);
            else
                ::unsetenv(kTunables);
        };
        if (stopTaken && stopTaken()) {
            // Its leaving runs in this image: the settings wait for the next start.
            keepAsIs();
            return;
        }
        std::fflush(nullptr);
        // By its own path: started as /proc/self/exe, the process would be
        // named "exe" in ps, top and kill by name.
        char own[4096];
        const ssize_t n = ::readlink(kOwnProgram, own, sizeof own - 1);
        if (n > 0) {
            own[n] = '\0';
            ::execv(own, argv);
        }
        ::execv(kOwnProgram, argv); // the file replaced since: still this program
        err = errno;
        keepAsIs();
    }
    std::fprintf(stderr,
                 "the allocator keeps its defaults (large buffers on small pages, threads sharing arenas): "
                 "the program cannot start itself again: %s\n",
                 std::strerror(err));
}

uint64_t residentBytes()
{
    // The process's own counters: not a file of the system the program acts
    // on, so no root prefix applies.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int n = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    return n == 2 ? uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

void returnLargeBuffersToSystem()
{
    mallopt(M_MMAP_THRESHOLD, int(kOwnMappingBytes));
    // Fixing the mapping limit also fixes the heap's trim limit at its
    // default of 128 KiB: every pass that freed its working images would
    // hand the heap's top back to the system and fault it in again at the
    // next, with a flush of every core's address cache each time.
    mallopt(M_TRIM_THRESHOLD, int(kHeapKeptBytes));
}

uint64_t peakResidentBytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return uint64_t(u.ru_maxrss) * 1024; // kilobytes on Linux
}

} // namespace platform
