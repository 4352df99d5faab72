// The camera's stamps carried onto the host's clock: whatever the counter
// does (its units, a wrap, a reset, drift, no stamp), a frame is never timed
// later than its return, nor, while the clocks keep within the drift
// allowed, earlier than it was taken; and a frame the library held back
// shows as old as it is.
#include "cameradriver/captureclock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// A camera's counter: `bits` wide, a tick of num/den seconds, reading
// `startTicks` when the host reads 0, running `ppm` faster than the host.
struct Counter {
    int bits = 32;
    int64_t num = 1, den = 10000;
    double ppm = 0;
    uint64_t startTicks = 1;
    uint64_t at(int64_t hostUs) const
    {
        const long double ticks = (long double)hostUs * (1.0L + ppm / 1e6L) * den / (num * 1e6L) + startTicks;
        const uint64_t t = uint64_t(ticks);
        return bits == 64 ? t : t & ((uint64_t(1) << bits) - 1);
    }
};

struct Frame {
    int64_t takenUs = 0;
    int64_t latencyMs = 0;   // until the library returned it
    bool heldBack = false;   // the library buffered it
    bool early = false;      // may be timed earlier than taken (the safe way)
    uint64_t stamp = 0;
};

struct Case {
    std::string name;
    Counter counter;
    int frames = 300;
    int periodMs = 33;
    // Changes frame i (its latency, its stamp) after the counter stamped it.
    std::function<void(int i, Frame&)> script;
    bool withinDrift = true; // the clocks keep within the drift allowed
    int restarts = 0;        // the estimate began anew this often
};

constexpr int kLatencyMs = 4;

int jitter(int i) { return (i * 7919) % 9; } // 0..8 ms on top of the shortest hand-over

std::vector<Case> cases()
{
    auto bufferEvery = [](int every) {
        return [every](int i, Frame& f) {
            if (i % every == every - 1) {
                f.latencyMs += 300;
                f.heldBack = true;
            }
        };
    };
    std::vector<Case> out;
    out.push_back({"MindVision units, a frame held back now and then", {}, 300, 33, bufferEvery(50)});
    {
        Counter c;
        c.startTicks = (uint64_t(1) << 32) - 30000; // 3 s before the 32-bit counter wraps
        out.push_back({"across the wrap of the 32-bit counter", c, 300, 33, bufferEvery(50)});
    }
    out.push_back({"the camera was reset: its counter starts again", {}, 300, 33, [](int i, Frame& f) {
                       if (i >= 150)
                           f.stamp = Counter{}.at(f.takenUs - 150 * 33000) + 5; // counting from its reset
                       f.early = i == 150; // timed as the frame before it
                       if (i == 199) {
                           f.latencyMs += 300;
                           f.heldBack = true;
                       }
                   },
                   true, 1});
    {
        Counter c;
        c.bits = 64;
        c.den = 125000000; // 125 MHz
        c.startTicks = 9000000000000ull;
        out.push_back({"a 64-bit counter at 125 MHz that goes backwards", c, 300, 33, [c](int i, Frame& f) {
                           if (i >= 150)
                               f.stamp = c.at(f.takenUs) - 4000000000ull; // 32 s back
                           f.early = i == 150;
                           if (i == 249) {
                               f.latencyMs += 100;
                               f.heldBack = true;
                           }
                       },
                       true, 1});
    }
    {
        Counter c;
        c.bits = 64;
        c.den = 1000000; // microseconds, as a kernel's buffer time
        out.push_back({"microsecond stamps", c, 300, 33, bufferEvery(40)});
    }
    {
        Counter slow;
        slow.ppm = -400;
        out.push_back({"a camera clock 400 ppm slow for an hour", slow, 3600 * 5, 200, bufferEvery(3000)});
        Counter fast;
        fast.ppm = 400;
        out.push_back({"a camera clock 400 ppm fast for an hour", fast, 3600 * 5, 200, bufferEvery(3000)});
        Counter slower;
        slower.ppm = -2000;
        out.push_back({"a camera clock slower than allowed", slower, 3600, 200, nullptr, false});
    }
    out.push_back({"stamps of 0", {}, 100, 33, [](int, Frame& f) { f.stamp = 0; }});
    return out;
}

} // namespace

