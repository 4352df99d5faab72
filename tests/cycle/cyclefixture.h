#pragma once
// The real main window started in a temporary program folder, without a
// board and without cameras (the two demonstration views), driven pass by
// pass: the test sets input bits, hands frames to the views as a grab thread
// would, calls the pass, the countdown ticks and the timer slots itself, and
// reads the outputs the cycle published. Handing frames, the test stands for
// a camera back-end: the window is no demonstration unless asked to be.
#include "cameradriver/cameraloss.h"
#include "cameradriver/checkcamera.h"
#include "camera/cammerwidget.h"
#include "inspection/cammerrecongnize.h"
#include "inspection/cammersingleton.h"
#include "monitor/controlport.h"
#include "monitor/ioframes.h"
#include "monitor/iothread.h"
#include "monitor/journal.h"
#include "monitor/led.h"
#include "monitor/mainwindow.h"
#include "monitor/savefialimagethread.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/latestfilewriter.h"
#include "platform/paneldevice.h"
#include "platform/sysroot.h"
#include "testenv.h"
#include "journalrows.h"
#include "widgets/modal.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace cycletest {

// One dark-area region in the middle of `step`: a good part (grey 200) has
// none, a dark stuck part is NG.
inline void putDarkAreaRegion(CammerSingleton& regions, int step)
{
    regions.roiCount[step] = 1;
    regions.shapeType[step][0] = ShapeRect;
    regions.rects[step][0].viewRect = QRect(300, 200, 600, 400);
    regions.algorithm[step][0] = MethodBlackArea;
    regions.min_size[step][0] = 0;
    regions.sensibility[step][0] = 60;
    regions.max_area[step][0] = 100;
}

// As at the start of a process: no frame waiting in any slot.
inline void clearFrameFlags()
{
    for (int c = 0; c < kCameraSlots; ++c) {
        std::lock_guard<std::mutex> lock(pMutex[c]);
        isImageFill[c] = false;
    }
}

// What a process has before its main window: the text table, the panel's
// LED device (a recorder), no camera address repair, no loss counted and no
// frame waiting.
inline void beginProcess(platform::RecordingPanelDevice& panel)
{
    Data_Init();
    platform::PanelDevice::setInstance(&panel);
    led::reset();
    OpenLedDevice();
    gRepairCameraAddresses = nullptr;
    CameraWatch::instance().reset();
    clearFrameFlags();
}

// The databases a program folder holds besides "PARAM.db".
inline bool makeRecordAndSerialDatabases()
{
    return CreateSerialDatabase("SN.db") && CreateRecordDatabase("RECORDNULL.db")
        && QFile::copy("RECORDNULL.db", "RECORD.db");
}

// Ends the window and what its start-up made, and clears what a run leaves
// in the process: the next test starts as a new process would.
// The window's pool of judgement workers (its child) idle, waited for
// timeoutMs at most.
inline bool judgementWorkersIdle(MainWindow* window, int timeoutMs)
{
    for (QThreadPool* pool : window->findChildren<QThreadPool*>())
        if (!pool->waitForDone(timeoutMs))
            return false;
    return true;
}

// Its end waits for the judgements still running: one that never ends (it
// spins on a frame written under it, say) fails the program in two minutes
// rather than hanging it.
inline void judgementsEndOrAbort(MainWindow* window)
{
    if (window && !judgementWorkersIdle(window, 120000)) {
        std::fprintf(stderr, "a camera's judgement still runs two minutes after the test: the window cannot go\n");
        std::abort();
    }
}

