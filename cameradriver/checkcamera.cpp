#include "cameradriver/checkcamera.h"

#include "cameradriver/EnsureDeviceReach.h"
#include "cameradriver/cameraglobals.h"
#include "cameradriver/camerahost.h"
#include "cameradriver/ipconfig.h"
#include "cameradriver/cameratexts.h"
#include "cameradriver/v4l2input.h"
#include "cameradriver/v4l2session.h"
#include "params/geometry.h"
#include "platform/cameras/gxapi.h"
#include "platform/cameras/mvsapi.h"
#include "platform/cameras/ueyeapi.h"
#include "platform/commandrunner.h"
#include "platform/background.h"
#include "platform/host.h"
#include "platform/sysroot.h"
#include "params/lanstr.h"
#include "params/systemcause.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

RepairReport (*gRepairCameraAddresses)(int deadlineMs) = &RepairCameraAddresses;
QStringList (*gDiscoverCameraInterfaces)() = &DiscoverCameraInterfaces;

bool networkStepAllowed(const void* step, const void* real)
{
    // A trial leaves the cameras' addresses and the network as they are, as a test run does.
    return step && !(step == real && !platform::ProcessCommandRunner::reachesMachine());
}

WorkingSize DahengWorkingSize(int ow, int oh, bool cut)
{
    if (ow == 2592)
        return {1296, oh / 2}; // 2 x 2 binning, cut or not
    if (cut) {
        if (ow == 1280)
            return {1120, 840};
        if (ow == 2048)
            return {1600, 1200};
    }
    return {ow, oh};
}

WorkingSize MindWorkingSize(int ow, int oh, bool cut, const mindvision::tSdkCameraCapbility& capability,
                            mindvision::tSdkImageResolution* preset, QString* fault)
{
    constexpr int kPreset = 10;
    if (preset)
        std::memset(preset, 0, sizeof *preset);
    if (!cut)
        return {ow, oh};
    switch (ow) {
    case 1280:
        return {1120, 840};
    case 1600:
        return {1300, 1000};
    case 2048:
        return {1600, 1200};
    case 3088:
        return {2592, 1944};
    case 2592:
        break;
    default:
        return {ow, oh};
    }
    const auto* list = static_cast<const mindvision::tSdkImageResolution*>(capability.pImageSizeDesc);
    const int count = list ? capability.iImageSizeDesc : 0;
    if (count <= kPreset) {
        if (fault)
            *fault = LanStr(cameratext::kMindPresetMissing).arg(count).arg(ow).arg(oh);
        return {ow, oh};
    }
    const mindvision::tSdkImageResolution& entry = list[kPreset];
    if (entry.iWidth <= 0 || entry.iHeight <= 0 || entry.iWidth > ow || entry.iHeight > oh) {
        if (fault)
            *fault = LanStr(cameratext::kMindPresetMissing).arg(count).arg(ow).arg(oh);
        return {ow, oh};
    }
    if (preset)
        *preset = entry;
    return {entry.iWidth, entry.iHeight};
}

QString SdkVersionRecord()
{
    using namespace mindvision;
    if (gCameraID != kCameraMind)
        return QString();
    char text[kVersionBufferBytes] = {};
    const CameraSdkStatus st = CameraSdkGetVersionString(text);
    const QString version =
        st == CAMERA_STATUS_SUCCESS ? QString::fromLatin1(text, int(strnlen(text, sizeof text - 1))).trimmed() : QString();
    if (version.isEmpty()) {
        qInfo() << "MindVision: the library gives no version text, status" << st;
        return LanStr(cameratext::kMindNoVersion);
    }
    return version;
}

