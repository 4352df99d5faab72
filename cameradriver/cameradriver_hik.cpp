// The Hikvision MVS back-end: opening a camera (by serial or list position),
// its defaults restore, and the frames and exceptions its library calls back with.
#include "cameradriver/cameradriver.h"
#include "platform/threadpriority.h"
#include "cameradriver/cameradriver_internal.h"

#include "cameradriver/cameratexts.h"
#include "cameradriver/framecopy.h"
#include "params/lanstr.h"
#include "platform/host.h"

#include <cstring>

using namespace drv;

namespace {

bool eightBitHik(mvs::MvGvspPixelType type)
{
    switch (type) {
    case mvs::PixelType_Gvsp_Mono8:
    case mvs::PixelType_Gvsp_BayerGR8:
    case mvs::PixelType_Gvsp_BayerRG8:
    case mvs::PixelType_Gvsp_BayerGB8:
    case mvs::PixelType_Gvsp_BayerBG8:
        return true;
    default:
        return false;
    }
}

} // namespace

bool CameraDriver::openHik(const QByteArray& serial)
{
    using namespace mvs;
    MV_CC_DEVICE_INFO* dev = nullptr;
    const int listed = int(qMin(gDevList.nDeviceNum, MV_MAX_DEVICE_NUM));
    // GigE and USB cameras alike are known by the serial of their list entry.
    auto serialOf = [](const MV_CC_DEVICE_INFO& d) {
        size_t size = 0;
        const unsigned char* field = SerialField(d, &size);
        return QByteArray(reinterpret_cast<const char*>(field), int(strnlen(reinterpret_cast<const char*>(field), size)));
    };
    // Wherever the library lists it: a camera plugged in later may come first.
    QVector<QByteArray> serials;
    for (int i = 0; i < listed; ++i)
        serials << (gDevList.pDeviceInfo[i] ? serialOf(*gDevList.pDeviceInfo[i]) : QByteArray());
    const int index = PickListed(cameraIndex, kCameraHik, serials, serial);
    if (index >= 0)
        dev = gDevList.pDeviceInfo[index];
    if (!dev)
        return false;
    hikDeviceInfo = dev;
    // A copy: the list entry belongs to the library and goes with the next enumeration.
    deviceSerial_ = serialOf(*dev);
    if (MV_CC_CreateHandle(&hikDevice, dev) != MV_OK) {
        hikDevice = nullptr;
        return false;
    }
    if (MV_CC_OpenDevice(hikDevice, MV_ACCESS_Exclusive, 0) != MV_OK) {
        MV_CC_DestroyHandle(hikDevice);
        hikDevice = nullptr;
        return false;
    }
    MV_CC_SetEnumValue(hikDevice, "UserSetSelector", 0);
    MV_CC_SetCommandValue(hikDevice, "UserSetLoad");
    MV_CC_SetBoolValue(hikDevice, "SharpnessEnable", true);
    MV_CC_SetBoolValue(hikDevice, "GammaEnable", true);
    grabState = newGrabState();
    grabState->hikDevice = hikDevice;
    // The camera's stamps count at the rate it gives (GigE Vision's
    // timestamp tick); one that gives none is timed by the callbacks.
    MVCC_INTVALUE_EX tick;
    std::memset(&tick, 0, sizeof tick);
    if (MV_CC_GetIntValueEx(hikDevice, "GevTimestampTickFrequency", &tick) == MV_OK && tick.nCurValue > 0)
        grabState->captureClock.setCounter(64, 1, tick.nCurValue);
    const bool rgb = gSensorColor && colour_;
    grabState->hikConverts = rgb;
    MV_CC_PIXEL_CONVERT_PARAM& c = grabState->hikConvert;
    std::memset(&c, 0, sizeof c);
    c.nWidth = (unsigned short)imageW_;
    c.nHeight = (unsigned short)imageH_;
    c.nSrcDataLen = unsigned(imageLen_);
    c.nDstLen = unsigned(imageLen_);
    c.nDstBufferSize = unsigned(colorLen_);
    // The grab state is the callback's user: it outlives the callbacks,
    // which end with stop-grabbing.
    MV_CC_RegisterImageCallBack(hikDevice, &CameraDriver::ImageCallBack, grabState.get());
    // A camera gone says so here, whatever the trigger mode: frames alone
    // cannot tell a disconnected camera from one waiting for its trigger.
    MV_CC_RegisterExceptionCallBack(hikDevice, &CameraDriver::ExceptionCallBack, grabState.get());
    MV_CC_SetEnumValue(hikDevice, "PixelFormat",
                       unsigned(rgb ? PixelType_Gvsp_BayerRG8 : PixelType_Gvsp_Mono8));
    return true;
}

