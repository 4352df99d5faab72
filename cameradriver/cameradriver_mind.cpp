// The MindVision back-end: opening a camera (by serial or list position),
// its working size and output format, its defaults restore, and polling and
// processing its frames.
#include "cameradriver/cameradriver.h"
#include "cameradriver/cameradriver_internal.h"

#include "cameradriver/camerathread.h"
#include "cameradriver/cameratexts.h"
#include "cameradriver/framecopy.h"
#include "params/lanstr.h"
#include "platform/host.h"

#include <QDebug>
#include <cstring>

using namespace drv;

int CameraDriver::mindSensorWidth() const
{
    return mindCapability.sResolutionRange.iWidthMax > 0 ? mindCapability.sResolutionRange.iWidthMax : gOW;
}

int CameraDriver::applyMindGeometry(bool* greyByLibrary)
{
    using namespace mindvision;
    // The window is centred on this camera's own sensor; a camera too small
    // for the working size refuses it.
    const int sensorW = mindSensorWidth();
    const int sensorH = mindCapability.sResolutionRange.iHeightMax > 0 ? mindCapability.sResolutionRange.iHeightMax : gOH;
    tSdkImageResolution r{};
    if (gImageResolution.iWidth > 0 && gImageResolution.iWidth == imageW_ && gImageResolution.iHeight == imageH_) {
        r = gImageResolution;
    } else {
        r.iIndex = kCustomResolution;
        r.iHOffsetFOV = (sensorW - imageW_) / 2;
        r.iVOffsetFOV = (sensorH - imageH_) / 2;
        r.iWidthFOV = r.iWidth = imageW_;
        r.iHeightFOV = r.iHeight = imageH_;
    }
    // Each call only while every one before it was taken.
    int st = CameraSetImageResolution(mindCamera, &r);
    if (gSensorColor) {
        const UINT format = colour_ ? CAMERA_MEDIA_TYPE_RGB8 : CAMERA_MEDIA_TYPE_MONO8;
        if (st == CAMERA_STATUS_SUCCESS)
            st = CameraSetWbMode(mindCamera, 0);
        if (sensorW == 2048) {
            if (st == CAMERA_STATUS_SUCCESS)
                st = CameraSetIspOutFormat(mindCamera, format);
            if (st == CAMERA_STATUS_SUCCESS)
                st = CameraSetMonochrome(mindCamera, colour_ ? 0 : 1);
        } else {
            if (st == CAMERA_STATUS_SUCCESS)
                st = setMindMediaType(greyByLibrary);
            if (st == CAMERA_STATUS_SUCCESS)
                st = CameraSetIspOutFormat(mindCamera, format);
        }
    } else {
        if (st == CAMERA_STATUS_SUCCESS)
            st = CameraSetIspOutFormat(mindCamera, CAMERA_MEDIA_TYPE_MONO8);
        if (st == CAMERA_STATUS_SUCCESS)
            st = CameraSetMonochrome(mindCamera, 0);
    }
    return st;
}

int CameraDriver::setMindMediaType(bool* greyByLibrary)
{
    using namespace mindvision;
    // The list is the camera's own and as long as it is: the entry is found
    // by its format code, an 8-bit Bayer plane with colour, grey without.
    const auto* list = static_cast<const tSdkMediaType*>(mindCapability.pMediaTypeDesc);
    const int count = list ? mindCapability.iMediaTypdeDesc : 0;
    for (int i = 0; i < count; ++i) {
        const UINT code = list[i].iMediaType;
        const bool bayer8 = code == CAMERA_MEDIA_TYPE_BAYGR8 || code == CAMERA_MEDIA_TYPE_BAYRG8
            || code == CAMERA_MEDIA_TYPE_BAYGB8 || code == CAMERA_MEDIA_TYPE_BAYBG8;
        if (colour_ ? bayer8 : code == CAMERA_MEDIA_TYPE_MONO8)
            return CameraSetMediaType(mindCamera, i);
    }
    // None: the camera keeps its own, and with grey asked for the library
    // turns its colour frames into grey (the output format set next).
    if (!colour_ && greyByLibrary)
        *greyByLibrary = true;
    return CAMERA_STATUS_SUCCESS;
}

