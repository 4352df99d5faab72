// Trainings of the cycle on threads of their own: the automatic template
// update after an OK cycle and the retraining after template sampling. The
// GUI thread only takes their inputs and puts their answers in place; no
// step is judged while a retraining of it runs. An automatic update waits
// for nobody: its step is judged on the template and models in force until
// it is installed, which happens as soon as it is trained and no judgement
// of its camera is out; its bitmap goes to the disk on the writer of
// bitmaps afterwards, so no verdict waits for the disk. The cameras' updates
// are trained one after the other: side by side they would take most of the
// processors, and their large buffers the process's address-space lock,
// from the cameras and the judging.
#include "camera/cammerwidget.h"
#include "inspection/cammerrecongnize.h"
#include "inspection/paramroi.h"
#include "monitor/mainwindow.h"
#include "netlink/network.h"
#include "monitor/trainingtexts.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/systemcause.h"
#include "params/procedures.h"
#include "params/wizardpara.h"
#include "platform/background.h"
#include "platform/latestfilewriter.h"
#include "platform/host.h"
#include "platform/tsanhandover.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <algorithm>
#include <deque>
#include <cstdio>
#include <stdexcept>

struct MainWindow::Training {
    int slot = -1;
    std::vector<StepTrainingInput> inputs;
    // The automatic update of template 0 of updateStep from the judged frame.
    int updateStep = -1;
    cv::Mat frame; // shared with the view until the job is done
    bool colour = false;
    bool greyHue = false;
    QByteArray bitmap; // the updated template's file, made on the job's thread
    unsigned movedOn = 0; // the window's epoch when it started (templatesMovedOn)
    bool afterStart = false; // one of the start's trainings: the next camera's follows it
    bool updateEnded = false; // an update whose training answered: the next waiting one may start
    unsigned queuedEpoch = 0; // of the update's step's templates when it was asked
    // Answers.
    std::vector<StepTraining> trained;
    cv::Mat plane;
    bool threw = false; // the work ended in an exception: nothing of it is used
    QString what;
};

bool MainWindow::frameHeld(const uchar* data) const
{
    if (!data)
        return false;
    for (const auto& job : trainings_)
        if (job->frame.data == data)
            return true;
    for (const auto& job : updatesWaiting_)
        if (job->frame.data == data)
            return true;
    if (judgementReads(data))
        return true;
    // The reporting link reads a shared camera frame on its own thread.
    return rawWriter.holds(data) || resultComposer.holds(data) || (gpNet && gpNet->holdsFrame(data));
}

bool MainWindow::trainingCovers(int slot) const
{
    const int mode = gpWPara ? gpWPara->procedure : 0;
    const bool twoMold = mode == ProcTwoColor || mode == ProcTurntable;
    for (const auto& job : trainings_) {
        if (job->updateStep >= 0)
            continue; // the template and models in force still agree
        for (const StepTrainingInput& in : job->inputs)
            if (in.step == slot || (twoMold && (in.step & 1) == slot))
                return true;
    }
    return false;
}

void MainWindow::trainInBackground(const QVector<int>& steps)
{
    for (int c : usedSlots())
        trainCameraInBackground(c, steps, true);
}

void MainWindow::trainCameraInBackground(int slot, const QVector<int>& steps, bool shapes)
{
    CammerWidget* v = slot >= 0 && slot < 8 ? cameraViews[slot] : nullptr;
    if (!v || !v->recong || steps.isEmpty())
        return;
    auto job = std::make_shared<Training>();
    job->slot = slot;
    for (int s : steps)
        if (s >= 0 && s < 8)
            job->inputs.push_back(v->recong->TrainingInput(s, shapes, true));
    job->movedOn = movedOn_;
    startTraining(job);
}

bool MainWindow::trainingHolds(int slot)
{
    if (trainingCovers(slot))
        return true;
    // Sampling judges nothing; its end trains every step.
    if (slot < 0 || slot >= 8 || !gpWPara || runState == 2)
        return false;
    // The step this slot judges now (the two-mold procedures: of the pair chosen).
    const int mode = gpWPara->procedure;
    const int step = (mode == ProcTwoColor || mode == ProcTurntable) ? slot + (leftMoldActive == 0 ? 2 : 0) : slot;
    if (step >= gDNum || !gpWPara->step_enabled[step])
        return false;
    bool held = false;
    for (int c : usedSlots()) {
        CammerWidget* v = cameraViews[c];
        if (!v || !v->recong || v->stepRefused[step])
            continue;
        if (v->recong->TrainedOnTemplates(step) && !retrainDue_[c][step])
            continue;
        held = true;
        trainCameraInBackground(c, {step}, true);
    }
    return held;
}

