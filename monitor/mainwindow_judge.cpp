// Execution of a detection step on one camera: raw frames, template
// sampling, alignment and judgement, the outputs and counters of an NG, and
// the automatic re-checks.
#include "cameradriver/frameblocks.h"
#include "editor/drawroiwidget.h"
#include "monitor/controlport.h"
#include "inspection/cammerrecongnize.h"
#include "monitor/cycleview.h"
#include "monitor/journal.h"
#include "monitor/mainwindow.h"
#include "params/geometry.h"
#include "params/procedures.h"
#include "params/wizardpara.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/latestfilewriter.h"
#include "params/lanstr.h"
#include "params/systemcause.h"
#include "monitor/cycletexts.h"

#include "platform/background.h"

#include <QSemaphore>
#include <QDebug>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QImage>

namespace {

const WizardPara& P() { return *gpWPara; }
ControlPort& IO() { return *gpControlIO; }
int mode() { return gpWPara->procedure; }
bool twoMold() { return mode() == ProcTwoColor || mode() == ProcTurntable; }

} // namespace

void MainWindow::RunAlgorithm(int c, int s)
{
    int step = 0, slot = 0;
    if (!beginCamera(c, s, &step, &slot))
        return;
    CammerWidget* v = cameraViews[c];
    v->recong->ShapeMatch(currentStep);
    cycleview::showLive(v);
    v->recong->Run(step);
    judgedMark[c] = frameMark[c];
    judgedStepOf[c] = slot;
    endCamera(c, step, slot);
}

bool MainWindow::beginCamera(int c, int s, int* stepOut, int* slotOut, bool stageRaw)
{
    if (c < 0 || c >= 8 || s < 0 || s >= 8)
        return false;
    const WizardPara& p = P();
    // The two-mold procedures run the pair chosen by the selector on slots 0 and 1.
    int step = s;
    int slot = s;
    if (twoMold()) {
        step = (s < 2 ? s : s - 2) + (leftMoldActive == 0 ? 2 : 0);
        slot = step & 1;
    }
    *stepOut = step;
    *slotOut = slot;
    currentStep = step;
    pendingCameras[slot] &= ~(1 << c);
    judgedStepOf[c] = -1;
    CammerWidget* v = cameraViews[c];
    if (!v || !v->recong)
        return false;

    if (stageRaw && saveOriginalImages && !demoFrame[c]) // a demonstration picture is no raw frame
        stageRawFrame(c, step, v->curImage);

    if (runState == 2) {
        // A template that could not be written is sampled again from the
        // next frame: sampling ends only with every template on disk.
        if (v->samplePending[step] && (!p.step_enabled[step] || v->CycleTemplateWrite(step))) {
            v->samplePending[step] = false;
            v->allOK = true;
        }
        bool left = false;
        for (int cc : usedSlots())
            for (int d = 0; d < gDNum && d < 8 && !left; ++d)
                left = cameraViews[cc] && p.step_enabled[d] && cameraViews[cc]->samplePending[d];
        if (!left && !regionCheckDue && !gFromTrain) {
            StartDetect(!p.pulse_output); // never published free in between
            runState = 2;
            // The check may ask for the password: not inside the pass.
            regionCheckDue = true;
            QMetaObject::invokeMethod(this, [this] { regionCheckAfterSampling(); }, Qt::QueuedConnection);
            return false;
        }
        if (gSource == -1 || gSource == 1)
            v->update();
        return false;
    }
    return true;
}

