// Background work: a job whose function throws is answered on the starting
// thread as its failure, the process going on; jobs run below their starter
// on workers made once, never one thread per job.
#include "platform/background.h"
#include "platform/threadpriority.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <new>
#include <sched.h>
#include <sys/resource.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool settled()
{
    QElapsedTimer t;
    t.start();
    while (platform::backgroundPending() > 0 && t.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return platform::backgroundPending() == 0;
}

QSet<int> threadsOfTheProcess()
{
    QSet<int> ids;
    for (const QString& name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(name.toInt());
    return ids;
}

// Waits (bounded) for another thread to set the flag.
bool waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 10000 && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
}

struct Ran {
    int tid = 0;
    platform::ThreadPriority priority;
};

Ran runOne(QObject* context, std::function<void()> alsoDo = nullptr)
{
    Ran ran;
    platform::runInBackground<Ran>(
        context,
        [alsoDo] {
            Ran r;
            r.tid = platform::currentThreadId();
            r.priority = platform::threadPriority(r.tid);
            if (alsoDo)
                alsoDo();
            return r;
        },
        [&](Ran r) { ran = r; });
    EXPECT_TRUE(settled());
    return ran;
}

// Only the calling thread loses the privilege to raise its priority.
bool dropNicePrivilegeOfThisThread()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    data[0].permitted &= ~(1u << CAP_SYS_NICE);
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

TEST(Background, AJobThatThrowsIsAnsweredAsItsFailure)
{
    QObject context;
    QStringList reported;
    platform::setBackgroundFailureReport([&](const QString& what) { reported << what; });
    struct Case {
        const char* name;
        std::function<bool()> work;
        QString what;
    } cases[] = {
        {"out of memory", []() -> bool { throw std::bad_alloc(); }, "out of memory"},
        {"a library's error", []() -> bool { throw std::runtime_error("cannot read"); }, "cannot read"},
        {"anything else", []() -> bool { throw 42; }, "unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        // With a failure answer of its own: only that is called.
        QStringList failed;
        int done = 0;
        platform::runInBackground<bool>(
            &context, c.work, [&](bool) { ++done; }, [&](const QString& what) { failed << what; });
        ASSERT_TRUE(settled());
        EXPECT_EQ(failed, QStringList{c.what});
        EXPECT_EQ(done, 0);
        EXPECT_TRUE(reported.isEmpty());

        // Without: reported, and answered with the default (failed) answer.
        QList<bool> answers;
        platform::runInBackground<bool>(&context, c.work, [&](bool ok) { answers << ok; });
        ASSERT_TRUE(settled());
        EXPECT_EQ(answers, QList<bool>{false});
        EXPECT_EQ(reported, QStringList{c.what});
    }
    platform::setBackgroundFailureReport(nullptr);
}

// The system makes no thread for a job (its memory ran out: the stack of a
// new thread cannot be mapped) while every worker is busy: the job is
// answered as its failure, in the system's words for threads or memory that
// ran out, and never runs; the next job, with memory again, runs.
TEST(Background, AJobForWhichNoThreadCanBeMadeIsAnsweredAsItsFailure)
{
#if defined(INMOLD_SANITIZED)
    GTEST_SKIP() << "a sanitizer reserves the address space this test limits";
#endif
    QObject context;
    // Every idle worker held, so that the job needs a new thread.
    QSemaphore hold;
    std::atomic<int> holding{0};
    const int idle = platform::detail::idleWorkers();
    for (int i = 0; i < idle; ++i)
        platform::runInBackground<bool>(
            &context, [&] { ++holding; hold.acquire(); return true; }, [](bool) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.load() == idle; }, 10000));
    ASSERT_EQ(platform::detail::idleWorkers(), 0);

    // Room for small allocations, none for a thread's stack.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    ASSERT_GT(pages, 0);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (2u << 20);
    std::atomic<bool> ran{false};
    QStringList failed;
    int done = 0;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    platform::runInBackground<bool>(
        &context, [&] { ran = true; return true; }, [&](bool) { ++done; },
        [&](const QString& what) { failed << what; });
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty() || done > 0; }, 10000));
    EXPECT_EQ(done, 0);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.front().startsWith("Resource temporarily unavailable")) << failed.front().toStdString();
    EXPECT_FALSE(ran.load());

    hold.release(idle);
    EXPECT_TRUE(runOne(&context).tid > 0) << "the next job runs";
    EXPECT_TRUE(settled());
}