bool MainWindow::judgedForUpdate(int slot, int verdictsBefore) const
{
    if (verdicts == verdictsBefore || lastVerdictNG || runState != 1 || gFromTrain || regionCheckDue)
        return false;
    if (slot < 0 || slot >= 8)
        return false;
    for (int c : usedSlots()) {
        const CammerWidget* v = cameraViews[c];
        if (!v || !v->allOK || judgedStepOf[c] != slot || judgedFrame_[c].empty()
            || !judgedMark[c].after(stepStart[slot]))
            return false;
    }
    return true;
}

void MainWindow::templatesMovedOn()
{
    ++movedOn_;
    // The updates not started yet are of what is left behind.
    std::deque<std::shared_ptr<Training>> dropped;
    dropped.swap(updatesWaiting_);
    for (const auto& job : dropped)
        disposeOffThisThread(job);
}

int MainWindow::trainingsRunning() const { return int(trainings_.size() + updatesWaiting_.size()); }

bool MainWindow::updateTraining() const
{
    return std::any_of(trainings_.begin(), trainings_.end(),
                       [](const auto& job) { return job->updateStep >= 0 && !job->updateEnded; });
}

void MainWindow::startWaitingUpdate()
{
    while (!updateTraining() && !updatesWaiting_.empty()) {
        const std::shared_ptr<Training> job = updatesWaiting_.front();
        updatesWaiting_.pop_front();
        CammerWidget* v = cameraViews[job->slot];
        // The operator's change of the step's templates meanwhile stays (a
        // restore, a reset or leaving emptied the queue: templatesMovedOn).
        if (!v || !v->recong || v->templateEpoch[job->updateStep].load() != job->queuedEpoch) {
            disposeOffThisThread(job);
            continue;
        }
        // The template and settings in force now, beside the frame judged then.
        job->inputs.push_back(v->recong->TrainingInput(job->updateStep, true, true));
        startTraining(job);
    }
}

void MainWindow::retrainForSettings(int slot, int step)
{
    CammerWidget* v = slot >= 0 && slot < 8 ? cameraViews[slot] : nullptr;
    if (!v || !v->isComplete() || !v->recong || step < 0 || step >= 8)
        return;
    // A training under way was taken from the old settings: it no longer fits.
    ++v->recong->trainedEpoch[step];
    retrainDue_[slot][step] = true;
    // A confirmation asks shape and models of each step one after the
    // other: they are trained together, once.
    if (settingsTrainingQueued_)
        return;
    settingsTrainingQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { startSettingsTrainings(); }, Qt::QueuedConnection);
}

void MainWindow::startSettingsTrainings()
{
    settingsTrainingQueued_ = false;
    for (int c : usedSlots()) {
        QVector<int> steps;
        for (int s = 0; s < 8; ++s) {
            if (!retrainDue_[c][s])
                continue;
            bool running = false; // one answering late trains again on what is there now
            for (const auto& job : trainings_)
                for (const StepTrainingInput& in : job->inputs)
                    running = running || (job->slot == c && in.step == s);
            if (!running)
                steps << s;
        }
        trainCameraInBackground(c, steps, true);
    }
}

void MainWindow::updateTemplatesInBackground(int step)
{
    for (int c : usedSlots()) {
        CammerWidget* v = cameraViews[c];
        if (!v || !v->recong || judgedFrame_[c].empty())
            continue;
        // Cycles faster than a training would pile trainings up; the one on
        // its way is of a frame of a moment ago.
        const auto ofCamera = [c](const auto& job) { return job->slot == c && job->updateStep >= 0; };
        const bool updating = std::any_of(trainings_.begin(), trainings_.end(), ofCamera)
            || std::any_of(updatesWaiting_.begin(), updatesWaiting_.end(), ofCamera);
        if (updating) {
            qInfo().noquote() << QStringLiteral("camera %1: template update left out, the previous one is still on its way")
                                     .arg(c + 1);
            continue;
        }
        fillFramePool(c);
        auto job = std::make_shared<Training>();
        job->slot = c;
        job->updateStep = step;
        job->frame = judgedFrame_[c]; // the frame judged, not copied: the grab side writes other blocks meanwhile
        job->colour = gisColor;
        job->greyHue = gisGrayHue;
        job->movedOn = movedOn_;
        job->queuedEpoch = v->templateEpoch[step].load();
        updatesWaiting_.push_back(job);
    }
    startWaitingUpdate();
}

