/*
 * The settings window is built here as fifteen pages in seven tab groups, each wired to the
 * window's commands, and an edit-and-apply cycle runs over two records: gpWPara, the values in
 * force, and gpWParaBak, the edit copy. Showing the window loads every page from the edit copy.
 * Applying stores every page back, checks the result and asks the operator. It then writes a copy
 * to disk, journals the change and makes the edit copy live. The flags editsOpen_, returning_ and
 * kept_ decide what a show or hide does: resume held edits, show kept ones, or start afresh, and
 * whether the cameras go back to the values in force through RestoreCameras(CaptureChanges(live,
 * edit)).
 */
#include "settings/systemsettingwidget.h"

#include "params/lanstr.h"
#include "params/wizardpara.h"
#include "settings/advancefuncwidget.h"
#include "settings/advanceparamwidget.h"
#include "settings/applyedit.h"
#include "settings/camerafunctionswidget.h"
#include "settings/cameraparamswidget.h"
#include "settings/changelog.h"
#include "settings/deviceparamswidget.h"
#include "settings/iofunctionswidget.h"
#include "settings/ioparamswidget.h"
#include "settings/helpwidget.h"
#include "settings/iowidget.h"
#include "settings/maintenance.h"
#include "settings/memorandumwidget.h"
#include "settings/netapply.h"
#include "settings/networkparamswidget.h"
#include "settings/othernetworkswidget.h"
#include "settings/settingshost.h"
#include "settings/systemfunctionswidget.h"
#include "settings/systemlogwidget.h"
#include "settings/systemparamswidget.h"
#include "platform/host.h"
#include "widgets/edit.h"
#include "widgets/msgbox.h"
#include "widgets/splash.h"
#include "widgets/uihost.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

// Reset to 0 by WizardParaInit on each fresh opening, so the camera pages start on the first
// camera.
int outSet = 0;

SystemSettingWidget::SystemSettingWidget(QWidget* parent) : BVerticalTabBar(parent)
{
    // Each row number becomes a tab name through LanStr, and the names are passed beside the
    // pages, so keep both lists in the same order.
    auto group = [this](const char* icon, QVector<int> rows, QVector<QWidget*> pages) {
        QPixmap pixmap(QString::fromLatin1(icon));
        QVector<QString> names;
        for (int r : rows)
            names << LanStr(r);
        addWidgetGroup(pixmap, names, pages);
    };
    // Pages are built in the tab order the header numbers 0 to 14; moving a group or a page out of
    // this sequence breaks that numbering.
    systemParams = new SystemParamsWidget(this);
    systemFunctions = new SystemFunctionsWidget(this);
    deviceParams = new DeviceParamsWidget(this);
    group(":/img/icons/setting.png", {215, 572, 431}, {systemParams, systemFunctions, deviceParams});
    cameraParams = new CameraParamsWidget(this);
    cameraFunctions = new CameraFunctionsWidget(this);
    group(":/img/icons/3c.png", {128, 573}, {cameraParams, cameraFunctions});
    networkParams = new NetworkParamsWidget(this);
    otherNetworks = new OtherNetworksWidget(this);
    group(":/img/icons/49.png", {262, 574}, {networkParams, otherNetworks});
    systemLog = new SystemLogWidget(this);
    memorandum = new MemorandumWidget(this);
    group(":/img/icons/50.png", {575, 576}, {systemLog, memorandum});
    ioParams = new IOParamsWidget(this);
    ioFunctions = new IOFunctionsWidget(this);
    group(":/img/icons/51.png", {577, 578}, {ioParams, ioFunctions});
    advanceParams = new AdvanceparamWidget(this);
    advanceFunctions = new AdvanceFuncWidget(this);
    group(":/img/icons/52.png", {205, 581}, {advanceParams, advanceFunctions});
    about = new SplashWidget(600, this);
    help = new HelpWidget(this);
    group(":/img/icons/53.png", {579, 580}, {about, help});

    connect(this, &BVerticalTabBar::Save_changes, this, [] {});
    connect(this, &BVerticalTabBar::recordshow, this, &SystemSettingWidget::SlotToRecord);
    connect(this, &BVerticalTabBar::Memorandum, otherNetworks, &OtherNetworksWidget::SlotGetRemindList);
    connect(this, &BVerticalTabBar::DeviPara, deviceParams, &DeviceParamsWidget::SlotGetProductName);
    connect(this, &BVerticalTabBar::Exitsetup, this, &SystemSettingWidget::SlotExitSetup);

    // sysparaInit must run first: it builds the multi-detection IO page that loadPages fills and
    // the group folder that ParaGroupUpdateList lists.
    sysparaInit();
    BtnConnect();
    maintenanceInit();
}