void MainWindow::endCamera(int c, int step, int slot)
{
    const WizardPara& p = P();
    CammerWidget* v = cameraViews[c];
    if (!v->allOK) {
        const int R = recheckCount[slot];
        bool quiet = false; // a mold-step NG that waits for its pre-cut re-checks
        if (!p.pulse_output) {
            if (mode() == ProcMultiDetect) {
                if (!(slot == 0 && p.enable_stop_not_alarm))
                    IO().IOSetOut(2, 1);
            } else if (slot == 0) {
                if (!p.enable_cutoff_ontime && !p.enable_stop_not_alarm) {
                    IO().IOSetOut(1, 1);
                    if (!p.pre_cut && !p.cut_clamp_on_mold_alarm && !p.detect_any_order)
                        IO().IOSetOut(0, 1);
                }
                if (!p.enable_stop_not_alarm && R == 0)
                    IO().IOSetOut(2, 1);
            } else if (p.pre_cut && R != 0) {
                // Nothing counted or signalled before the last re-check, but
                // the clamp is prohibited from the first sight of a stuck part.
                quiet = true;
                IO().IOSetOut(0, 1);
            } else {
                IO().IOSetOut(0, 1);
                if (R == 0)
                    IO().IOSetOut(2, 1);
            }
        }
        if (!quiet) {
            if (failCounted[c] && R == 0) {
                ++gFailNum[c];
                failCounted[c] = false;
            }
            if (p.enable_stop_not_alarm && slot == 0 && v->liveRegions) {
                const int n = qBound(0, v->liveRegions->roiCount[0], kRegionCount);
                for (int r = 0; r < n; ++r) {
                    const int out = v->liveRegions->output_point[r];
                    if (!v->roiOK[0][r] && out >= 0 && out <= 3) // only four NG outputs exist
                        ngOutputs[out] = true;
                }
            }
            if (stepSaveCode[c][step] == 1 && R == 0) {
                v->KeepRecentNG(step);
            }
        }
    }

    if (cycleCounted[c]) {
        ++gAllNum[c];
        cycleCounted[c] = false;
    }
    IO().IOFlashOut();
    if (gSource == -1 || gSource == 1)
        v->update();
}

bool MainWindow::judgementsAwaited = false;
double MainWindow::judgementsAwaitedMs = 0;

struct MainWindow::CameraJudgement {
    int camera = -1; // its slot
    int step = 0;
    int stepSlot = 0;
    FrameMark frame; // the frame judged
    FrameJudgement judgement;
    unsigned trainedEpoch = 0, templateEpoch = 0;
    bool demo = false;       // a demonstration picture: no raw frame
    // A newer frame of the camera went out after it (set on the GUI thread;
    // a worker that has not begun skips it).
    std::atomic<bool> superseded{false};
    // Written on the worker, read once the batch counted it done.
    bool threw = false;
    QString what;
    // Set by the worker as it answers (under the batch's lock).
    std::atomic<bool> answered{false};
    // GUI thread: no answer by deadlineMs (the process's running time when
    // sent, plus the bound): the camera's failure, its late answer dropped.
    // Set under the batch's lock.
    qint64 deadlineMs = 0;
    bool stalled = false;
    bool over = false; // its step's verdict was given, or dropped
    // The last reference to its frame and working images may end on the
    // cycle's thread: they are given back to the system beside it.
    ~CameraJudgement()
    {
        if (!frameblocks::memoryCallsKeptOff())
            return;
        for (cv::Mat* m : {&judgement.frame, &judgement.align, &judgement.gray, &judgement.overlay})
            frameblocks::releaseElsewhere(std::move(*m));
    }
};

struct MainWindow::StepJudgements {
    std::vector<std::shared_ptr<CameraJudgement>> jobs;
    std::function<void()> then;
    int slot = -1;
    int currentStep = 0;
    quint64 round = 0;
    unsigned movedOn = 0;
    int runState = 0;
    int sent = 0;        // the cameras that went out (judged or not), by bit
    bool closed = false; // no camera more goes out
    bool finished = false;
    std::mutex lock;
    std::condition_variable allDone;
    size_t done = 0;
    void oneDone(CameraJudgement& job)
    {
        const std::lock_guard<std::mutex> hold(lock);
        job.answered = true;
        ++done;
        allDone.notify_all();
    }
    // Every camera went out and answered, or did not answer in time.
    bool complete()
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (!closed)
            return false;
        return std::all_of(jobs.begin(), jobs.end(), [](const auto& j) { return j->answered || j->stalled; });
    }
    // False when they did not within timeoutMs.
    bool waitAll(int timeoutMs)
    {
        std::unique_lock<std::mutex> hold(lock);
        return allDone.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return done == jobs.size(); });
    }
};

void MainWindow::judgeCameras(int s, const QVector<int>& cameras, std::function<void()> then)
{
    if (runState == 2) { // sampling judges nothing
        for (int c : cameras)
            RunAlgorithm(c, s);
        then();
        return;
    }
    const auto batch = openJudgement(std::move(then));
    batch->slot = s;
    for (int c : cameras)
        judgeCamera(batch, c, s);
    closeJudgement(batch);
}

