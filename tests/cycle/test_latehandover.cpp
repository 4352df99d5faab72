// A frame handed over late never counts as taken after a step's start: the
// real main window in virtual time with eight simulated MindVision cameras
// whose frames go the whole way, from the library's stamp through the grab
// thread and the exchange to the judgement. One camera's frame, taken with
// the mold still clean before the start (the delay's end, the round of a
// hardware trigger, the operator's press), reaches the cycle after it: its
// library buffered it, or its grab thread was held right after the
// library's return. The part is stuck in that camera's view from the start
// on. The step judges the camera's next frame (NG), or ends with the camera
// silent; the clamp stays prohibited either way.
#include "cyclefixture.h"

#include "cameradriver/cameraloss.h"
#include "inspection/cammersingleton.h"
#include "monitor/cycletexts.h"
#include "platform/cameras/simcamera.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int kCameras = 8;
constexpr int kLate = 7;  // the camera whose frame comes late
constexpr int kOk = 200;  // grey of a clean mold
constexpr int kNg = 20;   // grey of a part stuck in it (the dark area the regions look for)

// Virtual time that only the test moves, read by the cycle, the grab threads
// and the simulated cameras alike; the wall clock stands still.
class VirtualClock : public platform::Clock {
public:
    QDateTime now() const override { return wall_; }
    qint64 monotonicMs() const override { return ms_.load(); }
    void advanceMs(qint64 ms) { ms_ += ms; }

private:
    QDateTime wall_{QDate(2026, 5, 6), QTime(7, 8, 9)};
    std::atomic<qint64> ms_{1000};
};

