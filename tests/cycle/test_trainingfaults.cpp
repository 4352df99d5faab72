// The trained models always judge what the templates hold, and only this
// cycle's own judgement changes a template: a stuck part during the region
// check after sampling, a template deleted or dropped by resampling, an
// automatic update answered after the templates moved on, a training that
// throws, a re-check while its step trains, and sampling that cannot write.
#include "cyclefixture.h"
#include "heldsync.h"

#include "bench/inspection/texture.h"
#include "editor/drawroiwidget.h"
#include "editor/regioption.h"
#include "inspection/paramroi.h"
#include "monitor/trainingtexts.h"
#include "params/procedures.h"
#include "params/systemcause.h"
#include "platform/background.h"
#include "platform/latestfilewriter.h"
#include "settings/advancefuncwidget.h"
#include "settings/advanceparamwidget.h"
#include "settings/applyedit.h"
#include "settings/maintenance.h"
#include "settings/settingshost.h"
#include "settings/systemsettingwidget.h"

#include <QComboBox>
#include <QSemaphore>
#include <QTest>
#include <atomic>
#include <new>
#include <opencv2/imgproc.hpp>

namespace {

// Grey levels a faint mark takes off the good part: inside the defect
// region's tolerance, but not once the difference multiplier divides it.
constexpr int kFaintDarker = 12;

class TrainingFaults : public CycleWindow {
protected:
    void SetUp() override
    {
        CycleWindow::SetUp();
        configure();
    }
    void configure()
    {
        para.is_psw_used = 0;
        para.max_mold_num = 3;
        moldOnly();
    }
    void TearDown() override
    {
        gate.release(1000);
        if (window) {
            window->trainingStarts = nullptr;
            trained();
        }
        CycleWindow::TearDown();
    }
    // The automatic-parts procedure, whose OK of the mold step updates template 0.
    void updating()
    {
        para.procedure = para.procedure_requested = ProcAutoParts;
        para.template_auto_update = 1;
    }
    // A defect region (it compares with the templates) on the mold step of
    // both views, trained on the good part's picture as template 0.
    void watchMold()
    {
        good = SceneTexture({gImageW, gImageH}, 9, {3.0, 60, 180, 40, 4, 20, 230, 25});
        for (int c = 0; c < 2; ++c) {
            CammerWidget* v = view(c);
            CammerSingleton& s = *v->liveRegions;
            s.roiCount[1] = 1;
            s.shapeType[1][0] = ShapeRect;
            s.rects[1][0].viewRect = QRect(200, 200, 400, 300);
            s.algorithm[1][0] = MethodDefect;
            s.min_size[1][0] = 3;
            s.sensibility[1][0] = 25;
            s.max_area[1][0] = 100;
            v->liveMasks[1][0] = s.UpdateMask(1, 0);
            ASSERT_TRUE(v->PutTemplate(1, 0, good));
            v->recong->CreateShape(1);
            v->recong->VarTrain(1);
        }
        const QRect box = view(0)->liveRegions->ImageRect(1, 0);
        stuck = good.clone();
        cv::circle(stuck, {box.center().x(), box.center().y()}, 30, cv::Scalar(0), cv::FILLED);
    }
    // The stuck part's picture also a template of the mold step (slot 1).
    void stuckAlsoTemplate()
    {
        for (int c = 0; c < 2; ++c) {
            CammerWidget* v = view(c);
            v->templateUsed[1].resize(3, 0);
            v->templateUsed[1][1] = 1;
            v->templateCount[1] = 2;
            ASSERT_TRUE(v->PutTemplate(1, 1, stuck));
            v->recong->VarTrain(1);
        }
    }
    void deliverPicture(int c, const cv::Mat& m)
    {
        CammerWidget* v = view(c);
        std::lock_guard<std::mutex> lock(pMutex[v->cameraIndex]);
        std::memcpy(v->recvImage->data(), m.data, std::min(v->recvImage->size(), m.total()));
        isImageFill[v->cameraIndex] = true;
    }
    void pictures(bool partStuck)
    {
        deliverPicture(0, partStuck ? stuck : good);
        deliverPicture(1, good);
    }
    // One mold cycle judged on the pictures taken after its start.
    void cycle(bool partStuck)
    {
        setInput(0, false);
        edge(0);
        pictures(partStuck);
        tick();
    }
    // A mold cycle while the step's training runs: no verdict, the clamp
    // prohibited; once that training is in place (the models trained once
    // more than `epoch`), the next pictures are judged OK.
    void waitsThenJudged(unsigned epoch)
    {
        const int verdicts = window->verdicts;
        cycle(false);
        EXPECT_EQ(window->verdicts, verdicts) << "the step waits for its training";
        EXPECT_TRUE(out(0));
        ASSERT_TRUE(trained());
        EXPECT_EQ(view(0)->recong->trainedEpoch[1], epoch + 1);
        pictures(false);
        window->Run();
        EXPECT_EQ(window->verdicts, verdicts + 1);
        EXPECT_FALSE(out(0));
    }
    void holdTrainings()
    {
        window->trainingStarts = [this] {
            ++begun;
            gate.acquire();
        };
    }
    cv::Mat fileTemplate(const QString& path)
    {
        const QImage img(path);
        if (img.isNull())
            return cv::Mat();
        cv::Mat m(img.height(), img.width(), CV_8UC1);
        for (int y = 0; y < img.height(); ++y)
            std::memcpy(m.ptr(y), img.constScanLine(y), size_t(img.width()));
        return m;
    }
    static bool same(const cv::Mat& a, const cv::Mat& b)
    {
        return !a.empty() && a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
    }
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The operator's resample, then every enabled step sampled from good pictures.
    void resample()
    {
        window->SlotReTrain();
        ASSERT_EQ(window->runState, 2);
        window->TimerShow();
        cycle(false);
    }

