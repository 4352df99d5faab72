// Frame delivery of the four SDK back-ends: the grab thread (or the SDK's
// callback thread) hands the newest frame over under the slot's lock with the
// new-frame flag; frames of the wrong size are dropped; colour layouts.
#include "camerafixture.h"

#include "cameradriver/camerathread.h"
#include "cameradriver/checkcamera.h"
#include "params/geometry.h"
#include "params/lanstr.h"

#include <QElapsedTimer>
#include <QThread>
#include <array>
#include <functional>

using camsdk::SimCamera;
using camsdk::SimCameraPtr;
using camsdk::Vendor;

namespace {

constexpr int W = 64;
constexpr int H = 48;

// Every pixel of the frame equals px (1 or 4 bytes).
bool uniform(const std::vector<unsigned char>& frame, const std::vector<uint8_t>& px)
{
    for (size_t i = 0; i < frame.size(); ++i)
        if (frame[i] != px[i % px.size()])
            return false;
    return true;
}

std::vector<uint8_t> greyPixel(uint8_t v, bool rgba)
{
    return rgba ? std::vector<uint8_t>{v, v, v, 255} : std::vector<uint8_t>{v};
}

std::vector<uint8_t> colourPixel(uint8_t v)
{
    uint8_t rgb[3];
    SimCamera::colourOf(v, rgb);
    return {rgb[2], rgb[1], rgb[0], 255};
}

class GrabTest : public CameraTest, public ::testing::WithParamInterface<Vendor> {
protected:
    // One small camera of the vendor, probed and sized as at start-up, then opened and started.
    CameraDriver* start(bool colourSensor, bool colourSetting, const std::function<void(SimCamera&)>& prepare = {})
    {
        cam = addCamera(GetParam(), "SERIAL-AA", W, H, colourSensor);
        if (prepare)
            prepare(*cam);
        CheckCameraID();
        gOW = W;
        gOH = H;
        SetImageGeometry(W, H, colourSetting);
        para().contrast[0] = 50; // Daheng contrast factor 0: pixels unchanged
        CameraDriver* d = openSlot(0);
        EXPECT_TRUE(d->isOpen());
        d->CameraStart();
        return d;
    }
    // Stalls the camera and waits until the driver has seen its last frame.
    void settle(CameraDriver* d)
    {
        cam->setStalled(true);
        QThread::msleep(30);
        const uint32_t produced = cam->framesProduced();
        ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() + d->framesDropped() >= produced || GetParam() == Vendor::Ids; }));
        QThread::msleep(40); // the live-memory camera may be compared once more
    }
    std::vector<unsigned char> frame() const { return std::vector<unsigned char>(size_t(gColorLen)); }
    void exchangeCase(bool colour);

    SimCameraPtr cam;
};

} // namespace

TEST_P(GrabTest, NewestFrameIsHandedOverWithTheFlag)
{
    CameraDriver* d = start(false, false);
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 3; }));
    settle(d);
    auto buf = frame();
    EXPECT_TRUE(d->takeFrame(buf.data()));
    EXPECT_TRUE(uniform(buf, greyPixel(SimCamera::pixelValue(cam->framesProduced()), false)))
        << "got " << int(buf[0]) << " want frame " << cam->framesProduced();
    // Taken: the flag is down until the next frame.
    EXPECT_FALSE(d->takeFrame(buf.data()));
    const uint32_t before = d->framesDelivered();
    cam->setStalled(false);
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() > before; }));
    EXPECT_TRUE(d->takeFrame(buf.data()));
}

TEST_P(GrabTest, MonoSensorWithTheColourSettingIsExpandedToRgba)
{
    CameraDriver* d = start(false, true);
    ASSERT_EQ(gColorLen, W * H * 4);
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 2; }));
    settle(d);
    auto buf = frame();
    d->takeFrame(buf.data());
    EXPECT_TRUE(uniform(buf, greyPixel(SimCamera::pixelValue(cam->framesProduced()), true)))
        << int(buf[0]) << ',' << int(buf[1]) << ',' << int(buf[2]) << ',' << int(buf[3]);
}

