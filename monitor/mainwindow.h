#pragma once
// The one main window: the main screen, the three database connections, the
// cycle timers and the cycle state. The constructor runs the whole start-up
// (Monitor_Init). The monitoring cycle's operations are plain methods driven
// by the timers, so tests can call them in virtual time.
#include "inspection/regionedit.h"
#include "monitor/journal.h"
#include "monitor/journalwriter.h"
#include "monitor/optionbar.h"
#include "monitor/rawframestore.h"
#include "monitor/resultimagecomposer.h"
#include "platform/latestfilewriter.h"
#include "widgets/basewidgets.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSet>
#include <QSqlDatabase>
#include <QVector>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <deque>
#include <vector>

class AlarmOption;
class CammerWidget;
class CustomIONameWidget;
class DrawROIWidget;
class HardwareConfigurationWidget;
class HoldKeeper;
class ImageContainer;
class IndexButton;
class IOStatusWidget;
class QPushButton;
class QStackedLayout;
class QThreadPool;
class QTimer;
class RegiOption;
class SystemSettingWidget;
class TitleBar;
class WidgetChangeCamera;

namespace maintenance {
enum class RestoreRecovery;
}

class MainWindow : public BWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- start-up, journal, databases ------------------------------------
    void Monitor_Init();
    // The record is handed to the journal's writer (journalwriter.h); one
    // that cannot be stored is told once, until one is stored again.
    void InsertRecord(const QString& text);
    // The operator's clearing of today's journal: waits for the writer.
    bool ClearRecord();
    // How long the clearing may wait for the writer to begin it.
    static constexpr int kClearRecordMs = 10000;
    // A warning from the event loop once the current operation returned.
    void warnLater(const QString& text);
    void FLushAll();
    // Now in tenths of a second, as the cycle times are kept; 64 bits, since
    // the tenths since the epoch passed the range of an int long ago.
    static qint64 nowTenths();
    static int cycleTenths(qint64 from, qint64 to);
    void CountRead();
    void CountWrite(); // off the GUI thread; a failure is journaled and shown once until a write succeeds
    JournalWriter& journal() { return journal_; }

    // ---- reporting link (mainwindow_link.cpp) ------------------------------
    // The journal hook and what the link reads of the window.
    void InstallLinkSources();
    void reportCycleToLink(bool ng);      // the judged cycle's results
    void reportFirstNGToLink(int s);      // NG video, alarm message, region alarms, statistics
    void reportCycleEndToLink();          // statistics after the counters
    void reportAlarmReleaseToLink();      // alarm duration, NG video end, release
    void showRunning(bool running);
    // The run lamp, the title bar and the start/stop button as the run state
    // is now; the alarm's own stop leaves them as they were.
    void followRunState();
    bool runningShown = true;
    void reportRunCommandToLink();        // manual stop and statistics after start/stop

    // ---- layout of the camera views (zoom and pan) -----------------------
    // The window repainted with its camera views: the views paint opaquely,
    // so Qt leaves them out of a repaint of the window alone (this hides
    // QWidget's own, so every caller that holds the window reaches it).
    void update();
    void ChangeCammer();
    void setcontentLayout();
    void MShowHide(int mode);
    void MHideAll();
    void MScale(int direction);

    // ---- run states --------------------------------------------------------
    void StartDetect();
    // The same with the clamp prohibited in the first word published, so a
    // start that keeps it prohibited never shows it free.
    void StartDetect(bool clampProhibited);
    // A new run of the cycle in the same window: every step, timer and flag
    // of the cycle back to its start value, the steps derived again from the
    // live parameters, detection started as the start-up starts it.
    void resetCycle();
    // Detection as a start begins it: outside pulse mode the clamp stays
    // prohibited until a step judged on frames taken after the start frees it.
    void startDetectHeld();
    void SetStopDetect();
    void StopDetect();
    // Detection stopped for work that cannot run beside it: the clamp
    // prohibited whatever the stop setting, the reason journaled, the main
    // screen showing the stop. Started again by the operator. A template
    // update on its way to the disk goes on (a restart waits for it); only
    // a restore, a factory reset or an update drops it (dropTemplateWrites).
    void haltForMaintenance(const QString& why);
    QString haltedFor; // the reason of the halt in force, empty while detection may run
    bool CheckRoot();

    // ---- the monitoring cycle ---------------------------------------------
    void ResetRun();
    void TimerUp(int slot);
    void CheckInput(int n);
    void RunAlgorithm(int camera, int step);
    void CheckNG();

    // ---- screens --------------------------------------------------------------
    SystemSettingWidget* settingsWindow = nullptr;
    QStackedLayout* mainStack = nullptr;
    QStackedLayout* sideStack = nullptr;
    OptionBar* optionBar = nullptr;
    RegiOption* regionOptionBar = nullptr;
    AlarmOption* alarmOptionBar = nullptr;
    int savedMainPage = 0;
    bool savedSplitView = true;
    TitleBar* titleBar = nullptr;
    ImageContainer* imageContainer = nullptr;
    CammerWidget* cameraViews[8] = {}; // by slot; only the slots in use have a camera
    // The view of camera k in use (usedSlots(), camera/cameraglobals.h);
    // null past the cameras in use.
    CammerWidget* usedView(int k) const;
    // The steps in use changed (procedure, detection count, product step):
    // each camera's templates, ignore points and result images follow them.
    void StepsChanged();
    DrawROIWidget* roiEditor = nullptr;
    IOStatusWidget* ioStatusWidget = nullptr;
    IndexButton* indexButton = nullptr;
    WidgetChangeCamera* cameraOrderDialog = nullptr;
    CustomIONameWidget* customIONameWidget = nullptr;
    HardwareConfigurationWidget* hardwareConfigWidget = nullptr;
    QWidget* statisticsWidget = nullptr;
    QPushButton* zoomInButton = nullptr;
    QPushButton* zoomOutButton = nullptr;

    // ---- view state ------------------------------------------------------------
    // Which camera in use is shown alone: k < numCamera is camera k (the
    // view usedView(k), not cameraViews[k]); numCamera is the split view.
    // The views and their host speak of slots instead (ViewState).
    int selectedCamera = 0;
    double panX = 0;
    double panY = 0;
    double zoomFactor = 1;
    int zoomToolState = 0;
    int cursorImageX = 0;
    int cursorImageY = 0;
    int cursorPixelValue = 0;
    int dragLastX = 0;
    int dragLastY = 0;
    float viewPixelScaleX = 1;
    float viewPixelScaleY = 1;
    float viewScaleX = 1;
    float viewScaleY = 1;
    EditTools editTools; // the region editor's drawing tools

    // ---- databases and folders -------------------------------------------
    QSqlDatabase paramDb;
    QSqlDatabase serialDb;
    QDir alarmImageDirs[8][8][2];
    QDir statisticsDir;
    QDir recordDir;
    QVector<unsigned int> greyColorTable;
    int productionTime = 0;

    // ---- timers -------------------------------------------------------------------
    QTimer* logoutTimer = nullptr;
    QTimer* lcdTimer = nullptr;
    QTimer* debounceTimers[8] = {};
    QTimer* runTimer = nullptr;
    QTimer* watchdogTimer = nullptr;
    QTimer* drawHintTimer = nullptr;
    QTimer* countdownTimers[8] = {};
    QTimer* resultTimer = nullptr;
    QTimer* ngPulseTimer = nullptr;
    QTimer* clampPulseTimer = nullptr;
    QTimer* ejectorPulseTimer = nullptr;
    QTimer* reserveTimer = nullptr;
    QTimer* tempTimer = nullptr;
    QTimer* alarmResetTimer = nullptr;
    QTimer* dateTimer = nullptr;
    QTimer* fpsTimer = nullptr;
    QTimer* zoomToolTimer = nullptr;

    // ---- cycle state ----------------------------------------------------------
    int currentStep = 0;
    int editStep = 0;
    int runState = 1;     // 1 detecting, 2 sampling templates, 3 stopped
    int displayState = 0; // 0 live, 1 OK shown, 2 alarm, 3 editing
    int cyclePhase = 3;   // 1 counting down, 2 judged, 3 waiting
    // Cameras (bits) whose last cycle ended for want of a fresh frame; the
    // next judged cycle clears them.
    int noFreshFrameCameras = 0;
    // Cameras came back while detecting: the clamp stays prohibited until a
    // verdict, and the title bar says why.
    bool clampHeldAfterRecovery = false;
    // The start held the clamp (the monitor may come back after a power cut
    // or a crash with a part in the mold): until the first verdict the title
    // bar says why.
    bool clampHeldSinceStart = false;
    // No camera back-end: the views show the stored pictures and no verdict
    // frees the clamp or the ejector. Only a trial judges them
    // (judgesStoredPictures); on a panel they are never a frame.
    bool demonstration = false;
    bool judgesStoredPictures() const;
    // A panel whose start could not remove the set-up a trial laid for the
    // demonstration: a verdict might come from a drawn template, so no
    // verdict frees the clamp or the ejector in this run.
    bool demonstrationLeft = false;
    // Set by tests that hand frames to the views themselves, as the grab
    // threads of a camera back-end would: their window without cameras is
    // no demonstration.
    static bool testFeedsFrames;
    int noFreshFrameStep = -1; // the step those cameras gave no frame to
    int& userLevel;       // 0 none, 1 operator, 2 service (shared with the widget kit)
    int leftMoldActive = 1; // procedures 1 and 2: the left-mold pair is current
    int saveOriginalImages = 0;
    int forcedStep = -1;
    int lastStartedStep = 0;
    bool noInputWarned = false;
    bool recheckPending = false;
    int tempCheckLatch = 0;
    int pendingCameras[8] = {}; // per step: bit of each slot still to judge
    bool inputConfirmed[8] = {};
    float countdown[8] = {};
    int simulatedInput = -1;
    int expectedInput = -1;
    int manualTriggerStep = 8;
    bool manualCycle = false;
    int triggerNumber = 0;
    int cycleTime = 0;          // tenths of a second
    qint64 lastCycleStart = 0;  // tenths of a second since the epoch
    int recheckCount[8] = {};
    int safetyTriggerActive = 0;
    int stepSaveCode[8][8] = {}; // per slot and step
    bool stepArmed[8] = {};
    bool cycleCounted[8] = {};
    bool failCounted[8] = {};
    bool ngOutputs[4] = {};
    int shownStep = 0;
    bool lastResultNG = false;
    qint64 alarmStartMs = 0;
    int frameCount[8] = {};
    int lastFrameCount[8] = {};
    int framesPerSecond[8] = {};

    // ---- evidence of this cycle ---------------------------------------------
    // A frame is new for a step when it was taken after the step's start
    // (its delay's end, its trigger, the forced or manual start, the alarm
    // reset): by its camera, on the camera's own time, so that a frame
    // handed over late (by its library or its grab thread) counts by when it
    // was taken, never by when it came; and taken in by the cycle, which
    // numbers the frames as it takes them, after the start (which decides
    // for a frame of the start's own millisecond). A step judges only when
    // every camera in use has a new frame; otherwise it waits for one
    // (kMinFreshWaitMs, or three frame periods) and then the camera without
    // a new frame is lost. While a camera is lost no step ends in a verdict.
    struct FrameMark {
        quint64 seq = 0; // frameSerial when the cycle took it in (a start: then)
        qint64 ms = 0;   // when its camera took it (a start: then), monotonic clock
        bool after(const FrameMark& start) const { return seq > start.seq && ms >= start.ms; }
    };
    static constexpr int kMinFreshWaitMs = 150;
    // Hardware-triggered cameras deliver only on a trigger, within their
    // exposure and transfer time.
    static constexpr int kTriggeredFreshWaitMs = 500;
    quint64 frameSerial = 0;      // number of the last frame taken
    FrameMark frameMark[8];       // per slot: the frame in curImage
    FrameMark stepStart[8];       // per step slot: when the step started
    qint64 delayEndsMs[8] = {};   // per step slot: when its delay runs out
    bool awaitingFrames[8] = {};  // per step slot: due, waiting for new frames
    qint64 freshDeadlineMs[8] = {};
    int freshWaitMs[8] = {};
    FrameMark judgedStart;        // start of the step judged last
    int verdicts = 0;             // verdicts given since the start
    bool lastVerdictNG = false;   // the last verdict, temperature alarm included
    FrameMark manualRequest;      // the last manual trigger
    // Hardware trigger: the round's frames are those after this; its time is
    // when the round before was taken in (or dropped), its number that of
    // the round's first frame.
    FrameMark cameraRoundStart;
    qint64 cameraRoundOpenMs = 0; // frames the cameras took before it join no round
    qint64 cameraRoundDeadlineMs = 0;
    // Now, as a start: frames taken from here on are after it.
    FrameMark startingNow() const;
    // Camera c's frame was taken after `start`.
    bool takenAfter(int c, const FrameMark& start) const { return frameMark[c].after(start); }
    // The round of hardware-triggered frames begins anew now.
    void emptyCameraRound();
    // Passes more than this apart (the process starved, or the previous pass
    // judged for long) push the waits for frames back by the gap.
    static constexpr int kLatePassMs = 30;
    qint64 lastPassMs = 0;
    bool templateUpdateHeldTold = false; // the automatic template update paused by held saves, told once
    bool recordWriteFailed = false; // the same for the journal
    bool dayChangeFailed = false;   // and for the journal's daily archive
    bool dateNotSavedTold = false;  // "time.txt" refused at a change of day, told
    bool leavingProgram = false;   // on the way to an exit or restart: the clamp is held, nothing starts
    bool recordsClosed = false;    // the databases are closed for the restart: nothing is journaled
    int samplingCheckSlot = -1;    // the step whose fresh frames decide the release after sampling
    // Sampling is complete and its region check waits for the event loop:
    // no verdict until it is answered (the password box may not open inside
    // a pass).
    bool regionCheckDue = false;
    // An alarm reset waits for the event loop: the review's unsaved edits
    // are asked about first, and not inside the pass.
    bool alarmResetDue = false;
    // The question about the settings edits an alarm left is on its way.
    bool settingsQuestionDue = false;