// A job runs as batch work below the thread that started it, a writer
// lowered, and a thread either starts that must answer the machine (a
// camera's grab thread) takes the normal priority back.
TEST(Background, AJobRunsAsBatchWorkAndAThreadItStartsCanTakeTheNormalPriorityBack)
{
    QObject context;
    struct Seen {
        platform::ThreadPriority job, inherited, kept, writer, writerChild;
        bool keptOk = false, writerChildOk = false;
    };
    Seen seen;
    const int starter = platform::currentThreadId();
    // The nice value the tests were started with (0 as CI starts them, a
    // panel's service may start the monitor at another): every level is
    // taken from it.
    const int base = platform::threadPriority(starter).nice;
    const int lowered = std::min(19, base + platform::kBackgroundNice);
    platform::runInBackground<Seen>(
        &context,
        [] {
            Seen s;
            s.job = platform::threadPriority(platform::currentThreadId());
            std::thread plain([&] { s.inherited = platform::threadPriority(platform::currentThreadId()); });
            plain.join();
            std::thread writer([&] {
                platform::becomeBackgroundThread("writer");
                s.writer = platform::threadPriority(platform::currentThreadId());
                std::thread child([&] {
                    s.writerChildOk = platform::keepNormalPriority();
                    s.writerChild = platform::threadPriority(platform::currentThreadId());
                });
                child.join();
            });
            writer.join();
            std::thread normal([&] {
                s.keptOk = platform::keepNormalPriority();
                s.kept = platform::threadPriority(platform::currentThreadId());
            });
            normal.join();
            return s;
        },
        [&](Seen s) { seen = s; });
    ASSERT_TRUE(settled());
    ASSERT_TRUE(seen.job.read && seen.inherited.read && seen.kept.read);
    // Batch work with its full share: a training the verdict waits for is not starved.
    EXPECT_EQ(seen.job.policy, SCHED_BATCH);
    EXPECT_EQ(seen.job.nice, base);
    EXPECT_EQ(seen.inherited.policy, SCHED_BATCH) << "a new thread inherits its starter's policy";
    EXPECT_TRUE(seen.keptOk);
    EXPECT_EQ(seen.kept.policy, SCHED_OTHER);
    EXPECT_EQ(seen.kept.nice, base);
    // A writer runs lowered; a thread it starts may take the process's
    // priority back (the tests run as root, which may raise a thread).
    EXPECT_EQ(seen.writer.nice, lowered);
    EXPECT_TRUE(seen.writerChildOk);
    EXPECT_EQ(seen.writerChild.nice, base);
    EXPECT_EQ(seen.writerChild.policy, SCHED_OTHER);
    const platform::ThreadPriority self = platform::threadPriority(starter);
    EXPECT_EQ(self.policy, SCHED_OTHER) << "the starter is not lowered";
    EXPECT_EQ(self.nice, base);
}

// Every level is taken from the process's own nice value, whatever a
// service started it with. The tests run at nice 0, where a level taken from
// 0 looks the same; so a child of the test program raises its own nice value
// first, then starts one thread per case at a nice value of the case's and
// reports what the system says of it afterwards.
TEST(ThreadPriority, EveryLevelIsTakenFromTheProcessesOwnNice)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer cannot follow threads made in a forked child of a
    // threaded process ("dup thread with used id"); the plain build runs it.
    GTEST_SKIP() << "threads in a forked child under the thread sanitizer";
