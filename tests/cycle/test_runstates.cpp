// Run states: the operator's start, stop and resample commands, sampling
// templates, and the raw frames kept while they are saved.
#include "cyclefixture.h"

#include "monitor/cycletexts.h"
#include "monitor/placeholders.h"
#include "monitor/titlebar.h"
#include "monitor/rawframestore.h"

#include <QImage>

using RunStates = CycleWindow;

// Each case starts detection, sets output 2 by hand, then calls SlotStartStop twice. The first
// call stops and the second starts again. After each call the test checks the run state, the first
// three outputs, the last record, the run LED bit and the title bar colour.
TEST_F(RunStates, StopAndStartSetTheOutputsByTheirOptions)
{
    // The stopped and started columns are '0'/'1' strings compared with outs().left(3), one
    // character per output 0..2.
    struct Case {
        const char* name;
        int stopMold, moldCutoff, cutOnTime, moldPulse;
        const char* stopped; // outputs 0..2 while stopped
        const char* started; // and after the start
    } cases[] = {
        {"plain", 0, 0, 0, 0, "000", "000"},
        {"clamp prohibited while stopped", 1, 0, 0, 0, "100", "000"},
        {"ejector prohibited by the mold cut-off", 0, 1, 0, 0, "000", "010"},
        {"clamp cut at fixed time", 0, 0, 1, 30, "000", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para.enable_stop_mold = c.stopMold;
        para.mold_cutoff = c.moldCutoff;
        para.is_cut_ontime = c.cutOnTime;
        para.mold_pulse = c.moldPulse;
        start();
        // Every case expects a '0' at output 2 once stopped, so the output set here before the
        // stop must be cleared by it, whatever the options.
        gpControlIO->IOSetOut(2, 1); // something set before the stop
        gpControlIO->IOFlashOut();
        window->SlotStartStop();
        EXPECT_EQ(window->runState, 3);
        EXPECT_EQ(outs().left(3), c.stopped);
        EXPECT_EQ(records().last(), LanStr(141));
        EXPECT_FALSE((LedByte() >> led::kRunBit) & 1);
        EXPECT_TRUE(window->titleBar->styleSheet().contains("#ee2329"));
        window->SlotStartStop();
        EXPECT_EQ(window->runState, 1);
        EXPECT_EQ(outs().left(3), c.started);
        EXPECT_EQ(records().last(), LanStr(142));
        EXPECT_TRUE((LedByte() >> led::kRunBit) & 1);
        EXPECT_TRUE(window->titleBar->styleSheet().contains("#1f3f8d"));
        // Resets the fixture, so the next case's options apply to a fresh start().
        nextCase();
    }
}

TEST_F(RunStates, ARefusedPasswordOrQuestionKeepsDetecting)
{
    para.is_psw_used = 1;
    start();
    // With the password option on and no user level set, the password box comes first, and
    // rejecting it leaves runState at 1.
    answer = QDialog::Rejected;
    window->SlotStartStop();
    EXPECT_EQ(window->runState, 1);
    window->userLevel = 1; // logged in: only the question is asked
    window->SlotStartStop();
    EXPECT_EQ(window->runState, 1);
    // Once logged in, only the question with text 140 is shown, and rejecting it still keeps
    // detecting; only Accepted at 64 reaches runState 3.
    EXPECT_TRUE(boxes.last().contains(LanStr(140)));
    answer = QDialog::Accepted;
    window->SlotStartStop();
    EXPECT_EQ(window->runState, 3);
}

TEST_F(RunStates, AStopDuringACountdownDropsTheStep)
{
    // Delays of 10 on both steps keep step 0's countdown running after the edge, so StopDetect has
    // a countdown to drop.
    para.detect_delay[0] = 10;
    para.detect_delay[1] = 10;
    start();
    frames(true, true);
    window->Run();
    edge(0);
    ASSERT_TRUE(counting(0));
    // StopDetect must clear both steps' countdowns and the product step's pending cameras, not
    // only stop the timers.
    window->StopDetect();
    EXPECT_FALSE(counting(0));
    EXPECT_FALSE(counting(1));
    EXPECT_EQ(window->countdown[0], 0);
    EXPECT_EQ(window->pendingCameras[0], 0) << "the current (product) step's cameras";
    window->Run();
    // Input 0 is lowered before each edge(0), so the edge is a fresh change rather than a level
    // still held.
    setInput(0, false);
    edge(0);
    EXPECT_FALSE(counting(0)) << "no triggers while stopped";
    // The start after the stop lets the same edge begin a cycle again, with pendingCameras back to
    // the value of a new cycle.
    window->SlotStartStop();
    setInput(0, false);
    edge(0);
    EXPECT_TRUE(counting(0));
    EXPECT_EQ(window->pendingCameras[0], 3) << "a fresh cycle";
}

TEST_F(RunStates, ResamplingTakesTheNextFramesAsTemplatesThenOpensTheRegionCheck)
{
    para.detect_delay[0] = 5;
    para.detect_delay[1] = 5;
    start();
    watchStep(0);
    // Step 1's ignore mask is filled with 255 so that the zero count at 111 proves resampling
    // cleared it and wrote ignorepoint.bmp.
    view(0)->CammerData::IgnoreMask(1).setTo(255);
    edge(0);
    tickStreaming(true, true); // an ordinary cycle first
    ASSERT_EQ(gAllNum[0], 1);
    const QString before = outs();

    // Resampling while detecting moves runState 1 to 2 without republishing outputs, and marks
    // each camera's sample flag for its step (camera 0 step 0, camera 1 step 1).
    window->SlotReTrain();
    EXPECT_EQ(window->runState, 2);
    EXPECT_EQ(outs(), before) << "resampling while detecting keeps the outputs";
    EXPECT_TRUE(view(0)->samplePending[0]);
    EXPECT_TRUE(view(1)->samplePending[1]);
    EXPECT_EQ(cv::countNonZero(view(0)->ignoreMask[1]), 0);
    EXPECT_TRUE(QFile::exists("cammer12/ignorepoint.bmp"));
    EXPECT_TRUE(records().contains(LanStr(139)));

    window->TimerShow();
    setInput(0, false);
    edge(0);
    deliver(0, 77);
    deliver(1, 88);
    // Five ticks end the product step's delay of 5. Its frames become templates and no judgement
    // is made, so gAllNum stays 1 and output 1 stays on.
    tick(5); // the product step: sampled, not judged
    EXPECT_FALSE(view(0)->samplePending[0]);
    EXPECT_TRUE(view(0)->samplePending[1]);
    EXPECT_EQ(window->runState, 2);
    EXPECT_EQ(gAllNum[0], 1) << "no judgement while sampling";
    EXPECT_TRUE(out(1)) << "a sampled frame releases nothing";
    deliver(0, 77); // taken when the mold step is due
    deliver(1, 88);
    tick(); // the mold step: the last template
    // The region check is posted rather than run inside the pass. Only after the MetaCall events
    // are sent do the templates carry the delivered greys 77 and 88 and displayState turn 3.
    EXPECT_FALSE(gFromTrain) << "the region check opens after the pass";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(QImage("cammer11/template0.bmp").pixelColor(5, 5).red(), 77);
    EXPECT_EQ(QImage("cammer22/template0.bmp").pixelColor(5, 5).red(), 88);
    EXPECT_EQ(window->runState, 2) << "back to sampling while the regions are checked";
    EXPECT_EQ(window->displayState, 3);
    EXPECT_TRUE(gFromTrain);
    EXPECT_TRUE(out(0));

    // Leaving the region editor: trained at once, released by the next
    // frames' OK.
    gFromTrain = false;
    // BackTrain returns to detecting with gisReTrain already false. The first OK frames still hold
    // the clamp until trained() reports the new templates in place; only the next OK frames free
    // output 0.
    window->BackTrain();
    EXPECT_EQ(window->runState, 1);
    EXPECT_FALSE(gisReTrain) << "the new templates are trained before they judge";
    EXPECT_TRUE(out(0));
    newFrames(true, true);
    EXPECT_TRUE(out(0)) << "no judgement before the training is in place";
    ASSERT_TRUE(trained());
    newFrames(true, true);
    EXPECT_FALSE(out(0));
}

TEST_F(RunStates, ResamplingWhileStoppedStartsDetectionFirst)
{
    para.enable_stop_mold = 1;
    start();
    window->StopDetect();
    ASSERT_TRUE(out(0));
    // From the stopped state, SlotReTrain first starts detection. That clears the stop's clamp
    // output and lights the run LED before sampling sets runState 2.
    window->SlotReTrain();
    EXPECT_EQ(window->runState, 2);
    EXPECT_FALSE(out(0)) << "detection was started, clearing the stop's outputs";
    EXPECT_TRUE((LedByte() >> led::kRunBit) & 1);
}

// The operator was logged out while sampling: the region check's password
// box opens from the event loop, not inside the pass, and its Cancel frees
// the clamp on nothing. The new templates are trained and judge the next
// frames; here a stuck part (dark) is still there.
TEST_F(RunStates, ARefusedRegionCheckAfterSamplingGivesNoVerdict)
{
    para.is_psw_used = 1;
    moldOnly();
    start();
    watchStep(1);
    window->userLevel = 2;
    window->SlotReTrain();
    ASSERT_EQ(window->runState, 2);
    QList<bool> boxInPass;
    // Records for each dialog whether a pass is running when it opens, then refuses it like
    // Cancel.
    setModalRunner([&](QDialog&) {
        boxInPass << host::PassScope::active();
        return int(QDialog::Rejected);
    });
    window->TimerLogout(); // the automatic log-out
    window->TimerShow();
    setInput(0, false);
    edge(0);
    frames(false, false); // the stuck part sampled as the templates
    tick();
    EXPECT_TRUE(boxInPass.isEmpty()) << "no box inside the pass";
    EXPECT_TRUE(out(0));
    EXPECT_NE(window->displayState, 1) << "no OK shown";

    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(boxInPass, QList<bool>{false}) << "the password asked from the event loop";
    EXPECT_EQ(window->runState, 1);
    EXPECT_FALSE(gFromTrain);
    EXPECT_TRUE(out(0)) << "refused: nothing judged yet";
    EXPECT_NE(window->displayState, 1);
    EXPECT_TRUE(records().contains(LanStr(cycletext::kRegionCheckRefused)));
    EXPECT_FALSE(gisReTrain) << "the new templates are trained before they judge";

    ASSERT_TRUE(trained());
    // The refused region check still left trained templates. The dark part, judged NG against
    // them, keeps the clamp and shows the alarm (displayState 2).
    newFrames(false, false); // the stuck part judged against the new templates
    EXPECT_TRUE(out(0));
    EXPECT_EQ(window->displayState, 2) << "an NG frame gives the alarm";
}

TEST_F(RunStates, ARefusedRegionCheckReturnsToDetecting)
{
    para.is_psw_used = 1;
    start();
    answer = QDialog::Rejected;
    // runState is forced to 2 so CheckArea runs as after sampling. Refusal returns to 1 with
    // displayState 0, not 3.
    window->runState = 2;
    window->CheckArea(false);
    EXPECT_EQ(window->runState, 1);
    EXPECT_FALSE(gFromTrain);
    EXPECT_EQ(window->displayState, 0);
}

TEST_F(RunStates, RawFramesStayAtTheirLimitWithoutListingTheTreeAgain)
{
    QDir().mkpath("originalimage/cammer11");
    QDir().mkpath("originalimage/cammer12");
    // 203 files alternate between the two folders, and file i is i seconds newer than file 0, so
    // age follows i across both folders.
    for (int i = 0; i < 203; ++i) {
        QFile f(QString("originalimage/cammer1%1/old%2.bmp").arg(1 + i % 2).arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setFileTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i), QFileDevice::FileModificationTime);
    }
    RawFrameStore store;
    // Pruning to 200 deletes the three oldest across both folders: old0 and old2 from cammer11 and
    // old1 from cammer12, while old3 survives.
    store.prune();
    EXPECT_EQ(store.count(), 200);
    EXPECT_FALSE(QFile::exists("originalimage/cammer11/old0.bmp"));
    EXPECT_FALSE(QFile::exists("originalimage/cammer12/old1.bmp"));
    EXPECT_FALSE(QFile::exists("originalimage/cammer11/old2.bmp"));
    EXPECT_TRUE(QFile::exists("originalimage/cammer12/old3.bmp"));

    // A file the store did not write is not seen until the tree is listed again.
    QFile("originalimage/cammer11/stranger.bmp").open(QIODevice::WriteOnly);
    // count() comes from the store's own listing, so a file written behind its back is only
    // counted after relist().
    EXPECT_EQ(store.count(), 200);
    store.relist();
    EXPECT_EQ(store.count(), 201);
}

