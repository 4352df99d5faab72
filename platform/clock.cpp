/*
 * Gives the program wall time, monotonic milliseconds and running milliseconds, the last being
 * monotonic time minus spans the process was stopped. The real Clock takes those spans from one
 * shared RunClock, whose ticker thread reports each wake to a StopMeter and whose SIGCONT handler
 * counts continues. The meter pairs a late wake with a SIGCONT to tell a stop from plain load.
 * ManualClock is driven by hand, and setInstance makes any Clock the one instance() returns.
 */
#include "platform/clock.h"
#include "platform/stopmeter.h"

#include <QDebug>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace platform {

namespace {
// Null means instance() returns the real clock.
std::atomic<Clock*> gClock{nullptr};

qint64 realMonotonicMs()
{
    // The timer starts on the first call, so values are milliseconds since then.
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.elapsed();
}

// SIGCONTs received: each ends a stop of the process.
std::atomic<unsigned> gContinued{0};
// The handler may only touch lock-free atomics, so the counter must never fall back to a lock.
static_assert(std::atomic<unsigned>::is_always_lock_free, "counted inside a signal handler");

void onContinue(int) { gContinued.fetch_add(1); }

// The stop meter fed by a thread that wakes every tick and by the SIGCONTs'
// handler; never destroyed: its thread runs until the process ends.
class RunClock {
public:
    static RunClock& instance()
    {
        static RunClock* clock = new RunClock;
        return *clock;
    }

    qint64 heldBackMs()
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The ticker thread also changes the meter, so every reading takes the same lock.
        return meter_.heldBackMs(realMonotonicMs(), gContinued.load());
    }

    qint64 stoppedMs()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return meter_.stoppedMs(realMonotonicMs(), gContinued.load());
    }

private:
    RunClock() : meter_(realMonotonicMs(), gContinued.load())
    {
        struct sigaction action {};
        action.sa_handler = onContinue;
        sigemptyset(&action.sa_mask);
        // SA_RESTART resumes system calls the signal interrupts instead of failing them with
        // EINTR.
        action.sa_flags = SA_RESTART;
        if (::sigaction(SIGCONT, &action, nullptr) != 0)
            qWarning().noquote() << "no handler for SIGCONT: time the process was stopped counts as run:"
                                 << std::strerror(errno);
        std::thread([this] { tick(); }).detach();
    }

    void tick()
    {
        pthread_setname_np(pthread_self(), "runclock");
        for (;;) {
            // A wake later than kTickMs plus kLateMs after the previous one is a candidate stop.
            const timespec pause{0, long(StopMeter::kTickMs) * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
            std::lock_guard<std::mutex> hold(lock_);
            meter_.woke(realMonotonicMs(), gContinued.load());
        }
    }

    std::mutex lock_;
    StopMeter meter_;
};

} // namespace

Clock::~Clock() = default;

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

qint64 Clock::monotonicMs() const { return realMonotonicMs(); }

qint64 Clock::runningMs() const
{
    // On the scale of monotonicMs(), whichever clock gives it.
    const qint64 mono = monotonicMs();
    // The held-back amount excludes both counted stops and time not yet vouched for by the ticker.
    return mono - RunClock::instance().heldBackMs();
}

qint64 Clock::stoppedMs() const { return RunClock::instance().stoppedMs(); }

Clock& Clock::instance()
{
    static Clock real;
    Clock* c = gClock.load();
    // A clock set by setInstance wins. setInstance(nullptr) restores the real one.
    return c ? *c : real;
}

void Clock::setInstance(Clock* clock) { gClock.store(clock); }

ManualClock::ManualClock(const QDateTime& start) : wall_(start) {}

QDateTime ManualClock::now() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return wall_;
}

qint64 ManualClock::monotonicMs() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return mono_;
}

qint64 ManualClock::runningMs() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return mono_ - stopped_;
}

qint64 ManualClock::stoppedMs() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return stopped_;
}

// Monotonic and wall time both advance while stopped_ grows by the same amount, so runningMs()
// does not move.
void ManualClock::stopMs(qint64 ms)
{
    std::lock_guard<std::mutex> hold(lock_);
    mono_ += ms;
    stopped_ += ms;
    wall_ = wall_.addMSecs(ms);
}

// Only wall time moves, as in a machine suspend that monotonic time does not see.
void ManualClock::suspendMs(qint64 ms)
{
    std::lock_guard<std::mutex> hold(lock_);
    wall_ = wall_.addMSecs(ms);
}

void ManualClock::setNow(const QDateTime& t)
{
    std::lock_guard<std::mutex> hold(lock_);
    wall_ = t;
}

void ManualClock::advanceMs(qint64 ms)
{
    std::lock_guard<std::mutex> hold(lock_);
    mono_ += ms;
    wall_ = wall_.addMSecs(ms);
}

StopMeter::StopMeter(qint64 nowMs, unsigned continued)
    : lastWakeMs_(nowMs), vouchedMs_(nowMs), seen_(continued), lastRunningMs_(nowMs)
{
}

void StopMeter::woke(qint64 now, unsigned continued)
{
    // For example, a wake kTickMs + 500 after the last one is 500 late.
    const qint64 late = now - lastWakeMs_ - kTickMs;
    lastWakeMs_ = now;
    // Only the longest late wake is kept until it is paired or dropped.
    if (late > kLateMs && late > gapMs_) {
        gapMs_ = late;
        gapEndMs_ = now;
    }
    settle(now, continued);
}

qint64 StopMeter::heldBackMs(qint64 now, unsigned continued)
{
    settle(now, continued);
    // Running time never passes vouchedMs_ + kTickMs + kLateMs, so a stop still under way is not
    // counted as run before it is known. The max keeps the value from going backwards.
    lastRunningMs_ = std::max(lastRunningMs_, std::min(now, vouchedMs_ + kTickMs + kLateMs) - stoppedMs_);
    return now - lastRunningMs_;
}

qint64 StopMeter::stoppedMs(qint64 now, unsigned continued)
{
    settle(now, continued);
    return stoppedMs_;
}

void StopMeter::settle(qint64 now, unsigned continued)
{
    // A new SIGCONT count opens a pairing window starting now.
    if (continued != seen_) {
        seen_ = continued;
        continueAtMs_ = now;
    }
    if (continueAtMs_ >= 0) {
        // The stop is the longer of the late wake still to come and the
        // one that came about when the SIGCONT did.
        const qint64 open = now - lastWakeMs_ - kTickMs;
        if (gapMs_ > 0 && gapMs_ >= open) {
            stoppedMs_ += gapMs_;
            gapMs_ = 0;
            continueAtMs_ = -1;
        } else if (open > kLateMs) {
            stoppedMs_ += open;
            lastWakeMs_ = now; // running now: the ticker's next wake counts from here
            gapMs_ = 0;
            continueAtMs_ = -1;
        } else if (now - continueAtMs_ > kPairingMs) {
            continueAtMs_ = -1; // a SIGCONT to a running process
        }
    }
    if (gapMs_ > 0 && now - gapEndMs_ > kPairingMs)
        gapMs_ = 0; // no SIGCONT came with it: the machine's load, time run
    // Time up to the last wake is vouched for only while no unpaired late wake is pending.
    if (gapMs_ == 0)
        vouchedMs_ = std::max(vouchedMs_, lastWakeMs_);
}

} // namespace platform
