// The tests' slow disk itself: every sync, rename and unlink of the process
// waits its delay, on whichever thread, and only the watched threads' calls
// are noted. A slow disk that slowed the watched thread alone would let the
// writers' threads through, and the slow-disk tests would pass untried.
#include "slowdisk.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

int64_t monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

TEST(SlowDisk, EveryThreadsCallsWaitAndTheWatchedOnesAreNoted)
{
    constexpr int kDelayMs = 60;
    // Calls that fail at once (a pipe cannot be synced, the files are not
    // there): the time they take is the slow disk's alone.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int fd = pipeEnds[0];
    const QTemporaryDir dir;
    const QByteArray missing = QFile::encodeName(dir.path() + "/missing");
    const QByteArray other = QFile::encodeName(dir.path() + "/other");
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"fsync", [&] { (void)::fsync(fd); }},
        {"fdatasync", [&] { (void)::fdatasync(fd); }},
        {"rename", [&] { (void)std::rename(missing.constData(), other.constData()); }},
        {"unlink", [&] { (void)::unlink(missing.constData()); }},
    };
    slowdisk::clearWatched();
    slowdisk::watchThisThread();
    slowdisk::setDelayMs(kDelayMs);
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        int64_t took = monotonicMs();
        c.call();
        took = monotonicMs() - took;
        int64_t besideTook = 0;
        std::thread beside([&] {
            besideTook = monotonicMs();
            c.call();
            besideTook = monotonicMs() - besideTook;
        });
        beside.join();
        EXPECT_GE(took, kDelayMs) << "the watched thread";
        EXPECT_GE(besideTook, kDelayMs) << "a thread not watched";
    }
    slowdisk::setDelayMs(0);
    slowdisk::unwatch();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    QStringList noted;
    for (const slowdisk::Call& c : slowdisk::watchedCalls())
        noted << c.what;
    slowdisk::clearWatched();
    EXPECT_EQ(noted, QStringList({"fsync", "fdatasync", "rename", "unlink"})) << "each once, the watched thread's";
}