void CameraDriver::noteGreyByLibrary()
{
    if (greyByLibrarySaid().contains(cameraIndex))
        return;
    greyByLibrarySaid().insert(cameraIndex);
    const QString text = LanStr(cameratext::kMediaNoMono).arg(cameraIndex + 1);
    qInfo().noquote() << text;
    host::insertRecord(text);
}

bool CameraDriver::openMind(const QByteArray& serial)
{
    using namespace mindvision;
    // Wherever the library lists it: a camera plugged in later may come first.
    QVector<QByteArray> serials;
    for (int i = 0; i < gCListCount; ++i)
        serials << fixedText(gCList[i].acSn);
    const int index = PickListed(cameraIndex, kCameraMind, serials, serial);
    tSdkCameraDevInfo* entry = index >= 0 ? &gCList[index] : nullptr;
    if (entry && SerialBinds(kCameraMind, serial))
        host::insertRecord(LanStr(cameratext::kMindOpen).arg(cameraIndex + 1).arg(QString::fromLatin1(serial)));
    int status = -1;
    if (entry)
        status = CameraInit(entry, -1, -1, &mindCamera);
    if (status != CAMERA_STATUS_SUCCESS) {
        host::insertRecord(LanStr(cameratext::kMindFail).arg(status));
        mindCamera = 0;
        return false;
    }
    deviceSerial_ = fixedText(entry->acSn);
    std::memset(&mindCapability, 0, sizeof mindCapability);
    CameraGetCapability(mindCamera, &mindCapability);
    // A camera that cannot be given the working size and format would send
    // frames of another kind: it is not opened.
    auto fail = [&](int st, const QString& why) {
        host::insertRecord(LanStr(cameratext::kMindFail).arg(st));
        failOpen(why);
        CameraUnInit(mindCamera);
        mindCamera = 0;
        return false;
    };
    bool greyByLibrary = false;
    int st = applyMindGeometry(&greyByLibrary);
    if (greyByLibrary)
        noteGreyByLibrary();
    if (st == CAMERA_STATUS_SUCCESS)
        st = CameraSetMirror(mindCamera, MIRROR_DIRECTION_HORIZONTAL, 0);
    if (st == CAMERA_STATUS_SUCCESS)
        st = CameraSetMirror(mindCamera, MIRROR_DIRECTION_VERTICAL, 0);
    if (st == CAMERA_STATUS_SUCCESS)
        st = CameraSetFrameSpeed(mindCamera, 0);
    if (st != CAMERA_STATUS_SUCCESS)
        return fail(st, QStringLiteral("working size %1 x %2 and output format refused, status %3")
                            .arg(imageW_)
                            .arg(imageH_)
                            .arg(st));
    // The image processor writes as many bytes per pixel as its output
    // format has: the buffer is sized by the format the camera reports back.
    UINT format = 0;
    const int bytes = CameraGetIspOutFormat(mindCamera, &format) != CAMERA_STATUS_SUCCESS ? 0
        : format == CAMERA_MEDIA_TYPE_MONO8                                               ? 1
        : format == CAMERA_MEDIA_TYPE_MONO16                                              ? 2
        : format == CAMERA_MEDIA_TYPE_RGB8 || format == CAMERA_MEDIA_TYPE_BGR8            ? 3
        : format == CAMERA_MEDIA_TYPE_RGBA8 || format == CAMERA_MEDIA_TYPE_BGRA8          ? 4
                                                                                          : 0;
    // The processor writes into the next frame's buffer: without the colour
    // setting that holds one byte per pixel only.
    if (bytes == 0 || (!colour_ && bytes > 1)) {
        failOpen(QStringLiteral("output format 0x%1 cannot be used").arg(format, 8, 16, QLatin1Char('0')));
        host::insertRecord(LanStr(cameratext::kFrameFormat)
                               .arg(cameraIndex + 1)
                               .arg(QStringLiteral("0x%1").arg(format, 8, 16, QLatin1Char('0'))));
        CameraUnInit(mindCamera);
        mindCamera = 0;
        return false;
    }
    grabState = newGrabState();
    grabState->mindCamera = mindCamera;
    grabState->processBytes = bytes;
    grabState->captureClock.setCounter(32, 1, 10000); // uiTimeStamp: 0.1 ms
    // The processor writes as many bytes per pixel as its output format has,
    // whatever was asked of it (a defaults load changes the format): grey
    // frames are processed into room for the widest, 4 bytes per pixel, and
    // refused unless grey. With colour the frame's own buffer has that room.
    if (!colour_)
        grabState->mindProcessed.assign(imageLen_ * 4, 0);
    return true;
}