TEST(CaptureClock, FramesAreNeverTimedLaterThanTheirReturnNorEarlierThanTaken)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        CaptureClock clock;
        clock.setCounter(c.counter.bits, c.counter.num, c.counter.den);
        for (int i = 0; i < c.frames; ++i) {
            Frame f;
            f.takenUs = int64_t(i) * c.periodMs * 1000 + 1000000;
            f.latencyMs = kLatencyMs + jitter(i);
            f.stamp = c.counter.at(f.takenUs);
            if (c.script)
                c.script(i, f);
            const int64_t takenMs = f.takenUs / 1000;
            const int64_t returnedMs = takenMs + f.latencyMs;
            const int64_t estimate = clock.takenAt(f.stamp, returnedMs);
            ASSERT_LE(estimate, returnedMs) << "frame " << i;
            if (c.withinDrift && !f.early) {
                ASSERT_GE(estimate, takenMs - 1) << "frame " << i << ": timed earlier than taken";
            }
            if (f.heldBack) {
                // Late by no more than the quickest hand-over and the
                // drift allowed since it, never by the time it was held.
                EXPECT_LE(estimate, takenMs + kLatencyMs + 3) << "frame " << i << " held back " << f.latencyMs << " ms";
            }
        }
        EXPECT_EQ(clock.restarts(), c.restarts);
    }
}

TEST(CaptureClock, WithoutAStampAFrameIsTimedAtItsReturn)
{
    struct {
        const char* name;
        int bits;
        int64_t num, den;
        uint64_t stamp;
    } rows[] = {
        {"a library without stamps", 0, 1, 10000, 12345},
        {"a rate the camera did not give", 64, 1, 0, 12345},
        {"a stamp of 0", 32, 1, 10000, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CaptureClock clock;
        clock.setCounter(r.bits, r.num, r.den);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(clock.takenAt(r.stamp ? r.stamp + uint64_t(i) * 330 : 0, 1000 + i * 33), 1000 + i * 33);
    }
}

TEST(CaptureClock, TheFirstFrameAfterAStartIsTimedAtItsReturnTheNextByItsStamp)
{
    CaptureClock clock;
    clock.setCounter(32, 1, 10000);
    const Counter counter;
    // Taken at 1000 ms, held back 300 ms: nothing yet to tell it from a
    // quick one.
    EXPECT_EQ(clock.takenAt(counter.at(1000000), 1300), 1300);
    // A quick frame shows where the clocks stand; the next one held back
    // shows its age.
    EXPECT_EQ(clock.takenAt(counter.at(1033000), 1035), 1033 + 2);
    EXPECT_EQ(clock.takenAt(counter.at(1066000), 1366), 1066 + 2);
    clock.setCounter(32, 1, 10000); // opened again
    EXPECT_EQ(clock.takenAt(counter.at(1100000), 1400), 1400);
}

TEST(CaptureClock, AStampThatCannotFollowTheLastIsTimedAsTheFrameBefore)
{
    const Counter counter;
    struct {
        const char* name;
        uint64_t stamp; // of a frame returned 300 ms after the last
        int restarts;
    } rows[] = {
        {"the same stamp again: that frame again", counter.at(1000000 + 4 * 33000), 0},
        {"a stamp that went back", counter.at(1000000), 1},
        {"a stamp too far ahead", counter.at(1000000 + 4 * 33000) + 10000000, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CaptureClock clock;
        clock.setCounter(32, 1, 10000);
        int64_t last = 0;
        for (int i = 0; i < 5; ++i)
            last = clock.takenAt(counter.at(1000000 + i * 33000), 1000 + i * 33 + 4);
        EXPECT_EQ(clock.takenAt(r.stamp, 1000 + 4 * 33 + 300), last);
        EXPECT_EQ(clock.restarts(), r.restarts);
    }
}
