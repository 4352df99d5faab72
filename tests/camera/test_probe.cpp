// Choosing the back-end: probe order, fall-through, working sizes, counts.
#include "camerafixture.h"
#include "y4m.h"

#include "cameradriver/camerahost.h"
#include "cameradriver/cameraloss.h"
#include "cameradriver/cameratexts.h"
#include "cameradriver/checkcamera.h"
#include "cameradriver/ipconfig.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "platform/sysroot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

using camsdk::Vendor;

namespace {

int gRepairResult = 0;
RepairReport repairStub(int)
{
    RepairReport r;
    r.result = gRepairResult;
    return r;
}

void writeDevices(const QByteArray& text)
{
    QFile f(QStringLiteral("devices"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

class ProbeTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        gRepairResult = 0;
        gRepairCameraAddresses = &repairStub;
        CameraDriver::setV4l2InputFormat("yuv4mpegpipe");
        gisColor = false;
    }
    void TearDown() override
    {
        CameraDriver::setV4l2InputFormat("video4linux2");
        QFile::remove(platform::sysPath(QStringLiteral("/dev/video0")));
        CameraTest::TearDown();
    }
};

} // namespace

TEST_F(ProbeTest, WithoutAnySdkNoCameraIsFound)
{
    // The vendor libraries are not installed here: every layer reports no
    // devices and the probe falls through to the no-camera state.
    CheckCameraID();
    EXPECT_EQ(gCameraID, kCameraNone);
    EXPECT_EQ(gFindCamera, 4);
    EXPECT_EQ(gImageW, 1920);
    EXPECT_EQ(gImageH, 1080);
    EXPECT_EQ(gImageLen, 1920 * 1080);
    EXPECT_TRUE(sleeps.isEmpty());
}

TEST_F(ProbeTest, RepairedAddressesAreGivenSixSecondsBeforeTheProbe)
{
    gRepairResult = 2;
    CheckCameraID();
    EXPECT_EQ(sleeps, QList<int>{6000});
    sleeps.clear();
    gRepairResult = -1; // no interface: no wait
    CheckCameraID();
    EXPECT_TRUE(sleeps.isEmpty());
}

namespace {

// What the repair stand-ins below see and answer.
struct RepairSeen {
    std::atomic<int> keptAlive{0};
    std::atomic<bool> release{false};
    std::atomic<int> deadlineMs{0};
    std::thread::id thread;
    RepairReport answer;
    bool waitForKeepAlive = true;
    bool throws = false;
    bool overstays = false;
} gSeen;

RepairReport repairBesideTheScreen(int deadlineMs)
{
    gSeen.deadlineMs = deadlineMs;
    gSeen.thread = std::this_thread::get_id();
    if (gSeen.throws)
        throw std::runtime_error("no interface table");
    if (gSeen.overstays) {
        while (!gSeen.release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return RepairReport(); // left behind: touches nothing of the next test
    }
    // Works until the screen was kept alive a few times meanwhile.
    waitUntil([] { return gSeen.keptAlive >= 3; }, 5000);
    return gSeen.answer;
}

class RepairProbeTest : public ProbeTest {
protected:
    void SetUp() override
    {
        ProbeTest::SetUp();
        gSeen.keptAlive = 0;
        gSeen.release = false;
        gSeen.answer = RepairReport();
        gSeen.throws = gSeen.overstays = false;
        gRepairCameraAddresses = &repairBesideTheScreen;
        camerahost::Hooks c = camerahost::hooks();
        c.keepAlive = [this] {
            keepAliveThreads.insert(QThread::currentThread());
            ++gSeen.keptAlive;
        };
        camerahost::install(c);
    }
    void TearDown() override
    {
        gSeen.release = true;
        setRepairTimeLimits(kRepairDeadlineMs, 2000);
        ProbeTest::TearDown();
    }
    QSet<QThread*> keepAliveThreads;
};

} // namespace

// The start-up's repair runs on a thread of its own while the GUI thread
// keeps the screen alive, with the one deadline; its interfaces are kept,
// the cameras it left are journaled, and the 6 s after a repair keep the
// screen alive as well.
TEST_F(RepairProbeTest, TheRepairRunsBesideALiveScreenAndWhatItLeftIsJournaled)
{
    gSeen.answer.result = 1;
    gSeen.answer.interfaces = QStringList{"eth7"};
    UnrepairedCamera u;
    u.mac = "00-11-22-33-44-66";
    u.address = "192.168.9.9";
    u.interfaceName = "eth7";
    u.why = RepairFailure::OutOfTime;
    gSeen.answer.unrepaired << u;
    CheckCameraID();
    EXPECT_NE(gSeen.thread, std::this_thread::get_id());
    EXPECT_EQ(gSeen.deadlineMs, kRepairDeadlineMs);
    EXPECT_EQ(keepAliveThreads, QSet<QThread*>{QThread::currentThread()});
    EXPECT_TRUE(gCameraInterfaces.contains("eth7"));
    EXPECT_EQ(records, RepairRecords(gSeen.answer));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].contains("00-11-22-33-44-66")) << records[0].toStdString();
    // The 6 s wait in slices, the screen kept alive before each.
    const int kept = gSeen.keptAlive;
    int waited = 0;
    for (int ms : sleeps) {
        EXPECT_LE(ms, 100);
        waited += ms;
    }
    EXPECT_EQ(waited, 6000);
    EXPECT_GE(kept, 3 + sleeps.size());
    EXPECT_EQ(gCameraID, kCameraNone) << "the probe went on";
}

