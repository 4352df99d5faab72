/*
 * Gives the region editor its state and operations by forwarding each call to the main window
 * gpWin when one exists, and to the spare BasicEditorHost otherwise. The reference accessors hand
 * out the window's own members, so a write through them changes the window directly. With no
 * window, or with an index outside 0..7, they return the spare's storage instead, so the caller
 * always gets a reference to write through. Operations on the window do nothing while gpWin is
 * null, except trainSteps, which falls back to the base class.
 */
#include "monitor/maineditorhost.h"

#include "monitor/controlport.h"
#include "monitor/mainwindow.h"
#include "monitor/indexbutton.h"
#include "monitor/iostatuswidget.h"
#include "monitor/titlebar.h"
#include "monitor/placeholders.h"

#include <QStackedLayout>

MainEditorHost& MainEditorHost::instance()
{
    // One host for the process, built on first use. It keeps no window pointer and reads gpWin on
    // every call, so it follows the window's creation and destruction.
    static MainEditorHost host;
    return host;
}

int& MainEditorHost::displayState() { return gpWin ? gpWin->displayState : spare_.display; }

int& MainEditorHost::currentStep() { return gpWin ? gpWin->currentStep : spare_.current; }

int& MainEditorHost::editStep() { return gpWin ? gpWin->editStep : spare_.edit; }

int& MainEditorHost::selectedCamera() { return gpWin ? gpWin->selectedCamera : spare_.selected; }

EditTools& MainEditorHost::tools() { return gpWin ? gpWin->editTools : spare_.editTools; }

int& MainEditorHost::pendingCameras(int group)
{
    // A group outside 0..7, such as 8, goes to the spare instead of indexing the window's 8-entry
    // array.
    if (!gpWin || group < 0 || group >= 8)
        return spare_.pendingCameras(group);
    return gpWin->pendingCameras[group];
}

int& MainEditorHost::stepSaveCode(int slot, int step)
{
    // Both indices must lie in 0..7; slot 3 with step 8, for example, is answered by the spare.
    if (!gpWin || slot < 0 || slot >= 8 || step < 0 || step >= 8)
        return spare_.stepSaveCode(slot, step);
    return gpWin->stepSaveCode[slot][step];
}

// The window's latch of a judgement started outside the cycle.
void MainEditorHost::setEditorJudgement()
{
    if (gpWin)
        gpWin->tempCheckLatch = 1;
}

bool MainEditorHost::anyCameraNG() const { return gpWin && gpWin->lastResultNG; }

bool MainEditorHost::safetyDoorOpened() const { return gisSafeDoorOpen; }

bool& MainEditorHost::fromTrain() { return gFromTrain; }

bool MainEditorHost::demonstration() const { return gpWin && gpWin->demonstration; }

// k counts the cameras in use; the window's usedView turns it into a slot and gives null when
// there is none.
CammerWidget* MainEditorHost::view(int k) { return gpWin ? gpWin->usedView(k) : nullptr; }

DrawROIWidget* MainEditorHost::editor() { return gpWin ? gpWin->roiEditor : nullptr; }

RegiOption* MainEditorHost::regionBar() { return gpWin ? gpWin->regionOptionBar : nullptr; }

AlarmOption* MainEditorHost::alarmBar() { return gpWin ? gpWin->alarmOptionBar : nullptr; }

void MainEditorHost::showSidePage(int page)
{
    if (gpWin && gpWin->sideStack)
        gpWin->sideStack->setCurrentIndex(page);
}

void MainEditorHost::showIOStatus()
{
    if (gpWin && gpWin->ioStatusWidget)
        gpWin->ioStatusWidget->show();
}

QString MainEditorHost::pictureFolder(int slot, int step, int kind)
{
    // Kind 0 is the NG folder and 1 the OK folder made by makeFolders, so only those two reach the
    // window's table.
    if (!gpWin || slot < 0 || slot >= 8 || step < 0 || step >= 8 || kind < 0 || kind > 1)
        return spare_.pictureFolder(slot, step, kind);
    return gpWin->alarmImageDirs[slot][step][kind].path();
}

void MainEditorHost::repaint()
{
    if (gpWin)
        gpWin->update();
}

void MainEditorHost::resetRun()
{
    if (gpWin)
        gpWin->ResetRun();
}

void MainEditorHost::reDetect()
{
    if (gpWin)
        gpWin->ReDetect();
}

void MainEditorHost::checkNG()
{
    if (gpWin)
        gpWin->CheckNG();
}

void MainEditorHost::changeCamera()
{
    if (gpWin)
        gpWin->ChangeCammer();
}

void MainEditorHost::backTrain()
{
    if (gpWin)
        gpWin->BackTrain();
}

void MainEditorHost::trainSteps(CammerWidget* view, const std::vector<int>& steps, bool shapes)
{
    if (!gpWin) {
        EditorHost::trainSteps(view, steps, shapes);
        return;
    }
    // The view is matched against all 8 slots; a null view, or one held by no slot, trains
    // nothing.
    for (int slot = 0; slot < 8; ++slot)
        if (view && gpWin->cameraViews[slot] == view)
            gpWin->trainCameraInBackground(slot, QVector<int>(steps.begin(), steps.end()), shapes);
}
