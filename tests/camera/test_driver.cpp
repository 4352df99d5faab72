// The camera driver: opening bound to stored serials, the setter conversions
// of every back-end, serial saving, frame speed and the defaults restore.
#include "camerafixture.h"

#include "cameradriver/cameratexts.h"
#include "cameradriver/camerathread.h"
#include "cameradriver/checkcamera.h"
#include "hostpauses.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/paramdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QRect>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <clocale>
#include <numeric>

using camsdk::SimCameraPtr;
using camsdk::Vendor;

namespace {

// Fixture for the driver tests. Its members a and b keep the two simulated cameras so that each
// test can read back what the driver wrote to each one.
class DriverTest : public CameraTest {
protected:
    // Two cameras A and B of a vendor, probed as at start-up.
    void twoCameras(Vendor v, const QByteArray& serialB = "SERIAL-BB", int w = 640, int h = 480, bool colour = false)
    {
        // Camera A's serial is always "SERIAL-AA" and only B's serial varies. Both cameras are
        // added before CheckCameraID so that the probe sees the pair, as it would at start-up.
        a = addCamera(v, "SERIAL-AA", w, h, colour);
        b = addCamera(v, serialB, w, h, colour);
        CheckCameraID();
    }
    // Returns the simulated camera the driver opened: a if it is open, otherwise b, otherwise
    // null. The serial-binding test compares this pointer with the camera its case expects.
    SimCameraPtr opened() const { return a->isOpen() ? a : b->isOpen() ? b : nullptr; }

    SimCameraPtr a, b;
};

} // namespace

TEST_F(DriverTest, StoredSerialBindsTheSlotOnlyWhenLongEnough)
{
    // Each case pairs a back-end with a stored serial and the camera that slot 0 must end up with.
    struct Case {
        Vendor vendor;
        int backend;
        QByteArray serialB;
        QByteArray stored;  // serial stored for slot 0
        char expected;      // 'A' slot order, 'B' bound, '-' stays closed
    };
    // Twenty characters is the Ids length that must not bind, just as eight characters does not
    // bind on any of the four back-ends.
    const QByteArray twenty = "ABCDEFGHIJKLMNOPQRST";
    const Case cases[] = {
        {Vendor::Daheng, kCameraDaheng, "SERIAL-BB", "0", 'A'},
        {Vendor::Daheng, kCameraDaheng, "SERIAL-B", "SERIAL-B", 'A'}, // 8 characters do not bind
        {Vendor::Daheng, kCameraDaheng, "SERIAL-BB", "SERIAL-BB", 'B'},
        {Vendor::Daheng, kCameraDaheng, "SERIAL-BB", "SERIAL-XX", '-'},
        {Vendor::Ids, kCameraIds, "SERIAL-BB", "SERIAL-BB", 'B'},
        {Vendor::Ids, kCameraIds, "SERIAL-B", "SERIAL-B", 'A'},
        {Vendor::Ids, kCameraIds, twenty, twenty, 'A'}, // 20 characters do not bind either
        {Vendor::Ids, kCameraIds, "SERIAL-BB", "SERIAL-XX", '-'},
        {Vendor::MindVision, kCameraMind, "SERIAL-BB", "SERIAL-BB", 'B'},
        {Vendor::MindVision, kCameraMind, "SERIAL-B", "SERIAL-B", 'A'},
        {Vendor::MindVision, kCameraMind, "SERIAL-BB", "SERIAL-XX", '-'},
        {Vendor::Hikvision, kCameraHik, "SERIAL-BB", "SERIAL-BB", 'B'},
        {Vendor::Hikvision, kCameraHik, "SERIAL-B", "SERIAL-B", 'A'},
        {Vendor::Hikvision, kCameraHik, "SERIAL-BB", "SERIAL-XX", '-'},
    };
    // Each case starts from fresh simulators and a fresh probe, so the cameras and the stored
    // serial of one case cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("backend %1 stored %2").arg(c.backend).arg(QString(c.stored)).toStdString());
        camsdk::resetSimulators();
        a = addCamera(c.vendor, "SERIAL-AA", 1280, 1024, false, true);
        b = addCamera(c.vendor, c.serialB, 1280, 1024, false, true);
        CheckCameraID();
        // Checks that the probe picked the back-end of this case's vendor, so the open below runs
        // that back-end's code.
        ASSERT_EQ(gCameraID, c.backend);
        // A stored "0" means no binding, and slot 0 takes the first listed camera (A). A stored
        // serial that matches B and is long enough binds B, even though A is listed first. A
        // serial that no connected camera has leaves the slot closed rather than falling back to
        // list order.
        setSerial(0, c.stored);
        // The journal is cleared after storing the serial, so only the records written by the open
        // are compared below.
        records.clear();
        CameraDriver* d = openSlot(0);
        // The open state is checked in four places: the driver, the global cameraOpened flag,
        // which simulated camera holds the connection, and whether a grab thread exists. A case
        // that stays closed must show no trace in any of them.
        EXPECT_EQ(d->isOpen(), c.expected != '-');
        EXPECT_EQ(cameraOpened[0], c.expected != '-');
        EXPECT_EQ(opened(), c.expected == 'A' ? a : c.expected == 'B' ? b : nullptr);
        EXPECT_EQ(d->grabThread != nullptr, c.expected != '-');
        if (c.vendor == Vendor::MindVision) {
            if (c.expected == 'B')
                EXPECT_TRUE(records.contains(LanStr(cameratext::kMindOpen).arg(1).arg("SERIAL-BB")));
            if (c.expected == '-')
                EXPECT_EQ(records, QStringList{LanStr(cameratext::kMindFail).arg(-1)});
        }
        // Closing and zeroing numCamera returns the count of opened cameras to zero, because the
        // next case's open counts from it.
        closeAll();
        numCamera = 0;
    }
}

TEST_F(DriverTest, SlotsBeyondTheFoundCamerasOrTheDeviceListStayClosed)
{
    twoCameras(Vendor::MindVision);
    // gFindCamera is the probe's count of cameras. Slot 2 lies beyond the two that were found, so
    // it must not open.
    gFindCamera = 2;
    EXPECT_FALSE(openSlot(2)->isOpen());
    // A list that shrank since the probe is not read past its end.
    gFindCamera = 4;
    EXPECT_FALSE(openSlot(3)->isOpen());
    EXPECT_TRUE(records.contains(LanStr(cameratext::kMindFail).arg(-1)));
    camsdk::resetSimulators();
    // The same out-of-range slot on Hikvision. Only the closed state is checked here, not a
    // journal record.
    twoCameras(Vendor::Hikvision);
    gFindCamera = 4;
    EXPECT_FALSE(openSlot(3)->isOpen());
}