int EnumerateMindCameras(std::vector<mindvision::tSdkCameraDevInfo>* list)
{
    using namespace mindvision;
    list->assign(size_t(kMaxDevices), tSdkCameraDevInfo{});
    int n = kMaxDevices;
    const CameraSdkStatus st = CameraEnumerateDevice(list->data(), &n);
    // A failed call leaves the count as it was given (the capacity): only
    // the status says that nothing was listed.
    if (st == CAMERA_STATUS_NO_DEVICE_FOUND) {
        list->clear();
        return 0;
    }
    if (st != CAMERA_STATUS_SUCCESS) {
        qWarning() << "MindVision: the cameras could not be listed, status" << st;
        list->clear();
        return -1;
    }
    n = qBound(0, n, int(kMaxDevices));
    list->resize(size_t(n));
    return n;
}

int EnumerateHikCameras(mvs::MV_CC_DEVICE_INFO_LIST* list)
{
    using namespace mvs;
    MV_CC_DEVICE_INFO_LIST found{};
    const int st = MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &found);
    if (st != MV_OK) {
        qWarning() << "Hikvision: the cameras could not be listed, status" << Qt::hex << unsigned(st);
        return -1;
    }
    *list = found;
    return int(qMin(found.nDeviceNum, MV_MAX_DEVICE_NUM));
}

int CheckUSBCameraNum()
{
    // A copy that failed would leave an old list behind; count nothing then.
    const platform::CommandResult r = platform::runCommand(
        QStringLiteral("cp"), {QStringLiteral("-f"), platform::sysPath(QStringLiteral("/proc/bus/input/devices")),
                               QStringLiteral(".")});
    if (!r.ok())
        return 0;
    QFile f(QStringLiteral("devices"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().toLower();
        if (line.contains("camera") || line.contains("webcam"))
            ++count;
    }
    return count;
}

namespace {

std::atomic<int> gRepairDeadlineMs{kRepairDeadlineMs};
std::atomic<int> gRepairGraceMs{2000};

// Network work of the start (the address repair, the Hikvision pass) on a
// thread of its own while the GUI thread keeps the screen alive; work that
// overstays limitMs is left behind, its report saying so. deadlineMs is the
// deadline the report's texts name.
RepairReport keepingAlive(std::function<RepairReport()> work, int limitMs, int deadlineMs)
{
    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        RepairReport report;
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, work = std::move(work), deadlineMs] {
        // Nothing may leave the thread: a throw is the work's failure.
        RepairReport r;
        try {
            r = work();
        } catch (...) {
            r = RepairReport();
            r.failure = platform::detail::describeCurrentException();
        }
        r.deadlineMs = deadlineMs;
        std::lock_guard<std::mutex> l(shared->lock);
        shared->report = std::move(r);
        shared->done = true;
        shared->ended.notify_all();
    });
    QElapsedTimer waited;
    waited.start();
    std::unique_lock<std::mutex> l(shared->lock);
    while (!shared->done && waited.elapsed() < limitMs) {
        l.unlock();
        camerahost::keepAlive();
        l.lock();
        shared->ended.wait_for(l, std::chrono::milliseconds(100), [&] { return shared->done; });
    }
    if (shared->done) {
        RepairReport r = std::move(shared->report);
        l.unlock();
        worker.join();
        return r;
    }
    l.unlock();
    worker.detach(); // it owns what it uses; its answer is dropped
    RepairReport r;
    r.deadlineMs = deadlineMs;
    r.unfinished = true;
    return r;
}

void journal(const RepairReport& report)
{
    for (const QString& record : RepairRecords(report))
        host::insertRecord(record);
}

void setSize(WorkingSize s)
{
    gImageW = s.width;
    gImageH = s.height;
}