public slots:
    void TimerLCD();
    void TimerLogout();
    void SlotCheckDate();
    void Run();
    void InCheck();
    void SlotFPS();
    void TimerShow();
    void OutTimerOutNG();
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void OutTimerReserveOutput();
    void CheckTemp();
    void SlotResetAlarm();
    void SlotDrawHint();
    // Region editing: the area-settings command, the buttons of the region
    // and alarm option bars, and a source chosen on the alarm bar.
    void SlotAdjustArea();
    void RegionBtnsToggledSlot(int type, bool);
    void AlarmtnsToggledSlot(int type, bool);
    void SlotChangeSource(int s);
    void MEnlargeScale();
    void MReductionScale();
    void MRecovery();
    void MTimerScale();
    void SlotMove(int dx, int dy);
    void SlotMoveT();
    void SlotMoveB();
    void SlotMoveL();
    void SlotMoveR();

    // ==== operator commands of the main screen ==============================
public:
    // The password gate: 0 refused, else the level granted.
    int CheckPassword();
    // Another editing screen or an alarm holds the display.
    bool commandBlocked() const;
    void cameraPramsAdjust(bool detached);
    // The settings window's apply step, from outside the window.
    void sysSettingWidgetAccept();

public slots:
    void OptBtnsToggledSlot(OptionBar::BTN_TYPE type, bool checked);
    void SlotAccount();
    void SlotShowAlarmImgae();
    void SlotReturn();
    void SlotShowStatisticsWidget();
    void SlotHelp();
    void SlotMuliManualTrig();

    // ==== monitoring cycle: commands, triggers and their state ============