RestoreAnswer CameraDriver::restoreHik(const RestoreInputs& in)
{
    using namespace mvs;
    RestoreAnswer a;
    restoreStop();
    MV_CC_SetEnumValue(hikDevice, "UserSetSelector", 0);
    MV_CC_SetCommandValue(hikDevice, "UserSetLoad");
    MV_CC_SetEnumValue(hikDevice, "PixelFormat", in.hikFormat);
    // The user set loaded brings its own trigger mode.
    if (in.externalTrigger) {
        MV_CC_SetEnumValue(hikDevice, "TriggerMode", 1);
        MV_CC_SetEnumValue(hikDevice, "TriggerSource", 0);
    } else {
        MV_CC_SetEnumValue(hikDevice, "TriggerMode", 0);
    }
    restoreStart();
    a.restored = true;
    MVCC_FLOATVALUE f{};
    if (MV_CC_GetFloatValue(hikDevice, "ExposureTime", &f) == MV_OK)
        a.exposure = int(f.fCurValue / 1000);
    if (MV_CC_GetFloatValue(hikDevice, "Gain", &f) == MV_OK)
        a.gain = readBack(f.fCurValue, f.fMin, f.fMax, 64);
    MVCC_INTVALUE i{};
    if (MV_CC_GetSharpness(hikDevice, &i) == MV_OK)
        a.sharp = readBack(double(i.nCurValue), double(i.nMin), double(i.nMax), 100);
    if (MV_CC_GetFloatValue(hikDevice, "Gamma", &f) == MV_OK)
        a.gamma = readBack(f.fCurValue, f.fMin, f.fMax, 250);
    return a;
}

void CameraDriver::ImageCallBack(unsigned char* data, mvs::MV_FRAME_OUT_INFO* info, void* user)
{
    const int64_t returned = returnedNowMs();
    if (!info || !user)
        return;
    // The library's thread may have been made by a restore job running
    // lower: once per thread it takes the normal priority back.
    thread_local const bool normal = platform::keepNormalPriority();
    (void)normal;
    auto* g = static_cast<GrabState*>(user);
    g->owner->hikFrame(*g, data, info, returned);
}

void CameraDriver::ExceptionCallBack(unsigned int type, void* user)
{
    if (type != mvs::MV_EXCEPTION_DEV_DISCONNECT || !user)
        return;
    auto* g = static_cast<GrabState*>(user);
    g->owner->grabFault(*g, {CameraFault::DeviceGone, 0, 0, int64_t(type)});
}

void CameraDriver::hikFrame(GrabState& g, const unsigned char* data, const mvs::MV_FRAME_OUT_INFO* info,
                            int64_t returnedMs)
{
    if (!data)
        return;
    frameReturned(g, uint64_t(info->nDevTimeStampHigh) << 32 | info->nDevTimeStampLow, returnedMs);
    if (info->nWidth != g.width || info->nHeight != g.height || info->nFrameLen < imageLen_) {
        dropFrame(g, {CameraFault::FrameSize, info->nWidth, info->nHeight, 0});
        return;
    }
    if (g.hikConverts) {
        // RGB into the start of the next frame's buffer, made 4 bytes per pixel in place.
        mvs::MV_CC_PIXEL_CONVERT_PARAM& c = g.hikConvert;
        c.enSrcPixelType = info->enPixelType;
        c.pSrcData = const_cast<unsigned char*>(data);
        c.nSrcDataLen = info->nFrameLen;
        c.enDstPixelType = mvs::PixelType_Gvsp_RGB8_Packed;
        if (!beginFrame(g))
            return;
        c.pDstBuffer = g.colorBuffer->data();
        c.nDstBufferSize = unsigned(g.colorBuffer->size());
        if (mvs::MV_CC_ConvertPixelType(g.hikDevice, &c) != mvs::MV_OK || c.nDstLen < imageLen_ * 3) {
            dropFrame(g, {CameraFault::FrameFormat, 0, 0, info->enPixelType});
            return;
        }
        framecopy::rgbToRgb32InPlace(g.colorBuffer->data(), imageLen_);
        deliverStaged(g);
        return;
    }
    // An 8-bit frame (a colour sensor with the colour setting off sends its
    // Bayer plane as it is); anything wider cannot be read as bytes.
    if (!eightBitHik(info->enPixelType)) {
        dropFrame(g, {CameraFault::FrameFormat, 0, 0, info->enPixelType});
        return;
    }
    deliverGrey(g, data, size_t(g.width));
}