bool probeDaheng()
{
    using namespace gx;
    if (!Usable())
        return false;
    GXInitLib();
    uint32_t count = 0;
    const GX_STATUS st = GXUpdateDeviceList(&count, 20);
    if (count == 0) {
        qInfo() << "find 0 MerCamera ";
        return false;
    }
    if (st != GX_STATUS_SUCCESS) {
        qInfo() << "GX_STATUS_SUCCESS:" << st;
        return false;
    }
    GX_DEV_HANDLE device = nullptr;
    GX_STATUS s = GXOpenDeviceByIndex(1, &device);
    if (s != GX_STATUS_SUCCESS) {
        qInfo() << "Open MerCamera Error : " << s;
        return false;
    }
    // The sensor's own size: the current window, and the widest one, may be
    // narrower through a window or binning another program left on, which
    // would give a wrong working size. A camera without the sensor features
    // gives its widest window.
    int64_t w = 0, h = 0;
    if (GXGetInt(device, GX_INT_SENSOR_WIDTH, &w) != GX_STATUS_SUCCESS || w <= 0)
        s = GXGetInt(device, GX_INT_WIDTH_MAX, &w);
    if (s != GX_STATUS_SUCCESS) {
        qInfo() << "Get MerCamera width Error : " << s;
        GXCloseDevice(device); // an open device would block the view's own open
        return false;
    }
    if (GXGetInt(device, GX_INT_SENSOR_HEIGHT, &h) != GX_STATUS_SUCCESS || h <= 0)
        s = GXGetInt(device, GX_INT_HEIGHT_MAX, &h);
    if (s != GX_STATUS_SUCCESS) {
        qInfo() << "Get MerCamera height Error : " << s;
        GXCloseDevice(device);
        return false;
    }
    gOW = int(w);
    gOH = int(h);
    setSize(DahengWorkingSize(gOW, gOH, gisCut != 0));
    qInfo() << "find MerCamera count : " << count;
    gCameraID = kCameraDaheng;
    gFindCamera = int(count);
    GXCloseDevice(device);
    return true;
}

bool probeIds()
{
    using namespace ueye;
    INT n = 0;
    if (!Usable() || is_GetNumberOfCameras(&n) != IS_SUCCESS || n < 1)
        return false;
    HIDS h = IS_USE_DEVICE_ID;
    if (is_InitCamera(&h, nullptr) != IS_SUCCESS)
        return false;
    SENSORINFO info{};
    if (is_GetSensorInfo(h, &info) != IS_SUCCESS) {
        is_ExitCamera(h);
        return false;
    }
    setSize({1280, 1024});
    gCameraID = kCameraIds;
    camerahost::sleepMs(3000);
    n = 0;
    is_GetNumberOfCameras(&n);
    gFindCamera = n;
    is_ExitCamera(h);
    return true;
}

bool probeMind()
{
    using namespace mindvision;
    if (!Usable())
        return false;
    std::vector<tSdkCameraDevInfo> listed;
    const int count = EnumerateMindCameras(&listed);
    gCListCount = qMax(0, count);
    std::copy(listed.begin(), listed.end(), gCList);
    CameraHandle handle = 0;
    if (gCListCount < 1 || CameraInit(&gCList[0], -1, -1, &handle) != CAMERA_STATUS_SUCCESS)
        return false;
    tSdkCameraCapbility cap;
    std::memset(&cap, 0, sizeof cap);
    CameraGetCapability(handle, &cap);
    gSensorColor = cap.sIspCapacity.bMonoSensor == 0 ? 1 : 0;
    gOW = cap.sResolutionRange.iWidthMax;
    gOH = cap.sResolutionRange.iHeightMax;
    QString fault;
    setSize(MindWorkingSize(gOW, gOH, gisCut != 0, cap, &gImageResolution, &fault));
    if (!fault.isEmpty()) {
        qWarning().noquote() << fault;
        host::insertRecord(fault);
    }
    gCameraID = kCameraMind;
    gFindCamera = count;
    CameraUnInit(handle);
    // Listed once more; a failure keeps the list of the first enumeration.
    if (EnumerateMindCameras(&listed) >= 0) {
        gCListCount = int(listed.size());
        std::copy(listed.begin(), listed.end(), gCList);
    }
    return true;
}

