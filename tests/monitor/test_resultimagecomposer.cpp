// The result images' composer on its own: what the GUI thread asks of it
// (a new image, whether a frame is still read) never waits for a composing
// thread's slow work.
#include "monitor/resultimagecomposer.h"
#include "testenv.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>
#include <thread>

namespace {

// A small grey frame to compose an image of.
ResultImageSketch sketch()
{
    ResultImageSketch s;
    s.frame = cv::Mat(48, 64, CV_8UC1, cv::Scalar(9));
    s.width = 64;
    s.height = 48;
    return s;
}

// The standard allocation, whose release waits until the test lets it go:
// the last reference of a large frame, whose pages the system takes back.
class HeldRelease : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        cv::UMatData* u = std_->allocate(dims, sizes, type, data, step, flags, usage);
        u->currAllocator = u->prevAllocator = this;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        return std_->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override
    {
        releasing.release();
        go.acquire();
        std_->deallocate(u);
    }
    mutable QSemaphore releasing;
    mutable QSemaphore go;

private:
    const cv::MatAllocator* std_ = cv::Mat::getStdAllocator();
};

} // namespace

TEST(ResultImageComposer, AFrameLetGoSlowlyNeverHoldsWhatTheGuiThreadAsks)
{
    HeldRelease memory;
    ResultImageComposer composer;
    {
        ResultImageSketch sketch;
        sketch.frame.allocator = &memory;
        sketch.frame.create(48, 64, CV_8UC1);
        sketch.frame.setTo(9);
        sketch.width = 64;
        sketch.height = 48;
        composer.compose(0, 0, 0, std::move(sketch)); // the composer holds the last reference
    }
    ASSERT_TRUE(memory.releasing.tryAcquire(1, 20000));
    std::atomic<int> answered{0};
    std::thread gui([&] {
        composer.holds(reinterpret_cast<const uchar*>(&answered));
        composer.compose(1, 0, 0, ResultImageSketch());
        answered = 1;
    });
    const bool prompt = QTest::qWaitFor([&] { return answered.load() == 1; }, 10000);
    memory.go.release();
    gui.join();
    EXPECT_TRUE(prompt) << "the GUI thread waited for a frame's release";
    EXPECT_TRUE(composer.waitIdle(20000));
}

// A lane that lost its processor while it holds the composer's lock: what
// the GUI thread asks meanwhile (a new image, whether a frame is read) is
// answered at once, kept in order, and reaches the lanes once the lock is free.
TEST(ResultImageComposer, ALaneHoldingTheLockNeverHoldsTheGuiThread)
{
    ResultImageComposer composer;
    QSemaphore inLock, go;
    std::atomic<bool> first{true};
    composer.takingJob = [&](int) {
        if (first.exchange(false)) {
            inLock.release();
            go.acquire();
        }
    };
    std::mutex m;
    std::vector<int> stored[2]; // per camera, the steps in the order stored
    composer.beforeStore = [&](int camera, int step, int) {
        std::lock_guard<std::mutex> l(m);
        stored[camera].push_back(step);
    };
    composer.compose(0, 0, 0, sketch());
    ASSERT_TRUE(inLock.tryAcquire(1, 20000));
    std::atomic<int> answered{0};
    ResultImageSketch asked = sketch();
    const uchar* askedFrame = asked.frame.data;
    bool held = false;
    std::thread gui([&] {
        composer.compose(1, 0, 0, std::move(asked));
        composer.compose(1, 1, 0, sketch());
        held = composer.holds(askedFrame);
        answered = 1;
    });
    const bool prompt = QTest::qWaitFor([&] { return answered.load() == 1; }, 5000);
    go.release();
    gui.join();
    EXPECT_TRUE(prompt) << "the GUI thread waited for a lane's lock";
    EXPECT_TRUE(held) << "a frame asked for and not yet handed over is read";
    ASSERT_TRUE(composer.waitIdle(20000));
    std::lock_guard<std::mutex> l(m);
    // The cameras side by side, those of one camera in the order asked.
    EXPECT_EQ(stored[0], (std::vector<int>{0})) << "every image asked for";
    EXPECT_EQ(stored[1], (std::vector<int>{0, 1})) << "every image asked for, in order";
}

