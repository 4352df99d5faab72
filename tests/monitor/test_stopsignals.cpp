// A stop by signal: the handler only notes it (the board is sent the clamp
// prohibited at once), the leaving runs once on the event loop's thread, a
// second signal ends the process at once, and the end carries the signal's
// own status.
#include "monitor/iothread.h"
#include "monitor/stopsignals.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What a signal set for the IO thread, back as a new process has it.
struct ClampFlagsBack {
    ~ClampFlagsBack()
    {
        gCrashClampHold = false;
        gCrashHoldSent = false;
    }
};

} // namespace

TEST(StopSignals, TheLeavingRunsOnceOnTheEventLoopNotInTheHandler)
{
    for (int signo : StopSignals::kSignals) {
        SCOPED_TRACE(StopSignals::name(signo).toStdString());
        ClampFlagsBack back;
        QList<int> left;
        QThread* on = nullptr;
        StopSignals stops([&](int s) {
            left << s;
            on = QThread::currentThread();
        });
        ::raise(signo);
        EXPECT_TRUE(gCrashClampHold.load()) << "the board is sent the clamp prohibited at once";
        EXPECT_TRUE(left.isEmpty()) << "nothing of the leaving inside the handler";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !left.isEmpty(); }, 5000));
        EXPECT_EQ(left, QList<int>{signo});
        EXPECT_EQ(on, QThread::currentThread());
    }
}

// The process ends with the signal's status after the leaving; a second
// signal while the first one's leaving waits ends it at once.
TEST(StopSignalsDeathTest, TheEndCarriesTheSignalsStatus)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh start, not a fork of a program with threads
    for (int signo : StopSignals::kSignals) {
        SCOPED_TRACE(StopSignals::name(signo).toStdString());
        EXPECT_EXIT(
            {
                StopSignals stops([](int s) { StopSignals::endWith(s); });
                ::raise(signo);
                QTest::qWait(5000);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signo), "");
        EXPECT_EXIT(
            {
                StopSignals stops([](int) { std::_Exit(3); }); // never reached
                ::raise(signo);
                ::raise(signo);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signo), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}