SystemSettingWidget::~SystemSettingWidget() = default;

void SystemSettingWidget::sysparaInit()
{
    calibrationChooser = new ChooseCaliNumWidget(this);
    calibrationChooser->hide();
    multiDetectIO = new IOWidget(this);
    showMode = false;
    groupFolder = QDir(QStringLiteral("./paraGroup"));
    // The folder is created when missing, so the group list below always reads an existing
    // directory, empty at first.
    if (!groupFolder.exists())
        QDir().mkpath(QStringLiteral("./paraGroup"));
    ParaGroupUpdateList();
    autoExposureTimer = new QTimer(this);
}

void SystemSettingWidget::BtnConnect()
{
    // Only Refused and NotSaved count as failure; Declined and Unchanged let the caller go on,
    // since nothing is left pending in either case.
    systemFunctions->applyPending = [this] {
        const ApplyResult r = applyEdits();
        return r != ApplyResult::Refused && r != ApplyResult::NotSaved;
    };
    connect(systemFunctions->resetCountButton, &QPushButton::clicked, this, &SystemSettingWidget::ResetTotal);
    connect(systemFunctions->shutDownButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotShutDown);
    connect(systemFunctions->changePasswordButton, &QPushButton::clicked, this, &SystemSettingWidget::ChangePwd);
    // Before the camera sub-page detaches, the edits are held so the showing that follows resumes
    // them instead of reloading afresh.
    cameraParams->subWidget->beforeDetach = [this] { holdEditsForReturn(); };
    // The camera and IO pages ask the advanced functions page each time, so all three follow one
    // factory switch.
    cameraFunctions->factoryShown = [this] { return advanceFunctions->factoryParamShown(); };
    connect(cameraFunctions->autoShadingBox(), &QCheckBox::stateChanged, this, &SystemSettingWidget::SetAutoWDR);
    ioParams->factoryShown = [this] { return advanceFunctions->factoryParamShown(); };
    ioFunctions->factoryShown = [this] { return advanceFunctions->factoryParamShown(); };
    connect(ioParams->procedureGroup, &QButtonGroup::idClicked, this,
            &SystemSettingWidget::SlotChangeSysFun);
    connect(ioParams->customIOButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotShowIOWidget);
    connect(ioParams->ioNameButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotShowCustomIONameWidget);
    connect(advanceParams->backupButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotParaGroupBackup);
    connect(advanceParams->groupList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SystemSettingWidget::SlotParaGroupChange);
    connect(advanceParams->restoreButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotParaGroupRestore);
    connect(advanceParams->deleteButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotParaGroupDelete);
    connect(advanceFunctions->updateButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotUpdateApp);
    connect(advanceFunctions->exportButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotExportData);
    connect(advanceFunctions->factoryResetButton, &QPushButton::clicked, this,
            &SystemSettingWidget::SlotRestoreFactorySet);
    connect(advanceFunctions->hardwareButton, &QPushButton::clicked, this,
            &SystemSettingWidget::SlotShowHardwareConfigurationWidget);
    connect(advanceFunctions->exitButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotExit);
    connect(advanceFunctions->timeButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotModifyTime);
    connect(advanceFunctions->calibrationButton, &QPushButton::clicked, this, &SystemSettingWidget::SlotCalibration);
    connect(this, &SystemSettingWidget::pListWClick, systemLog, &SystemLogWidget::modelChange);
}

void SystemSettingWidget::mousePressEvent(QMouseEvent* event) { BVerticalTabBar::mousePressEvent(event); }

void SystemSettingWidget::showEvent(QShowEvent* event)
{
    // Set on every showing; hideEvent uses it to revert the cameras at most once per showing.
    editsOpen_ = true;
    // kept_ wins over returning_ and clears both; without either flag the window starts afresh
    // from the edit copy.
    if (kept_) {
        // Back with the edits an alarm left: the cameras show them again.
        kept_ = false;
        returning_ = false;
        loadPages();
        if (gpWPara && gpWParaBak)
            RestoreCameras(CaptureChanges(*gpWPara, *gpWParaBak));
    } else if (returning_) {
        returning_ = false;
        loadPages();
    } else {
        WizardParaInit();
    }
    settingshost::showHideTools(0);
    BVerticalTabBar::showEvent(event);
}

