#include "cameradriver/cameradriver.h"
#include "cameradriver/cameradriver_internal.h"

#include "cameradriver/frameblocks.h"
#include "cameradriver/camerahost.h"
#include "cameradriver/camerathread.h"
#include "cameradriver/cameratexts.h"
#include "cameradriver/framecopy.h"
#include "cameradriver/v4l2session.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/wizardpara.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/host.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

using namespace drv;

namespace {

CameraDriver* gDrivers[kCameraSlots] = {};
// Guards the hand-over of a pending close between the thread that makes it
// and the driver's own end (and the list above while a close looks a driver up).
std::mutex gCloseMutex;
std::condition_variable gCloseDone;

// Grab threads that did not end in time, with the state they still use.
struct Retired {
    CameraThread* thread;
    std::shared_ptr<GrabState> state;
    CameraDriver* owner;
};
std::mutex gRetiredMutex;
std::vector<Retired> gRetired;

void reapRetired(CameraDriver* owner = nullptr, bool wait = false)
{
    std::vector<Retired> done;
    {
        std::lock_guard<std::mutex> l(gRetiredMutex);
        for (auto it = gRetired.begin(); it != gRetired.end();) {
            if ((owner && it->owner == owner && wait) || it->thread->isFinished()) {
                done.push_back(*it);
                it = gRetired.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Retired& r : done) {
        r.thread->waitEnd(); // bounded by the thread's own waits
        delete r.thread;
    }
}

QSet<int>& keptSettings()
{
    static QSet<int> said;
    return said;
}

} // namespace

namespace drv {

// The operator is told through the event loop: a camera opened by the
// recovery inside a pass must not hold it in a message box.
void tellOperator(const QString& text)
{
    qWarning().noquote() << text;
    host::insertRecord(text);
    host::showWarningLater(text);
}

int PickListed(int slot, int backend, const QVector<QByteArray>& listed, const QByteArray& serial)
{
    if (SerialBinds(backend, serial))
        return listed.indexOf(serial);
    const QVector<QByteArray> boundElsewhere = BoundElsewhere(slot, backend);
    int rank = 0;
    for (int s = 0; s < slot && s < gFindCamera; ++s)
        if (!SerialBinds(backend, StoredSerial(s)))
            ++rank;
    for (int i = 0; i < listed.size(); ++i) {
        if (boundElsewhere.contains(listed[i]))
            continue;
        if (rank-- == 0)
            return i;
    }
    return -1;
}

QVector<QByteArray> BoundElsewhere(int slot, int backend)
{
    // The slots that may open a camera this run; their bindings keep their cameras.
    const int opening = qBound(0, gFindCamera, int(kCameraSlots));
    QVector<QByteArray> bound;
    for (int s = 0; s < opening; ++s)
        if (s != slot && SerialBinds(backend, StoredSerial(s)))
            bound << StoredSerial(s);
    return bound;
}

QSet<int>& greyByLibrarySaid()
{
    static QSet<int> said;
    return said;
}

} // namespace drv

QByteArray StoredSerial(int slot)
{
    if (slot < 0 || slot >= kCameraSlots)
        return QByteArray();
    return QByteArray(gSerialNB[slot], int(strnlen(gSerialNB[slot], WizardPara::TextLen)));
}

bool SerialBinds(int backend, const QByteArray& serial)
{
    if (backend == kCameraIds)
        return serial.size() >= 9 && serial.size() <= 19;
    return serial.size() > 8;
}

QString FaultText(int slot, const FaultReport& f)
{
    const int camera = slot + 1;
    switch (f.kind) {
    case CameraFault::FrameSize:
        return LanStr(cameratext::kFrameSize).arg(camera).arg(f.width).arg(f.height).arg(gImageW).arg(gImageH);
    case CameraFault::FrameFormat:
        return LanStr(cameratext::kFrameFormat).arg(camera).arg(QStringLiteral("0x%1").arg(f.detail, 8, 16, QLatin1Char('0')));
    case CameraFault::FilterGraph:
        return LanStr(cameratext::kFilterGraph).arg(camera);
    case CameraFault::Silent:
        return LanStr(cameratext::kSilent).arg(camera).arg(f.detail);
    case CameraFault::ReadFailed:
        return LanStr(cameratext::kReadFailed).arg(camera);
    case CameraFault::Processing:
        return LanStr(cameratext::kProcessing).arg(camera);
    case CameraFault::StuckThread:
        return LanStr(cameratext::kStuckThread).arg(camera);
    case CameraFault::DeviceGone:
        if (f.detail == 0)
            return LanStr(cameratext::kDeviceNotListed).arg(camera);
        return LanStr(cameratext::kDeviceGone)
            .arg(camera)
            .arg(gCameraID == kCameraHik ? QStringLiteral("0x%1").arg(f.detail, 0, 16) : QString::number(f.detail));
    case CameraFault::None:
        break;
    }
    return QString();
}

void TellCameraKeeps(int slot, int settingRow)
{
    if (keptSettings().contains(settingRow))
        return;
    keptSettings().insert(settingRow);
    tellOperator(LanStr(cameratext::kKeepsOwn).arg(slot + 1).arg(LanStr(settingRow)));
}

void ForgetCameraNotices()
{
    keptSettings().clear();
    greyByLibrarySaid().clear();
}

GrabState::~GrabState()
{
    av_frame_free(&avFrame);
    av_frame_free(&avFiltered);
}

CameraDriver::CameraDriver(int slot)
    : cameraIndex(slot),
      imageW_(gImageW),
      imageH_(gImageH),
      imageLen_(size_t(qMax(0, gImageLen))),
      colorLen_(size_t(qMax(0, gColorLen))),
      colour_(gisColor)
{
    // The receive buffer is made by the first open: a slot that never has a
    // camera holds no frame.
    if (gpWPara) {
        contrastPart = contrastText(gpWPara->contrast[slot]);
        gammaPart = gammaText(gpWPara->gamma[slot]);
        sharpPart = sharpText(gpWPara->sharp[slot]);
    }
    std::lock_guard<std::mutex> l(gCloseMutex);
    if (slot >= 0 && slot < kCameraSlots)
        gDrivers[slot] = this;
}

CameraDriver::~CameraDriver()
{
    // A restore's thread uses this driver until it lets go of the camera.
    waitForRestore();
    *alive_ = false;
    if (isOpen()) {
        CameraStop();
        CameraClose();
    }
    completePendingClose();
    delete grabThread;
    reapRetired(this, true);
    {
        std::lock_guard<std::mutex> lock(graphMutex);
        avfilter_graph_free(&avGraph);
        sws_freeContext(sws_);
        sws_ = nullptr;
    }
    std::lock_guard<std::mutex> l(gCloseMutex);
    if (cameraIndex >= 0 && cameraIndex < kCameraSlots && gDrivers[cameraIndex] == this)
        gDrivers[cameraIndex] = nullptr;
}

CameraDriver* CameraDriver::at(int slot)
{
    return slot >= 0 && slot < kCameraSlots ? gDrivers[slot] : nullptr;
}

int CameraDriver::retiredThreads()
{
    reapRetired();
    std::lock_guard<std::mutex> l(gRetiredMutex);
    return int(gRetired.size());
}

bool CameraDriver::isOpen() const
{
    return cameraIndex >= 0 && cameraIndex < kCameraSlots && cameraOpened[cameraIndex];
}

const WizardPara* CameraDriver::settings(bool exposure) const
{
    const bool edit = camerahost::settingsVisible() || (exposure && camerahost::exposurePanelVisible());
    if (edit && gpWParaBak)
        return gpWParaBak;
    return gpWPara;
}

// ---------------------------------------------------------------- faults

void CameraDriver::reportFault(const FaultReport& f)
{
    std::lock_guard<std::mutex> l(faultMutex_);
    if (faultKind_.load() != int(CameraFault::None))
        return; // the first cause is the one that counts
    fault_ = f;
    faultKind_ = int(f.kind);
}

bool CameraDriver::takeFault(FaultReport* out)
{
    std::lock_guard<std::mutex> l(faultMutex_);
    if (faultKind_.load() == int(CameraFault::None))
        return false;
    if (out)
        *out = fault_;
    fault_ = FaultReport();
    faultKind_ = int(CameraFault::None);
    return true;
}

void CameraDriver::failOpen(const QString& why)
{
    openFailure_ = why;
    qWarning().noquote() << QStringLiteral("camera %1 not opened: %2").arg(cameraIndex + 1).arg(why);
}

// ---------------------------------------------------------------- opening

std::shared_ptr<GrabState> CameraDriver::newGrabState()
{
    auto g = std::make_shared<GrabState>();
    g->owner = this;
    g->generation = ++opens_;
    if (g->generation == 0)
        g->generation = ++opens_; // 0 means "none"
    g->backend = gCameraID;
    g->width = imageW_;
    g->height = imageH_;
    g->colour = colour_;
    g->colorBuffer = recvImage;
    return g;
}

bool CameraDriver::CameraOpen()
{
    if (cameraIndex < 0 || cameraIndex >= kCameraSlots)
        return false;
    completePendingClose(); // the device of the last open is closed first
    cameraOpened[cameraIndex] = false;
    reapRetired();
    openFailure_.clear();
    deviceSerial_.clear();
    if (cameraIndex >= gFindCamera)
        return false;
    const QByteArray serial = StoredSerial(cameraIndex);
    bool ok = false;
    try {
        {
            // A buffer of this open's own: a thread of an earlier open may
            // still be writing into the previous one.
            auto fresh = std::make_shared<FrameBuffer>();
            fresh->mat = newReceiveBlock();
            std::lock_guard<std::mutex> lock(pMutex[cameraIndex]);
            recvImage = std::move(fresh);
            isImageFill[cameraIndex] = false;
            deliveredMean_ = -1;
            deliveredTakenMs_ = kTakenNow;
        }
        switch (gCameraID) {
        case kCameraNone:
            ok = true;
            break;
        case kCameraDaheng:
            ok = openDaheng(serial);
            break;
        case kCameraIds:
            ok = openIds(serial);
            break;
        case kCameraMind:
            ok = openMind(serial);
            break;
        case kCameraHik:
            ok = openHik(serial);
            break;
        case kCameraV4l2:
            ok = openV4l2();
            break;
        default:
            break;
        }
    } catch (const std::bad_alloc&) {
        // The frame buffers of the camera did not fit; the device is closed again below.
        failOpen(QStringLiteral("not enough memory for the frame buffers"));
        ok = false;
        cameraOpened[cameraIndex] = true;
        CameraClose();
    }
    if (!ok) {
        grabState.reset();
        return false;
    }
    takeFault(nullptr);
    if (grabState)
        current_ = grabState->generation;
    cameraOpened[cameraIndex] = true;
    delete grabThread;
    grabThread = grabState ? new CameraThread(this, grabState) : nullptr;
    CameraChangeTrig(true);
    SetAdjustPlus();
    SetExposeTime();
    SetContrast();
    SetSharp();
    SetGamma();
    return true;
}

bool CameraDriver::endGrabThread(int waitMs)
{
    if (!grabThread)
        return true;
    grabThread->running = false;
    if (grabState && grabState->v4l2)
        grabState->v4l2->abort = true;
    if (grabThread->waitEnd(ulong(std::max(0, waitMs)))) {
        delete grabThread;
        grabThread = nullptr;
        return true;
    }
    qWarning().noquote() << QStringLiteral("camera %1: the grab thread did not end within %2 ms; left to finish")
                                .arg(cameraIndex + 1)
                                .arg(waitMs);
    {
        std::lock_guard<std::mutex> l(gRetiredMutex);
        gRetired.push_back({grabThread, grabThread->state, this});
    }
    grabThread = nullptr;
    return false;
}

void CameraDriver::CameraClose()
{
    if (!isOpen())
        return;
    detachForClose();
    completePendingClose();
}

void CameraDriver::detachForClose()
{
    if (!isOpen())
        return;
    cameraOpened[cameraIndex] = false;
    {
        std::lock_guard<std::mutex> lock(pMutex[cameraIndex]);
        current_ = 0; // nothing more is delivered from this open
    }
    if (grabThread)
        grabThread->running = false;
    if (grabState && grabState->v4l2)
        grabState->v4l2->abort = true;
    std::lock_guard<std::mutex> l(gCloseMutex);
    closeState_ = 1;
}

void CameraDriver::finishPendingClose(int slot)
{
    CameraDriver* d = nullptr;
    {
        std::lock_guard<std::mutex> l(gCloseMutex);
        d = at(slot);
        if (!d || d->closeState_.load() != 1)
            return;
        d->closeState_ = 2; // the driver waits for this close before it goes
    }
    d->closeClaimed();
}

void CameraDriver::completePendingClose()
{
    {
        std::unique_lock<std::mutex> l(gCloseMutex);
        gCloseDone.wait(l, [this] { return closeState_.load() != 2; });
        if (closeState_.load() != 1)
            return;
        closeState_ = 2;
    }
    closeClaimed();
}

void CameraDriver::closeClaimed()
{
    finishClose();
    {
        std::lock_guard<std::mutex> l(gCloseMutex);
        closeState_ = 0;
    }
    gCloseDone.notify_all();
}

void CameraDriver::finishClose()
{
    // Off the GUI thread (the recovery's worker) but for the driver's own
    // end: the camera is closed only once a restore let go of it.
    waitForRestore();
    if (acquiring_)
        stopAcquisition(); // never leave the SDK delivering into a closed camera
    const bool ended = endGrabThread(gCameraID == kCameraV4l2 ? kV4l2CloseWaitMs : kCloseWaitMs);
    switch (gCameraID) {
    case kCameraDaheng:
        // Unregistered before the grab state goes: the library calls no more after this.
        if (grabState && grabState->gxOffline)
            gx::GXUnregisterDeviceOfflineCallback(gxDevice, grabState->gxOffline);
        gx::GXCloseDevice(gxDevice);
        break;
    case kCameraIds:
        // A thread still comparing the image memory would read freed memory:
        // the memory then goes with the camera when the library lets it go.
        if (ended)
            freeIdsMemories();
        ueyeMemories.clear();
        ueyeMemory = nullptr;
        ueye::is_ExitCamera(ueyeCamera);
        break;
    case kCameraMind:
        if (mindCamera > 0)
            mindvision::CameraUnInit(mindCamera);
        break;
    case kCameraHik:
        mvs::MV_CC_CloseDevice(hikDevice);
        mvs::MV_CC_DestroyHandle(hikDevice);
        hikDevice = nullptr;
        break;
    case kCameraV4l2:
        closeV4l2();
        break;
    default:
        break;
    }
    grabState.reset();
}

void CameraDriver::startAcquisition()
{
    switch (gCameraID) {
    case kCameraDaheng:
        gx::GXSendCommand(gxDevice, gx::GX_COMMAND_ACQUISITION_START);
        break;
    case kCameraIds:
        // Without waiting for a first image: under hardware trigger that
        // wait lasts until the machine triggers, and a start may run on the
        // GUI thread.
        ueye::is_CaptureVideo(ueyeCamera, ueye::IS_DONT_WAIT);
        break;
    case kCameraMind:
        mindvision::CameraPlay(mindCamera);
        break;
    case kCameraHik:
        mvs::MV_CC_StartGrabbing(hikDevice);
        break;
    default:
        break;
    }
    acquiring_ = true;
    if (grabState) {
        uint32_t run = ++acquisitions_;
        if (run == 0)
            run = ++acquisitions_; // 0 means stopped
        grabState->acquisition = run;
    }
}

bool CameraDriver::CameraStart()
{
    if (!isOpen())
        return false;
    if (lentToRestore("start"))
        return true; // the restore starts it again when it is done
    startAcquisition();
    if (grabThread) {
        // A thread told to stop may still be finishing its last poll; a
        // second loop beside it would share its state. One that does not end
        // in time is a fault of the camera, not a reason to wait on.
        if (grabThread->isRunning() && !grabThread->waitEnd(kStartWaitMs)) {
            reportFault({CameraFault::StuckThread});
            return true;
        }
        if (grabState && grabState->v4l2)
            grabState->v4l2->abort = false;
        if (grabState)
            grabState->lastPacketMs = 0;
        grabThread->running = true;
        grabThread->start();
    }
    return true;
}

void CameraDriver::stopAcquisition()
{
    if (grabState)
        grabState->acquisition = 0; // what the library answers from here on is our own stop
    switch (gCameraID) {
    case kCameraDaheng:
        gx::GXSendCommand(gxDevice, gx::GX_COMMAND_ACQUISITION_STOP);
        break;
    case kCameraIds:
        ueye::is_StopLiveVideo(ueyeCamera, ueye::IS_FORCE_VIDEO_STOP);
        break;
    case kCameraMind:
        if (mindCamera > 0)
            mindvision::CameraStop(mindCamera);
        break;
    case kCameraHik:
        mvs::MV_CC_StopGrabbing(hikDevice);
        break;
    default:
        break;
    }
    acquiring_ = false;
}

void CameraDriver::CameraStop()
{
    if (!isOpen() || lentToRestore("stop"))
        return;
    stopAcquisition();
    if (grabThread)
        grabThread->running = false;
    if (grabState && grabState->v4l2)
        grabState->v4l2->abort = true;
}

void CameraDriver::CameraChangeTrig(bool restart)
{
    if (!isOpen() || !gpWPara || owedToRestore("trigger mode", kOwedTrigger))
        return;
    const bool external = gpWPara->use_external_trigger != 0;
    switch (gCameraID) {
    case kCameraDaheng:
        if (restart)
            gx::GXSendCommand(gxDevice, gx::GX_COMMAND_ACQUISITION_STOP);
        gx::GXSetEnum(gxDevice, gx::GX_ENUM_ACQUISITION_MODE, gx::GX_ACQ_MODE_CONTINUOUS);
        gx::GXSetEnum(gxDevice, gx::GX_ENUM_TRIGGER_MODE, gx::GX_TRIGGER_MODE_OFF);
        if (restart)
            gx::GXSendCommand(gxDevice, gx::GX_COMMAND_ACQUISITION_START);
        break;
    case kCameraMind:
        mindvision::CameraSetTriggerMode(mindCamera,
                                         external ? mindvision::TRIGGER_EXTERNAL : mindvision::TRIGGER_CONTINUATION);
        break;
    case kCameraHik:
        if (external) {
            mvs::MV_CC_SetEnumValue(hikDevice, "TriggerMode", 1);
            mvs::MV_CC_SetEnumValue(hikDevice, "TriggerSource", 0);
        } else {
            mvs::MV_CC_SetEnumValue(hikDevice, "TriggerMode", 0);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- settings

void CameraDriver::SetExposeTime()
{
    const WizardPara* p = settings(true);
    if (!isOpen() || !p || owedToRestore("exposure", kOwedExposure))
        return;
    const int e = p->expose_time[cameraIndex];
    switch (gCameraID) {
    case kCameraDaheng: {
        using namespace gx;
        if (p->auto_exposure) {
            GXSetEnum(gxDevice, GX_ENUM_EXPOSURE_AUTO, GX_EXPOSURE_AUTO_CONTINUOUS);
        } else {
            GXSetEnum(gxDevice, GX_ENUM_EXPOSURE_AUTO, GX_EXPOSURE_AUTO_OFF);
            double current = 0;
            GXGetFloat(gxDevice, GX_FLOAT_EXPOSURE_TIME, &current);
            GX_FLOAT_RANGE r{};
            double value = e; // a percentage of the range when the range is known
            if (GXGetFloatRange(gxDevice, GX_FLOAT_EXPOSURE_TIME, &r) == GX_STATUS_SUCCESS)
                value = int(r.dMin + (r.dMax - r.dMin) / 100 * e);
            GXSetFloat(gxDevice, GX_FLOAT_EXPOSURE_TIME, value);
        }
        // A camera without the switch keeps its own shading; the operator hears of it once.
        if (GXSetEnum(gxDevice, kAutoShading, p->auto_shading ? 1 : 0) != GX_STATUS_SUCCESS)
            TellCameraKeeps(cameraIndex, cameratext::kSettingShading);
        break;
    }
    case kCameraIds: {
        double ms = e;
        ueye::is_Exposure(ueyeCamera, ueye::IS_EXPOSURE_CMD_SET_EXPOSURE, &ms, sizeof ms);
        break;
    }
    case kCameraMind:
        if (p->auto_exposure) {
            mindvision::CameraSetAeState(mindCamera, 1);
        } else {
            mindvision::CameraSetAeState(mindCamera, 0);
            mindvision::CameraSetExposureTime(mindCamera, e * 1000.0);
        }
        setMindShading(p->auto_shading != 0);
        break;
    case kCameraHik:
        mvs::MV_CC_SetEnumValue(hikDevice, "ExposureMode", 0);
        mvs::MV_CC_SetEnumValue(hikDevice, "ExposureAuto", 0);
        mvs::MV_CC_SetFloatValue(hikDevice, "ExposureTime", float(e * 1000.0));
        break;
    default:
        break;
    }
    SetWB();
}

void CameraDriver::SetAdjustPlus()
{
    // The floating exposure block tunes the gain too.
    const WizardPara* p = settings(true);
    if (!isOpen() || !p || owedToRestore("gain", kOwedGain))
        return;
    const int g = p->adjust_plus[cameraIndex];
    switch (gCameraID) {
    case kCameraDaheng: {
        gx::GX_FLOAT_RANGE r{};
        if (gx::GXGetFloatRange(gxDevice, gx::GX_FLOAT_GAIN, &r) == gx::GX_STATUS_SUCCESS)
            gx::GXSetFloat(gxDevice, gx::GX_FLOAT_GAIN, r.dMin + g * (r.dMax - r.dMin) / 64);
        break;
    }
    case kCameraIds:
        ueye::is_SetHardwareGain(ueyeCamera, g, g, g, g);
        break;
    case kCameraMind: {
        int mn = 0, mx = 0;
        if (mindGainRange(&mn, &mx))
            mindvision::CameraSetAnalogGain(mindCamera, int(mn + g * double(mx - mn) / 64));
        break;
    }
    case kCameraHik: {
        mvs::MVCC_FLOATVALUE v{};
        const bool known = mvs::MV_CC_GetFloatValue(hikDevice, "Gain", &v) == mvs::MV_OK;
        mvs::MV_CC_SetEnumValue(hikDevice, "GainAuto", 0);
        if (known)
            mvs::MV_CC_SetFloatValue(hikDevice, "Gain", g * ((v.fMax - v.fMin) * (1.0f / 64)) + v.fMin);
        break;
    }
    default:
        break;
    }
    SetWB();
}

void CameraDriver::SetSharp()
{
    const WizardPara* p = settings();
    if (!isOpen() || !p || owedToRestore("sharpness", kOwedSharp))
        return;
    const int s = p->sharp[cameraIndex];
    switch (gCameraID) {
    case kCameraDaheng: {
        gx::GX_FLOAT_RANGE r{};
        if (gx::GXGetFloatRange(gxDevice, gx::GX_FLOAT_SHARPNESS, &r) == gx::GX_STATUS_SUCCESS)
            gx::GXSetFloat(gxDevice, gx::GX_FLOAT_SHARPNESS, int(r.dMin + s * (r.dMax - r.dMin) / 100));
        break;
    }
    case kCameraMind: {
        const mindvision::tRange r = mindCapability.sSharpnessRange;
        mindvision::CameraSetSharpness(mindCamera, int(r.iMin + s * double(r.iMax - r.iMin) / 100));
        break;
    }
    case kCameraHik: {
        mvs::MVCC_INTVALUE v{};
        if (mvs::MV_CC_GetSharpness(hikDevice, &v) == mvs::MV_OK)
            mvs::MV_CC_SetIntValueEx(hikDevice, "Sharpness",
                                     int64_t(s * float((double(v.nMax) - double(v.nMin)) / 100.0) + v.nMin));
        break;
    }
    case kCameraV4l2:
        sharpPart = sharpText(s);
        rebuildFilters();
        break;
    default:
        break;
    }
}

void CameraDriver::SetContrast()
{
    const WizardPara* p = settings();
    if (!isOpen() || !p || owedToRestore("contrast", kOwedContrast))
        return;
    const int k = p->contrast[cameraIndex];
    switch (gCameraID) {
    case kCameraDaheng: {
        std::lock_guard<std::mutex> lock(pMutex[cameraIndex]);
        gContrast[cameraIndex] = k > 150 ? 100 : k - 50;
        break;
    }
    case kCameraMind: {
        // Proportional over the camera's range however narrow it is; the
        // contrast acts only while the LUT is made from it.
        const mindvision::tRange r = mindCapability.sContrastRange;
        mindvision::CameraSetLutMode(mindCamera, mindvision::LUTMODE_PARAM_GEN);
        mindvision::CameraSetContrast(mindCamera, int(r.iMin + k * double(r.iMax - r.iMin) / 200));
        break;
    }
    case kCameraV4l2:
        contrastPart = contrastText(k);
        rebuildFilters();
        break;
    default:
        break;
    }
}

void CameraDriver::SetGamma()
{
    const WizardPara* p = settings();
    if (!isOpen() || !p || owedToRestore("gamma", kOwedGamma))
        return;
    const int y = p->gamma[cameraIndex];
    switch (gCameraID) {
    case kCameraDaheng: {
        gx::GX_FLOAT_RANGE r{};
        if (gx::GXGetFloatRange(gxDevice, gx::GX_FLOAT_GAMMA, &r) == gx::GX_STATUS_SUCCESS)
            gx::GXSetFloat(gxDevice, gx::GX_FLOAT_GAMMA, r.dMin + y * (r.dMax - r.dMin) / 250);
        break;
    }
    case kCameraIds: {
        ueye::INT v = y;
        ueye::is_Gamma(ueyeCamera, ueye::IS_GAMMA_CMD_SET, &v, sizeof v);
        break;
    }
    case kCameraMind: {
        const mindvision::tRange r = mindCapability.sGammaRange;
        mindvision::CameraSetGamma(mindCamera, int(r.iMin + y * double(r.iMax - r.iMin) / 250));
        break;
    }
    case kCameraHik: {
        mvs::MVCC_FLOATVALUE v{};
        if (mvs::MV_CC_GetFloatValue(hikDevice, "Gamma", &v) == mvs::MV_OK)
            mvs::MV_CC_SetFloatValue(hikDevice, "Gamma", y * ((v.fMax - v.fMin) / 250) + v.fMin);
        break;
    }
    case kCameraV4l2:
        gammaPart = gammaText(y);
        rebuildFilters();
        break;
    default:
        break;
    }
}

void CameraDriver::SetWB()
{
    if (!isOpen() || !gisColor)
        return;
    if (restoring_.load()) {
        wbOwed_ = true; // once the restore is done
        return;
    }
    if (gCameraID == kCameraMind)
        mindvision::CameraSetOnceWB(mindCamera);
    else if (gCameraID == kCameraHik)
        mvs::MV_CC_SetBalanceWhiteAuto(hikDevice, mvs::MV_BALANCEWHITE_AUTO_ONCE);
}

void CameraDriver::AutoChangeExposeTime()
{
    if (!gpWPara)
        return;
    int& e = gpWPara->expose_time[cameraIndex];
    if (averageGrey > 130)
        e -= 1;
    else if (averageGrey <= 125)
        e += 1;
    SetExposeTime();
}

// ---------------------------------------------------------------- defaults restore

bool CameraDriver::lentToRestore(const char* what) const
{
    if (!restoring_.load())
        return false;
    qWarning().noquote() << QStringLiteral("camera %1: %2 left out, its defaults are being restored")
                                .arg(cameraIndex + 1)
                                .arg(QLatin1String(what));
    return true;
}

bool CameraDriver::settingsShown()
{
    // The camera page, or its exposure block floating over the views.
    return camerahost::settingsVisible() || camerahost::exposurePanelVisible();
}

bool CameraDriver::owedToRestore(const char* what, unsigned setting)
{
    if (!lentToRestore(what))
        return false;
    owed_ |= setting; // made once the restore is done
    return true;
}

void CameraDriver::waitForRestore()
{
    std::unique_lock<std::mutex> l(restoreMutex_);
    restoreEnded_.wait(l, [this] { return !restoring_.load(); });
}

void CameraDriver::restoreStop()
{
    stopAcquisition();
    if (grabThread)
        grabThread->running = false;
}

void CameraDriver::restoreStart()
{
    // A camera the loss closed meanwhile stays stopped: its close waits for
    // this thread, and the recovery opens it anew.
    if (closeState_.load() != 0)
        return;
    startAcquisition();
    if (!grabThread)
        return;
    // One that does not end in time is a fault of the camera, as at a start.
    if (grabThread->isRunning() && !grabThread->waitEnd(kStartWaitMs)) {
        reportFault({CameraFault::StuckThread});
        return;
    }
    // Under the close lock: a loss marking the camera closed now tells the
    // thread started here to end.
    std::lock_guard<std::mutex> l(gCloseMutex);
    if (closeState_.load() != 0)
        return;
    grabThread->running = true;
    grabThread->start();
}

void CameraDriver::finishRestore(const RestoreAnswer& a)
{
    const int c = cameraIndex;
    if (gpWParaBak) {
        WizardPara& edit = *gpWParaBak;
        if (a.exposure)
            edit.expose_time[c] = *a.exposure;
        if (a.gain)
            edit.adjust_plus[c] = *a.gain;
        if (a.sharp)
            edit.sharp[c] = *a.sharp;
        if (a.contrast)
            edit.contrast[c] = *a.contrast;
        if (a.gamma)
            edit.gamma[c] = *a.gamma;
    }
    if (a.greyByLibrary)
        noteGreyByLibrary();
    for (const QString& text : a.told)
        tellOperator(text);
    // Settings left meanwhile are no longer those of the page: the camera
    // takes what is in force now, like every camera the leaving set back.
    unsigned owed = owed_.exchange(0);
    if (restoreFromSettings_ && !settingsShown())
        owed |= kOwedExposure | kOwedGain | kOwedSharp | kOwedContrast | kOwedGamma;
    restoreFromSettings_ = false;
    if (owed & kOwedTrigger)
        CameraChangeTrig(false);
    if (owed & kOwedSpeed)
        changeSpeed();
    if (owed & kOwedGain)
        SetAdjustPlus();
    if (owed & kOwedExposure)
        SetExposeTime();
    if (owed & kOwedContrast)
        SetContrast();
    if (owed & kOwedSharp)
        SetSharp();
    if (owed & kOwedGamma)
        SetGamma();
    if (wbOwed_) {
        wbOwed_ = false;
        SetWB();
    }
}

void CameraDriver::RestoreDefaultSettings(std::function<void(bool restored)> done)
{
    auto answer = [done](bool restored) {
        if (done)
            done(restored);
    };
    // A closed or lost camera has no valid handle to restore through.
    if (!isOpen() || !gpWParaBak) {
        answer(false);
        return;
    }
    const int c = cameraIndex;
    if (restoring_.load()) {
        tellOperator(LanStr(cameratext::kRestoreRunning).arg(c + 1));
        answer(false);
        return;
    }
    RestoreInputs in;
    in.autoExposure = gpWPara && gpWPara->auto_exposure;
    in.externalTrigger = gpWPara && gpWPara->use_external_trigger;
    switch (gCameraID) {
    case kCameraMind: {
        const int s = gpWPara ? gpWPara->capture_speed : 0;
        in.speed = gisColor ? s + 1 : s;
        break;
    }
    case kCameraHik:
        in.hikFormat = unsigned(gSensorColor && colour_ ? mvs::PixelType_Gvsp_BayerRG8 : mvs::PixelType_Gvsp_Mono8);
        break;
    case kCameraV4l2: {
        WizardPara& edit = *gpWParaBak;
        edit.contrast[c] = 140;
        edit.gamma[c] = 40;
        edit.sharp[c] = 0;
        contrastPart = contrastText(140);
        gammaPart = gammaText(40);
        sharpPart = sharpText(0);
        extraPart.clear();
        answer(true);
        return;
    }
    default:
        answer(false); // Daheng, IDS and no camera have no defaults to restore
        return;
    }
    restoring_ = true;
    owed_ = 0;
    restoreFromSettings_ = settingsShown();
    const std::shared_ptr<bool> alive = alive_;
    platform::runInBackground<RestoreAnswer>(
        QCoreApplication::instance(),
        [this, in] {
            // Ended however the work ends (an exception is the job's
            // failure): notified under the lock, so a driver waiting to go
            // cannot go before.
            struct Ended {
                CameraDriver* d;
                ~Ended()
                {
                    std::lock_guard<std::mutex> l(d->restoreMutex_);
                    d->restoring_ = false;
                    d->restoreEnded_.notify_all();
                }
            } ended{this};
            return gCameraID == kCameraHik ? restoreHik(in) : restoreMind(in);
        },
        [this, alive, answer](RestoreAnswer a) {
            if (!*alive)
                return;
            finishRestore(a);
            answer(a.restored);
        });
}

// ---------------------------------------------------------------- frames

bool CameraDriver::beginFrame(GrabState& g)
{
    std::lock_guard<std::mutex> lock(pMutex[cameraIndex]);
    // A thread left to finish, or a camera closed meanwhile, writes nothing.
    if (g.generation != current_.load() || !g.colorBuffer || g.colorBuffer != recvImage ||
        g.colorBuffer->size() != colorLen_)
        return false;
    isImageFill[cameraIndex] = false; // being overwritten: never taken half-written
    return true;
}

namespace {
std::mutex gReturnedHookMutex;
std::function<void(int)> gReturnedHook;
std::atomic<bool> gReturnedHookSet{false};
} // namespace

void CameraDriver::setReturnedHook(std::function<void(int camera)> hook)
{
    std::lock_guard<std::mutex> l(gReturnedHookMutex);
    gReturnedHook = std::move(hook);
    gReturnedHookSet = bool(gReturnedHook);
}

void CameraDriver::frameReturned(GrabState& g, uint64_t ticks, int64_t returnedMs)
{
    g.frameTakenMs = g.captureClock.takenAt(ticks, returnedMs);
    if (!gReturnedHookSet.load())
        return;
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> l(gReturnedHookMutex);
        hook = gReturnedHook;
    }
    if (hook)
        hook(cameraIndex);
}

void CameraDriver::deliverStaged(GrabState& g)
{
    // Made here, on the thread that made the frame: the cycle's thread never
    // scans a frame. The block is this thread's until the flag is set (no
    // exchange takes a block that is not new).
    const int mean = g.colorBuffer ? frameMean(g.colorBuffer->mat, colour_) : -1;
    std::lock_guard<std::mutex> lock(pMutex[cameraIndex]);
    if (g.generation != current_.load() || g.colorBuffer != recvImage)
        return;
    isImageFill[cameraIndex] = true;
    deliveredMean_ = mean;
    deliveredTakenMs_ = g.frameTakenMs;
    ++delivered_;
}

int CameraDriver::frameMean(const cv::Mat& frame, bool colour)
{
    if (frame.empty() || !frame.isContinuous())
        return 0;
    const size_t bytes = frame.total() * frame.elemSize();
    if (colour) {
        const cv::Scalar m = cv::mean(cv::Mat(1, int(bytes / 4), CV_8UC4, frame.data));
        return int((m[0] + m[1] + m[2]) / 3);
    }
    return int(cv::mean(cv::Mat(1, int(bytes), CV_8UC1, frame.data))[0]);
}

cv::Mat CameraDriver::newReceiveBlock() const
{
    if (imageW_ > 0 && imageH_ > 0 && colorLen_ == size_t(imageW_) * size_t(imageH_) * (colour_ ? 4 : 1))
        return frameblocks::make(cv::Size(imageW_, imageH_), colour_ ? CV_8UC4 : CV_8UC1, true);
    return frameblocks::make(cv::Size(int(colorLen_), 1), CV_8UC1, true);
}

std::function<void(int camera)> CameraDriver::exchanging;

bool CameraDriver::exchangeFrame(cv::Mat& spare, cv::Mat* frame, int* mean, int64_t* takenMs)
{
    bool fits = false;
    int64_t taken = kTakenNow;
    {
        std::lock_guard<std::mutex> lock(pMutex[cameraIndex]);
        if (!isImageFill[cameraIndex])
            return false;
        const size_t bytes = recvImage->size();
        fits = !spare.empty() && spare.isContinuous() && spare.total() * spare.elemSize() == bytes;
        if (fits) {
            if (exchanging)
                exchanging(cameraIndex);
            std::swap(*frame, recvImage->mat);
            recvImage->mat = spare;
            spare.release();
            // The grab side reads the block's address after its beginFrame
            // (under this lock), never before: it writes only into the spare.
            if (mean)
                *mean = deliveredMean_;
            deliveredMean_ = -1;
            isImageFill[cameraIndex] = false;
        } else {
            *frame = recvImage->mat.clone();
            isImageFill[cameraIndex] = false;
            if (mean)
                *mean = deliveredMean_;
            deliveredMean_ = -1;
        }
        taken = deliveredTakenMs_;
        deliveredTakenMs_ = kTakenNow;
    }
    if (mean && *mean < 0)
        *mean = frameMean(*frame, colour_); // laid in by hand: one picture, not a camera's stream
    if (takenMs)
        *takenMs = taken != kTakenNow ? taken : platform::Clock::instance().monotonicMs();
    return true;
}

void CameraDriver::deliverGrey(GrabState& g, const unsigned char* grey, size_t stride)
{
    const size_t w = size_t(std::max(0, g.width)), h = size_t(std::max(0, g.height));
    if (!beginFrame(g))
        return;
    unsigned char* out = g.colorBuffer->data();
    for (size_t y = 0; y < h; ++y) {
        const unsigned char* row = grey + y * stride;
        if (colour_)
            framecopy::greyToRgb32(row, out + y * w * 4, w);
        else if (row != out + y * w)
            std::memcpy(out + y * w, row, w);
    }
    deliverStaged(g);
}

void CameraDriver::dropFrame(GrabState& g, const FaultReport& fault)
{
    ++dropped_;
    grabFault(g, fault);
}

void CameraDriver::grabFault(GrabState& g, const FaultReport& fault)
{
    if (g.generation == current_.load())
        reportFault(fault);
}

void CameraDriver::noteReadStatus(GrabState& g, bool error, bool current)
{
    if (!error || !current) {
        g.failingSinceMs = 0;
        return;
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (g.failingSinceMs == 0)
        g.failingSinceMs = now;
    else if (now - g.failingSinceMs >= kFailingMs)
        grabFault(g, {CameraFault::ReadFailed});
}

bool CameraDriver::takeFrame(unsigned char* dest, int64_t* takenMs)
{
    int64_t taken = kTakenNow;
    bool fresh = false;
    {
        std::lock_guard<std::mutex> lock(pMutex[cameraIndex]);
        fresh = isImageFill[cameraIndex];
        // Only a complete frame is copied: otherwise the grab side may be writing it.
        if (fresh && dest && recvImage->size() == colorLen_)
            std::memcpy(dest, recvImage->data(), colorLen_);
        isImageFill[cameraIndex] = false;
        if (fresh) {
            taken = deliveredTakenMs_;
            deliveredTakenMs_ = kTakenNow;
        }
    }
    if (fresh && takenMs)
        *takenMs = taken != kTakenNow ? taken : platform::Clock::instance().monotonicMs();
    return fresh;
}

bool CameraDriver::grabOnce(GrabState& g)
{
    switch (g.backend) {
    case kCameraDaheng:
        grabDaheng(g);
        return true;
    case kCameraIds:
        grabIds(g);
        return true;
    case kCameraMind:
        grabMind(g);
        return true;
    case kCameraV4l2:
        return grabV4l2(g);
    default:
        return true; // Hikvision frames come through the callback
    }
}

// ---------------------------------------------------------------- all cameras

void CameraSetSpeed()
{
    if (!gpWPara)
        return;
    for (int i : usedSlots()) {
        CameraDriver* d = CameraDriver::at(i);
        if (d && d->isOpen())
            d->changeSpeed();
    }
}

void CameraDriver::changeSpeed()
{
    if (!isOpen() || owedToRestore("frame speed", kOwedSpeed))
        return;
    // A camera not acquiring as usual (stopped, or its grab thread told to
    // end) is started as at any start.
    const bool polling = !grabThread || (grabThread->running && grabThread->isRunning());
    if (!acquiring_ || !polling) {
        CameraStop();
        applySpeed();
        CameraStart();
        return;
    }
    // The thread keeps polling: a start would otherwise wait on the GUI
    // thread for its last poll to end.
    stopAcquisition();
    applySpeed();
    startAcquisition();
}

void CameraDriver::applySpeed()
{
    if (!gpWPara || !isOpen() || owedToRestore("frame speed", kOwedSpeed))
        return;
    const int s = gpWPara->capture_speed;
    switch (gCameraID) {
    case kCameraIds: {
        ueye::UINT clock = ueye::UINT(s);
        ueye::is_PixelClock(ueyeCamera, ueye::IS_PIXELCLOCK_CMD_SET, &clock, sizeof clock);
        break;
    }
    case kCameraMind:
        mindvision::CameraSetFrameSpeed(mindCamera, gisColor ? s + 1 : s);
        break;
    case kCameraHik:
        mvs::MV_CC_SetBoolValue(hikDevice, "AcquisitionFrameRateEnable", true);
        mvs::MV_CC_SetFloatValue(hikDevice, "AcquisitionFrameRate", s < 5 ? 20.0f : float(s));
        break;
    default:
        break;
    }
}

bool SaveSN(int clear) { return SaveSN(clear, gCamNO); }

bool SaveSN(int clear, const int* numbers)
{
    if (serialSavesHeld()) {
        // The stored bindings could not be read: memory would replace them.
        tellOperator(LanStr(kLanSerialsUnread));
        return false;
    }
    if (!numbers)
        numbers = gCamNO;
    // The binding to store, worked out beside the one in force: memory takes
    // it only once the disk has it.
    QByteArray next[kCameraSlots];
    for (int k = 0; k < kCameraSlots; ++k)
        next[k] = StoredSerial(k);
    // Clearing drops every binding; saving rebinds the slots in use only, so
    // a slot whose camera did not open this time keeps its camera's serial.
    for (int k = 0; k < kCameraSlots; ++k)
        if (clear || slotInUse(k))
            next[k] = QByteArrayLiteral("0");
    QStringList unbound;
    if (!clear && gCameraID != kCameraNone) {
        for (int i : usedSlots()) {
            const int slot = numbers[i];
            CameraDriver* d = CameraDriver::at(i);
            if (slot < 0 || slot >= kCameraSlots || !slotInUse(slot) || !d || !d->isOpen())
                continue;
            // The serial the open compares with; one that cannot bind would
            // leave the slot to the order of the device list without a word.
            QByteArray text = d->deviceSerial().left(WizardPara::TextLen - 1);
            if (!SerialBinds(gCameraID, text)) {
                unbound << LanStr(cameratext::kSerialUnbound)
                               .arg(i + 1)
                               .arg(text.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(text));
                text = QByteArrayLiteral("0");
            }
            next[slot] = text;
        }
    }
    // One transaction: a missing row is added, and a failure leaves the
    // stored bindings as they were.
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(kSerialConnection), false);
    QString failure;
    if (!db.isOpen()) {
        failure = QStringLiteral("SN.db is not open");
    } else if (!db.transaction()) {
        failure = db.lastError().text();
    } else {
        for (int k = 0; k < kCameraSlots && failure.isEmpty(); ++k) {
            const QString name = QStringLiteral("serialNB%1").arg(k);
            const QString text = QString::fromLatin1(next[k]);
            QSqlQuery q(db);
            q.prepare(QStringLiteral("update sysparam set value=? where name=?"));
            q.addBindValue(text);
            q.addBindValue(name);
            if (!q.exec()) {
                failure = q.lastError().text();
                break;
            }
            if (q.numRowsAffected() > 0)
                continue;
            QSqlQuery add(db);
            add.prepare(QStringLiteral("insert into sysparam(name, value) values(?, ?)"));
            add.addBindValue(name);
            add.addBindValue(text);
            if (!add.exec())
                failure = add.lastError().text();
        }
        if (failure.isEmpty() && !db.commit())
            failure = db.lastError().text();
        if (!failure.isEmpty())
            db.rollback();
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << "camera serials not saved:" << failure;
        host::insertRecord(LanStr(cameratext::kSerialsNotSaved));
        host::showWarning(LanStr(cameratext::kSerialsNotSaved));
        return false;
    }
    for (int k = 0; k < kCameraSlots; ++k)
        setParamText(gSerialNB[k], next[k]);
    if (!clear && numbers != gCamNO)
        for (int i : usedSlots())
            gCamNO[i] = numbers[i];
    for (int k = 0; k < kCameraSlots; ++k)
        if (slotInUse(k))
            host::insertRecord(LanStr(cameratext::kSerialSaved).arg(k + 1).arg(QString::fromLatin1(next[k])));
    if (!unbound.isEmpty()) {
        for (const QString& t : unbound) {
            qWarning().noquote() << t;
            host::insertRecord(t);
        }
        host::showWarningLater(unbound.join(QLatin1Char('\n')));
    }
    return true;
}
