// The second process of the large-page tests: starts as the monitor does,
// then reports what it runs with. "--no-exec" takes the execute permission
// from its own file first, so that starting itself again fails; "--threads N"
// reports the allocator's arenas with N threads that each hold a block.
#include "platform/procmem.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mapping's lines of /proc/self/smaps that hold `address`.
void reportMapping(const void* address)
{
    std::FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f) {
        std::printf("smaps: unreadable\n");
        return;
    }
    const auto at = uintptr_t(address);
    bool inside = false;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        uintptr_t from = 0, to = 0;
        if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2) { // a mapping's first line
            inside = from <= at && at < to;
            continue;
        }
        if (inside && (std::strncmp(line, "THPeligible:", 12) == 0 || std::strncmp(line, "AnonHugePages:", 14) == 0))
            std::fputs(line, stdout);
    }
    std::fclose(f);
}

// The allocator's arenas while `threads` threads each hold a block they
// allocated (counted in malloc_info's report: one <heap> per arena).
int arenasWith(int threads)
{
    std::atomic<int> holding{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> all;
    std::vector<void*> blocks(static_cast<size_t>(threads), nullptr); // seen by main: the allocations stay
    for (int i = 0; i < threads; ++i)
        all.emplace_back([&, i] {
            blocks[size_t(i)] = std::malloc(1000);
            ++holding;
            while (!done.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    while (holding.load() < threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char* text = nullptr;
    size_t len = 0;
    int arenas = -1;
    if (std::FILE* f = open_memstream(&text, &len)) {
        malloc_info(0, f);
        std::fclose(f);
        arenas = 0;
        for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at)
            ++arenas;
        std::free(text);
    }
    done = true;
    for (std::thread& t : all)
        t.join();
    for (void* block : blocks)
        std::free(block);
    return arenas;
}

} // namespace

int main(int argc, char** argv)
{
    // Counts the starts through the environment, which an exec keeps.
    const char* counted = std::getenv("LARGEPAGES_STARTS");
    const int starts = (counted ? std::atoi(counted) : 0) + 1;
    if (starts > 5) {
        std::printf("looping\n");
        return 3;
    }
    setenv("LARGEPAGES_STARTS", std::to_string(starts).c_str(), 1);
    if (starts == 1)
        setenv("LARGEPAGES_FIRST_PID", std::to_string(getpid()).c_str(), 1);
    if (argc > 1 && std::strcmp(argv[1], "--no-exec") == 0 && chmod("/proc/self/exe", 0644) != 0)
        return 4;

    // A program whose handlers take the stop signals: one comes while it is
    // about to start again (it must wait for the new image), or one was
    // taken before (it must not start again).
    bool (*stopTaken)() = nullptr;
    if (argc > 1 && std::strcmp(argv[1], "--stop-comes") == 0)
        stopTaken = [] {
            ::raise(SIGTERM);
            return false;
        };
    else if (argc > 1 && std::strcmp(argv[1], "--stop-taken") == 0)
        stopTaken = [] { return true; };
    platform::startWithAllocatorSettings(argv, stopTaken);
    sigset_t blocked, pending;
    sigemptyset(&blocked);
    sigemptyset(&pending);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigpending(&pending);
    std::printf("stop blocked: %d pending: %d\n", sigismember(&blocked, SIGTERM), sigismember(&pending, SIGTERM));
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
        std::printf("arenas: %d\n", arenasWith(std::atoi(argv[2])));
        return 0;
    }

    const size_t size = 16u << 20;
    auto* block = static_cast<char*>(std::malloc(size));
    std::memset(block, 1, size);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("starts: %d\n", starts);
    char name[64] = {};
    if (std::FILE* f = std::fopen("/proc/self/comm", "r")) {
        if (std::fgets(name, sizeof name, f))
            name[std::strcspn(name, "\n")] = '\0';
        std::fclose(f);
    }
    std::printf("name: %s\n", name);
    std::printf("same pid: %d\n", std::atoi(std::getenv("LARGEPAGES_FIRST_PID")) == getpid());
    std::printf("tunables: %s\n", tunables ? tunables : "(unset)");
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += std::string(i > 1 ? "|" : "") + argv[i];
    std::printf("arguments: %s\n", args.c_str());
    reportMapping(block);
    std::free(block);
    return 0;
}
