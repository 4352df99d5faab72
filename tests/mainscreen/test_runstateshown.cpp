// The title bar, the start/stop button and the camera rows tell the same
// state as the cycle, in every language: after a resample started from a
// stop, for a camera whose view is not shown, and for a snapshot that got
// no frame.
#include "widgets/repaintpacer.h"
#include "screenfixture.h"

#include "inspection/changelog.h"
#include "params/lanstr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

namespace {

constexpr int kRowNoFreshFrame = 1630;
constexpr int kRowClampHeldSinceStart = 2011;
const QString kBlueBar = QStringLiteral("#1f3f8d");
const QString kRedBar = QStringLiteral("#ee2329");

class StateShown : public MainScreen {
protected:
    QString barColour() const
    {
        const QString sheet = window->titleBar->styleSheet();
        return sheet.contains(kRedBar) ? kRedBar : sheet.contains(kBlueBar) ? kBlueBar : sheet;
    }
    QString row(int c) const { return window->titleBar->cameraRows[c]->messageLabel->text(); }
    QString rowSays(int c, int step, int status) const
    {
        return LanStr(313).arg(QString::number(c + 1), StepText(step), LanStr(status));
    }
    // A pass of the cycle, then the repaints it asked for (at the screen's
    // next refresh).
    void pass()
    {
        window->Run();
        // The test runs the passes: the window's own 3 ms pass would ask for
        // a repaint at every turn, and the refresh would never be over.
        window->runTimer->stop();
        QTest::qWait(2 * repaintpacer::periodMs());
        // On a busy machine the refresh's timer comes late: wait for it.
        QElapsedTimer waited;
        waited.start();
        while (repaintpacer::pending() && waited.elapsed() < 10000)
            QTest::qWait(5);
        QCoreApplication::processEvents();
    }
    void stop()
    {
        answer = QDialog::Accepted;
        window->SlotStartStop();
        pass();
        ASSERT_EQ(window->runState, 3);
    }
};

} // namespace

// Detection stopped, then a resample: the cycle runs (sampling), so the bar
// is blue, the button offers to stop and asks so, as the rows say.
TEST_F(StateShown, AResampleFromAStopShowsTheCycleRunning)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        password = operatorPassword();
        gLan = lan;
        startShown();
        stop();
        EXPECT_EQ(barColour(), kRedBar);
        EXPECT_EQ(bar()->startStopButton->text(), LanStr(136));

        window->SlotReTrain();
        ASSERT_EQ(window->runState, 2);
        pass();
        EXPECT_EQ(barColour(), kBlueBar) << "sampling runs the cycle";
        EXPECT_EQ(bar()->startStopButton->text(), LanStr(127));
        EXPECT_TRUE(row(0).endsWith(LanStr(310))) << row(0).toStdString();
        EXPECT_TRUE((LedByte() >> led::kRunBit) & 1) << "the run lamp too";

        // The button does what it says: it asks to stop.
        boxes.clear();
        answer = QDialog::Rejected;
        window->SlotStartStop();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.last().contains(LanStr(140))) << boxes.last().toStdString();
        EXPECT_EQ(window->runState, 2) << "No changes nothing";
        nextCase();
    }
}

// Whatever path set the run state, the pass after it shows it: the bar is
// red exactly while the rows say "stopping". Detecting, the rows say why the
// clamp is held since the start: no cycle was judged yet.
TEST_F(StateShown, TheBarFollowsTheRunStateTheRowsShow)
{
    struct Case {
        int runState;
        int status; // the rows' word
        const QString& bar;
    };
    const Case cases[] = {
        {3, 311, kRedBar}, {1, kRowClampHeldSinceStart, kBlueBar}, {2, 310, kBlueBar}, {3, 311, kRedBar}};
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        gLan = lan;
        startShown();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.runState);
            window->runState = c.runState;
            pass();
            EXPECT_EQ(barColour(), c.bar);
            EXPECT_EQ(bar()->startStopButton->text(), LanStr(c.bar == kRedBar ? 136 : 127));
            for (int cam = 0; cam < 2; ++cam)
                EXPECT_TRUE(row(cam).endsWith(LanStr(c.status))) << row(cam).toStdString();
        }
        nextCase();
    }
}

// An alarm holds detection until its reset, as the rows say: the bar is red
// meanwhile and blue again once an OK re-judgement restarts detection.
TEST_F(StateShown, AnAlarmShowsDetectionHeldUntilItsReset)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        gLan = lan;
        moldOnly();
        startShown();
        watchStep(1);
        moldCycle(false);
        pass();
        ASSERT_EQ(window->displayState, 2);
        EXPECT_EQ(barColour(), kRedBar);
        for (int cam = 0; cam < 2; ++cam)
            EXPECT_TRUE(row(cam).endsWith(LanStr(311))) << row(cam).toStdString();

        edge(1); // the safety door resets it, the next frames judge OK
        newFrames(true, true);
        pass();
        ASSERT_NE(window->displayState, 2);
        EXPECT_EQ(barColour(), kBlueBar);
        EXPECT_EQ(bar()->startStopButton->text(), LanStr(127));
        for (int cam = 0; cam < 2; ++cam)
            EXPECT_FALSE(row(cam).endsWith(LanStr(311))) << row(cam).toStdString();
        nextCase();
    }
}

// Camera 1 alone: camera 2's view is not painted, its row follows all the same.
TEST_F(StateShown, TheRowOfACameraNotShownFollowsTheState)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        gLan = lan;
        startShown();
        pass();
        window->selectedCamera = 0;
        window->ChangeCammer();
        pass();
        ASSERT_FALSE(view(1)->isVisible());
        stop();
        EXPECT_TRUE(row(0).endsWith(LanStr(311))) << row(0).toStdString();
        EXPECT_TRUE(row(1).endsWith(LanStr(311))) << row(1).toStdString();
        EXPECT_EQ(barColour(), kRedBar);
        nextCase();
    }
}

// A snapshot of one step that no camera answered: the rows name that step.
TEST_F(StateShown, ASnapshotWithoutAFrameNamesItsStep)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        for (int step : {0, 1}) {
            SCOPED_TRACE(step);
            gLan = lan;
            para.detect_product = 1;
            para.detect_delay[0] = 2;
            para.detect_delay[1] = 2;
            startShown();
            pass();
            if (step == 0)
                window->SlotManualTrig0();
            else
                window->SlotManualTrig1();
            pass();
            tick();
            for (int i = 0; i < 100 && window->noFreshFrameCameras == 0; ++i) {
                clock.advanceMs(50);
                pass();
            }
            ASSERT_NE(window->noFreshFrameCameras, 0) << "the step waited for frames that never came";
            for (int cam = 0; cam < 2; ++cam)
                EXPECT_EQ(row(cam), rowSays(cam, step, kRowNoFreshFrame));
            nextCase();
        }
    }
}