TEST_F(RepairProbeTest, ARepairThatThrowsOrOverstaysIsJournaledAndTheStartGoesOn)
{
    gSeen.throws = true;
    CheckCameraID();
    EXPECT_EQ(records, QStringList{"The GigE address repair failed: a system error, the log has the details"});
    EXPECT_TRUE(sleeps.isEmpty());

    // Past its deadline and the grace the repair is left behind.
    records.clear();
    gSeen.throws = false;
    gSeen.overstays = true;
    gSeen.answer.result = 3;
    setRepairTimeLimits(200, 100);
    QElapsedTimer t;
    t.start();
    CheckCameraID();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(gSeen.deadlineMs, 200);
    EXPECT_EQ(records, QStringList{"The GigE address repair did not end within 0.2 s: the start goes on without it"});
    EXPECT_TRUE(sleeps.isEmpty()) << "no cameras known to be moved: no wait for them";
    EXPECT_GT(gSeen.keptAlive, 0);
    gSeen.release = true;
}

// The Hikvision listing blocks for 4 s, past what the pass is given (what the
// GigE repair left of the 1 s deadline, and 0.3 s of grace): the helper is
// left inside the library and no other thread enters it until it returned,
// the start ends in time with the screen kept alive, the journal names the
// listing and its limit, and no Hikvision camera is used.
TEST_F(ProbeTest, AHikvisionListingThatBlocksIsLeftAloneAndHoldsNoStart)
{
    addCamera(Vendor::Hikvision, "HK-SLOW");
    camsdk::SimBus& bus = camsdk::simBus(Vendor::Hikvision);
    bus.setCallDelayMs("MV_CC_EnumDevices", 4000);
    std::atomic<int> calls{0};
    bus.setCallObserver([&](const QString&) { ++calls; });
    gRepairCameraAddresses = [](int deadlineMs) {
        QThread::msleep(ulong(deadlineMs / 2));
        return RepairReport();
    };
    setRepairTimeLimits(1000, 300);
    testenv::OwnTime gap;
    qint64 longestGap = 0;
    camerahost::Hooks c = camerahost::hooks();
    c.keepAlive = [&] { longestGap = std::max(longestGap, gap.restart()); };
    camerahost::install(c);

    testenv::OwnTime start;
    CheckCameraID();
    const qint64 took = start.elapsed();
    longestGap = std::max(longestGap, gap.elapsed());
    const bool heldAfterStart = HikLibraryHeld();
    // A recovery finds the library held and counts nothing.
    RecoveryRequest request;
    request.backend = kCameraHik;
    const RecoveryResult meanwhile = CameraRecovery::attempt(request);
    const int callsMeanwhile = calls;
    bus.setCallDelayMs("MV_CC_EnumDevices", 0); // the helper's next listing at once
    const bool returned = waitUntil([] { return !HikLibraryHeld(); }, 10000);
    setRepairTimeLimits(kRepairDeadlineMs, 2000);

    EXPECT_EQ(gCameraID, kCameraNone);
    // The limit that ran out: what the repair left of the deadline, and the grace.
    const QRegularExpression unfinished('^'
                                        + QRegularExpression::escape(LanStr(cameratext::kHikUnfinished))
                                              .replace("\\%1", "([0-9.]+)")
                                              .replace("\\%2", "1")
                                              .replace("\\%3", "0\\.3")
                                        + '$');
    ASSERT_EQ(records.size(), 1) << records.join('|').toStdString();
    const QRegularExpressionMatch named = unfinished.match(records[0]);
    ASSERT_TRUE(named.hasMatch()) << records[0].toStdString();
    EXPECT_GT(named.captured(1).toDouble(), 0.3);
    EXPECT_LE(named.captured(1).toDouble(), 0.8);
    EXPECT_LT(took, 1300 + 200) << "the start took " << took << " ms";
    EXPECT_LT(longestGap, 300) << "the screen stood still for " << longestGap << " ms";
    EXPECT_TRUE(heldAfterStart);
    EXPECT_EQ(meanwhile.count, -1);
    EXPECT_EQ(meanwhile.reachRecords, QStringList{LanStr(cameratext::kHikHeld)});
    ASSERT_TRUE(returned) << "the helper came back";
    EXPECT_EQ(callsMeanwhile, 1) << "only the helper's listing";
    EXPECT_EQ(bus.mostThreadsInside(), 1) << "two threads inside the library at once";

    // Once the helper is back, a recovery lists the cameras again.
    const RecoveryResult after = CameraRecovery::attempt(request);
    EXPECT_EQ(after.count, 1);
    EXPECT_TRUE(after.reachRecords.isEmpty());
    bus.setCallObserver(nullptr);
}

