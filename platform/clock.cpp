#include "platform/clock.h"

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
std::atomic<Clock*> gClock{nullptr};

qint64 realMonotonicMs()
{
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.elapsed();
}

// SIGCONTs received: each ends a stop of the process.
std::atomic<unsigned> gContinued{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "counted inside a signal handler");

void onContinue(int) { gContinued.fetch_add(1); }

// The time the process was stopped. A stop shows as a late wake of a thread
// that wakes every tick; only a late wake beside a SIGCONT is a stop, so a
// thread held by the machine's load, or the caller's own long work, counts
// as running. The SIGCONT's handler may run before or after the ticker's
// first wake after the stop, and the caller may ask before either (they run
// on different threads): until a late wake is settled as a stop or as load,
// the running time given out goes no further than the ticker vouched for.
class StopMeter {
public:
    static constexpr qint64 kTickMs = 50;
    // A wake later than this is not taken as running time before a SIGCONT
    // or kPairingMs without one settle it.
    static constexpr qint64 kLateMs = 50;
    static constexpr qint64 kPairingMs = 500;

    static StopMeter& instance()
    {
        // Never destroyed: its thread runs until the process ends.
        static StopMeter* meter = new StopMeter;
        return *meter;
    }

    // What the running time is behind the monotonic clock now: the stops
    // counted, and the time not yet vouched for.
    qint64 heldBackMs()
    {
        std::lock_guard<std::mutex> hold(lock_);
        const qint64 now = realMonotonicMs();
        settle(now);
        lastRunningMs_ = std::max(lastRunningMs_, std::min(now, vouchedMs_ + kTickMs + kLateMs) - stoppedMs_);
        return now - lastRunningMs_;
    }

    qint64 stoppedMs()
    {
        std::lock_guard<std::mutex> hold(lock_);
        settle(realMonotonicMs());
        return stoppedMs_;
    }

private:
    StopMeter()
    {
        lastWakeMs_ = vouchedMs_ = realMonotonicMs();
        seen_ = gContinued.load();
        struct sigaction action {};
        action.sa_handler = onContinue;
        sigemptyset(&action.sa_mask);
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
            const timespec pause{0, long(kTickMs) * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
            std::lock_guard<std::mutex> hold(lock_);
            const qint64 now = realMonotonicMs();
            const qint64 late = now - lastWakeMs_ - kTickMs;
            lastWakeMs_ = now;
            if (late > kLateMs && late > gapMs_) {
                gapMs_ = late;
                gapEndMs_ = now;
            }
            settle(now);
        }
    }

    void settle(qint64 now)
    {
        const unsigned continued = gContinued.load();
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
        if (gapMs_ == 0)
            vouchedMs_ = std::max(vouchedMs_, lastWakeMs_);
    }

    std::mutex lock_;
    qint64 lastWakeMs_ = 0;
    qint64 vouchedMs_ = 0; // every moment up to here was settled, stopped or run
    qint64 gapMs_ = 0;     // a late wake not settled yet, and when it came
    qint64 gapEndMs_ = 0;
    unsigned seen_ = 0;
    qint64 continueAtMs_ = -1; // a SIGCONT noticed then, its stop not counted yet
    qint64 stoppedMs_ = 0;
    qint64 lastRunningMs_ = 0;
};

} // namespace

Clock::~Clock() = default;

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

qint64 Clock::monotonicMs() const { return realMonotonicMs(); }

qint64 Clock::runningMs() const
{
    // On the scale of monotonicMs(), whichever clock gives it.
    const qint64 mono = monotonicMs();
    return mono - StopMeter::instance().heldBackMs();
}

qint64 Clock::stoppedMs() const { return StopMeter::instance().stoppedMs(); }

Clock& Clock::instance()
{
    static Clock real;
    Clock* c = gClock.load();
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

void ManualClock::stopMs(qint64 ms)
{
    std::lock_guard<std::mutex> hold(lock_);
    mono_ += ms;
    stopped_ += ms;
    wall_ = wall_.addMSecs(ms);
}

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

} // namespace platform
