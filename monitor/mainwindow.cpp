#include "monitor/mainwindow.h"

#include "cameradriver/frameblocks.h"
#include "monitor/trainingtexts.h"
#include "platform/background.h"
#include "netlink/network.h"

#include "cameradriver/camerahost.h"
#include "cameradriver/cameradriver.h"
#include "camera/cammerwidget.h"
#include "cameradriver/checkcamera.h"
#include "monitor/controlport.h"
#include "monitor/holdkeeper.h"
#include "monitor/ioserial.h"
#include "monitor/demonstrationnote.h"
#include "monitor/imagecontainer.h"
#include "monitor/indexbutton.h"
#include "monitor/iostatuswidget.h"
#include "editor/alarmoption.h"
#include "editor/drawroiwidget.h"
#include "editor/regionpanel.h"
#include "editor/regioption.h"
#include "monitor/maineditorhost.h"
#include "monitor/mainviewhost.h"
#include "monitor/savefialimagethread.h"
#include "monitor/journal.h"
#include "monitor/led.h"
#include "monitor/logmanager.h"
#include "monitor/placeholders.h"
#include "monitor/startup.h"
#include "monitor/startupdb.h"
#include "monitor/titlebar.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/programfolder.h"
#include "params/paramdb.h"
#include "params/systemcause.h"
#include "params/usermanager.h"
#include "params/wizardpara.h"
#include "platform/clock.h"
#include "platform/commandrunner.h"
#include "platform/latestfilewriter.h"
#include "monitor/cycletexts.h"
#include "monitor/demonstrationnote.h"
#include "settings/maintenance.h"
#include "platform/host.h"
#include "platform/procmem.h"
#include "settings/cameraparamswidget.h"
#include "settings/settingshost.h"
#include "settings/systemsettingwidget.h"
#include "widgets/bmessagebox.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/modal.h"
#include "widgets/msgbox.h"
#include "widgets/passwordbox.h"
#include "widgets/uihost.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplashScreen>
#include <QStackedLayout>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

MainWindow* gpWin = nullptr;

namespace {
// The journal of the window under construction, once it runs: a stop by
// signal during the start journals through it from another thread.
std::atomic<JournalWriter*> gStartJournal{nullptr};
} // namespace

bool MainWindow::journalDuringStart(const QString& text, int boundMs)
{
    JournalWriter* journal = gStartJournal.load();
    if (!journal)
        return false;
    journal->insertLast(text, 0);
    return journal->flush(boundMs);
}
bool MainWindow::testFeedsFrames = false;
QString gAppDirPath;
int gPicNumNG = 0;
int gPicNumOK = 0;
bool gisTempAlarm = false;

