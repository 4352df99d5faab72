// Cameras coming back after a loss, with the stand-in libraries answering as
// their makers' facts allow: the 3 s rhythm of a recovery that finds only
// some cameras, bound cameras wherever the library lists them, failed
// enumerations, acquisition stopped and started under a waiting frame call,
// Daheng binning and its offline callback, IDS device ids. The 3 s rhythm
// runs on a manual clock; the recovery's worker is waited for after each pass.
#include "camerafixture.h"

#include "cameradriver/cameraloss.h"
#include "cameradriver/cameratexts.h"
#include "cameradriver/checkcamera.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "platform/cameras/gxapi.h"
#include "platform/cameras/mvsdk.h"
#include "platform/background.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <pthread.h>
#include <stdexcept>

using camsdk::SimCameraPtr;
using camsdk::Vendor;

namespace {

class RecoveryTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        platform::Clock::setInstance(&clock);
    }
    void TearDown() override
    {
        platform::Clock::setInstance(nullptr);
        CameraTest::TearDown();
    }
    // The probe over the cameras listed now, at a small working size.
    void probe(bool colour = false)
    {
        CheckCameraID();
        gOW = 64;
        gOH = 48;
        SetImageGeometry(64, 48, colour);
    }
    void waitFlowing(CameraDriver* d)
    {
        const uint32_t n = d->framesDelivered();
        EXPECT_TRUE(waitUntil([&] { return d->framesDelivered() > n; })) << "slot " << d->cameraIndex;
    }
    // One pass of the cycle in virtual time: the worker an attempt started
    // is waited for, so that its answer is taken by the next pass.
    void pass()
    {
        CameraWatch::instance().runStep();
        if (CameraRecovery::instance().busy())
            CameraRecovery::instance().wait();
        QCoreApplication::processEvents();
        clock.advanceMs(3);
    }
    // Passes for this long (virtual), or until the condition holds.
    void passFor(int ms, const std::function<bool()>& until = {})
    {
        for (int t = 0; t < ms; t += 3) {
            if (until && until())
                return;
            pass();
        }
    }
    static int lossRecords(const QStringList& records)
    {
        return records.filter(QRegularExpression(QStringLiteral("^The \\d+th Camera Lost"))).size();
    }

    platform::ManualClock clock;
};

class VendorRecoveryTest : public RecoveryTest, public ::testing::WithParamInterface<Vendor> {};

std::string paramName(const ::testing::TestParamInfo<Vendor>& i) { return vendorName(i.param); }

} // namespace

// Two cameras in use and a third on the bus: one in use is unplugged, so the
// library lists as many cameras as are in use while one of them is missing.
// Each attempt reopens the camera that is there and finds the other still
// gone: one attempt per 3 s, one loss record and one warning for the whole
// time, the clamp prohibited throughout; the camera that works is opened
// once per attempt, not at the pass rate. Plugged back, it is found, and
// only then does the journal say the cameras restarted.
TEST_P(VendorRecoveryTest, APartialRecoveryTriesOnceEveryThreeSeconds)
{
    SimCameraPtr a = addCamera(GetParam(), "SERIAL-AA", 64, 48);
    SimCameraPtr b = addCamera(GetParam(), "SERIAL-BB", 64, 48);
    addCamera(GetParam(), "SERIAL-XX", 64, 48);
    probe();
    setSerial(0, "SERIAL-AA");
    setSerial(1, "SERIAL-BB");
    openAndStart(2);
    ASSERT_EQ(numCamera, 2);
    waitFlowing(drivers[1].get());

    a->setVanished(true);
    CameraCheck(0);
    ASSERT_EQ(gisLost, 1);
    b->clearLog();
    records.clear();
    warnings.clear();
    outputs.clear();
    bool alwaysLost = true;
    for (int t = 0; t < 10000 && b->log().count("open") <= 8; t += 3) {
        pass();
        alwaysLost = alwaysLost && gisLost == 1;
    }
    const int attempts = b->log().count("open");
    EXPECT_GE(attempts, 3) << "an attempt at once, then every 3 s";
    EXPECT_LE(attempts, 4) << "attempts in 10 s";
    EXPECT_TRUE(alwaysLost);
    EXPECT_EQ(lossRecords(records), 0) << "the loss was recorded once, when declared: " << records.join('|').toStdString();
    EXPECT_EQ(records.count("Camera Restart"), 0) << "not back yet: " << records.join('|').toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
    EXPECT_EQ(warningHidden, 0) << "the warning stays while the camera is missing";
    EXPECT_FALSE(outputs.contains(qMakePair(0, 0)));
    EXPECT_TRUE(outputs.contains(qMakePair(0, 1)));

    // Back on the bus: the next attempt, at most 3 s later, brings it back.
    a->setVanished(false);
    passFor(3100, [] { return gisLost == 0; });
    EXPECT_EQ(gisLost, 0);
    EXPECT_TRUE(cameraOpened[0] && cameraOpened[1]);
    EXPECT_EQ(warningHidden, 1);
    EXPECT_EQ(records.count("Camera Restart"), 1) << records.join('|').toStdString();
    waitFlowing(drivers[0].get());
}