public:
    void ReCheck();
    void SlotStartStop();
    void SlotReTrain();
    void BackTrain();
    void CheckArea(bool);
    // The region check after sampling, asked from the event loop.
    void regionCheckAfterSampling();
    void SlotManualTrig(int step);
    // The alarm reset's re-judgement of the current step (the region
    // editor's re-detect without its own screen work). Only prohibitions are
    // published at once; the step is judged, and its verdict given, as soon
    // as every camera has a frame taken after the call (the next pass, or
    // the call itself when one is waiting).
    void ReDetect();
    int cameraTriggerSet = 0; // slot bits of the cameras that delivered since the last camera trigger
    int lastDelay = 0;        // delay of the step scheduled last, in tenths of a second
    int demoImageIndex = 0;   // next demonstration image
    // Demonstration pictures are no frames of the mold: never kept as raw
    // frames nor made a template. Slot bits of the next frame taken, and per
    // slot whether the frame in curImage is one.
    int demoFramePending = 0;
    bool demoFrame[8] = {};
    bool newFrame[8] = {};    // per slot: the view got a new frame in this pass

public slots:
    void SlotManualTrig0();
    void SlotManualTrig1();
    void SlotSimulationTrigIn1();
    void SlotSimulationTrigIn2();
    void SlotSimulationTrigIn3();
    void SlotSimulationTrigIn4();
    void SlotSimulationTrigIn5();
    void SlotSimulationTrigIn6();
    void SlotSimulationTrigIn7();
    void SlotSimulationTrigIn8();
    void SlotPressedTrigIn1();
    void SlotPressedTrigIn2();
    void SlotPressedTrigIn3();
    void SlotPressedTrigIn4();
    void SlotReleasedTrigIn1();
    void SlotReleasedTrigIn2();
    void SlotReleasedTrigIn3();
    void SlotReleasedTrigIn4();