std::shared_ptr<MainWindow::StepJudgements> MainWindow::openJudgement(std::function<void()> then)
{
    auto batch = std::make_shared<StepJudgements>();
    batch->then = std::move(then);
    batch->round = judgeRound_;
    batch->movedOn = movedOn_;
    batch->runState = runState;
    batch->currentStep = currentStep;
    judging_ = batch;
    return batch;
}

void MainWindow::judgeCamera(const std::shared_ptr<StepJudgements>& batch, int c, int s)
{
    if (c < 0 || c >= 8)
        return;
    int step = 0, slot = 0;
    if ((batch->sent >> c) & 1) {
        // A camera out early is judged on its newest frame: one that came
        // before the step's last camera had its frame goes out in place of
        // the one judged, as if the step had judged every camera then.
        std::shared_ptr<CameraJudgement> before;
        for (const auto& j : batch->jobs)
            if (j->camera == c && !j->superseded)
                before = j;
        if (!before || frameMark[c].seq <= before->frame.seq)
            return;
        before->superseded = true;
        step = before->step;
        slot = before->stepSlot;
    } else {
        batch->sent |= 1 << c;
        if (!beginCamera(c, s, &step, &slot, false))
            return;
        batch->slot = slot;
        batch->currentStep = currentStep;
    }
    newFrame[c] = false; // the view keeps the judged image
    CammerWidget* v = cameraViews[c];
    auto job = std::make_shared<CameraJudgement>();
    job->demo = demoFrame[c];
    job->camera = c;
    job->step = step;
    job->stepSlot = slot;
    job->frame = frameMark[c];
    // The frame is shared, not copied: takeFrames gives the grab side
    // other blocks while this one is read.
    job->judgement = v->recong->PrepareJudgement(step, v->curImage);
    job->trainedEpoch = v->recong->trainedEpoch[step];
    job->templateEpoch = v->templateEpoch[step].load();
    job->deadlineMs = platform::Clock::instance().runningMs() + kJudgementBoundMs;
    {
        const std::lock_guard<std::mutex> hold(batch->lock);
        batch->jobs.push_back(job);
    }
    if (!judgePool_)
        makeJudgePool();
    judgementsRunning_.push_back(job);
    CammerRecong* engine = v->recong.get();
    judgePool_->start([this, batch, job, engine, starts = judgementStarts] {
        // Nothing may leave the worker: an exception is this camera's failure.
        try {
            if (starts)
                starts(job->camera);
            if (!job->superseded)
                engine->Judge(job->judgement);
        } catch (...) {
            job->what = platform::detail::describeCurrentException();
            job->threw = true;
        }
        batch->oneDone(*job);
        QMetaObject::invokeMethod(this, [this, batch] { cameraJudged(batch); }, Qt::QueuedConnection);
    });
}

void MainWindow::judgementsOverdue()
{
    const auto batch = judging_;
    if (!batch || batch->finished)
        return;
    // While the process was stopped the judgement did not run either; a
    // pass that comes late because this thread was busy is no stop.
    const qint64 now = platform::Clock::instance().runningMs();
    bool stalled = false;
    {
        const std::lock_guard<std::mutex> hold(batch->lock);
        for (const auto& job : batch->jobs) {
            if (!job->answered && !job->stalled && now >= job->deadlineMs) {
                job->stalled = true;
                stalled = true;
            }
        }
    }
    if (stalled && batch->complete())
        finishJudgements(batch);
}

void MainWindow::releaseAnsweredJudgements()
{
    const auto before = judgementsRunning_.size();
    judgementsRunning_.erase(std::remove_if(judgementsRunning_.begin(), judgementsRunning_.end(),
                                            [](const std::shared_ptr<CameraJudgement>& j) {
                                                return j->over && j->answered;
                                            }),
                             judgementsRunning_.end());
    // Updates trained meanwhile take their place after this verdict's work.
    if (judgementsRunning_.size() != before && !updatesAfterJudgements_.empty())
        QMetaObject::invokeMethod(this, [this] { installUpdatesAfterJudgements(); }, Qt::QueuedConnection);
}

