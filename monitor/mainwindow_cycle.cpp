// The heart-beat of the monitoring cycle: the 3 ms pass that takes the
// frames, watches the inputs and starts the detection steps, the step
// countdowns, debouncing, the no-input watchdog, the one-second frame check
// and the manual and simulated triggers.
#include "cameradriver/frameblocks.h"
#include "cameradriver/cameraloss.h"
#include "editor/drawroiwidget.h"
#include "monitor/controlport.h"
#include "monitor/cycletexts.h"
#include "monitor/cycleview.h"
#include "monitor/led.h"
#include "monitor/mainwindow.h"
#include "monitor/iostatuswidget.h"
#include "monitor/placeholders.h"
#include "monitor/titlebar.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/procedures.h"
#include "params/wizardpara.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/tsanhandover.h"
#include "widgets/msgbox.h"
#include "widgets/repaintpacer.h"

#include <QImage>
#include <QTimer>
#include <algorithm>
#include <opencv2/core.hpp>

namespace {

const WizardPara& P() { return *gpWPara; }
ControlPort& IO() { return *gpControlIO; }
int mode() { return gpWPara->procedure; }
bool twoMold() { return mode() == ProcTwoColor || mode() == ProcTurntable; }

qint64 nowMs() { return platform::Clock::instance().monotonicMs(); }

int usedMask()
{
    int all = 0;
    for (int c : usedSlots())
        all |= 1 << c;
    return all;
}

} // namespace

// ---- the pass ---------------------------------------------------------------

void MainWindow::Run()
{
    const host::PassScope pass; // no box may hold the pass
    // However the pass ends, the inputs it did not read forget what the
    // board reported of them meanwhile, or keep their edges for the pass
    // after the step under way.
    struct InputsDone {
        MainWindow* window;
        ~InputsDone() { window->inputsDone(); }
    } inputsDone{this};
    // White balance after start-up and recovery; a lost camera holds the
    // clamp prohibited on every pass while its recovery works off this
    // thread, retried every 3 s.
    const bool lost = gisLost;
    const int next = CameraWatch::instance().runStep();
    if (lost) {
        lossSeen = true;
        abandonSteps();
        watchdogTimer->stop();
        runTimer->start(next);
        return;
    }
    if (lossSeen) {
        lossSeen = false;
        camerasBack();
    }

    // A pass that comes late means the process did not run: the grab threads
    // did not either, and that time does not count against their frames.
    const qint64 now = nowMs();
    if (lastPassMs > 0 && now - lastPassMs > kLatePassMs) {
        const qint64 late = now - lastPassMs - 3;
        for (qint64& d : freshDeadlineMs)
            d += late;
        cameraRoundDeadlineMs += late;
    }
    lastPassMs = now;
    judgementsOverdue();

    std::fill(newFrame, newFrame + 8, false);
    takeFrames();
    if (!gisLost)
        serveWaitingSteps();
    if (gisLost) {
        lossSeen = true;
        abandonSteps();
        runTimer->start(3);
        return;
    }

    if (displayState == 2) {
        alarmResetWatch();
    } else if (recheckPending) {
        const int i = twoMold() ? (currentStep & 1) : currentStep;
        if (recheckCount[i] > 0 && !judging_ && !trainingHolds(i)) { // judged with the training of its templates
            --recheckCount[i];
            ReCheck();
        }
        watchdogTimer->stop();
    } else {
        normalPass();
    }

    showLiveFrames();
    IO().IOFlashOut();
    if (ioStatusWidget) {
        // The title bar follows the board also while the band is hidden.
        ioStatusWidget->pushStates();
        repaintpacer::request(ioStatusWidget);
    }
    followRunState();
    // The title bar is told what changed (rows, lamps, run state) and its
    // parts repaint themselves then; painting it whole at every refresh
    // would redraw the same pixels.
    feedCameraRows();
    resultComposer.flushParked(false); // what a busy lock held back
    runTimer->start(3);
}

MainWindow::FrameMark MainWindow::startingNow() const { return {frameSerial, nowMs()}; }

void MainWindow::emptyCameraRound()
{
    cameraTriggerSet = 0;
    cameraRoundOpenMs = nowMs();
}

void MainWindow::takeFrames()
{
    const bool external = P().use_external_trigger != 0;
    if (external && displayState == 2)
        cameraRoundOpenMs = nowMs(); // frames the cameras take during the alarm count for no round
    for (int j : usedSlots()) {
        CammerWidget* v = cameraViews[j];
        if (!v || v->curImage.empty() || v->recvImage->size() < size_t(gColorLen))
            continue;
        // The frame changes hands with a free block: no copy and no scan of
        // it on this thread (its mean came with it). A live view that only
        // shows the current frame gives its block back at once and shows the
        // new one (no paint comes between): two blocks a camera, as a copy
        // took; else one of the pool that nothing reads any more.
        const bool showsLive = gSource == -1 || gSource == 1;
        const cv::Mat& cur = v->curImage;
        const bool onlyShown = showsLive && v->showImage.data == cur.data && cur.u
            && CV_XADD(&cur.u->refcount, 0) == 2 && !frameHeld(cur.data);
        if (onlyShown)
            TSAN_HANDOVER_ACQUIRE(cur.u); // after what its other holders did before they let go
        cv::Mat spare = onlyShown ? cur : spareFrameBuffer(j);
        cv::Mat frame;
        int mean = 0;
        int64_t takenMs = 0;
        if (!v->exchangeFrame(spare, &frame, &mean, &takenMs)) {
            if (!onlyShown)
                keepFrameBuffer(j, spare); // counted only for a new frame, so a stalled camera shows
            continue;
        }
        if (frame.size() != v->curImage.size() || frame.type() != v->curImage.type())
            frame = frame.reshape(v->curImage.channels(), v->curImage.rows);
        if (!onlyShown)
            keepFrameBuffer(j, v->curImage); // read on by the view, a writer or a judgement until they let go
        keepFrameBuffer(j, spare);           // not taken: the frame was copied
        v->curImage = frame;
        if (onlyShown)
            v->showImage = frame; // its block went to the grab side
        v->frameWritten();
        v->averageGrey = mean;
        frameMark[j] = {++frameSerial, takenMs};
        demoFrame[j] = (demoFramePending >> j) & 1;
        demoFramePending &= ~(1 << j);
        // A frame the camera took before the round began (handed over late)
        // was not made by the round's trigger.
        if (external && displayState != 2 && takenMs >= cameraRoundOpenMs) {
            if (cameraTriggerSet == 0) { // the trigger: the round's frames count from here
                cameraRoundStart = {frameSerial - 1, cameraRoundOpenMs};
                cameraRoundDeadlineMs = nowMs() + waitForFramesMs(usedMask());
            }
            cameraTriggerSet |= 1 << j;
        }
        ++frameCount[j];
        newFrame[j] = true;
        if (gisLost)
            return;
    }
}