// Holds one camera's grab thread right after its library returned a frame.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered{false};
    void pass()
    {
        entered = true;
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::seconds(10), [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

enum class Way { Buffered, Held };
enum class Then { NextFrame, Silent };

struct Row {
    Way way;
    int lateMs; // how long before its hand-over the late frame was taken
    Then then;
};

QString describe(const Row& r)
{
    return QStringLiteral("%1 %2 ms, then %3")
        .arg(r.way == Way::Buffered ? "buffered by the library" : "grab thread held")
        .arg(r.lateMs)
        .arg(r.then == Then::NextFrame ? "its next frame" : "nothing");
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (Way w : {Way::Buffered, Way::Held})
        for (int late : {20, 100, 300})
            for (Then t : {Then::NextFrame, Then::Silent})
                out.push_back({w, late, t});
    return out;
}

class LateHandOver : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        cycletest::beginProcess(panel);
        platform::Clock::setInstance(&clock);
        camsdk::SimCamera::setTimeSource([this] { return clock.monotonicMs() * 1000; });
        previousModal = setModalRunner([](QDialog&) { return int(QDialog::Accepted); });
        camsdk::resetSimulators();
        camsdk::SimBus& bus = camsdk::simBus(camsdk::Vendor::MindVision);
        bus.setActive(true);
        for (int c = 0; c < kCameras; ++c) {
            camsdk::SimSpec spec;
            spec.serial = QByteArray("LATE-") + QByteArray::number(c + 1);
            spec.sensorWidth = 160;
            spec.sensorHeight = 120;
            cameras << bus.add(spec);
            cameras.last()->setStalled(true); // every frame is one the test lets come
            cameras.last()->setClockUs(1e6 * (c + 3)); // each camera's clock its own
        }
    }
    void TearDown() override
    {
        CameraDriver::setReturnedHook(nullptr);
        cycletest::endWindow(window);
        for (auto& serial : gSerialNB)
            setParamText(serial, "0");
        camsdk::resetSimulators();
        camsdk::SimCamera::setTimeSource(nullptr);
        setModalRunner(previousModal);
        platform::Clock::setInstance(nullptr);
        platform::PanelDevice::setInstance(nullptr);
        InTempFolder::TearDown();
    }

    // Mode 0, only the mold step, with a dark-area region on every camera.
    void start(const std::function<void(WizardPara&)>& options)
    {
        WizardPara para = FactoryParams();
        para.enable_correct = -1;
        para.max_mold_num = 1;
        para.ng_max_num = 0; // no image files: this is about outputs
        para.ok_record_max_num = 0;
        para.detect_product = 0;
        options(para);
        ASSERT_TRUE(CreateParamDatabase("PARAM.db", para));
        ASSERT_TRUE(OpenSqlite(QLatin1String(kParamConnection), "PARAM.db"));
        for (int c = 0; c < kCameras; ++c) {
            CammerSingleton regions(c);
            for (int step = 0; step < 8; ++step)
                regions.roiCount[step] = 0;
            cycletest::putDarkAreaRegion(regions, 1);
            ASSERT_TRUE(regions.SaveDatatoFile());
        }
        CloseSqlite(QLatin1String(kParamConnection));
        ASSERT_TRUE(cycletest::makeRecordAndSerialDatabases());
        gpWPara = new WizardPara;
        gpWParaBak = new WizardPara;
        gAppDirPath = folder();
        // The board link without its thread: the test sets the inputs, and
        // the link counts as answering.
        host::install(host::Hooks());
        gpControlIO = new ControlPort(platform::sysPath("/dev/ttyS0"), false);
        gpControlIO->setPublishRecorder([this](int word) { words << word; });
        MainWindow::judgementsAwaited = true; // a verdict read right after the call that judges
        window = new MainWindow;
        ASSERT_EQ(gCameraID, int(kCameraMind));
        ASSERT_EQ(numCamera, kCameras);
        ASSERT_NO_FATAL_FAILURE(freshRun());
    }

    // The cameras back and delivering, detection running, the clamp held
    // as after a start.
    void freshRun()
    {
        CameraDriver::setReturnedHook(nullptr);
        for (int i = 0; i < 4 && gisLost; ++i) {
            CameraRestart();
            CameraRecovery::instance().wait();
        }
        ASSERT_EQ(gisLost, 0);
        CameraWatch::instance().reset();
        window->resetCycle();
        setInput(0, false);
        for (int round = 0; round < 2; ++round) { // each camera's clock read against ours
            for (int c = 0; c < kCameras; ++c)
                ASSERT_NO_FATAL_FAILURE(libraryReturns(c, kOk));
            passes(33);
        }
        gpControlIO->IOSetOut(0, 1);
        gpControlIO->IOFlashOut();
    }

    CammerWidget* view(int c) { return window->cameraViews[c]; }
    qint64 now() const { return clock.monotonicMs(); }

    // Passes every 3 ms for `ms`, the countdowns ticking every 100 ms.
    void passes(int ms)
    {
        for (int t = 0; t < ms; t += 3) {
            clock.advanceMs(3);
            if (now() >= nextTickMs) {
                nextTickMs += 100;
                for (int l = 0; l < 8; ++l)
                    if (window->countdownTimers[l]->isActive())
                        window->TimerUp(l);
            }
            window->Run();
        }
    }
    void passesUntil(qint64 ms) { passes(int(std::max<qint64>(0, ms - now()))); }

    // Camera c's library returns a frame now, showing `grey`; one it
    // buffered was taken `bufferedMs` ago.
    void libraryReturns(int c, int grey, int bufferedMs = 0)
    {
        cameras[c]->setGrey(grey);
        if (bufferedMs)
            cameras[c]->bufferNextFrame(bufferedMs);
        const uint32_t before = view(c)->framesDelivered();
        cameras[c]->allowFrames(1);
        ASSERT_TRUE(waitDelivered(c, before)) << "camera " << c + 1 << " delivered no frame; produced " << cameras[c]->framesProduced() << " dropped " << view(c)->framesDropped() << " stops " << cameras[c]->stops() << " open " << view(c)->isOpen() << " lost " << gisLost << " acquiring " << cameras[c]->acquiring() << " log " << qPrintable(cameras[c]->log().join(','));
    }
    bool waitDelivered(int c, uint32_t before)
    {
        QElapsedTimer t;
        t.start();
        while (view(c)->framesDelivered() <= before && t.elapsed() < 10000)
            QThread::msleep(1);
        return view(c)->framesDelivered() > before;
    }

    // The late camera's clean frame, taken `row.lateMs` before it reaches
    // the cycle 10 ms after `startMs`, when `atStart` runs; the passes run
    // meanwhile. Then `afterIt`, then the other cameras' frames taken after
    // the start, clean.
    void lateFrameAround(const Row& row, qint64 startMs, const std::function<void()>& atStart = {},
                         const std::function<void()>& afterIt = {})
    {
        const qint64 handOverMs = startMs + 10;
        const qint64 takenMs = handOverMs - row.lateMs;
        ASSERT_GE(takenMs, now());
        std::shared_ptr<Gate> gate;
        uint32_t before = 0;
        passesUntil(takenMs);
        if (row.way == Way::Held) { // the library returns it now, the grab thread is held
            gate = std::make_shared<Gate>();
            CameraDriver::setReturnedHook([gate](int c) {
                if (c == kLate)
                    gate->pass();
            });
            cameras[kLate]->setGrey(kOk);
            before = view(kLate)->framesDelivered();
            cameras[kLate]->allowFrames(1);
            QElapsedTimer t;
            t.start();
            while (!gate->entered && t.elapsed() < 10000)
                QThread::msleep(1);
            ASSERT_TRUE(gate->entered) << "the library returned no frame";
        }
        passesUntil(startMs);
        if (atStart)
            atStart();
        passesUntil(handOverMs);
        if (row.way == Way::Buffered) {
            ASSERT_NO_FATAL_FAILURE(libraryReturns(kLate, kOk, row.lateMs));
        } else {
            gate->release();
            ASSERT_TRUE(waitDelivered(kLate, before));
            CameraDriver::setReturnedHook(nullptr);
        }
        if (afterIt)
            afterIt();
        ASSERT_NO_FATAL_FAILURE(othersReturn());
        passes(30);
    }
    // The cameras but the late one return a clean frame.
    void othersReturn()
    {
        for (int c = 0; c < kCameras; ++c) {
            if (c != kLate)
                ASSERT_NO_FATAL_FAILURE(libraryReturns(c, kOk));
        }
    }

    // What follows the late frame, and what must hold: no word freed the
    // clamp from `fromWord` on, and no verdict rested on the late frame.
    void expectNoVerdictOnTheLateFrame(const Row& row, qint64 startMs, int fromWord, int verdictsBefore)
    {
        EXPECT_EQ(window->verdicts, verdictsBefore) << "a verdict on the frame taken before the start";
        if (row.then == Then::NextFrame) {
            ASSERT_NO_FATAL_FAILURE(libraryReturns(kLate, kNg));
            passes(30);
            EXPECT_EQ(window->verdicts, verdictsBefore + 1) << "the next frame is judged";
            EXPECT_TRUE(window->lastVerdictNG);
            EXPECT_GE(window->judgedMark[kLate].ms, startMs);
            EXPECT_EQ(window->displayState, 2) << "the alarm";
        } else {
            const int waitMs = gpWPara->use_external_trigger ? MainWindow::kTriggeredFreshWaitMs : MainWindow::kMinFreshWaitMs;
            const QString silent = LanStr(cycletext::kNoFreshFrame).arg(kLate + 1).arg(waitMs);
            const int before = journalrows::remarks(window->journal()).count(silent);
            passes(600); // past the wait for its frame
            EXPECT_EQ(window->verdicts, verdictsBefore);
            EXPECT_EQ(journalrows::remarks(window->journal()).count(silent), before + 1) << "the silent camera is named";
        }
        bool freed = false;
        for (int i = fromWord; i < words.size(); ++i)
            freed = freed || !ioframe::outputActive(words[i], 0, *gpWPara);
        EXPECT_FALSE(freed) << "the clamp was freed";
        QMutexLocker lock(pMutexIO);
        EXPECT_TRUE(ioframe::outputActive(gDataOut, 0, *gpWPara)) << "the clamp is prohibited";
    }

    void setInput(int k, bool on)
    {
        int bits;
        {
            QMutexLocker lock(pMutexIO);
            bits = on ? (gDataIn | (1 << k)) : (gDataIn & ~(1 << k));
        }
        noteInputReport(bits);
    }

    VirtualClock clock;
    qint64 nextTickMs = 0;
    QList<camsdk::SimCameraPtr> cameras;
    MainWindow* window = nullptr;
    QVector<int> words;
    platform::RecordingPanelDevice panel;
    ModalRunner previousModal;
};

} // namespace