bool CameraDriver::mindGainRange(int* mn, int* mx) const
{
    // The auto-exposure gain range where the library has the call, else the
    // analog gain range of the capability.
    if (mindvision::Has("CameraGetAeAnalogGainRange")
        && mindvision::CameraGetAeAnalogGainRange(mindCamera, mn, mx) == mindvision::CAMERA_STATUS_SUCCESS)
        return true;
    *mn = int(mindCapability.sExposeDesc.uiAnalogGainMin);
    *mx = int(mindCapability.sExposeDesc.uiAnalogGainMax);
    return *mx > *mn;
}

void CameraDriver::setMindShading(bool on)
{
    // Older libraries lack the call, and a camera may refuse it: either way
    // the camera keeps its own shading, and the operator hears of it once.
    char result[64] = {};
    if (!mindvision::Has("CameraCommonCall")
        || mindvision::CameraCommonCall(mindCamera, on ? "set_awdr_enable(true)" : "set_awdr_enable(false)", result,
                                        sizeof result)
            != mindvision::CAMERA_STATUS_SUCCESS)
        TellCameraKeeps(cameraIndex, cameratext::kSettingShading);
}

RestoreAnswer CameraDriver::restoreMind(const RestoreInputs& in)
{
    using namespace mindvision;
    RestoreAnswer a;
    const int c = cameraIndex;
    restoreStop();
    // The grab thread ends its poll before the camera's set is replaced: no
    // frame is processed while the output format changes under it.
    if (grabThread && grabThread->isRunning() && !grabThread->waitEnd(kStartWaitMs)) {
        a.told << LanStr(cameratext::kRestoreBusy).arg(c + 1);
        restoreStart(); // reports the stuck thread as a fault of the camera
        return a;
    }
    const int loaded = CameraLoadParameter(mindCamera, PARAMETER_TEAM_DEFAULT);
    if (loaded != CAMERA_STATUS_SUCCESS) {
        // Nothing was restored: the edit copy keeps its values.
        a.told << LanStr(cameratext::kRestoreFailed).arg(c + 1).arg(loaded);
        restoreStart();
        return a;
    }
    a.restored = true;
    // The defaults bring the camera's own size, format, trigger, LUT and
    // mirroring back. A camera that refuses our size and format is said so;
    // its frames are then refused as of another size or format, and the
    // loss check takes it from there.
    const int geometry = applyMindGeometry(&a.greyByLibrary);
    if (geometry != CAMERA_STATUS_SUCCESS)
        a.told << LanStr(cameratext::kRestoreIncomplete).arg(c + 1).arg(geometry);
    CameraSetAeState(mindCamera, in.autoExposure ? 1 : 0);
    // The picture as the open sets it: never mirrored, or templates trained
    // now would be upside down against the frames after the next open.
    CameraSetMirror(mindCamera, MIRROR_DIRECTION_HORIZONTAL, 0);
    CameraSetMirror(mindCamera, MIRROR_DIRECTION_VERTICAL, 0);
    CameraSetFrameSpeed(mindCamera, 0);
    // Hardware trigger stays on (a free-running camera would start a cycle
    // with every set of frames), and contrast and gamma keep acting.
    CameraSetTriggerMode(mindCamera, in.externalTrigger ? TRIGGER_EXTERNAL : TRIGGER_CONTINUATION);
    CameraSetLutMode(mindCamera, LUTMODE_PARAM_GEN);
    // What the camera holds now, as settings of the page.
    double us = 0;
    if (CameraGetExposureTime(mindCamera, &us) == CAMERA_STATUS_SUCCESS)
        a.exposure = int(us / 1000);
    int mn = 0, mx = 0, v = 0;
    if (CameraGetAnalogGain(mindCamera, &v) == CAMERA_STATUS_SUCCESS && mindGainRange(&mn, &mx))
        a.gain = readBack(v, mn, mx, 64);
    const tRange sharp = mindCapability.sSharpnessRange;
    if (CameraGetSharpness(mindCamera, &v) == CAMERA_STATUS_SUCCESS)
        a.sharp = readBack(v, sharp.iMin, sharp.iMax, 100);
    const tRange contrast = mindCapability.sContrastRange;
    if (CameraGetContrast(mindCamera, &v) == CAMERA_STATUS_SUCCESS)
        a.contrast = readBack(v, contrast.iMin, contrast.iMax, 200);
    const tRange gamma = mindCapability.sGammaRange;
    if (CameraGetGamma(mindCamera, &v) == CAMERA_STATUS_SUCCESS)
        a.gamma = readBack(v, gamma.iMin, gamma.iMax, 250);
    // The frame speed of the settings before the camera starts again; the
    // other cameras kept theirs, so they are neither stopped nor started.
    CameraSetFrameSpeed(mindCamera, in.speed);
    restoreStart();
    return a;
}