namespace {
// Only the pool refers to the block: nothing reads it any more (the count
// is read atomically, as other threads let their copies go).
bool onlyPoolHolds(const cv::Mat& m)
{
    const bool only = m.u && CV_XADD(&m.u->refcount, 0) == 1;
    if (only)
        TSAN_HANDOVER_ACQUIRE(m.u); // after what its other holders did before they let go
    return only;
}
} // namespace

cv::Mat MainWindow::spareFrameBuffer(int slot)
{
    CammerWidget* v = cameraViews[slot];
    const cv::Mat& cur = v->curImage;
    auto freeIn = [&](std::vector<cv::Mat>& pool) {
        for (auto it = pool.begin(); it != pool.end(); ++it) {
            if (it->size() != cur.size() || it->type() != cur.type() || !it->isContinuous() || !onlyPoolHolds(*it)
                || frameHeld(it->data))
                continue;
            cv::Mat m = *it;
            pool.erase(it);
            return m;
        }
        return cv::Mat();
    };
    cv::Mat m = freeIn(framePool[slot]);
    // Its pages are first written by the grab side, not here. A map here
    // would wait for the address-space lock: a kept block first, then a
    // free one of another camera's pool, and only then one made here.
    if (m.empty())
        m = frameblocks::makeKept(cur.size(), cur.type());
    for (int other = 0; other < 8 && m.empty(); ++other)
        if (other != slot)
            m = freeIn(framePool[other]);
    return m.empty() ? frameblocks::make(cur.size(), cur.type()) : m;
}

void MainWindow::keepFrameBuffer(int slot, const cv::Mat& m)
{
    if (m.empty() || !m.isContinuous())
        return;
    std::vector<cv::Mat>& pool = framePool[slot];
    const cv::Mat& cur = cameraViews[slot]->curImage;
    // Buffers of another size (the geometry changed) leave the pool.
    pool.erase(std::remove_if(pool.begin(), pool.end(),
                              [&](const cv::Mat& p) { return p.size() != cur.size() || p.type() != cur.type(); }),
               pool.end());
    for (const cv::Mat& p : pool)
        if (p.data == m.data)
            return;
    if (int(pool.size()) < kFramePool)
        pool.push_back(m);
}

void MainWindow::freshFrameBuffer(int slot)
{
    CammerWidget* v = cameraViews[slot];
    std::vector<cv::Mat>& pool = framePool[slot];
    const cv::Mat held = v->curImage;
    auto fits = [&](const cv::Mat& m) { return m.size() == held.size() && m.type() == held.type(); };
    cv::Mat next;
    for (const cv::Mat& m : pool)
        if (m.data != held.data && fits(m) && !frameHeld(m.data) && onlyPoolHolds(m)) {
            next = m;
            break;
        }
    if (next.empty())
        next = frameblocks::make(held.size(), held.type());
    auto pooled = [&](const cv::Mat& m) {
        return std::any_of(pool.begin(), pool.end(), [&](const cv::Mat& p) { return p.data == m.data; });
    };
    // Buffers of another size (the geometry changed) leave the pool.
    pool.erase(std::remove_if(pool.begin(), pool.end(), [&](const cv::Mat& m) { return !fits(m); }), pool.end());
    for (const cv::Mat& m : {held, next})
        if (!pooled(m) && int(pool.size()) < kFramePool)
            pool.push_back(m);
    v->curImage = next;
}

void MainWindow::fillFramePool(int slot)
{
    CammerWidget* v = slot >= 0 && slot < 8 ? cameraViews[slot] : nullptr;
    if (!v || v->curImage.empty() || framePoolFilling[slot] || framePool[slot].size() >= 2)
        return;
    framePoolFilling[slot] = true;
    const cv::Size size = v->curImage.size();
    const int type = v->curImage.type();
    platform::runInBackground<std::vector<cv::Mat>>(
        this,
        [size, type] {
            std::vector<cv::Mat> made;
            for (int i = 0; i < 2; ++i)
                made.push_back(frameblocks::make(size, type, true));
            return made;
        },
        [this, slot, size, type](std::vector<cv::Mat> made) {
            framePoolFilling[slot] = false;
            for (cv::Mat& m : made)
                if (int(framePool[slot].size()) < kFramePool && m.size() == size && m.type() == type)
                    framePool[slot].push_back(m);
        });
}

void MainWindow::showLiveFrames()
{
    if (gSource != -1 && gSource != 1)
        return;
    for (int j : usedSlots()) {
        if (!newFrame[j] || !cameraViews[j])
            continue;
        cycleview::showLive(cameraViews[j]);
        cameraViews[j]->newFrameShown();
    }
}

void MainWindow::alarmResetWatch()
{
    IO().IOInTrigger(0);
    const bool door = IO().IOInTrigger(1);
    const bool ejectorBack = IO().IOInTrigger(2);
    IO().IOInTrigger(3);
    const bool in0 = IO().IOState(0, 0);
    const bool in3 = IO().IOState(0, 3);
    const bool reset = door || simulatedInput == 1
        || (currentStep >= 1 && P().semi_auto && (ejectorBack || simulatedInput == 2));
    if (reset) {
        simulatedInput = -1;
        for (int c : usedSlots())
            if (cameraViews[c])
                for (int s = 0; s < gDNum && s < 8; ++s)
                    cameraViews[c]->noDetect[s] = false;
        if (mode() == ProcTurntable) {
            if (in0 && !in3)
                leftMoldActive = 1;
            else if (!in0 && in3)
                leftMoldActive = 0;
        }
        if (roiEditor->editsPending()) {
            // The save question may not hold the pass: it is asked from the
            // event loop, the alarm and its outputs standing until then.
            if (!alarmResetDue) {
                alarmResetDue = true;
                QMetaObject::invokeMethod(this, [this] { alarmReset(); }, Qt::QueuedConnection);
            }
        } else {
            alarmReset();
        }
    }
    watchdogTimer->stop();
}