namespace {

// The start-up's question waits for the board's first word at most this long.
constexpr int kBoardKnownPollMs = 20;
constexpr int kBoardKnownMaxMs = 3000;

QTimer* makeTimer(QObject* owner, bool singleShot = false)
{
    auto* t = new QTimer(owner);
    t->setSingleShot(singleShot);
    return t;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : BWidget(parent), userLevel(uiHost().userLevel)
{
    savedMainPage = 0;
    gpWin = this;
    // The cycle's thread: frame blocks are freed beside it, never by it.
    frameblocks::keepMemoryCallsOffThisThread();
    CammerData::letGoOfBuffer = [](cv::Mat m) { frameblocks::releaseElsewhere(std::move(m)); };
    CammerData::makeBuffer = [](cv::Size size, int type) { return frameblocks::make(size, type); };
    Monitor_Init();

    titleBar = new TitleBar(this);
    alarmOptionBar = new AlarmOption(this);
    regionOptionBar = new RegiOption(this);
    connect(regionOptionBar, &RegiOption::btnsToggled, this, &MainWindow::RegionBtnsToggledSlot);
    connect(alarmOptionBar, &AlarmOption::btnsToggled, this, &MainWindow::AlarmtnsToggledSlot);
    connect(alarmOptionBar, &AlarmOption::AlarmChangeSource, this, &MainWindow::SlotChangeSource);
    layOut();
    if (!haltedFor.isEmpty())
        showRunning(false); // the title bar came after the start-up's stop
    titleBar->showDemonstration(demonstration || demonstrationLeft);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFixedSize(1920, 1080);
    connect(optionBar, &OptionBar::btnsToggled, this, &MainWindow::OptBtnsToggledSlot);
    makeJudgePool();
}

MainWindow::~MainWindow()
{
    // Judgements under way read the views: they end first (each within one
    // camera's judgement), and their answers go nowhere.
    if (judgePool_)
        judgePool_->waitForDone();
    // Result images not yet made go nowhere either: the next window's
    // buffers are not theirs.
    resultComposer.setFailureReport({});
    resultComposer.stop();
    // The settings window goes while the window is whole: its hide gives the
    // cameras their saved values back through the views.
    if (settingsWindow) {
        settingsWindow->hide();
        delete settingsWindow;
        settingsWindow = nullptr;
    }
    // Then nothing may reach this window any more: what the base destructor
    // tears down (views, cameras, editors) must not call back into it.
    host::install(host::Hooks());
    platform::setBackgroundFailureReport(nullptr);
    settingshost::install(settingshost::Hooks());
    camerahost::install(camerahost::Hooks());
    setRecordHook(nullptr);
    JournalWriter* own = &journal_;
    gStartJournal.compare_exchange_strong(own, nullptr);
    journal_.setAnswers(nullptr, nullptr);
    platform::smallFiles().setFailureNotice({});
    setFailImageReport({});
    setFailImageCleanupReport({});
    if (gpNet)
        gpNet->sources = LinkSources();
    uiHost().lcdOnOff = nullptr;
    uiHost().restartLcdTimer = nullptr;
    if (gpWin == this)
        gpWin = nullptr;
    gpLeftMoldActive = nullptr;
    if (gpControlIO) { // the link may outlive the window
        gpControlIO->setClampHold([] { return gisLost != 0; });
        gpControlIO->setEjectorHold(nullptr);
        gpControlIO->setEdgeProhibits(nullptr);
    }
    // The shared dialogs live with the window.
    auto gone = [this](QWidget* w) { return w && w->parent() == this; };
    if (gone(gpWarnBox))
        gpWarnBox = nullptr;
    if (gone(gpChooseBox))
        gpChooseBox = nullptr;
    if (gone(gpNumPad))
        gpNumPad = nullptr;
    if (gone(gpNumCharPad))
        gpNumCharPad = nullptr;
    if (gone(gpPasswordBox))
        gpPasswordBox = nullptr;
}

void MainWindow::layOut()
{
    mainStack = new QStackedLayout;
    sideStack = new QStackedLayout;
    sideStack->addWidget(optionBar);
    sideStack->addWidget(regionOptionBar);
    sideStack->addWidget(alarmOptionBar);
    sideStack->setContentsMargins(0, 0, 0, 0);
    mainStack->addWidget(imageContainer);
    mainStack->addWidget(settingsWindow);
    mainStack->setContentsMargins(0, 0, 0, 0);

    auto* side = new QHBoxLayout;
    side->setSpacing(0);
    side->setContentsMargins(10, 10, 10, 10);
    side->addLayout(sideStack);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->setContentsMargins(0, 0, 0, 0);
    body->addLayout(mainStack, 1);
    body->addLayout(side, 0);
    auto* all = new QVBoxLayout(this);
    all->setSpacing(0);
    all->setContentsMargins(0, 0, 0, 0);
    all->addWidget(titleBar);
    all->addLayout(body);
}

void MainWindow::openDatabases()
{
    // What a power cut left half done goes first: the temporaries of cut
    // writes, a change of day finished or undone before the journal opens.
    cutLeftovers_ = RemoveCutLeftovers(QDir::currentPath());
    {
        OperationJournal recovery;
        dayRecovery_ = recovery.RecoverDayChange();
        dayRecoveryUnsynced_ = recovery.dayChangeUnsynced();
        // The trial's journal and counts stay the trial's: a panel's first
        // start in its folder sets them apart before its own rows come.
        if (platform::ProcessCommandRunner::trial()) {
            OperationJournal::MarkTrial();
        } else {
            trialArchive_ = recovery.ArchiveTrial(nullptr);
            // Once the trial's work is apart: from now on no trial runs here.
            panelMarked_ = trialArchive_ == OperationJournal::TrialArchive::Failed
                || MarkPanelFolder(QDir::currentPath());
        }
    }
    // Each database in turn; a failure replaces it by its default and asks
    // for a reboot, but the start-up goes on until the reboot happens.
    OpenStartupDatabase(ParamDatabase());
    paramDb = QSqlDatabase::database(QStringLiteral("dbIn"), false);
    // The journal is checked here, then written by its writer's thread
    // alone, which opens it anew as its own: the records asked for so far
    // waited for this.
    OpenStartupDatabase(RecordDatabase());
    CloseSqlite(QLatin1String(OperationJournal::kConnection));
    journal_.setAnswers(
        [this](bool stored) {
            QMetaObject::invokeMethod(this, [this, stored] { recordsStored(stored); }, Qt::QueuedConnection);
        },
        [this](const JournalWriter::DayAnswer& answer) {
            QMetaObject::invokeMethod(this, [this, answer] { dayChecked(answer); }, Qt::QueuedConnection);
        });
    journal_.start();
    gStartJournal.store(&journal_);
    OpenStartupDatabase(SerialDatabase());
    serialDb = QSqlDatabase::database(QStringLiteral("dbT"), false);
}

void MainWindow::reportRestoreRecovery(maintenance::RestoreRecovery recovery)
{
    using maintenance::RestoreRecovery;
    if (recovery == RestoreRecovery::Nothing)
        return;
    if (recovery == RestoreRecovery::Finished) {
        InsertRecord(LanStr(startuptext::kRestoreFinished));
        return;
    }
    const QString text = recovery == RestoreRecovery::RolledBack
        ? LanStr(startuptext::kRestoreUndone)
        : LanStr(startuptext::kRestoreStuck).arg(maintenance::restoreWorkFolder(QDir::currentPath()));
    InsertRecord(text);
    host::showWarning(text);
}

void MainWindow::reportDayRecovery()
{
    using Recovery = OperationJournal::DayRecovery;
    const Recovery recovery = dayRecovery_;
    if (recovery == Recovery::Finished) {
        InsertRecord(LanStr(journaltext::kDayChangeFinished));
        reportDayChangeUnsynced(dayRecoveryUnsynced_);
    }
    if (recovery != Recovery::Failed)
        return;
    const QString text = LanStr(journaltext::kDayChangeStuck).arg(QLatin1String(OperationJournal::kFreshFile));
    InsertRecord(text);
    host::showWarning(text);
}

void MainWindow::settleTrialDemonstration()
{
    const DemonstrationSettled settled =
        SettleDemonstration(QDir::currentPath(), platform::ProcessCommandRunner::trial(), journal_, userLevel);
    if (settled.removalFailed) {
        demonstrationLeft = true;
        const QString text =
            LanStr(cycletext::kDemonstrationNotRemoved).arg(systemcause::text(settled.removal.error));
        InsertRecord(text);
        host::showWarning(text);
    }
    // Those steps judge nothing until the operator sets them up again; those
    // kept judge with what the trial left in them.
    if (settled.noted && (!settled.note.emptied.isEmpty() || settled.note.kept > 0))
        host::showWarningLater(LanStr(cycletext::kDemonstrationEmptied).arg(settled.emptied, settled.kept));
}

bool MainWindow::judgesStoredPictures() const
{
    return demonstration && platform::ProcessCommandRunner::trial();
}

void MainWindow::Monitor_Init()
{
    platform::returnLargeBuffersToSystem();
    // 2. Window and display area.
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setFixedSize(screen->size());
    gShowW = 1725;
    gShowH = 982;

    // 3. Start values.
    currentStep = 0;
    editStep = 0;
    uiHost().focusedEdit = nullptr;
    runState = 1;
    displayState = 0;
    cyclePhase = 3;
    userLevel = 0;
    gScreenOff = 0;
    saveOriginalImages = 0;
    rawWriter.setResults(this, [this](const QString& path, const QString& error) { rawFrameResult(path, error); });
    // Told once per file until a write of it works again (the writer keeps
    // count), on the writer's thread: the operator hears of it after the pass.
    platform::smallFiles().setFailureNotice([this](bool removal, const QString& path, const QString& error) {
        if (removal)
            return;
        QMetaObject::invokeMethod(this, [this, path, error] { smallFileNotSaved(path, error); }, Qt::QueuedConnection);
    });
    forcedStep = -1;
    viewScaleX = viewScaleY = 1.0f;
    lastStartedStep = 0;
    noInputWarned = false;
    recheckPending = false;
    tempCheckLatch = 0;
    std::fill(pendingCameras, pendingCameras + 8, 0);
    std::fill(inputConfirmed, inputConfirmed + 8, false);
    gisTempAlarm = false;

    // The widget kit and the lower layers reach the window through these.
    uiHost().mainWindow = this;
    uiHost().lcdOnOff = [](int on) { LCDOnOff(on); };
    uiHost().restartLcdTimer = [this](int ms) {
        if (lcdTimer)
            lcdTimer->start(ms);
    };
    // An account that may not change settings is told so in a dialog.
    setUserNoticeHook(&showMessageDialog);
    host::Hooks hooks;
    hooks.insertRecord = [this](const QString& text) { InsertRecord(text); };
    // One box at a time: a warning never covers another box.
    hooks.showWarning = [](const QString& text) { showWarnBoxInTurn(text); };
    hooks.showWarningAndWait = [](const QString& text) { showWarnBox(text); };
    hooks.askChoice = [](const QString& text) { return showChooseBox(text); };
    hooks.setOutput = [](int output, int value) {
        if (gpControlIO)
            gpControlIO->IOSetOut(output, value);
    };
    hooks.flashOutputs = [] {
        if (gpControlIO)
            gpControlIO->IOFlashOut();
    };
    host::install(hooks);
    // A job that threw is journaled; its starter tells the operator by its failure answer.
    platform::setBackgroundFailureReport(
        [this](const QString& what) {
            InsertRecord(LanStr(trainingtext::kBackgroundFailed).arg(systemcause::text(what)));
        });
    InstallLinkSources();

    // 4. Backlight, logout and debounce timers.
    logoutTimer = makeTimer(this);
    connect(logoutTimer, &QTimer::timeout, this, &MainWindow::TimerLogout);
    lcdTimer = makeTimer(this);
    connect(lcdTimer, &QTimer::timeout, this, &MainWindow::TimerLCD);
    for (int i = 0; i < 8; ++i) {
        debounceTimers[i] = makeTimer(this);
        connect(debounceTimers[i], &QTimer::timeout, this, [this, i] {
            debounceTimers[i]->stop();
            CheckInput(i);
        });
    }

    // 5. The shared warning box.
    gpWarnBox = new WarnBox(LanStr(568));

    // 6-7. Databases and parameters; a group restore or backup that a power
    // cut left midway is set right before "PARAM.db" is opened.
    const maintenance::RestoreRecovery recovery = maintenance::recoverGroupRestore(QDir::currentPath());
    const QString groups = QDir::current().absoluteFilePath(QLatin1String(maintenance::kGroupFolder));
    const bool groupsWhole = maintenance::repairGroupBackups(groups);
    openDatabases();
    gpLeftMoldActive = &leftMoldActive;
    gpWPara->LoadDatafromFile();
    reportRestoreRecovery(recovery);
    if (!groupsWhole) {
        const QString text = LanStr(maintenance::kRowGroupBackupStuck).arg(groups);
        InsertRecord(text);
        host::showWarning(text);
    }
    if (!cutLeftovers_.isEmpty())
        InsertRecord(LanStr(startuptext::kLeftoversRemoved).arg(cutLeftovers_.join(QStringLiteral(", "))));
    reportDayRecovery();
    if (trialArchive_ == OperationJournal::TrialArchive::Failed) {
        const QString text = LanStr(journaltext::kTrialNotArchived).arg(QLatin1String(OperationJournal::kTrialMark));
        InsertRecord(text);
        host::showWarning(text);
    }
    if (!panelMarked_) {
        const QString text = LanStr(journaltext::kPanelNotMarked).arg(QLatin1String(kPanelMark));
        InsertRecord(text);
        host::showWarning(text);
    }
    // Before any camera's regions and templates are loaded.
    settleTrialDemonstration();

    // 8. Logging, in the program folder (the export carries it from there).
    if (!LogManager::__instance)
        new LogManager(this);
    qInfo().noquote() << "application start VERSION:" << LogManager::kVersion << "on"
                      << platform::now().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));