TEST_F(DriverTest, DahengOpenCentresOrBinsTheSensor)
{
    twoCameras(Vendor::Daheng, "SERIAL-BB", 1280, 1024);
    // The probe sets the working size. A 1280x1024 sensor gets a 1120-pixel-wide window.
    ASSERT_EQ(gImageW, 1120);
    // The camera still holds a window of another program far to the right:
    // it takes the centring offsets only once the size fits them.
    a->presetValue("0x100003EC", 600);
    a->clearLog();
    ASSERT_TRUE(openSlot(0)->isOpen());
    // Only writes to the 0x100003E* features are kept, so the order check covers the window and
    // nothing else.
    QStringList window;
    for (const QString& e : a->log())
        if (e.startsWith("0x100003E"))
            window << e;
    EXPECT_EQ(window, (QStringList{"0x100003EC=0", "0x100003ED=0", "0x100003EE=1120", "0x100003EF=840",
                                   "0x100003EC=80", "0x100003ED=92"}));
    EXPECT_EQ(a->outputWidth(), 1120);
    EXPECT_EQ(a->value("0x100003EC"), 80);
    EXPECT_EQ(a->value("0x100003ED"), 92);
    EXPECT_EQ(a->value("0x100003EE"), 1120);
    EXPECT_EQ(a->value("0x100003EF"), 840);
    // All four 0x100003F0..F3 features stay at 1 for a sensor that holds the working window
    // without reduction.
    for (const char* f : {"0x100003F0", "0x100003F1", "0x100003F2", "0x100003F3"})
        EXPECT_EQ(a->value(f), 1) << f << ": the whole sensor";
    EXPECT_EQ(a->value("0x3000178A"), 1);
    EXPECT_EQ(a->value("0x40001395"), 1);
    closeAll();
    camsdk::resetSimulators();
    // On a 2592x1944 sensor, F0 and F1 are set to 2 and F2 and F3 stay at 1. The binned frame is
    // 2592/2 = 1296 wide and is taken whole, with offset 0.
    twoCameras(Vendor::Daheng, "SERIAL-BB", 2592, 1944);
    openSlot(0);
    // 2 x 2 binning; decimation on top would halve the frames once more.
    for (const char* f : {"0x100003F0", "0x100003F1"})
        EXPECT_EQ(a->value(f), 2) << f;
    for (const char* f : {"0x100003F2", "0x100003F3"})
        EXPECT_EQ(a->value(f), 1) << f;
    EXPECT_EQ(a->value("0x100003EC"), 0);
    EXPECT_EQ(a->value("0x100003EE"), 1296);
    closeAll();

    // A refused size is a failed open with its cause on record.
    camsdk::resetSimulators();
    twoCameras(Vendor::Daheng, "SERIAL-BB", 1280, 1024);
    // The height write is refused, so the window cannot be set. The open must fail and release the
    // camera. The single record carries the 1-based slot, the size 1120x840, the offsets 80 and
    // 92, and the status number -11 that the record expects.
    a->setFailure("GXSetInt 0x100003EF", gx::GX_STATUS_OUT_OF_RANGE);
    records.clear();
    CameraDriver* d = openSlot(0);
    EXPECT_FALSE(d->isOpen());
    EXPECT_FALSE(a->isOpen());
    EXPECT_EQ(records, QStringList{LanStr(cameratext::kDahengWindow).arg(1).arg(1120).arg(840).arg(80).arg(92).arg(-11)});
}

TEST_F(DriverTest, DahengSettingConversions)
{
    twoCameras(Vendor::Daheng, "SERIAL-BB", 640, 480);
    // These ranges give the conversions numbers to scale onto. The expected values below place
    // each setting proportionally within its range.
    a->setRange("0x20000BC1", 20, 1000020);
    a->setRange("0x20001393", 0, 24);
    a->setRange("0x2000178B", 0, 7);
    a->setRange("0x20001397", 0.1, 4.0);
    para().expose_time[0] = 50;
    para().adjust_plus[0] = 32;
    para().sharp[0] = 50;
    para().gamma[0] = 100;
    para().auto_shading = 1;
    openSlot(0);
    // With auto exposure off, the auto switch is written as 0. Exposure 50 lands halfway up
    // 20..1000020: 20 + 1000000/2 = 500020.
    EXPECT_EQ(a->value("0x30000BC2"), 0);
    EXPECT_EQ(a->value("0x20000BC1"), 500020);
    // The shading switch follows auto_shading = 1.
    EXPECT_EQ(a->value("0x300036B0"), 1);
    // Gain 32 gives 12, half of the 0..24 range. Sharpness 50 on 0..7 gives 3, which is 3.5
    // truncated.
    EXPECT_EQ(a->value("0x20001393"), 12);
    EXPECT_EQ(a->value("0x2000178B"), 3);
    // Gamma 100 on a 0..250 scale maps onto 0.1..4.0: 0.1 + 100 * 3.9 / 250.
    EXPECT_DOUBLE_EQ(a->value("0x20001397"), 0.1 + 100 * 3.9 / 250);
    EXPECT_EQ(a->value("0x30000BB8"), 2); // continuous
    EXPECT_EQ(a->value("0x30000BBD"), 0); // trigger off

    // Each pair is a setting and the contrast value it must produce. The result is the setting
    // minus 50, capped at 100: 0 gives -50, 100 gives 50, and both 150 and 151 give 100.
    const int contrast[][2] = {{0, -50}, {100, 50}, {150, 100}, {151, 100}, {200, 100}};
    for (auto c : contrast) {
        para().contrast[0] = c[0];
        drivers[0]->SetContrast();
        EXPECT_EQ(gContrast[0], c[1]) << c[0];
    }
    // Auto exposure writes only the switch; a range that cannot be read leaves the raw setting.
    para().auto_exposure = 1;
    // The log is cleared so that the comparison holds only what SetExposeTime writes: the auto
    // switch and the shading switch, with no exposure value.
    a->clearLog();
    drivers[0]->SetExposeTime();
    EXPECT_EQ(a->log(), (QStringList{"0x30000BC2=1", "0x300036B0=1"}));
}

TEST_F(DriverTest, IdsSettingConversions)
{
    // The sensor is 1920x1200, larger than the 1280x1024 working size. The expectations below
    // place that window at the sensor's corner, not at its centre.
    twoCameras(Vendor::Ids, "SERIAL-BB", 1920, 1200);
    para().expose_time[0] = 30;
    para().adjust_plus[0] = 40;
    para().gamma[0] = 160;
    openSlot(0);
    // Ids takes the exposure setting unconverted (30 stays 30.0), while MindVision and Hikvision
    // get it multiplied by 1000.
    EXPECT_EQ(a->value("is_Exposure"), 30.0);
    // The same gain value is written to the master gain and to each colour channel.
    for (const char* c : {"master", "red", "green", "blue"})
        EXPECT_EQ(a->value(QStringLiteral("is_SetHardwareGain %1").arg(c)), 40);
    EXPECT_EQ(a->value("is_Gamma"), 160);
    EXPECT_EQ(a->value("is_SetColorMode"), 6);
    // The working size is the area of interest from the sensor's corner.
    EXPECT_EQ(a->value("is_AOI x"), 0);
    EXPECT_EQ(a->value("is_AOI y"), 0);
    EXPECT_EQ(a->value("is_AOI width"), 1280);
    EXPECT_EQ(a->value("is_AOI height"), 1024);
    // Both of these automatic parameters are written as off at open.
    EXPECT_EQ(a->value("is_SetAutoParameter 0x8800"), 0);
    EXPECT_EQ(a->value("is_SetAutoParameter 0x8802"), 0);
    EXPECT_EQ(a->value("is_SetHardwareGamma"), 1);
    EXPECT_EQ(a->value("is_PixelClock"), 5);
}

