// The IDS uEye back-end: opening a camera (by serial or device id) with its
// sequence of image memories, and taking the frames the camera finished.
#include "cameradriver/cameradriver.h"
#include "cameradriver/cameradriver_internal.h"

#include "cameradriver/cameratexts.h"
#include "params/lanstr.h"
#include "platform/host.h"

#include <QDebug>
#include <chrono>
#include <cstddef>
#include <QVector>
#include <vector>

using namespace drv;

namespace {

// The cameras the library lists now, with the device ids it gave them;
// *ok false when the list cannot be read.
std::vector<ueye::UEYE_CAMERA_INFO> idsCameras(bool* ok)
{
    using namespace ueye;
    *ok = false;
    INT n = 0;
    if (is_GetNumberOfCameras(&n) != IS_SUCCESS || n < 0)
        return {};
    *ok = true;
    if (n == 0)
        return {};
    // The count, then n entries from offset 4.
    std::vector<uint32_t> room(1 + (sizeof(UEYE_CAMERA_INFO) * size_t(n) + 3) / 4);
    auto* list = reinterpret_cast<UEYE_CAMERA_LIST*>(room.data());
    list->dwCount = ULONG(n);
    if (is_GetCameraList(list) != IS_SUCCESS) {
        *ok = false;
        return {};
    }
    const auto* entries =
        reinterpret_cast<const UEYE_CAMERA_INFO*>(reinterpret_cast<const char*>(room.data()) + offsetof(UEYE_CAMERA_LIST, uci));
    const int listed = qMin(int(list->dwCount), n);
    return std::vector<UEYE_CAMERA_INFO>(entries, entries + qMax(0, listed));
}

} // namespace

bool CameraDriver::openIds(const QByteArray& serial)
{
    using namespace ueye;
    // By the device id the library gives the camera: ids need not run 1..n.
    bool listed = false;
    const std::vector<UEYE_CAMERA_INFO> cameras = idsCameras(&listed);
    if (!listed) {
        failOpen(QStringLiteral("the camera list cannot be read"));
        return false;
    }
    QVector<QByteArray> serials;
    for (const UEYE_CAMERA_INFO& c : cameras)
        serials << fixedText(c.SerNo);
    const int index = PickListed(cameraIndex, kCameraIds, serials, serial);
    if (index < 0)
        return false;
    HIDS h = HIDS(cameras[size_t(index)].dwDeviceID) | IS_USE_DEVICE_ID;
    if (is_InitCamera(&h, nullptr) != IS_SUCCESS)
        return false;
    if (SerialBinds(kCameraIds, serial)) {
        // Renumbered between the list and the open: not the bound camera.
        CAMINFO info{};
        if (is_GetCameraInfo(h, &info) != IS_SUCCESS || fixedText(info.SerNo) != serial) {
            is_ExitCamera(h);
            return false;
        }
    }
    ueyeCamera = h;
    CAMINFO info{};
    if (is_GetCameraInfo(ueyeCamera, &info) == IS_SUCCESS)
        deviceSerial_ = fixedText(info.SerNo);
    auto refuse = [&](const QString& why) {
        failOpen(why);
        host::insertRecord(LanStr(cameratext::kWorkingSize).arg(cameraIndex + 1).arg(imageW_).arg(imageH_));
        freeIdsMemories();
        is_ExitCamera(ueyeCamera);
        return false;
    };
    // The working size comes from the sensor information: a sensor smaller
    // than the working size cannot deliver it.
    SENSORINFO sensor{};
    if (is_GetSensorInfo(ueyeCamera, &sensor) != IS_SUCCESS)
        return refuse(QStringLiteral("no sensor information"));
    if (int(sensor.nMaxWidth) < imageW_ || int(sensor.nMaxHeight) < imageH_)
        return refuse(QStringLiteral("sensor %1 x %2").arg(sensor.nMaxWidth).arg(sensor.nMaxHeight));
    ueyeColorMode = IS_CM_MONO8;
    ueyeBitsPerPixel = 8;
    is_SetColorMode(ueyeCamera, ueyeColorMode);
    // The camera writes its frames in turn into a sequence of memories and
    // skips one that is locked: a finished frame is copied out locked, whole,
    // while the camera writes the next into another.
    freeIdsMemories();
    for (int k = 0; k < kIdsMemories; ++k) {
        char* memory = nullptr;
        int id = 0;
        if (is_AllocImageMem(ueyeCamera, imageW_, imageH_, ueyeBitsPerPixel, &memory, &id) != IS_SUCCESS || !memory)
            return refuse(QStringLiteral("no image memory"));
        ueyeMemories.emplace_back(memory, id);
        if (is_AddToSequence(ueyeCamera, memory, id) != IS_SUCCESS)
            return refuse(QStringLiteral("image memory sequence refused"));
    }
    ueyeMemory = ueyeMemories.front().first;
    ueyeMemoryId = ueyeMemories.front().second;
    INT pitch = 0, x = 0, y = 0, bits = 0;
    if (is_InquireImageMem(ueyeCamera, ueyeMemory, ueyeMemoryId, &x, &y, &bits, &pitch) != IS_SUCCESS || pitch < imageW_)
        return refuse(QStringLiteral("image memory pitch %1").arg(pitch));
    if (is_EnableEvent(ueyeCamera, IS_SET_EVENT_FRAME) != IS_SUCCESS)
        return refuse(QStringLiteral("no frame event"));
    // The image size is the area of interest from the sensor's corner; the
    // camera keeps it, so it is set and checked here once, not per frame.
    IS_RECT aoi{0, 0, imageW_, imageH_};
    is_AOI(ueyeCamera, IS_AOI_IMAGE_SET_AOI, &aoi, sizeof aoi);
    IS_RECT now{};
    if (is_AOI(ueyeCamera, IS_AOI_IMAGE_GET_AOI, &now, sizeof now) != IS_SUCCESS || now.s32Width != imageW_
        || now.s32Height != imageH_)
        return refuse(QStringLiteral("area of interest %1 x %2").arg(now.s32Width).arg(now.s32Height));
    double off = 0.0, unused = 0.0;
    is_SetAutoParameter(ueyeCamera, IS_SET_ENABLE_AUTO_GAIN, &off, &unused);
    off = 0.0;
    is_SetAutoParameter(ueyeCamera, IS_SET_ENABLE_AUTO_SHUTTER, &off, &unused);
    is_SetHardwareGamma(ueyeCamera, 1);
    // The parameter's size goes with it, so a library that expects another
    // type refuses the call instead of misreading the value.
    UINT clock = 5;
    is_PixelClock(ueyeCamera, IS_PIXELCLOCK_CMD_SET, &clock, sizeof clock);
    grabState = newGrabState();
    grabState->ueyeCamera = ueyeCamera;
    grabState->ueyePitch = pitch;
    grabState->ueyeSerial = deviceSerial_;
    return true;
}