TEST_F(LateHandOver, AFrameTakenBeforeTheDelaysEndNeverCountsAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(start([](WizardPara& p) { p.detect_delay[1] = 5; })); // 0.5 s
    for (const Row& row : rows()) {
        SCOPED_TRACE(qPrintable(describe(row)));
        ASSERT_NO_FATAL_FAILURE(freshRun());
        const int fromWord = words.size();
        const int verdictsBefore = window->verdicts;
        // The mold opens: its delay counts from this pass.
        window->Run();
        setInput(0, true);
        nextTickMs = now() + 100;
        window->Run();
        ASSERT_TRUE(window->countdownTimers[1]->isActive());
        const qint64 delayEnd = now() + 500;
        ASSERT_NO_FATAL_FAILURE(lateFrameAround(row, delayEnd));
        ASSERT_FALSE(window->countdownTimers[1]->isActive()) << "the delay ran out";
        expectNoVerdictOnTheLateFrame(row, delayEnd, fromWord, verdictsBefore);
        setInput(0, false);
    }
}

TEST_F(LateHandOver, AFrameTakenBeforeTheOperatorsPressNeverCountsAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(start([](WizardPara&) {}));
    for (const Row& row : rows()) {
        SCOPED_TRACE(qPrintable(describe(row)));
        ASSERT_NO_FATAL_FAILURE(freshRun());
        const int fromWord = words.size();
        const int verdictsBefore = window->verdicts;
        const qint64 press = now() + 300;
        ASSERT_NO_FATAL_FAILURE(lateFrameAround(row, press, [this] { window->SlotManualTrig1(); })); // the mold snapshot
        expectNoVerdictOnTheLateFrame(row, press, fromWord, verdictsBefore);
    }
}