TEST_F(DriverTest, MindVisionSettingConversions)
{
    // A colour sensor. The colour setting below, through gisColor and SetImageGeometry, sends the
    // open down the colour path.
    twoCameras(Vendor::MindVision, "SERIAL-BB", 1280, 1024, true);
    a->setRange("analogGain", 16, 160);
    // The camera's sharpness range is half the setting's 0..100. Sharpness 50 must therefore be
    // written as 25 (proportional) and not clamped to the range's minimum.
    a->setRange("sharpness", 0, 50); // narrower than the setting's 0..100
    a->setRange("contrast", 0, 200);
    a->setRange("gamma", 0, 250);
    gisColor = true;
    SetImageGeometry(gImageW, gImageH, true);
    para().expose_time[0] = 30;
    para().adjust_plus[0] = 32;
    para().sharp[0] = 50;
    para().contrast[0] = 100;
    para().gamma[0] = 100;
    para().use_external_trigger = 1;
    openSlot(0);
    EXPECT_TRUE(drivers[0]->isOpen());
    // Exposure 30 in the setting becomes 30000 on the camera, a factor of 1000.
    EXPECT_EQ(a->value("CameraSetExposureTime"), 30000);
    EXPECT_EQ(a->value("CameraSetAeState"), 0);
    // Gain 32 on a 0..64 setting scale maps onto 16..160: 16 + 144 * 32 / 64 = 88.
    EXPECT_EQ(a->value("CameraSetAnalogGain"), 88);
    EXPECT_EQ(a->value("CameraSetSharpness"), 25); // proportional, not stuck at the minimum
    // The gamma range of 0..250 matches the setting's scale, so 100 is written as 100. The same
    // holds for contrast 100 on a 0..200 range.
    EXPECT_EQ(a->value("CameraSetGamma"), 100);
    EXPECT_EQ(a->value("CameraSetTriggerMode"), 2);
    // Colour sensor with the colour setting: RGB output, manual white balance.
    EXPECT_EQ(a->value("CameraSetIspOutFormat"), double(mindvision::CAMERA_MEDIA_TYPE_RGB8));
    EXPECT_EQ(a->value("CameraSetWbMode"), 0);
    EXPECT_TRUE(a->log().contains("CameraSetOnceWB"));
    EXPECT_EQ(a->value("CameraSetContrast"), 100);
    EXPECT_EQ(a->value("CameraSetLutMode"), mindvision::LUTMODE_PARAM_GEN); // contrast acts only in this mode
    EXPECT_TRUE(a->log().contains("CameraCommonCall set_awdr_enable(false)"));

    // With auto exposure and auto shading both on, SetExposeTime writes exactly three calls: AE
    // on, the shading call enabled, and a one-shot white balance. No exposure value is written.
    para().auto_exposure = 1;
    para().auto_shading = 1;
    a->clearLog();
    drivers[0]->SetExposeTime();
    EXPECT_EQ(a->log(), (QStringList{"CameraSetAeState=1", "CameraCommonCall set_awdr_enable(true)", "CameraSetOnceWB"}));
    // None of these writes may raise an operator warning.
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(DriverTest, MindVisionOpenSetsTheWorkingWindowTheOutputFormatAndNoMirroring)
{
    using namespace mindvision;
    const QString mono8 = QString::number(CAMERA_MEDIA_TYPE_MONO8), rgb8 = QString::number(CAMERA_MEDIA_TYPE_RGB8);
    // An empty list leaves the simulator's own media list in place. For the colour sensor that
    // list is one Bayer entry.
    const QVector<uint32_t> bayerOnly; // the simulated colour sensor's own list: its Bayer plane
    const QVector<uint32_t> threeEntries = {CAMERA_MEDIA_TYPE_BAYRG8, CAMERA_MEDIA_TYPE_BAYGR8, CAMERA_MEDIA_TYPE_MONO8};
    const QVector<uint32_t> monoFirst = {CAMERA_MEDIA_TYPE_MONO8, CAMERA_MEDIA_TYPE_BAYGR8};
    // The expected log lists the resolution and format calls in their order. greyByLibrary marks
    // the case whose journal must note that the library makes the frames grey.
    struct Case {
        int w, h;
        bool sensorColour, colourSetting;
        QVector<uint32_t> media;
        QStringList expected; // resolution and format calls, in order
        bool greyByLibrary;   // no grey entry: journaled that the library makes grey
    };
    const Case cases[] = {
        // The 2592 sensor works at preset 10 of its list; a one-entry list
        // has no grey entry, so the library turns the frames grey.
        {2592, 1944, true, false, bayerOnly,
         {"CameraSetImageResolution 10 at 4,2 1296x972 out 1296x972", "CameraSetWbMode=0",
          "CameraSetIspOutFormat=" + mono8},
         true},
        // The entry is found by its code, not by its place.
        {1280, 1024, true, false, threeEntries,
         {"CameraSetImageResolution 255 at 80,92 1120x840 out 1120x840", "CameraSetWbMode=0", "CameraSetMediaType=2",
          "CameraSetIspOutFormat=" + mono8},
         false},
        {1280, 1024, true, true, monoFirst,
         {"CameraSetImageResolution 255 at 80,92 1120x840 out 1120x840", "CameraSetWbMode=0", "CameraSetMediaType=1",
          "CameraSetIspOutFormat=" + rgb8},
         false},
        {1280, 1024, false, false, {}, {"CameraSetImageResolution 255 at 80,92 1120x840 out 1120x840",
                                        "CameraSetIspOutFormat=" + mono8, "CameraSetMonochrome=0"}, false},
        {1280, 1024, true, true, bayerOnly, {"CameraSetImageResolution 255 at 80,92 1120x840 out 1120x840",
                                             "CameraSetWbMode=0", "CameraSetMediaType=0", "CameraSetIspOutFormat=" + rgb8},
         false},
        {2048, 1536, true, true, bayerOnly, {"CameraSetImageResolution 255 at 224,168 1600x1200 out 1600x1200",
                                             "CameraSetWbMode=0", "CameraSetIspOutFormat=" + rgb8, "CameraSetMonochrome=0"},
         false},
        {2048, 1536, true, false, bayerOnly, {"CameraSetImageResolution 255 at 224,168 1600x1200 out 1600x1200",
                                              "CameraSetWbMode=0", "CameraSetIspOutFormat=" + mono8, "CameraSetMonochrome=1"},
         false},
        {1600, 1200, false, false, {}, {"CameraSetImageResolution 255 at 150,100 1300x1000 out 1300x1000",
                                        "CameraSetIspOutFormat=" + mono8, "CameraSetMonochrome=0"}, false},
    };
    // Preset index 10 is the 1296x972 window at (4,2). The 2592 case expects that preset by
    // number. The other sizes expect 255 with an explicit window: 1280x1024 gives 1120x840 at
    // 80,92; 2048x1536 gives 1600x1200 at 224,168; 1600x1200 gives 1300x1000 at 150,100.
    const QVector<QRect> presets = {QRect(0, 0, 2592, 1944), QRect(0, 0, 2048, 1536), QRect(0, 0, 1920, 1080),
                                    QRect(0, 0, 1600, 1200), QRect(0, 0, 1280, 960),  QRect(0, 0, 1280, 720),
                                    QRect(0, 0, 1024, 768),  QRect(0, 0, 800, 600),   QRect(0, 0, 640, 480),
                                    QRect(0, 0, 2592, 1944), QRect(4, 2, 1296, 972)};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 colour %2/%3 list of %4").arg(c.w).arg(c.sensorColour).arg(c.colourSetting).arg(c.media.size()).toStdString());
        camsdk::resetSimulators();
        // Cleared so that a once-only notice such as the no-grey-entry record can be journaled
        // again for this case.
        ForgetCameraNotices();
        a = addCamera(Vendor::MindVision, "SERIAL-AA", c.w, c.h, c.sensorColour);
        a->setPresets(presets);
        a->setMediaTypes(c.media);
        gisColor = c.colourSetting;
        CheckCameraID();
        a->clearLog();
        records.clear();
        CameraDriver* d = openSlot(0);
        ASSERT_TRUE(d->isOpen()) << d->openFailure().toStdString();
        QStringList setup;
        // Collects every call after "open" up to the trigger mode call. That stretch is the set-up
        // that each case's expected list describes.
        for (const QString& e : a->log()) {
            if (e.startsWith("CameraSetTriggerMode"))
                break;
            if (e != "open")
                setup << e;
        }
        // Every case must end its set-up with both mirrors off and frame speed 0, after its own
        // resolution and format calls.
        EXPECT_EQ(setup.join(" | ").toStdString(),
                  (c.expected + QStringList({"CameraSetMirror 0=0", "CameraSetMirror 1=0", "CameraSetFrameSpeed=0"}))
                      .join(" | ")
                      .toStdString());
        // Only the one-entry Bayer list on the 2592 sensor, without the colour setting, lacks a
        // grey entry and journals it.
        EXPECT_EQ(records.contains(LanStr(cameratext::kMediaNoMono).arg(1)), c.greyByLibrary);
        // The frames come at the working size and are delivered, not refused.
        d->CameraStart();
        EXPECT_TRUE(waitUntil([&] { return d->framesDelivered() >= 2; }));
        EXPECT_EQ(a->frameWidth(), gImageW);
        EXPECT_EQ(a->frameHeight(), gImageH);
        EXPECT_EQ(d->framesDropped(), 0u);
        EXPECT_FALSE(d->hasFault());
        // Journaled once, not at every reopening.
        d->CameraStop();
        d->CameraClose();
        records.clear();
        ASSERT_TRUE(d->CameraOpen());
        EXPECT_FALSE(records.contains(LanStr(cameratext::kMediaNoMono).arg(1)));
        closeAll();
        numCamera = 0;
    }
    // gisColor is global. Turning it back off keeps the colour setting from leaking into later
    // tests.
    gisColor = false;
}