    cv::Mat good, stuck;
    QSemaphore gate;
    std::atomic<int> begun{0};
};

} // namespace

// Sampling, then the region check left open: the cycles go on, but nothing
// is judged, so the stuck part's frame must not become template 0.
TEST_F(TrainingFaults, AStuckPartDuringTheOpenRegionCheckIsNoTemplateAndStaysNG)
{
    updating();
    start();
    watchMold();
    resample();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_TRUE(gFromTrain) << "the region check is open";
    ASSERT_TRUE(same(view(0)->TemplatePlane(1, 0), good));

    cycle(true); // a part stuck while the operator checks the regions
    for (int i = 0; i < 3; ++i) { // the passes go on, trainings in between
        ASSERT_TRUE(trained());
        pictures(true);
        window->Run();
    }
    ASSERT_TRUE(trained());
    EXPECT_EQ(window->trainingsRunning(), 0);
    EXPECT_TRUE(same(view(0)->TemplatePlane(1, 0), good)) << "no update from an unjudged frame";
    EXPECT_TRUE(same(fileTemplate("cammer12/template0.bmp"), good));

    window->roiEditor->SlotReturn(); // the region check ends
    ASSERT_TRUE(trained());
    pictures(true);
    window->Run();
    EXPECT_TRUE(window->lastVerdictNG) << "the stuck part is NG against the sampled template";
    EXPECT_TRUE(out(0));
}

// A template deleted in the editor, or dropped by resampling and a stop and
// start, no longer lets the stuck part pass.
TEST_F(TrainingFaults, ADeletedTemplateNoLongerGivesOK)
{
    for (const bool byResampling : {false, true}) {
        SCOPED_TRACE(byResampling ? "resampled, stopped and started" : "deleted in the editor");
        start();
        watchMold();
        stuckAlsoTemplate();
        cycle(true);
        ASSERT_FALSE(window->lastVerdictNG) << "the stuck part is a template here";
        ASSERT_FALSE(out(0));

        if (byResampling) {
            window->SlotReTrain();
            window->StopDetect();
            window->SlotStartStop();
            ASSERT_EQ(window->runState, 1);
            EXPECT_FALSE(QFile::exists("cammer12/template1.bmp"));
        } else {
            window->SlotAdjustArea();
            window->regionOptionBar->SlotTempNext();
            ASSERT_EQ(view(0)->curTemplate, 1);
            window->roiEditor->SlotTempDeleteCur();
            ASSERT_EQ(view(0)->templateCount[1], 1);
        }
        const int verdicts = window->verdicts;
        cycle(true); // before any save: judged only on what the templates hold now
        EXPECT_TRUE(out(0));
        if (window->verdicts == verdicts) {
            ASSERT_TRUE(trained());
            window->Run();
        }
        EXPECT_EQ(window->verdicts, verdicts + 1);
        EXPECT_TRUE(window->lastVerdictNG);
        EXPECT_TRUE(out(0));
        nextCase();
        configure();
    }
}