private:
    void takeFrames();
    void alarmResetWatch();
    void alarmReset();
    void askAboutLeftSettings();
    void normalPass();
    bool scanInputs();
    bool applyInputRules(int k);
    bool applyMultiDetectRules(int k);
    void cycleStart(int k);
    void rearmMoldStep();
    bool scheduleSteps(int k);
    bool startSlot(int slot, int delay);
    // ---- edges while a step is under way ----------------------------------
    // A step past its delay whose verdict is still to come (its frames
    // awaited, its cameras judged, its re-check): its passes read no input,
    // and the edges that come meanwhile wait for the first pass after it,
    // which answers them as if they had come after the verdict. Until then
    // every word published holds what they prohibit, and the link's thread
    // prohibits it at the edge itself.
    bool stepUnderWay() const;
    bool countdownRunning() const;
    // What an edge of input k prohibits at the pass that takes it, in the
    // state now (bit o for output o; 0 where that pass would not act on it
    // at once: a countdown, stopped, an alarm, a debounce, pulse mode).
    int edgeProhibits(int k) const;
    void edgeProhibitsNow(int outputs[8]) const;
    // The end of a pass: the inputs it did not read forget their reports,
    // or keep their edges while a step is under way.
    void inputsDone();
    qint64 edgeWaitingSinceMs[8] = {-1, -1, -1, -1, -1, -1, -1, -1}; // per input: its edge waits since (ms)
    qint64 startCreditMs = 0; // the steps the scan starts count their delays from this long ago
    // Multi-detection: the next step after lastStartedStep with a trigger
    // choice (step 0 when none), whether an edge of input k comes in the
    // steps' order, and the steps whose outputs an edge of k cuts when u starts.
    int multiDetectNext() const;
    bool multiDetectInOrder(int k) const;
    int multiDetectCuts(int u, int k) const;
    void manualStart(int step);
    void loadDemoImage();
    void showLiveFrames();
    void setStepOutput(int step, int on);
    int stepOutput(int step) const;
    void clearAlarm(int s);
    void enterAlarm();
    void requestImages();
    void updateExpectedInput();
    // The judged frame of a camera kept as a raw frame: staged by the
    // judgement, written by rawWriter's thread once the verdict is out.
    void stageRawFrame(int camera, int step, const cv::Mat& frame);
    void rawFrameResult(const QString& path, const QString& error);