TEST_F(DriverTest, AMindVisionCameraRefusingItsSetUpIsAFailedOpen)
{
    // Each call is refused in turn. Any single refusal must turn the whole open into a failure.
    for (const char* call : {"CameraSetImageResolution", "CameraSetIspOutFormat", "CameraSetMonochrome",
                             "CameraSetMirror 1", "CameraSetFrameSpeed"}) {
        SCOPED_TRACE(call);
        camsdk::resetSimulators();
        twoCameras(Vendor::MindVision, "SERIAL-BB", 1280, 1024);
        a->setFailure(call, mindvision::CAMERA_STATUS_PARAMETER_INVALID);
        records.clear();
        CameraDriver* d = openSlot(0);
        EXPECT_FALSE(d->isOpen());
        // A failed open must release the camera and start no grab thread. Its only record is
        // kMindFail carrying the refusal's status.
        EXPECT_FALSE(a->isOpen()) << "the camera is let go";
        EXPECT_EQ(d->grabThread, nullptr);
        EXPECT_EQ(records, QStringList{LanStr(cameratext::kMindFail).arg(mindvision::CAMERA_STATUS_PARAMETER_INVALID)});
        closeAll();
        numCamera = 0;
    }
    // A second camera smaller than the working size cannot be centred.
    camsdk::resetSimulators();
    // The second camera is 1024x768, smaller than the 1120x840 working window, so it cannot be
    // centred. Slot 1 must fail while slot 0 on the 1280x1024 camera opens.
    addCamera(Vendor::MindVision, "SERIAL-AA", 1280, 1024);
    addCamera(Vendor::MindVision, "SERIAL-BB", 1024, 768);
    CheckCameraID();
    EXPECT_TRUE(openSlot(0)->isOpen());
    EXPECT_FALSE(openSlot(1)->isOpen());
}

TEST_F(DriverTest, HikvisionSettingConversions)
{
    twoCameras(Vendor::Hikvision, "SERIAL-BB", 1280, 1024);
    a->setRange("Gain", 0, 20);
    a->setRange("Sharpness", 0, 100);
    a->setRange("Gamma", 0, 4);
    para().expose_time[0] = 30;
    // The expectations below show ExposureAuto still 0, so the auto switch is ignored on this
    // back-end.
    para().auto_exposure = 1; // has no effect on these cameras
    para().adjust_plus[0] = 32;
    para().sharp[0] = 50;
    para().gamma[0] = 100;
    openSlot(0);
    EXPECT_EQ(a->value("ExposureTime"), 30000);
    EXPECT_EQ(a->value("ExposureMode"), 0);
    EXPECT_EQ(a->value("ExposureAuto"), 0);
    EXPECT_EQ(a->value("GainAuto"), 0);
    // Gain 32 of 64 on a 0..20 range gives 10. Gamma 100 of 250 on 0..4 gives 1.6.
    EXPECT_FLOAT_EQ(float(a->value("Gain")), 10.0f);
    EXPECT_EQ(a->value("Sharpness"), 50);
    EXPECT_FLOAT_EQ(float(a->value("Gamma")), 1.6f);
    EXPECT_EQ(a->value("PixelFormat"), double(mvs::PixelType_Gvsp_Mono8));
    EXPECT_EQ(a->value("TriggerMode"), 0);
    EXPECT_EQ(a->value("SharpnessEnable"), 1);
    // Open loads the camera's user set by command before the settings are written.
    EXPECT_TRUE(a->log().contains("command UserSetLoad"));
    EXPECT_FALSE(a->has("BalanceWhiteAuto")); // never for a mono setting
    // Changing the trigger on an open camera switches hardware trigger on, with source 0.
    para().use_external_trigger = 1;
    drivers[0]->CameraChangeTrig(false);
    EXPECT_EQ(a->value("TriggerMode"), 1);
    EXPECT_EQ(a->value("TriggerSource"), 0);
}

TEST_F(DriverTest, SettersReadTheEditCopyWhileTheSettingsAreShown)
{
    twoCameras(Vendor::Hikvision);
    para().expose_time[0] = 30;
    edit().expose_time[0] = 7;
    openSlot(0);
    EXPECT_EQ(a->value("ExposureTime"), 30000);
    // While the settings window is shown, setters read the edit copy. Exposure then goes from the
    // live 30 (30000) to the edited 7 (7000).
    settingsShown = true;
    drivers[0]->SetExposeTime();
    EXPECT_EQ(a->value("ExposureTime"), 7000);
}

TEST_F(DriverTest, TheFloatingExposureBlockTunesExposureAndGain)
{
    twoCameras(Vendor::Hikvision);
    a->setRange("Gain", 0, 20);
    a->setRange("Sharpness", 0, 100);
    para().expose_time[0] = 30;
    para().adjust_plus[0] = 2;
    para().sharp[0] = 50;
    edit().expose_time[0] = 7;
    edit().adjust_plus[0] = 9;
    edit().sharp[0] = 10;
    openSlot(0);
    const double liveGain = a->value("Gain");
    // With only the exposure block shown, the exposure time and gain setters read the edit copy.
    // Sharpness stays at the live value of 50, not the edited 10.
    exposurePanelShown = true; // the settings window itself is hidden
    drivers[0]->SetExposeTime();
    drivers[0]->SetAdjustPlus();
    drivers[0]->SetSharp();
    EXPECT_EQ(a->value("ExposureTime"), 7000);
    EXPECT_NE(a->value("Gain"), liveGain) << "the block's gain slider reaches the camera";
    EXPECT_EQ(a->value("Sharpness"), 50) << "the other settings follow the settings window only";
    // Once the block is hidden, the gain setter reads the live settings again and restores the
    // earlier gain.
    exposurePanelShown = false;
    drivers[0]->SetAdjustPlus();
    EXPECT_EQ(a->value("Gain"), liveGain);
}

TEST_F(DriverTest, V4l2FilterTextsFollowTheSettingsInAnyLocale)
{
    // Each row pairs one setting with the three filter texts it must produce. Contrast is
    // (v-100)/50, so 140 gives 0.8. Gamma is 0.1 + 0.0396*v, so 100 gives 4.06. Sharpness is v/20,
    // so 140 gives 7.
    struct Row {
        int value;
        const char* contrast;
        const char* gamma;
        const char* sharp;
    };
    const Row rows[] = {
        {100, "eq=contrast=-0.000000:", "gamma=4.060000,", "unsharp=5:5:5.000000"},
        {140, "eq=contrast=0.800000:", "gamma=5.644000,", "unsharp=5:5:7.000000"},
        {200, "eq=contrast=2.000000:", "gamma=8.020000,", "unsharp=5:5:10.000000"},
        {40, "eq=contrast=-1.200000:", "gamma=1.684000,", "unsharp=5:5:2.000000"},
        {0, "eq=contrast=-2.000000:", "gamma=0.100000,", "unsharp=5:5:0.000000"},
    };
    // The current C numeric locale is saved so it can be put back after the test. A null result
    // falls back to "C".
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    // A German or French locale writes decimals with a comma. If either one is installed, the
    // texts must still use a point. If neither is, only the C locale is exercised, and the note
    // below says so.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    // Qt's default locale is switched as well, so a conversion through either the C library or Qt
    // would show a comma.
    QLocale::setDefault(QLocale(QLocale::German));
    for (const Row& r : rows) {
        EXPECT_EQ(CameraDriver::contrastText(r.value), QByteArray(r.contrast));
        EXPECT_EQ(CameraDriver::gammaText(r.value), QByteArray(r.gamma));
        EXPECT_EQ(CameraDriver::sharpText(r.value), QByteArray(r.sharp));
    }
    // Both locales are restored before any later test formats numbers.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        std::cout << "(no comma locale installed; checked with the C library locale only)\n";
}