// The update answers after a group restore was committed: the restored
// bitmap stays byte for byte.
TEST_F(TrainingFaults, AnUpdateAnsweredAfterAGroupRestoreLeavesTheRestoredBitmap)
{
    updating();
    start();
    watchMold();
    ASSERT_TRUE(QDir().mkpath("paraGroup/G/cammer12"));
    ASSERT_TRUE(QFile::copy("PARAM.db", "paraGroup/G/PARAM.db"));
    cv::Mat other = good.clone();
    other.setTo(77);
    ASSERT_TRUE(CammerData::WriteBitmap(other, "paraGroup/G/cammer12/template0.bmp"));
    const QByteArray restored = bytes("paraGroup/G/cammer12/template0.bmp");

    holdTrainings();
    cycle(false); // OK: the judged frames go to the update, held on its thread
    ASSERT_EQ(window->trainingsRunning(), 2);

    SystemSettingWidget* settings = window->settingsWindow;
    settings->ParaGroupUpdateList();
    QComboBox* list = settings->advanceParams->groupList;
    list->setCurrentIndex(list->findText("G"));
    settings->SlotParaGroupRestore();
    QElapsedTimer t;
    t.start();
    while (!testenv::commands().lines().contains("reboot") && t.elapsed() < 20000)
        QCoreApplication::processEvents();
    ASSERT_TRUE(testenv::commands().lines().contains("reboot"));
    ASSERT_EQ(bytes("cammer12/template0.bmp"), restored);

    gate.release(1000);
    ASSERT_TRUE(trained());
    EXPECT_EQ(bytes("cammer12/template0.bmp"), restored);
    EXPECT_EQ(begun.load(), 1) << "the other camera's update, waiting for its turn, never started";
    EXPECT_TRUE(QDir().entryList({".template-update-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The updates are trained and their files on their way to the disk, behind
// a write the disk holds, when a group restore or a factory reset halts
// detection: they are dropped (the held one once the halt let it go), and
// the template stays as the halt's work left it once the disk answers.
TEST_F(TrainingFaults, UpdatesOnTheirWayToTheDiskAtARestoreOrResetAreDropped)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "a factory reset" : "a group restore");
        updating();
        start();
        watchMold();
        ASSERT_TRUE(QDir().mkpath("paraGroup/G/cammer12"));
        ASSERT_TRUE(QFile::copy("PARAM.db", "paraGroup/G/PARAM.db"));
        cv::Mat other = good.clone();
        other.setTo(77);
        ASSERT_TRUE(CammerData::WriteBitmap(other, "paraGroup/G/cammer12/template0.bmp"));
        testenv::writeFile("paraGroup/default/20clearsh.tar.gz", "factory state");
        if (reset) // a file the update differs from
            ASSERT_TRUE(CammerData::WriteBitmap(other, "cammer12/template0.bmp"));
        const QByteArray left = reset ? bytes("cammer12/template0.bmp") : bytes("paraGroup/G/cammer12/template0.bmp");
        testenv::commands().clear();

        HeldSync disk("/.held.bmp.");
        platform::bitmapFiles().write("held.bmp", "held", [&disk](platform::LatestFileWriter::Outcome, const QString&) {
            disk.allow(1); // dropped: the writer goes on
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return disk.arrived() == 1; }, 5000));
        cycle(false); // OK: the judged frames become the updates
        QElapsedTimer t;
        t.start();
        while (window->trainingsRunning() > 0 && t.elapsed() < 20000)
            QCoreApplication::processEvents();
        ASSERT_EQ(window->trainingsRunning(), 0) << "the updates in place, their files asked for";

        SystemSettingWidget* settings = window->settingsWindow;
        if (reset) {
            emit settings->advanceFunctions->factoryResetButton->clicked();
        } else {
            settings->ParaGroupUpdateList();
            QComboBox* list = settings->advanceParams->groupList;
            list->setCurrentIndex(list->findText("G"));
            settings->SlotParaGroupRestore();
        }
        t.restart();
        while (!testenv::commands().lines().contains("reboot") && t.elapsed() < 20000)
            QCoreApplication::processEvents();
        ASSERT_TRUE(testenv::commands().lines().contains("reboot"));
        ASSERT_EQ(bytes("cammer12/template0.bmp"), left);

        disk.allow(1);
        ASSERT_TRUE(platform::bitmapFiles().flush(10000));
        EXPECT_EQ(bytes("cammer12/template0.bmp"), left);
        EXPECT_FALSE(QFile::exists("held.bmp"));
        nextCase();
        configure();
    }
}