public:
    // An NG or OK result image the image writer wrote, or could not.
    void resultImageResult(const QString& path, const QString& error);
    // A result image that could not be made (told once per slot by the composer).
    void resultImageNotMade(int camera, int step, int kind, const QString& why);
private:
    // A small file the writer could not replace ("count.txt", "time.txt").
    void smallFileNotSaved(const QString& path, const QString& error);
public:
    // Leaving: every writer finished within boundMs, and what was not
    // journaled.
    static constexpr int kLeaveWriteMs = 5000;
    // A stop by signal during the start (any thread): the text journaled
    // when this window's journal runs already, waited for at most boundMs.
    // False when it was not stored (no journal yet, or no time).
    static bool journalDuringStart(const QString& text, int boundMs);
    void finishRawFrames(int boundMs = kLeaveWriteMs);
    // The one bound the leaving paths (exit, restart, power-off, a stop by
    // signal) give all the writers together (tests shorten it).
    int leaveWriteMs = kLeaveWriteMs;
    // From any thread: the raw frames, the small files and bitmaps and the
    // journal's rows written within one bound shared by them all, its last
    // part (kLeaveNoteMs at most) kept for the journal's note of what was
    // not written; gives how many frames were dropped.
    int finishWrites(int boundMs);
    static constexpr int kLeaveNoteMs = 1000;
    // What leaving could not write (the frames dropped, files not written
    // in time) journaled, even where the restart has closed the journal
    // already, and the journal waited for until the leaving's bound ends.
    void journalDroppedFrames(int dropped);
    // The end of the process by other means than the operator's quit (a
    // signal, the display gone, the application quitting): as the quit
    // does, the clamp held and published, `why` journaled (when given), and
    // every writer finished within leaveWriteMs. Once; false when it ran
    // already. The GUI thread.
    bool endRun(const QString& why);
    // The counts written (off the GUI thread) when they changed since they
    // were last written: at every verdict, NG included, and at leaving.
    void writeCountsIfChanged();