TEST_F(DriverTest, WhiteBalanceOnlyForColourOnMindVisionAndHikvision)
{
    for (Vendor v : {Vendor::MindVision, Vendor::Hikvision, Vendor::Daheng, Vendor::Ids}) {
        for (bool colour : {false, true}) {
            camsdk::resetSimulators();
            // The camera is always a colour sensor. Only the colour setting varies, through
            // SetImageGeometry.
            twoCameras(v, "SERIAL-BB", 640, 480, true);
            SetImageGeometry(gImageW, gImageH, colour);
            openSlot(0);
            a->clearLog();
            drivers[0]->SetWB();
            // Either sign of a white balance request counts: MindVision's one-shot call, or
            // Hikvision's BalanceWhiteAuto feature. The request must appear only for a colour
            // setting on those two back-ends.
            const bool asked = a->log().contains("CameraSetOnceWB") || a->has("BalanceWhiteAuto");
            EXPECT_EQ(asked, colour && (v == Vendor::MindVision || v == Vendor::Hikvision))
                << int(v) << " colour " << colour;
            closeAll();
            numCamera = 0;
        }
    }
}

TEST_F(DriverTest, OperationsOnAClosedCameraDoNothing)
{
    twoCameras(Vendor::MindVision);
    CameraDriver* d = openSlot(0);
    // The camera is stopped and closed first. Every call after this must then leave the simulated
    // camera's log empty.
    d->CameraStop();
    d->CameraClose();
    a->clearLog();
    edit().expose_time[0] = 77;
    d->SetExposeTime();
    d->SetAdjustPlus();
    d->SetSharp();
    d->SetContrast();
    d->SetGamma();
    d->SetWB();
    d->CameraChangeTrig(true);
    d->RestoreDefaultSettings();
    EXPECT_FALSE(d->CameraStart());
    d->CameraStop();
    d->CameraClose();
    EXPECT_TRUE(a->log().isEmpty()) << a->log().join(", ").toStdString();
    // Restoring defaults on a closed camera must not overwrite the edit copy with values read back
    // from the camera.
    EXPECT_EQ(edit().expose_time[0], 77);
}

