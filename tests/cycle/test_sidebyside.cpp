// The cameras of a step judged side by side off the GUI thread, as the
// panel runs them: the pass and the countdown tick hand the step's cameras to
// the workers and return; the verdict comes from the event loop once every
// camera answered. Verdicts, outputs, journal rows and counts are those of a
// judgement in place; the passes go on meanwhile; an answer that comes after
// the cycle moved on is dropped; a judged frame is never written meanwhile;
// a template update waits for the judgement of its camera.
#include "cyclefixture.h"

#include "monitor/cycletexts.h"
#include "params/procedures.h"
#include "platform/background.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

class SideBySide : public CycleWindow {
protected:
    void SetUp() override
    {
        CycleWindow::SetUp();
        awaitJudgements = false;
        moldOnly();
    }
    void TearDown() override
    {
        releaseJudgements(); // a failed case leaves no worker waiting
        CycleWindow::TearDown();
    }
    // A case of its own: the mold step alone, detection started, its slot
    // watched.
    void startMoldCase()
    {
        nextCase();
        moldOnly();
        start();
        watchStep(1);
    }
    // The workers wait before they judge until releaseJudgements(); none is
    // counted waiting yet.
    void holdJudgements()
    {
        {
            std::lock_guard<std::mutex> l(gate);
            held = true;
            waiting = 0;
        }
        window->judgementStarts = [this](int) {
            std::unique_lock<std::mutex> l(gate);
            ++waiting;
            opened.notify_all();
            opened.wait(l, [this] { return !held; });
        };
    }
    void releaseJudgements()
    {
        std::lock_guard<std::mutex> l(gate);
        held = false;
        opened.notify_all();
    }
    // Lets the held judgements answer, late, and waits (20 s at most) until
    // `frame` is read no more: whether its block was given back.
    bool releaseAndWaitUntilGivenBack(const uchar* frame)
    {
        releaseJudgements();
        QElapsedTimer t;
        t.start();
        while (window->frameHeld(frame) && t.elapsed() < 20000) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            QThread::msleep(1);
        }
        return !window->frameHeld(frame);
    }
    bool workersWaiting(int n)
    {
        std::unique_lock<std::mutex> l(gate);
        return opened.wait_for(l, std::chrono::seconds(20), [&] { return waiting >= n; });
    }
    // The answers taken from the event loop, as on the panel.
    bool answered(int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (window->judgementsOut() && t.elapsed() < timeoutMs) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            QThread::msleep(1);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return !window->judgementsOut();
    }
    // The mold step started and its delay run out on frames of the given
    // cameras: the step's cameras are out, or the step waits for a frame.
    void stepDue(bool cam0Ok, bool cam1Ok, bool cam1Delivers = true)
    {
        edge(0);
        tick(200, [&](int) {
            deliver(0, cam0Ok ? 200 : 20);
            if (cam1Delivers)
                deliver(1, cam1Ok ? 200 : 20);
        });
    }

    std::mutex gate;
    std::condition_variable opened;
    bool held = false;
    int waiting = 0;
};

} // namespace