// The cycle gives a frame's block back to its camera only when no image is
// still to be made of it: a frame being composed, waiting behind another of
// its camera, parked on the GUI thread (a lane held the lock when it was
// asked), or anywhere while a lane holds the lock, counts as read. Once the
// images are made, none does.
TEST(ResultImageComposer, AFrameStillToBeComposedCountsAsRead)
{
    ResultImageComposer composer;
    QSemaphore atStore[2], store[2];
    composer.beforeStore = [&](int camera, int, int) {
        atStore[camera].release();
        store[camera].acquire();
    };
    QSemaphore inLock, leaveLock;
    std::atomic<bool> holdLock{false};
    composer.takingJob = [&](int) {
        if (holdLock.exchange(false)) {
            inLock.release();
            leaveLock.acquire();
        }
    };
    ResultImageSketch a = sketch(), b = sketch(), c = sketch(), d = sketch();
    const cv::Mat frames[] = {a.frame, b.frame, c.frame, d.frame};
    const cv::Mat other = sketch().frame;

    composer.compose(1, 0, 0, std::move(a));
    ASSERT_TRUE(atStore[1].tryAcquire(1, 20000));
    composer.compose(1, 1, 0, std::move(b));
    EXPECT_TRUE(composer.holds(frames[0].data)) << "being composed";
    EXPECT_TRUE(composer.holds(frames[1].data)) << "waiting behind another of its camera";
    EXPECT_FALSE(composer.holds(other.data)) << "a frame no image is asked of";

    holdLock = true;
    composer.compose(0, 0, 0, std::move(c));
    ASSERT_TRUE(inLock.tryAcquire(1, 20000)) << "the other camera's lane takes its job, under the lock";
    composer.compose(1, 2, 0, std::move(d)); // parked: the lock is held
    EXPECT_TRUE(composer.holds(frames[1].data)) << "waiting while a lane holds the lock";
    EXPECT_TRUE(composer.holds(frames[3].data)) << "parked while a lane holds the lock";

    leaveLock.release();
    ASSERT_TRUE(atStore[0].tryAcquire(1, 20000)) << "the lock let go";
    EXPECT_TRUE(composer.holds(frames[3].data)) << "parked, the lock free again";
    EXPECT_TRUE(composer.holds(frames[2].data));

    for (QSemaphore& s : store)
        s.release(10);
    ASSERT_TRUE(composer.waitIdle(20000));
    for (const cv::Mat& f : frames)
        EXPECT_FALSE(composer.holds(f.data)) << "every image made";
}

// A restart's writes finish the composer on a thread of their own while the
// GUI thread goes on with its passes (it hands over what it parked and asks
// which frames are read): what the GUI thread parked is made before the
// finish answers, and no thread but the GUI thread touches what it parked
// (the thread sanitizer's run checks that).
TEST(ResultImageComposer, AFinishOnAnotherThreadWaitsForWhatThePassesHandOver)
{
    ResultImageComposer composer;
    std::atomic<int> made{0};
    composer.beforeStore = [&](int, int, int) { ++made; };
    QSemaphore inLock, leaveLock;
    std::atomic<bool> holdLock{true};
    composer.takingJob = [&](int) {
        if (holdLock.exchange(false)) {
            inLock.release();
            leaveLock.acquire();
        }
    };
    composer.compose(0, 0, 0, sketch());
    ASSERT_TRUE(inLock.tryAcquire(1, 20000));
    ResultImageSketch parked = sketch();
    const uchar* parkedFrame = parked.frame.data;
    composer.compose(1, 0, 0, std::move(parked)); // parked: the lock is held
    std::atomic<int> left{-1};
    std::thread restart([&] { left = composer.finish(20000); });
    leaveLock.release();
    // The passes: each hands over what is parked and asks about a frame.
    while (left.load() < 0) {
        composer.flushParked(false);
        (void)composer.holds(parkedFrame);
        QThread::msleep(1);
    }
    restart.join();
    EXPECT_EQ(left.load(), 0) << "every image asked for made within the bound";
    EXPECT_EQ(made.load(), 2) << "the parked one among them";
}