void MainWindow::startTraining(const std::shared_ptr<Training>& job)
{
    trainings_.push_back(job);
    platform::runInBackground<bool>(
        this,
        [job, starts = trainingStarts] {
            // Nothing waits for an update: as the writers, it gives way to
            // the cycle, the board and the cameras on a busy panel (not
            // idle work, which could hold a lock of the process for long).
            if (job->updateStep >= 0)
                platform::becomeBackgroundThread("templateupdate");
            if (starts)
                starts();
            if (job->updateStep >= 0) {
                TSAN_HANDOVER_READS_BLOCK(job->frame); // read inside Qt and OpenCV below
                // Only made here: the writer of bitmaps puts it on the disk
                // once the template is installed.
                job->bitmap = CammerData::EncodeBitmap(job->frame);
                if (job->bitmap.isEmpty())
                    throw std::runtime_error("the template's bitmap cannot be made");
                job->plane = CammerData::PlaneOf(job->frame, job->colour, job->greyHue);
                for (StepTrainingInput& in : job->inputs) {
                    if (in.step != job->updateStep)
                        continue;
                    if (in.shape)
                        in.positionPlane = job->plane;
                    if (in.planesFromSlot0 && !in.planes.empty()) {
                        in.planes[0] = job->plane;
                    } else {
                        in.planes.insert(in.planes.begin(), job->plane);
                        in.planesFromSlot0 = true;
                    }
                }
            }
            for (const StepTrainingInput& in : job->inputs)
                job->trained.push_back(CammerRecong::Train(in));
            if (job->updateStep >= 0)
                TSAN_HANDOVER_READS_BLOCK(job->frame); // its plane read until here
            return true;
        },
        [this, job](bool) { trainingDone(job); },
        [this, job](const QString& what) {
            job->threw = true;
            job->what = what;
            trainingDone(job);
        });
}

void MainWindow::trainingFailed(const std::shared_ptr<Training>& job)
{
    const int c = job->slot;
    if (c < 0 || c >= 8)
        return;
    qWarning().noquote() << QStringLiteral("camera %1: training failed: %2").arg(c + 1).arg(job->what);
    if (job->updateStep >= 0) {
        // The template and its training stay as they were: they still agree.
        if (!updateFailTold_[c]) {
            updateFailTold_[c] = true;
            const QString text = LanStr(trainingtext::kUpdateFailed)
                                     .arg(c + 1)
                                     .arg(job->updateStep + 1)
                                     .arg(systemcause::text(job->what));
            InsertRecord(text);
            host::showWarningLater(text);
        }
        return;
    }
    // The models in force are not those asked for: the steps are not judged
    // until a training of them is in place (tried again by the next judgement).
    QStringList texts;
    bool judging = false;
    for (const StepTrainingInput& in : job->inputs) {
        if (in.step < 0 || in.step >= 8)
            continue;
        retrainDue_[c][in.step] = true;
        if (!trainingFailTold_[c][in.step]) {
            trainingFailTold_[c][in.step] = true;
            texts << LanStr(trainingtext::kTrainingFailed)
                         .arg(c + 1)
                         .arg(in.step + 1)
                         .arg(systemcause::text(job->what));
        }
        const int mode = gpWPara ? gpWPara->procedure : 0;
        const int l = (mode == ProcTwoColor || mode == ProcTurntable) ? (in.step & 1) : in.step;
        judging = judging || awaitingFrames[l] || recheckPending;
    }
    for (const QString& text : texts) {
        InsertRecord(text);
        host::showWarningLater(text);
    }
    if (judging)
        abandonSteps(); // a step waiting for this training ends without a verdict, the clamp prohibited
}