// The same step with the cameras judged off the GUI thread: what the board,
// the journal and the counters get once every camera answered.
TEST_F(SideBySide, TheVerdictIsThatOfTheCamerasJudgedOneAfterTheOther)
{
    enum Kind { AllOk, OneNg, OneStalled, OneThrows };
    struct Case {
        const char* name;
        Kind kind;
        bool clampFree;
        bool alarm;
        int counted[2]; // cycles counted per camera
        int failed[2];  // NG counted per camera
        QString lastRecord;
    } cases[] = {
        {"every camera OK", AllOk, true, false, {1, 1}, {0, 0}, QString()},
        {"camera 2 sees a stuck part", OneNg, false, true, {1, 1}, {0, 1}, LanStr(151).arg(2) + LanStr(152)},
        {"camera 2 gives no frame after the delay", OneStalled, false, false, {0, 0}, {0, 0},
         LanStr(cycletext::kNoFreshFrame).section("%2", 0, 0).arg(2)},
        {"camera 2's judgement throws", OneThrows, false, true, {1, 1}, {0, 1}, LanStr(151).arg(2) + LanStr(152)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMoldCase();
        if (c.kind == OneThrows)
            window->judgementStarts = [](int slot) {
                if (slot == 1)
                    throw std::runtime_error("out of memory in the region's model");
            };
        const int before = records().size();
        stepDue(true, c.kind != OneNg, c.kind != OneStalled);
        if (c.kind == OneStalled) {
            for (int t = 0; t < 400 && !window->noFreshFrameCameras; t += 3) {
                clock.advanceMs(3);
                deliver(0, 200);
                window->Run();
            }
        }
        ASSERT_TRUE(answered());
        EXPECT_EQ(!out(0), c.clampFree);
        EXPECT_EQ(out(2), c.alarm);
        for (int cam = 0; cam < 2; ++cam) {
            EXPECT_EQ(gAllNum[cam], c.counted[cam]) << "camera " << cam + 1;
            EXPECT_EQ(gFailNum[cam], c.failed[cam]) << "camera " << cam + 1;
        }
        const QStringList rows = records().mid(before);
        auto has = [&](const QString& prefix) {
            return std::any_of(rows.begin(), rows.end(), [&](const QString& r) { return r.startsWith(prefix); });
        };
        if (c.lastRecord.isEmpty())
            EXPECT_TRUE(rows.isEmpty()) << rows.join(" / ").toStdString();
        else
            EXPECT_TRUE(has(c.lastRecord)) << rows.join(" / ").toStdString();
        EXPECT_EQ(has(LanStr(cycletext::kJudgementFailed).section("%3", 0, 0).arg(2).arg(2)), c.kind == OneThrows)
            << rows.join(" / ").toStdString();
    }
}

// A camera goes out as soon as it has a frame taken after the delay, while
// the others' frames are still to come; the verdict waits for every camera,
// each judged on its newest frame (a stuck part seen before the last camera's
// frame came is not passed over); outputs, rows, counts and raw frames as when
// every camera went out at once. A camera that gives no frame ends the step
// without a verdict, and the answer of one already out only gives its frame back.
TEST_F(SideBySide, ACameraGoesOutWithItsFrameTheVerdictWaitsForEveryCamera)
{
    enum Then { Comes, FirstSeesStuck, BothStuck, Silent };
    struct Case {
        const char* name;
        int first;     // the camera whose frame comes first after the delay
        Then then;     // what comes before the other camera's frame
        bool verdict;
        bool clampFree;
        int failed[2]; // NG counted per camera
        int rawGrey[2]; // the raw frame saved per camera (-1: none)
    } cases[] = {
        {"camera 2's frame comes a pass later", 0, Comes, true, true, {0, 0}, {200, 200}},
        {"camera 1 sees a stuck part before camera 2's frame comes", 0, FirstSeesStuck, true, false, {1, 0}, {20, 200}},
        {"camera 2's stuck part first, then camera 1's", 1, BothStuck, true, false, {1, 1}, {20, 20}},
        {"camera 2 gives no frame", 0, Silent, false, false, {0, 0}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMoldCase();
        window->saveOriginalImages = 1;
        QDir("originalimage").removeRecursively();
        holdJudgements();
        const int other = 1 - c.first;
        const int firstGrey = c.then == BothStuck ? 20 : 200;
        const int before = records().size();
        edge(0);
        tick(200, [&](int) { deliver(c.first, firstGrey); });
        ASSERT_TRUE(workersWaiting(1)) << "the first camera went out on its own frame";
        EXPECT_EQ(waiting, 1);
        EXPECT_TRUE(window->judgementsOut());
        EXPECT_TRUE(out(0));
        EXPECT_EQ(window->verdicts, 0) << "no verdict before every camera's frame";
        const uchar* firstJudged = view(c.first)->curImage.data;
        EXPECT_TRUE(window->frameHeld(firstJudged));
        if (c.then == FirstSeesStuck)
            deliver(c.first, 20); // its newer frame, taken with the other's
        if (c.then == Silent) {
            for (int t = 0; t < 400 && !window->noFreshFrameCameras; t += 3) {
                clock.advanceMs(3);
                deliver(c.first, 200);
                window->Run();
            }
            EXPECT_EQ(window->noFreshFrameCameras, 1 << other);
        } else {
            deliver(other, c.then == BothStuck ? 20 : 200);
            window->Run();
        }
        releaseJudgements();
        ASSERT_TRUE(answered());
        EXPECT_EQ(window->verdicts, c.verdict ? 1 : 0);
        EXPECT_EQ(!out(0), c.clampFree);
        for (int cam = 0; cam < 2; ++cam) {
            EXPECT_EQ(gAllNum[cam], c.verdict ? 1 : 0) << "camera " << cam + 1;
            EXPECT_EQ(gFailNum[cam], c.failed[cam]) << "camera " << cam + 1;
        }
        // The NG row names the cameras in their order, whichever went out first.
        QString ngRow;
        for (int cam = 0; cam < 2; ++cam)
            if (c.failed[cam])
                ngRow += LanStr(151).arg(cam + 1);
        const QStringList rows = records().mid(before);
        if (!ngRow.isEmpty())
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                    [&](const QString& r) { return r.startsWith(ngRow + LanStr(152)); }))
                << rows.join(" / ").toStdString();
        // One raw frame a camera, the frame judged.
        ASSERT_TRUE(rawFramesWritten());
        for (int cam = 0; cam < 2; ++cam) {
            const QFileInfoList files = QDir(QStringLiteral("originalimage/cammer%1").arg(cam + 1) + "2").entryInfoList(QDir::Files);
            ASSERT_EQ(files.size(), c.rawGrey[cam] < 0 ? 0 : 1) << "camera " << cam + 1;
            if (!files.isEmpty()) {
                const QImage img(files[0].absoluteFilePath());
                EXPECT_EQ(qGray(img.pixel(gImageW / 2, gImageH / 2)), c.rawGrey[cam]) << "camera " << cam + 1;
            }
        }
        QElapsedTimer t;
        t.start();
        while (window->frameHeld(firstJudged) && t.elapsed() < 20000) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            QThread::msleep(1);
        }
        EXPECT_FALSE(window->frameHeld(firstJudged)) << "the first judgement gave its frame back";
        QDir("originalimage").removeRecursively();
    }
}

