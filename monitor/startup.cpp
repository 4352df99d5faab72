#include "monitor/startup.h"

#include "inspection/cammerdata.h"
#include "monitor/controlport.h"
#include "monitor/cycletexts.h"
#include "monitor/journal.h"
#include "monitor/journalwriter.h"
#include "monitor/mainwindow.h"
#include "monitor/startupdb.h"
#include "netlink/network.h"
#include "params/fonts.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/commandrunner.h"
#include "platform/host.h"
#include "params/systemcause.h"
#include "platform/processclaim.h"
#include "platform/sysroot.h"
#include "platform/runmark.h"
#include "widgets/kitstyle.h"
#include "widgets/modal.h"
#include "widgets/splash.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <ctime>

namespace startup {

namespace {

// Before the main window exists nothing runs that a wait could hold; the
// splash is given this long to reach the screen.
constexpr int kSplashExposedWaitMs = 500;
constexpr int kSplashMinimumMs = 1000;

void waitUntilExposed(QWidget* w)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kSplashExposedWaitMs) {
        QCoreApplication::processEvents();
        if (w->windowHandle() && w->windowHandle()->isExposed())
            return;
        QThread::msleep(5);
    }
}

} // namespace

namespace {

qint64 bootMs()
{
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Stamped when this program's image starts to run, before any library's
// initialisers: each new program image starts it anew, also the trial's start
// in place of a restart. The process's start in /proc would also count what
// a launching script did first in the same process (its package install and
// build).
qint64 gProgramStartMs = -1;
void stampProgramStart()
{
    gProgramStartMs = bootMs();
}
__attribute__((section(".preinit_array"), used)) void (*const kStampProgramStart)() = &stampProgramStart;

// Journaled and shown as the start's other notices are: the box waits for
// the main window and its turn.
void tellLastRun(MainWindow* window, const QList<platform::runmark::Untold>& ends,
                 const platform::runmark::Begun& run)
{
    QStringList texts = tellEnds(window->journal(), window->userLevel, ends);
    if (!run.marked) {
        const QString text = LanStr(kRowRunNotMarked).arg(systemcause::text(run.error));
        window->InsertRecord(text);
        texts << text;
    }
    for (const QString& text : texts) {
        qWarning().noquote() << text;
        host::showWarning(text);
    }
}

// A panel whose end the service will not answer at the board: the
// technician reads it on the screen and in the journal.
void tellService(MainWindow* window)
{
    const QString text = serviceNotice(platform::ProcessCommandRunner::trial(), qEnvironmentVariable("INMOLD_UNIT"),
                                       qEnvironmentVariable("INVOCATION_ID"));
    if (text.isEmpty())
        return;
    qWarning().noquote() << text;
    window->InsertRecord(text);
    host::showWarning(text);
}

} // namespace

namespace {

// The screen this process's windows go to: the platform Qt chose, with the
// options given for it (a -platform argument before QT_QPA_PLATFORM), and
// that platform's display (a -display argument before DISPLAY).
QString ownScreen(const QStringList& given)
{
    auto argument = [&given](const char* name) {
        for (int i = 0; i + 1 < given.size(); ++i)
            if (given[i] == QLatin1String(name) || given[i] == QLatin1String("-") + QLatin1String(name))
                return given[i + 1];
        return QString();
    };
    const QString chosen = QGuiApplication::platformName();
    QString options = argument("-platform");
    if (options.isEmpty())
        options = qEnvironmentVariable("QT_QPA_PLATFORM");
    QString spec = chosen;
    for (const QString& s : options.split(';'))
        if (s.section(':', 0, 0).trimmed() == chosen)
            spec = s.trimmed();
    QString display = argument("-display");
    if (display.isEmpty())
        display = qEnvironmentVariable(chosen.startsWith(QLatin1String("wayland")) ? "WAYLAND_DISPLAY" : "DISPLAY");
    return platform::screenIdentity(spec, display, qEnvironmentVariable("QT_QPA_EGLFS_FB"));
}

} // namespace

QString serviceNotice(bool trial, const QString& unit, const QString& invocation)
{
    bool known = false;
    const int version = unit.trimmed().toInt(&known);
    if (trial || (known && version >= kUnitVersion))
        return {};
    return LanStr(invocation.isEmpty() ? kRowNotUnderService : kRowOlderUnit);
}

int claimFolderAndBoard(const QStringList& given)
{
    const QString folder = QDir::currentPath();
    int port = 0;
    int language = 0;
    const bool stored = PeekStartParams(QStringLiteral("PARAM.db"), &port, &language);
    if (stored)
        gLan = language;
    // Without settings the start uses the ones it copies in, else the
    // factory's: the board's port it would open is held all the same.
    else if (!PeekStartParams(ParamDatabase().replacement, &port, &language))
        port = FactoryParams().serial_port;
    auto refuse = [](const QString& text, int status) {
        std::fprintf(stderr, "inmold-monitor: %s\n", text.toLocal8Bit().constData());
        return status;
    };
    auto process = [](qint64 pid) { return pid > 0 ? QString::number(pid) : LanStr(cycletext::kUnknownProcess); };
    const platform::Claim own = platform::claimFolder(folder);
    if (own.state == platform::Claim::Held)
        return refuse(LanStr(kRowFolderHeld).arg(folder, process(own.holder)), kExitHeld);
    if (own.state != platform::Claim::Taken)
        std::fprintf(stderr, "inmold-monitor: the program folder %s cannot be locked: %s\n", qPrintable(folder),
                     qPrintable(own.error));
    if (platform::ProcessCommandRunner::trial() && IsPanelsFolder(folder))
        return refuse(LanStr(kRowPanelsFolder).arg(folder), kExitPanelsFolder);
    const QString path = BoardPortPath(port);
    const platform::Claim board = platform::claimDevice(path);
    if (board.state == platform::Claim::Held)
        return refuse(LanStr(kRowPortHeld).arg(path, process(board.holder)), kExitHeld);
    const QString screen = ownScreen(given);
    const platform::Claim shown = platform::claimScreen(screen);
    if (shown.state == platform::Claim::Held)
        return refuse(LanStr(kRowScreenHeld).arg(screen, process(shown.holder)), kExitHeld);
    if (shown.state == platform::Claim::Failed)
        std::fprintf(stderr, "inmold-monitor: the screen %s cannot be claimed: %s\n", qPrintable(screen),
                     qPrintable(shown.error));
    // A trial runs on no panel's computer, whatever its folder, board and
    // screen; a second panel (its own board and screen) is not refused. Only
    // a panel on the machine's own system files holds the computer: one
    // under a root of its own (a test's) stands for no panel.
    if (platform::ProcessCommandRunner::trial()) {
        const platform::Claim panel = platform::probePanel();
        if (panel.state == platform::Claim::Held)
            return refuse(LanStr(kRowPanelRuns).arg(process(panel.holder)), kExitHeld);
    } else if (platform::sysRoot().isEmpty()) {
        platform::claimPanel();
    }
    return 0;
}

QList<platform::runmark::Untold> endsToTell(const platform::runmark::Begun& run, const QString& journalFile)
{
    QList<platform::runmark::Untold> ends;
    for (const platform::runmark::Untold& end : run.untold) {
        if (OperationJournal::HoldsKey(journalFile, end.key)) {
            qInfo().noquote() << "the end without leaving" << end.key << "was journaled before a cut: not told again";
            platform::runmark::told(end.key);
            continue;
        }
        ends << end;
    }
    return ends;
}

QStringList tellEnds(JournalWriter& journal, int userLevel, const QList<platform::runmark::Untold>& ends)
{
    QStringList texts;
    for (const platform::runmark::Untold& end : ends) {
        const QString text = LanStr(kRowLastRunUnfinished)
                                 .arg(end.started.isValid() ? end.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                            : QStringLiteral("?"));
        const QString key = end.key;
        journal.insertThen(
            text, userLevel,
            [key](bool stored) {
                if (stored)
                    platform::runmark::told(key);
            },
            key);
        texts << text;
    }
    return texts;
}

qint64 msSinceLaunch()
{
    const qint64 now = bootMs();
    if (gProgramStartMs < 0 || now < 0)
        return -1;
    return now - gProgramStartMs;
}

MainWindow* startMonitor(QApplication& app, const std::function<void(MainWindow*)>& made)
{
    const QString family = LoadApplicationFonts();
    if (!family.isEmpty()) {
        QFont font(family);
        font.setWeight(50);
        app.setFont(font);
    }
    app.setStyleSheet(AppStyleSheet());

    // On the screen from the first second: building the main window (the
    // cameras' probe above all) takes seconds.
    auto* splash = new BSplashScreen;
    splash->showFullScreen();
    waitUntilExposed(splash);
    splash->setStatus(QString());
    QElapsedTimer shown;
    shown.start();
    host::setStartupStatusShown([splash](const QString& text) { splash->setStatus(text); });
    // A box over the splash would be covered by the main window when it is
    // shown: the start-up's boxes wait for it.
    holdBoxesInTurn(true);

    // The views' models are trained off the GUI thread once the window is
    // built: on the panel, training every camera's steps here takes longer
    // than the splash stays. No step is judged untrained.
    gTrainOnBuild = false;
    // Before the window: its cycle must not wait for the disk.
    const platform::runmark::Begun run = platform::runmark::begin(QDir::currentPath());
    const QList<platform::runmark::Untold> ends = endsToTell(run, QStringLiteral("RECORD.db"));
    if (run.lastUnfinished) // the mold may hold anything: the ejector waits for the first verdict too
        ControlPort::holdEjectorAtStart();
    auto* window = new MainWindow;
    gTrainOnBuild = true;
    gpWin = window;
    tellLastRun(window, ends, run);
    tellService(window);
    // Polished now, before the first pass, not when it is first shown.
    window->ensurePolished();
    if (made)
        made(window);
    if (gpNet && gpWPara && gpWPara->cntnet_enable && gpNet->netEnabled) {
        gpNet->CNT_FirstInit();
        gpNet->CNT_ReStart();
    }

    QTimer::singleShot(qMax<qint64>(0, kSplashMinimumMs - shown.elapsed()), window, [window, splash] {
        host::setStartupStatusShown({});
        window->showFullScreen();
        // Closed once the window's first paint is queued; no wait for the
        // window to be exposed (that wait sleeps between its event rounds).
        QTimer::singleShot(0, splash, [splash] {
            splash->close();
            splash->deleteLater();
            holdBoxesInTurn(false);
            const qint64 ms = msSinceLaunch();
            qInfo().noquote() << "start-up: the main window is on the screen" << ms << "ms after the launch";
            std::fprintf(stderr, "inmold-monitor: main window on the screen %lld ms after the launch\n",
                         static_cast<long long>(ms));
        });
    });
    return window;
}

} // namespace startup