// The installed template's bitmap goes to the disk on the writer of
// bitmaps: written beside its name, synced, renamed over it, the folder
// synced, so that a cut leaves the old bitmap or the new one whole, and the
// start trains on what it finds. A newer update of the file replaces one not
// yet written, and a template the operator writes drops it.
void MainWindow::writeUpdatedTemplate(int slot, int step, const QString& path, const QByteArray& bitmap)
{
    CammerWidget* v = cameraViews[slot];
    const unsigned epoch = v->templateEpoch[step].load();
    const unsigned movedOn = movedOn_;
    MainWindow* self = this;
    platform::bitmapFiles().write(
        path, bitmap,
        [self, slot, step, path, epoch, movedOn](platform::LatestFileWriter::Outcome outcome, const QString& error) {
            // On the writer's thread, which outlives the window: the answer
            // is taken on the GUI thread by the window, if it is still there.
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app, [self, slot, step, path, epoch, movedOn, outcome, error] {
                    if (gpWin == self)
                        self->updatedTemplateWritten(slot, step, path, epoch, movedOn, outcome, error);
                },
                Qt::QueuedConnection);
        });
}

void MainWindow::updatedTemplateWritten(int slot, int step, const QString& path, unsigned epoch, unsigned movedOn,
                                        platform::LatestFileWriter::Outcome outcome, const QString& error)
{
    using Outcome = platform::LatestFileWriter::Outcome;
    CammerWidget* v = slot >= 0 && slot < 8 ? cameraViews[slot] : nullptr;
    if (!v || outcome == Outcome::Replaced)
        return;
    if (outcome == Outcome::Written) {
        v->templateWriteFailed = false;
        NotifyTempPic(path);
        return;
    }
    qWarning().noquote() << "updated template not written:" << path << error;
    // Told once, until a template is written again.
    if (!v->templateWriteFailed) {
        v->templateWriteFailed = true;
        CammerData::TellBitmapFailures({LanStr(kLanTemplateNotWritten).arg(slot + 1).arg(step + 1)});
    }
    // Memory goes back to what the disk holds, unless the step's templates
    // moved on since (a newer update, whose own write answers for it, or the
    // operator's): the step is trained on it before it is judged again.
    if (v->templateEpoch[step].load() != epoch || movedOn != movedOn_)
        return;
    v->ReloadTemplates(step);
    ++v->recong->trainedEpoch[step];
    retrainDue_[slot][step] = true;
}

void MainWindow::trainViewsAfterStart()
{
    startTrainingQueue_.clear();
    for (int c : usedSlots())
        startTrainingQueue_.push_back(c);
    trainNextAfterStart();
}

void MainWindow::trainNextAfterStart()
{
    while (!startTrainingQueue_.empty()) {
        const int c = startTrainingQueue_.front();
        startTrainingQueue_.erase(startTrainingQueue_.begin());
        CammerWidget* v = cameraViews[c];
        if (!v || !v->recong || !gpWPara)
            continue;
        auto job = std::make_shared<Training>();
        job->slot = c;
        job->afterStart = true;
        for (int s = 0; s < 8; ++s) {
            if (!gpWPara->step_enabled[s] || v->stepRefused[s] || v->recong->TrainedOnTemplates(s))
                continue;
            bool running = false; // a judgement that came first started it already
            for (const auto& other : trainings_)
                for (const StepTrainingInput& in : other->inputs)
                    running = running || (other->slot == c && in.step == s);
            if (!running)
                job->inputs.push_back(v->recong->TrainingInput(s, true, true));
        }
        if (job->inputs.empty())
            continue;
        job->movedOn = movedOn_;
        startTraining(job);
        return;
    }
}

void MainWindow::installUpdatesAfterJudgements()
{
    std::vector<std::shared_ptr<Training>> due;
    due.swap(updatesAfterJudgements_);
    for (const auto& job : due)
        trainingDone(job); // one whose camera is judged again waits again
}

void MainWindow::disposeOffThisThread(const std::shared_ptr<Training>& job)
{
    platform::runInBackground<bool>(
        nullptr,
        [job] {
            job->trained.clear();
            job->inputs.clear();
            job->frame.release();
            job->plane.release();
            return true;
        },
        nullptr);
}