inline void endWindow(MainWindow*& window)
{
    judgementsEndOrAbort(window);
    delete window;
    window = nullptr;
    if (gpSaveFialImageThread) {
        gpSaveFialImageThread->requestInterruption();
        gpSaveFialImageThread->wait();
        delete gpSaveFialImageThread;
        gpSaveFialImageThread = nullptr;
    }
    delete gpControlIO;
    gpControlIO = nullptr;
    {
        QMutexLocker lock(pMutexIO);
        gDataIn = 0;
        gDataOut = 0;
        gDataInSeenLow = gDataInSeenHigh = 0;
    }
    clearInputNotes();
    for (const char* c : {"dbIn", "dbRecord", "dbT"})
        CloseSqlite(c);
    delete gpWPara;
    delete gpWParaBak;
    gpWPara = gpWParaBak = nullptr;
    gisReTrain = gisReShape = gFromTrain = false;
    gisTempAlarm = false;
    gisLost = 0;
    gLost = 0;
    gSource = -1;
    gLan = 0;
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = gFailNum[c] = 0;
    clearFrameFlags();
    MainWindow::testFeedsFrames = false;
}

} // namespace cycletest

class CycleWindow : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        cycletest::beginProcess(panel);
        para = defaults();
        previousModal = setModalRunner([this](QDialog& d) {
            QStringList texts;
            for (QLabel* l : d.findChildren<QLabel*>())
                texts << l->text();
            boxes << texts.join('|');
            return answer;
        });
        platform::Clock::setInstance(&clock);
    }
    void TearDown() override
    {
        cycletest::endWindow(window);
        if (trialSet)
            qunsetenv("INMOLD_TRIAL");
        setModalRunner(previousModal);
        platform::Clock::setInstance(nullptr);
        platform::PanelDevice::setInstance(nullptr);
        InTempFolder::TearDown();
    }

    static WizardPara defaults()
    {
        WizardPara p = FactoryParams();
        p.enable_correct = -1; // frames are judged where they lie
        p.max_mold_num = 1;    // one template slot per step keeps the start quick
        p.ng_max_num = 5;
        p.ok_record_max_num = 5;
        return p;
    }
    // The next case of a table, in the same program folder: its image
    // folders stay, its databases, counters and the window go.
    void nextCase()
    {
        cycletest::endWindow(window);
        for (const char* f : {"PARAM.db", "SN.db", "RECORD.db", "RECORDNULL.db", "count.txt", "time.txt",
                              kDemonstrationRecord, OperationJournal::kTrialMark, kPanelMark})
            QFile::remove(f);
        QDir("paraGroup").removeRecursively();
        boxes.clear();
        led::reset();
        OpenLedDevice();
        CameraWatch::instance().reset();
        std::fill(judgedAt, judgedAt + 8, 0);
        answer = QDialog::Accepted;
        para = defaults();
    }

    // The program folder with the parameters of `para`, then the window.
    void start()
    {
        ASSERT_TRUE(CreateParamDatabase("PARAM.db", para));
        {
            OpenSqlite("regions", "PARAM.db");
            QSqlQuery q(QSqlDatabase::database("regions"));
            for (int c = 0; c < 8; ++c)
                q.exec(QString("create table if not exists cammer%1(name text, value text)").arg(c));
            CloseSqlite("regions");
        }
        QDir().mkpath("paraGroup/default");
        QFile::copy("PARAM.db", "paraGroup/default/PARAM.db");
        ASSERT_TRUE(cycletest::makeRecordAndSerialDatabases());
        if (beforeWindow)
            beforeWindow();
        gpWPara = new WizardPara;
        gpWParaBak = new WizardPara;
        gAppDirPath = folder();
        // The board link without its thread and without a board: the test
        // sets the inputs itself, and the link counts as answering until the
        // test runs its passes.
        host::install(host::Hooks());
        gpControlIO = new ControlPort(platform::sysPath("/dev/ttyS0"), false);
        words.clear();
        gpControlIO->setPublishRecorder([this](int word) { words << word; });
        MainWindow::testFeedsFrames = !demonstrationRun;
        // A fixture of its own (the settings' trial) may have set it.
        if (trialRun)
            qputenv("INMOLD_TRIAL", "1");
        else if (trialSet)
            qunsetenv("INMOLD_TRIAL");
        trialSet = trialRun;
        MainWindow::judgementsAwaited = awaitJudgements; // a verdict read right after the call that judges
        window = new MainWindow;
        ASSERT_EQ(numCamera, 2) << "the demonstration views";
        // The tests read the image requests the cycle leaves for the writer;
        // the writer itself is tested on its own.
        gpSaveFialImageThread->requestInterruption();
        gpSaveFialImageThread->wait();
        boxes.clear();
    }

    CammerWidget* view(int c) { return window->cameraViews[c]; }

    // A dark-area region over the middle of the image on the given step of
    // every view: a frame of grey 200 passes, one of grey 20 fails.
    void watchStep(int step, int outputPoint = 0)
    {
        for (int c = 0; c < numCamera; ++c) {
            CammerSingleton& s = *view(c)->liveRegions;
            const int r = s.roiCount[step]++;
            s.shapeType[step][r] = 1; // rectangle
            s.rects[step][r].viewRect = QRect(200, 200, 400, 300);
            s.algorithm[step][r] = 4; // black area
            s.min_size[step][r] = 0;
            s.sensibility[step][r] = 60;
            s.max_area[step][r] = 100;
            s.output_point[r] = outputPoint;
            view(c)->liveMasks[step][r] = s.UpdateMask(step, r);
            view(c)->recong->VarTrain(step);
        }
    }
    // What a grab thread does: the frame into the receive buffer, flagged new.
    void deliver(int c, int grey)
    {
        CammerWidget* v = view(c);
        std::lock_guard<std::mutex> lock(pMutex[v->cameraIndex]);
        std::fill(v->recvImage->begin(), v->recvImage->end(), uchar(grey));
        isImageFill[v->cameraIndex] = true;
    }
    void frames(bool cam0Ok, bool cam1Ok = true)
    {
        deliver(0, cam0Ok ? 200 : 20);
        deliver(1, cam1Ok ? 200 : 20);
    }
    // Frames of both cameras taken by a pass: what a step that is due or
    // waiting judges (a step judges only frames taken after its start).
    void newFrames(bool cam0Ok = true, bool cam1Ok = true)
    {
        frames(cam0Ok, cam1Ok);
        window->Run();
    }
    // Mode 0 with only the mold step (delay 0.5 s) watched.
    void moldOnly()
    {
        para.detect_product = 0;
        para.detect_delay[1] = 5;
    }
    // One cycle of the mold step: started by input 0's edge, judged on the
    // frames taken after that start.
    void moldCycle(bool cam0Ok, bool cam1Ok = true)
    {
        setInput(0, false);
        edge(0);
        frames(cam0Ok, cam1Ok);
        tick();
    }
    // The board reports input k at the new level, as the link's thread
    // takes a report (the input notes and the prohibit of a trigger edge).
    void setInput(int k, bool on)
    {
        int bits;
        {
            QMutexLocker lock(pMutexIO);
            bits = on ? (gDataIn | (1 << k)) : (gDataIn & ~(1 << k));
        }
        noteInputReport(bits);
    }
    // Input k reported active at one poll and inactive at the next, both
    // between two passes.
    void pulseBetweenPasses(int k)
    {
        setInput(k, true);
        setInput(k, false);
    }
    // Input k, active, fell and rose again between two passes: the board's
    // thread saw it low at a poll and noted so, as it does.
    void lowBetweenPasses(int k)
    {
        QMutexLocker lock(pMutexIO);
        gDataInSeenLow |= 1 << k;
    }
    // An edge: the input becomes active and the next pass sees it.
    void edge(int k)
    {
        setInput(k, false);
        window->Run();
        setInput(k, true);
        window->Run();
    }
    // The clamp free, as a cycle judged OK leaves it (a start holds it): for
    // what a cycle start alone does to it.
    void clampFreed()
    {
        gpControlIO->IOSetOut(0, 0);
        gpControlIO->IOFlashOut();
    }
    // Output n as published to the board (its polarity taken off).
    bool out(int n)
    {
        QMutexLocker lock(pMutexIO);
        return ioframe::outputActive(gDataOut, n, *gpWPara);
    }
    QString outs()
    {
        QString s;
        for (int n = 0; n < 8; ++n)
            s += out(n) ? '1' : '0';
        return s;
    }
    // Whether output n was inactive in any word published from index `from`
    // of `words` on.
    bool anyWordOff(int n, int from = 0)
    {
        for (int i = from; i < words.size(); ++i)
            if (!ioframe::outputActive(words[i], n, *gpWPara))
                return true;
        return false;
    }
    bool counting(int slot) { return window->countdownTimers[slot]->isActive(); }
    // 100 ms ticks of every running countdown until none runs or max ticks;
    // returns the ticks and notes when each slot was judged.
    int tick(int max = 200, std::function<void(int tick)> each = nullptr)
    {
        int t = 0;
        while (t < max) {
            bool any = false;
            for (int l = 0; l < 8; ++l)
                any = any || counting(l);
            if (!any)
                break;
            ++t;
            for (int l = 0; l < 8; ++l) {
                if (!counting(l))
                    continue;
                window->TimerUp(l);
                if (!counting(l))
                    judgedAt[l] = t;
            }
            if (each)
                each(t);
        }
        return t;
    }
    // Cameras in continuous acquisition: the scene delivered again on every
    // 100 ms tick, so that each step has a frame taken after its countdown.
    int tickStreaming(bool cam0Ok, bool cam1Ok = true, int max = 200)
    {
        frames(cam0Ok, cam1Ok);
        return tick(max, [=](int) { frames(cam0Ok, cam1Ok); });
    }
    // Until the trainings the cycle started off the GUI thread (the
    // automatic template update, the retraining after sampling) are in
    // place, and an updated template's bitmap written and answered; the
    // passes are not run meanwhile.
    bool trained(int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (window->trainingsRunning() > 0 && t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        if (!platform::bitmapFiles().flush(std::max<int>(0, timeoutMs - int(t.elapsed()))))
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return window->trainingsRunning() == 0;
    }
    // The raw frames the judgements staged, once the event after the
    // verdict handed them to the writer's thread and it wrote them.
    bool rawFramesWritten()
    {
        QCoreApplication::processEvents();
        return window->rawWriter.waitIdle(20000);
    }
    QStringList records() { return journalrows::remarks(window->journal()); }
    // The image writer asked for the image, once the verdicts' result images
    // composed beside the cycle are in.
    bool requested(int c, int step, int kind)
    {
        EXPECT_TRUE(window->resultComposer.waitIdle(20000));
        QMutexLocker lock(pMutexSaveFail);
        return gisSaveFail[c][step][kind];
    }

    WizardPara para;
    // Runs on the laid-out program folder just before the window starts.
    std::function<void()> beforeWindow;
    // The window as without cameras on the panel: only the stored pictures,
    // and no verdict frees an output.
    bool demonstrationRun = false;
    // The window as the run command's trial starts it (INMOLD_TRIAL): only
    // a trial judges the stored pictures; a panel removes what a trial laid.
    bool trialRun = false;
    bool trialSet = false; // INMOLD_TRIAL set by this fixture
    // The pass, the countdown tick or the re-check that judges a step gives
    // its verdict before it returns (the cameras judged on the workers all
    // the same); off, the verdict comes from the event loop, as on a panel.
    bool awaitJudgements = true;
    MainWindow* window = nullptr;
    // Every word the link published since it was made (a test may put its
    // own recorder in place of this one).
    QVector<int> words;
    platform::RecordingPanelDevice panel;
    platform::ManualClock clock{QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9))};
    QStringList boxes;
    int answer = QDialog::Accepted;
    ModalRunner previousModal;
    int judgedAt[8] = {};
};