    // 9. The step shown first.
    if (gpWPara->procedure == 4) {
        currentStep = gDNum - 1;
        lastStartedStep = gDNum - 1;
    } else {
        currentStep = gpWPara->detect_product != 1 ? 1 : 0;
    }

    // 10. Values taken once from the parameters.
    gTempNum = gpWPara->max_mold_num;
    gPicNumNG = gpWPara->ng_max_num;
    gPicNumOK = gpWPara->ok_record_max_num;
    gisCOM = gpWPara->serial_port;
    gisGrayHue = gpWPara->enable_gray_channel != 0;
    gisColor = gpWPara->enable_color_camera != 0;
    gisCut = 1 - gpWPara->prohibit_optimize;

    // 11. Shared dialogs and keypads.
    gpChooseBox = new ChooseBox(LanStr(588));
    gShowW = 1725;
    gShowH = 982;
    gpNumPad = new NumberInput(nullptr);
    gpNumCharPad = new NumCharInput(nullptr);

    // 12. The IO board link, clamp prohibited until detection starts. A
    // link the process made before the window (tests, tools) is taken as it is.
    host::startupStatus(LanStr(startup::kRowStatusBoard));
    // How a hold after this run's end is to hold the board, on the disk
    // before a word of this run can reach the board.
    const QString boardPort = gpControlIO && gpCom ? gpCom->path() : comPortPath(gisCOM);
    const holdrecord::Started held = holdrecord::recordAtStart(QDir::currentPath(), boardPort, *gpWPara);
    holdKeeper = new HoldKeeper(QDir::currentPath(), held, this);
    if (!gpControlIO)
        gpControlIO = new ControlPort(held.drive ? boardPort : QString());
    gpControlIO->setClampHold(
        [this] { return gisLost != 0 || leavingProgram || demonstration || demonstrationLeft; });
    // A stored picture is no mold: whatever a verdict on it asks, the
    // ejector stays prohibited with the clamp.
    gpControlIO->setEjectorHold([this] { return demonstration || demonstrationLeft; });
    // An edge the cycle will answer is prohibited at the board as it comes.
    gpControlIO->setEdgeProhibits([this](int* outputs) { edgeProhibitsNow(outputs); });
    gpControlIO->IOSetOut(0, 1);
    gpControlIO->IOFlashOut();