void MainWindow::alarmReset()
{
    alarmResetDue = false;
    if (displayState == 2)
        roiEditor->SlotReCheck(); // saves what was edited in the review, then judges again
}

void MainWindow::normalPass()
{
    const WizardPara& p = P();
    // a. The safety door judges the mold step at once.
    if (p.enable_trigger_safety && runState != 3 && (IO().IOInTrigger(1) || simulatedInput == 1)) {
        simulatedInput = -1;
        for (int c : usedSlots()) {
            if (cameraViews[c])
                cameraViews[c]->noDetect[1] = false;
            stepSaveCode[c][1] = 1;
            if (twoMold()) {
                if (cameraViews[c])
                    cameraViews[c]->noDetect[3] = false;
                stepSaveCode[c][3] = 1;
            }
        }
        const int slot = mode() == ProcMultiDetect ? gDNum - 1 : 1;
        if (slot >= 0 && slot < 8 && !countdownTimers[slot]->isActive()) {
            stepStart[slot] = startingNow();
            safetySlot = slot;
        }
        safetyTriggerActive = 1;
        TimerUp(slot);
        safetyTriggerActive = 0;
    }

    // b. Stopped: edges are taken and dropped; the two-colour procedure
    // still follows its mold inputs.
    if (runState == 3) {
        emptyCameraRound(); // a hardware trigger counts again from the start
        for (int k = 0; k < 4; ++k) {
            const bool edge = IO().IOInTrigger(k);
            if (!edge || mode() != ProcTwoColor)
                continue;
            if (k == 2 && p.cavity_position != 1)
                leftMoldActive = 1;
            else if (k == 3 && p.cavity_position != 0)
                leftMoldActive = 0;
        }
        watchdogTimer->stop();
        return;
    }

    // c. No input is read while a step counts down.
    bool counting = false;
    for (int l = 0; l < gDNum && l < 8; ++l)
        counting = counting || slotBusy(l);
    if (counting)
        simulatedInput = -1;

    // d. Manual trigger.
    if (manualTriggerStep != gDNum) {
        const int m = manualTriggerStep;
        manualTriggerStep = gDNum;
        triggerNumber = ~m;
        bool start = false;
        if (m >= 0 && m < 8) {
            if (twoMold())
                start = p.step_enabled[m] || (m + 2 < 8 && p.step_enabled[m + 2]);
            else if (mode() == ProcMultiDetect)
                start = (m == lastStartedStep || lastStartedStep == gDNum - 1) && !counting;
            else
                start = p.step_enabled[m];
        }
        if (start) {
            manualStart(m);
            if (displayState == 2)
                return;
        }
    }

    // e. Hardware-triggered cameras: a frame from every camera is an edge on input 0.
    if (p.use_external_trigger && numCamera > 0) {
        int all = 0;
        for (int c : usedSlots())
            all |= 1 << c;
        if ((cameraTriggerSet & all) == all) {
            emptyCameraRound();
            simulatedInput = 0;
            cameraTriggered = true;
        }
    }

    // f. The inputs, unless a step counts down.
    if (!counting)
        scanInputs();
    cameraTriggered = false;
}

// The outputs of a manual judgement that ended in an alarm.
void MainWindow::manualAlarmOutputs(int m)
{
    const WizardPara& p = P();
    if (mode() == ProcMultiDetect) {
        setStepOutput(currentStep, 1);
    } else if (!p.pulse_output) {
        IO().IOSetOut(0, 1);
        if (m == 0 && !p.enable_cutoff_ontime && !p.enable_stop_not_alarm)
            IO().IOSetOut(1, 1);
    }
    IO().IOFlashOut();
}

// ---- inputs -----------------------------------------------------------------

bool MainWindow::scanInputs()
{
    const int debounce = P().input_debounce_time;
    const qint64 now = nowMs();
    qint64 waitedMs[8];
    for (int k = 0; k < 8; ++k) {
        waitedMs[k] = edgeWaitingSinceMs[k] >= 0 ? qMax<qint64>(0, now - edgeWaitingSinceMs[k]) : 0;
        edgeWaitingSinceMs[k] = -1; // every input is read now
    }
    for (int k = 0; k < 8; ++k) {
        bool triggered = false;
        qint64 credit = 0;
        if (IO().IOInTrigger(k)) {
            debounceTimers[k]->stop();
            // An edge that waited for a step under way counts its time from
            // when it came.
            if (debounce == 0) {
                triggered = true;
                credit = waitedMs[k];
            } else {
                debounceTimers[k]->start(int(qMax<qint64>(0, debounce * 100 - waitedMs[k])));
            }
        }
        if (!triggered && !inputConfirmed[k] && expectedInput != k && simulatedInput != k)
            continue;
        inputConfirmed[k] = false;
        simulatedInput = -1;
        triggerNumber = k + 1;
        // Steps started by this input judge only frames taken after it; the
        // frames of a hardware trigger count from the round's start.
        scanStart = k == 0 && cameraTriggered ? cameraRoundStart : startingNow();
        startCreditMs = credit;
        const bool goOn = mode() == ProcMultiDetect ? applyMultiDetectRules(k) : applyInputRules(k);
        startCreditMs = 0;
        if (!goOn)
            return false;
    }
    return true;
}