void CameraDriver::grabMind(GrabState& g)
{
    using namespace mindvision;
    const uint32_t run = g.acquisition.load();
    const int st = CameraGetImageBuffer(g.mindCamera, &g.mindFrameHead, &g.mindRawBuffer, 100);
    const int64_t returned = returnedNowMs();
    const bool current = g.stillAcquiring(run);
    if (st != CAMERA_STATUS_SUCCESS) {
        // The statuses that waiting cannot mend are a camera gone, at once
        // and whatever the trigger mode; other errors count when they persist.
        const bool gone = st == CAMERA_STATUS_DEVICE_LOST || st == CAMERA_STATUS_NO_DEVICE_FOUND
            || st == CAMERA_STATUS_NO_LOGIC_DEVICE_FOUND || st == CAMERA_STATUS_DEVICE_IS_CLOSED
            || st == CAMERA_STATUS_DEVICE_VEDIO_CLOSED || st == CAMERA_STATUS_CAMERA_NEED_RESET;
        if (gone && current)
            grabFault(g, {CameraFault::DeviceGone, 0, 0, st});
        else
            noteReadStatus(g, st != CAMERA_STATUS_TIME_OUT, current);
        return;
    }
    noteReadStatus(g, false, current);
    frameReturned(g, g.mindFrameHead.uiTimeStamp, returned);
    FaultReport fault;
    bool retired = false;
    if (g.mindFrameHead.iWidth != g.width || g.mindFrameHead.iHeight != g.height)
        fault = {CameraFault::FrameSize, g.mindFrameHead.iWidth, g.mindFrameHead.iHeight, 0};
    else if (colour_ && !beginFrame(g))
        retired = true;
    else if (CameraImageProcess(g.mindCamera, g.mindRawBuffer, colour_ ? g.colorBuffer->data() : g.mindProcessed.data(),
                                &g.mindFrameHead)
             != CAMERA_STATUS_SUCCESS)
        fault = {CameraFault::Processing};
    CameraReleaseImageBuffer(g.mindCamera, g.mindRawBuffer);
    g.mindRawBuffer = nullptr;
    if (retired)
        return;
    if (fault.kind != CameraFault::None) {
        dropFrame(g, fault);
        return;
    }
    const UINT type = g.mindFrameHead.uiMediaType;
    if (!colour_) {
        if (type == CAMERA_MEDIA_TYPE_MONO8)
            deliverGrey(g, g.mindProcessed.data(), size_t(g.width));
        else
            dropFrame(g, {CameraFault::FrameFormat, 0, 0, int64_t(type)});
        return;
    }
    // The processed frame fills the start of the next frame's buffer.
    if (type == CAMERA_MEDIA_TYPE_MONO8) {
        framecopy::greyToRgb32InPlace(g.colorBuffer->data(), imageLen_);
    } else if (type == CAMERA_MEDIA_TYPE_RGB8) {
        framecopy::rgbToRgb32InPlace(g.colorBuffer->data(), imageLen_);
    } else if (type == CAMERA_MEDIA_TYPE_BGR8) {
        framecopy::bgrToRgb32InPlace(g.colorBuffer->data(), imageLen_);
    } else {
        dropFrame(g, {CameraFault::FrameFormat, 0, 0, int64_t(type)});
        return;
    }
    deliverStaged(g);
}