    // 13. The camera back-end of the run and the working image size.
    camerahost::Hooks cameraHooks;
    cameraHooks.runState = [this] { return runState; };
    cameraHooks.settingsVisible = [this] { return settingsWindow && settingsWindow->isVisible(); };
    cameraHooks.exposurePanelVisible = [this] {
        return settingsWindow && settingsWindow->cameraParams && settingsWindow->cameraParams->subWidget->detached()
            && settingsWindow->cameraParams->subWidget->isVisible();
    };
    cameraHooks.hideWarning = [] {
        if (gpWarnBox)
            gpWarnBox->hide();
    };
    cameraHooks.sleep = [](int ms) { QThread::msleep(ulong(ms)); };
    // While the start-up waits for the cameras (address repair up to 15 s)
    // the splash screen is painted again; no other event runs inside the
    // window's construction.
    cameraHooks.keepAlive = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<QSplashScreen*>(w))
                w->repaint();
    };
    camerahost::install(cameraHooks);
    host::startupStatus(LanStr(startup::kRowStatusCameras));
    CheckCameraID();
    SetImageGeometry(gImageW, gImageH, gisColor);
    viewPixelScaleX = float(gShowAW);
    viewPixelScaleY = float(gShowAH);

    // 14. Initialising note and the grey palette for 8-bit images.
    gpWarnBox->setText(LanStr(133));
    greyColorTable.resize(256);
    for (int i = 0; i < 256; ++i)
        greyColorTable[i] = 0xFF000000u + unsigned(i) * 0x010101u;

    // 15. Option bar, settings window, camera views (each view that opens
    // its camera counts it).
    host::startupStatus(LanStr(gCameraID != kCameraNone ? startup::kRowStatusOpeningCameras
                                                         : startup::kRowStatusScreens));
    numCamera = 0;
    optionBar = new OptionBar(this);
    installSettingsHost();
    settingsWindow = new SystemSettingWidget(this);
    setViewHost(&MainViewHost::instance());
    setEditorHost(&MainEditorHost::instance());
    setViewPartsMaker(&MakeViewParts);
    imageContainer = new ImageContainer(this);

    // 16. The camera count against the stored serials; without cameras the
    // demonstration set-up.
    if (gCameraID != kCameraNone && numCamera > 0) {
        // A binding the disk refuses to clear (told by SaveSN) would bring the
        // same question back after the restart: the start goes on instead.
        if (gpWPara->serial_count > 0 && gpWPara->serial_count != gFindCamera && showChooseBox(LanStr(360))
            && SaveSN(1)) {
            InsertRecord(LanStr(cycletext::kCameraCountRestart));
            // The one restart path: databases closed, the clamp held, and a
            // refusal shown with the databases open again.
            maintenance::restartSystem(this, false, [this](bool restarting) {
                if (restarting)
                    return;
                // The journal is open again: what the start-up kept back.
                SlotCheckDate();
                InsertRecord(LanStr(150).arg(numCamera));
                InsertRecord(LanStr(cycletext::kCameraCountRestartFailed));
            });
        }
    } else {
        gShowW = 1920;
        gShowH = 1080;
        gCameraID = kCameraNone;
        demonstration = !testFeedsFrames;
        setCameraSlots({0, 1});
        askNoCameraQuestion();
        // The two demonstration views show their pictures from the start.
        for (int i = 0; i < 2; ++i)
            cameraViews[i]->LoadFrame(QStringLiteral("cammer15/template%1.bmp").arg(i));
    }
    selectedCamera = numCamera == 1 ? 0 : numCamera;
    gShowW = 1725;
    gShowH = 982;

    // 17. Screens made hidden and the password box.
    host::startupStatus(LanStr(startup::kRowStatusDetection));
    ioStatusWidget = new IOStatusWidget(this);
    indexButton = new IndexButton(this);
    roiEditor = new DrawROIWidget(this);
    roiEditor->hide();
    cameraOrderDialog = new WidgetChangeCamera(this);
    cameraOrderDialog->shutDown = [this] { settingsWindow->SlotShutDown(); };
    cameraOrderDialog->backToSettings = [this] {
        if (!mainStack || !settingsWindow)
            return;
        // An alarm that came meanwhile keeps the camera views: the window
        // is left, and its edits asked about as on every way out.
        if (displayState != 2)
            mainStack->setCurrentIndex(1);
        else
            settingsWindow->settleLeftEdits();
    };
    cameraOrderDialog->hide();
    customIONameWidget = new CustomIONameWidget(this, settingsWindow);
    customIONameWidget->init();
    customIONameWidget->hide();
    hardwareConfigWidget = new HardwareConfigurationWidget(this);
    hardwareConfigWidget->returnTo = settingsWindow;
    hardwareConfigWidget->hide();
    panX = panY = 0;
    zoomFactor = 1;
    cursorImageX = cursorImageY = 0;
    if (QWidget* pad = optionBar->finetuningPad())
        pad->move(gShowW - 165, gShowH - 300);
    // The zoom tools float over the view shown alone (MShowHide puts them there).
    auto zoomButton = [](const QString& icon) {
        auto* b = new QPushButton;
        b->setFixedSize(55, 55);
        b->setIcon(QIcon(icon));
        b->setIconSize(QSize(50, 50));
        b->setAttribute(Qt::WA_TranslucentBackground);
        b->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        b->setStyleSheet(QStringLiteral(
            "QPushButton{border-style:none;background:transparent;}QPushButton:pressed{background-color:#FFC107;}"));
        b->hide();
        return b;
    };
    zoomInButton = zoomButton(QStringLiteral(":/img/icons/ZoomIn.png"));
    zoomInButton->setAutoRepeat(true);
    zoomInButton->setAutoRepeatDelay(300);
    zoomInButton->setAutoRepeatInterval(50);
    zoomInButton->move(gShowW - 60, gShowH - 140);
    connect(zoomInButton, &QPushButton::clicked, this, &MainWindow::MEnlargeScale);
    zoomOutButton = zoomButton(QStringLiteral(":/img/icons/ZoomOut.png"));
    zoomOutButton->setAutoRepeat(true);
    zoomOutButton->move(gShowW - 155, gShowH - 140);
    connect(zoomOutButton, &QPushButton::clicked, this, &MainWindow::MReductionScale);
    zoomToolTimer = makeTimer(this);
    connect(zoomToolTimer, &QTimer::timeout, this, &MainWindow::MTimerScale);
    gpPasswordBox = new PasswordBox(LanStr(569));
    ChangeCammer();

    // 18. Folders of every camera and step.
    makeFolders();

    // 19-22. Cycle timers; the frame counters and the result-image buffers
    // of the cameras in use, and the image writer.
    makeTimers();
    for (int c : usedSlots())
        frameCount[c] = lastFrameCount[c] = framesPerSecond[c] = 0;
    // Told once per folder until an image is written there again, from the
    // event loop: the writer's thread only posts.
    setFailImageReport([this](const QString& path, const QString& error) {
        QMetaObject::invokeMethod(this, [this, path, error] { resultImageResult(path, error); }, Qt::QueuedConnection);
    });
    // The images a power cut left empty or torn, removed by the writer's start: journaled once.
    setFailImageCleanupReport([this](int removed) {
        auto journal = [this, removed] { InsertRecord(LanStr(kDamagedResultImagesText).arg(removed)); };
        QMetaObject::invokeMethod(this, journal, Qt::QueuedConnection);
    });
    // A result image that cannot be made: told from the event loop.
    resultComposer.setFailureReport([this](int camera, int step, int kind, const QString& why) {
        QMetaObject::invokeMethod(
            this, [this, camera, step, kind, why] { resultImageNotMade(camera, step, kind, why); },
            Qt::QueuedConnection);
    });
    StartFailImageWriter();

    // 23-25. Journal folders, the day of the journal, detection.
    recordDir = QDir(QStringLiteral("./RECORD"));
    QDir().mkpath(recordDir.path());
    statisticsDir = QDir(QStringLiteral("./ResStatistics"));
    QDir().mkpath(statisticsDir.path());
    journal_.initDate();
    // A restart asked for by the camera count check keeps detection stopped
    // (the clamp prohibited) and the closed journal untouched until it
    // happens; a refused one leaves detection stopped, as it journals.
    const bool restartPending = !haltedFor.isEmpty();
    if (!restartPending) {
        SlotCheckDate();
        // 26. A start frees nothing: the clamp stays prohibited until a cycle
        // is judged on frames taken after it (pulse mode and the clamp cut at
        // fixed time as their settings say, never published free in between).
        startDetectHeld();
        if (gpControlIO->ejectorHeldSinceStart())
            InsertRecord(LanStr(cycletext::kClampAndEjectorHeldSinceStart));
        else if (clampHeldSinceStart)
            InsertRecord(LanStr(cycletext::kClampHeldSinceStart));
    }

    // 27. Nothing manual pending; the cycle starts 5 ms after the event loop.
    manualCycle = false;
    std::fill(ngOutputs, ngOutputs + 4, false);
    manualTriggerStep = gDNum;
    installEventFilter(this);
    gpWarnBox->hide();
    if (!gTrainOnBuild)
        trainViewsAfterStart();
    runTimer->start(5);
    dateTimer->start(60000);

    // 28. Ready, and the camera library's version.
    // The demonstration's two views are no cameras.
    if (!restartPending)
        InsertRecord(LanStr(150).arg(demonstration ? 0 : numCamera));
    fpsTimer->start(1000);
    const QString sdkVersion = SdkVersionRecord();
    if (!sdkVersion.isEmpty() && !restartPending)
        InsertRecord(sdkVersion);

    // 29. Cycle counters.
    cycleTime = 0;
    lastCycleStart = nowTenths();
    CountRead();
    CameraSetSpeed();

    // 30. The shared video frames are announced to an attached client.
    if (gpNet && gpNet->canSend())
        gpNet->CNT_SendMemoryInfo();

    // 31. Backlight timer.
    if (gpWPara->location_level > 0)
        lcdTimer->start(gpWPara->location_level * 1000);

    // 32. The shared dialogs live with the window.
    gpWarnBox->setParent(this, gpWarnBox->windowFlags());
    gpChooseBox->setParent(this, gpChooseBox->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    gpNumPad->setParent(this, gpNumPad->windowFlags());
    gpNumCharPad->setParent(this, gpNumCharPad->windowFlags());
    gpPasswordBox->setParent(this, gpPasswordBox->windowFlags());
    simulatedInput = -1;
    expectedInput = -1;
}

