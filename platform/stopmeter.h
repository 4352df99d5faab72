#pragma once
// What the running time leaves out, as plain arithmetic over the moments a
// ticker thread woke and the SIGCONTs received so far, so that every order
// they can come in is tested alone (platform::Clock feeds it from its ticker
// thread and its signal handler, under its lock).
//
// A stop of the process shows as a late wake of the ticker; only a late
// wake beside a SIGCONT is a stop, so a thread held by the machine's load,
// or the caller's own long work, counts as running. The SIGCONT's handler
// may run before or after the ticker's first wake after the stop, and the
// caller may ask before either (they run on different threads): until a
// late wake is settled as a stop or as load, the running time given out
// goes no further than the ticker vouched for.
#include <QtGlobal>

namespace platform {

class StopMeter {
public:
    static constexpr qint64 kTickMs = 50; // the ticker's sleep between wakes
    // A wake later than this is not taken as running time before a SIGCONT
    // or kPairingMs without one settle it.
    static constexpr qint64 kLateMs = 50;
    static constexpr qint64 kPairingMs = 500;

    // Times in ms on one monotonic scale; `continued` is the count of
    // SIGCONTs received so far (each one ends a stop).
    StopMeter(qint64 nowMs, unsigned continued);
    // The ticker woke.
    void woke(qint64 nowMs, unsigned continued);
    // What the running time is behind the monotonic clock now: the stops
    // counted, and the time not yet vouched for. Never less than before:
    // the running time never goes back.
    qint64 heldBackMs(qint64 nowMs, unsigned continued);
    // The time the process was stopped so far, as counted.
    qint64 stoppedMs(qint64 nowMs, unsigned continued);

private:
    void settle(qint64 nowMs, unsigned continued);

    qint64 lastWakeMs_ = 0;
    qint64 vouchedMs_ = 0; // every moment up to here was settled, stopped or run
    qint64 gapMs_ = 0;     // a late wake not settled yet, and when it came
    qint64 gapEndMs_ = 0;
    unsigned seen_ = 0;
    qint64 continueAtMs_ = -1; // a SIGCONT noticed then, its stop not counted yet
    qint64 stoppedMs_ = 0;
    qint64 lastRunningMs_ = 0;
};

} // namespace platform
