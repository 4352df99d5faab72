#pragma once
// Wall-clock and monotonic time through one replaceable source, so tests can
// set the date (daily archives, file names) and run timing logic in virtual time.
#include <mutex>
#include <QDateTime>
#include <QtGlobal>

namespace platform {

class Clock {
public:
    virtual ~Clock();
    virtual QDateTime now() const;
    // Milliseconds from an arbitrary start; never goes back. A suspend of
    // the system is not in it (CLOCK_MONOTONIC stands still meanwhile).
    virtual qint64 monotonicMs() const;
    // The same scale less the time the process was stopped (SIGSTOP or a
    // terminal's stop, until its SIGCONT): the time it ran. A thread that is
    // merely busy or waits for a processor stops nothing. A stop is known
    // to within about a tenth of a second; until it is known (a moment after
    // the process goes on), this time stands still rather than count it, and
    // so it does for at most half a second after the meter's thread woke
    // late on a loaded machine, then catches up.
    virtual qint64 runningMs() const;
    // The time the process was stopped so far, as counted.
    virtual qint64 stoppedMs() const;

    static Clock& instance();
    static void setInstance(Clock* clock); // takes no ownership; null restores the real one
};

class ManualClock : public Clock {
public:
    explicit ManualClock(const QDateTime& start = QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    qint64 runningMs() const override;
    qint64 stoppedMs() const override;
    void setNow(const QDateTime& t);
    void advanceMs(qint64 ms);
    // Time passes with the process stopped: it did not run.
    void stopMs(qint64 ms);
    // The system suspended: only the wall clock goes on.
    void suspendMs(qint64 ms);

private:
    // Workers (a camera recovery, the address repair) read it while a test advances it.
    mutable std::mutex lock_;
    QDateTime wall_;
    qint64 mono_ = 0;
    qint64 stopped_ = 0;
};

inline QDateTime now() { return Clock::instance().now(); }

} // namespace platform