void SystemSettingWidget::hideEvent(QHideEvent* event)
{
    // Left without applying (a refused apply left behind): the cameras drop
    // what the live tuning gave them and show the saved values again. After an apply the two records are equal and nothing runs.
    if (!returning_) {
        // When returning_ is set, the cameras keep their tuned values and editsOpen_ stays true,
        // so settleLeftEdits or the next showing can still act on the edits.
        if (editsOpen_ && gpWPara && gpWParaBak)
            RestoreCameras(CaptureChanges(*gpWPara, *gpWParaBak));
        editsOpen_ = false;
    }
    BVerticalTabBar::hideEvent(event);
}

void SystemSettingWidget::holdEditsForReturn()
{
    if (!isVisible())
        return; // nothing shown to come back to
    // returning_ is set even without an edit copy; the next showing then reloads nothing, because
    // loadPages returns early.
    if (gpWParaBak)
        storePages();
    returning_ = true;
}

void SystemSettingWidget::beginEditing()
{
    // Does nothing while shown, or while kept edits wait for the next opening.
    if (isVisible() || kept_)
        return;
    if (returning_ && gpWPara && gpWParaBak)
        RestoreCameras(CaptureChanges(*gpWPara, *gpWParaBak));
    returning_ = false;
    editsOpen_ = false;
}

void SystemSettingWidget::leaveForAlarm()
{
    if (!isVisible())
        return;
    // Set before hide() so that hideEvent takes the returning_ branch and leaves the cameras
    // alone.
    returning_ = true; // no camera call in the pass; the question settles them
    hide();
}

SystemSettingWidget::ApplyResult SystemSettingWidget::settleLeftEdits()
{
    // holdsEdits needs returning_ with the window hidden; a window shown again meanwhile has
    // nothing to settle.
    if (!holdsEdits() || !gpWPara || !gpWParaBak)
        return ApplyResult::Unchanged;
    // Cleared first so the next showing does not resume held edits: it either shows the kept edits
    // or starts afresh.
    returning_ = false;
    const ApplyResult r = applyEdits(); // the pages still hold what was edited
    if (r == ApplyResult::Refused || r == ApplyResult::NotSaved) {
        kept_ = true;
        // Away from the window the cameras run the values in force.
        RestoreCameras(CaptureChanges(*gpWPara, *gpWParaBak));
        host::insertRecord(LanStr(kRowEditsKept));
        showWarnBox(LanStr(kRowEditsKept));
    } else {
        loadPages(); // the hidden pages as the edit copy now is
    }
    // Cleared so a later hide does not revert the cameras a second time.
    editsOpen_ = false;
    return r;
}

void SystemSettingWidget::comeBack()
{
    // With an alarm on screen the window stays hidden and the edits are asked about instead of
    // shown.
    if (settingshost::alarmShown())
        settleLeftEdits();
    else
        show();
}

void SystemSettingWidget::WizardParaInit()
{
    showMode = false;
    outSet = 0;
    advanceFunctions->rawImagesSettled(); // a new edit copy: no wish left from before
    loadPages();
}

void SystemSettingWidget::loadPages()
{
    // Without an edit copy no page is touched and the multi-detection page keeps what it had.
    if (!gpWParaBak)
        return;
    systemParams->WizardParaInit();
    systemFunctions->WizardParaInit();
    deviceParams->WizardParaInit();
    cameraParams->WizardParaInit();
    cameraFunctions->WizardParaInit();
    networkParams->WizardParaInit();
    otherNetworks->WizardParaInit();
    ioParams->WizardParaInit();
    ioFunctions->WizardParaInit();
    advanceParams->WizardParaInit();
    advanceFunctions->WizardParaInit();
    // The multi-detection IO page and the name dialog show the edit copy
    // too, so a refused or declined save leaves nothing of its own on them.
    if (multiDetectIO)
        multiDetectIO->loadFrom(*gpWParaBak);
    DoChangePage();
}

void SystemSettingWidget::storePages()
{
    // Same page order as loadPages, so each page stores what it loaded.
    systemParams->accept();
    systemFunctions->accept();
    deviceParams->accept();
    cameraParams->accept();
    cameraFunctions->accept();
    networkParams->accept();
    otherNetworks->accept();
    ioParams->accept();
    ioFunctions->accept();
    advanceParams->accept();
    advanceFunctions->accept();
}

void SystemSettingWidget::changeWidget(int index) { setCurrentPage(index); }

void SystemSettingWidget::ResetReCheck1Text(const QString& text) { systemParams->setReCheckCaption(text); }

void SystemSettingWidget::accept() { applyEdits(); }

void SystemSettingWidget::SlotExitSetup()
{
    const ApplyResult r = applyEdits();
    if (r == ApplyResult::Refused || r == ApplyResult::NotSaved)
        return;
    settingshost::showCameraViews();
}