TEST_F(LateHandOver, AFrameTakenBeforeATriggersRoundNeverCountsForIt)
{
    ASSERT_NO_FATAL_FAILURE(start([](WizardPara& p) {
        p.use_external_trigger = 1;
        p.detect_delay[1] = 0;
    }));
    for (const Row& row : rows()) {
        SCOPED_TRACE(qPrintable(describe(row)));
        ASSERT_NO_FATAL_FAILURE(freshRun());
        // A round: the late camera answers its trigger first, the others
        // 320 ms later; its next frame is taken before they answer.
        const int judged = window->verdicts;
        ASSERT_NO_FATAL_FAILURE(libraryReturns(kLate, kOk));
        const qint64 roundStart = now() + 320;
        ASSERT_NO_FATAL_FAILURE(lateFrameAround(row, roundStart, [&] {
            ASSERT_NO_FATAL_FAILURE(othersReturn());
            window->Run();
            ASSERT_EQ(window->verdicts, judged + 1) << "the round every camera answered is judged";
            ASSERT_FALSE(window->lastVerdictNG);
        }, [&] {
            passes(600);
            EXPECT_EQ(gisLost, 0) << "alone, the late frame began a round the others did not answer";
        }));
        // The next trigger's frames of the others came; the late frame is no
        // answer to it.
        const int verdictsBefore = judged + 1;
        EXPECT_EQ(window->verdicts, verdictsBefore) << "a verdict on the frame taken before the round";
        gpControlIO->IOSetOut(0, 1); // as the next cycle's start leaves it
        gpControlIO->IOFlashOut();
        expectNoVerdictOnTheLateFrame(row, roundStart, words.size(), verdictsBefore);
    }
}