// Helpers of a start left inside the Hikvision library past their limit
// (and the one still working): until each returned, nothing else calls into
// the library. One blocked there may hold its locks, and a second caller
// would block the GUI thread behind it.
std::atomic<int> gHikHelpersInside{0};

// What the start's Hikvision helper found; the GUI thread reads it only once
// the helper returned within its limit.
struct HikFound {
    bool listed = false;
    mvs::MV_CC_DEVICE_INFO_LIST list{};
    bool opened = false;
    int colour = 1;
    int sensorWidth = 0;  // 0 when not told
    int sensorHeight = 0;
    int width = 0;
    int height = 0;
};

// On the helper: the cameras listed, and the first one opened for its
// model name and sizes, then closed again.
void findHikCameras(HikFound* found)
{
    using namespace mvs;
    const int count = EnumerateHikCameras(&found->list);
    found->listed = count >= 0;
    if (count < 1 || !found->list.pDeviceInfo[0])
        return;
    void* handle = nullptr;
    if (MV_CC_CreateHandle(&handle, found->list.pDeviceInfo[0]) != MV_OK)
        return;
    if (MV_CC_OpenDevice(handle, MV_ACCESS_Exclusive, 0) != MV_OK) {
        MV_CC_DestroyHandle(handle);
        return;
    }
    found->opened = true;
    MVCC_STRINGVALUE model{};
    MV_CC_GetStringValue(handle, "DeviceModelName", &model);
    const size_t len = strnlen(model.chCurValue, sizeof model.chCurValue);
    found->colour = len > 0 && model.chCurValue[len - 1] == 'M' ? 0 : 1;
    MVCC_INTVALUE_EX v{};
    if (MV_CC_GetIntValueEx(handle, "WidthMax", &v) == MV_OK)
        found->sensorWidth = int(v.nCurValue);
    if (MV_CC_GetIntValueEx(handle, "HeightMax", &v) == MV_OK)
        found->sensorHeight = int(v.nCurValue);
    if (MV_CC_GetIntValueEx(handle, "Width", &v) == MV_OK)
        found->width = int(v.nCurValue);
    if (MV_CC_GetIntValueEx(handle, "Height", &v) == MV_OK)
        found->height = int(v.nCurValue);
    MV_CC_CloseDevice(handle);
    MV_CC_DestroyHandle(handle);
}

QString seconds(int ms) { return QString::number(ms / 1000.0, 'g', 3); }