void CameraDriver::freeIdsMemories()
{
    using namespace ueye;
    if (!ueyeMemories.empty()) {
        is_DisableEvent(ueyeCamera, IS_SET_EVENT_FRAME);
        is_ClearSequence(ueyeCamera);
    }
    for (const auto& m : ueyeMemories)
        is_FreeImageMem(ueyeCamera, m.first, m.second);
    ueyeMemories.clear();
    ueyeMemory = nullptr;
    ueyeMemoryId = 0;
}

void CameraDriver::grabIds(GrabState& g)
{
    using namespace ueye;
    checkIdsPresence(g);
    const uint32_t run = g.acquisition.load();
    const INT st = is_WaitEvent(g.ueyeCamera, IS_SET_EVENT_FRAME, 100);
    const int64_t returned = returnedNowMs();
    noteReadStatus(g, st != IS_SUCCESS && st != IS_TIMED_OUT, g.stillAcquiring(run));
    if (st != IS_SUCCESS)
        return;
    frameReturned(g, 0, returned); // the library gives no stamp
    INT number = 0;
    char* writing = nullptr;
    char* last = nullptr;
    if (is_GetActSeqBuf(g.ueyeCamera, &number, &writing, &last) != IS_SUCCESS || !last || last == writing)
        return;
    if (is_LockSeqBuf(g.ueyeCamera, IS_IGNORE_PARAMETER, last) != IS_SUCCESS)
        return;
    // Locked, the memory is not written again; unless the camera had begun
    // writing it before the lock, the frame in it is whole.
    char* lastNow = nullptr;
    if (is_GetActSeqBuf(g.ueyeCamera, &number, &writing, &lastNow) == IS_SUCCESS && writing != last)
        deliverGrey(g, reinterpret_cast<const unsigned char*>(last), size_t(g.ueyePitch));
    is_UnlockSeqBuf(g.ueyeCamera, IS_IGNORE_PARAMETER, last);
}

void CameraDriver::checkIdsPresence(GrabState& g)
{
    using namespace ueye;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (g.ueyeSerial.isEmpty() || now - g.idsCheckedMs < 1000)
        return;
    g.idsCheckedMs = now;
    // The camera list names every camera connected; a call that fails tells nothing.
    bool listed = false;
    const std::vector<UEYE_CAMERA_INFO> cameras = idsCameras(&listed);
    if (!listed)
        return;
    bool present = false;
    for (const UEYE_CAMERA_INFO& c : cameras)
        present = present || fixedText(c.SerNo) == g.ueyeSerial;
    // Twice in a row, a second apart: a camera plugged in between the count
    // and the list does not make another one seem gone.
    g.idsMissing = present ? 0 : g.idsMissing + 1;
    if (g.idsMissing >= 2 && g.acquiring())
        grabFault(g, {CameraFault::DeviceGone, 0, 0, 0});
}