void MainWindow::askNoCameraQuestion()
{
    const auto ask = [] {
        askInTurn(LanStr(134), [](bool clear) {
            if (clear)
                SaveSN(1);
        });
    };
    if (!boxesInTurnHeld()) {
        ask();
        return;
    }
    // The board's silence is known about a second after its port opened;
    // its warning, posted before the board counts as silent, comes first.
    QElapsedTimer waited;
    waited.start();
    auto* poll = new QTimer(this);
    poll->start(kBoardKnownPollMs);
    connect(poll, &QTimer::timeout, this, [this, poll, waited, ask] {
        const IOThread* io = gpControlIO ? gpControlIO->thread() : nullptr;
        const bool known = !io || !io->isRunning() || io->inputReports() > 0 || !io->boardAnswering();
        if (!known && waited.elapsed() < kBoardKnownMaxMs)
            return;
        poll->stop();
        poll->deleteLater();
        QMetaObject::invokeMethod(this, ask, Qt::QueuedConnection);
    });
}

void MainWindow::makeFolders()
{
    for (int c = 1; c <= 8; ++c) {
        for (int s = 1; s <= 8; ++s) {
            stepSaveCode[c - 1][s - 1] = 0;
            stepArmed[s - 1] = false;
            const QString ng = QStringLiteral("%1//camera%2//detect%3//NG").arg(QStringLiteral("./alarmimage")).arg(c).arg(s);
            const QString ok = QStringLiteral("%1//camera%2//detect%3//OK").arg(QStringLiteral("./alarmimage")).arg(c).arg(s);
            QDir().mkpath(ng);
            QDir().mkpath(ok);
            alarmImageDirs[c - 1][s - 1][0] = QDir(ng);
            alarmImageDirs[c - 1][s - 1][1] = QDir(ok);
            QDir().mkpath(QStringLiteral("./cammer%1%2").arg(c).arg(s));
            QDir().mkpath(QStringLiteral("%1//cammer%2%3").arg(QStringLiteral("./originalimage")).arg(c).arg(s));
        }
    }
}

