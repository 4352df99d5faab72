// When each back-end's camera took a frame, as the exchange hands it to the
// cycle: by the camera's own stamp (MindVision's 32-bit 0.1 ms counter,
// Daheng's at the rate the camera gives, a Hikvision GigE camera's at its
// GigE Vision tick), else by the library's return. A frame the library
// buffered and a grab thread held after the library's return both show as
// old as they are, across a wrap, a reset, drift and stamps of 0. In
// virtual time: the simulated cameras and the driver read the same clock,
// which only the test moves.
#include "camerafixture.h"

#include "cameradriver/checkcamera.h"
#include "params/geometry.h"
#include "platform/clock.h"

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

using camsdk::SimCamera;
using camsdk::Vendor;

namespace {

constexpr int W = 64;
constexpr int H = 48;

struct Row {
    const char* name;
    Vendor vendor;
    bool gige;
    int64_t tickHz;
    bool stamped; // the library gives a stamp the driver can read
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// What the cycle is told of a frame.
struct Seen {
    int64_t returnedMs = 0; // when the library returned it
    int64_t takenMs = 0;    // when, by the exchange, the camera took it
};

// Holds the grab side right after the library's return until opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered{false};
    void pass()
    {
        entered = true;
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::seconds(10), [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

class FrameStamps : public CameraTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        const Row& r = GetParam();
        camsdk::SimSpec s;
        s.serial = "STAMPS-01";
        s.sensorWidth = W;
        s.sensorHeight = H;
        s.model = "SIM-M";
        s.gige = r.gige;
        s.timestampHz = r.tickHz;
        if (r.gige) { // in its host's subnet: nothing to repair
            s.ip = 0xC0A80105;
            s.hostIp = 0xC0A80101;
            s.mask = 0xFFFFFF00;
        }
        cam = camsdk::simBus(r.vendor).add(s);
        cam->setStalled(true); // every frame is one the test lets come
        CheckCameraID();
        gOW = W;
        gOH = H;
        SetImageGeometry(W, H, false);
        d = openSlot(0);
        ASSERT_TRUE(d->isOpen());
        d->CameraStart();
        SimCamera::setTimeSource([this] { return clock.monotonicMs() * 1000; });
        platform::Clock::setInstance(&clock);
        cam->setClockUs(5e6); // the camera has run for 5 s
        for (int i = 0; i < 3; ++i)
            next(33);
    }
    void TearDown() override
    {
        CameraDriver::setReturnedHook(nullptr);
        CameraTest::TearDown();
        platform::Clock::setInstance(nullptr);
        SimCamera::setTimeSource(nullptr);
    }

    Seen exchange(uint32_t before, int64_t returnedMs)
    {
        Seen s;
        s.returnedMs = returnedMs;
        EXPECT_TRUE(waitUntil([&] { return d->framesDelivered() > before; })) << "no frame delivered";
        cv::Mat spare(1, gColorLen, CV_8UC1), frame;
        EXPECT_TRUE(d->exchangeFrame(spare, &frame, nullptr, &s.takenMs));
        return s;
    }
    // The library returns the camera's next frame `afterMs` after the last;
    // one it buffered was taken `bufferedMs` before that (after the last).
    Seen next(int afterMs, int bufferedMs = 0)
    {
        clock.advanceMs(afterMs);
        if (bufferedMs)
            cam->bufferNextFrame(bufferedMs);
        const uint32_t before = d->framesDelivered();
        const int64_t returned = clock.monotonicMs();
        cam->allowFrames(1);
        return exchange(before, returned);
    }
    // The next frame, the grab side held `heldMs` right after the library returned it.
    Seen held(int heldMs)
    {
        clock.advanceMs(33);
        auto gate = std::make_shared<Gate>();
        CameraDriver::setReturnedHook([gate](int) { gate->pass(); });
        const uint32_t before = d->framesDelivered();
        const int64_t returned = clock.monotonicMs();
        cam->allowFrames(1);
        EXPECT_TRUE(waitUntil([&] { return gate->entered.load(); })) << "the library returned no frame";
        clock.advanceMs(heldMs);
        QThread::msleep(5); // a frame would be delivered meanwhile, were the gate not holding it
        EXPECT_EQ(d->framesDelivered(), before);
        gate->release();
        const Seen s = exchange(before, returned);
        CameraDriver::setReturnedHook(nullptr);
        return s;
    }
    // A frame taken when it was returned, or `bufferedMs` before.
    void expectTaken(const Seen& s, int bufferedMs, const char* what)
    {
        const int64_t want = s.returnedMs - (GetParam().stamped ? bufferedMs : 0);
        EXPECT_NEAR(s.takenMs, want, 1) << what;
    }

    platform::ManualClock clock;
    camsdk::SimCameraPtr cam;
    CameraDriver* d = nullptr;
};

} // namespace

TEST_P(FrameStamps, AFrameHandedOverLateShowsWhenItWasTaken)
{
    for (int late : {20, 100, 300}) {
        SCOPED_TRACE(late);
        // Without a stamp, a frame the library buffered cannot be told from a
        // quick one: it counts from its return.
        expectTaken(next(late + 33, late), late, "buffered by the library");
        const Seen h = held(late);
        EXPECT_EQ(h.takenMs, h.returnedMs) << "the grab thread held after the library's return";
        EXPECT_EQ(clock.monotonicMs(), h.returnedMs + late);
        expectTaken(next(33), 0, "a quick frame after it");
    }
}

TEST_P(FrameStamps, TheStampsHoldThroughAWrapAResetDriftAndStampsOf0)
{
    if (!GetParam().stamped)
        GTEST_SKIP() << "no stamps";
    // A counter that jumps is read anew; the frame that shows it came after
    // the one before, and that is all it tells.
    auto jump = [&](const std::function<void()>& make) {
        const int64_t before = next(33).takenMs;
        make();
        EXPECT_EQ(next(33).takenMs, before) << "timed as the frame before";
    };
    if (GetParam().vendor == Vendor::MindVision) {
        // 2 s before its 32-bit count of 0.1 ms wraps, about every 5 days.
        jump([&] { cam->setClockUs(4294967296.0 * 100 - 2e6); });
        for (int i = 0; i < 40; ++i)
            expectTaken(next(100), 0, "across the wrap");
        expectTaken(next(133, 100), 100, "buffered after the wrap");
    }
    jump([&] { cam->restartClock(); }); // a reset: the counter starts again
    for (int i = 0; i < 5; ++i)
        expectTaken(next(33), 0, "after a reset");
    expectTaken(next(133, 100), 100, "buffered after a reset");
    // 300 ppm slow for 15 minutes: 270 ms behind the host's clock by the end.
    cam->setClockDriftPpm(-300);
    for (int i = 0; i < 100; ++i)
        expectTaken(next(9000), 0, "drifting");
    expectTaken(next(133, 100), 100, "buffered while drifting");
    cam->setStampsAbsent(true);
    for (int i = 0; i < 5; ++i) {
        const Seen s = next(133, 100);
        EXPECT_EQ(s.takenMs, s.returnedMs) << "a stamp of 0: timed at the return";
    }
    cam->setStampsAbsent(false);
    expectTaken(next(133, 100), 100, "stamped again");
}

INSTANTIATE_TEST_SUITE_P(Vendors, FrameStamps,
                         ::testing::Values(Row{"MindVision", Vendor::MindVision, false, 0, true},
                                           Row{"Daheng125MHz", Vendor::Daheng, false, 125000000, true},
                                           Row{"HikvisionGigE", Vendor::Hikvision, true, 100000000, true},
                                           Row{"HikvisionUsb", Vendor::Hikvision, false, 1000000000, false},
                                           Row{"Ids", Vendor::Ids, false, 0, false}),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });
