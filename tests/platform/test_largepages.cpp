// The process starts again once with large buffers on transparent huge pages
// and an arena for each thread, keeps what the user set, and goes on when it
// cannot.
#include "testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <string>

namespace {

struct HelperRun {
    int exitCode = -1;
    QString out, err;
    std::string field(const QString& name) const
    {
        for (const QString& line : out.split('\n'))
            if (line.startsWith(name + ':'))
                return line.mid(name.size() + 1).trimmed().toStdString();
        return "<missing>";
    }
};

// The helper run with GLIBC_TUNABLES as given (nullptr: not set).
HelperRun runHelper(const QString& program, const char* tunables, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("GLIBC_TUNABLES");
    env.remove("LARGEPAGES_STARTS");
    if (tunables)
        env.insert("GLIBC_TUNABLES", tunables);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    HelperRun r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QString helperPath() { return QCoreApplication::applicationDirPath() + "/largepages_helper"; }

// The kernel's mode of transparent huge pages: "always", "madvise" or "never".
// The host's own kernel: the test asks what this machine can show.
QString hugePageMode()
{
    QFile f("/sys/kernel/mm/transparent_hugepage/enabled");
    if (!f.open(QIODevice::ReadOnly))
        return "never";
    const QString all = QString::fromLatin1(f.readAll());
    const int from = all.indexOf('['), to = all.indexOf(']');
    return from >= 0 && to > from ? all.mid(from + 1, to - from - 1) : "never";
}

} // namespace

TEST(LargePages, StartsAgainOnceKeepingWhatTheUserSet)
{
#if defined(INMOLD_SANITIZED)
    GTEST_SKIP() << "a sanitizer's allocator serves the buffers; the program does not start again";
#endif
    struct Case {
        const char* given; // nullptr: not set
        int starts;
        const char* seen;
        bool largePages;
    } const cases[] = {
        {nullptr, 2, "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=256", true},
        {"", 2, "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=256", true},
        {"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=5", 2,
         "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2:glibc.malloc.tcache_count=5", true},
        {"glibc.malloc.hugetlb=0", 2, "glibc.malloc.arena_max=256:glibc.malloc.hugetlb=0", false},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", 1, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", false},
        {"glibc.malloc.hugetlb=1", 2, "glibc.malloc.arena_max=256:glibc.malloc.hugetlb=1", true},
        {"glibc.malloc.hugetlb=1:glibc.malloc.arena_max=256", 1, "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=256",
         true},
    };
    const QString mode = hugePageMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(not set)");
        const HelperRun r = runHelper(helperPath(), c.given, {"a b", "c"});
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.field("starts"), std::to_string(c.starts));
        EXPECT_EQ(r.field("same pid"), "1");
        EXPECT_EQ(r.field("name"), "largepages_help") << "named as its program, not \"exe\"";
        EXPECT_EQ(r.field("tunables"), c.seen);
        EXPECT_EQ(r.field("arguments"), "a b|c");
        EXPECT_EQ(r.err.toStdString(), "");
        // "always" makes every mapping eligible, "never" none: only the
        // advice's own mode shows whether the allocator gave it.
        if (mode == "madvise" || (mode == "always" && c.largePages)) {
            EXPECT_EQ(r.field("THPeligible"), c.largePages ? "1" : "0") << r.out.toStdString();
        }
    }
}

// More threads than the allocator's default arenas (8 a processor) each get
// an arena of their own; a limit the user set is kept.
TEST(LargePages, EachThreadHasAnArenaOfItsOwn)
{
#if defined(INMOLD_SANITIZED)
    GTEST_SKIP() << "a sanitizer's allocator serves the buffers; the program does not start again";
#endif
    const int threads = 8 * QThread::idealThreadCount() + 8;
    const QString n = QString::number(threads);
    const HelperRun own = runHelper(helperPath(), nullptr, {"--threads", n});
    ASSERT_EQ(own.exitCode, 0) << own.out.toStdString() << own.err.toStdString();
    EXPECT_EQ(own.field("arenas"), std::to_string(threads + 1)) << "each thread's, and the main thread's";
    const HelperRun user = runHelper(helperPath(), "glibc.malloc.arena_max=2", {"--threads", n});
    ASSERT_EQ(user.exitCode, 0) << user.out.toStdString() << user.err.toStdString();
    EXPECT_EQ(user.field("arenas"), "2");
}

// A program that cannot be executed again goes on as it is, says so once,
// and leaves the environment as it found it for the programs it starts.
TEST(LargePages, GoesOnWhenItCannotStartAgain)
{
#if defined(INMOLD_SANITIZED)
    GTEST_SKIP() << "a sanitizer's allocator serves the buffers; the program does not start again";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath("largepages_helper");
    ASSERT_TRUE(QFile::copy(helperPath(), copy));
    const HelperRun r = runHelper(copy, nullptr, {"--no-exec"});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.field("starts"), "1");
    EXPECT_EQ(r.field("tunables"), "(unset)");
    EXPECT_EQ(r.err.count("cannot start itself again"), 1) << r.err.toStdString();
}

// A program that takes the stop signals itself: one that comes as it starts
// again in place waits, blocked and pending, for the new image to take it;
// when one was taken already it does not start again (the leaving under way
// would be lost with the image).
TEST(LargePages, AStopSignalIsNeitherLostNorTakenByDefaultAcrossTheStartAgain)
{
#if defined(INMOLD_SANITIZED)
    GTEST_SKIP() << "a sanitizer's allocator serves the buffers; the program does not start again";
#endif
    const struct {
        const char* arg;
        const char* starts;
        const char* stop; // blocked, pending in the image that goes on
    } cases[] = {
        {"--stop-comes", "2", "1 pending: 1"},
        {"--stop-taken", "1", "0 pending: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const HelperRun r = runHelper(helperPath(), nullptr, {c.arg});
        ASSERT_EQ(r.exitCode, 0) << "not ended by the signal: " << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.field("starts"), c.starts);
        EXPECT_EQ(r.field("same pid"), "1");
        EXPECT_EQ(r.field("stop blocked"), c.stop);
        if (std::string(c.starts) == "1")
            EXPECT_EQ(r.field("tunables"), "(unset)") << "the environment as it was";
    }
}