void MainWindow::trainingDone(const std::shared_ptr<Training>& job)
{
    if (job->updateStep >= 0 && !job->updateEnded) {
        job->updateEnded = true;
        // Started from the event loop: this answer is in place first.
        QMetaObject::invokeMethod(this, [this] { startWaitingUpdate(); }, Qt::QueuedConnection);
    }
    if (job->updateStep >= 0 && !job->threw && judgesCamera(job->slot)) {
        updatesAfterJudgements_.push_back(job);
        return;
    }
    trainings_.erase(std::remove(trainings_.begin(), trainings_.end(), job), trainings_.end());
    if (job->afterStart) // after this answer is in place, whatever it was
        QMetaObject::invokeMethod(this, [this] { trainNextAfterStart(); }, Qt::QueuedConnection);
    // What the job still holds (its frame, and the models it replaces) is
    // given back to the system off this thread.
    struct Dispose {
        MainWindow* window;
        std::shared_ptr<Training> job;
        ~Dispose() { window->disposeOffThisThread(job); }
    } dispose{this, job};
    if (job->threw) {
        trainingFailed(job);
        return;
    }
    CammerWidget* v = job->slot >= 0 && job->slot < 8 ? cameraViews[job->slot] : nullptr;
    if (!v || !v->recong)
        return;
    bool installed = false; // the updated template took its place
    QString updatedPath;
    if (job->updateStep >= 0) {
        const int s = job->updateStep;
        const StepTrainingInput& in = job->inputs.front();
        if (paramSavesHeld()) {
            // A restored group waits for its restart: its folders stay, and
            // the previous template and its training with them. Told once.
            if (!v->templateWriteFailed) {
                v->templateWriteFailed = true;
                CammerData::TellBitmapFailures({paramSavesHeldText()});
            }
            return;
        }
        if (v->templateEpoch[s].load() != in.templateEpoch || job->movedOn != movedOn_) {
            // The operator changed the step's templates meanwhile, or a
            // restore, a reset or leaving came: what they left stays.
        } else {
            updatedPath = QFileInfo(QStringLiteral("%1/template0.bmp").arg(v->Folder(s))).absoluteFilePath();
            // The plane replaced goes with the job, given back off this thread.
            cv::Mat replaced = v->templateImages[s].empty() ? cv::Mat() : v->templateImages[s][0];
            v->InstallTemplatePlane(s, 0, job->plane);
            job->plane = replaced;
            installed = true;
            updateFailTold_[job->slot] = false;
            // The training below is of this template.
            for (StepTraining& t : job->trained)
                if (t.step == s)
                    t.templateEpoch = v->templateEpoch[s].load();
        }
    }
    QVector<int> again;
    for (size_t i = 0; i < job->trained.size() && i < job->inputs.size(); ++i) {
        const StepTrainingInput& in = job->inputs[i];
        if (job->movedOn != movedOn_) {
            // A restore, a reset or leaving began meanwhile: nothing of it is
            // installed, and the step is trained before it is judged again.
            if (in.step >= 0 && in.step < 8 && in.step != job->updateStep)
                retrainDue_[job->slot][in.step] = true;
            continue;
        }
        const bool fits = in.step == job->updateStep
            ? installed && v->recong->trainedEpoch[in.step] == in.trainedEpoch
            : v->recong->Current(in.trainedEpoch, in.templateEpoch, in.step);
        if (fits) {
            v->recong->Install(std::move(job->trained[i])); // the job keeps the models replaced
            if (in.step >= 0 && in.step < 8)
                retrainDue_[job->slot][in.step] = trainingFailTold_[job->slot][in.step] = false;
        } else if (in.step != job->updateStep || installed)
            again << in.step; // trained on what changed meanwhile: once more on what is there now
    }
    // Its file after it: a write the disk refuses takes memory back to the disk.
    if (installed)
        writeUpdatedTemplate(job->slot, job->updateStep, updatedPath, job->bitmap);
    if (again.isEmpty())
        return;
    auto next = std::make_shared<Training>();
    next->slot = job->slot;
    next->movedOn = movedOn_;
    for (int s : again)
        next->inputs.push_back(v->recong->TrainingInput(s, true, true));
    startTraining(next);
}