// The operator deletes a template of the step while its update trains: the
// update is dropped, the file and memory keep the operator's state.
TEST_F(TrainingFaults, AnUpdateAnsweredAfterTheOperatorsChangeIsDropped)
{
    updating();
    start();
    watchMold();
    stuckAlsoTemplate();
    const QByteArray before = bytes("cammer12/template0.bmp");
    holdTrainings();
    pictures(false);
    cv::Mat judged = good.clone();
    judged(cv::Rect(0, 0, 40, 40)).setTo(99); // another good frame, told apart from template 0
    deliverPicture(0, judged);
    setInput(0, false);
    edge(0);
    deliverPicture(0, judged);
    deliverPicture(1, good);
    tick();
    ASSERT_EQ(window->trainingsRunning(), 2);

    window->SlotAdjustArea();
    window->regionOptionBar->SlotTempNext();
    window->roiEditor->SlotTempDeleteCur();
    ASSERT_EQ(view(0)->templateCount[1], 1);

    gate.release(1000);
    ASSERT_TRUE(trained());
    EXPECT_EQ(bytes("cammer12/template0.bmp"), before) << "camera 1's update dropped";
    EXPECT_TRUE(same(view(0)->TemplatePlane(1, 0), good));
    EXPECT_TRUE(view(0)->recong->TrainedOnTemplates(1));
}

// A retraining answered after its step was changed and trained again is not
// put over the newer one: here the older one still ignores the stuck part.
TEST_F(TrainingFaults, ARetrainingAnsweredAfterANewerOneIsNotInstalled)
{
    start();
    watchMold();
    const auto ignoreTheBox = [this](bool on) {
        for (int c = 0; c < 2; ++c) {
            CammerWidget* v = view(c);
            CammerSingleton& s = *v->liveRegions;
            s.roiCount[1] = on ? 2 : 1;
            s.shapeType[1][1] = ShapeRect;
            s.rects[1][1].viewRect = s.rects[1][0].viewRect;
            s.algorithm[1][1] = MethodIgnore;
            v->liveMasks[1][1] = s.UpdateMask(1, 1);
        }
    };
    ignoreTheBox(true);
    window->trainInBackground({1});
    ASSERT_TRUE(trained());
    cycle(true);
    ASSERT_FALSE(window->lastVerdictNG) << "the ignored box hides the stuck part";

    holdTrainings();
    window->trainInBackground({1}); // the older training, held on its thread
    window->trainingStarts = nullptr;
    ignoreTheBox(false);
    window->trainInBackground({1}); // the newer one answers first
    QElapsedTimer t;
    t.start();
    while (window->trainingsRunning() > 2 && t.elapsed() < 20000)
        QCoreApplication::processEvents();
    ASSERT_EQ(window->trainingsRunning(), 2);
    gate.release(1000);
    ASSERT_TRUE(trained());
    cycle(true);
    ASSERT_TRUE(trained());
    pictures(true);
    window->Run();
    EXPECT_TRUE(window->lastVerdictNG);
    EXPECT_TRUE(out(0));
}

