#pragma once
// When a camera took a frame, on the monotonic clock of the cycle
// (platform::Clock::monotonicMs): the camera's own stamp carried onto that
// clock, or, for a frame without a usable stamp, the moment the library
// returned it (taken at the return, before any copy or conversion).
//
// A stamp counts on the camera's clock, whose start and rate are not the
// host's. No frame arrives before it was taken, so the host time at the
// return less the stamp is never below the clocks' offset; the smallest of
// these differences is the offset used. The error lies in the unsafe
// direction (a capture time estimated late lets an old frame pass for a new
// one), so it is bounded: a frame is never timed later than its own return,
// and late by at most the quickest hand-over among the earlier frames plus
// twice the drift allowed over that frame's age. The offset may grow by
// kDriftUsPerS a second, which follows a camera clock slower than the host's;
// one that runs faster lowers the smallest difference by itself.
//
// A counter narrower than 64 bits is unwrapped. A stamp that goes backwards,
// or moves on further than the host's time since the previous frame allows (a
// camera that was reset or started again counts from its start anew), begins
// the estimate anew from that frame, which is timed as the frame before it
// (it came after that one; nothing tells how long after). The previous
// frame's stamp again is that frame again. A stamp of 0 is none. The first
// frame after the estimate began (an open) is timed at its return.
#include <cstdint>

class CaptureClock {
public:
    // How far a camera's clock may fall behind the host's, microseconds a
    // second (0.05 %; crystal clocks keep within a tenth of that).
    static constexpr int64_t kDriftUsPerS = 500;
    // Beyond the host's time since the previous frame, more than this of
    // the camera's time is a counter that started again.
    static constexpr int64_t kJumpUs = 1000000;

    // A counter of `bits` bits (1..64) whose tick lasts tickNum / tickDen
    // seconds; 0 bits (or a tick of no length) is a camera without stamps.
    // Begins the estimate anew.
    void setCounter(int bits, int64_t tickNum, int64_t tickDen);
    bool stamped() const { return bits_ > 0; }

    // The capture time of a frame the library returned at `returnedMs`
    // (monotonic clock) with the stamp `ticks` (0: none).
    int64_t takenAt(uint64_t ticks, int64_t returnedMs);

    // The estimate began anew (a counter that started again) this often.
    int restarts() const { return restarts_; }

private:
    void begin(uint64_t raw, int64_t hostUs);
    // A number of ticks as microseconds.
    long double toUs(uint64_t ticks) const;

    int bits_ = 0;
    uint64_t mask_ = 0;
    int64_t tickNum_ = 0;
    int64_t tickDen_ = 1;
    bool started_ = false;
    uint64_t lastRaw_ = 0;
    uint64_t deviceTicks_ = 0; // the camera's time since the estimate began
    int64_t lastHostUs_ = 0; // the previous stamped frame's return
    int64_t offsetUs_ = 0;   // host time less camera time
    int64_t lastTakenMs_ = 0; // the previous stamped frame's capture time
    int restarts_ = 0;
};
