// The Daheng Galaxy back-end: opening a camera (by serial or list position)
// with its window on the sensor, and polling its frames.
#include "cameradriver/cameradriver.h"
#include "cameradriver/cameradriver_internal.h"

#include "cameradriver/cameratexts.h"
#include "cameradriver/framecopy.h"
#include "params/lanstr.h"
#include "platform/host.h"

#include <QDebug>
#include <vector>

using namespace drv;

namespace {

bool eightBitGx(int32_t format)
{
    switch (format) {
    case gx::GX_PIXEL_FORMAT_MONO8:
    case gx::GX_PIXEL_FORMAT_BAYER_GR8:
    case gx::GX_PIXEL_FORMAT_BAYER_RG8:
    case gx::GX_PIXEL_FORMAT_BAYER_GB8:
    case gx::GX_PIXEL_FORMAT_BAYER_BG8:
        return true; // one byte per pixel, delivered as grey like the maker's sample
    default:
        return false;
    }
}

// The serials of the device list the library enumerated last, in the order
// of GXOpenDeviceByIndex (index + 1); false when it cannot be read.
bool dahengListedSerials(QVector<QByteArray>* serials)
{
    std::vector<gx::GX_DEVICE_BASE_INFO> list(size_t(qMax(kCameraSlots, gFindCamera) + 8));
    size_t bytes = list.size() * sizeof(gx::GX_DEVICE_BASE_INFO);
    if (gx::GXGetAllDeviceBaseInfo(list.data(), &bytes) != gx::GX_STATUS_SUCCESS)
        return false;
    const size_t n = qMin(list.size(), bytes / sizeof(gx::GX_DEVICE_BASE_INFO));
    serials->clear();
    for (size_t i = 0; i < n; ++i)
        *serials << fixedText(list[i].szSN);
    return true;
}

} // namespace

bool CameraDriver::openDaheng(const QByteArray& serial)
{
    using namespace gx;
    GX_STATUS st;
    const bool bound = SerialBinds(kCameraDaheng, serial);
    QByteArray listedSerial;
    if (bound) {
        QByteArray content = serial;
        GX_OPEN_PARAM p{content.data(), GX_OPEN_SN, GX_ACCESS_EXCLUSIVE};
        st = GXOpenDevice(&p, &gxDevice);
    } else {
        // Never a camera bound to another slot; without a readable list, the
        // slot's own position.
        QVector<QByteArray> serials;
        int index = cameraIndex;
        if (dahengListedSerials(&serials)) {
            index = PickListed(cameraIndex, kCameraDaheng, serials, serial);
            if (index >= 0)
                listedSerial = serials[index];
        }
        st = index < 0 ? GX_STATUS_NOT_FOUND_DEVICE : GXOpenDeviceByIndex(uint32_t(index + 1), &gxDevice);
    }
    if (st != GX_STATUS_SUCCESS) {
        gxDevice = nullptr;
        return false;
    }
    GXSetInt(gxDevice, kFeature0BBB, 0);
    // Binning and decimation another program left on would shrink the
    // frames: both 1 (the whole sensor), or for the binned working size 2 x 2
    // binning alone (decimation on top would halve the frames once more). A
    // camera without them refuses the write and needs none.
    const bool binning = imageW_ * 2 == gOW;
    for (GX_FEATURE_ID f : {kBinningHorizontal, kBinningVertical})
        GXSetInt(gxDevice, f, binning ? 2 : 1);
    for (GX_FEATURE_ID f : {kDecimationHorizontal, kDecimationVertical})
        GXSetInt(gxDevice, f, 1);
    // A camera takes an offset only where the window still fits its current
    // width (and a width only where it fits the current offset): offsets to
    // 0 first, then the size, then the centring offsets.
    const int64_t x = binning ? 0 : (gOW - imageW_) / 2;
    const int64_t y = binning ? 0 : (gOH - imageH_) / 2;
    const std::pair<GX_FEATURE_ID, int64_t> window[] = {{GX_INT_OFFSET_X, 0},       {GX_INT_OFFSET_Y, 0},
                                                        {GX_INT_WIDTH, imageW_},    {GX_INT_HEIGHT, imageH_},
                                                        {GX_INT_OFFSET_X, x},       {GX_INT_OFFSET_Y, y}};
    for (const auto& step : window) {
        const GX_STATUS ws = GXSetInt(gxDevice, step.first, step.second);
        if (ws != GX_STATUS_SUCCESS) {
            const QString text =
                LanStr(cameratext::kDahengWindow).arg(cameraIndex + 1).arg(imageW_).arg(imageH_).arg(x).arg(y).arg(ws);
            failOpen(text);
            host::insertRecord(text);
            GXCloseDevice(gxDevice);
            gxDevice = nullptr;
            return false;
        }
    }
    GXSetEnum(gxDevice, GX_ENUM_SHARPNESS_MODE, GX_SHARPNESS_MODE_ON);
    GXSetBool(gxDevice, GX_BOOL_GAMMA_ENABLE, true);
    // The library writes a whole payload into our buffer: it must fit, or
    // every frame would be refused (or worse). Checked once, here.
    int64_t payload = 0;
    if (GXGetInt(gxDevice, GX_INT_PAYLOAD_SIZE, &payload) != GX_STATUS_SUCCESS || payload <= 0
        || uint64_t(payload) > imageLen_) {
        failOpen(QStringLiteral("payload %1 bytes, frame buffer %2").arg(payload).arg(imageLen_));
        host::insertRecord(LanStr(cameratext::kWorkingSize).arg(cameraIndex + 1).arg(imageW_).arg(imageH_));
        GXCloseDevice(gxDevice);
        gxDevice = nullptr;
        return false;
    }
    deviceSerial_ = bound ? serial : listedSerial;
    grabState = newGrabState();
    grabState->gxDevice = gxDevice;
    grabState->rawFrame.assign(imageLen_, 0);
    // The frames' stamps count at the camera's own rate; a camera that does
    // not give it is timed by the library's returns.
    int64_t tickHz = 0;
    if (GXGetInt(gxDevice, GX_INT_TIMESTAMP_TICK_FREQUENCY, &tickHz) == GX_STATUS_SUCCESS && tickHz > 0)
        grabState->captureClock.setCounter(64, 1, tickHz);
    // A camera gone says so here, whatever the frames do: Daheng cameras
    // free-run, and a frame call may only time out. Older libraries lack it.
    if (Has("GXRegisterDeviceOfflineCallback")
        && GXRegisterDeviceOfflineCallback(gxDevice, grabState.get(), &CameraDriver::DahengOfflineCallBack,
                                           &grabState->gxOffline)
            != GX_STATUS_SUCCESS)
        grabState->gxOffline = nullptr;
    return true;
}