// A training whose work throws is that job's failure: the step waiting for
// it ends without a verdict, the clamp prohibited, told once and journaled;
// a later training that works lets the step be judged again.
TEST_F(TrainingFaults, ATrainingThatThrowsIsAFailureWithTheClampHeld)
{
    start();
    watchMold();
    window->trainingStarts = [] { throw std::bad_alloc(); };
    const int verdicts = window->verdicts;
    window->BackTrain(); // every step trained, the mold step judged once it is in place
    ASSERT_TRUE(trained());
    EXPECT_TRUE(out(0));
    pictures(false);
    window->Run();
    cycle(false); // the next judgement tries again, and fails again
    ASSERT_TRUE(trained());
    pictures(false);
    window->Run();
    EXPECT_EQ(window->verdicts, verdicts) << "no verdict without the training";
    EXPECT_TRUE(out(0));
    const QString told = LanStr(trainingtext::kTrainingFailed).arg(1).arg(2).arg(LanStr(systemcause::kNoResources));
    QCoreApplication::processEvents();
    EXPECT_EQ(records().filter(told).size(), 1);
    EXPECT_EQ(boxes.filter(told).size(), 1);

    window->trainingStarts = nullptr;
    cycle(false);
    ASSERT_TRUE(trained());
    pictures(false);
    window->Run();
    EXPECT_EQ(window->verdicts, verdicts + 1);
    EXPECT_FALSE(out(0));
}

// An automatic update that throws changes nothing and is told once.
TEST_F(TrainingFaults, AnUpdateThatThrowsKeepsTheTemplate)
{
    updating();
    start();
    watchMold();
    const QByteArray before = bytes("cammer12/template0.bmp");
    window->trainingStarts = [] { throw std::runtime_error("no room"); };
    for (int i = 0; i < 2; ++i) {
        cycle(false);
        ASSERT_TRUE(trained());
    }
    EXPECT_EQ(bytes("cammer12/template0.bmp"), before);
    EXPECT_TRUE(same(view(0)->TemplatePlane(1, 0), good));
    const QString told = LanStr(trainingtext::kUpdateFailed).arg(1).arg(2).arg(LanStr(systemcause::kOther));
    EXPECT_EQ(records().filter(told).size(), 1);
    EXPECT_TRUE(QDir().entryList({".template-update-*"}, QDir::Files | QDir::Hidden).isEmpty());
    window->trainingStarts = nullptr;
    cycle(true);
    ASSERT_TRUE(trained());
    EXPECT_TRUE(window->lastVerdictNG) << "the template in force still judges";
}

// An automatic re-check is not judged while a training of its step runs.
TEST_F(TrainingFaults, ARecheckWaitsForItsStepsTraining)
{
    para.front_auto_check_time = 1;
    start();
    watchMold();
    cycle(true);
    ASSERT_TRUE(window->recheckPending);
    holdTrainings();
    window->trainInBackground({1});
    const int verdicts = window->verdicts;
    for (int i = 0; i < 3; ++i) {
        pictures(true);
        window->Run();
    }
    EXPECT_EQ(window->verdicts, verdicts) << "no re-check on the training being replaced";
    EXPECT_EQ(window->recheckCount[1], 1);
    gate.release(1000);
    ASSERT_TRUE(trained());
    pictures(true);
    window->Run();
    EXPECT_EQ(window->verdicts, verdicts + 1);
    EXPECT_EQ(window->displayState, 2) << "the re-check's NG gives the alarm";
}