TEST_F(RunStates, EachSavedJudgementKeepsTwoHundredRawFrames)
{
    // A zero delay on step 1 with product detection off lets one edge and one newFrames yield a
    // judgement whose frames are saved.
    para.detect_delay[1] = 0;
    para.detect_product = 0;
    start();
    for (int i = 0; i < 200; ++i) {
        QFile f(QString("originalimage/cammer21/old%1.bmp").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setFileTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i), QFileDevice::FileModificationTime);
    }
    window->saveOriginalImages = 1;
    edge(0);
    newFrames(true, true);
    ASSERT_TRUE(rawFramesWritten());
    // Counts files on disk in every subfolder of originalimage, independent of any store's
    // bookkeeping.
    auto count = [] {
        int n = 0;
        for (const QString& d : QDir("originalimage").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            n += QDir("originalimage/" + d).entryList(QDir::Files).size();
        return n;
    };
    // The 200 old files plus the saved frames, less the deleted oldest, must total 201. As 265
    // checks, old0 of cammer21 is among those deleted.
    EXPECT_EQ(count(), 201) << "one frame per camera saved, the oldest deleted before";
    EXPECT_EQ(QDir("originalimage/cammer12").entryList({"template*.bmp"}).size(), 1);
    EXPECT_FALSE(QFile::exists("originalimage/cammer21/old0.bmp"));
    ASSERT_FALSE(QDir("originalimage/cammer12").entryInfoList({"*.bmp"}).isEmpty());
    QImage saved(QDir("originalimage/cammer12").entryInfoList({"*.bmp"}).first().absoluteFilePath());
    // Raw frames are written as 8-bit indexed images at the full gImageW by gImageH size.
    EXPECT_EQ(saved.format(), QImage::Format_Indexed8);
    EXPECT_EQ(saved.size(), QSize(gImageW, gImageH));
}