// The address repair overstays the deadline and the grace: the start's one
// grace is spent, so the Hikvision pass gets no time of its own. The start
// ends within the deadline and the grace, no thread enters the library, and
// the journal says why no Hikvision camera is used.
TEST_F(ProbeTest, ARepairThatSpentTheStartsTimeLeavesTheHikvisionLibraryAlone)
{
    addCamera(Vendor::Hikvision, "HK-LATE");
    camsdk::SimBus& bus = camsdk::simBus(Vendor::Hikvision);
    std::atomic<int> calls{0};
    bus.setCallObserver([&](const QString&) { ++calls; });
    gRepairCameraAddresses = [](int deadlineMs) {
        QThread::msleep(ulong(deadlineMs * 2)); // left behind, it ends by itself
        return RepairReport();
    };
    setRepairTimeLimits(500, 200);
    testenv::OwnTime start;
    CheckCameraID();
    const qint64 took = start.elapsed();
    setRepairTimeLimits(kRepairDeadlineMs, 2000);
    bus.setCallObserver(nullptr);

    EXPECT_EQ(gCameraID, kCameraNone);
    EXPECT_LT(took, 700 + 200) << "the start took " << took << " ms";
    EXPECT_EQ(calls, 0) << "a thread entered the library";
    EXPECT_FALSE(HikLibraryHeld());
    ASSERT_EQ(records.size(), 2) << records.join('|').toStdString();
    EXPECT_EQ(records[1], LanStr(cameratext::kHikNoTime).arg("0.5", "0.2"));
}

namespace {

// A Hikvision helper held inside one call of the library until let go; the
// calls counted, whoever makes them. Static: a helper left behind by a
// failed case still finds it.
struct HeldInside {
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};
    std::atomic<int> calls{0};
    std::atomic<const char*> call{""};
} gHeld;

} // namespace