private:
    // The clamp prohibited and published, held so until the process ends
    // (leaving true) or released to the cycle again.
    void holdClampForLeaving(bool leaving);
    QDeadlineTimer leaveEnd_;                          // the end of the leaving's bound, set by finishWrites
    std::atomic<bool> filesNotWritten_{false};         // finishWrites: a file or bitmap not written in time
    bool ended_ = false;                               // endRun ran
    int countsWritten_[8][2] = {};                     // the counts last written
    bool countsWrittenOnce_ = false;
    // The view's newest-frame buffer is still being written as a raw frame:
    // it gets another one before the next frame is copied in.
    void freshFrameBuffer(int slot);
    // A block for the grab side to write the next frame into: one of the
    // pool that nothing reads any more, else a new one.
    cv::Mat spareFrameBuffer(int slot);
    // A block given back to the slot's pool (while it has room), reused once
    // its readers let it go.
    void keepFrameBuffer(int slot, const cv::Mat& m);
    // The judgement of a step slot whose start is set: now when every camera
    // has a frame past the start, else once one arrives (Run), else a loss.
    void requestJudgement(int slot);
    void judgeStep(int slot);
    void redetectNow(int step, std::function<void()> then = nullptr);
    // ---- the cameras of a step judged side by side, off this thread ------
    // The step's preparation of every camera here (the frame and the
    // settings taken), the alignment and the regions on a pool of workers,
    // and once every camera's answer is in, each camera's raw frame (the
    // frame judged), results, outputs and counts in camera order, then
    // `then` (the verdict). The
    // passes go on meanwhile; the step counts as busy. An answer is dropped
    // when the cycle moved on since it started (its steps abandoned, a stop,
    // a restore, leaving) or the camera's regions, models or templates of
    // the step changed: the step then ends without a verdict, the clamp
    // prohibited. Sampling (run state 2) is done here at once.
    void judgeCameras(int s, const QVector<int>& cameras, std::function<void()> then);
    // RunAlgorithm taken apart: what comes before the judgement (false when
    // the camera is not judged: sampling, no view), and what follows it.
    // The raw frame is staged here for a camera judged in place; one judged
    // off this thread stages the frame judged, with the verdict.
    bool beginCamera(int c, int s, int* step, int* slot, bool stageRaw = true);
    void endCamera(int c, int step, int slot);
    struct CameraJudgement;
    struct StepJudgements;
    // A step's cameras go out one by one: each as soon as it has a frame
    // past the step's start, so its judgement runs while the others' frames
    // come; the verdict still waits for every camera's answer. The step's
    // judging opens at its first camera (its manual, safety and sampling
    // marks taken then) and closes once every camera in use went out.
    std::shared_ptr<StepJudgements> openJudgement(std::function<void()> then);
    std::shared_ptr<StepJudgements> openStepJudgement(int slot);
    std::function<void()> stepVerdict(int slot); // takes the step's marks
    void judgeCamera(const std::shared_ptr<StepJudgements>& batch, int c, int s);
    void closeJudgement(const std::shared_ptr<StepJudgements>& batch);
    // The step's judging still takes cameras (opened, not closed).
    bool judgingOpenFor(int slot) const;
    // Cameras of a step slot that went out early: those with a frame past
    // the step's start, while nothing holds the step.
    void judgeFreshCameras(int slot);
    // The step judged now answers into nothing: no camera more goes out,
    // and its answers, once in, only give their frames back.
    void dropJudging();
    void cameraJudged(const std::shared_ptr<StepJudgements>& batch);
    void finishJudgements(const std::shared_ptr<StepJudgements>& batch);
    // Called by every pass (lateMs: how late it came): the step's verdict
    // once its other cameras answered.
    void judgementsOverdue();
    // Judgements whose step is over and that answered stop holding their
    // frames and their cameras' template updates.
    void releaseAnsweredJudgements();
    // The journal's word on a step that ended without a verdict because its
    // answers were dropped (why: the text of the cause).
    void stepEndedWithoutVerdict(int step, const QString& why);
    std::shared_ptr<StepJudgements> judging_; // the step whose cameras are out, null when none
    // Judgements whose threads may still read their frames (also dropped ones).
    std::vector<std::shared_ptr<CameraJudgement>> judgementsRunning_;
    quint64 judgeRound_ = 0; // moved on by abandonSteps: answers of before are dropped
    QThreadPool* judgePool_ = nullptr;
    void makeJudgePool();
    // Per slot, the frame the step just judged (the automatic template
    // update's frame), held only until the verdict's work is done.
    cv::Mat judgedFrame_[8];
    void serveWaitingSteps();
    int staleCameras(int slot) const;
    int waitForFramesMs(int cameras) const;
    // `step` the step that got no frame, -1 the one the cycle expects next.
    void noFreshFrames(int cameras, int waitedMs, int step = -1);
    // Ends every step of the cycle without a verdict, the clamp prohibited.
    void abandonSteps();
    // Every view's status line into the title bar now, not at its next paint.
    void showCameraStatus();
    // The first pass after a recovery: the stopped state's outputs back, or
    // the clamp held until a verdict.
    void camerasBack();
    bool lossSeen = false; // a pass saw a camera lost
public:
    // Tests that read a step's verdict right after the call that judged it:
    // the GUI thread waits there for its cameras' judgements (made on the
    // workers all the same). The monitor itself never waits for them.
    static bool judgementsAwaited;
    // The wall time the GUI thread spent there, in ms (tests that measure the
    // GUI thread's waits leave out this one, which they asked for).
    static double judgementsAwaitedMs;
    // Called first on each camera's judgement thread with its slot (tests
    // hold or fail judgements with it).
    std::function<void(int slot)> judgementStarts;
    // A step's cameras are being judged off this thread.
    bool judgementsOut() const { return bool(judging_); }
    // A camera's judgement that has not answered this long after it went out
    // (in the time the process ran: a stop does not count, a busy pass
    // does) is that camera's failure: NG,
    // journaled and shown, its late answer dropped. A colour judgement takes
    // tens of ms; eight on a loaded panel answered within 7 s.
    static constexpr int kJudgementBoundMs = 10000;
    // And every camera of it that went out has answered.
    bool judgementsAllAnswered() const;
    // How many cameras of it answered so far.
    int judgementsAnswered() const;
    // Called on this thread just before a step's judging closes, its
    // cameras out (tests let them answer first).
    std::function<void()> judgingCloses;
