// Process start-up: the shared locks and records, then the application's
// look, the main window (whose construction runs the whole start-up sequence
// and starts detection), the splash screen, and the event loop.
#include "monitor/cycletexts.h"
#include "monitor/led.h"
#include "monitor/mainwindow.h"
#include "monitor/mapplication.h"
#include "monitor/startup.h"
#include "monitor/stopsignals.h"
#include "monitor/timerroundmanage.h"
#include "netlink/network.h"
#include "params/lanstr.h"
#include "params/wizardpara.h"
#include "platform/background.h"
#include "platform/commandrunner.h"
#include "platform/filesync.h"
#include "platform/latestfilewriter.h"
#include "platform/paneldevice.h"
#include "platform/procmem.h"
#include "platform/sysroot.h"
#include "widgets/kitstyle.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

// The main window is built (its construction returned).
bool gWindowBuilt = false;

// A stop by signal once the window is built: as the operator's quit, then
// the signal's own end.
void leaveOnSignal(int signo)
{
    if (gpWin)
        gpWin->endRun(LanStr(cycletext::kEndedBySignal).arg(StopSignals::name(signo)));
    else
        platform::LatestFileWriter::flushEvery(MainWindow::kLeaveWriteMs);
    StopSignals::endWith(signo);
}

// What a stop by signal during the start may take: the end comes within
// about a second whatever the start is doing (the service waits for it).
constexpr int kStartLeaveMs = 1000;

// A stop by signal during the start, on the signals' own thread: the
// start's thread may wait in a box or in the cameras' probe, so nothing here
// waits for it. The board was sent the clamp prohibited by the handler where
// its link runs; the stop is journaled where the journal runs; the small
// files asked for are written; then the signal's own end.
void leaveDuringStart(int signo)
{
    const QString why = LanStr(cycletext::kEndedBySignal).arg(StopSignals::name(signo));
    qWarning().noquote() << why << "(during the start)";
    QElapsedTimer spent;
    spent.start();
    MainWindow::journalDuringStart(why, kStartLeaveMs);
    platform::LatestFileWriter::flushEvery(int(qMax<qint64>(0, kStartLeaveMs - spent.elapsed())));
    StopSignals::endWith(signo);
}

// The event loop quits (the window closed), or the process is made to exit
// from inside it (Qt does so when the connection to the X server breaks):
// as the operator's quit, before the process's statics go.
void leaveWithDisplay()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!gpWin || !gWindowBuilt || !app || QThread::currentThread() != app->thread())
        return;
    if (gpWin->endRun(LanStr(cycletext::kEndedWithDisplay)))
        StopSignals::holdClampToTheEnd();
}

} // namespace

int main(int argc, char* argv[])
{
    // First: it may start the program again in place.
    platform::startWithAllocatorSettings(argv);
    // A file-size limit makes a write fail (and be reported), not end the
    // monitor with the clamp as it was.
    filesync::ignoreFileSizeSignal();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    MApplication app(argc, argv);
    Data_Init();
    // One monitor per folder and board: a second start touches nothing.
    if (const int refused = startup::claimFolderAndBoard())
        return refused;
    if (platform::ProcessCommandRunner::trial())
        std::fprintf(stderr,
                     "trial: no system command runs (each is listed in %s);\n"
                     "       system files are read and written under %s; a restart starts the monitor\n"
                     "       again, a power-off ends it. On a panel, start it with run.sh --panel.\n",
                     qPrintable(platform::ProcessCommandRunner::trialRecordPath()), qPrintable(platform::sysRoot()));

    platform::PanelDevice::instance().requestIoPrivilege();
    OpenLedDevice();
    if (!TimerRoundManage::__instance)
        TimerRoundManage::__instance = new TimerRoundManage;
    TimerRoundManage::__instance->init();

    InstallKitFonts();
    gpWPara = new WizardPara;
    gpWParaBak = new WizardPara;
    gpNet = new CNT_Net;
    // The program folder is the working directory (the binary may live
    // elsewhere, as in the build tree).
    gAppDirPath = QDir::currentPath();
    // Before the cycles: their jobs (a template update per camera after
    // every cycle) then make no thread on the GUI thread.
    platform::prepareBackgroundWorkers(platform::kWorkersAhead);

    StopSignals stops(leaveOnSignal);
    stops.setStartLeave(leaveDuringStart);
    startup::startMonitor(app);
    gWindowBuilt = true;
    stops.started();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { leaveWithDisplay(); });
    // Made now, so that their ends (which wait for them without a bound)
    // come after the leaving's, which bounds the wait.
    platform::smallFiles();
    platform::bitmapFiles();
    std::atexit(leaveWithDisplay);
    return app.exec();
}