// A start's helper is held inside the library at each of its steps (the
// listing, the opening, its last call): the start goes on without it and
// the library counts as held until the helper returned, so a second start
// makes no call into it, says why, and no two threads are ever inside.
TEST_F(ProbeTest, NoStartEntersTheHikvisionLibraryWhileAHelperIsInside)
{
    addCamera(Vendor::Hikvision, "HK-HELD");
    camsdk::SimBus& bus = camsdk::simBus(Vendor::Hikvision);
    bus.setCallObserver([](const QString& call) {
        ++gHeld.calls;
        while (call == QLatin1String(gHeld.call.load()) && !gHeld.release) {
            gHeld.holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    setRepairTimeLimits(300, 100);
    struct LetGo {
        ~LetGo()
        {
            gHeld.release = true;
            setRepairTimeLimits(kRepairDeadlineMs, 2000);
        }
    } letGo;
    for (const char* call : {"MV_CC_EnumDevices", "MV_CC_OpenDevice", "MV_CC_DestroyHandle"}) {
        SCOPED_TRACE(call);
        gHeld.call = call;
        gHeld.release = false;
        gHeld.holding = false;
        gHeld.calls = 0;
        records.clear();
        CheckCameraID();
        ASSERT_TRUE(waitUntil([] { return gHeld.holding.load(); }, 10000)) << records.join('|').toStdString();
        const bool held = HikLibraryHeld();
        const int callsBefore = gHeld.calls;
        CheckCameraID(); // a second start while the first one's helper is inside
        const int callsOfSecond = gHeld.calls - callsBefore;
        gHeld.release = true;
        const bool returned = waitUntil([&] { return !HikLibraryHeld() && bus.threadsInside() == 0; }, 10000);

        EXPECT_TRUE(held) << "the helper counted as out of the library while inside it";
        EXPECT_EQ(callsOfSecond, 0) << "the second start called into the library";
        EXPECT_EQ(records.filter(LanStr(cameratext::kHikHeld)).size(), 1) << records.join('|').toStdString();
        EXPECT_EQ(bus.mostThreadsInside(), 1) << "two threads inside the library at once";
        EXPECT_EQ(gCameraID, kCameraNone);
        ASSERT_TRUE(returned) << "the helpers came back";
    }
    bus.setCallObserver(nullptr);
}

TEST_F(ProbeTest, FirstBackendThatFindsACameraWins)
{
    struct Case {
        const char* name;
        std::function<void(ProbeTest*)> setup;
        int expected;
    };
    const std::vector<Case> cases = {
        {"all present: Daheng first",
         [](ProbeTest* t) {
             for (Vendor v : {Vendor::Daheng, Vendor::Ids, Vendor::MindVision, Vendor::Hikvision})
                 t->addCamera(v, "SER000001");
         },
         kCameraDaheng},
        {"Daheng list status fails: IDS",
         [](ProbeTest* t) {
             t->addCamera(Vendor::Daheng, "SER000001");
             camsdk::simBus(Vendor::Daheng).setFailure("GXUpdateDeviceList", -3);
             t->addCamera(Vendor::Ids, "SER000002");
         },
         kCameraIds},
        {"IDS init fails: MindVision",
         [](ProbeTest* t) {
             t->addCamera(Vendor::Ids, "SER000002");
             camsdk::simBus(Vendor::Ids).setFailure("is_InitCamera", -1);
             t->addCamera(Vendor::MindVision, "SER000003");
         },
         kCameraMind},
        {"IDS sensor query fails: MindVision",
         [](ProbeTest* t) {
             t->addCamera(Vendor::Ids, "SER000002")->setFailure("is_GetSensorInfo", -1);
             t->addCamera(Vendor::MindVision, "SER000003");
         },
         kCameraMind},
        {"first MindVision camera fails to open: Hikvision",
         [](ProbeTest* t) {
             t->addCamera(Vendor::MindVision, "SER000003")->setFailure("CameraInit", -5);
             t->addCamera(Vendor::Hikvision, "SER000004");
         },
         kCameraHik},
        {"Hikvision camera cannot be opened: nothing",
         [](ProbeTest* t) { t->addCamera(Vendor::Hikvision, "SER000004")->setFailure("MV_CC_OpenDevice", -1); },
         kCameraNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camsdk::resetSimulators();
        c.setup(this);
        CheckCameraID();
        EXPECT_EQ(gCameraID, c.expected);
        // The probe leaves no camera open behind it.
        for (Vendor v : {Vendor::Daheng, Vendor::Ids, Vendor::MindVision, Vendor::Hikvision})
            for (const auto& cam : camsdk::simBus(v).all())
                EXPECT_FALSE(cam->isOpen()) << cam->spec().serial.constData();
    }
}

TEST_F(ProbeTest, DahengWorkingSizeTable)
{
    struct Row {
        int ow, oh;
        bool cut;
        WorkingSize daheng;
    };
    const Row rows[] = {
        {1280, 1024, true, {1120, 840}},  {1280, 1024, false, {1280, 1024}}, {1600, 1200, true, {1600, 1200}},
        {2048, 1536, true, {1600, 1200}}, {2048, 1536, false, {2048, 1536}}, {2592, 1944, false, {1296, 972}},
        {2592, 1944, true, {1296, 972}},  {3088, 2064, true, {3088, 2064}},  {1440, 1080, true, {1440, 1080}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1x%2 cut %3").arg(r.ow).arg(r.oh).arg(r.cut).toStdString());
        const WorkingSize d = DahengWorkingSize(r.ow, r.oh, r.cut);
        EXPECT_EQ(d.width, r.daheng.width);
        EXPECT_EQ(d.height, r.daheng.height);
    }
}

TEST_F(ProbeTest, DahengProbeSetsSensorAndCount)
{
    // The first camera still holds a narrower window another program left:
    // the working size comes from the sensor, not from that window.
    addCamera(Vendor::Daheng, "DH0000001", 2592, 1944)->setOutputSize(1024, 768);
    addCamera(Vendor::Daheng, "DH0000002", 2592, 1944);
    gisCut = 0;
    CheckCameraID();
    EXPECT_EQ(gCameraID, kCameraDaheng);
    EXPECT_EQ(gFindCamera, 2);
    EXPECT_EQ(gOW, 2592);
    EXPECT_EQ(gOH, 1944);
    EXPECT_EQ(gImageW, 1296);
    EXPECT_EQ(gImageH, 972);
}

TEST_F(ProbeTest, DahengDeviceOfAFailedSizeQueryIsClosed)
{
    auto cam = addCamera(Vendor::Daheng, "DH0000001");
    cam->setFailure("GXGetInt 0x100003E9", -7); // neither the sensor's height
    cam->setFailure("GXGetInt 0x100003EB", -7); // nor the widest window's
    CheckCameraID();
    EXPECT_EQ(gCameraID, kCameraNone);
    EXPECT_FALSE(cam->isOpen());
}

TEST_F(ProbeTest, IdsProbeWaitsAndCountsAgain)
{
    addCamera(Vendor::Ids, "ID0000001", 1936, 1216);
    addCamera(Vendor::Ids, "ID0000002", 1936, 1216);
    CheckCameraID();
    EXPECT_EQ(gCameraID, kCameraIds);
    EXPECT_EQ(gImageW, 1280);
    EXPECT_EQ(gImageH, 1024);
    EXPECT_EQ(gFindCamera, 2);
    EXPECT_EQ(sleeps, QList<int>{3000});
    EXPECT_EQ(gOW, 0);
}

TEST_F(ProbeTest, MindVisionWorkingSizeTable)
{
    // Preset lists: entry 10 of eleven or more is the 2592 working size.
    auto presets = [](int n) {
        std::vector<mindvision::tSdkImageResolution> list(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            list[size_t(i)].iIndex = i;
            list[size_t(i)].iWidth = 2592 - 100 * i;
            list[size_t(i)].iHeight = 1944 - 100 * i;
        }
        return list;
    };
    struct Row {
        int ow, oh;
        bool cut;
        int presetCount; // -1: no list at all
        WorkingSize expected;
        bool fault;
    };
    const Row rows[] = {
        {1280, 1024, true, 12, {1120, 840}, false},   {1280, 1024, false, 12, {1280, 1024}, false},
        {1600, 1200, true, 12, {1300, 1000}, false},  {1600, 1200, false, 12, {1600, 1200}, false},
        {2048, 1536, true, 12, {1600, 1200}, false},  {2048, 1536, false, 12, {2048, 1536}, false},
        {3088, 2064, true, 12, {2592, 1944}, false},  {3088, 2064, false, 12, {3088, 2064}, false},
        {2592, 1944, true, 11, {1592, 944}, false},   {2592, 1944, false, 11, {2592, 1944}, false},
        {2592, 1944, true, 10, {2592, 1944}, true},   {2592, 1944, true, -1, {2592, 1944}, true},
        {1440, 1080, true, 12, {1440, 1080}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1x%2 cut %3 presets %4").arg(r.ow).arg(r.oh).arg(r.cut).arg(r.presetCount).toStdString());
        std::vector<mindvision::tSdkImageResolution> list = presets(qMax(0, r.presetCount));
        mindvision::tSdkCameraCapbility cap{};
        cap.pImageSizeDesc = r.presetCount < 0 ? nullptr : list.data();
        cap.iImageSizeDesc = r.presetCount < 0 ? 12 : r.presetCount; // a count without a list reads nothing
        mindvision::tSdkImageResolution preset{};
        preset.iIndex = 77;
        QString fault;
        const WorkingSize w = MindWorkingSize(r.ow, r.oh, r.cut, cap, &preset, &fault);
        EXPECT_EQ(w.width, r.expected.width);
        EXPECT_EQ(w.height, r.expected.height);
        EXPECT_EQ(!fault.isEmpty(), r.fault) << fault.toStdString();
        const bool usesPreset = r.ow == 2592 && r.cut && !r.fault;
        EXPECT_EQ(preset.iIndex, usesPreset ? 10 : 0);
        EXPECT_EQ(preset.iWidth, usesPreset ? w.width : 0);
    }
}

TEST_F(ProbeTest, MindVisionProbeReadsCapabilityAndThePresetOfItsWorkingSize)
{
    const QVector<QRect> twelve = {QRect(0, 0, 2592, 1944), QRect(0, 0, 2048, 1536), QRect(0, 0, 1920, 1080),
                                   QRect(0, 0, 1600, 1200), QRect(0, 0, 1280, 960),  QRect(0, 0, 1280, 720),
                                   QRect(0, 0, 1024, 768),  QRect(0, 0, 800, 600),   QRect(0, 0, 640, 480),
                                   QRect(0, 0, 2592, 1944), QRect(4, 2, 1296, 972),  QRect(0, 0, 320, 240)};
    for (auto cam : {addCamera(Vendor::MindVision, "MV0000001", 2592, 1944, true),
                     addCamera(Vendor::MindVision, "MV0000002", 2592, 1944, true)})
        cam->setPresets(twelve);
    CheckCameraID();
    EXPECT_EQ(gCameraID, kCameraMind);
    EXPECT_EQ(gFindCamera, 2);
    EXPECT_EQ(gSensorColor, 1);
    EXPECT_EQ(gOW, 2592);
    EXPECT_EQ(gOH, 1944);
    EXPECT_EQ(gImageW, 1296);
    EXPECT_EQ(gImageH, 972);
    EXPECT_EQ(gImageResolution.iIndex, 10);
    EXPECT_EQ(gImageResolution.iHOffsetFOV, 4);
    EXPECT_EQ(gCListCount, 2);
    EXPECT_EQ(QByteArray(gCList[1].acSn), QByteArray("MV0000002"));
    EXPECT_TRUE(records.isEmpty());

    // A list without entry 10 is a fault on record, not a read past its end.
    camsdk::resetSimulators();
    addCamera(Vendor::MindVision, "MV0000001", 2592, 1944, true)->setPresets(twelve.mid(0, 10));
    CheckCameraID();
    EXPECT_EQ(gImageW, 2592);
    EXPECT_EQ(gImageH, 1944);
    EXPECT_EQ(gImageResolution.iWidth, 0);
    EXPECT_EQ(records, QStringList{LanStr(1610).arg(10).arg(2592).arg(1944)});
}

TEST_F(ProbeTest, HikvisionModelNameDecidesColour)
{
    for (const char* model : {"MV-CA050-10GM", "MV-CA050-10GC", "MV-CA050-10Gm"}) {
        SCOPED_TRACE(model);
        camsdk::resetSimulators();
        camsdk::SimSpec s;
        s.serial = "HK0000001";
        s.model = model;
        s.sensorWidth = 2448;
        s.sensorHeight = 2048;
        s.gige = true;
        s.ip = 0xC0A80105;
        s.hostIp = 0xC0A80101;
        s.mask = 0xFFFFFF00;
        auto cam = camsdk::simBus(Vendor::Hikvision).add(s);
        addCamera(Vendor::Hikvision, "HK0000002", 2448, 2048);
        CheckCameraID();
        EXPECT_EQ(gCameraID, kCameraHik);
        EXPECT_EQ(gSensorColor, QByteArray(model).endsWith('M') ? 0 : 1);
        EXPECT_EQ(gOW, 2448);
        EXPECT_EQ(gImageW, 2448);
        EXPECT_EQ(gFindCamera, 2);
        // In its host's subnet: nothing is changed.
        EXPECT_FALSE(cam->log().join(' ').contains("MV_GIGE_ForceIpEx"));
    }
}

TEST_F(ProbeTest, UsbCamerasAreCountedFromTheKernelList)
{
    writeDevices("N: Name=\"USB Camera\"\nN: Name=\"HD webcam\"\nN: Name=\"A WEBCAM camera\"\n"
                 "N: Name=\"Keyboard\"\nP: Phys=usb-camera\n");
    EXPECT_EQ(CheckUSBCameraNum(), 4);
    const QStringList lines = testenv::commands().lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "cp -f " + platform::sysPath("/proc/bus/input/devices") + " .");
    // A copy that failed leaves no fresh list: nothing is counted from a stale one.
    platform::CommandResult failed;
    failed.started = true;
    failed.exitCode = 1;
    testenv::commands().script("cp", failed);
    EXPECT_EQ(CheckUSBCameraNum(), 0);
    testenv::commands().script("cp", platform::CommandResult{true, 0, {}, {}});
}

TEST_F(ProbeTest, V4l2IsChosenWhenTheFirstDeviceHasVideo)
{
    writeDevices("N: Name=\"UVC Camera\"\nN: Name=\"UVC Camera 2\"\n");
    // USB cameras counted but no device node: no camera.
    CheckCameraID();
    EXPECT_EQ(gCameraID, kCameraNone);
    EXPECT_EQ(gFindCamera, 4);

    ASSERT_TRUE(writeY4m(platform::sysPath("/dev/video0"), 320, 240, 3, [](int) { return 100; }));
    CheckCameraID();
    EXPECT_EQ(gCameraID, kCameraV4l2);
    EXPECT_EQ(gFindCamera, 2);
    EXPECT_EQ(gImageW, 960);
    EXPECT_EQ(gImageH, 540);
}

TEST_F(ProbeTest, VersionRecordIsTheLibraryTextOnlyForMindVisionAndNeverGuessed)
{
    camsdk::SimBus& bus = camsdk::simBus(Vendor::MindVision);
    addCamera(Vendor::MindVision, "MV0000001");
    CheckCameraID();
    ASSERT_EQ(gCameraID, kCameraMind);
    bus.setVersion("2.1.0.43(20230518)");
    EXPECT_EQ(SdkVersionRecord(), "2.1.0.43(20230518)");
    bus.setVersion(QByteArray(80, '7')); // longer than the buffer: cut, never past it
    EXPECT_EQ(SdkVersionRecord(), QString(63, '7'));
    bus.setVersion("");
    EXPECT_EQ(SdkVersionRecord(), LanStr(1460)); // none given: said so
    bus.setVersion("2.1.0.43");
    bus.setFailure("CameraSdkGetVersionString", mindvision::CAMERA_STATUS_FAILED);
    EXPECT_EQ(SdkVersionRecord(), LanStr(1460));
    gCameraID = kCameraHik;
    EXPECT_TRUE(SdkVersionRecord().isEmpty());
}