// A camera whose every reopening sends frames it cannot use fails right
// after each attempt: the next attempt still waits for its period.
TEST_F(RecoveryTest, ACameraFailingRightAfterItsReopeningIsTriedEveryThreeSeconds)
{
    SimCameraPtr a = addCamera(Vendor::Hikvision, "SERIAL-AA", 64, 48);
    addCamera(Vendor::Hikvision, "SERIAL-BB", 64, 48);
    probe();
    openAndStart(2);
    ASSERT_EQ(numCamera, 2);
    a->setFrameSize(80, 48);
    ASSERT_TRUE(waitUntil([&] { return drivers[0]->hasFault(); }));
    a->clearLog();
    records.clear();
    for (int t = 0; t < 10000 && a->log().count("open") <= 8; t += 3) {
        pass();
        if (cameraOpened[0]) // its frames come in real time; the clock waits for them
            ASSERT_TRUE(waitUntil([&] { return drivers[0]->hasFault(); }));
    }
    EXPECT_GE(a->log().count("open"), 3);
    EXPECT_LE(a->log().count("open"), 4) << "attempts in 10 s";
    EXPECT_EQ(lossRecords(records), 1) << records.join('|').toStdString();
    EXPECT_EQ(records.count("Camera Restart"), 1) << records.join('|').toStdString();
}

namespace {
QStringList throwingDiscovery() { throw std::runtime_error("interfaces unreadable"); }

// While it lives, no thread can be made with the default attributes, as when
// threads or memory ran out: a stack larger than any address space.
class NoNewThreads {
public:
    NoNewThreads()
    {
        pthread_getattr_default_np(&before_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 62);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads()
    {
        pthread_setattr_default_np(&before_);
        pthread_attr_destroy(&before_);
    }

private:
    pthread_attr_t before_;
};
} // namespace

// An attempt that fails (it throws on its worker, or no thread can be made
// for it) is that attempt's failure: journaled once, the cameras still lost
// with the clamp prohibited, the next attempt 3 s later; the program goes on
// and the cameras come back once an attempt works.
TEST_F(RecoveryTest, AnAttemptThatFailsIsItsFailureAndTheNextOneComes)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> fault; // the fault lasts while the pointer lives
        QString reported;
    } cases[] = {
        {"throws on its worker",
         [] {
             gDiscoverCameraInterfaces = &throwingDiscovery;
             return std::shared_ptr<void>(nullptr, [](void*) { gDiscoverCameraInterfaces = nullptr; });
         },
         "interfaces unreadable"},
        {"no thread for it", [] { return std::shared_ptr<void>(std::make_shared<NoNewThreads>()); },
         "no thread for the attempt: "},
    };
    addCamera(Vendor::MindVision, "SERIAL-AA", 64, 48);
    addCamera(Vendor::MindVision, "SERIAL-BB", 64, 48);
    probe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList reported;
        platform::setBackgroundFailureReport([&](const QString& what) { reported << what; });
        closeAll(); // as a new process starts
        CameraWatch::instance().reset();
        numCamera = 0;
        gisLost = gLost = 0;
        openAndStart(2);
        ASSERT_EQ(numCamera, 2);
        CameraCheck(0);
        ASSERT_EQ(gisLost, 1);
        outputs.clear();
        {
            const std::shared_ptr<void> fault = c.fault();
            passFor(6100);
        }
        EXPECT_EQ(gisLost, 1);
        ASSERT_EQ(reported.size(), 1) << reported.join('|').toStdString();
        EXPECT_TRUE(reported.front().startsWith(c.reported)) << reported.front().toStdString();
        EXPECT_FALSE(outputs.contains(qMakePair(0, 0)));
        passFor(3100, [] { return gisLost == 0; });
        EXPECT_EQ(gisLost, 0) << "tried again once it can work";
        platform::setBackgroundFailureReport(nullptr);
    }
}

