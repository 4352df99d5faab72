// The system's calls are defined here once more: the program's own
// definition comes before the C library's for every caller in the process
// (SQLite and Qt included, the program exporting these names), waits, then
// calls the C library's. Nothing here allocates unless a watched thread
// calls, so the calls of a forked child or a signal handler stay plain.
#include "slowdisk.h"

#include <QFile>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace slowdisk {

namespace {

std::atomic<int> gDelayMs{0};
constexpr int kWatchedMax = 64;
std::atomic<long> gWatched[kWatchedMax]; // thread ids, 0: a free place
std::atomic<BeforeCall> gBeforeCall{nullptr};
char gSlowOnly[256] = {}; // set before the calls: read without a lock
std::mutex gMutex;
std::vector<Call>* gCalls = nullptr; // under gMutex

long threadId() { return long(::syscall(SYS_gettid)); }

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

long long monotonicMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// In slices, so that a test that takes the delay away ends every wait.
void wait()
{
    if (gDelayMs.load(std::memory_order_relaxed) <= 0)
        return;
    const int saved = errno;
    const long long start = monotonicMs();
    while (monotonicMs() - start < gDelayMs.load(std::memory_order_relaxed)) {
        timespec t{0, 1000000L};
        ::nanosleep(&t, nullptr);
    }
    errno = saved;
}

bool watched()
{
    if (gWatched[0].load(std::memory_order_relaxed) == 0)
        return false; // none watched: no thread id asked for
    const long self = threadId();
    for (const std::atomic<long>& w : gWatched) {
        const long id = w.load(std::memory_order_relaxed);
        if (id == 0)
            return false;
        if (id == self)
            return true;
    }
    return false;
}

void note(const char* what, const QString& path)
{
    const int saved = errno;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gCalls)
            gCalls = new std::vector<Call>;
        gCalls->push_back({QString::fromLatin1(what), path});
    }
    errno = saved;
}

// The name of the descriptor's file into target; false when unknown.
bool descriptorPath(int fd, char* target, size_t size)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, size - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return true;
}

// Before the call: the hook, the wait, and the note when a watched thread calls.
void beforePath(const char* what, const char* path)
{
    if (const BeforeCall hook = gBeforeCall.load())
        hook(what, path ? path : "");
    if (watched())
        note(what, path ? QFile::decodeName(path) : QString());
    if (!gSlowOnly[0] || (path && std::strstr(path, gSlowOnly)))
        wait();
}

void beforeFd(const char* what, int fd)
{
    char target[4096];
    if (!gBeforeCall.load() && !watched() && !gSlowOnly[0]) {
        wait();
        return;
    }
    if (!descriptorPath(fd, target, sizeof(target)))
        std::snprintf(target, sizeof(target), "fd %d", fd);
    beforePath(what, target);
}

} // namespace

void setDelayMs(int ms) { gDelayMs = ms < 0 ? 0 : ms; }

void setBeforeCall(BeforeCall hook) { gBeforeCall = hook; }

void setSlowOnly(const char* part) { std::snprintf(gSlowOnly, sizeof gSlowOnly, "%s", part ? part : ""); }

int delayMs() { return gDelayMs.load(); }

void watchThisThread()
{
    const long self = threadId();
    std::lock_guard<std::mutex> lock(gMutex);
    for (std::atomic<long>& w : gWatched) {
        const long id = w.load();
        if (id == self)
            return;
        if (id == 0) {
            w = self;
            return;
        }
    }
}

void unwatch()
{
    std::lock_guard<std::mutex> lock(gMutex);
    for (std::atomic<long>& w : gWatched)
        w = 0;
}

std::vector<Call> watchedCalls()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gCalls ? *gCalls : std::vector<Call>();
}

void clearWatched()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gCalls)
        gCalls->clear();
}

QString describe(const std::vector<Call>& calls)
{
    QStringList lines;
    for (const Call& c : calls)
        lines << c.what + QLatin1Char(' ') + c.path;
    return lines.join(QLatin1Char('\n'));
}

} // namespace slowdisk

extern "C" {

int fsync(int fd)
{
    static const auto next = slowdisk::real<int (*)(int)>("fsync");
    slowdisk::beforeFd("fsync", fd);
    return next(fd);
}

int fdatasync(int fd)
{
    static const auto next = slowdisk::real<int (*)(int)>("fdatasync");
    slowdisk::beforeFd("fdatasync", fd);
    return next(fd);
}

int rename(const char* from, const char* to) noexcept
{
    static const auto next = slowdisk::real<int (*)(const char*, const char*)>("rename");
    slowdisk::beforePath("rename", to);
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept
{
    static const auto next = slowdisk::real<int (*)(int, const char*, int, const char*)>("renameat");
    slowdisk::beforePath("rename", to);
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept
{
    static const auto next = slowdisk::real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    slowdisk::beforePath("rename", to);
    return next(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) noexcept
{
    static const auto next = slowdisk::real<int (*)(const char*)>("unlink");
    slowdisk::beforePath("unlink", path);
    return next(path);
}

int unlinkat(int dir, const char* path, int flags) noexcept
{
    static const auto next = slowdisk::real<int (*)(int, const char*, int)>("unlinkat");
    slowdisk::beforePath("unlink", path);
    return next(dir, path, flags);
}

// The C library's remove unlinks inside itself, past the definitions above.
int remove(const char* path) noexcept
{
    static const auto next = slowdisk::real<int (*)(const char*)>("remove");
    slowdisk::beforePath("unlink", path);
    return next(path);
}

} // extern "C"
