// Which step and which frames a verdict stands for: the judged step's own
// output, frames taken after the delay ran out, no snapshot from before a
// start, and the state the monitor is in once its cameras are back.
#include "cyclefixture.h"

#include "monitor/cycletexts.h"
#include "monitor/titlebar.h"
#include "params/procedures.h"

namespace {

class JudgedStep : public CycleWindow {
protected:
    void record()
    {
        published.clear();
        gpControlIO->setPublishRecorder([this](int word) { published << word; });
    }
    bool everOff(int n)
    {
        for (int w : published)
            if (!ioframe::outputActive(w, n, *gpWPara))
                return true;
        return false;
    }
    // Passes 3 ms apart for the given time, as the run timer makes them.
    void passes(int ms)
    {
        for (int t = 0; t < ms; t += 3) {
            clock.advanceMs(qMin(3, ms - t));
            window->Run();
        }
    }
    QString titleRow(int c) { return window->titleBar->cameraRows[c]->messageLabel->text(); }
    QList<int> published;
};

} // namespace

// Multi-detection, three steps: the door judges the last step while the
// first counts down. Each OK frees the output of the step it judged, and
// only that one.
TEST_F(JudgedStep, AnOkFreesTheOutputOfTheStepItJudged)
{
    para.procedure = para.procedure_requested = ProcMultiDetect;
    para.detect_count = 3;
    para.row_trigger[0] = 0; // choice 0 on input 0: step 0
    para.row_trigger[1] = 1; // choice 1 on input 2: steps 1 and 2
    para.row_cut_mode[0] = 0; // cut all
    para.output_row[0] = 0;
    para.output_row[1] = 1;
    para.output_row[2] = 1;
    for (int s = 3; s < 8; ++s)
        para.output_row[s] = -1;
    para.detect_delay[0] = 10;
    para.enable_trigger_safety = 1;
    start();
    for (int s = 0; s < 3; ++s)
        watchStep(s);
    const int out0 = OutputNo[0] - 1, out1 = OutputNo[1] - 1, outLast = OutputNo[7] - 1;
    ASSERT_EQ(outLast, 0);

    edge(0);
    ASSERT_TRUE(counting(0));
    ASSERT_TRUE(out(out0) && out(out1) && out(outLast)) << "every step's output cut at the start";

    edge(1); // the safety door: the last step now
    newFrames(true, true);
    EXPECT_EQ(gAllNum[0], 1) << "the last step judged";
    EXPECT_FALSE(out(outLast)) << "its OK frees its own output";
    EXPECT_TRUE(out(out0)) << "step 0 counts down, nobody judged it";
    EXPECT_TRUE(out(out1));

    tick();
    newFrames(true, true);
    EXPECT_FALSE(out(out0)) << "step 0's OK frees step 0";
    EXPECT_TRUE(out(out1)) << "the second step, not judged yet, stays prohibited";
}