bool MainWindow::applyInputRules(int k)
{
    const WizardPara& p = P();
    const bool startByTwo = k == 2 && p.detect_any_order == 1;
    switch (mode()) {
    case ProcTwoColor:
        if (k == 0 || startByTwo)
            cycleStart(k);
        if (pendingCameras[1] != 0 || p.detect_any_order != 0) {
            if (k == 2 && p.cavity_position != 1) {
                leftMoldActive = 1;
                rearmMoldStep();
            } else if (k == 3 && p.cavity_position != 0) {
                leftMoldActive = 0;
                rearmMoldStep();
            }
        }
        break;
    case ProcTurntable:
        if ((k == 0 && p.cavity_position != 1) || (k == 3 && p.cavity_position != 0))
            cycleStart(k);
        if (k == 2 && (pendingCameras[1] != 0 || p.detect_any_order != 0))
            rearmMoldStep();
        break;
    default:
        if (k == 0 || startByTwo)
            cycleStart(k);
        if (k == 2 && p.semi_auto && (pendingCameras[1] != 0 || p.detect_any_order != 0))
            rearmMoldStep();
        break;
    }
    return scheduleSteps(k);
}

void MainWindow::cycleStart(int k)
{
    const WizardPara& p = P();
    const qint64 now = nowTenths();
    cycleTime = cycleTenths(lastCycleStart, now);
    lastCycleStart = now;

    if (noInputWarned) {
        noInputWarned = false;
        if (gpWarnBox)
            gpWarnBox->hide();
    } else if (p.input_timeout_len > 0) {
        watchdogTimer->start(p.input_timeout_len * 1000);
    }

    for (int s = 0; s < gDNum && s < 8; ++s)
        pendingCameras[s] = 0;
    recheckCount[0] = 0;
    std::fill(ngOutputs, ngOutputs + 4, false);
    gisSafeDoorOpen = false;
    recheckCount[1] = p.pulse_output ? 0 : p.front_auto_check_time;
    if (mode() == ProcMultiDetect)
        std::fill(recheckCount + 1, recheckCount + 8, 0);

    for (int c : usedSlots()) {
        for (int s = 0; s < gDNum && s < 8; ++s) {
            if (p.step_enabled[s])
                pendingCameras[mode() == ProcMultiDetect ? s : (s & 1)] |= 1 << c;
            if (cameraViews[c])
                cameraViews[c]->noDetect[s] = false;
            stepSaveCode[c][s] = 1;
            stepArmed[s] = true;
        }
        cycleCounted[c] = true;
        failCounted[c] = true;
    }

    if (!p.pulse_output && mode() != ProcMultiDetect) {
        const bool byInput2Only = mode() == ProcStandard && p.detect_any_order == 1;
        if (!p.pre_cut && mode() != ProcStandardNoRecheck && !p.cut_clamp_on_mold_alarm && (!byInput2Only || k == 2))
            IO().IOSetOut(0, 1);
        if (pendingCameras[0] != 0) {
            if (p.enable_stop_not_alarm || p.cut_ejector_on_prod_alarm) {
                IO().IOSetOut(1, 0);
                for (int o = 4; o <= 7; ++o)
                    IO().IOSetOut(o, 0);
            } else if (!p.enable_cutoff_ontime && (!byInput2Only || k == 0)) {
                IO().IOSetOut(1, 1);
            }
        }
        IO().IOFlashOut();
    }

    if (mode() == ProcTurntable) {
        if (k == 0)
            leftMoldActive = 1;
        else if (k == 3)
            leftMoldActive = 0;
    }
}

void MainWindow::rearmMoldStep()
{
    const WizardPara& p = P();
    pendingCameras[1] = 0;
    const bool enabled = p.step_enabled[1] || (twoMold() && p.step_enabled[3]);
    for (int c : usedSlots()) {
        if (cameraViews[c])
            for (int s = 0; s < 8; ++s)
                cameraViews[c]->noDetect[s] = false;
        if (enabled)
            pendingCameras[1] |= 1 << c;
    }
    if (!p.pulse_output) {
        if (!p.pre_cut && !p.cut_clamp_on_mold_alarm)
            IO().IOSetOut(0, 1);
        IO().IOFlashOut();
    }
}

bool MainWindow::scheduleSteps(int k)
{
    const WizardPara& p = P();
    if (pendingCameras[1] == 0)
        return true;
    const int slotCount = twoMold() ? 2 : qMin(gDNum, 8);
    for (int l = 0; l < slotCount; ++l) {
        const bool enabled = twoMold() ? p.step_enabled[leftMoldActive ? l : l + 2] : p.step_enabled[l];
        if (!enabled || slotBusy(l))
            continue;
        const int input = p.step_trigger_input[l];
        bool match = input == k;
        if (mode() == ProcTwoColor)
            match = match || (input == kEitherMoldInput && (k == 2 || k == 3));
        else if (mode() == ProcTurntable)
            match = match || (input == kEitherMoldInput && (k == 0 || k == 3));
        else if (forcedStep == l) {
            forcedStep = -1;
            lastDelay = 0;
            match = true;
        }
        if (!match)
            continue;
        int delay = p.detect_delay[l];
        if (l > 0 && !twoMold() && !p.semi_auto && p.detect_product)
            delay += lastDelay; // the mold step counts from the product step's trigger, after it
        lastDelay = delay;
        if (!startSlot(l, delay))
            return false;
    }
    expectedInput = -1;
    update();
    return true;
}

// Starts the countdown of a slot, or judges it at once without a delay.
// False when that judgement stopped detection.
bool MainWindow::startSlot(int slot, int delay)
{
    stepStart[slot] = scanStart;
    // A new start of the slot is an ordinary step, whatever waited before.
    for (int* marked : {&manualSlot, &safetySlot, &redetectSlot})
        if (*marked == slot)
            *marked = -1;
    // An edge that waited for the step before: what is left of the delay.
    const qint64 leftMs = delay * 100 - startCreditMs;
    delayEndsMs[slot] = nowMs() + qMax<qint64>(0, leftMs);
    if (delay != 0 && leftMs > 0) {
        countdown[slot] = float((leftMs + 99) / 100) / 10;
        countdownTimers[slot]->start(100);
        cyclePhase = 1;
        return true;
    }
    countdown[slot] = 0;
    TimerUp(slot);
    return runState != 3;
}