bool MainWindow::judgementsAllAnswered() const
{
    if (!judging_)
        return false;
    const std::lock_guard<std::mutex> hold(judging_->lock);
    return judging_->done == judging_->jobs.size();
}

int MainWindow::judgementsAnswered() const
{
    if (!judging_)
        return 0;
    const std::lock_guard<std::mutex> hold(judging_->lock);
    return int(judging_->done);
}

void MainWindow::closeJudgement(const std::shared_ptr<StepJudgements>& batch)
{
    if (judgingCloses)
        judgingCloses();
    bool none = false;
    {
        const std::lock_guard<std::mutex> hold(batch->lock);
        batch->closed = true;
        none = batch->jobs.empty();
    }
    if (none) { // no camera to judge: the verdict of what is there, as before
        batch->finished = true;
        if (judging_ == batch)
            judging_.reset();
        batch->then();
        return;
    }
    if (judgementsAwaited) {
        QElapsedTimer awaited;
        awaited.start();
        // A judgement that never ends (one that spins on a frame written
        // under it, say) ends the test program rather than hanging it.
        constexpr int kAwaitedMaxMs = 120000; // ample under a sanitizer on a loaded machine
        if (!batch->waitAll(kAwaitedMaxMs))
            qFatal("a camera's judgement did not answer within %d s while the test awaited it", kAwaitedMaxMs / 1000);
        judgementsAwaitedMs += double(awaited.nsecsElapsed()) / 1e6;
        finishJudgements(batch);
    } else if (batch->complete()) {
        // The cameras that went out early already answered.
        QMetaObject::invokeMethod(this, [this, batch] { cameraJudged(batch); }, Qt::QueuedConnection);
    }
}

bool MainWindow::judgingOpenFor(int slot) const
{
    return judging_ && !judging_->closed && judging_->slot == slot;
}

void MainWindow::dropJudging()
{
    const auto batch = std::move(judging_);
    judging_.reset();
    if (!batch || batch->finished)
        return;
    bool empty = false;
    {
        const std::lock_guard<std::mutex> hold(batch->lock);
        batch->closed = true;
        empty = batch->jobs.empty();
    }
    // Answered before it closed, no answer will come to finish it: its
    // frames and its cameras' template updates would be held for ever.
    if (!empty && batch->complete())
        QMetaObject::invokeMethod(this, [this, batch] { cameraJudged(batch); }, Qt::QueuedConnection);
}

void MainWindow::judgeStep(int slot)
{
    if (gisLost) {
        abandonSteps();
        return;
    }
    std::shared_ptr<StepJudgements> batch = judgingOpenFor(slot) ? judging_ : nullptr;
    if (batch && runState != batch->runState) {
        // Sampling began while the step's first cameras were out: their
        // answers would be dropped, the step ends without a verdict.
        qWarning().noquote() << "the run state changed while the step's cameras went out: no verdict";
        const int step = batch->currentStep;
        abandonSteps();
        stepEndedWithoutVerdict(step, LanStr(cycletext::kWhySampling));
        return;
    }
    if (!batch) {
        if (slot == redetectSlot) {
            judgedStart = stepStart[slot];
            redetectSlot = -1;
            redetectNow(redetectStep, [this] {
                if (roiEditor)
                    roiEditor->ReCheckJudged();
            });
            return;
        }
        if (runState == 2) { // sampling: every camera at once, here
            std::fill(newFrame, newFrame + 8, false); // the views keep the judged images
            QVector<int> cameras;
            for (int c : usedSlots())
                cameras << c;
            judgeCameras(slot, cameras, stepVerdict(slot));
            return;
        }
        batch = openStepJudgement(slot);
    }
    std::fill(newFrame, newFrame + 8, false); // the views keep the judged images
    for (int c : usedSlots())
        judgeCamera(batch, c, slot);
    if (batch->sent != 0 && !batch->jobs.empty())
        currentStep = batch->currentStep;
    closeJudgement(batch);
}

std::shared_ptr<MainWindow::StepJudgements> MainWindow::openStepJudgement(int slot)
{
    const auto batch = openJudgement(stepVerdict(slot));
    batch->slot = slot;
    return batch;
}