SystemSettingWidget::ApplyResult SystemSettingWidget::applyEdits()
{
    if (!gpWPara || !gpWParaBak)
        return ApplyResult::Unchanged;
    WizardPara& live = *gpWPara;
    WizardPara& edit = *gpWParaBak;

    // Level 2 drops on each apply: to 1 when live.is_psw_used is set, to 0 otherwise; other levels
    // stay.
    if (uiHost().userLevel == 2)
        uiHost().userLevel = live.is_psw_used ? 1 : 0;
    // Stored before any check, so every branch below judges the edit copy as the pages show it.
    storePages();

    // A restored group waits for its restart, or the load could not read the
    // parameters: the edits would be saved over what is stored.
    if (paramSavesHeld() && !live.sameAs(edit)) {
        showWarnBox(paramSavesHeldText());
        // Captured before edit = live; after that assignment the two records are equal and the
        // camera values to undo could no longer be found.
        const ApplyChanges undone = CaptureChanges(live, edit);
        edit = live;
        advanceFunctions->rawImagesSettled();
        settingshost::netCardsRestore();
        RestoreCameras(undone);
        settingshost::repaintViews();
        return ApplyResult::Declined;
    }

    // Refused leaves both the pages and the edit copy as stored, so the operator can mend them.
    if (!AnyMethodEnabled(edit)) {
        showWarnBox(LanStr(232));
        return ApplyResult::Refused;
    }
    // A typed address, netmask, gateway or host name that the system would
    // not take is refused before anything is staged.
    const QString networkProblem = netapply::problem();
    if (!networkProblem.isEmpty()) {
        showWarnBox(networkProblem);
        return ApplyResult::Refused;
    }
    // Taken now, while live still holds the old values; later steps make the two records equal.
    const ApplyChanges changes = CaptureChanges(live, edit);
    // The link restart runs even when nothing else differs, ahead of the unchanged return.
    if (settingshost::takeServerMark())
        settingshost::restartLink();

    // Unchanged needs equal records and network sets in force that match the pages; either
    // difference leads to the question.
    if (live.sameAs(edit) && !settingshost::netCardsDiffer()) {
        takeRawImages(); // no save to wait for
        settingshost::repaintViews();
        return ApplyResult::Unchanged;
    }
    if (!showChooseBox(LanStr(234))) {
        edit = live;
        advanceFunctions->rawImagesSettled();
        settingshost::netCardsRestore();
        RestoreCameras(changes);
        settingshost::repaintViews();
        return ApplyResult::Declined;
    }

    // The record as it will be live goes to the disk first: a refused save
    // changes nothing, journals nothing and keeps the edits for another try.
    WizardPara saved = edit;
    // Working on a copy means a failed save returns with edit exactly as the pages stored it.
    RebuildMode(saved, live, false);
    if (!saved.SaveDatatoFile()) {
        showWarnBox(LanStr(maintenance::kRowParamsNotSaved));
        return ApplyResult::NotSaved;
    }
    takeRawImages();
    // Built before RebuildMode and live = edit, while the old and new values can still be
    // compared.
    const QString record = ChangeLogText(live, edit);
    RebuildMode(edit, live);
    host::insertRecord(record);
    // Staged while live is still the old record; the returned flags decide below whether the
    // network is installed at all.
    const int networkFlags = settingshost::stageNetwork();
    live = edit;
    settingshost::followOutputDrive(live);
    // Runs only for a positive level and a set hook; a level of 3 becomes restartLcdTimer(3000).
    if (live.location_level > 0 && uiHost().restartLcdTimer)
        uiHost().restartLcdTimer(live.location_level * 1000);
    // The network sets in force follow only what the system took: after a
    // failed install they still differ, and the next confirm installs again.
    if (networkFlags == 0 || settingshost::applyNetwork(networkFlags))
        settingshost::netCardsCommit();
    // The cameras run at what was saved, whatever a hide in between did.
    RestoreCameras(changes);
    // Restored first and then reapplied from the new live record, so the cameras end on the saved
    // values even if a hide reverted them.
    ReapplyCameras(changes, live);
    for (const QString& note : RestartNotes(changes))
        showWarnBox(note);
    // Only a change to the snapshot or product-detection setting triggers this call.
    if (changes.snapShot || changes.productDetect)
        settingshost::indexShowHide(3);
    settingshost::repaintViews();
    return ApplyResult::Saved;
}

void SystemSettingWidget::takeRawImages()
{
    // The switch goes in force and the page's pending wish is then cleared, so a later apply does
    // not take it again.
    settingshost::setSaveOriginalImages(advanceFunctions->rawImagesWanted());
    advanceFunctions->rawImagesSettled();
}

void SystemSettingWidget::SlotChangeSysFun(int id) { ioParams->showProcedureRows(id); }