bool probeHik(const gvcp::Deadline& deadline, const QElapsedTimer& startBegan)
{
    using namespace mvs;
    if (!Usable())
        return false;
    if (HikLibraryHeld()) {
        qWarning() << "Hikvision: a helper of an earlier listing is still inside the library; not listed";
        host::insertRecord(LanStr(cameratext::kHikHeld));
        return false;
    }
    // Every call into the library (the pass over the addresses, the
    // listing, the first camera's sizes) on one helper beside the painted
    // screen, within what is left of the start's one deadline and the
    // grace. A helper left behind keeps the library for itself.
    const int deadlineMs = gRepairDeadlineMs;
    const int graceMs = gRepairGraceMs;
    // One grace for the whole start: what an address repair that overstayed
    // took of it is not given again.
    const qint64 leftOfStart = qint64(deadlineMs) + graceMs - startBegan.elapsed();
    const int limitMs = int(std::min<qint64>(deadline.remainingMs(deadlineMs) + graceMs, leftOfStart));
    if (limitMs <= 0) {
        qWarning() << "Hikvision: the start's deadline and grace are spent; not listed";
        host::insertRecord(LanStr(cameratext::kHikNoTime).arg(seconds(deadlineMs), seconds(graceMs)));
        return false;
    }
    auto found = std::make_shared<HikFound>();
    gHikHelpersInside.fetch_add(1);
    const RepairReport pass = keepingAlive(
        [deadline, found] {
            struct Returned {
                ~Returned() { gHikHelpersInside.fetch_sub(1); }
            } returned;
            RepairReport r = EnsureDeviceReachReport(deadline);
            findHikCameras(found.get());
            return r;
        },
        limitMs, deadlineMs);
    if (pass.unfinished) {
        qWarning().noquote() << QStringLiteral("Hikvision: the listing did not end within %1 ms; not used this start").arg(limitMs);
        host::insertRecord(LanStr(cameratext::kHikUnfinished).arg(seconds(limitMs), seconds(deadlineMs), seconds(graceMs)));
        return false;
    }
    if (!pass.failure.isEmpty()) {
        qWarning().noquote() << "Hikvision: the listing failed:" << pass.failure;
        host::insertRecord(LanStr(cameratext::kHikFailed).arg(systemcause::text(pass.failure)));
        return false;
    }
    journal(pass);
    if (found->listed)
        gDevList = found->list;
    if (!found->opened)
        return false;
    gSensorColor = found->colour;
    gOW = found->sensorWidth;
    gOH = found->sensorHeight;
    // The working size is the camera's current one; without it there is no
    // size to build the frames on, and the back-end is not used.
    const int w = found->width, h = found->height;
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) {
        qWarning().noquote() << QStringLiteral("Hikvision: the working size %1 x %2 cannot be used; back-end not used")
                                    .arg(w)
                                    .arg(h);
        return false;
    }
    setSize({w, h});
    gCameraID = kCameraHik;
    gFindCamera = int(gDevList.nDeviceNum);
    return true;
}

bool probeV4l2()
{
    gFindCamera = CheckUSBCameraNum();
    if (gFindCamera < 1)
        return false;
    // Opened as the driver opens it: never waiting without a limit.
    QString why;
    if (!V4l2Session::open(0, false, &why)) {
        qInfo().noquote() << "V4L2:" << why;
        return false;
    }
    gCameraID = kCameraV4l2;
    setSize({960, 540});
    return true;
}

} // namespace


bool HikLibraryHeld() { return gHikHelpersInside.load() > 0; }

void setRepairTimeLimits(int deadlineMs, int graceMs)
{
    gRepairDeadlineMs = deadlineMs;
    gRepairGraceMs = graceMs;
}

void CheckCameraID()
{
    gCameraID = kCameraNone;
    gOW = gOH = 0;
    gSensorColor = 0;
    std::memset(&gImageResolution, 0, sizeof gImageResolution);
    // Under test the real repair would broadcast on the machine's own
    // interfaces: only a repair a test installed itself may run there.
    // One deadline for the network work of the start: the address repair
    // and the Hikvision pass.
    const int deadlineMs = gRepairDeadlineMs;
    const gvcp::Deadline deadline = gvcp::Deadline::in(deadlineMs);
    QElapsedTimer began;
    began.start();
    if (networkStepAllowed(reinterpret_cast<const void*>(gRepairCameraAddresses),
                           reinterpret_cast<const void*>(&RepairCameraAddresses))) {
        RepairReport (*repair)(int) = gRepairCameraAddresses;
        const RepairReport report =
            keepingAlive([repair, deadlineMs] { return repair(deadlineMs); }, deadlineMs + gRepairGraceMs, deadlineMs);
        addCameraInterfaces(report.interfaces);
        journal(report);
        if (report.result > 0)
            camerahost::waitAlive(6000); // the cameras come up with their new addresses
    }

    bool found = probeDaheng();
    if (!found) {
        mindvision::CameraSdkInit(0);
        mindvision::CameraUSBDeviceInit();
        found = probeIds() || probeMind() || probeHik(deadline, began) || probeV4l2();
    }
    if (!found) {
        gFindCamera = 4;
        gCameraID = kCameraNone;
        setSize({1920, 1080});
    }
    SetImageGeometry(gImageW, gImageH, gisColor);
}