#endif
    const int base = platform::threadPriority(platform::currentThreadId()).nice;
    const int own = base < 9 ? base + 4 : base; // never 0, and room below it
    const int lowered = std::min(19, own + platform::kBackgroundNice);
    const int rtLowest = sched_get_priority_min(SCHED_FIFO);
    struct Case {
        const char* name;
        int startAt;
        bool (*call)();
        int nice;
        int policy;
        int rtPriority = 0;
    } cases[] = {
        {"a writer goes below the process", own, [] { return platform::becomeBackgroundThread("writer"); }, lowered,
         SCHED_OTHER},
        {"a writer a little below goes on down", lowered - 1,
         [] { return platform::becomeBackgroundThread("writer"); }, lowered, SCHED_OTHER},
        {"a writer lower already stays", 19, [] { return platform::becomeBackgroundThread("writer"); }, 19,
         SCHED_OTHER},
        {"a lowered thread takes the process's back", lowered, [] { return platform::keepNormalPriority(); }, own,
         SCHED_OTHER},
        {"a thread at the process's keeps it", own, [] { return platform::keepNormalPriority(); }, own, SCHED_OTHER},
        {"a lowered worker is batch work at the process's", lowered,
         [] { return platform::returnToBatchWork("worker"); }, own, SCHED_BATCH},
        {"batch work keeps the process's", own, [] { return platform::becomeBatchThread("training"); }, own,
         SCHED_BATCH},
        // Above every normal thread, below every other real-time one.
        {"the IO thread at the lowest real-time priority", own,
         [] { return platform::becomeRealTimeThread("IOThread"); }, own, SCHED_FIFO, rtLowest},
    };
    constexpr int kCases = int(sizeof cases / sizeof cases[0]);
    struct Seen {
        bool ok = false;
        platform::ThreadPriority p;
        int rtPriority = -1;
    };
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The child's only thread is its main thread: this is the process's nice.
        if (setpriority(PRIO_PROCESS, 0, own) != 0)
            ::_exit(2);
        Seen seen[kCases];
        for (int i = 0; i < kCases; ++i) {
            std::thread([&] {
                const int tid = platform::currentThreadId();
                if (setpriority(PRIO_PROCESS, id_t(tid), cases[i].startAt) != 0)
                    return;
                seen[i].ok = cases[i].call();
                seen[i].p = platform::threadPriority(tid);
                sched_param param{};
                if (sched_getparam(tid, &param) == 0)
                    seen[i].rtPriority = param.sched_priority;
            }).join();
        }
        const bool written = ::write(pipeEnds[1], seen, sizeof seen) == ssize_t(sizeof seen);
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeEnds[1]);
    Seen seen[kCases];
    size_t got = 0;
    while (got < sizeof seen) {
        const ssize_t n = ::read(pipeEnds[0], reinterpret_cast<char*>(seen) + got, sizeof seen - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not take its nice value";
    ASSERT_EQ(got, sizeof seen);
    for (int i = 0; i < kCases; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(seen[i].p.read);
        EXPECT_TRUE(seen[i].ok);
        EXPECT_EQ(seen[i].p.nice, c.nice) << "the process at " << own;
        EXPECT_EQ(seen[i].p.policy, c.policy);
        EXPECT_EQ(seen[i].rtPriority, c.rtPriority);
    }
}

// The GUI thread makes no thread per job: each one makes the process wait on
// its address space while other threads map frame buffers.
TEST(Background, SequentialJobsRunOnTheWorkersMadeAhead)
{
    QObject context;
    platform::prepareBackgroundWorkers(4);
    const QSet<int> before = threadsOfTheProcess();
    platform::prepareBackgroundWorkers(4);
    EXPECT_EQ(threadsOfTheProcess(), before) << "workers made again though idle ones wait";
    QSet<int> ran;
    for (int i = 0; i < 60; ++i) {
        const Ran r = runOne(&context);
        ASSERT_NE(r.tid, 0);
        ran.insert(r.tid);
    }
    EXPECT_TRUE(before.contains(ran)) << "a job ran on a thread made for it";
    EXPECT_LE(threadsOfTheProcess().size(), before.size());
}

// Jobs never queue behind a busy one: a command waiting out its timeout or
// a training awaited by another job would hold everything behind it.
TEST(Background, JobsThatWaitForEachOtherRunSideBySide)
{
    QObject context;
    platform::prepareBackgroundWorkers(1);
    std::atomic<bool> flag{false};
    QList<QString> answers;
    platform::runInBackground<bool>(
        &context, [&flag] { return waitFor(flag); }, [&](bool saw) { answers << (saw ? "A saw B" : "A alone"); });
    platform::runInBackground<bool>(
        &context,
        [&flag] {
            flag = true;
            return true;
        },
        [&](bool) { answers << "B"; });
    ASSERT_TRUE(settled());
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (QList<QString>{"A saw B", "B"}));
}