// The grab side writes each frame into the one receive buffer: a frame is
// taken only whole, never while the next one is written over it.
TEST_P(GrabTest, AFrameIsTakenOnlyWholeWhileTheNextIsWritten)
{
    // The IDS camera writes into its own memories, pausing halfway through each frame.
    CameraDriver* d = start(false, true, [](SimCamera& c) {
        c.setFramePeriodMs(1);
        c.setMidFramePauseMs(2);
    });
    auto buf = frame();
    int taken = 0;
    QElapsedTimer t;
    t.start();
    while (taken < 40 && t.elapsed() < 5000) {
        if (!d->takeFrame(buf.data()))
            continue;
        ++taken;
        ASSERT_TRUE(uniform(buf, greyPixel(buf[0], true))) << "a torn frame, take " << taken;
    }
    EXPECT_GE(taken, 10);
    // Reopened, the camera delivers into a buffer of its own open: a thread
    // of the earlier open that is still finishing never writes into it.
    const auto before = d->recvImage;
    d->CameraClose();
    ASSERT_TRUE(d->CameraOpen());
    EXPECT_NE(d->recvImage, before);
}

// The cycle takes a frame by exchange: the delivered block changes hands
// with a spare one, the mean made by the grab side comes with it, and the
// next frame is written into the spare while the taken one stays as it was.
TEST_P(GrabTest, AFrameChangesHandsWithASpareBlockAndItsMean)
{
    exchangeCase(false);
}

TEST_P(GrabTest, AColourFrameChangesHandsWithItsMean)
{
    exchangeCase(true);
}

void GrabTest::exchangeCase(bool colour)
{
    {
        CameraDriver* d = start(false, colour);
        ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 2; }));
        settle(d);
        const uint8_t value = SimCamera::pixelValue(cam->framesProduced());
        const uchar* delivered = d->recvImage->data();
        // The block changed after its delivery (the camera stalled): the mean
        // taken is the one the grab side made of the frame it delivered.
        const uint8_t later = uint8_t(value + 50);
        std::fill(d->recvImage->begin(), d->recvImage->end(), later);
        cv::Mat spare(H, W, colour ? CV_8UC4 : CV_8UC1, cv::Scalar::all(7));
        const uchar* spareBlock = spare.data;
        cv::Mat frame;
        int mean = -1;
        ASSERT_TRUE(d->exchangeFrame(spare, &frame, &mean));
        EXPECT_TRUE(spare.empty()) << "the spare went to the grab side";
        EXPECT_EQ(frame.data, delivered) << "the delivered block itself, not a copy";
        EXPECT_EQ(d->recvImage->data(), spareBlock);
        EXPECT_EQ(mean, int(value)) << "the frame's mean, made where the frame was made";
        const std::vector<unsigned char> taken(frame.data, frame.data + frame.total() * frame.elemSize());
        EXPECT_TRUE(uniform(taken, std::vector<uint8_t>{later})) << "the block itself";
        cv::Mat again(H, W, frame.type());
        EXPECT_FALSE(d->exchangeFrame(again, &frame, &mean)) << "taken: no frame until the next";
        EXPECT_FALSE(again.empty()) << "the spare stays with the caller";

        const uint32_t before = d->framesDelivered();
        cam->setStalled(false);
        ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() > before; }));
        settle(d);
        EXPECT_EQ(d->recvImage->data(), spareBlock) << "the next frame written into the spare";
        const std::vector<unsigned char> still(frame.data, frame.data + frame.total() * frame.elemSize());
        EXPECT_TRUE(uniform(still, std::vector<uint8_t>{later})) << "the taken frame is not written again";
    }
}

// The blocks change hands under the camera's lock: a frame the grab side
// begins meanwhile waits, and is then written into the spare, never into the
// block being taken (a frame torn under its judgement).
TEST_P(GrabTest, TheGrabSideWaitsWhileTheBlocksChangeHands)
{
    CameraDriver* d = start(false, false);
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 2; }));
    settle(d);
    const uint8_t value = SimCamera::pixelValue(cam->framesProduced());
    bool deliveredMeanwhile = false;
    CameraDriver::exchanging = [&](int) {
        const uint32_t before = d->framesDelivered();
        cam->setStalled(false);
        deliveredMeanwhile = waitUntil([&] { return d->framesDelivered() > before; }, 300);
    };
    struct Unhook {
        ~Unhook() { CameraDriver::exchanging = nullptr; }
    } unhook;
    cv::Mat spare(H, W, CV_8UC1, cv::Scalar(7));
    cv::Mat frame;
    ASSERT_TRUE(d->exchangeFrame(spare, &frame, nullptr));
    CameraDriver::exchanging = nullptr;
    EXPECT_FALSE(deliveredMeanwhile) << "a frame delivered while the blocks changed hands";
    const std::vector<unsigned char> taken(frame.data, frame.data + frame.total());
    EXPECT_TRUE(uniform(taken, greyPixel(value, false))) << "got " << int(taken[0]) << " want " << int(value);

    // The frame the grab side waited with comes next, whole.
    settle(d);
    auto next = this->frame();
    ASSERT_TRUE(d->takeFrame(next.data()));
    EXPECT_TRUE(uniform(next, greyPixel(SimCamera::pixelValue(cam->framesProduced()), false))) << int(next[0]);
    EXPECT_NE(next[0], value);
}