// Sampling ends only with every template on the disk.
TEST_F(TrainingFaults, SamplingGoesOnWhileATemplateCannotBeWritten)
{
    start();
    watchMold();
    ASSERT_TRUE(QDir("cammer12").removeRecursively());
    {
        QFile f("cammer12"); // a file where the folder was
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    window->SlotReTrain();
    window->TimerShow();
    for (int i = 0; i < 2; ++i) {
        cycle(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        EXPECT_EQ(window->runState, 2);
        EXPECT_TRUE(view(0)->samplePending[1]);
        EXPECT_FALSE(gFromTrain) << "no region check before the templates are written";
    }
    EXPECT_EQ(records().filter(LanStr(kLanTemplateNotWritten).arg(1).arg(2)).size(), 1);

    ASSERT_TRUE(QFile::remove("cammer12"));
    ASSERT_TRUE(QDir().mkpath("cammer12"));
    cycle(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_FALSE(view(0)->samplePending[1]);
    EXPECT_TRUE(gFromTrain);
    EXPECT_TRUE(same(fileTemplate("cammer12/template0.bmp"), good));
}

// Leaving the region check after sampling trains each camera once, and not
// on the GUI thread.
TEST_F(TrainingFaults, TheEndOfTheRegionCheckTrainsOnceOffTheGuiThread)
{
    start();
    watchMold();
    resample();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_TRUE(gFromTrain);
    view(0)->editRegions->max_area[1][0] = 120; // an edit the End saves
    const unsigned before = view(0)->recong->trainedEpoch[1];
    window->roiEditor->SlotReturn();
    EXPECT_EQ(view(0)->liveRegions->max_area[1][0], 120);
    EXPECT_EQ(view(0)->recong->trainedEpoch[1], before) << "nothing trained on the GUI thread";
    EXPECT_TRUE(out(0));
    ASSERT_TRUE(trained());
    EXPECT_EQ(view(0)->recong->trainedEpoch[1], before + 1) << "trained once";
    EXPECT_TRUE(view(0)->recong->TrainedOnTemplates(1));
    pictures(false);
    window->Run();
    EXPECT_FALSE(out(0));
}

// An alarm reset whose review left a training to do: the re-check waits for
// it off the pass, with the clamp prohibited, and then judges.
TEST_F(TrainingFaults, AnAlarmResetTrainsOffThePass)
{
    start();
    watchMold();
    cycle(true);
    ASSERT_EQ(window->displayState, 2);
    window->roiEditor->retrainPending[0] = true; // a template added in the review waits for its training
    const unsigned before = view(0)->recong->trainedEpoch[1];
    edge(1); // the door: the reset, inside the pass
    EXPECT_EQ(view(0)->recong->trainedEpoch[1], before) << "not trained inside the pass";
    EXPECT_GT(window->trainingsRunning(), 0);
    EXPECT_TRUE(out(0));
    ASSERT_TRUE(trained());
    EXPECT_EQ(view(0)->recong->trainedEpoch[1], before + 1);
    pictures(false);
    window->Run();
    EXPECT_NE(window->displayState, 2);
    EXPECT_FALSE(out(0));
}

// A retraining asked for the end of the result display runs off the GUI
// thread too, and the step waits for it.
TEST_F(TrainingFaults, TheRetrainingAtTheEndOfTheResultRunsOffTheGuiThread)
{
    start();
    watchMold();
    cycle(false);
    ASSERT_FALSE(out(0));
    const unsigned before = view(0)->recong->trainedEpoch[1];
    gisReTrain = true;
    window->TimerShow();
    EXPECT_FALSE(gisReTrain);
    EXPECT_EQ(view(0)->recong->trainedEpoch[1], before) << "not trained on the GUI thread";
    EXPECT_EQ(window->trainingsRunning(), 2);
    waitsThenJudged(before);
}

// A retraining answered after a halt for a restart began installs nothing;
// when the program goes on after all, the step is trained before it judges.
TEST_F(TrainingFaults, ARetrainingAnsweredAfterAHaltIsDropped)
{
    start();
    watchMold();
    holdTrainings();
    window->trainInBackground({1});
    const unsigned before = view(0)->recong->trainedEpoch[1];
    settingshost::haltDetection(LanStr(maintenance::kRowHaltedForRestart));
    gate.release(1000);
    ASSERT_TRUE(trained());
    EXPECT_EQ(view(0)->recong->trainedEpoch[1], before) << "nothing installed after the halt";

    window->trainingStarts = nullptr;
    window->SlotStartStop(); // the restart did not come: the operator starts again
    ASSERT_EQ(window->runState, 1);
    waitsThenJudged(before);
}

// A confirmed setting that changes what a step is trained from: the step is
// trained again off the GUI thread, once for all the calls of the
// confirmation, and judged only with that training in place.
TEST_F(TrainingFaults, ASettingsConfirmationTrainsOnceOffTheGuiThreadAndHoldsItsStep)
{
    start();
    watchMold();
    holdTrainings();
    ApplyChanges changes;
    changes.cavity = true; // asks the shape, then shape and models, of every step
    ReapplyCameras(changes, *gpWPara);
    EXPECT_EQ(begun.load(), 0) << "nothing trained inside the confirmation";
    QCoreApplication::processEvents();
    ASSERT_EQ(window->trainingsRunning(), 2) << "one training per camera";
    cycle(false);
    EXPECT_TRUE(out(0)) << "the step waits for its training, the clamp prohibited";
    gate.release(1000);
    ASSERT_TRUE(trained());
    window->Run();
    EXPECT_FALSE(out(0)) << "judged once trained";
    EXPECT_EQ(begun.load(), 2);
}

// A confirmation while a training of the same camera and step runs (the
// automatic template update after an OK cycle): that training, taken from
// the old settings, is not put in place. The step is judged on models of
// the new settings only: here a stricter difference multiplier fails a faint
// mark the old one let pass. Whether a cycle comes while the training runs
// (the step waits, the clamp prohibited, and its judgement asks for a
// training of its own) or only once it answered (nothing but the outdated
// training was under way for that camera).
TEST_F(TrainingFaults, AConfirmationOutdatesATrainingOfItsStepAlreadyRunning)
{
    for (const bool cycleMeanwhile : {true, false}) {
        SCOPED_TRACE(cycleMeanwhile ? "a cycle while it trains" : "no cycle until it answered");
        updating();
        para.difference_multiplier = 0;
        start();
        watchMold();
        cv::Mat faint = good.clone();
        const QRect box = view(0)->liveRegions->ImageRect(1, 0);
        cv::Mat mark = cv::Mat::zeros(faint.size(), CV_8UC1);
        cv::circle(mark, {box.center().x(), box.center().y()}, 30, cv::Scalar(255), cv::FILLED);
        cv::subtract(faint, cv::Scalar(kFaintDarker), faint, mark);
        auto faintCycle = [&] {
            setInput(0, false);
            edge(0);
            deliverPicture(0, faint);
            deliverPicture(1, good);
            tick();
        };
        gpWPara->template_auto_update = 0; // this judgement must not become the template
        faintCycle();
        ASSERT_EQ(window->verdicts, 1);
        ASSERT_FALSE(window->lastVerdictNG) << "the old settings let the faint mark pass";
        gpWPara->template_auto_update = 1;

        holdTrainings();
        cycle(false);
        ASSERT_EQ(window->trainingsRunning(), 2) << "the update after the OK cycle runs";

        gpWPara->difference_multiplier = 4;
        ApplyChanges changes;
        changes.amplify = true;
        ReapplyCameras(changes, *gpWPara);
        QCoreApplication::processEvents();
        if (cycleMeanwhile) {
            faintCycle();
            EXPECT_EQ(window->verdicts, 2) << "not judged while its training runs";
            EXPECT_TRUE(out(0));
            gate.release(1000);
            ASSERT_TRUE(trained());
            deliverPicture(0, faint);
            deliverPicture(1, good);
            window->Run();
        } else {
            gate.release(1000);
            ASSERT_TRUE(trained());
            gpWPara->template_auto_update = 0;
            faintCycle();
        }
        EXPECT_EQ(window->verdicts, 3);
        EXPECT_TRUE(window->lastVerdictNG) << "judged with the new settings' models";
        EXPECT_TRUE(out(0));
        window->trainingStarts = nullptr;
        nextCase();
        configure();
    }
}
