// The verdicts' result images, composed beside the cycle on the real window:
// nothing frame-sized on the GUI thread, the image writer asked only once the
// image of that verdict is in, a buffer made anew meanwhile never written,
// a composition that fails told and never replaced by an older image, and
// leaving finishing what is on its way.
#include "cyclefixture.h"
#include "monitor/cycletexts.h"
#include "params/systemcause.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

namespace {

class ResultImages : public CycleWindow {
protected:
    // The mold step watched, OK images kept: every OK cycle asks for the
    // OK image of each camera at once.
    void SetUp() override
    {
        CycleWindow::SetUp();
        moldOnly();
    }
    void TearDown() override
    {
        go.release(1000); // a failed case leaves no lane waiting
        if (window) {
            window->resultComposer.waitIdle(20000);
            window->resultComposer.beforeStore = nullptr;
            window->resultComposer.beforeDraw = nullptr;
        }
        CycleWindow::TearDown();
    }
    // Camera 1's lane stops before it stores its image: `held` is released
    // then, and the lane goes on once `go` is.
    void holdCameraOneBeforeStore()
    {
        window->resultComposer.beforeStore = [this](int camera, int, int) {
            if (camera == 0) {
                held.release();
                go.acquire();
            }
        };
    }
    QSemaphore held, go;
    void begin()
    {
        start();
        watchStep(1);
    }
    // A mold cycle judged on frames of this grey (below 60 is NG).
    void cycleOn(int grey0, int grey1)
    {
        setInput(0, false);
        edge(0);
        deliver(0, grey0);
        deliver(1, grey1);
        tick();
    }
    static bool asked(int c, int step, int kind)
    {
        QMutexLocker lock(pMutexSaveFail);
        return gisSaveFail[c][step][kind];
    }
    static void takeRequests()
    {
        QMutexLocker lock(pMutexSaveFail);
        for (auto& c : gisSaveFail)
            for (auto& s : c)
                s[0] = s[1] = false;
    }
    // The stored image of the slot (a copy), null when it has no buffer.
    static QImage stored(int c, int step, int kind)
    {
        QMutexLocker lock(pMutexSaveFail);
        if (!gpFailImage[c][step][kind])
            return QImage();
        return QImage(gpFailImage[c][step][kind], gImageW, gImageH, QImage::Format_RGB32).copy();
    }
    static int count(const QImage& img, const QRect& r, const QColor& colour)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, y) == colour;
        return n;
    }
    // The frame's own grey where nothing is drawn.
    static QColor background(const QImage& img) { return img.pixelColor(gImageW - 10, gImageH - 10); }
    QString notMade(int c, int step, const char* kind, int causeRow)
    {
        return LanStr(cycletext::kResultImageNotMade).arg(c + 1).arg(step + 1).arg(kind).arg(LanStr(causeRow));
    }
};

} // namespace

// The images of an NG and an OK camera are made off the GUI thread and are
// those the verdict asked for: its word and colour, the region's outline.
TEST_F(ResultImages, TheVerdictsImagesAreComposedOffTheGuiThread)
{
    para.pulse_output = 1; // an NG image is asked for at once, detection goes on
    begin();
    const long long before = resultImageBytesOnMainThread();
    cycleOn(20, 200);
    EXPECT_TRUE(requested(0, 1, 0)) << "camera 1's NG image";
    EXPECT_TRUE(requested(1, 1, 1)) << "camera 2's OK image";
    EXPECT_EQ(resultImageBytesOnMainThread(), before) << "nothing composed on the GUI thread";

    const QRect verdictText(5, 50, 50, 35);
    const QImage ng = stored(0, 1, 0);
    const QImage ok = stored(1, 1, 1);
    ASSERT_FALSE(ng.isNull());
    ASSERT_FALSE(ok.isNull());
    EXPECT_GT(count(ng, verdictText, Qt::red), 20);
    EXPECT_GT(count(ok, verdictText, Qt::green), 20);
    const QPoint outline = view(0)->liveRegions->rects[1][0].imageRect.topLeft() + QPoint(0, 20);
    EXPECT_EQ(ng.pixelColor(outline), QColor(Qt::red));
    EXPECT_EQ(ok.pixelColor(outline), QColor(Qt::green));
    EXPECT_EQ(background(ng), QColor(20, 20, 20));
    EXPECT_EQ(background(ok), QColor(200, 200, 200));
}