void MainWindow::judgeFreshCameras(int slot)
{
    if (gisLost || runState == 2 || slot == redetectSlot)
        return;
    if (!judgingOpenFor(slot)) {
        if (judging_ || trainingHolds(slot))
            return;
        bool any = false;
        for (int c : usedSlots())
            any = any || (cameraViews[c] && takenAfter(c, stepStart[slot]));
        if (!any)
            return;
        openStepJudgement(slot);
    } else if (trainingHolds(slot) || runState != judging_->runState) {
        return; // the rest once the training is in (or the step ends)
    }
    // The step becomes the current one when its last camera goes out, as
    // when every camera went out at once.
    const int current = currentStep;
    const auto batch = judging_;
    for (int c : usedSlots()) {
        if (!cameraViews[c] || !takenAfter(c, stepStart[slot]))
            continue;
        judgeCamera(batch, c, slot);
        if (gisLost || judging_ != batch)
            break;
    }
    currentStep = current;
}

void MainWindow::makeJudgePool()
{
    judgePool_ = new QThreadPool(this);
    const int n = qMax(2, QThread::idealThreadCount());
    judgePool_->setMaxThreadCount(n);
    judgePool_->setExpiryTimeout(-1); // no thread made anew at a cycle
    // Its threads made now, not as a cycle's cameras first go out together
    // (a thread's stack is a map, which waits for the address-space lock):
    // each first job waits, boundedly, until every thread has one.
    auto started = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < n; ++i)
        judgePool_->start([started, go] {
            started->release();
            go->tryAcquire(1, 1000);
        });
    started->tryAcquire(n, 1000);
    go->release(n);
}

bool MainWindow::judgementReads(const uchar* data) const
{
    for (const auto& job : judgementsRunning_)
        if (job->judgement.frame.data == data)
            return true;
    return false;
}

bool MainWindow::judgesCamera(int slot) const
{
    for (const auto& j : judgementsRunning_)
        if (j->camera == slot)
            return true;
    return false;
}

int MainWindow::judgingSlot() const
{
    return judging_ ? judging_->slot : -1;
}

void MainWindow::cameraJudged(const std::shared_ptr<StepJudgements>& batch)
{
    if (batch->finished) {
        releaseAnsweredJudgements(); // a late answer gives its frame back
        return;
    }
    if (!batch->complete())
        return;
    const host::PassScope pass; // the verdict's boxes after it, as in a pass
    finishJudgements(batch);
}