private:
    // Every pass, the title bar as the views' paints tell it: a shown view
    // paints only when its picture changes (nothing under it repaints it),
    // a hidden one (another camera shown alone, the settings window shown)
    // not at all, and the state may change without either.
    void feedCameraRows();
    bool slotBusy(int slot) const;
    int judgingSlot() const;
    bool judgementReads(const uchar* data) const;
    // The rest of a judged step: its verdict, and the automatic template update.
    void stepJudged(int slot, int last, bool manual, bool safety, bool samplingCheck, int verdictsBefore);
    void manualAlarmOutputs(int step);
    FrameMark scanStart;      // start of a step the current scan starts
    bool cameraTriggered = false; // input 0 of this pass is the hardware trigger
    int manualSlot = -1;      // slot of the waiting manual judgement
    int safetySlot = -1;      // slot of the waiting safety-door judgement
    int redetectSlot = -1;    // slot of the waiting alarm-reset re-judgement
    int redetectStep = 0;
    // Every view's results of the steps in use OK (and their values 0).
    void resultsOK(bool zeroValues);
public:
    RawFrameWriter rawWriter;
    // The board's hold record kept true while the outputs' drive changes.
    HoldKeeper* holdKeeper = nullptr;
    // The verdicts' result images, composed beside the cycle.
    ResultImageComposer resultComposer;

    // ---- trainings off the GUI thread (mainwindow_training.cpp) ------------
    // While a training of a step runs, that step is not judged (its waiting
    // counts no time against the cameras), so the clamp stays prohibited
    // until a judgement with the new training decides; the passes go on.
    // The automatic template update is the exception: the template and the
    // models in force agree, so its step is judged on them meanwhile, and
    // the update takes their place together once no judgement of its
    // camera is out.
    // The steps of every camera in use trained anew.
    void trainInBackground(const QVector<int>& steps);
    // The automatic template update: the judged frame of every camera in use
    // becomes template 0 of the step, written and trained off this thread; it
    // takes the template's place (file and memory) once both are done. A
    // template that could not be written changes nothing and is reported.
    // A camera whose previous update is still on its way is left out: that
    // one puts a frame of a moment ago in place. The cameras' updates are
    // trained one after the other.
    void updateTemplatesInBackground(int step);
    // The steps of one camera trained anew (positioning too with `shapes`).
    void trainCameraInBackground(int slot, const QVector<int>& steps, bool shapes);
    // The start built the views untrained (gTrainOnBuild off): their steps in
    // use are trained off this thread, one camera after the other so that one
    // camera's working planes are held at a time. A step judged before its
    // camera's turn is trained at once (trainingHolds).
    void trainViewsAfterStart();
    // Trainings under way, and updates waiting for their turn.
    int trainingsRunning() const;
    // Whether a running training is of a step the slot judges.
    bool trainingCovers(int slot) const;
    // Whether the slot's step may not be judged yet: a training of it runs,
    // or a camera's models are not those of its templates in memory (they
    // changed, or their training failed or was dropped); such a camera's
    // step is trained then. A failed training ends the steps waiting for it,
    // so each new judgement tries once more.
    bool trainingHolds(int slot);
    // Whether the judgement of `slot` just made may become the step's
    // template: this call gave an OK verdict, and every camera in use judged
    // this step on a frame taken after the step started (kept until the
    // verdict's work is done).
    bool judgedForUpdate(int slot, int verdictsBefore) const;
    // Work answered late must not overwrite what comes next (a group
    // restore, a factory reset, a restart, leaving): template updates
    // started before are dropped when they answer.
    void templatesMovedOn();
    FrameMark judgedMark[8];    // per slot: the frame its last judgement judged
    int judgedStepOf[8] = {};   // and the step it judged it for
    // Called first on each training's thread (tests hold trainings with it).
    std::function<void()> trainingStarts;
    // A setting changed what the camera's step is trained from: trained
    // again off the GUI thread, once for all of one confirmation, and not
    // judged until that training is in place.
    void retrainForSettings(int slot, int step);
    // Whether a raw-frame write or a training still reads this buffer.
    bool frameHeld(const uchar* data) const;
