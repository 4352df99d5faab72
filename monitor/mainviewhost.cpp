/*
 * Serves the camera views from the main window. state() copies the window's display, cycle, zoom,
 * cursor, counter and picture fields into a ViewState snapshot, and the setters write the cursor,
 * pan, drag origin, edit tools and camera choice back into the window's members. Every call reads
 * gpWin afresh and, while there is no window, does nothing or answers defaults. Cameras, steps and
 * kinds are checked against 0..7, 0..7 and 0..1 before any array is indexed, and failure images go
 * to the window's resultComposer.
 */
#include "monitor/mainviewhost.h"

#include "cameradriver/cameraglobals.h"
#include "editor/alarmoption.h"
#include "editor/regioption.h"
#include "monitor/controlport.h"
#include "monitor/journal.h"
#include "monitor/mainwindow.h"
#include "monitor/placeholders.h"
#include "monitor/savefialimagethread.h"
#include "monitor/titlebar.h"
#include "params/geometry.h"
#include "params/wizardpara.h"

#include <QMutexLocker>
#include <QTimer>
#include <cstring>

namespace {

// The reference saveCode returns for an invalid request. It is reset to 0 on each such call, so a
// value written through it never carries over.
int scratchCode = 0;

bool validCamera(int c) { return c >= 0 && c < 8; }

bool validSlot(int camera, int step, int kind)
{
    return validCamera(camera) && step >= 0 && step < 8 && kind >= 0 && kind < 2;
}

} // namespace

MainViewHost& MainViewHost::instance()
{
    static MainViewHost host;
    return host;
}

ViewState MainViewHost::state(int camera) const
{
    ViewState s;
    const MainWindow* w = gpWin;
    if (!w)
        return s;
    s.displayState = w->displayState;
    s.runState = w->runState;
    s.cyclePhase = w->cyclePhase;
    s.currentStep = w->currentStep;
    s.editStep = w->editStep;
    s.selectedCamera = cameraSlot(w->selectedCamera); // the split view has no slot: -1
    s.panX = w->panX;
    s.panY = w->panY;
    s.zoomFactor = w->zoomFactor;
    s.zoomToolState = w->zoomToolState;
    s.imageScaleX = w->viewPixelScaleX;
    s.imageScaleY = w->viewPixelScaleY;
    s.displayScaleX = w->viewScaleX;
    s.displayScaleY = w->viewScaleY;
    // The first step whose countdown timer runs is reported, looking at no more than gDNum steps
    // and never past 8. If none runs, the defaults stay.
    for (int d = 0; d < gDNum && d < 8; ++d) {
        if (w->countdownTimers[d] && w->countdownTimers[d]->isActive()) {
            s.countdownStep = d;
            s.countdownSeconds = w->countdown[d];
            break;
        }
    }
    s.cursorX = w->cursorImageX;
    s.cursorY = w->cursorImageY;
    s.cursorValue = w->cursorPixelValue;
    s.tempAlarm = gisTempAlarm;
    s.safetyDoorDetection = w->safetyTriggerActive != 0;
    // This is bit `camera` of the window's mask, so a mask of 0b0100 marks slot 2 only. An invalid
    // slot is never used as a shift and reads false.
    s.noFreshFrame = validCamera(camera) && (w->noFreshFrameCameras >> camera) & 1;
    s.clampHeldAfterRecovery = w->clampHeldAfterRecovery;
    s.clampHeldSinceStart = w->clampHeldSinceStart;
    s.ejectorHeldSinceStart = gpControlIO && gpControlIO->ejectorHeldSinceStart();
    s.noFreshFrameStep = w->noFreshFrameStep;
    // Counters and frame rate are filled only for a valid slot; any other slot keeps the defaults.
    if (validCamera(camera)) {
        s.cycleCount = gAllNum[camera];
        s.failCount = gFailNum[camera];
        s.frameRate = w->framesPerSecond[camera];
    }
    s.drawTool = w->editTools.drawTool;
    s.copyAreaMode = w->editTools.copyAreaMode;
    s.freeHandMode = w->editTools.freeHandMode;
    if (const RegiOption* bar = w->regionOptionBar) {
        s.picture = bar->picture;
        s.pictureCount = bar->pictureCount;
        s.pictureCamera = bar->pictureCamera;
        s.pictureIndex = bar->pictureIndex;
        s.pictureName = bar->pictureName;
    }
    return s;
}