// A camera that goes silent during the delay (no error, no frames) still
// holds a frame newer than the trigger: only a frame taken after the delay
// ran out is judged, else the cycle ends without a verdict.
TEST_F(JudgedStep, TheJudgedFrameIsTakenAfterTheDelay)
{
    enum After { Silent, StuckPart, CleanMold };
    struct Case {
        const char* name;
        int secondCameraTicks; // ticks of the 1 s delay during which camera 2 delivers
        bool stalled;          // no pass ran in the second half of the delay
        After after;
        bool released;
    } cases[] = {
        {"camera 2 falls silent 0.4 s into the delay", 4, false, Silent, false},
        {"the same while the panel did not run its passes", 4, true, Silent, false},
        {"the part is stuck once the delay ran out", 10, false, StuckPart, false},
        {"a clean mold after the delay", 10, false, CleanMold, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.detect_product = 0;
        para.detect_delay[1] = 10;
        start();
        watchStep(1);
        edge(0);
        record();
        tick(200, [&](int t) {
            deliver(0, 200);
            if (!counting(1)) { // the delay ran out at this tick
                if (c.after != Silent)
                    deliver(1, c.after == CleanMold ? 200 : 20);
            } else if (t <= c.secondCameraTicks) {
                deliver(1, 200); // a clean mold, until the camera falls silent
            }
            if (c.stalled && t > 3 && counting(1))
                clock.advanceMs(100);
            else
                passes(100);
        });
        passes(1000); // past the wait, also when a late pass pushed it back
        EXPECT_EQ(!out(0), c.released);
        EXPECT_EQ(everOff(0), c.released);
        EXPECT_EQ(gAllNum[1], c.after == Silent ? 0 : 1);
        EXPECT_EQ(records().contains(LanStr(cycletext::kNoFreshFrame).arg(2).arg(MainWindow::kMinFreshWaitMs)),
                  c.after == Silent);
        if (c.after == StuckPart)
            EXPECT_EQ(window->displayState, 2);
        nextCase();
    }
}

// A snapshot asked for while detection is stopped is refused and said; one
// left waiting by a stop is dropped. A start judges only frames taken after it.
TEST_F(JudgedStep, NoSnapshotFromBeforeAStartIsJudged)
{
    for (bool pressedWhileStopped : {true, false}) {
        SCOPED_TRACE(pressedWhileStopped ? "pressed while stopped" : "pressed, then stopped");
        para.detect_product = 0;
        para.detect_delay[1] = 5;
        start();
        watchStep(1);
        if (!pressedWhileStopped)
            window->SlotManualTrig(1);
        window->StopDetect();
        newFrames(false, true); // the stuck part, seen while stopped
        if (pressedWhileStopped) {
            window->SlotManualTrig(1);
            EXPECT_TRUE(records().contains(LanStr(cycletext::kSnapshotWhileStopped)));
            EXPECT_EQ(boxes.filter(LanStr(cycletext::kSnapshotWhileStopped)).size(), 1);
        }
        frames(false, true); // waiting in the buffer at the start
        window->Run();
        window->SlotStartStop();
        ASSERT_EQ(window->runState, 1);
        passes(MainWindow::kTriggeredFreshWaitMs);
        EXPECT_EQ(window->verdicts, 0) << "nothing judged";
        EXPECT_EQ(window->displayState, 0);

        // A snapshot after the start is judged on a frame taken after it.
        window->SlotManualTrig(1);
        window->Run();
        newFrames(false, true);
        EXPECT_EQ(window->verdicts, 1);
        EXPECT_EQ(window->displayState, 2);
        nextCase();
    }
}

// A loss holds the clamp whatever the state. Once the cameras are back, a
// stop by the operator has its own outputs again; an alarm keeps its own; a
// running cycle keeps the clamp until a verdict, and the title bar says why.
TEST_F(JudgedStep, ARecoveryEndsInTheStateTheMonitorIsIn)
{
    struct Case {
        const char* name;
        bool alarm;
        int stopMold; // output 0 while stopped by the operator
        bool clampAfter;
    } cases[] = {
        {"stopped, the clamp free while stopped", false, 0, false},
        {"stopped, the clamp prohibited while stopped", false, 1, true},
        {"stopped by an alarm", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.detect_product = 0;
        para.detect_delay[1] = 5;
        para.enable_stop_mold = c.stopMold;
        start();
        watchStep(1);
        if (c.alarm) {
            edge(0);
            tickStreaming(false, true);
            ASSERT_EQ(window->displayState, 2);
        } else {
            window->StopDetect();
        }
        ASSERT_EQ(window->runState, 3);
        ASSERT_EQ(out(0), c.clampAfter);
        gisLost = 1;
        window->Run();
        EXPECT_TRUE(out(0)) << "held while the camera is lost";
        gisLost = 0; // back
        window->Run();
        EXPECT_EQ(out(0), c.clampAfter);
        if (c.alarm)
            EXPECT_TRUE(out(2)) << "the alarm stands";
        nextCase();
    }

    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        gLan = lan;
        para.detect_product = 0;
        para.detect_delay[1] = 5;
        start();
        watchStep(1);
        newFrames();
        gisLost = 1;
        window->Run();
        gisLost = 0;
        window->Run();
        const QString reason = LanStr(cycletext::kClampHeldAfterRecovery);
        EXPECT_TRUE(out(0)) << "held until a verdict";
        EXPECT_TRUE(titleRow(0).endsWith(reason)) << titleRow(0).toStdString();
        EXPECT_TRUE(titleRow(1).endsWith(reason));
        view(0)->grab(); // a paint writes the row again
        EXPECT_TRUE(titleRow(0).endsWith(reason));

        edge(0);
        tickStreaming(true, true);
        EXPECT_FALSE(out(0)) << "released by the verdict";
        EXPECT_FALSE(titleRow(0).contains(reason)) << titleRow(0).toStdString();
        nextCase();
    }
}

// Hardware-triggered cameras send a frame only on a trigger: after the delay
// the frames the trigger produced are judged, none is waited for.
TEST_F(JudgedStep, HardwareTriggeredCamerasAreJudgedOnTheTriggersFrames)
{
    for (bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "a stuck part on the trigger's frame" : "a clean mold");
        para.use_external_trigger = 1;
        para.detect_product = 0;
        para.detect_delay[1] = 10;
        start();
        watchStep(1);
        newFrames(!stuck, true); // the trigger
        ASSERT_TRUE(counting(1));
        tick(200, [&](int) { passes(100); });
        EXPECT_EQ(gAllNum[0], 1) << "judged at the end of the delay";
        EXPECT_EQ(out(0), stuck);
        EXPECT_EQ(window->displayState, stuck ? 2 : 1);
        nextCase();
    }
}