bool MainWindow::countdownRunning() const
{
    for (int l = 0; l < 8; ++l)
        if (countdownTimers[l] && countdownTimers[l]->isActive())
            return true;
    return false;
}

bool MainWindow::stepUnderWay() const
{
    return judging_ || recheckPending || std::any_of(awaitingFrames, awaitingFrames + 8, [](bool a) { return a; });
}

int MainWindow::edgeProhibits(int k) const
{
    const WizardPara& p = P();
    // Only a pass that reads the input and acts on its edge at once: not a
    // countdown's, a stop's or an alarm's, not after a debounce. The
    // leaving keeps it: the end of the monitor frees nothing an edge that no
    // pass took prohibits.
    if (k < 0 || k >= 8 || runState == 3 || displayState == 2 || gisLost || countdownRunning()
        || p.input_debounce_time != 0)
        return 0;
    auto used = [&](int parity) { // a step of the product (0) or mold (1) slot in use
        for (int s = parity; s < gDNum && s < 8; s += 2)
            if (p.step_enabled[s])
                return true;
        return false;
    };
    if (mode() == ProcMultiDetect) {
        const int last = gDNum - 1;
        const bool start = k == 0 && pendingCameras[last] == 0 && expectedInput == -1;
        const bool lastPending = start ? p.step_enabled[last] != 0 : pendingCameras[last] != 0;
        if (!multiDetectInOrder(k) || !lastPending || k > gDNum)
            return 0;
        const int cuts = multiDetectCuts(multiDetectNext(), k);
        int outputs = 0;
        for (int st = 0; st < 8; ++st)
            if ((cuts >> st) & 1)
                outputs |= 1 << stepOutput(st);
        return outputs;
    }
    if (p.pulse_output)
        return 0;
    const bool startByTwo = k == 2 && p.detect_any_order == 1;
    bool start = false;
    bool rearm = false;
    switch (mode()) {
    case ProcTwoColor:
        start = k == 0 || startByTwo;
        rearm = (k == 2 && p.cavity_position != 1) || (k == 3 && p.cavity_position != 0);
        break;
    case ProcTurntable:
        start = (k == 0 && p.cavity_position != 1) || (k == 3 && p.cavity_position != 0);
        rearm = k == 2;
        break;
    default:
        start = k == 0 || startByTwo;
        rearm = k == 2 && p.semi_auto;
        break;
    }
    // The mold step is re-armed only while pending (a start makes it so).
    const bool moldPending = (start && used(1)) || pendingCameras[1] != 0 || p.detect_any_order != 0;
    rearm = rearm && moldPending;
    int outputs = 0;
    if (start) { // as cycleStart sets them
        const bool byInput2Only = mode() == ProcStandard && p.detect_any_order == 1;
        if (!p.pre_cut && mode() != ProcStandardNoRecheck && !p.cut_clamp_on_mold_alarm && (!byInput2Only || k == 2))
            outputs |= 1 << 0;
        if (used(0) && usedMask() != 0 && !p.enable_stop_not_alarm && !p.cut_ejector_on_prod_alarm && !p.enable_cutoff_ontime
            && (!byInput2Only || k == 0))
            outputs |= 1 << 1;
    }
    if (rearm && !p.pre_cut && !p.cut_clamp_on_mold_alarm) // as rearmMoldStep sets it
        outputs |= 1 << 0;
    return outputs;
}

void MainWindow::edgeProhibitsNow(int outputs[8]) const
{
    for (int k = 0; k < 8; ++k)
        outputs[k] = edgeProhibits(k);
}

void MainWindow::inputsDone()
{
    if (!gpControlIO)
        return;
    const bool keep = runState != 3 && displayState != 2 && !gisLost && !countdownRunning() && stepUnderWay();
    gpControlIO->IOPassDone(keep);
    if (!keep) {
        std::fill(edgeWaitingSinceMs, edgeWaitingSinceMs + 8, qint64(-1));
        return;
    }
    const int waiting = gpControlIO->edgesWaiting();
    const qint64 now = nowMs();
    for (int k = 0; k < 8; ++k)
        if (((waiting >> k) & 1) && edgeWaitingSinceMs[k] < 0)
            edgeWaitingSinceMs[k] = now;
}

bool MainWindow::slotBusy(int slot) const
{
    return slot >= 0 && slot < 8
        && (countdownTimers[slot]->isActive() || awaitingFrames[slot] || (judging_ && judgingSlot() == slot));
}

// ---- multi-detection --------------------------------------------------------

int MainWindow::stepOutput(int step) const
{
    return (step == gDNum - 1 ? OutputNo[7] : OutputNo[step]) - 1;
}

void MainWindow::setStepOutput(int step, int on)
{
    if (step >= 0 && step < 8)
        IO().IOSetOut(stepOutput(step), on);
}

int MainWindow::multiDetectNext() const
{
    const WizardPara& p = P();
    int u = lastStartedStep + 1;
    while (u < gDNum && p.step_row[u] == -1)
        ++u;
    return u >= gDNum ? 0 : u;
}

bool MainWindow::multiDetectInOrder(int k) const
{
    if (expectedInput != -1)
        return true;
    const WizardPara& p = P();
    int next = lastStartedStep + 1;
    while (next < 8 && p.step_trigger_input[next] == -1)
        ++next;
    return !(next < gDNum && p.step_trigger_input[next] != k);
}

int MainWindow::multiDetectCuts(int u, int k) const
{
    const WizardPara& p = P();
    const int last = gDNum - 1;
    const int choice = u >= 0 && u < 8 ? p.step_row[u] : -1;
    const int prev = lastStartedStep >= 0 && lastStartedStep < 8 ? p.step_row[lastStartedStep] : -1;
    int steps = 0;
    if (choice >= 0 && choice < 8 && (choice != prev || (k == 0 && lastStartedStep == last))) {
        const int cut = p.row_cut_mode[choice];
        for (int st = u; st < gDNum && st < 8 && (cut == 0 || cut == 1); ++st) {
            if (p.step_row[st] == -1 || (cut == 1 && p.step_row[st] != choice))
                continue;
            if (st == 0 && !p.detect_product)
                continue;
            steps |= 1 << st;
        }
    }
    return steps;
}