private:
    struct Training;
    void startTraining(const std::shared_ptr<Training>& job);
    void trainingDone(const std::shared_ptr<Training>& job);
    void writeUpdatedTemplate(int slot, int step, const QString& path, const QByteArray& bitmap);
    void updatedTemplateWritten(int slot, int step, const QString& path, unsigned epoch, unsigned movedOn,
                                platform::LatestFileWriter::Outcome outcome, const QString& error);
    // A training whose work threw: nothing of it is installed; told once.
    void trainingFailed(const std::shared_ptr<Training>& job);
    // Per slot and step: the models in force are not those asked for (their
    // training failed, or answered after the templates moved on).
    bool retrainDue_[8][8] = {};
    bool trainingFailTold_[8][8] = {}; // told, until one of it is installed
    bool updateFailTold_[8] = {};      // a failed update told, until one is installed
    unsigned movedOn_ = 0;             // moved on by templatesMovedOn
    std::vector<std::shared_ptr<Training>> trainings_;
    // The cameras' updates of a cycle are trained one at a time: these wait
    // for their turn, their frames held (frameHeld), their training inputs
    // taken when they start. A restore, a reset or leaving drops them.
    std::deque<std::shared_ptr<Training>> updatesWaiting_;
    bool updateTraining() const;
    void startWaitingUpdate();
    // What the job holds is given back to the system by a background thread.
    void disposeOffThisThread(const std::shared_ptr<Training>& job);
    // Updates trained while a judgement of their camera was out: put in
    // place once it answered (a judgement answering after its models
    // changed is dropped, and the verdict with it). Still counted running.
    std::vector<std::shared_ptr<Training>> updatesAfterJudgements_;
    void installUpdatesAfterJudgements();
    bool judgesCamera(int slot) const;
    std::vector<int> startTrainingQueue_; // cameras the start's trainings have still to reach
    void trainNextAfterStart();
    bool settingsTrainingQueued_ = false; // the trainings a confirmation asked for start from the event loop
    void startSettingsTrainings();

    // Per slot: frame blocks the view, the raw writer, a training or a
    // judgement may still read, exchanged with the grab side for its next
    // frame once they are free again.
    std::vector<cv::Mat> framePool[8];
    static constexpr int kFramePool = 4;
    bool framePoolFilling[8] = {};
    // Once a camera's frames start to be held: two buffers made (and written
    // once, so that the pass does not pay for their pages) off this thread.
    void fillFramePool(int slot);
    bool rawFlushQueued = false; // the staged raw frames go to the writer after this event
    QSet<QString> rawFailedFolders; // raw-frame folders whose failure was shown, until one is written there
    QSet<QString> resultFailedFolders; // the same for the result images
    bool rawSkipShown = false;      // frames skipped for a writer behind: shown once until one is written
    // ==== end of the monitoring cycle block ================================

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void makeTimers();
    // What the settings window reaches of this window (mainwindow_settings.cpp).
    void installSettingsHost();
    void makeFolders();
    void openDatabases();
    // A group restore cut by a power failure, set right before the databases
    // opened; journaled and told once the stored language is loaded.
    void reportRestoreRecovery(maintenance::RestoreRecovery recovery);
    void reportDayRecovery();
    void reportDayChangeUnsynced(bool unsynced);
    // The journal writer's answers, on this thread.
    void recordsStored(bool stored);
    void dayChecked(const JournalWriter::DayAnswer& answer);
    // What the start found of a change of day cut by a power failure.
    OperationJournal::DayRecovery dayRecovery_ = OperationJournal::DayRecovery::Nothing;
    bool dayRecoveryUnsynced_ = false;
    // A panel's first start in a trial's folder: its journal and counts set apart.
    OperationJournal::TrialArchive trialArchive_ = OperationJournal::TrialArchive::Nothing;
    QStringList cutLeftovers_; // the temporaries of cut writes the start removed, journaled by name
    bool panelMarked_ = true; // a panel's start marked its folder (or had to set the trial's work apart first)
    // A panel removes what a trial laid for the demonstration (told when it
    // cannot); a removal not yet journaled is journaled once.
    void settleTrialDemonstration();
    // The question of the demonstration set-up (clear the stored camera
    // serials?). While the start-up holds its boxes until the window is up,
    // it follows the board's warning: it is asked once the board answered
    // or was found silent.
    void askNoCameraQuestion();
    void layOut();
    JournalWriter journal_;
};

extern MainWindow* gpWin;
extern QString gAppDirPath;
extern int gPicNumNG;
extern int gPicNumOK;
extern bool gisTempAlarm;
// Cycle requests: retrain every enabled step, or rebuild step 1, when the
// next result display ends; region editing was opened by template sampling.
extern bool gisReTrain;
extern bool gisReShape;
extern bool gFromTrain;