INSTANTIATE_TEST_SUITE_P(Vendors, GrabTest,
                         ::testing::Values(Vendor::Daheng, Vendor::Ids, Vendor::MindVision, Vendor::Hikvision),
                         [](const ::testing::TestParamInfo<Vendor>& i) { return std::string(vendorName(i.param)); });

// Back-ends that say each frame's size and format (the IDS camera writes
// into memory of the size set at open, checked there).
class FramedGrabTest : public GrabTest {};

TEST_P(FramedGrabTest, FrameOfTheWrongSizeIsDroppedAndReportedOnce)
{
    CameraDriver* d = start(false, false);
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 2; }));
    EXPECT_FALSE(d->hasFault());
    cam->setFrameSize(W + 16, H);
    const uint32_t dropped = d->framesDropped();
    ASSERT_TRUE(waitUntil([&] { return d->framesDropped() >= dropped + 3; }));
    auto buf = frame();
    d->takeFrame(buf.data());
    const uint32_t delivered = d->framesDelivered();
    ASSERT_TRUE(waitUntil([&] { return d->framesDropped() >= dropped + 6; }));
    EXPECT_EQ(d->framesDelivered(), delivered);
    EXPECT_FALSE(d->takeFrame(buf.data()));
    // Not a silent stream of drops: the first cause waits for the loss check.
    FaultReport f;
    ASSERT_TRUE(d->takeFault(&f));
    EXPECT_EQ(f.kind, CameraFault::FrameSize);
    if (GetParam() != Vendor::Daheng) { // the library refuses a payload larger than announced
        EXPECT_EQ(f.width, W + 16);
        EXPECT_EQ(f.height, H);
    }
    EXPECT_EQ(FaultText(0, f).left(9), QStringLiteral("Camera 1:"));
    // Back to the right size (and no SDK buffer was left unreleased): frames flow again.
    cam->setFrameSize(0, 0);
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() > delivered; }));
}

TEST_P(FramedGrabTest, FrameFormatThatCannotBeConvertedIsAFault)
{
    // Each back-end's own way of saying a wider frame: the MindVision camera
    // keeps a 16-bit output format whatever it is asked (with the colour
    // setting its buffer holds that; without, the open refuses it).
    const bool mind = GetParam() == Vendor::MindVision;
    CameraDriver* d = start(false, mind, [&](SimCamera& c) {
        if (mind)
            c.presetValue("process format", mindvision::CAMERA_MEDIA_TYPE_MONO16);
    });
    if (!mind) {
        ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 2; }));
        if (GetParam() == Vendor::Daheng)
            cam->presetValue("frame format", gx::GX_PIXEL_FORMAT_MONO10);
        else
            cam->presetValue("PixelFormat", double(mvs::PixelType_Gvsp_Mono12));
    }
    FaultReport f;
    ASSERT_TRUE(waitUntil([&] { return d->hasFault(); }));
    ASSERT_TRUE(d->takeFault(&f));
    EXPECT_EQ(f.kind, CameraFault::FrameFormat);
    EXPECT_NE(f.detail, 0);
}

INSTANTIATE_TEST_SUITE_P(Vendors, FramedGrabTest, ::testing::Values(Vendor::Daheng, Vendor::MindVision, Vendor::Hikvision),
                         [](const ::testing::TestParamInfo<Vendor>& i) { return std::string(vendorName(i.param)); });

TEST_F(CameraTest, IdsCameraThatCannotTakeTheWorkingSizeDoesNotOpen)
{
    // The size comes from the sensor information, checked once at open.
    auto small = addCamera(Vendor::Ids, "SERIAL-AA", 1024, 768);
    CheckCameraID();
    ASSERT_EQ(gCameraID, kCameraIds);
    ASSERT_EQ(gImageW, 1280);
    SetImageGeometry(1280, 1024, false);
    CameraDriver* d = openSlot(0);
    EXPECT_FALSE(d->isOpen());
    EXPECT_FALSE(small->isOpen());
    EXPECT_TRUE(d->openFailure().contains("1024 x 768"));
    EXPECT_EQ(records, QStringList{LanStr(1457).arg(1).arg(1280).arg(1024)});
}