bool MainWindow::applyMultiDetectRules(int k)
{
    const WizardPara& p = P();
    const int last = gDNum - 1;
    if (k == 0 && pendingCameras[last] == 0 && expectedInput == -1)
        cycleStart(k);

    // Steps run in order: an edge for a later step than the next is ignored.
    if (!multiDetectInOrder(k))
        return false;
    if (pendingCameras[last] == 0 || k > gDNum)
        return true;

    // Cut outputs of the trigger choice that claims u.
    const int u = multiDetectNext();
    const int cuts = multiDetectCuts(u, k);
    for (int st = 0; st < 8; ++st)
        if ((cuts >> st) & 1)
            setStepOutput(st, 1);

    lastStartedStep = u;
    for (int l = 0; l < gDNum && l < 8; ++l) {
        if (!p.step_enabled[l] || slotBusy(l) || p.step_trigger_input[l] != k || pendingCameras[l] == 0)
            continue;
        lastStartedStep = l;
        if (!startSlot(l, p.detect_delay[l]) || !countdownTimers[l]->isActive())
            return false; // a step judged at once ends the scan
        break;
    }
    expectedInput = -1;
    update();
    return true;
}

// ---- countdowns ---------------------------------------------------------------

void MainWindow::TimerUp(int slot)
{
    const host::PassScope pass;
    if (slot < 0 || slot >= 8)
        return;
    if (gisLost) { // a loss ends every step without a verdict
        abandonSteps();
        return;
    }
    const WizardPara& p = P();
    const int last = mode() == ProcMultiDetect ? gDNum - 1 : 1;
    if (slot == last && p.pre_cut >= 1 && p.pre_cut <= 99 && !p.pulse_output && p.pre_cut >= 10 * countdown[slot]) {
        IO().IOSetOut(0, 1);
        IO().IOFlashOut();
    }
    if (double(countdown[slot]) > 0.11) {
        countdown[slot] -= 0.1f;
        QRect area;
        if (gShowW >= 1024) {
            const int x = int(viewScaleX * 520), y = int(5 * viewScaleY);
            area = QRect(QPoint(x, y), QPoint(x + 129, y + 35));
        } else {
            const int x = int(viewScaleX * 270), y = int(5 * viewScaleY);
            area = QRect(QPoint(x, y), QPoint(x + 39, y + 17));
        }
        for (int c : usedSlots())
            if (cameraViews[c])
                cameraViews[c]->update(area);
        return;
    }
    const bool delayed = countdownTimers[slot]->isActive();
    countdownTimers[slot]->stop();
    if (delayed && !p.use_external_trigger) {
        // The mold after the delay: a camera silent since the middle of the
        // delay still holds a frame newer than the trigger. Only frames the
        // cameras took since the delay ran out count, however late they
        // come (it ran out when its time was up, now at the latest by the
        // ticks); and only those taken in from here on or waiting: one
        // waiting arrived since the last pass, unless that pass is long past.
        if (nowMs() - lastPassMs > kLatePassMs) {
            takeFrames();
            if (gisLost) {
                abandonSteps();
                return;
            }
        }
        FrameMark& start = stepStart[slot];
        start.seq = qMax(start.seq, frameSerial);
        start.ms = qMax(start.ms, qMin(delayEndsMs[slot], nowMs()));
    }
    requestJudgement(slot);
}

// ---- judgement on frames of this cycle ---------------------------------------------

void MainWindow::requestJudgement(int slot)
{
    if (judgingOpenFor(slot)) {
        // The step starts again: the cameras sent early judged frames taken
        // before its new start.
        ++judgeRound_;
        dropJudging();
    }
    if (gisLost) {
        abandonSteps();
        return;
    }
    takeFrames(); // the newest frames, should one have come since the pass
    if (gisLost) {
        abandonSteps();
        return;
    }
    int stale = staleCameras(slot);
    // Without cameras no frame comes by itself: in a trial a step that the
    // machine's inputs started judges the next demonstration picture, as a
    // press does. A panel's machine is judged on camera frames only: its
    // cameras are silent, and so the step ends.
    if (stale != 0 && judgesStoredPictures()) {
        loadDemoImage();
        takeFrames();
        stale = staleCameras(slot);
    }
    // One step's cameras are judged at a time: another one due meanwhile
    // waits for them (its cameras' time counting from their answer).
    const bool training = judging_ || trainingHolds(slot);
    if (stale == 0 && !training) {
        awaitingFrames[slot] = false;
        judgeStep(slot);
        return;
    }
    awaitingFrames[slot] = true;
    freshWaitMs[slot] = waitForFramesMs(stale);
    freshDeadlineMs[slot] = nowMs() + freshWaitMs[slot];
    judgeFreshCameras(slot);
}

int MainWindow::staleCameras(int slot) const
{
    int stale = 0;
    for (int c : usedSlots())
        if (cameraViews[c] && !takenAfter(c, stepStart[slot]))
            stale |= 1 << c;
    return stale;
}

int MainWindow::waitForFramesMs(int cameras) const
{
    int ms = P().use_external_trigger ? kTriggeredFreshWaitMs : kMinFreshWaitMs;
    for (int c = 0; c < 8; ++c)
        if ((cameras >> c) & 1 && framesPerSecond[c] > 0)
            ms = qMax(ms, 3000 / framesPerSecond[c]); // three frame periods
    return ms;
}

