// Background work whose function throws: the process goes on, and the job is
// answered on the starting thread as its failure.
#include "platform/background.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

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