namespace {
// An attempt held on its worker until the test lets it go (or 2 s passed).
std::atomic<bool> gAttemptHeld{false};
std::atomic<bool> gAttemptLetGo{false};
QStringList heldDiscovery()
{
    gAttemptHeld = true;
    for (int i = 0; i < 2000 && !gAttemptLetGo; ++i)
        QThread::msleep(1);
    return {};
}
} // namespace

// An attempt's thread is joined by the passes once it has ended, and never
// waited for: none is left unjoined when the monitor ends.
TEST_F(RecoveryTest, AnAttemptsThreadIsJoinedOnceItHasEndedNeverWaitedFor)
{
    addCamera(Vendor::MindVision, "SERIAL-AA", 64, 48);
    probe();
    openAndStart(1);
    ASSERT_EQ(numCamera, 1);
    CameraCheck(0);
    ASSERT_EQ(gisLost, 1);
    gAttemptHeld = false;
    gAttemptLetGo = false;
    gDiscoverCameraInterfaces = &heldDiscovery;
    CameraRecovery& recovery = CameraRecovery::instance();
    CameraWatch::instance().runStep(); // the attempt starts
    ASSERT_TRUE(waitUntil([] { return gAttemptHeld.load(); }));
    CameraWatch::instance().runStep();
    EXPECT_TRUE(recovery.busy()) << "a pass waited for the attempt";
    EXPECT_TRUE(recovery.threadLeft());
    gAttemptLetGo = true;
    // The passes as in the monitor, the worker not waited for.
    EXPECT_TRUE(waitUntil([&] {
        CameraWatch::instance().runStep();
        QCoreApplication::processEvents();
        clock.advanceMs(3);
        return !recovery.threadLeft();
    })) << "the ended attempt's thread is left unjoined";
    gDiscoverCameraInterfaces = nullptr;
    passFor(3100, [] { return gisLost == 0; });
    EXPECT_EQ(gisLost, 0);
}

// A camera bound to its slot is found wherever the library lists it: here
// after three cameras plugged in while it was away.
TEST_P(VendorRecoveryTest, ABoundCameraListedAfterThreeOthersIsReopened)
{
    SimCameraPtr a = addCamera(GetParam(), "SERIAL-AA", 64, 48);
    QList<SimCameraPtr> others;
    for (const char* serial : {"SERIAL-X1", "SERIAL-X2", "SERIAL-X3"}) {
        others << addCamera(GetParam(), serial, 64, 48);
        others.last()->setVanished(true);
    }
    SimCameraPtr b = addCamera(GetParam(), "SERIAL-BB", 64, 48);
    probe();
    ASSERT_EQ(gFindCamera, 2);
    setSerial(0, "SERIAL-AA");
    setSerial(1, "SERIAL-BB");
    openAndStart(2);
    ASSERT_EQ(numCamera, 2);

    b->setVanished(true);
    CameraCheck(1);
    ASSERT_EQ(gisLost, 1);
    for (const SimCameraPtr& x : others)
        x->setVanished(false);
    b->setVanished(false);
    passFor(3100, [] { return gisLost == 0; });
    EXPECT_EQ(gisLost, 0) << records.join('|').toStdString();
    EXPECT_TRUE(a->isOpen());
    EXPECT_TRUE(b->isOpen()) << "slot 2 has its own camera";
    for (const SimCameraPtr& x : others)
        EXPECT_FALSE(x->isOpen());
    EXPECT_EQ(drivers[1]->deviceSerial(), "SERIAL-BB");
    waitFlowing(drivers[1].get());
}

// A slot without a binding takes the cameras no other slot is bound to:
// never the camera of slot 2, even where the library lists that one first.
TEST_P(VendorRecoveryTest, AnUnboundSlotNeverTakesTheCameraBoundToAnother)
{
    SimCameraPtr b = addCamera(GetParam(), "SERIAL-BB", 64, 48);
    SimCameraPtr a = addCamera(GetParam(), "SERIAL-AA", 64, 48);
    probe();
    setSerial(1, "SERIAL-BB");
    CameraDriver* first = openSlot(0);
    CameraDriver* second = openSlot(1);
    ASSERT_TRUE(first->isOpen());
    ASSERT_TRUE(second->isOpen());
    EXPECT_EQ(first->deviceSerial(), "SERIAL-AA");
    EXPECT_EQ(second->deviceSerial(), "SERIAL-BB");
}

