// Hikvision cameras in the real main window: the start's pass over their
// addresses keeps the splash screen painted and journals the camera it
// moved; a loss puts the clamp-prohibit word to the board before it is
// journaled, and no pass waits for the library's listing of the cameras,
// slow as a listing on a network is.
#include "cyclefixture.h"

#include "cameradriver/cameratexts.h"
#include "platform/cameras/simcamera.h"

#include <QPixmap>
#include <QSplashScreen>
#include <algorithm>
#include <atomic>
#include <memory>

namespace {

std::atomic<int> gPaints{0};

class PaintCounter : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++gPaints;
        return false;
    }
};

uint32_t hostOrder(int a, int b, int c, int d) { return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d); }

// A ping nobody answers, which returns only once the splash screen was
// painted twice after it began (at most 5 s).
class PingWhilePainted : public platform::CommandRunner {
public:
    platform::CommandResult run(const QString& program, const QStringList&, int) override
    {
        if (program != QLatin1String("ping"))
            return {false, -1, {}, {}};
        const int start = gPaints;
        QElapsedTimer waited;
        waited.start();
        while (gPaints < start + 2 && waited.elapsed() < 5000)
            QThread::msleep(2);
        paintsDuringPing = gPaints - start;
        return {true, 1, {}, {}};
    }
    bool startDetached(const QString&, const QStringList&, const QString&) override { return false; }
    std::atomic<int> paintsDuringPing{-1};
};

// The window with simulated Hikvision cameras; the bus is off again for the
// tests after, once the window closed its cameras.
class HikvisionWindow : public CycleWindow {
protected:
    void TearDown() override
    {
        CycleWindow::TearDown();
        platform::CommandRunner::setInstance(&testenv::commands());
        camsdk::resetSimulators();
    }
};

} // namespace

TEST_F(HikvisionWindow, TheStartsPassKeepsTheSplashPaintedAndJournalsTheCameraItMoved)
{
    QSplashScreen splash(QPixmap(64, 64));
    PaintCounter counter;
    splash.installEventFilter(&counter);
    PingWhilePainted pings;
    camsdk::SimCameraPtr far;
    beforeWindow = [&] {
        camsdk::resetSimulators();
        splash.show();
        platform::CommandRunner::setInstance(&pings);
        camsdk::SimSpec s;
        s.serial = "HK-NEAR";
        s.sensorWidth = 640;
        s.sensorHeight = 480;
        camsdk::simBus(camsdk::Vendor::Hikvision).add(s);
        // On a network other than its host interface's (an address no
        // interface of this machine has: only the simulated library knows it).
        s.serial = "HK-FAR";
        s.gige = true;
        s.ip = hostOrder(192, 168, 2, 7);
        s.mask = hostOrder(255, 255, 255, 0);
        s.hostIp = hostOrder(192, 168, 1, 20);
        far = camsdk::simBus(camsdk::Vendor::Hikvision).add(s);
    };
    start();
    platform::CommandRunner::setInstance(&testenv::commands());
    ASSERT_EQ(gCameraID, int(kCameraHik));
    EXPECT_GE(pings.paintsDuringPing, 2) << "the splash was painted while the pass worked";
    EXPECT_EQ(far->spec().ip, hostOrder(192, 168, 1, 7));
    EXPECT_TRUE(records().contains(
        LanStr(cameratext::kRepairMoved).arg("HK-FAR", "192.168.1.20", "192.168.2.7", "192.168.1.7")))
        << records().join(" | ").toStdString();
}

TEST_F(HikvisionWindow, ALossProhibitsBeforeItsJournalAndNoPassWaitsForTheListing)
{
    camsdk::SimBus& bus = camsdk::simBus(camsdk::Vendor::Hikvision);
    QList<camsdk::SimCameraPtr> cameras;
    beforeWindow = [&] {
        camsdk::resetSimulators();
        for (const char* serial : {"HK-LOSS-1", "HK-LOSS-2"}) {
            camsdk::SimSpec s;
            s.serial = serial;
            s.sensorWidth = 640;
            s.sensorHeight = 480;
            cameras << bus.add(s);
        }
    };
    start();
    ASSERT_EQ(gCameraID, int(kCameraHik));
    // The window's first turn of the event loop polishes all its widgets:
    // work of the start, not of the passes timed below.
    QCoreApplication::processEvents();
    CameraWatch& watch = CameraWatch::instance();
    QElapsedTimer flowing;
    flowing.start();
    while (!(CameraDriver::at(1) && CameraDriver::at(1)->framesDelivered() > 0) && flowing.elapsed() < 5000)
        QThread::msleep(2);
    ASSERT_GT(CameraDriver::at(1)->framesDelivered(), 0u);
    bus.setCallDelayMs("MV_CC_EnumDevices", 300);
    clampFreed();
    ASSERT_FALSE(out(0));

    // Kept by the recorder, which lives as long as the window.
    auto journaledAtProhibit = std::make_shared<int>(-1);
    gpControlIO->setPublishRecorder([this, journaledAtProhibit](int word) {
        words << word;
        if (*journaledAtProhibit < 0 && ioframe::outputActive(word, 0, *gpWPara))
            *journaledAtProhibit = records().size();
    });
    cameras[1]->setStalled(true);
    QThread::msleep(50);
    watch.SlotFPS(); // the frames counted so far
    watch.stallSeconds[1] = 5;
    const int journaled = records().size();
    testenv::OwnTime declaring;
    watch.SlotFPS(); // the sixth second without a frame of camera 2
    const qint64 declared = declaring.elapsed();
    ASSERT_EQ(gisLost, 1);
    EXPECT_EQ(*journaledAtProhibit, journaled) << "the clamp prohibited at the board before the loss was journaled";
    EXPECT_EQ(records().size(), journaled + 1);
    EXPECT_LT(declared, 50) << "the loss held the pass " << declared << " ms";

    // The passes of the recovery: the listings run beside them.
    cameras[1]->setStalled(false);
    testenv::OwnTime gap;
    qint64 longest = 0;
    QElapsedTimer since;
    since.start();
    while (gisLost && since.elapsed() < 10000) {
        window->Run();
        longest = std::max(longest, gap.restart());
        QCoreApplication::processEvents();
        QThread::msleep(3);
        clock.advanceMs(3);
    }
    EXPECT_EQ(gisLost, 0) << "the cameras came back";
    EXPECT_TRUE(out(0)) << "still held until a judged cycle";
#if !defined(INMOLD_SANITIZED) // a sanitizer's slowdown is no wait of the program's
    EXPECT_LT(longest, 50) << "a pass waited " << longest << " ms";
#endif
}