void MainWindow::makeTimers()
{
    runTimer = makeTimer(this, true);
    runTimer->setTimerType(Qt::PreciseTimer); // the 3 ms pass
    connect(runTimer, &QTimer::timeout, this, &MainWindow::Run);
    watchdogTimer = makeTimer(this);
    connect(watchdogTimer, &QTimer::timeout, this, &MainWindow::InCheck);
    drawHintTimer = makeTimer(this);
    connect(drawHintTimer, &QTimer::timeout, this, &MainWindow::SlotDrawHint);
    for (int i = 0; i < 8; ++i) {
        countdownTimers[i] = makeTimer(this);
        connect(countdownTimers[i], &QTimer::timeout, this, [this, i] { TimerUp(i); });
    }
    resultTimer = makeTimer(this);
    connect(resultTimer, &QTimer::timeout, this, &MainWindow::TimerShow);
    ngPulseTimer = makeTimer(this);
    connect(ngPulseTimer, &QTimer::timeout, this, &MainWindow::OutTimerOutNG);
    clampPulseTimer = makeTimer(this);
    connect(clampPulseTimer, &QTimer::timeout, this, &MainWindow::OutTimerNotAllowClose);
    reserveTimer = makeTimer(this, true);
    connect(reserveTimer, &QTimer::timeout, this, &MainWindow::OutTimerReserveOutput);
    ejectorPulseTimer = makeTimer(this);
    connect(ejectorPulseTimer, &QTimer::timeout, this, &MainWindow::OutTimerNotAllowThimble);
    tempTimer = makeTimer(this);
    connect(tempTimer, &QTimer::timeout, this, &MainWindow::CheckTemp);
    tempTimer->start(5000);
    alarmResetTimer = makeTimer(this);
    connect(alarmResetTimer, &QTimer::timeout, this, &MainWindow::SlotResetAlarm);
    dateTimer = makeTimer(this);
    connect(dateTimer, &QTimer::timeout, this, &MainWindow::SlotCheckDate);
    fpsTimer = makeTimer(this);
    connect(fpsTimer, &QTimer::timeout, this, &MainWindow::SlotFPS);
}

