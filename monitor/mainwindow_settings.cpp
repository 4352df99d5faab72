// The settings window's hooks into this window: the views, the zoom tools,
// the left area, the cycle state of a new multi-detection step count, the
// raw-image switch and the orderly stop before a reboot.
#include "cameradriver/cameraglobals.h"
#include "camera/cammerwidget.h"
#include "editor/drawroiwidget.h"
#include "monitor/indexbutton.h"
#include "monitor/controlport.h"
#include "monitor/holdkeeper.h"
#include "monitor/mainwindow.h"
#include "monitor/mapplication.h"
#include "monitor/placeholders.h"
#include "netlink/network.h"
#include "params/wizardpara.h"
#include "settings/settingshost.h"
#include "settings/systemsettingwidget.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QStackedLayout>

void MainWindow::installSettingsHost()
{
    settingshost::Hooks h;
    h.repaintViews = [this] {
        for (int slot : usedSlots())
            if (cameraViews[slot])
                cameraViews[slot]->update();
    };
    h.showHideTools = [this](int mode) { MShowHide(mode); };
    h.changeDetectNum = [this](int n) {
        if (roiEditor)
            roiEditor->ChangeDetectNum(n);
    };
    h.showCameraViews = [this] { setcontentLayout(); };
    h.resetSteps = [this](int n, const WizardPara& edit) {
        for (int c : usedSlots()) {
            for (int s = 0; s < n && s < 8; ++s) {
                if (edit.step_enabled[s])
                    pendingCameras[s] = 0;
                if (cameraViews[c])
                    cameraViews[c]->noDetect[s] = false;
                stepSaveCode[c][s] = 0;
                stepArmed[s] = false;
            }
            cycleCounted[c] = false;
            failCounted[c] = false;
        }
        currentStep = n - 1;
    };
    h.saveOriginalImages = [this] { return saveOriginalImages != 0; };
    h.setSaveOriginalImages = [this](bool on) { saveOriginalImages = on ? 1 : 0; };
    h.indexShowHide = [this](int mode) {
        if (indexButton)
            indexButton->ShowHide(mode);
    };
    // No pause on this thread: the clamp hold (below) is what makes the
    // machine safe, and the IO thread keeps sending it while the restart
    // runs in the background.
    h.stopWatchdog = [] {};
    h.flushAll = [this] { FLushAll(); };
    h.haltDetection = [this](const QString& why) { haltForMaintenance(why); };
    h.holdClampForExit = [this](bool leaving) { holdClampForLeaving(leaving); };
    h.followOutputDrive = [this](WizardPara& live) {
        if (holdKeeper)
            holdKeeper->follow(live);
    };
    h.showCamera = [this](int camera) {
        selectedCamera = camera;
        ChangeCammer();
    };
    h.cameraParamsAdjust = [this](bool detached) { cameraPramsAdjust(detached); };
    h.alarmShown = [this] { return displayState == 2; };
    h.tuneCamera = [this] {
        // The renumbering comes back to the settings window: its pages keep
        // their edits meanwhile.
        if (settingsWindow)
            settingsWindow->holdEditsForReturn();
        setcontentLayout();
        cameraOrderDialog->show();
        cameraOrderDialog->raise();
    };
    h.showHardwareConfiguration = [this] {
        hardwareConfigWidget->show();
        hardwareConfigWidget->raise();
    };
    h.exitProgram = [this](int status) {
        finishRawFrames(leaveWriteMs);
        Exit(status);
    };
    h.finishWrites = [this] { return finishWrites(leaveWriteMs); };
    h.journalDroppedFrames = [this](int dropped) { journalDroppedFrames(dropped); };
    h.resetCounters = [this] {
        for (int c = 0; c < 8; ++c)
            gAllNum[c] = gFailNum[c] = 0;
        CountWrite();
    };
    h.rawFramesRemoved = [this] { rawWriter.relist(); };
    h.clearRecord = [this] { return ClearRecord(); };
    // An export's copy: it may wait (off the GUI thread) for the records before it.
    h.settleJournal = [this] {
        if (!journal_.settle(platform::LatestFileWriter::kLeaveFlushMs))
            qWarning() << "the journal is copied before all its records are stored";
    };
    // The operator's reading, in order with the records on the writer's thread.
    h.readJournal = [this](std::function<void()> read) { journal_.readAfterRows(std::move(read)); };
    // The journal's writer opens its own again with its next record.
    h.reopenDatabases = [] {
        for (const char* name : {"dbT", "dbIn"}) {
            QSqlDatabase db = QSqlDatabase::database(QLatin1String(name), false);
            if (db.isValid() && !db.isOpen() && !db.open())
                qWarning().noquote() << "cannot open the database" << db.databaseName() << "again";
        }
    };
    // The reporting link's network-card sets, its server mark and its client.
    h.netCardsDiffer = [] { return gpNet && gpNet->editCard != gpNet->systemCard; };
    h.netCardsRestore = [] {
        if (gpNet)
            gpNet->editCard = gpNet->systemCard;
    };
    h.netCardsCommit = [] {
        if (gpNet)
            gpNet->systemCard = gpNet->editCard;
    };
    h.takeServerMark = [] {
        const bool marked = gpNet && gpNet->serverChanged;
        if (marked)
            gpNet->serverChanged = false;
        return marked;
    };
    h.restartLink = [] { CNT_Net::CNT_ReStart(); };
    // Trainings a confirmation asks for run off the GUI thread: detection
    // goes on meanwhile, the steps concerned wait for them.
    h.cameraOp = [this](int slot, settingshost::CameraOp op, int step) {
        if (op == settingshost::CameraOp::CreateShape || op == settingshost::CameraOp::VarTrain)
            retrainForSettings(slot, step);
        else
            settingshost::directCameraOp(slot, op, step);
    };
    settingshost::install(h);
}