// A step started again while its first cameras are out (a re-check asked
// for meanwhile) judges only frames taken after its new start: the early
// judgement of a stuck part before it counts for nothing.
TEST_F(SideBySide, AStepStartedAgainDropsTheCamerasSentBefore)
{
    start();
    watchStep(1);
    holdJudgements();
    edge(0);
    tick(200, [&](int) { deliver(0, 20); });
    ASSERT_TRUE(workersWaiting(1));
    window->ReDetect();
    frames(true, true);
    window->Run();
    releaseJudgements();
    ASSERT_TRUE(answered());
    EXPECT_EQ(window->verdicts, 1);
    EXPECT_FALSE(out(0)) << "judged on the frames after the new start only";
    EXPECT_EQ(gFailNum[0], 0);
}

// The pass that hands the cameras out returns at once: the passes go on
// while the cameras are judged, they take frames and publish the outputs.
// The machine's next edge meanwhile waits for the step's verdict (the clamp
// stays prohibited): the verdict, on the frames taken after the delay, is
// given but frees nothing, and the first pass after it starts the edge's
// own cycle.
TEST_F(SideBySide, ThePassesGoOnWhileTheCamerasAreJudged)
{
    start();
    watchStep(1);
    holdJudgements();
    stepDue(true, true);
    ASSERT_TRUE(workersWaiting(2)) << "both cameras judged at the same time";
    ASSERT_TRUE(window->judgementsOut());
    const int frames = window->frameCount[0];
    // The machine's next edge, and frames, while the cameras are out.
    setInput(0, false);
    for (int k = 0; k < 5; ++k) {
        newFrames(false, false);
        clock.advanceMs(3);
    }
    setInput(0, true);
    window->Run();
    EXPECT_EQ(window->frameCount[0], frames + 5) << "the passes took the frames";
    EXPECT_TRUE(out(0)) << "the clamp prohibited while the step's verdict is out";
    EXPECT_FALSE(counting(1)) << "the edge waits for the step's verdict";
    EXPECT_EQ(window->verdicts, 0);
    releaseJudgements();
    ASSERT_TRUE(answered());
    EXPECT_EQ(window->verdicts, 1);
    EXPECT_EQ(gAllNum[0], 1);
    EXPECT_EQ(gFailNum[0], 0) << "judged OK on the frames taken after the delay, not on the stuck parts after them";
    EXPECT_TRUE(out(0)) << "an OK on frames from before the machine's next edge frees nothing";
    window->Run();
    EXPECT_TRUE(counting(1)) << "the edge starts its own cycle";
}

