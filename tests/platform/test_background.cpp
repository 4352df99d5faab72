// Background work: a job whose function throws is answered on the starting
// thread as its failure, the process going on; jobs run below their starter.
#include "platform/background.h"
#include "platform/threadpriority.h"
#include "testenv.h"

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <sched.h>
#include <thread>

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
    // The nice value the tests were started with (0 as CI starts them).
    const int base = platform::threadPriority(starter).nice;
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
    EXPECT_EQ(seen.kept.nice, 0);
    // A writer runs lowered; a thread it starts may take the normal
    // priority back (the tests run as root, which may raise a thread).
    EXPECT_EQ(seen.writer.nice, std::max(base, platform::kBackgroundNice));
    EXPECT_TRUE(seen.writerChildOk);
    EXPECT_EQ(seen.writerChild.nice, 0);
    EXPECT_EQ(seen.writerChild.policy, SCHED_OTHER);
    const platform::ThreadPriority self = platform::threadPriority(starter);
    EXPECT_EQ(self.policy, SCHED_OTHER) << "the starter is not lowered";
    EXPECT_EQ(self.nice, base);
}
