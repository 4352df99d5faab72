#include "platform/clock.h"

#include <QElapsedTimer>
#include <atomic>

namespace platform {

namespace {
std::atomic<Clock*> gClock{nullptr};
}

Clock::~Clock() = default;

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

qint64 Clock::monotonicMs() const
{
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.elapsed();
}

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