// The machine's next mold-open edge while a step's cameras are out: the
// step's verdict is given as a judgement in place gave it before the edge
// (an NG raises the alarm), but frees nothing; the edge then starts its own
// cycle, judged on frames after its own delay. No word from the edge to
// that cycle's verdict frees the clamp.
TEST_F(SideBySide, AnEdgeWhileTheCamerasAreOutStartsItsOwnCycle)
{
    struct Case {
        const char* name;
        bool oneOut;    // only camera 1 went out when the edge came (camera 2's frame after it)
        bool firstOk;   // the scene at the end of the delay
        bool secondOk;  // the scene from the edge on
        bool alarm;
        int verdicts;
        int counted;    // cycles counted per camera
        int failed[2];  // NG counted per camera
    } cases[] = {
        {"OK, then a stuck part at the next edge", false, true, false, true, 2, 2, {1, 1}},
        {"a stuck part, then the part gone at the next edge", false, false, true, true, 1, 1, {1, 1}},
        {"the edge while one camera of two is out", true, true, true, false, 2, 2, {0, 0}},
        {"the edge while one camera of two is out, a stuck part in the frames after it", true, true, false, true, 1, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMoldCase();
        holdJudgements();
        const int first = c.firstOk ? 200 : 20;
        edge(0);
        tick(200, [&](int) {
            deliver(0, first);
            if (!c.oneOut)
                deliver(1, first);
        });
        ASSERT_TRUE(workersWaiting(c.oneOut ? 1 : 2));
        // The machine's next edge, then the scene after it.
        const int from = words.size();
        setInput(0, false);
        window->Run();
        setInput(0, true);
        window->Run();
        newFrames(c.secondOk, c.secondOk);
        EXPECT_FALSE(counting(1)) << "the edge waits for the verdict";
        releaseJudgements();
        ASSERT_TRUE(answered());
        EXPECT_EQ(window->verdicts, 1);
        EXPECT_FALSE(anyWordOff(0, from)) << "the verdict on frames from before the edge frees nothing";
        window->Run();
        if (window->displayState != 2) {
            EXPECT_TRUE(counting(1)) << "the edge starts its own cycle";
            tick(200, [&](int) { frames(c.secondOk, c.secondOk); });
            ASSERT_TRUE(answered());
        }
        EXPECT_EQ(window->verdicts, c.verdicts);
        EXPECT_EQ(window->displayState == 2, c.alarm);
        EXPECT_EQ(out(2), c.alarm);
        EXPECT_EQ(!out(0), !c.alarm && c.secondOk) << "freed only by the edge's own cycle judged OK";
        for (int cam = 0; cam < 2; ++cam) {
            EXPECT_EQ(gAllNum[cam], c.counted) << "camera " << cam + 1;
            EXPECT_EQ(gFailNum[cam], c.failed[cam]) << "camera " << cam + 1;
        }
    }
}

// A mold-open pulse the board reported at one poll, between two passes of
// the cycle: answered as any edge, now while nothing runs, after the
// verdict while a step's cameras are out (which then frees nothing). Within
// a countdown no input is read, and it is missed as the countdown's rule
// has it.
TEST_F(SideBySide, APulseOfOnePollBetweenTwoPassesIsAnswered)
{
    enum When { Idle, CamerasOut, CountingDown };
    struct Case {
        const char* name;
        When when;
        bool answered;
    } cases[] = {
        {"while no step runs", Idle, true},
        {"while the step's cameras are out", CamerasOut, true},
        {"during the step's countdown", CountingDown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMoldCase();
        holdJudgements();
        int from = words.size();
        if (c.when == Idle) {
            pulseBetweenPasses(0);
            window->Run();
        } else {
            edge(0);
            setInput(0, false); // the mold closes
            window->Run();
            if (c.when == CountingDown) {
                pulseBetweenPasses(0);
                window->Run();
            }
            tick(200, [&](int) { frames(true, true); });
            ASSERT_TRUE(workersWaiting(2));
            from = words.size();
            if (c.when == CamerasOut) {
                pulseBetweenPasses(0);
                window->Run();
            }
            releaseJudgements();
            ASSERT_TRUE(answered());
            EXPECT_EQ(window->verdicts, 1);
            EXPECT_EQ(anyWordOff(0, from), !c.answered) << "the verdict frees the clamp only with no edge since";
            window->Run();
        }
        EXPECT_EQ(counting(1), c.answered) << "a cycle of its own";
        if (c.answered) {
            EXPECT_TRUE(out(0));
        }
        releaseJudgements();
    }
}

// An edge that waited for a step's verdict counts its delay from when it
// came: its step is judged when that delay ran out, not later by the wait.
TEST_F(SideBySide, AnEdgeThatWaitedForAVerdictCountsItsDelayFromWhenItCame)
{
    struct Case {
        const char* name;
        int waitedMs; // from the edge to the verdict it waited for (the delay is 500 ms)
        int ticks;    // of its step's countdown
    } cases[] = {
        {"waited 300 ms", 300, 2},
        {"waited past its delay", 800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMoldCase();
        holdJudgements();
        stepDue(true, true);
        ASSERT_TRUE(workersWaiting(2));
        setInput(0, false);
        window->Run();
        setInput(0, true);
        window->Run();
        ASSERT_FALSE(counting(1)) << "the edge waits for the verdict";
        clock.advanceMs(c.waitedMs);
        releaseJudgements();
        ASSERT_TRUE(answered());
        ASSERT_EQ(window->verdicts, 1);
        window->Run();
        EXPECT_EQ(tick(200, [&](int) { frames(true, true); }), c.ticks);
        newFrames();
        ASSERT_TRUE(answered());
        EXPECT_EQ(window->verdicts, 2) << "the edge's own step judged";
    }
}

// Multi-detection: the last step's edge while an earlier step's cameras are
// out prohibits the output it cuts (the clamp), at the link at once and in
// every word until a pass takes the edge.
TEST_F(SideBySide, TheLastStepsEdgeWhileAnEarlierStepIsOutIsHeldUntilAPassTakesIt)
{
    para = defaults();
    para.procedure = para.procedure_requested = ProcMultiDetect;
    para.detect_product = 1;
    para.detect_count = 2;
    para.row_trigger[0] = 0;  // choice 0 on input 0: step 0
    para.row_trigger[1] = 1;  // choice 1 on input 2: the last step
    para.row_cut_mode[0] = 2; // not cut: the clamp stays free while step 0 runs
    para.row_cut_mode[1] = 0; // cut all
    para.output_row[0] = 0;
    para.output_row[1] = 1;
    for (int s = 2; s < 8; ++s)
        para.output_row[s] = -1;
    para.detect_delay[0] = para.detect_delay[1] = 0;
    start();
    watchStep(0);
    watchStep(1);
    const int clamp = OutputNo[7] - 1; // the last step's output
    ASSERT_EQ(clamp, 0);
    ASSERT_EQ(gDNum, 2);
    // A first cycle judged OK frees the clamp.
    edge(0);
    newFrames();
    ASSERT_TRUE(answered());
    edge(2);
    newFrames();
    ASSERT_TRUE(answered());
    ASSERT_FALSE(out(clamp));
    setInput(2, false);
    window->Run();

    holdJudgements();
    edge(0);
    newFrames();
    ASSERT_TRUE(workersWaiting(2));
    ASSERT_FALSE(out(clamp)) << "step 0 cuts nothing";
    const int from = words.size();
    setInput(2, true);
    {
        QMutexLocker lock(pMutexIO);
        EXPECT_TRUE(ioframe::outputActive(withEdgeHold(gDataOut), clamp, *gpWPara)) << "the link's own word at the edge";
    }
    window->Run();
    EXPECT_TRUE(out(clamp)) << "held while the edge waits";
    releaseJudgements();
    ASSERT_TRUE(answered());
    EXPECT_FALSE(anyWordOff(clamp, from)) << "step 0's OK frees nothing of the waiting edge";
    window->Run();
    EXPECT_EQ(window->lastStartedStep, 1) << "the edge starts the last step";
    newFrames();
    ASSERT_TRUE(answered());
    EXPECT_FALSE(out(clamp)) << "its own OK frees it";
}

// A frame handed to a judgement is read by it alone: the grab side writes the
// frames that come meanwhile into other blocks, however many come.
TEST_F(SideBySide, AJudgedFrameIsNotWrittenWhileItIsJudged)
{
    start();
    watchStep(1);
    holdJudgements();
    stepDue(true, true);
    ASSERT_TRUE(workersWaiting(2));
    for (int k = 0; k < 12; ++k) // more frames than the pool keeps blocks
        newFrames(false, false);
    releaseJudgements();
    ASSERT_TRUE(answered());
    EXPECT_FALSE(out(0)) << "the judged frames were overwritten by later ones";
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(view(c)->allOK, true) << c;
        EXPECT_EQ(view(c)->alignImage.at<uchar>(300, 300), 200) << "the judged frame aligned, camera " << c + 1;
    }
    EXPECT_EQ(view(0)->curImage.at<uchar>(300, 300), 20) << "the newest frame taken meanwhile";
}

// An answer that comes after the cycle moved on gives no verdict: the step
// ends with the clamp prohibited, nothing counted, and the views no longer
// say it is detecting. Where nothing else tells why (a restore, an edit of
// the camera's regions or templates), the journal does.
TEST_F(SideBySide, AnAnswerAfterTheCycleMovedOnIsDropped)
{
    struct Case {
        const char* name;
        std::function<void(MainWindow*, CammerWidget*)> change;
        QString why; // the journal's reason, empty: none of this kind
    } cases[] = {
        {"a camera lost", [](MainWindow* w, CammerWidget*) { gisLost = 1; w->Run(); }, QString()},
        {"a group restored", [](MainWindow* w, CammerWidget*) { w->templatesMovedOn(); },
         LanStr(cycletext::kWhyRestore)},
        {"the regions of camera 2 saved", [](MainWindow*, CammerWidget* v) { v->RestorMask(); },
         LanStr(cycletext::kWhyCameraChanged).arg(2)},
        {"a template of camera 2 changed", [](MainWindow*, CammerWidget* v) { v->TemplateImage(1, 0); },
         LanStr(cycletext::kWhyCameraChanged).arg(2)},
        {"detection stopped", [](MainWindow* w, CammerWidget*) { w->SetStopDetect(); }, QString()},
        {"leaving", [](MainWindow* w, CammerWidget*) { w->leavingProgram = true; }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startMoldCase();
        holdJudgements();
        const int before = records().size();
        stepDue(true, true);
        ASSERT_TRUE(workersWaiting(2));
        c.change(window, view(1));
        releaseJudgements();
        ASSERT_TRUE(answered());
        EXPECT_EQ(window->verdicts, 0);
        EXPECT_TRUE(out(0)) << "the clamp stays prohibited";
        EXPECT_EQ(gAllNum[0] + gAllNum[1], 0) << "nothing counted";
        if (!c.why.isEmpty()) { // the answer itself ends the step
            EXPECT_NE(window->cyclePhase, 1) << "the views no longer say the step is detecting";
        }
        const QStringList rows = records().mid(before);
        const QString said = LanStr(cycletext::kStepWithoutVerdict).arg(2).arg(c.why);
        const QString any = LanStr(cycletext::kStepWithoutVerdict).section("%2", 0, 0).arg(2);
        if (c.why.isEmpty()) {
            EXPECT_FALSE(std::any_of(rows.begin(), rows.end(), [&](const QString& r) { return r.startsWith(any); }))
                << rows.join(" / ").toStdString();
        } else {
            EXPECT_TRUE(rows.contains(said)) << rows.join(" / ").toStdString();
        }
        gisLost = 0;
    }
}

// Template sampling begun from detection while a step's cameras are out:
// their answers, in a state that takes no verdict, are dropped (nothing
// counted, no alarm output for the stuck part they saw) and the journal says
// why; whether every camera was out or one still waited for its frame.
TEST_F(SideBySide, AnAnswerAfterSamplingBeganIsDropped)
{
    for (bool oneOut : {false, true}) {
        SCOPED_TRACE(oneOut ? "one camera of two out" : "both cameras out");
        startMoldCase();
        holdJudgements();
        const int before = records().size();
        edge(0);
        tick(200, [&](int) {
            deliver(0, 20);
            if (!oneOut)
                deliver(1, 20);
        });
        ASSERT_TRUE(workersWaiting(oneOut ? 1 : 2));
        window->SlotReTrain();
        ASSERT_EQ(window->runState, 2);
        if (oneOut)
            newFrames(false, false); // camera 2's frame, after sampling began
        releaseJudgements();
        ASSERT_TRUE(answered());
        EXPECT_EQ(window->verdicts, 0);
        EXPECT_EQ(window->runState, 2);
        EXPECT_FALSE(out(2)) << "no alarm output while sampling";
        EXPECT_TRUE(out(0)) << "the clamp stays prohibited";
        for (int cam = 0; cam < 2; ++cam) {
            EXPECT_EQ(gAllNum[cam], 0) << "camera " << cam + 1;
            EXPECT_EQ(gFailNum[cam], 0) << "camera " << cam + 1;
        }
        const QStringList rows = records().mid(before);
        EXPECT_TRUE(rows.contains(LanStr(cycletext::kStepWithoutVerdict).arg(2).arg(LanStr(cycletext::kWhySampling))))
            << rows.join(" / ").toStdString();
    }
}

// Cameras that all answered, and whose answers were taken, before their
// step's judging closed give the step its verdict all the same: no answer
// comes after the close to finish it.
TEST_F(SideBySide, AStepWhoseCamerasAnsweredBeforeItClosedGetsItsVerdict)
{
    start();
    watchStep(1);
    window->judgingCloses = [this] {
        QElapsedTimer t;
        t.start();
        while (!window->judgementsAllAnswered() && t.elapsed() < 20000)
            QThread::msleep(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the answers, taken
    };
    stepDue(true, true);
    ASSERT_TRUE(answered());
    EXPECT_EQ(window->verdicts, 1);
    EXPECT_FALSE(out(0));
    EXPECT_EQ(gAllNum[0], 1);
}

// A camera sent out early that answered while its step still waited for the
// other camera's frame, then the step dropped (a stop, a start): its answer
// is finished all the same, its frame given back, so that neither the frame
// nor that camera's template updates are held for ever.
TEST_F(SideBySide, AnAnsweredJudgementIsFinishedWhenItsStepIsDropped)
{
    struct Case {
        const char* name;
        std::function<void(MainWindow*)> drop;
    } cases[] = {
        {"the operator's stop", [](MainWindow* w) { w->StopDetect(); }},
        {"a start", [](MainWindow* w) { w->StartDetect(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMoldCase();
        edge(0);
        tick(200, [&](int) { deliver(0, 200); });
        ASSERT_TRUE(window->judgementsOut());
        const uchar* judged = view(0)->curImage.data;
        QElapsedTimer t;
        t.start();
        while (!window->judgementsAllAnswered() && t.elapsed() < 20000)
            QThread::msleep(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        ASSERT_TRUE(window->judgementsOut()) << "camera 2's frame is still to come";
        ASSERT_TRUE(window->frameHeld(judged));
        c.drop(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        EXPECT_FALSE(window->frameHeld(judged)) << "the answered judgement gave its frame back";
        EXPECT_EQ(window->verdicts, 0);
    }
}

// A camera's judgement that gives no answer within the bound is that
// camera's failure: at the bound the step's verdict is NG (the alarm as for
// a failed judgement, the clamp held), the journal names the camera and the
// view says why under its NG. Its answer, when it comes, is dropped and its
// frame given back.
TEST_F(SideBySide, AJudgementThatDoesNotAnswerInTimeIsItsCamerasNg)
{
    struct Case {
        const char* name;
        bool bothStall;
        int failed[2];
    } cases[] = {
        {"camera 2 gives no answer", false, {0, 1}},
        {"neither camera answers", true, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMoldCase();
        {
            std::lock_guard<std::mutex> l(gate);
            held = true;
            waiting = 0;
        }
        window->judgementStarts = [this, both = c.bothStall](int slot) {
            if (slot != 1 && !both)
                return;
            std::unique_lock<std::mutex> l(gate);
            ++waiting;
            opened.notify_all();
            opened.wait(l, [this] { return !held; });
        };
        const int before = records().size();
        stepDue(true, true);
        ASSERT_TRUE(workersWaiting(c.bothStall ? 2 : 1));
        const uchar* stalledFrame = view(1)->curImage.data;
        // The camera that answers has answered before the clock runs on (its
        // judgement takes real time, the passes below virtual time).
        if (!c.bothStall) {
            QElapsedTimer t;
            t.start();
            while (window->judgementsAnswered() < 1 && t.elapsed() < 20000)
                QThread::msleep(1);
            ASSERT_EQ(window->judgementsAnswered(), 1);
        }
        // The passes go on, on time; just short of the bound no verdict.
        int ms = 0;
        for (; ms + 20 < MainWindow::kJudgementBoundMs; ms += 20) {
            clock.advanceMs(20);
            window->Run();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        EXPECT_EQ(window->verdicts, 0) << "no verdict before the bound";
        for (; ms < MainWindow::kJudgementBoundMs + 40 && window->verdicts == 0; ms += 20) {
            clock.advanceMs(20);
            window->Run();
        }
        EXPECT_EQ(window->verdicts, 1) << "the verdict at the bound";
        EXPECT_EQ(window->displayState, 2) << "the alarm";
        EXPECT_TRUE(out(0));
        EXPECT_TRUE(out(2));
        for (int cam = 0; cam < 2; ++cam)
            EXPECT_EQ(gFailNum[cam], c.failed[cam]) << "camera " << cam + 1;
        const QString why = LanStr(cycletext::kJudgementNoAnswer).arg(MainWindow::kJudgementBoundMs / 1000);
        const QStringList rows = records().mid(before);
        EXPECT_TRUE(rows.contains(LanStr(cycletext::kJudgementFailed).arg(2).arg(2).arg(why)))
            << rows.join(" / ").toStdString();
        EXPECT_EQ(view(1)->judgementFailure[1], LanStr(cycletext::kJudgementFailedReason).arg(why));
        EXPECT_TRUE(view(0)->judgementFailure[1].isEmpty() != c.bothStall);
        EXPECT_TRUE(window->frameHeld(stalledFrame)) << "still read by the judgement";

        EXPECT_TRUE(releaseAndWaitUntilGivenBack(stalledFrame)) << "the late answer gave its frame back";
        EXPECT_EQ(window->verdicts, 1) << "the late answer is dropped";
        EXPECT_EQ(gFailNum[1], 1);
    }
}

// The bound is the monitor's running time, whatever the pace of the passes:
// a GUI thread busy between passes pushes nothing back, so the judgement
// that never answers is NG within the bound and a second. Only time the
// process did not run does: stopped (until its SIGCONT) or with the system
// suspended (the monotonic clock stands still) for longer than the bound, it
// does not NG its cameras at once when it runs again.
TEST_F(SideBySide, AStalledJudgementIsNgAfterTheBoundOfRunningTime)
{
    enum Break { None, Stopped, Suspended };
    struct Case {
        const char* name;
        int paceMs; // between two passes
        Break pause;
    } cases[] = {
        {"a pass every 20 ms", 20, None},
        {"a pass every 50 ms", 50, None},
        {"a pass every 100 ms", 100, None},
        {"stopped for 30 s, 2 s after the cameras went out", 20, Stopped},
        {"the system suspended for 30 s, 2 s after the cameras went out", 20, Suspended},
    };
    const int bound = MainWindow::kJudgementBoundMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMoldCase();
        holdJudgements();
        stepDue(true, true);
        ASSERT_TRUE(workersWaiting(2));
        const uchar* stalledFrame = view(1)->curImage.data;
        int ranMs = 0; // the process's running time since the cameras went out
        int verdictAtMs = -1;
        bool paused = false;
        while (verdictAtMs < 0 && ranMs <= bound + 2000) {
            if (c.pause != None && !paused && ranMs >= 2000) {
                paused = true;
                if (c.pause == Stopped)
                    clock.stopMs(3 * bound);
                else
                    clock.suspendMs(3 * bound);
            } else {
                clock.advanceMs(c.paceMs);
                ranMs += c.paceMs;
            }
            window->Run();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            if (window->verdicts != 0)
                verdictAtMs = ranMs;
        }
        ASSERT_GE(verdictAtMs, 0) << "no verdict " << ranMs << " ms of running time after the cameras went out";
        EXPECT_GE(verdictAtMs, bound) << "NG before the bound";
        EXPECT_LE(verdictAtMs, bound + 1000) << "NG late";
        EXPECT_EQ(window->displayState, 2) << "the alarm";
        EXPECT_EQ(gFailNum[0], 1);
        EXPECT_EQ(gFailNum[1], 1);

        EXPECT_TRUE(releaseAndWaitUntilGivenBack(stalledFrame)) << "the late answers gave their frames back";
    }
}

// A template update trained while its camera's judgement is out waits for
// that judgement: put in place meanwhile, it would change the models the
// judgement was made with, and the verdict would be dropped.
TEST_F(SideBySide, AnUpdateTrainedWhileItsCameraIsJudgedTakesItsPlaceAfterTheVerdict)
{
    para.procedure = para.procedure_requested = ProcAutoParts;
    para.template_auto_update = 1;
    start();
    watchStep(1);
    QSemaphore trainingGate;
    window->trainingStarts = [&] { trainingGate.acquire(); };
    const unsigned epoch = view(0)->recong->trainedEpoch[1];
    stepDue(true, true); // OK: its frames (grey 200) become the templates
    ASSERT_TRUE(answered());
    ASSERT_EQ(window->verdicts, 1);
    ASSERT_EQ(window->trainingsRunning(), 2);

    holdJudgements();
    stepDue(true, true);
    ASSERT_TRUE(workersWaiting(2));
    trainingGate.release(2);
    // The trainings end and answer while the judgements are out.
    QElapsedTimer t;
    t.start();
    while (platform::backgroundPending() > 0 && t.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_EQ(platform::backgroundPending(), 0);
    EXPECT_EQ(window->trainingsRunning(), 2) << "trained, waiting for the judgements";
    EXPECT_EQ(view(0)->recong->trainedEpoch[1], epoch);

    releaseJudgements();
    ASSERT_TRUE(answered());
    EXPECT_EQ(window->verdicts, 2) << "the judgement made with the models in force gives its verdict";
    EXPECT_FALSE(out(0));
    ASSERT_TRUE(trained());
    for (int c = 0; c < 2; ++c) {
        EXPECT_GT(view(c)->recong->trainedEpoch[1], epoch) << "camera " << c + 1;
        EXPECT_EQ(view(c)->TemplatePlane(1, 0).at<uchar>(gImageH / 2, gImageW / 2), 200) << "camera " << c + 1;
    }
}