void MainWindow::finishJudgements(const std::shared_ptr<StepJudgements>& batch)
{
    batch->finished = true;
    if (judging_ == batch)
        judging_.reset();
    // A judgement that did not answer still reads its frame and its
    // camera's models: both stay held until it answers.
    for (const auto& job : batch->jobs)
        job->over = true;
    releaseAnsweredJudgements();
    // What happened since the step's cameras went out (and the operator's
    // words for it).
    QString movedOn, why;
    if (batch->round != judgeRound_) {
        movedOn = QStringLiteral("the step was ended");
    } else if (leavingProgram || batch->movedOn != movedOn_) {
        movedOn = QStringLiteral("a restore, a reset or leaving came");
        why = LanStr(cycletext::kWhyRestore);
    } else if (runState != batch->runState) {
        movedOn = QStringLiteral("the run state changed");
        why = LanStr(cycletext::kWhySampling);
    }
    // Each camera's last judgement, in camera order (outputs, journal rows
    // and counts as when every camera went out at once).
    std::vector<std::shared_ptr<CameraJudgement>> judged;
    for (const auto& job : batch->jobs)
        if (!job->superseded)
            judged.push_back(job);
    std::stable_sort(judged.begin(), judged.end(),
                     [](const auto& a, const auto& b) { return a->camera < b->camera; });
    for (const auto& job : judged) {
        CammerWidget* v = cameraViews[job->camera];
        if (!movedOn.isEmpty())
            break;
        if (!v || !v->recong || v->inspectionEpoch[job->step].load() != job->judgement.inspectionEpoch
            || !v->recong->Current(job->trainedEpoch, job->templateEpoch, job->step)) {
            movedOn = QStringLiteral("camera %1's regions, models or templates changed").arg(job->camera + 1);
            why = LanStr(cycletext::kWhyCameraChanged).arg(job->camera + 1);
        }
    }
    if (!movedOn.isEmpty()) {
        qWarning().noquote() << "judgement answered after" << movedOn << ": dropped, no verdict";
        // A step still under way ends without a verdict, the clamp
        // prohibited, and the journal says why (what ended it otherwise, a
        // loss, a stop, a start, is journaled or shown as itself).
        if (batch->round == judgeRound_) {
            abandonSteps();
            stepEndedWithoutVerdict(batch->currentStep, why);
        }
        return;
    }
    currentStep = batch->currentStep;
    for (const auto& job : judged) {
        const int c = job->camera;
        CammerWidget* v = cameraViews[c];
        if (saveOriginalImages && !job->demo) // a demonstration picture is no raw frame
            stageRawFrame(c, job->step, job->judgement.frame);
        // No answer in time (its answer, should it come, is dropped) or one
        // that threw: as a judgement that cannot be made, NG, told and
        // journaled.
        const bool noAnswer = job->stalled && !job->answered;
        if (noAnswer || job->threw) {
            const QString why =
                noAnswer ? LanStr(cycletext::kJudgementNoAnswer).arg(kJudgementBoundMs / 1000) : job->what;
            v->allOK = false;
            v->judgementFailure[job->step] = LanStr(cycletext::kJudgementFailedReason).arg(why);
            const QString text = LanStr(cycletext::kJudgementFailed).arg(c + 1).arg(job->step + 1).arg(why);
            qWarning().noquote() << text;
            InsertRecord(text);
        } else {
            v->judgementFailure[job->step].clear();
            v->recong->ApplyJudgement(job->judgement);
        }
        // The view shows the judged frame, as a judgement in place leaves it.
        const cv::Mat& frame = job->judgement.frame;
        if (!frame.empty())
            v->showImage = gSource == -1 || gSource == 1 ? frame : frame.clone();
        judgedMark[c] = job->frame;
        judgedStepOf[c] = job->stepSlot;
        judgedFrame_[c] = frame;
        endCamera(c, job->step, job->stepSlot);
    }
    batch->then();
    for (cv::Mat& m : judgedFrame_)
        m.release();
}

void MainWindow::stepEndedWithoutVerdict(int step, const QString& why)
{
    if (leavingProgram || recordsClosed || why.isEmpty())
        return;
    InsertRecord(LanStr(cycletext::kStepWithoutVerdict).arg(step + 1).arg(why));
}