INSTANTIATE_TEST_SUITE_P(Vendors, VendorRecoveryTest,
                         ::testing::Values(Vendor::Daheng, Vendor::Ids, Vendor::MindVision, Vendor::Hikvision),
                         paramName);

// A failed MindVision enumeration leaves the count as it was given: the
// status says nothing was listed. The probe then does not take the
// back-end, and a recovery attempt reopens nothing, keeps the list in force
// and tries again 3 s later.
TEST_F(RecoveryTest, AFailedEnumerationCountsNoCamera)
{
    using namespace mindvision;
    SimCameraPtr a = addCamera(Vendor::MindVision, "SERIAL-AA", 64, 48);
    SimCameraPtr b = addCamera(Vendor::MindVision, "SERIAL-BB", 64, 48);
    camsdk::SimBus& bus = camsdk::simBus(Vendor::MindVision);
    {
        tSdkCameraDevInfo list[kMaxDevices] = {};
        int count = kMaxDevices;
        bus.setFailure("CameraEnumerateDevice", CAMERA_STATUS_COMM_ERROR);
        EXPECT_EQ(CameraEnumerateDevice(list, &count), CAMERA_STATUS_COMM_ERROR);
        EXPECT_EQ(count, kMaxDevices) << "the stand-in leaves the count untouched";
        CheckCameraID();
        EXPECT_NE(gCameraID, kCameraMind);
        EXPECT_EQ(gCListCount, 0);
        bus.setFailure("CameraEnumerateDevice", 0);
    }
    probe();
    ASSERT_EQ(gCameraID, kCameraMind);
    setSerial(0, "SERIAL-AA");
    setSerial(1, "SERIAL-BB");
    openAndStart(2);
    ASSERT_EQ(numCamera, 2);
    CameraCheck(0);
    ASSERT_EQ(gisLost, 1);
    records.clear();
    a->clearLog();
    bus.setFailure("CameraEnumerateDevice", CAMERA_STATUS_COMM_ERROR);
    pass();
    pass(); // the worker's answer taken
    EXPECT_EQ(gisLost, 1);
    EXPECT_FALSE(a->log().contains("open")) << "nothing reopened on a failed count";
    EXPECT_TRUE(records.isEmpty()) << records.join('|').toStdString();
    EXPECT_EQ(gCListCount, 2) << "the list in force is kept";
    EXPECT_EQ(QByteArray(gCList[1].acSn), "SERIAL-BB");

    // Listed again: the next attempt, 3 s after the last, brings them back.
    bus.setFailure("CameraEnumerateDevice", 0);
    passFor(2900);
    EXPECT_EQ(gisLost, 1) << "not before 3 s";
    passFor(200, [] { return gisLost == 0; });
    EXPECT_EQ(gisLost, 0);
    EXPECT_TRUE(a->isOpen() && b->isOpen());
}

// The frame speed is set with acquisition stopped and started again while
// the grab thread waits in its frame call; that call then ends with the
// stream closed. It belongs to the acquisition that was stopped: no fault,
// no loss, and the frames go on.
TEST_F(RecoveryTest, ASpeedChangeWhileGrabbingIsNoLoss)
{
    SimCameraPtr a = addCamera(Vendor::MindVision, "SERIAL-AA", 64, 48);
    SimCameraPtr b = addCamera(Vendor::MindVision, "SERIAL-BB", 64, 48);
    probe();
    openAndStart(2);
    ASSERT_EQ(numCamera, 2);
    for (auto& d : drivers)
        waitFlowing(d.get());
    // Long frame periods: the grab threads are inside their frame call
    // nearly all the time.
    a->setFramePeriodMs(60);
    b->setFramePeriodMs(60);
    QThread::msleep(80);
    for (int i = 0; i < 12; ++i) {
        para().capture_speed = i % 3;
        CameraSetSpeed();
        QThread::msleep(25);
    }
    QThread::msleep(150); // the last calls have ended
    for (auto& d : drivers)
        EXPECT_FALSE(d->hasFault()) << "slot " << d->cameraIndex;
    CameraWatch::instance().runStep();
    QCoreApplication::processEvents();
    EXPECT_EQ(gisLost, 0);
    EXPECT_TRUE(records.isEmpty()) << records.join('|').toStdString();
    a->setFramePeriodMs(5);
    b->setFramePeriodMs(5);
    for (auto& d : drivers)
        waitFlowing(d.get());
}

