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
#include <QStringList>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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

// What a stop by signal during the start may take for the journal and the
// small files: their disk may take hundreds of milliseconds a sync, and the
// service waits 30 s before it kills (TimeoutStopSec of the unit). The
// board was sent the clamp prohibited at the signal, without this wait.
constexpr int kStartLeaveMs = 20000;

// A stop by signal during the start, on the signals' own thread: the
// start's thread may wait in a box or in the cameras' probe, so nothing here
// waits for it. The board was sent the clamp prohibited by the handler where
// its link runs; the stop is journaled where the journal runs; the small
// files asked for are written; then the signal's own end. Before the text
// table is read (the first moments of the start) its line is in English.
void leaveDuringStart(int signo)
{
    QString why = LanStr(cycletext::kEndedBySignal);
    why = why.isEmpty() ? QStringLiteral("Stopped by %1").arg(StopSignals::name(signo))
                        : why.arg(StopSignals::name(signo));
    // On the standard error (the service's journal) whether the log is on or not.
    std::fprintf(stderr, "inmold-monitor: %s (during the start)\n", why.toLocal8Bit().constData());
    QElapsedTimer spent;
    spent.start();
    const bool journaled = MainWindow::journalDuringStart(why, kStartLeaveMs);
    platform::LatestFileWriter::flushEvery(int(qMax<qint64>(0, kStartLeaveMs - spent.elapsed())));
    std::fprintf(stderr, "inmold-monitor: the stop %s, the start's writes finished, after %lld ms\n",
                 journaled ? "journaled" : "not journaled (no journal yet, or its disk too slow)",
                 static_cast<long long>(spent.elapsed()));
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
    // A stop by signal is the monitor's from here on: during the start it
    // is left at once on a thread of its own (leaveDuringStart).
    StopSignals stops(leaveOnSignal, leaveDuringStart);
    // Before any other thread, file or Qt object: it may start the program
    // again in place, a stop meanwhile waiting for the new image.
    platform::startWithAllocatorSettings(argv, &StopSignals::taken);
    // A file-size limit makes a write fail (and be reported), not end the
    // monitor with the clamp as it was.
    filesync::ignoreFileSizeSignal();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // As given: Qt takes its own arguments out (the screen's among them).
    QStringList given;
    for (int i = 0; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    MApplication app(argc, argv);
    Data_Init();
    // One monitor per folder, board and screen: a second start touches
    // nothing and shows nothing.
    if (const int refused = startup::claimFolderAndBoard(given))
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

    startup::startMonitor(app);
    gWindowBuilt = true;
    if (!stops.started()) {
        // The start's stop is being left on the signals' thread, which ends
        // the process: the window is neither shown nor run meanwhile.
        for (;;)
            ::pause();
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { leaveWithDisplay(); });
    // Made now, so that their ends (which wait for them without a bound)
    // come after the leaving's, which bounds the wait.
    platform::smallFiles();
    platform::bitmapFiles();
    std::atexit(leaveWithDisplay);
    return app.exec();
}