CammerWidget* MainWindow::usedView(int k) const
{
    const int slot = cameraSlot(k);
    return slot >= 0 ? cameraViews[slot] : nullptr;
}

void MainWindow::StepsChanged()
{
    for (int c : usedSlots())
        if (cameraViews[c] && cameraViews[c]->isComplete())
            cameraViews[c]->SyncSteps();
    AllocateFailImages();
}

// ---- journal ------------------------------------------------------------------

void MainWindow::InsertRecord(const QString& text)
{
    if (recordsClosed) {
        // Opening the journal again would write into a file the restart
        // already counts as closed: the log keeps the line instead.
        qWarning().noquote() << "not journaled, the databases are closed for the restart:" << text;
        return;
    }
    journal_.insert(text, userLevel);
}

void MainWindow::recordsStored(bool stored)
{
    if (stored) {
        recordWriteFailed = false;
        return;
    }
    if (recordWriteFailed)
        return; // every record would say it again
    recordWriteFailed = true;
    // Records come from inside every kind of operation, its own questions
    // included: the box waits for the event loop.
    warnLater(LanStr(journaltext::kRecordNotStored));
}

bool MainWindow::ClearRecord() { return journal_.clear(kClearRecordMs); }

void MainWindow::SlotCheckDate() { journal_.checkDate(); }