// Called by the pass after it took the frames: waiting steps are judged in
// step order once their frames came, or their cameras are lost.
void MainWindow::serveWaitingSteps()
{
    const qint64 now = nowMs();
    for (int l = 0; l < 8; ++l) {
        if (!awaitingFrames[l])
            continue;
        const bool own = judgingOpenFor(l); // its first cameras went out
        if ((judging_ && !own) || trainingHolds(l)) {
            // Judged once the training (or the step judged now) is in place;
            // the cameras' time counts from then.
            freshDeadlineMs[l] = now + freshWaitMs[l];
            continue;
        }
        const int stale = staleCameras(l);
        if (stale == 0) {
            awaitingFrames[l] = false;
            judgeStep(l);
            if (gisLost)
                return;
        } else if (now >= freshDeadlineMs[l]) {
            noFreshFrames(stale, freshWaitMs[l], twoMold() && (currentStep & 1) == l ? currentStep : l);
            return;
        } else {
            judgeFreshCameras(l);
            if (gisLost)
                return;
        }
    }
    // A hardware trigger that not every camera answered.
    if (P().use_external_trigger && cameraTriggerSet != 0 && runState == 1 && displayState != 2
        && now >= cameraRoundDeadlineMs) {
        const int missing = usedMask() & ~cameraTriggerSet;
        if (missing)
            noFreshFrames(missing, waitForFramesMs(usedMask()));
    }
}

// Cameras without a frame of this cycle are lost, not judged.
void MainWindow::noFreshFrames(int cameras, int waitedMs, int step)
{
    int first = -1;
    for (int c = 0; c < 8; ++c) {
        if (!((cameras >> c) & 1))
            continue;
        if (first < 0)
            first = c;
        InsertRecord(LanStr(cycletext::kNoFreshFrame).arg(c + 1).arg(waitedMs));
    }
    if (samplingCheckSlot >= 0)
        InsertRecord(LanStr(cycletext::kSamplingNotReleased));
    abandonSteps();
    noFreshFrameCameras |= cameras;
    noFreshFrameStep = step;
    showCameraStatus();
    if (first >= 0)
        CameraCheck(first);
}

// The loss held the clamp whatever the state; back, the state decides again.
void MainWindow::camerasBack()
{
    const bool operatorStop = runState == 3 && displayState != 2 && haltedFor.isEmpty() && !leavingProgram;
    if (operatorStop) {
        IO().IOSetOut(0, P().enable_stop_mold == 1 ? 1 : 0);
        IO().IOFlashOut();
    } else if (runState != 3) {
        clampHeldAfterRecovery = true; // until a verdict frees it; the title bar says so
    }
    showCameraStatus();
}

void MainWindow::showCameraStatus()
{
    for (int c : usedSlots())
        if (cameraViews[c])
            cameraViews[c]->showStatus();
}

void MainWindow::feedCameraRows()
{
    for (int c : usedSlots()) {
        CammerWidget* v = cameraViews[c];
        if (!v)
            continue;
        if (v->isVisible())
            v->feedTitleBar();
        else
            v->showStatus();
    }
}

void MainWindow::abandonSteps()
{
    // Cameras still judged answer into nothing.
    ++judgeRound_;
    dropJudging();
    for (int l = 0; l < 8; ++l) {
        if (countdownTimers[l])
            countdownTimers[l]->stop();
        countdown[l] = 0;
        awaitingFrames[l] = false;
    }
    manualSlot = safetySlot = redetectSlot = samplingCheckSlot = -1;
    std::fill(pendingCameras, pendingCameras + 8, 0);
    recheckPending = false;
    manualTriggerStep = gDNum;
    emptyCameraRound();
    if (mode() == ProcMultiDetect) { // the next round starts from its first step
        lastStartedStep = gDNum - 1;
        expectedInput = -1;
    }
    // In pulse mode the end of a running pulse would free the clamp.
    if (P().pulse_output) {
        clampPulseTimer->stop();
        ejectorPulseTimer->stop();
    }
    if (cyclePhase == 1)
        cyclePhase = 3;
    IO().IOSetOut(0, 1);
    IO().IOFlashOut();
}

std::function<void()> MainWindow::stepVerdict(int slot)
{
    judgedStart = stepStart[slot];
    const int last = mode() == ProcMultiDetect ? gDNum - 1 : 1;
    const bool manual = slot == manualSlot;
    if (manual)
        manualSlot = -1;
    const bool safety = slot == safetySlot;
    if (safety)
        safetySlot = -1;
    const bool samplingCheck = slot == samplingCheckSlot;
    if (samplingCheck)
        samplingCheckSlot = -1;
    const int verdictsBefore = verdicts;
    return [this, slot, last, manual, safety, samplingCheck, verdictsBefore] {
        if (safety)
            safetyTriggerActive = 1; // the verdict is the door's
        stepJudged(slot, last, manual, safety, samplingCheck, verdictsBefore);
    };
}

void MainWindow::stepJudged(int slot, int last, bool manual, bool safety, bool samplingCheck, int verdictsBefore)
{
    const WizardPara& p = P();
    CheckNG();
    if (samplingCheck && lastVerdictNG)
        InsertRecord(LanStr(cycletext::kSamplingNotReleased));
    if (noFreshFrameCameras) {
        noFreshFrameCameras = 0;
        noFreshFrameStep = -1;
        showCameraStatus();
    }
    if (safety)
        safetyTriggerActive = 0;
    cyclePhase = 2;
    if (manual && displayState == 2)
        manualAlarmOutputs(slot);

    if (displayState == 2 || slot != last || recheckPending || !p.template_auto_update || mode() != ProcAutoParts)
        return;
    // Only this call's OK verdict on this step's fresh frames: not a frame
    // sampled or left unjudged while the region check is open.
    if (!judgedForUpdate(slot, verdictsBefore))
        return;
    // A demonstration picture is no frame of the mold: never a template.
    for (int c : usedSlots())
        if (demoFrame[c])
            return;
    // Held saves keep the camera folders as they are (told once); otherwise
    // the update is written and trained off this thread (each camera tells
    // its first failed write once, until one succeeds, and only a written
    // template is trained on); the next judgement of the step waits for it.
    if (paramSavesHeld()) {
        if (!templateUpdateHeldTold) {
            templateUpdateHeldTold = true;
            InsertRecord(paramSavesHeldText());
            host::showWarning(paramSavesHeldText());
        }
        return;
    }
    updateTemplatesInBackground(1);
}

void MainWindow::CheckInput(int n)
{
    if (n >= 0 && n < 8)
        inputConfirmed[n] = IO().IOState(0, n);
}

// ---- watchdog and the one-second check -----------------------------------------