// Binning or decimation another program left on halves the widest window:
// the probe takes the size from the sensor and the open sets them back, so
// the camera opens at the working size of its whole sensor. A camera
// without them opens too.
TEST_F(RecoveryTest, ABinnedDahengCameraOpensAtFullSize)
{
    struct Case {
        const char* name;
        const char* halved[2]; // features another program left at 2
        bool lacking;          // the camera has neither binning nor decimation
    };
    const Case cases[] = {
        {"binned", {"0x100003F0", "0x100003F1"}, false},
        {"decimated", {"0x100003F2", "0x100003F3"}, false},
        {"without either", {nullptr, nullptr}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeAll();
        camsdk::resetSimulators();
        numCamera = 0;
        SimCameraPtr a = addCamera(Vendor::Daheng, "DH0000001", 1280, 1024);
        for (const char* f : c.halved)
            if (f)
                a->presetValue(f, 2);
        if (c.lacking)
            for (const char* f : {"0x100003F0", "0x100003F1", "0x100003F2", "0x100003F3"})
                a->setFailure(QStringLiteral("GXSetInt ") + f, gx::GX_STATUS_NOT_IMPLEMENTED);
        a->setOutputSize(640, 512); // the window the other program left
        gisCut = 1;
        CheckCameraID();
        ASSERT_EQ(gCameraID, kCameraDaheng);
        EXPECT_EQ(gOW, 1280);
        EXPECT_EQ(gOH, 1024);
        EXPECT_EQ(gImageW, 1120);
        EXPECT_EQ(gImageH, 840);
        CameraDriver* d = openSlot(0);
        ASSERT_TRUE(d->isOpen()) << d->openFailure().toStdString();
        if (!c.lacking)
            for (const char* f : {"0x100003F0", "0x100003F1", "0x100003F2", "0x100003F3"})
                EXPECT_EQ(a->value(f), 1) << f;
        EXPECT_EQ(a->outputWidth(), 1120);
        EXPECT_EQ(a->outputHeight(), 840);
        d->CameraStart();
        waitFlowing(d);
        EXPECT_EQ(d->framesDropped(), 0u);
    }
}

// A Daheng camera free-runs whatever the trigger setting says: its frames
// stopping is a loss also with hardware trigger, and a camera that leaves
// while its frame call only times out says so through its offline callback.
TEST_F(RecoveryTest, ADahengCameraGoneIsLostWithHardwareTrigger)
{
    para().use_external_trigger = 1;
    SimCameraPtr a = addCamera(Vendor::Daheng, "DH0000001", 64, 48);
    SimCameraPtr b = addCamera(Vendor::Daheng, "DH0000002", 64, 48);
    probe();
    openAndStart(2);
    ASSERT_EQ(numCamera, 2);
    for (auto& d : drivers)
        waitFlowing(d.get());

    // Stalled: the one-second check counts it.
    a->setStalled(true);
    QThread::msleep(60);
    CameraWatch& w = CameraWatch::instance();
    w.SlotFPS();
    int ticks = 0;
    while (!gisLost && ticks < 10) {
        waitFlowing(drivers[1].get());
        w.SlotFPS();
        ++ticks;
    }
    EXPECT_EQ(gisLost, 1);
    EXPECT_GE(ticks, 6) << "more than five quiet seconds";
    EXPECT_LE(ticks, 7) << "a last frame may come after the first tick";
    a->setStalled(false);
    passFor(3100, [] { return gisLost == 0; });
    ASSERT_EQ(gisLost, 0);
    for (auto& d : drivers)
        waitFlowing(d.get());
    w.SlotFPS();

    // Gone while its frame call only times out: the callback tells.
    records.clear();
    a->setFailure("GXGetImage", gx::GX_STATUS_TIMEOUT);
    a->setVanished(true);
    ASSERT_TRUE(waitUntil([&] {
        w.runStep();
        QCoreApplication::processEvents();
        return gisLost == 1;
    }, 1000));
    EXPECT_EQ(records.value(1), LanStr(cameratext::kDeviceGone).arg(1).arg(gx::GX_STATUS_OFFLINE));
}

// A library without the offline callback opens its cameras all the same.
TEST_F(RecoveryTest, ADahengLibraryWithoutTheOfflineCallbackOpens)
{
    camsdk::simBus(Vendor::Daheng).setLacking("GXRegisterDeviceOfflineCallback");
    camsdk::simBus(Vendor::Daheng).setLacking("GXUnregisterDeviceOfflineCallback");
    addCamera(Vendor::Daheng, "DH0000001", 64, 48);
    probe();
    openAndStart(1);
    ASSERT_TRUE(drivers[0]->isOpen());
    waitFlowing(drivers[0].get());
}

// IDS cameras are opened by the device ids the library reports, which need
// not run 1..n, by position and by serial.
TEST_F(RecoveryTest, IdsCamerasWithTheDeviceIdsFiveAndNine)
{
    QList<SimCameraPtr> cams;
    for (auto [serial, id] : {std::make_pair("ID00000005", 5u), std::make_pair("ID00000009", 9u)}) {
        camsdk::SimSpec s;
        s.serial = serial;
        s.sensorWidth = 1920;
        s.sensorHeight = 1200;
        s.deviceId = id;
        cams << camsdk::simBus(Vendor::Ids).add(s);
    }
    CheckCameraID();
    ASSERT_EQ(gCameraID, kCameraIds);
    ASSERT_EQ(gFindCamera, 2);
    openAndStart(2);
    ASSERT_EQ(numCamera, 2) << drivers[0]->openFailure().toStdString();
    EXPECT_EQ(drivers[0]->deviceSerial(), "ID00000005");
    EXPECT_EQ(drivers[1]->deviceSerial(), "ID00000009");
    for (auto& d : drivers)
        waitFlowing(d.get());
    closeAll();
    numCamera = 0;

    // Bound the other way round.
    setSerial(0, "ID00000009");
    setSerial(1, "ID00000005");
    openAndStart(2);
    ASSERT_EQ(numCamera, 2);
    EXPECT_EQ(drivers[0]->deviceSerial(), "ID00000009");
    EXPECT_EQ(drivers[1]->deviceSerial(), "ID00000005");
    EXPECT_TRUE(cams[0]->isOpen() && cams[1]->isOpen());
}

// The camera settings left while a camera restores its defaults: the
// leaving sets the cameras back to the settings in force (where they differ
// from the edit copy), which the restoring camera cannot take meanwhile.
// Once it is done it carries them, as the pages show them when opened again.
TEST_F(RecoveryTest, SettingsLeftDuringARestoreReachTheCamera)
{
    for (bool setBack : {true, false}) {
        SCOPED_TRACE(setBack ? "the leaving sets the camera back" : "nothing to set back");
        closeAll();
        camsdk::resetSimulators();
        numCamera = 0;
        SimCameraPtr a = addCamera(Vendor::MindVision, "SERIAL-AA", 64, 48);
        addCamera(Vendor::MindVision, "SERIAL-BB", 64, 48);
        probe();
        openAndStart(2);
        ASSERT_EQ(numCamera, 2);
        para().expose_time[0] = 30;
        para().gamma[0] = 100;
        para().sharp[0] = 40;
        edit() = para();
        a->presetValue("default:CameraSetExposureTime", 25000);
        a->setCallDelayMs("CameraLoadParameter", 400);

        settingsShown = true;
        auto answered = std::make_shared<int>(-1);
        CameraDriver* d = drivers[0].get();
        d->RestoreDefaultSettings([answered](bool restored) { *answered = restored; });
        ASSERT_TRUE(d->restoring());
        settingsShown = false;
        if (setBack) {
            d->SetExposeTime();
            d->SetGamma();
            d->SetSharp();
            // Hardware trigger saved meanwhile: the camera is told once it is free.
            para().use_external_trigger = 1;
            d->CameraChangeTrig(false);
        }
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return *answered >= 0;
        }));
        EXPECT_EQ(*answered, 1);
        a->setCallDelayMs("CameraLoadParameter", 0);

        // What the pages show, read back from the camera.
        double us = 0;
        int gamma = 0, sharp = 0;
        mindvision::CameraGetExposureTime(d->mindCamera, &us);
        mindvision::CameraGetGamma(d->mindCamera, &gamma);
        mindvision::CameraGetSharpness(d->mindCamera, &sharp);
        const mindvision::tRange g = d->mindCapability.sGammaRange, s = d->mindCapability.sSharpnessRange;
        EXPECT_EQ(int(us / 1000), para().expose_time[0]);
        EXPECT_EQ(gamma, int(g.iMin + para().gamma[0] * double(g.iMax - g.iMin) / 250));
        EXPECT_EQ(sharp, int(s.iMin + para().sharp[0] * double(s.iMax - s.iMin) / 100));
        EXPECT_EQ(a->value("CameraSetTriggerMode"), para().use_external_trigger ? 2 : 0);
        para().use_external_trigger = 0;
        waitFlowing(d);
    }
}
