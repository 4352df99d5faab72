// A Hikvision camera lost in the running window: the clamp-prohibit word
// goes to the board before the loss is journaled, and no pass waits for the
// library's listing of the cameras, slow as a listing on a network is.
#include "cyclefixture.h"

#include "platform/cameras/simcamera.h"

#include <algorithm>

TEST_F(CycleWindow, AHikvisionLossProhibitsBeforeItsJournalAndNoPassWaitsForTheListing)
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
    CameraWatch& watch = CameraWatch::instance();
    QElapsedTimer flowing;
    flowing.start();
    while (!(CameraDriver::at(1) && CameraDriver::at(1)->framesDelivered() > 0) && flowing.elapsed() < 5000)
        QThread::msleep(2);
    ASSERT_GT(CameraDriver::at(1)->framesDelivered(), 0u);
    bus.setCallDelayMs("MV_CC_EnumDevices", 300);
    clampFreed();
    ASSERT_FALSE(out(0));

    int journaledAtProhibit = -1;
    gpControlIO->setPublishRecorder([&](int word) {
        words << word;
        if (journaledAtProhibit < 0 && ioframe::outputActive(word, 0, *gpWPara))
            journaledAtProhibit = records().size();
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
    EXPECT_EQ(journaledAtProhibit, journaled) << "the clamp prohibited at the board before the loss was journaled";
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
    EXPECT_LT(longest, 50) << "a pass waited " << longest << " ms";
}