void MainViewHost::setCursor(int x, int y)
{
    if (!gpWin)
        return;
    gpWin->cursorImageX = x;
    gpWin->cursorImageY = y;
}

void MainViewHost::setCursorValue(int value)
{
    if (gpWin)
        gpWin->cursorPixelValue = value;
}

void MainViewHost::setDragOrigin(int x, int y)
{
    if (!gpWin)
        return;
    gpWin->dragLastX = x;
    gpWin->dragLastY = y;
}

// Without a window the origin reads 0,0. Both pointers are written unconditionally.
void MainViewHost::dragOrigin(int* x, int* y) const
{
    *x = gpWin ? gpWin->dragLastX : 0;
    *y = gpWin ? gpWin->dragLastY : 0;
}

void MainViewHost::setPan(double x, double y)
{
    if (!gpWin)
        return;
    gpWin->panX = x;
    gpWin->panY = y;
}

void MainViewHost::selectCamera(int camera)
{
    if (!gpWin)
        return;
    // The view's slot is turned into the counting index that selectedCamera holds. A slot with no
    // camera in use (k < 0) selects numCamera, the split view, and ChangeCammer then applies the
    // choice.
    const int k = cameraOfSlot(camera);
    gpWin->selectedCamera = k >= 0 ? k : numCamera;
    gpWin->ChangeCammer();
}

void MainViewHost::setEditTools(const EditTools& tools)
{
    if (gpWin)
        gpWin->editTools = tools;
}

void MainViewHost::alarmSetCamera(int camera)
{
    const int k = cameraOfSlot(camera);
    if (gpWin && gpWin->alarmOptionBar && k >= 0)
        gpWin->alarmOptionBar->SetCamera(k);
}

void MainViewHost::templatePrevious()
{
    if (gpWin && gpWin->regionOptionBar)
        gpWin->regionOptionBar->SlotTempLast();
}

void MainViewHost::templateNext()
{
    if (gpWin && gpWin->regionOptionBar)
        gpWin->regionOptionBar->SlotTempNext();
}

void MainViewHost::setCameraInfo(int camera, int type, const QString& text, int kind)
{
    if (gpWin && gpWin->titleBar)
        gpWin->titleBar->setCameraInfo(camera, CameraInfo::DATA_TYPE(type), text, MessageType(kind));
}

void MainViewHost::setLocation(const QString& text)
{
    if (gpWin && gpWin->titleBar)
        gpWin->titleBar->setLocation(text);
}

int& MainViewHost::saveCode(int camera, int step)
{
    if (!gpWin || !validCamera(camera) || step < 0 || step >= 8) {
        scratchCode = 0;
        return scratchCode;
    }
    return gpWin->stepSaveCode[camera][step];
}

void MainViewHost::markFirstFailure(int camera, int step, int region)
{
    // Kind 0 is passed only so that validSlot checks the camera and the step.
    if (!validSlot(camera, step, 0))
        return;
    // Under pMutexSaveFail, the region is stored only while the entry is still 0, so the first
    // failure reported in a step is the one kept.
    QMutexLocker lock(pMutexSaveFail);
    if (gFailIndex[camera][step] == 0)
        gFailIndex[camera][step] = region;
}

// Images go only into the buffers of the cameras and steps in use.
void MainViewHost::composeFailImage(int camera, int step, int kind, ResultImageSketch sketch)
{
    if (!validSlot(camera, step, kind) || !gpWin)
        return;
    FailImagesFollowSteps(); // a step the settings brought into use gets its buffers
    gpWin->resultComposer.compose(camera, step, kind, std::move(sketch));
}

void MainViewHost::drawOnFailImage(int camera, int step, int kind, ViewDecor decor)
{
    if (!validSlot(camera, step, kind) || !gpWin)
        return;
    gpWin->resultComposer.draw(camera, step, kind, std::move(decor));
}