void CameraDriver::DahengOfflineCallBack(void* user)
{
    if (!user)
        return;
    auto* g = static_cast<GrabState*>(user);
    g->owner->grabFault(*g, {CameraFault::DeviceGone, 0, 0, gx::GX_STATUS_OFFLINE});
}

void CameraDriver::grabDaheng(GrabState& g)
{
    using namespace gx;
    g.gxFrame.pImgBuf = g.rawFrame.data();
    const uint32_t run = g.acquisition.load();
    const GX_STATUS st = GXGetImage(g.gxDevice, &g.gxFrame, 100);
    const int64_t returned = returnedNowMs();
    const bool current = g.stillAcquiring(run);
    if (st == GX_STATUS_NEED_MORE_BUFFER) {
        dropFrame(g, {CameraFault::FrameSize, 0, 0, 0});
        return;
    }
    // A camera gone is lost at once, whatever the trigger mode: without
    // frames, hardware-triggered cameras would never start a cycle to notice.
    if ((st == GX_STATUS_OFFLINE || st == GX_STATUS_NOT_FOUND_DEVICE) && current) {
        grabFault(g, {CameraFault::DeviceGone, 0, 0, st});
        return;
    }
    noteReadStatus(g, st != GX_STATUS_SUCCESS && st != GX_STATUS_TIMEOUT, current);
    if (st != GX_STATUS_SUCCESS || g.gxFrame.nStatus != GX_FRAME_STATUS_SUCCESS)
        return; // no frame in time, or an incomplete one
    frameReturned(g, g.gxFrame.nTimestamp, returned);
    if (g.gxFrame.nWidth != g.width || g.gxFrame.nHeight != g.height || g.gxFrame.nImgSize != int32_t(imageLen_)) {
        dropFrame(g, {CameraFault::FrameSize, g.gxFrame.nWidth, g.gxFrame.nHeight, 0});
        return;
    }
    if (!eightBitGx(g.gxFrame.nPixelFormat)) {
        dropFrame(g, {CameraFault::FrameFormat, 0, 0, g.gxFrame.nPixelFormat});
        return;
    }
    int contrast = 0;
    {
        std::lock_guard<std::mutex> lock(pMutex[cameraIndex]);
        contrast = gContrast[cameraIndex];
    }
    // Into the start of the next frame, made colour in place when it has to be.
    if (!beginFrame(g))
        return;
    DxContrast(g.rawFrame.data(), g.colorBuffer->data(), int32_t(imageLen_), contrast);
    if (colour_)
        framecopy::greyToRgb32InPlace(g.colorBuffer->data(), imageLen_);
    deliverStaged(g);
}