// A job that lowered or raised its own thread leaves none of it to the next
// job on that worker: a training the verdict waits for is not starved.
TEST(Background, TheNextJobOnAWorkerStartsAsBatchWorkAgain)
{
    QObject context;
    const int base = platform::threadPriority(platform::currentThreadId()).nice;
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"lowered as a writer", [] { platform::becomeBackgroundThread("templateupdate"); }},
        {"taken to the normal policy", [] { platform::keepNormalPriority(); }},
        {"made idle work",
         [] {
             sched_param p{};
             sched_setscheduler(0, SCHED_IDLE, &p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran changed = runOne(&context, c.change);
        ASSERT_NE(changed.tid, 0);
        // The worker is back among the idle ones, the latest: the next
        // job goes to it.
        Ran next;
        for (int i = 0; i < 50 && next.tid != changed.tid; ++i) {
            QThread::msleep(10);
            next = runOne(&context);
        }
        ASSERT_EQ(next.tid, changed.tid) << "the worker is gone";
        ASSERT_TRUE(next.priority.read);
        EXPECT_EQ(next.priority.policy, SCHED_BATCH);
        EXPECT_EQ(next.priority.nice, base);
    }
}

// A worker that cannot take its priority back (no privilege to raise it)
// ends instead of running the next jobs lowered; the jobs go on.
TEST(Background, AWorkerThatCannotTakeItsPriorityBackEnds)
{
    const int base = platform::threadPriority(platform::currentThreadId()).nice;
    if (base >= 19)
        GTEST_SKIP() << "started at the lowest priority: a writer has none lower to go to";
    QObject context;
    std::atomic<bool> dropped{false};
    const Ran lowered = runOne(&context, [&dropped] {
        dropped = dropNicePrivilegeOfThisThread();
        platform::becomeBackgroundThread("templateupdate");
    });
    ASSERT_TRUE(dropped.load());
    QElapsedTimer t;
    t.start();
    while (threadsOfTheProcess().contains(lowered.tid) && t.elapsed() < 10000)
        QThread::msleep(1);
    EXPECT_FALSE(threadsOfTheProcess().contains(lowered.tid)) << "the lowered worker takes more jobs";
    for (int i = 0; i < 5; ++i) {
        const Ran r = runOne(&context);
        ASSERT_NE(r.tid, 0);
        EXPECT_EQ(r.priority.nice, base);
    }
}

// Whoever started a job may be gone by its answer (a page closed): then it
// is not called back, and a throw is still reported.
TEST(Background, AJobWhoseStarterIsGoneIsNotAnswered)
{
    QStringList reported;
    platform::setBackgroundFailureReport([&](const QString& what) { reported << what; });
    struct Case {
        const char* name;
        bool throws;
    } cases[] = {{"answers", false}, {"throws", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        auto context = std::make_unique<QObject>();
        std::atomic<bool> gone{false};
        int called = 0;
        const bool throws = c.throws;
        platform::runInBackground<bool>(
            context.get(),
            [&gone, throws] {
                waitFor(gone);
                if (throws)
                    throw std::runtime_error("cannot write");
                return true;
            },
            [&](bool) { ++called; }, [&](const QString&) { ++called; });
        context.reset();
        gone = true;
        ASSERT_TRUE(settled());
        EXPECT_EQ(called, 0);
        EXPECT_EQ(reported, c.throws ? QStringList{"cannot write"} : QStringList{});
    }
    platform::setBackgroundFailureReport(nullptr);
}