// Back-ends whose frames come through the grab thread's own polls.
class PolledGrabTest : public GrabTest {};

TEST_P(PolledGrabTest, StopBeforeTheStartWaitEndsPollsNothing)
{
    CameraDriver* d = start(false, false);
    d->CameraStop();
    ASSERT_TRUE(d->grabThread->wait(2000));
    EXPECT_EQ(cam->framesProduced(), 0u);
    EXPECT_EQ(d->framesDelivered(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Vendors, PolledGrabTest, ::testing::Values(Vendor::Daheng, Vendor::MindVision),
                         [](const ::testing::TestParamInfo<Vendor>& i) { return std::string(vendorName(i.param)); });

class ColourGrabTest : public GrabTest {};

TEST_P(ColourGrabTest, ColourSensorDeliversRgba)
{
    CameraDriver* d = start(true, true);
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 2; }));
    settle(d);
    auto buf = frame();
    d->takeFrame(buf.data());
    EXPECT_TRUE(uniform(buf, colourPixel(SimCamera::pixelValue(cam->framesProduced()))))
        << int(buf[0]) << ',' << int(buf[1]) << ',' << int(buf[2]) << ',' << int(buf[3]);
}

TEST_P(ColourGrabTest, ColourSensorWithoutTheColourSettingDeliversGrey)
{
    CameraDriver* d = start(true, false);
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 2; }));
    settle(d);
    auto buf = frame();
    d->takeFrame(buf.data());
    EXPECT_EQ(buf.size(), size_t(W * H));
    EXPECT_TRUE(uniform(buf, greyPixel(SimCamera::pixelValue(cam->framesProduced()), false)));
}

// A camera looking at a part that does not move: its frames are handed
// over from the buffer made for the scene, and a new scene is made once.
TEST_P(ColourGrabTest, AStillSceneIsMadeOnceAndItsFramesStillCarryIt)
{
    CameraDriver* d = start(true, true, [](SimCamera& c) { c.setGrey(90); });
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 5; }));
    settle(d);
    auto buf = frame();
    EXPECT_TRUE(d->takeFrame(buf.data()));
    EXPECT_TRUE(uniform(buf, colourPixel(90)));
    EXPECT_EQ(cam->buffersFilled(), 1u);
    const uint32_t before = d->framesDelivered();
    cam->setGrey(40);
    cam->setStalled(false);
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= before + 5; }));
    settle(d);
    EXPECT_TRUE(d->takeFrame(buf.data()));
    EXPECT_TRUE(uniform(buf, colourPixel(40)));
    EXPECT_EQ(cam->buffersFilled(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Vendors, ColourGrabTest, ::testing::Values(Vendor::MindVision, Vendor::Hikvision),
                         [](const ::testing::TestParamInfo<Vendor>& i) { return std::string(vendorName(i.param)); });

TEST_F(CameraTest, AGrabThreadStuckInTheLibraryNeverHoldsTheCloseBeyondItsBound)
{
    auto cam = addCamera(Vendor::Daheng, "SERIAL-AA", 64, 48);
    CheckCameraID();
    SetImageGeometry(64, 48, false);
    openAndStart(1);
    CameraDriver* d = drivers[0].get();
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() > 0; }));
    cam->setHangMs(CameraDriver::kCloseWaitMs + 1500);
    ASSERT_TRUE(waitUntil([&] { return cam->hanging(); })) << "the thread inside the hanging call";
    QElapsedTimer t;
    t.start();
    d->CameraStop();
    d->CameraClose();
    EXPECT_LT(t.elapsed(), CameraDriver::kCloseWaitMs + 300);
    EXPECT_FALSE(cam->isOpen());
    EXPECT_EQ(CameraDriver::retiredThreads(), 1);
    // Left to finish on its own: it ends when the call returns, and nothing
    // it still had is delivered into the closed camera.
    isImageFill[0] = false;
    EXPECT_TRUE(waitUntil([&] { return CameraDriver::retiredThreads() == 0; }, 4000));
    EXPECT_FALSE(isImageFill[0]);
    // The slot opens again with a thread of its own.
    ASSERT_TRUE(d->CameraOpen());
    d->CameraStart();
    const uint32_t before = d->framesDelivered();
    EXPECT_TRUE(waitUntil([&] { return d->framesDelivered() > before; }));
}