void MainWindow::InCheck()
{
    const host::PassScope pass;
    IO().IOSetOut(0, 1);
    IO().IOFlashOut();
    watchdogTimer->stop();
    InsertRecord(LanStr(335));
    host::showWarning(LanStr(335));
    noInputWarned = true;
}

void MainWindow::SlotFPS()
{
    const host::PassScope pass; // a loss declared here shows its box after it
    static bool beat = false;
    beat = !beat;
    LEDOnOff(led::kHeartbeatBit, runState == 3 ? 1 : int(beat));
    CameraWatch::instance().SlotFPS();
    for (int c = 0; c < 8; ++c) {
        framesPerSecond[c] = frameCount[c] - lastFrameCount[c];
        lastFrameCount[c] = frameCount[c];
    }
}

// ---- manual and simulated triggers -----------------------------------------------

void MainWindow::SlotManualTrig(int step)
{
    if (step == 0 && !P().detect_product) {
        showWarnBox(LanStr(145));
        return;
    }
    // Kept until a start, it would judge a frame from before the start.
    if (runState == 3) {
        InsertRecord(LanStr(cycletext::kSnapshotWhileStopped));
        host::showWarning(LanStr(cycletext::kSnapshotWhileStopped));
        return;
    }
    manualTriggerStep = step;
    manualRequest = startingNow(); // the snapshot judges frames taken after the press
    for (int c : usedSlots())
        if (cameraViews[c])
            for (int s = 0; s < gDNum && s < 8; ++s)
                cameraViews[c]->noDetect[s] = false;
    if (demonstration)
        loadDemoImage();
}

void MainWindow::SlotManualTrig0() { SlotManualTrig(0); }
void MainWindow::SlotManualTrig1() { SlotManualTrig(1); }

void MainWindow::manualStart(int step)
{
    manualCycle = true;
    const qint64 now = nowTenths();
    cycleTime = cycleTenths(lastCycleStart, now);
    lastCycleStart = now;
    if (step == 0)
        std::fill(ngOutputs, ngOutputs + 4, false);
    recheckCount[0] = recheckCount[1] = 0;
    if (step >= 0 && step < 8 && !countdownTimers[step]->isActive()) {
        stepStart[step] = manualRequest;
        manualSlot = step;
    }
    // A press on the demonstration pictures is the cycle the newcomer sees
    // judged: it counts as one.
    if (judgesStoredPictures())
        for (int c : usedSlots())
            cycleCounted[c] = failCounted[c] = true;
    TimerUp(step);
}

void MainWindow::loadDemoImage()
{
    // The view takes only a picture of the working size, converted row by row.
    const QString path = QStringLiteral("cammer15/template%1.bmp").arg(demoImageIndex);
    demoImageIndex = (demoImageIndex + 1) % 5;
    const int selected = cameraSlot(selectedCamera >= 0 && selectedCamera < numCamera ? selectedCamera : 0);
    if (!judgesStoredPictures()) {
        // A panel shows the picture and takes no frame from it: no step is
        // judged on it.
        CammerWidget* v = cameraViews[selected];
        if (!v || v->curImage.empty())
            return;
        const cv::Mat shown = v->curImage;
        if (frameHeld(v->curImage.data))
            freshFrameBuffer(selected);
        if (!v->LoadFrame(path) && v->curImage.data != shown.data)
            shown.copyTo(v->curImage); // the buffer given instead holds no picture yet
        return;
    }
    // Every view gets a new frame, so that the step is judged on this press:
    // the next picture in the view shown, its current one again in the
    // others (and in the view shown when its picture cannot be loaded).
    for (int slot : usedSlots()) {
        CammerWidget* v = cameraViews[slot];
        if (!v || v->curImage.empty())
            continue;
        bool loaded = false;
        if (slot == selected) {
            // The picture is written into the view's newest-frame buffer,
            // which a raw-frame write or a training may still read.
            const cv::Mat shown = v->curImage;
            if (frameHeld(v->curImage.data))
                freshFrameBuffer(slot);
            loaded = v->LoadFrame(path);
            if (!loaded && v->curImage.data != shown.data)
                shown.copyTo(v->curImage); // the buffer given instead holds no picture yet
            v->frameWritten();
        }
        std::lock_guard<std::mutex> lock(pMutex[v->cameraIndex]);
        if (v->recvImage->size() != v->curImage.total() * v->curImage.elemSize())
            continue; // a picture loaded reached only a buffer of its own size
        if (!loaded)
            std::memcpy(v->recvImage->data(), v->curImage.data, v->recvImage->size());
        isImageFill[v->cameraIndex] = true;
        demoFramePending |= 1 << slot;
    }
}

void MainWindow::SlotSimulationTrigIn1() { simulatedInput = 0; }
void MainWindow::SlotSimulationTrigIn2() { simulatedInput = 1; }
void MainWindow::SlotSimulationTrigIn3() { simulatedInput = 2; }
void MainWindow::SlotSimulationTrigIn4() { simulatedInput = 3; }
void MainWindow::SlotSimulationTrigIn5() { simulatedInput = 4; }
void MainWindow::SlotSimulationTrigIn6() { simulatedInput = 5; }
void MainWindow::SlotSimulationTrigIn7() { simulatedInput = 6; }
void MainWindow::SlotSimulationTrigIn8() { simulatedInput = 7; }

namespace {
void setInputBit(int bit, bool on)
{
    QMutexLocker lock(pMutexIO);
    gDataIn = on ? (gDataIn | (1 << bit)) : (gDataIn & ~(1 << bit));
}
} // namespace

void MainWindow::SlotPressedTrigIn1() { setInputBit(0, true); }
void MainWindow::SlotPressedTrigIn2() { setInputBit(1, true); }
void MainWindow::SlotPressedTrigIn3() { setInputBit(2, true); }
void MainWindow::SlotPressedTrigIn4() { setInputBit(3, true); }
void MainWindow::SlotReleasedTrigIn1() { setInputBit(0, false); }
void MainWindow::SlotReleasedTrigIn2() { setInputBit(1, false); }
void MainWindow::SlotReleasedTrigIn3() { setInputBit(2, false); }
void MainWindow::SlotReleasedTrigIn4() { setInputBit(3, false); }
