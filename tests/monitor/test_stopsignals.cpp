// A stop by signal: the handler only notes it (the board is sent the clamp
// prohibited at once), the leaving runs once on the event loop's thread, a
// second signal ends the process at once, and the end carries the signal's
// own status.
#include "monitor/iothread.h"
#include "monitor/logmanager.h"
#include "monitor/stopsignals.h"
#include "params/wizardpara.h"
#include "platform/runmark.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <QThread>
#include <gtest/gtest.h>
#include <pthread.h>
#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/wait.h>
#include <thread>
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

// During the start the event loop's thread may wait in a box or in a long
// step: the first signal's leaving then runs at once on a thread of its own,
// without the event loop, and the start, once over, hears of it. After the
// start the leaving is the event loop's again.
TEST(StopSignals, DuringTheStartTheLeavingRunsAtOnceWithoutTheEventLoop)
{
    ClampFlagsBack back;
    std::atomic<int> atStart{0};
    std::atomic<bool> onOwnThread{false};
    QList<int> left;
    StopSignals stops([&](int s) { left << s; });
    const Qt::HANDLE starting = QThread::currentThreadId();
    stops.setStartLeave([&](int s) {
        onOwnThread = QThread::currentThreadId() != starting;
        atStart = s;
    });
    ::raise(SIGTERM);
    // No event is processed here, as in a step of the start.
    for (int i = 0; i < 500 && atStart.load() == 0; ++i)
        QThread::msleep(10);
    EXPECT_EQ(atStart.load(), SIGTERM);
    EXPECT_TRUE(onOwnThread.load());
    EXPECT_FALSE(stops.started()) << "the start's leaving is under way";
    QTest::qWait(100);
    EXPECT_TRUE(left.isEmpty()) << "left once";
}

// A process started in place of itself (the allocator's settings) carries a
// stop that came meanwhile over, blocked and pending: the handlers, as soon
// as they are made at the top of the start, take it as the start's stop.
TEST(StopSignals, ASignalPendingBeforeTheHandlersIsTheStartsStop)
{
    ClampFlagsBack back;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, nullptr), 0);
    ::raise(SIGTERM);
    std::atomic<int> atStart{0};
    QList<int> left;
    StopSignals stops([&](int s) { left << s; }, [&](int s) { atStart = s; });
    for (int i = 0; i < 500 && atStart.load() == 0; ++i)
        QThread::msleep(10);
    EXPECT_EQ(atStart.load(), SIGTERM);
    EXPECT_TRUE(StopSignals::taken());
    EXPECT_FALSE(stops.started()) << "the start's leaving is under way";
    sigset_t now;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
    EXPECT_FALSE(sigismember(&now, SIGTERM)) << "unblocked by the handlers";
    QTest::qWait(100);
    EXPECT_TRUE(left.isEmpty()) << "left once";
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

// A stop signal while a crash is handled (the service's stop, a watchdog,
// 3 ms after the crash) is no orderly stop: no leaving runs, the run mark
// stays for the next start, and the process ends by the crash's signal.
TEST_F(InTempFolder, AStopWhileACrashIsHandledLeavesItACrash)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer cannot follow threads made in a forked child of a
    // threaded process ("dup thread with used id"); the plain build runs it.
    GTEST_SKIP() << "threads in a forked child under the thread sanitizer";
#endif
    WizardPara para;
    para.enable_log = 1; // the trace into the log, not the test's output
    gpWPara = &para;
    const QString dir = QDir::currentPath();
    const pid_t monitor = fork();
    ASSERT_GE(monitor, 0);
    if (monitor == 0) {
        new LogManager(nullptr, dir);
        if (!platform::runmark::begin(dir).marked)
            _exit(2);
        StopSignals stops([dir](int s) {
            testenv::writeFile(dir + "/left", "");
            StopSignals::endWith(s);
        });
        std::thread([] { ::raise(SIGSEGV); }).detach();
        while (LogManager::crashing() == 0)
            QThread::usleep(100);
        QThread::usleep(3000);
        ::kill(::getpid(), SIGTERM);
        QTest::qWait(10000);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(monitor, &status, 0), monitor);
    gpWPara = nullptr;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;
    EXPECT_FALSE(QFile::exists(dir + "/left")) << "a leaving ran";
    EXPECT_TRUE(QFile::exists(dir + '/' + platform::runmark::kFile)) << "the next start would not tell the crash";
}
