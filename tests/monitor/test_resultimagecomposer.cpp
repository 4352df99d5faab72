// The result images' composer on its own: what the GUI thread asks of it
// (a new image, whether a frame is still read) never waits for a composing
// thread's slow work.
#include "monitor/resultimagecomposer.h"
#include "testenv.h"

#include <QSemaphore>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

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