TEST_F(DriverTest, SaveSerialsIntoTheSerialDatabaseAsBoundValues)
{
    ASSERT_TRUE(CreateSerialDatabase(file("SN.db")));
    ASSERT_TRUE(OpenSqlite(QLatin1String(kSerialConnection), file("SN.db")));
    // Reads the eight serialNB rows back from the database. A missing row shows as "?", so a
    // deleted row is told apart from a stored "0".
    auto stored = [] {
        QStringList out;
        QSqlQuery q(QSqlDatabase::database(QLatin1String(kSerialConnection)));
        for (int k = 0; k < 8; ++k) {
            q.exec(QStringLiteral("select value from sysparam where name='serialNB%1'").arg(k));
            out << (q.next() ? q.value(0).toString() : QStringLiteral("?"));
        }
        return out;
    };
    // Camera B's serial holds quotes. It must be stored intact, which only bound query values
    // achieve.
    twoCameras(Vendor::MindVision, "O'NEIL-2'");
    openSlot(0);
    openSlot(1);
    // View 0 now shows the camera of slot 1 and view 1 the camera of slot 0. The save writes the
    // serials in the new order, and the journal records each one against its 1-based slot.
    gCamNO[0] = 1; // the renumbering dialog swapped the two views
    gCamNO[1] = 0;
    records.clear();
    SaveSN(0);
    EXPECT_EQ(stored(), (QStringList{"O'NEIL-2'", "SERIAL-AA", "0", "0", "0", "0", "0", "0"}));
    const QString saved = LanStr(cameratext::kSerialSaved);
    EXPECT_EQ(records, (QStringList{saved.arg(1).arg("O'NEIL-2'"), saved.arg(2).arg("SERIAL-AA")}));
    EXPECT_EQ(QByteArray(gSerialNB[1]), QByteArray("SERIAL-AA"));

    // View 1 now points past the slots, so nothing is saved from it. Slot 1 still gets camera A
    // from view 0's mapping, and slot 0, which nothing points to, is stored as "0".
    gCamNO[1] = 9; // out of range: that view is skipped
    SaveSN(0);
    EXPECT_EQ(stored().mid(0, 2), (QStringList{"0", "SERIAL-AA"}));

    records.clear();
    // SaveSN(1) stores "0" in all eight rows and journals slots 1 and 2 as saved with 0.
    EXPECT_TRUE(SaveSN(1));
    EXPECT_EQ(stored(), QStringList({"0", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(records, (QStringList{saved.arg(1).arg(0), saved.arg(2).arg(0)}));

    // A row that went missing is written, not silently skipped.
    QSqlQuery(QSqlDatabase::database(QLatin1String(kSerialConnection)))
        .exec(QStringLiteral("delete from sysparam where name='serialNB0'"));
    gCamNO[1] = 0;
    EXPECT_TRUE(SaveSN(0));
    EXPECT_EQ(stored().first(), "O'NEIL-2'");
    EXPECT_TRUE(warnings.isEmpty());
    CloseSqlite(QLatin1String(kSerialConnection));
}

// The disk refuses the save: nothing in memory moves, nothing is journaled
// as saved, and the operator is told.
TEST_F(DriverTest, ASerialSaveTheDiskRefusesChangesNothingAndIsTold)
{
    // The file is created once. The loop then makes the save fail in two ways: the connection is
    // open but set to query only, or it is not open at all.
    ASSERT_TRUE(CreateSerialDatabase(file("SN.db")));
    twoCameras(Vendor::MindVision);
    openSlot(0);
    openSlot(1);
    setSerial(0, "SERIAL-AA");
    setSerial(1, "SERIAL-BB");
    // Swaps the first two views. If the save went through, slots 0 and 1 would exchange serials
    // and gCamNO would follow.
    const int swapped[8] = {1, 0, 2, 3, 4, 5, 6, 7};
    for (const char* how : {"read only", "not open"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(OpenSqlite(QLatin1String(kSerialConnection), file("SN.db")));
        if (QByteArray(how) == "read only")
            ASSERT_TRUE(QSqlQuery(QSqlDatabase::database(QLatin1String(kSerialConnection))).exec("PRAGMA query_only=1"));
        else
            CloseSqlite(QLatin1String(kSerialConnection));
        records.clear();
        warnings.clear();
        // After a refused save, the serials and the view map in memory stay exactly as before. One
        // kSerialsNotSaved message reaches both the journal and the warnings.
        EXPECT_FALSE(SaveSN(0, swapped));
        EXPECT_EQ(QByteArray(gSerialNB[0]), QByteArray("SERIAL-AA"));
        EXPECT_EQ(QByteArray(gSerialNB[1]), QByteArray("SERIAL-BB"));
        EXPECT_EQ(gCamNO[0], 0);
        EXPECT_EQ(gCamNO[1], 1);
        EXPECT_EQ(records, QStringList{LanStr(cameratext::kSerialsNotSaved)});
        EXPECT_EQ(warnings, QStringList{LanStr(cameratext::kSerialsNotSaved)});
        CloseSqlite(QLatin1String(kSerialConnection));
    }
    // Saved, memory follows the disk.
    ASSERT_TRUE(OpenSqlite(QLatin1String(kSerialConnection), file("SN.db")));
    // Once the database is writable, the same swap is saved, and memory follows it: slot 0 now
    // holds B's serial, and the map is swapped.
    EXPECT_TRUE(SaveSN(0, swapped));
    EXPECT_EQ(QByteArray(gSerialNB[0]), QByteArray("SERIAL-BB"));
    EXPECT_EQ(gCamNO[0], 1);
    EXPECT_EQ(gCamNO[1], 0);
    CloseSqlite(QLatin1String(kSerialConnection));
}

// What is saved binds at the next start, on every back-end: renumbered
// cameras open in their new slots, and cameras the library now lists in the
// other order stay in theirs.
TEST_F(DriverTest, EveryBackendStoresTheSerialItsNextStartBindsBy)
{
    ASSERT_TRUE(CreateSerialDatabase(file("SN.db")));
    ASSERT_TRUE(OpenSqlite(QLatin1String(kSerialConnection), file("SN.db")));
    struct Case {
        Vendor vendor;
        bool swap;      // renumbered: the views exchange their cameras
        bool reordered; // the next start lists the cameras the other way round
    };
    const Case cases[] = {
        {Vendor::Daheng, true, false},     {Vendor::Daheng, false, true},     {Vendor::Daheng, true, true},
        {Vendor::Ids, true, false},        {Vendor::Ids, false, true},        {Vendor::MindVision, true, false},
        {Vendor::MindVision, false, true}, {Vendor::Hikvision, true, false}, {Vendor::Hikvision, false, true},
    };
    // A serial that fills MindVision's 32 bytes, and a USB Hikvision camera's.
    const QByteArray serials[2] = {"SERIAL-AA", "SERIAL-BB-FILLS-THE-WHOLE-FIELD!"};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 swap %2 reordered %3").arg(vendorName(c.vendor)).arg(c.swap).arg(c.reordered).toStdString());
        const QByteArray b = c.vendor == Vendor::Ids ? QByteArray("SERIAL-BB") : serials[1];
        camsdk::resetSimulators();
        // Every stored serial is cleared to "0" before each case, so the first start places the
        // cameras by list order.
        for (auto& serial : gSerialNB)
            setParamText(serial, "0");
        addCamera(c.vendor, serials[0], 1280, 1024);
        addCamera(c.vendor, b, 1280, 1024);
        CheckCameraID();
        openSlot(0);
        openSlot(1);
        ASSERT_EQ(numCamera, 2);
        // The view map for the save: identity, or with views 0 and 1 exchanged when the case
        // renumbers.
        const int numbers[8] = {c.swap ? 1 : 0, c.swap ? 0 : 1, 2, 3, 4, 5, 6, 7};
        records.clear();
        ASSERT_TRUE(SaveSN(0, numbers));
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
        closeAll();
        numCamera = 0;

        // The next start.
        camsdk::resetSimulators();
        // At the next start the cameras can be listed in the other order. cameraA and cameraB
        // still name the cameras by serial, whatever their place in the list.
        SimCameraPtr first = addCamera(c.vendor, c.reordered ? b : serials[0], 1280, 1024);
        SimCameraPtr second = addCamera(c.vendor, c.reordered ? serials[0] : b, 1280, 1024);
        const SimCameraPtr cameraA = c.reordered ? second : first, cameraB = c.reordered ? first : second;
        CheckCameraID();
        openSlot(0);
        // Slot 0 must open B after a swap and A otherwise, whatever the list order, because the
        // binding comes from the saved serial.
        EXPECT_TRUE((c.swap ? cameraB : cameraA)->isOpen()) << "slot 0";
        openSlot(1);
        EXPECT_TRUE(cameraA->isOpen() && cameraB->isOpen());
        EXPECT_EQ(numCamera, 2);
        closeAll();
        numCamera = 0;
    }
    // The view map is put back to identity so the part below starts from unswapped views.
    for (int i = 0; i < 8; ++i)
        gCamNO[i] = i;

    // A camera whose library gives no serial that binds is stored as "0",
    // and the operator hears why it will be placed by the list's order.
    camsdk::resetSimulators();
    for (auto& serial : gSerialNB)
        setParamText(serial, "0");
    addCamera(Vendor::Hikvision, "SERIAL-AA");
    // A five-character serial is too short to bind, so it is saved as "0". The reason goes to the
    // journal at once and reaches the warnings only after events are processed.
    addCamera(Vendor::Hikvision, "SHORT");
    CheckCameraID();
    openSlot(0);
    openSlot(1);
    ASSERT_EQ(numCamera, 2);
    records.clear();
    warnings.clear();
    ASSERT_TRUE(SaveSN(0));
    EXPECT_EQ(QByteArray(gSerialNB[1]), QByteArray("0"));
    const QString said = LanStr(cameratext::kSerialUnbound).arg(2).arg("SHORT");
    EXPECT_TRUE(records.contains(said));
    QCoreApplication::processEvents();
    EXPECT_EQ(warnings, QStringList{said});
    CloseSqlite(QLatin1String(kSerialConnection));
}

// Slots 0 and 2 in use, the camera of slot 1 not opened this time: saving
// with the map untouched (template resampling, or the renumbering dialog
// confirmed without a change) keeps every camera in its slot and slot 1's
// binding for its camera's return.
TEST_F(DriverTest, SavingWithAGapInTheSlotsKeepsEveryBinding)
{
    ASSERT_TRUE(CreateSerialDatabase(file("SN.db")));
    ASSERT_TRUE(OpenSqlite(QLatin1String(kSerialConnection), file("SN.db")));
    addCamera(Vendor::MindVision, "SERIAL-S0");
    addCamera(Vendor::MindVision, "SERIAL-S2");
    addCamera(Vendor::MindVision, "SERIAL-XX");
    CheckCameraID();
    setSerial(0, "SERIAL-S0");
    // No connected camera has this serial, so slot 1 stays closed. The unrelated SERIAL-XX camera
    // is not taken in its place.
    setSerial(1, "SERIAL-S1"); // its camera is not connected: the slot stays closed
    setSerial(2, "SERIAL-S2");
    openSlot(0);
    openSlot(1);
    openSlot(2);
    ASSERT_EQ(numCamera, 2);
    // Slot 2's camera is the second one opened. The assertion checks that the driver tracks it
    // under slot 2 and not under 1.
    ASSERT_EQ(cameraSlot(1), 2);
    for (int k = 0; k < 8; ++k)
        gCamNO[k] = k;
    // An identity map leaves all three serials where they are. Slot 1, whose camera is absent,
    // keeps its serial for that camera's return.
    ASSERT_TRUE(SaveSN(0));
    EXPECT_EQ(QByteArray(gSerialNB[0]), QByteArray("SERIAL-S0"));
    EXPECT_EQ(QByteArray(gSerialNB[1]), QByteArray("SERIAL-S1")) << "the absent camera keeps its slot";
    EXPECT_EQ(QByteArray(gSerialNB[2]), QByteArray("SERIAL-S2")) << "not moved into slot 1";

    // Only slots 0 and 2 exchange their cameras. Slot 1's binding stays untouched between them.
    gCamNO[0] = 2; // the two cameras in use swapped
    gCamNO[2] = 0;
    ASSERT_TRUE(SaveSN(0));
    EXPECT_EQ(QByteArray(gSerialNB[0]), QByteArray("SERIAL-S2"));
    EXPECT_EQ(QByteArray(gSerialNB[1]), QByteArray("SERIAL-S1"));
    EXPECT_EQ(QByteArray(gSerialNB[2]), QByteArray("SERIAL-S0"));
    CloseSqlite(QLatin1String(kSerialConnection));
}

TEST_F(DriverTest, FrameSpeedPerBackendAndCamerasKeepGrabbing)
{
    struct Case {
        Vendor vendor;
        bool colour;
        int speed;
        const char* key;
        double expected;
    };
    // Each case gives the capture speed setting and the value that must reach both cameras under
    // that back-end's key. For example, Hikvision speed 3 is written as 20, and MindVision speed 2
    // as 2 on a mono camera but 3 on a colour one.
    const Case cases[] = {
        {Vendor::Hikvision, false, 3, "AcquisitionFrameRate", 20},
        {Vendor::Hikvision, false, 5, "AcquisitionFrameRate", 5},
        {Vendor::MindVision, false, 2, "CameraSetFrameSpeed", 2},
        {Vendor::MindVision, true, 2, "CameraSetFrameSpeed", 3},
        {Vendor::Ids, false, 30, "is_PixelClock", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        camsdk::resetSimulators();
        twoCameras(c.vendor, "SERIAL-BB", 1280, 1024, c.colour);
        SetImageGeometry(gImageW, gImageH, c.colour);
        openAndStart(2);
        para().capture_speed = c.speed;
        // A grab thread inside a frame call that hangs (until the test ends
        // it) is not waited for: the changes return while it still hangs.
        const bool hangs = c.vendor == Vendor::MindVision;
        if (hangs) {
            ASSERT_TRUE(waitUntil([&] { return drivers[0]->framesDelivered() > 0; })) << "polling";
            a->setHangMs(10000);
            ASSERT_TRUE(waitUntil([&] { return a->hanging(); }));
        }
        // A Hikvision stop returns once the library's callback ended: while
        // the GUI thread is inside one it waits for the callback threads
        // too, and what the machine took from them then (their waits for a
        // processor) is excused as the GUI thread's own; elsewhere only the
        // GUI thread's.
        const int gui = hostpauses::threadId();
        // Index 0 is the GUI thread. The rest are Hikvision's callback threads, found by their
        // "mvsgrab" name.
        std::vector<int> tids{gui};
        for (int tid : hostpauses::threadsNamed("mvsgrab"))
            tids.push_back(tid);
        std::vector<size_t> guiAndCallbacks(tids.size());
        std::iota(guiAndCallbacks.begin(), guiAndCallbacks.end(), size_t(0));
        const std::vector<size_t> guiAlone{0};
        std::vector<hostpauses::Leg> legs;
        const QString stop = QStringLiteral("MV_CC_StopGrabbing");
        camsdk::SimBus& bus = camsdk::simBus(c.vendor);
        // Each leg holds a snapshot and the set of threads whose lost time counts as the GUI
        // thread's up to that snapshot. The leg pushed when the GUI thread enters the Hikvision
        // stop counts only the GUI thread. The leg pushed when it returns counts the callback
        // threads too, for the span spent inside the stop.
        bus.setCallObserver([&](const QString& call) {
            if (call == stop && hostpauses::threadId() == gui)
                legs.push_back({hostpauses::Snapshot::of(tids), guiAlone});
        });
        bus.setReturnObserver([&](const QString& call) {
            if (call == stop && hostpauses::threadId() == gui)
                legs.push_back({hostpauses::Snapshot::of(tids), guiAndCallbacks});
        });
        hostpauses::start();
        const hostpauses::Snapshot from = hostpauses::Snapshot::of(tids);
        CameraSetSpeed();
        // The last leg covers the time from the final observed call to the end of the speed
        // change, counted for the GUI thread alone.
        legs.push_back({hostpauses::Snapshot::of(tids), guiAlone});
        bus.setCallObserver(nullptr);
        bus.setReturnObserver(nullptr);
        // chainOwnNs takes the starting snapshot and the legs and gives nanoseconds; dividing by
        // 1000000 turns the result into milliseconds. The speed change must hold the GUI thread
        // for under 50 ms.
        const qint64 held = hostpauses::chainOwnNs(from, legs) / 1000000;
#if defined(INMOLD_SANITIZED) // a sanitizer's slowdown is no wait of the program's
        (void)held;
#else
        EXPECT_LT(held, 50) << "ms the speed change held the GUI thread";
#endif
        // Repeated changes in quick succession must never leave a grab thread stopped.
        for (int i = 0; i < 2; ++i)
            CameraSetSpeed();
        if (hangs) {
            // The frame call must still be hanging after three speed changes, which shows none of
            // them waited for it. The hang is then lifted so the cameras can be closed.
            EXPECT_TRUE(a->hanging()) << "a speed change waited for the grab thread's frame call";
            a->setHangMs(0);
        }
        EXPECT_EQ(a->value(c.key), c.expected);
        EXPECT_EQ(b->value(c.key), c.expected);
        for (auto& d : drivers) {
            // After the changes, every driver's grab thread must still be running and not taken
            // for stuck. The Hikvision grab threads are not checked with isRunning.
            EXPECT_TRUE(d->grabThread->running);
            if (c.vendor != Vendor::Hikvision)
                EXPECT_TRUE(d->grabThread->isRunning());
            EXPECT_FALSE(d->hasFault()) << "a camera taken for stuck";
        }
        EXPECT_TRUE(a->acquiring());
        if (c.vendor == Vendor::Hikvision)
            EXPECT_EQ(a->value("AcquisitionFrameRateEnable"), 1);
        closeAll();
        numCamera = 0;
    }
}

TEST_F(DriverTest, MindVisionContrastAndDefaultsOverNarrowAndWideRanges)
{
    struct Case {
        int contrastMax;  // the camera's contrast range is 0..contrastMax
        int written;      // for the setting 100
        int defaultValue; // the camera's own contrast
        int readBack;
    };
    // Contrast maps the setting's 0..200 onto the camera's 0..max. With max 1000, setting 100 is
    // written as 500, and the camera's own 250 is read back as 250 * 200 / 1000 = 50.
    const Case cases[] = {{100, 50, 25, 50}, {1000, 500, 250, 50}, {200, 100, 150, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contrastMax);
        camsdk::resetSimulators();
        twoCameras(Vendor::MindVision, "SERIAL-BB", 1280, 1024);
        a->setRange("contrast", 0, c.contrastMax);
        a->setRange("analogGain", 16, 160);
        a->setRange("sharpness", 0, 50);
        a->setRange("gamma", 0, 250);
        // The camera's defaults that the restore loads. They are read back onto the setting
        // scales: gain 52 on 16..160 gives (52-16)*64/144 = 16, and sharpness 10 on 0..50 gives
        // 20.
        a->presetValue("default:CameraSetExposureTime", 25000);
        a->presetValue("default:CameraSetAnalogGain", 52);
        a->presetValue("default:CameraSetSharpness", 10);
        a->presetValue("default:CameraSetContrast", c.defaultValue);
        a->presetValue("default:CameraSetGamma", 100);
        para().contrast[0] = 100;
        para().capture_speed = 2;
        openAndStart(1);
        EXPECT_EQ(a->value("CameraSetContrast"), c.written);

        a->clearLog();
        restore(drivers[0].get());
        EXPECT_EQ(edit().expose_time[0], 25);
        EXPECT_EQ(edit().adjust_plus[0], 16);
        EXPECT_EQ(edit().sharp[0], 20);
        EXPECT_EQ(edit().contrast[0], c.readBack);
        EXPECT_EQ(edit().gamma[0], 100);
        // The restore stops the camera, loads its parameter set, and then repeats the open's
        // window, format, mirror and speed set-up. It puts the trigger and LUT back to their
        // values before the load, sets the configured frame speed, and plays.
        const QStringList expected = {"CameraStop", "CameraLoadParameter 255",
                                      "CameraSetImageResolution 255 at 80,92 1120x840 out 1120x840",
                                      "CameraSetIspOutFormat=" + QString::number(mindvision::CAMERA_MEDIA_TYPE_MONO8),
                                      "CameraSetMonochrome=0", "CameraSetAeState=0",
                                      // never mirrored, as at open; trigger and LUT as before the load
                                      "CameraSetMirror 0=0", "CameraSetMirror 1=0", "CameraSetFrameSpeed=0",
                                      "CameraSetTriggerMode=0", "CameraSetLutMode=0",
                                      // the settings' frame speed before it starts again
                                      "CameraSetFrameSpeed=2", "CameraPlay"};
        EXPECT_EQ(a->log().join(" | ").toStdString(), expected.join(" | ").toStdString());
        // Still the working size, and still delivering.
        const uint32_t before = drivers[0]->framesDelivered();
        EXPECT_TRUE(waitUntil([&] { return drivers[0]->framesDelivered() > before + 1; }));
        EXPECT_EQ(a->frameWidth(), 1120);
        EXPECT_FALSE(drivers[0]->hasFault());
        closeAll();
        numCamera = 0;
    }
}

// The camera's own set (mirrored, free running, a preset LUT) never
// survives a restore: the picture stays as the open sets it, hardware
// trigger stays on and contrast and gamma keep acting.
TEST_F(DriverTest, ARestoreKeepsThePictureUnmirroredTheTriggerAndTheLut)
{
    twoCameras(Vendor::MindVision, "SERIAL-BB", 1280, 1024);
    // The camera's own parameter set turns on mirroring, free running and a preset LUT. The
    // restore must override all three.
    a->presetValue("default:CameraSetMirror 1", 1);
    a->presetValue("default:CameraSetTriggerMode", mindvision::TRIGGER_CONTINUATION);
    a->presetValue("default:CameraSetLutMode", mindvision::LUTMODE_PRESET);
    para().use_external_trigger = 1;
    openAndStart(1);
    ASSERT_EQ(a->value("CameraSetTriggerMode"), mindvision::TRIGGER_EXTERNAL);
    restore(drivers[0].get());
    EXPECT_EQ(a->value("CameraSetMirror 0"), 0);
    EXPECT_EQ(a->value("CameraSetMirror 1"), 0);
    EXPECT_EQ(a->value("CameraSetTriggerMode"), mindvision::TRIGGER_EXTERNAL);
    EXPECT_EQ(a->value("CameraSetLutMode"), mindvision::LUTMODE_PARAM_GEN);
    EXPECT_TRUE(a->acquiring());
    // The Hikvision user set brings its own trigger mode too.
    camsdk::resetSimulators();
    // Closes the MindVision pair before the Hikvision part begins.
    closeAll();
    numCamera = 0;
    twoCameras(Vendor::Hikvision, "SERIAL-BB", 1280, 1024);
    openAndStart(1);
    // Hikvision's trigger mode 1 with source 0 must survive a restore that loads the camera's user
    // set.
    ASSERT_EQ(a->value("TriggerMode"), 1);
    restore(drivers[0].get());
    EXPECT_EQ(a->value("TriggerMode"), 1);
    EXPECT_EQ(a->value("TriggerSource"), 0);
}

// The defaults bring a colour camera's RGB output back and the camera
// refuses grey again: its RGB frames are refused (a fault, so a loss), never
// written as wide as they are into room for grey.
TEST_F(DriverTest, ARestoreWhoseOutputFormatIsRefusedNeverOverrunsTheFrame)
{
    twoCameras(Vendor::MindVision, "SERIAL-BB", 1280, 1024, true);
    // With this list the camera offers grey, so the open can set mono output without the colour
    // setting.
    a->setMediaTypes({mindvision::CAMERA_MEDIA_TYPE_BAYGR8, mindvision::CAMERA_MEDIA_TYPE_MONO8});
    ASSERT_FALSE(gisColor);
    openAndStart(1);
    CameraDriver* d = drivers[0].get();
    ASSERT_TRUE(waitUntil([&] { return d->framesDelivered() >= 2; }));
    // Setting the output format now fails, so after the restore's load the camera keeps RGB
    // output. The restore is journaled as incomplete with that status.
    a->setFailure("CameraSetIspOutFormat", mindvision::CAMERA_STATUS_NOT_SUPPORTED);
    records.clear();
    restore(d);
    EXPECT_TRUE(records.contains(
        LanStr(cameratext::kRestoreIncomplete).arg(1).arg(mindvision::CAMERA_STATUS_NOT_SUPPORTED)));
    // The RGB frames then arrive at a format the driver refuses. This is reported as a FrameFormat
    // fault whose detail carries the RGB media type.
    ASSERT_TRUE(waitUntil([&] { return d->hasFault(); }));
    FaultReport f;
    ASSERT_TRUE(d->takeFault(&f));
    EXPECT_EQ(f.kind, CameraFault::FrameFormat);
    EXPECT_EQ(f.detail, int64_t(mindvision::CAMERA_MEDIA_TYPE_RGB8));
}

TEST_F(DriverTest, DefaultsTheCameraCannotLoadLeaveTheSettingsAndAreSaid)
{
    twoCameras(Vendor::MindVision, "SERIAL-BB", 1280, 1024);
    openAndStart(1);
    // The parameter load times out. The restore must leave the edited settings as they are, keep
    // the camera acquiring, and give the one kRestoreFailed message in both the journal and the
    // warnings.
    a->setFailure("CameraLoadParameter", mindvision::CAMERA_STATUS_TIME_OUT);
    edit().expose_time[0] = 33;
    edit().contrast[0] = 55;
    restore(drivers[0].get());
    EXPECT_EQ(edit().expose_time[0], 33);
    EXPECT_EQ(edit().contrast[0], 55);
    EXPECT_TRUE(a->acquiring());
    const QString said = LanStr(cameratext::kRestoreFailed).arg(1).arg(mindvision::CAMERA_STATUS_TIME_OUT);
    EXPECT_EQ(records, QStringList{said});
    QCoreApplication::processEvents();
    EXPECT_EQ(warnings.join(" | ").toStdString(), said.toStdString());
}

TEST_F(DriverTest, ACameraThatCannotSetTheShadingKeepsItsOwnAndSaysSoOnce)
{
    // An older MindVision library lacks the call; a camera may refuse it.
    // Either way the camera runs on with its own shading, and the operator
    // is told once.
    enum How { Lacking, Refused };
    const QPair<Vendor, How> cases[] = {
        {Vendor::MindVision, Lacking}, {Vendor::MindVision, Refused}, {Vendor::Daheng, Refused}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(vendorName(c.first)).arg(c.second).toStdString());
        camsdk::resetSimulators();
        ForgetCameraNotices();
        records.clear();
        warnings.clear();
        twoCameras(c.first, "SERIAL-BB", 1280, 1024);
        // Lacking removes the call from the library altogether. The failure below covers the case
        // where the call exists but the camera refuses it.
        if (c.second == Lacking)
            camsdk::simBus(Vendor::MindVision).setLacking("CameraCommonCall");
        // Both vendors' shading calls are made to fail on every case. Only the back-end in use
        // reaches its own.
        a->setFailure("CameraCommonCall", mindvision::CAMERA_STATUS_NOT_SUPPORTED);
        a->setFailure("GXSetEnum 0x300036B0", gx::GX_STATUS_NOT_IMPLEMENTED);
        para().auto_shading = 1;
        openAndStart(1);
        ASSERT_TRUE(drivers[0]->isOpen());
        drivers[0]->SetExposeTime();
        // When shading cannot be set, SetExposeTime makes no further attempt. On Daheng the
        // feature has no value at all.
        EXPECT_FALSE(a->log().contains("CameraCommonCall set_awdr_enable(true)"));
        EXPECT_FALSE(a->has("0x300036B0"));
        EXPECT_TRUE(waitUntil([&] { return drivers[0]->framesDelivered() > 0; }));
        const QString said = LanStr(cameratext::kKeepsOwn).arg(1).arg(LanStr(cameratext::kSettingShading));
        // The notice is journaled once. It reaches the warnings only after events are processed,
        // never from inside the open.
        EXPECT_EQ(records, QStringList{said});
        EXPECT_TRUE(warnings.isEmpty()) << "never from inside the open";
        QCoreApplication::processEvents();
        EXPECT_EQ(warnings, QStringList{said});
        closeAll();
        numCamera = 0;
    }
}

TEST_F(DriverTest, FixedJournalRecordsReadTheSameInEveryLanguage)
{
    // The reporting client and the archived days read these records.
    const QPair<int, QString> fixed[] = {{605, "Camera Restart"},
                                         {cameratext::kMindOpen, "Mind Open %1 = %2"},
                                         {cameratext::kMindFail, "Mind Fail = %1"},
                                         {cameratext::kSerialSaved, "Save SN %1: %2"}};
    // Each fixed record must read the same in all three language columns.
    for (const auto& f : fixed)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(LanStr(f.first, column), f.second) << "row " << f.first << " column " << column;
}

TEST_F(DriverTest, HikvisionDefaultsAreReadBackIntoTheEditCopy)
{
    twoCameras(Vendor::Hikvision, "SERIAL-BB", 1280, 1024);
    a->setRange("ExposureTime", 0, 1e6);
    a->setRange("Gain", 0, 16);
    a->setRange("Sharpness", 0, 100);
    a->setRange("Gamma", 0, 4);
    a->presetValue("default:ExposureTime", 25000);
    a->presetValue("default:Gain", 4);
    a->presetValue("default:Sharpness", 30);
    a->presetValue("default:Gamma", 1);
    openAndStart(1);
    edit().contrast[0] = 55;
    restore(drivers[0].get());
    // Defaults read back onto the setting scales: exposure 25000 becomes 25, gain 4 on 0..16
    // becomes 16 of 64, and gamma 1 on 0..4 becomes 62, which is 62.5 truncated. Contrast, which
    // the expectation leaves at the edited 55, is not read back.
    EXPECT_EQ(edit().expose_time[0], 25);
    EXPECT_EQ(edit().adjust_plus[0], 16);
    EXPECT_EQ(edit().sharp[0], 30);
    EXPECT_EQ(edit().gamma[0], 62);
    EXPECT_EQ(edit().contrast[0], 55);
    EXPECT_TRUE(a->acquiring());
}