// While camera 1's image is on its way, the writer is not asked for it (it
// would take the older image as this verdict's), and camera 2's image is
// made and asked for meanwhile: side by side, not one after the other.
TEST_F(ResultImages, TheWriterIsAskedForAnImageOnlyOnceItIsIn)
{
    begin();
    cycleOn(200, 200);
    ASSERT_TRUE(requested(0, 1, 1));
    EXPECT_EQ(background(stored(0, 1, 1)), QColor(200, 200, 200));
    takeRequests(); // as the writer does

    holdCameraOneBeforeStore();
    cycleOn(120, 120);
    ASSERT_TRUE(held.tryAcquire(1, 20000));
    EXPECT_TRUE(QTest::qWaitFor([] { return asked(1, 1, 1); }, 20000)) << "camera 2 is not held up by camera 1";
    EXPECT_EQ(background(stored(1, 1, 1)), QColor(120, 120, 120));
    EXPECT_FALSE(asked(0, 1, 1)) << "asked for before its image is in";
    EXPECT_EQ(background(stored(0, 1, 1)), QColor(200, 200, 200));
    go.release();
    EXPECT_TRUE(requested(0, 1, 1));
    EXPECT_EQ(background(stored(0, 1, 1)), QColor(120, 120, 120)) << "the image of its verdict";
}

// The steps in use change while an image is on its way: the step's buffer
// is given back and made anew. The image is not put into the new buffer,
// nothing is drawn on it and the writer is not asked for it.
TEST_F(ResultImages, ABufferMadeAnewWhileAnImageIsOnItsWayIsNeverWritten)
{
    begin();
    holdCameraOneBeforeStore();
    cycleOn(120, 120);
    ASSERT_TRUE(held.tryAcquire(1, 20000));
    gpWPara->step_enabled[1] = 0;
    AllocateFailImages();
    ASSERT_EQ(stored(0, 1, 1), QImage());
    gpWPara->step_enabled[1] = 1;
    AllocateFailImages();
    {
        QMutexLocker lock(pMutexSaveFail);
        ASSERT_NE(gpFailImage[0][1][1], nullptr);
        std::memset(gpFailImage[0][1][1], 0xA5, size_t(gImageLen) * 4); // what the new buffer holds
    }
    // The alarm review's line on the OK image, asked after the change.
    window->stepSaveCode[0][1] = 8;
    view(0)->UpdateFailImage(1, 1);
    go.release();
    ASSERT_TRUE(window->resultComposer.waitIdle(20000));
    EXPECT_FALSE(asked(0, 1, 1));
    QMutexLocker lock(pMutexSaveFail);
    const unsigned char* px = gpFailImage[0][1][1];
    const size_t len = size_t(gImageLen) * 4;
    EXPECT_EQ(size_t(std::count(px, px + len, 0xA5)), len) << "written into a buffer made after it was asked for";
}

// A frame that an image is still made of is no judgement's buffer. With
// positioning on, a judgement aligns into the buffer of the judgement but
// one before it; camera 1's lane still holds the first cycle's frame for its
// image when the third cycle is judged, and goes on as that judgement
// begins: under the thread sanitizer a buffer taken whatever its count is
// reported against the lane's reads.
TEST_F(ResultImages, AFrameAnImageIsMadeOfIsNoJudgementsBuffer)
{
    para.pulse_output = 1;   // an NG image is asked for at once, detection goes on
    para.enable_correct = 0; // positioning; without a template each frame is judged where it lies, NG
    begin();
    std::atomic<bool> once{false};
    window->resultComposer.beforeStore = [&](int camera, int, int) {
        if (camera == 0 && !once.exchange(true)) {
            held.release();
            go.acquire();
        }
    };
    cycleOn(120, 120);
    ASSERT_TRUE(held.tryAcquire(1, 20000));
    const uchar* first = view(0)->alignImage.data;
    cycleOn(110, 110);
    ASSERT_EQ(view(0)->judgeSpares[0].data, first) << "the buffer the next judgement is offered";
    ASSERT_TRUE(window->resultComposer.holds(first));
    window->judgementStarts = [this](int camera) {
        if (camera == 0)
            go.release();
    };
    cycleOn(100, 100);
    window->judgementStarts = nullptr;
    ASSERT_TRUE(window->resultComposer.waitIdle(20000));
    EXPECT_TRUE(out(0)) << "no template: the clamp stays prohibited";
    EXPECT_TRUE(requested(0, 1, 0));
    EXPECT_EQ(background(stored(0, 1, 0)), QColor(100, 100, 100)) << "the last cycle's image";
}