void MainWindow::stageRawFrame(int c, int step, const cv::Mat& frame)
{
    CammerWidget* v = cameraViews[c];
    if (!v || frame.empty())
        return;
    const QString path = QStringLiteral("./originalimage/cammer%1%2/template%3.bmp")
                             .arg(c + 1)
                             .arg(step + 1)
                             .arg(platform::now().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")));
    // The buffer itself, not a copy: takeFrames gives the view another one
    // before the next frame would overwrite it.
    fillFramePool(c);
    if (!rawWriter.stage({frame, path, gisColor})) {
        qWarning().noquote() << "raw frame skipped, the writer is behind:" << path;
        if (!rawSkipShown) {
            rawSkipShown = true;
            InsertRecord(LanStr(cycletext::kRawFramesSkipped));
            host::showWarningLater(LanStr(cycletext::kRawFramesSkipped));
        }
        return;
    }
    if (!rawFlushQueued) {
        rawFlushQueued = true;
        // After the verdict and its outputs: this event ends with them.
        QMetaObject::invokeMethod(
            this,
            [this] {
                rawFlushQueued = false;
                rawWriter.flush();
            },
            Qt::QueuedConnection);
    }
}

void MainWindow::rawFrameResult(const QString& path, const QString& error)
{
    const QString folder = QFileInfo(path).path();
    if (error.isEmpty()) {
        rawFailedFolders.remove(folder);
        rawSkipShown = false;
        return;
    }
    qWarning().noquote() << "raw frame not saved:" << error;
    if (rawFailedFolders.contains(folder))
        return;
    rawFailedFolders.insert(folder);
    const QString text = LanStr(cycletext::kRawFrameNotSaved).arg(QDir::cleanPath(path));
    InsertRecord(text);
    host::showWarningLater(text);
}

void MainWindow::resultImageResult(const QString& path, const QString& error)
{
    // A pass that failed as a whole has no folder: it is told as one.
    const QString folder = path.isEmpty() ? QString() : QFileInfo(path).path();
    if (error.isEmpty()) {
        resultFailedFolders.remove(folder);
        return;
    }
    if (resultFailedFolders.contains(folder))
        return;
    resultFailedFolders.insert(folder);
    // The writer logged the system's words; the operator reads the file, or
    // the cause when a whole pass failed.
    const QString text =
        LanStr(cycletext::kResultImageNotSaved).arg(path.isEmpty() ? systemcause::text(error) : QDir::cleanPath(path));
    InsertRecord(text);
    host::showWarningLater(text);
}

void MainWindow::ReCheck()
{
    const WizardPara& p = P();
    const int last = mode() == ProcMultiDetect ? gDNum - 1 : 1;
    const int i = twoMold() ? (currentStep & 1) : currentStep;
    if (i < 0 || i >= 8)
        return;
    pendingCameras[i] = 0;
    if (i == last && (!p.pre_cut || recheckCount[i] == 0))
        IO().IOSetOut(0, 1);
    IO().IOFlashOut();
    const int step = currentStep;
    if (!p.step_enabled[step]) {
        CheckNG();
        return;
    }
    QVector<int> cameras;
    for (int c : usedSlots()) {
        pendingCameras[i] |= 1 << c;
        cameras << c;
    }
    judgeCameras(step, cameras, [this] { CheckNG(); });
}

void MainWindow::resultsOK(bool zeroValues)
{
    for (int c : usedSlots()) {
        CammerWidget* v = cameraViews[c];
        if (!v)
            continue;
        v->allOK = true;
        for (int s = 0; s < gDNum && s < 8; ++s) {
            v->judgementFailure[s].clear();
            std::fill(v->roiOK[s], v->roiOK[s] + kRegionCount, true);
            if (zeroValues)
                std::fill(v->roiValue[s], v->roiValue[s] + kRegionCount, 0);
        }
    }
}

void MainWindow::ResetRun()
{
    resultsOK(true);
    for (int s = 0; s < gDNum && s < 8; ++s)
        countdown[s] = 0;
}

// The alarm reset: only prohibitions reach the board before the verdict, and
// the step is judged again on frames taken after the reset.
void MainWindow::ReDetect()
{
    const WizardPara& p = P();
    const int s = currentStep;
    if (s < 0 || s >= 8)
        return;
    const int g = twoMold() ? (s & 1) : s;
    const int last = mode() == ProcMultiDetect ? gDNum - 1 : 1;
    if (mode() != ProcStandardNoRecheck) {
        if (g == last && !p.cut_clamp_on_mold_alarm)
            IO().IOSetOut(0, 1);
        else if (g == 0 && !p.enable_cutoff_ontime && !p.enable_stop_not_alarm && !p.cut_ejector_on_prod_alarm)
            IO().IOSetOut(1, 1);
    }
    IO().IOFlashOut();
    stepStart[g] = startingNow();
    // Without cameras no frame comes by itself: a trial's re-check judges
    // the next demonstration picture, as if the operator had cleared the mold.
    if (judgesStoredPictures())
        loadDemoImage();
    redetectSlot = g;
    redetectStep = s;
    requestJudgement(g);
}

void MainWindow::redetectNow(int s, std::function<void()> then)
{
    const WizardPara& p = P();
    ResetRun();
    const int g = twoMold() ? (s & 1) : s;
    pendingCameras[g] = 0;
    QVector<int> cameras;
    for (int c : usedSlots()) {
        if (!cameraViews[c] || cameraViews[c]->noDetect[s])
            continue;
        cameras << c;
        if (p.step_enabled[s]) {
            pendingCameras[g] |= 1 << c;
            if (stepSaveCode[c][s] == 3)
                stepSaveCode[c][s] = 7;
        }
    }
    judgeCameras(s, cameras, [this, then] {
        tempCheckLatch = 1;
        CheckNG();
        if (then)
            then();
    });
}