void MainWindow::dayChecked(const JournalWriter::DayAnswer& answer)
{
    using DayCheck = OperationJournal::DayCheck;
    const DayCheck check = answer.check;
    const QString day = answer.day;
    if (check == DayCheck::SameDay)
        return;
    if (check == DayCheck::NotArchived) {
        if (dayChangeFailed)
            return; // retried every minute, told once
        dayChangeFailed = true;
        const QString text = LanStr(journaltext::kDayNotArchived).arg(day);
        InsertRecord(text);
        warnLater(text);
        return;
    }
    dayChangeFailed = false;
    reportDayChangeUnsynced(answer.unsynced);
    const bool dateSaved = check != DayCheck::DateNotSaved;
    if (!dateSaved && !dateNotSavedTold) { // told once, until a date is saved again
        InsertRecord(LanStr(journaltext::kDateNotSaved));
        warnLater(LanStr(journaltext::kDateNotSaved));
    }
    dateNotSavedTold = !dateSaved;
}

void MainWindow::reportDayChangeUnsynced(bool unsynced)
{
    if (!unsynced)
        return;
    const QString text = LanStr(journaltext::kMoveUnsynced).arg(QStringLiteral("RECORD.db"));
    InsertRecord(text);
    warnLater(text);
}

void MainWindow::warnLater(const QString& text)
{
    QMetaObject::invokeMethod(this, [text] { host::showWarning(text); }, Qt::QueuedConnection);
}

void MainWindow::CountRead() { ::CountRead(); }

void MainWindow::CountWrite() { ::CountWrite(); }

void MainWindow::smallFileNotSaved(const QString& path, const QString& error)
{
    const QString name = QFileInfo(path).fileName();
    qWarning().noquote() << "not saved:" << path << error;
    if (name != QLatin1String("count.txt"))
        return; // the other files' writers tell their own
    InsertRecord(LanStr(cycletext::kCountersNotSaved));
    host::showWarning(LanStr(cycletext::kCountersNotSaved));
}

qint64 MainWindow::nowTenths()
{
    const QDateTime now = platform::now();
    return now.toSecsSinceEpoch() * 10 + now.time().msec() / 100;
}

int MainWindow::cycleTenths(qint64 from, qint64 to)
{
    return int(qBound<qint64>(0, to - from, std::numeric_limits<int>::max())); // a clock set back gives 0
}

void MainWindow::FLushAll()
{
    recordsClosed = true;
    for (const char* c : {"dbT", "dbIn"}) {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(c), false);
        if (db.isOpen())
            db.close();
    }
    // After the records asked for before, on the writer's thread.
    journal_.close();
}

// ---- backlight and logout ----------------------------------------------------

void MainWindow::TimerLCD()
{
    lcdTimer->stop();
    LCDOnOff(0);
}

void MainWindow::TimerLogout()
{
    logoutTimer->stop();
    userLevel = 0;
}

bool MainWindow::CheckRoot() { return ::CheckRoot(); }

// ---- window events ------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) { return BWidget::eventFilter(watched, event); }

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // A release that no child took ends any typing: the keypads close on focus-out.
    setFocus(Qt::OtherFocusReason);
    BWidget::mouseReleaseEvent(event);
}
