// The monitor's main window with eight simulated cameras and the board
// simulator on a pseudo-terminal as its IO board, run in real time for
// minutes: machine cycles judged OK, and now and then a camera that sees a
// part stuck, its alarm and the safety door that clears it. Not one of the
// suite's tests: scripts/tsan-cameras.sh runs it under the thread sanitizer,
// where every grab thread, judgement, writer and the board's link runs
// beside the cycle as on a panel with eight cameras.
//
//   INMOLD_SOAK_SECONDS (default 180): how long cycles are started.
#include "../ioboard/boardsim.h"
#include "cyclefixture.h"
#include "platform/cameras/simcamera.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

constexpr int kCameras = 8;
constexpr int kOk = 200; // grey of a good part
constexpr int kNg = 20;  // grey of a frame with the dark area the regions look for
// Under the sanitizer a judgement of eight cameras takes many times longer.
constexpr int kWaitMs = 120000;

class EightCameras : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        cycletest::beginProcess(panel);
        camsdk::resetSimulators();
        camsdk::SimBus& bus = camsdk::simBus(camsdk::Vendor::MindVision);
        bus.setActive(true);
        for (int c = 0; c < kCameras; ++c) {
            camsdk::SimSpec spec;
            spec.serial = QByteArray("SIM-SOAK-") + QByteArray::number(c);
            spec.sensorWidth = 640;
            spec.sensorHeight = 480;
            cameras << bus.add(spec);
            cameras.last()->setGrey(kOk);
        }
        ASSERT_TRUE(board.open()) << qPrintable(board.error());
        ASSERT_TRUE(board.link(platform::sysPath("/dev/ttyS0")));
        board.start();
        previousModal = setModalRunner([](QDialog&) { return int(QDialog::Accepted); });
    }
    void TearDown() override
    {
        cycletest::endWindow(window);
        for (auto& serial : gSerialNB)
            setParamText(serial, "0");
        board.stop();
        setModalRunner(previousModal);
        camsdk::resetSimulators();
        platform::PanelDevice::setInstance(nullptr);
        InTempFolder::TearDown();
    }

    void start()
    {
        WizardPara para = FactoryParams();
        para.enable_correct = -1;
        para.max_mold_num = 1;
        para.ng_max_num = 5;
        para.ok_record_max_num = 5;
        para.serial_port = 0;
        para.detect_delay[0] = 3;
        para.detect_delay[1] = 2;
        gLan = 1;
        ASSERT_TRUE(CreateParamDatabase("PARAM.db", para));
        gLan = 0;
        ASSERT_TRUE(OpenSqlite(QLatin1String(kParamConnection), "PARAM.db"));
        for (int c = 0; c < kCameras; ++c) {
            CammerSingleton regions(c);
            for (int d = 0; d < 8; ++d)
                regions.roiCount[d] = 0;
            for (int step : {0, 1})
                cycletest::putDarkAreaRegion(regions, step);
            regions.output_point[0] = 0;
            ASSERT_TRUE(regions.SaveDatatoFile());
        }
        CloseSqlite(QLatin1String(kParamConnection));
        ASSERT_TRUE(cycletest::makeRecordAndSerialDatabases());
        gpWPara = new WizardPara;
        gpWParaBak = new WizardPara;
        gAppDirPath = folder();
        window = new MainWindow;
        ASSERT_EQ(numCamera, kCameras);
        for (int c = 0; c < kCameras; ++c)
            ASSERT_TRUE(showing(c, kOk)) << "the camera of slot " << c << " delivers";
    }

    // Runs the event loop until the condition holds; meanwhile, whenever an
    // alarm shows, the board must hold the clamp prohibited.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs)
    {
        QElapsedTimer t;
        t.start();
        while (!condition()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(500);
            if (window && window->displayState == 2)
                clampFreeInAlarm += !atBoard(0);
        }
        return true;
    }
    bool showing(int c, int grey)
    {
        return waitFor([&] { return window->cameraViews[c]->curImage.data[0] == grey; });
    }
    bool atBoard(int n) { return ioframe::outputActive(board.outputs(), n, *gpWPara); }
    void input(int k, bool on)
    {
        board.setInput(k, on);
        ASSERT_TRUE(waitFor([&] {
            QMutexLocker lock(pMutexIO);
            return bool(gDataIn & (1 << k)) == on;
        }));
    }

    MainWindow* window = nullptr;
    BoardSim board;
    QList<camsdk::SimCameraPtr> cameras;
    int clampFreeInAlarm = 0;
    platform::RecordingPanelDevice panel;
    ModalRunner previousModal;
};

} // namespace

TEST_F(EightCameras, CyclesOkAndAlarmsForMinutes)
{
    const int seconds = qEnvironmentVariableIsSet("INMOLD_SOAK_SECONDS")
        ? qEnvironmentVariableIntValue("INMOLD_SOAK_SECONDS")
        : 180;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitFor([&] { return atBoard(0) && !atBoard(1) && !atBoard(2); })) << "detection started";
    QElapsedTimer running;
    running.start();
    int cycles = 0, alarms = 0;
    while (running.elapsed() < seconds * 1000LL) {
        SCOPED_TRACE(cycles);
        // Every fourth cycle a part stuck before one camera, in turn.
        const int stuck = cycles % 4 == 3 ? (cycles / 4) % kCameras : -1;
        if (stuck >= 0) {
            cameras[stuck]->setGrey(kNg);
            ASSERT_TRUE(showing(stuck, kNg));
        }
        ASSERT_NO_FATAL_FAILURE(input(0, true));
        if (stuck < 0) {
            ASSERT_TRUE(waitFor([&] { return !atBoard(0) && !atBoard(1); })) << "an OK cycle frees clamp and ejector";
        } else {
            ASSERT_TRUE(waitFor([&] { return atBoard(2); })) << "the alarm of camera " << stuck + 1;
            EXPECT_TRUE(atBoard(0));
            cameras[stuck]->setGrey(kOk);
            ASSERT_TRUE(showing(stuck, kOk));
            ASSERT_NO_FATAL_FAILURE(input(1, true)); // the safety door
            ASSERT_NO_FATAL_FAILURE(input(1, false));
            ASSERT_TRUE(waitFor([&] { return !atBoard(2) && !atBoard(0); })) << "cleared, the clamp freed";
            ++alarms;
        }
        ASSERT_NO_FATAL_FAILURE(input(0, false));
        ++cycles;
    }
    std::printf("%d cycles, %d alarms in %d s\n", cycles, alarms, int(running.elapsed() / 1000));
    EXPECT_GT(alarms, 0);
    EXPECT_EQ(clampFreeInAlarm, 0) << "the board held the clamp prohibited while an alarm showed";
}
