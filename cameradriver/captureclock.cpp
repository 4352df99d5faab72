#include "cameradriver/captureclock.h"

#include <algorithm>

namespace {

int64_t floorMs(int64_t us) { return us >= 0 ? us / 1000 : -((-us + 999) / 1000); }

} // namespace

void CaptureClock::setCounter(int bits, int64_t tickNum, int64_t tickDen)
{
    const bool usable = bits > 0 && bits <= 64 && tickNum > 0 && tickDen > 0;
    bits_ = usable ? bits : 0;
    mask_ = bits_ == 64 ? ~uint64_t(0) : bits_ > 0 ? (uint64_t(1) << bits_) - 1 : 0;
    tickNum_ = usable ? tickNum : 0;
    tickDen_ = usable ? tickDen : 1;
    started_ = false;
}

long double CaptureClock::toUs(uint64_t ticks) const
{
    return static_cast<long double>(ticks) * tickNum_ * 1000000.0L / tickDen_;
}

void CaptureClock::begin(uint64_t raw, int64_t hostUs)
{
    if (started_)
        ++restarts_;
    started_ = true;
    lastRaw_ = raw;
    deviceTicks_ = 0;
    lastHostUs_ = hostUs;
    offsetUs_ = hostUs; // this frame taken at its return, at the latest
}

int64_t CaptureClock::takenAt(uint64_t ticks, int64_t returnedMs)
{
    const uint64_t raw = ticks & mask_;
    if (bits_ == 0 || raw == 0)
        return returnedMs;
    if (started_ && raw == lastRaw_)
        return std::min(returnedMs, lastTakenMs_); // the same frame again
    const int64_t hostUs = returnedMs * 1000;
    if (!started_) {
        begin(raw, hostUs);
        return lastTakenMs_ = returnedMs;
    }
    // Modulo the counter's width: a wrap is a short step forward, a counter
    // that went backwards a step of nearly the whole width.
    const uint64_t step = (raw - lastRaw_) & mask_;
    const long double stepUs = toUs(step);
    const int64_t hostStepUs = std::max<int64_t>(0, hostUs - lastHostUs_);
    if (stepUs > static_cast<long double>(hostStepUs + kJumpUs)) {
        // Nothing tells when this one was taken but that it came after the
        // frame before.
        const int64_t previous = lastTakenMs_;
        begin(raw, hostUs);
        return lastTakenMs_ = std::min(returnedMs, previous);
    }
    deviceTicks_ += step;
    lastRaw_ = raw;
    const int64_t deviceUs = static_cast<int64_t>(toUs(deviceTicks_));
    const int64_t allowed = hostStepUs * kDriftUsPerS / 1000000;
    offsetUs_ = std::min(offsetUs_ + allowed, hostUs - deviceUs);
    lastHostUs_ = hostUs;
    return lastTakenMs_ = std::min(returnedMs, floorMs(deviceUs + offsetUs_));
}