// A composition that fails is that image's failure: journaled and shown once
// until an image of it is made again, never replaced by the older image, and
// the verdict's outputs stand.
TEST_F(ResultImages, AnImageThatCannotBeMadeIsToldOnceAndNoOlderOneIsWritten)
{
    begin();
    cycleOn(200, 200);
    ASSERT_TRUE(requested(0, 1, 1));
    takeRequests();
    std::atomic<bool> failing{true};
    window->resultComposer.beforeStore = [&](int camera, int, int) {
        if (camera == 0 && failing)
            throw std::bad_alloc();
    };
    const QString told = notMade(0, 1, "OK", systemcause::kNoResources);
    auto toldTimes = [&] {
        QCoreApplication::processEvents();
        return records().filter(told).size();
    };
    for (int round = 0; round < 2; ++round) {
        clampFreed();
        cycleOn(120, 120);
        EXPECT_FALSE(out(0)) << "the verdict released the clamp";
        EXPECT_FALSE(requested(0, 1, 1)) << "never the older image in place of this one";
        EXPECT_TRUE(requested(1, 1, 1));
        takeRequests();
        EXPECT_TRUE(QTest::qWaitFor([&] { return toldTimes() == 1; }, 5000)) << records().join(" | ").toStdString();
    }
    EXPECT_EQ(boxes.filter(told).size(), 1) << boxes.join(" | ").toStdString();
    failing = false;
    cycleOn(200, 200);
    EXPECT_TRUE(requested(0, 1, 1));
    failing = true;
    cycleOn(120, 120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toldTimes() == 2; }, 5000)) << "a new failure after an image was made";
}

// A line drawn on a made image (how the alarm was cleared) that cannot be
// drawn is that image's failure too: told, and the writer is not asked for
// the image without it.
TEST_F(ResultImages, AnImageWhoseLineCannotBeDrawnIsNotWritten)
{
    begin();
    cycleOn(200, 200);
    ASSERT_TRUE(requested(0, 1, 1));
    takeRequests();
    window->resultComposer.beforeDraw = [](int camera, int, int) {
        if (camera == 0)
            throw std::bad_alloc();
    };
    // The alarm review's line on the OK images, then the writer asked for them.
    for (int c = 0; c < 2; ++c) {
        window->stepSaveCode[c][1] = 8;
        view(c)->UpdateFailImage(1, 1);
        window->resultComposer.request(c, 1, 1);
    }
    EXPECT_FALSE(requested(0, 1, 1)) << "written without its line";
    EXPECT_TRUE(requested(1, 1, 1));
    window->resultComposer.beforeDraw = nullptr;
    const QString told = notMade(0, 1, "OK", systemcause::kNoResources);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QCoreApplication::processEvents();
            return records().filter(told).size() == 1;
        },
        5000))
        << records().join(" | ").toStdString();
}

// Leaving (the operator's quit, a stop by signal) makes the images on their
// way within the writers' bound before it returns.
TEST_F(ResultImages, LeavingFinishesTheImagesOnTheirWay)
{
    begin();
    window->resultComposer.beforeStore = [](int camera, int, int) {
        if (camera == 0)
            QThread::msleep(300);
    };
    cycleOn(120, 120);
    window->finishRawFrames(5000);
    EXPECT_TRUE(asked(0, 1, 1));
    EXPECT_EQ(background(stored(0, 1, 1)), QColor(120, 120, 120));
}

// The image writer holds its lock for a whole image's copy at background
// priority: an OK verdict asks for its images without taking that lock.
TEST_F(ResultImages, AnOkVerdictAsksForItsImagesWithoutTheWritersLock)
{
    begin();
    cycleOn(200, 200); // the buffers are in use
    ASSERT_TRUE(requested(0, 1, 1));
    QSemaphore locked, go;
    std::atomic<bool> released{false};
    std::thread writer([&] {
        QMutexLocker lock(pMutexSaveFail);
        locked.release();
        go.tryAcquire(1, 20000); // a deadlock breaker, not a bound on the cycle
        released = true;
    });
    ASSERT_TRUE(locked.tryAcquire(1, 5000));
    clampFreed();
    cycleOn(120, 120);
    EXPECT_FALSE(released) << "the verdict waited for the writer's lock";
    EXPECT_FALSE(out(0));
    go.release();
    writer.join();
    EXPECT_TRUE(requested(0, 1, 1));
    EXPECT_EQ(background(stored(0, 1, 1)), QColor(120, 120, 120));
}
