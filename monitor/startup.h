#pragma once
// The process start-up from the application's look to the main window on the
// screen. The main window's construction starts detection, and its cycle
// runs as soon as the event loop does: what follows it may not hold the GUI
// thread for longer than a pass does.
#include "platform/runmark.h"

#include <QStringList>
#include <QtGlobal>
#include <functional>

class JournalWriter;
class MainWindow;
class QApplication;

namespace startup {

// What the splash screen says the start-up waits for.
constexpr int kRowStatusBoard = 2090;          // connecting to the IO board
constexpr int kRowStatusCameras = 2091;        // looking for cameras
constexpr int kRowStatusOpeningCameras = 2092; // opening the cameras found
constexpr int kRowStatusScreens = 2093;        // none found: the demonstration views
constexpr int kRowStatusDetection = 2094;      // starting detection

// Texts of a start that does not run (the process unnamed: cycletext::kUnknownProcess).
constexpr int kRowFolderHeld = 2100;   // %1 the folder, %2 the holding process
constexpr int kRowPortHeld = 2101;     // %1 the port, %2 the holding process
constexpr int kRowPanelsFolder = 2103; // %1 the folder: a trial refused there
constexpr int kRowScreenHeld = 2110;   // %1 the screen, %2 the holding process
constexpr int kRowPanelRuns = 2111;    // %1 the panel's process: a trial refused beside it
// The last run ended without its leaving (%1 when it started); this run's
// mark could not be written (%1 the cause).
constexpr int kRowLastRunUnfinished = 1926;
constexpr int kRowRunNotMarked = 1927;

// A panel's monitor whose end nothing will answer at the board: not
// started by a service, or by a unit older than this version.
constexpr int kRowNotUnderService = 2160;
constexpr int kRowOlderUnit = 2161;
// The version of scripts/inmold-monitor.service this monitor needs. That
// unit sets it as INMOLD_UNIT; it runs the board's hold after every end of
// the monitor. Raised whenever the unit changes what the monitor relies on.
constexpr int kUnitVersion = 2;
// What a start tells the technician about the service it runs under: the
// text (in the current language), or empty when a unit of this version
// started it, or for a trial. `unit` is INMOLD_UNIT, `invocation` systemd's
// INVOCATION_ID (set for every service it starts).
QString serviceNotice(bool trial, const QString& unit, const QString& invocation);

// Before anything of the program folder, the board or the screen is
// touched: the folder, the board's port (by the setting stored in
// "PARAM.db"; without one, by the settings the start would copy in, else
// the factory's) and the screen the windows would show on are taken for
// this process until it ends, and a trial refuses a panel's folder. 0 to go
// on; otherwise the status to end with (kExitHeld, kExitPanelsFolder), what
// refused said on the standard error in the stored language. `given` is the
// command line before Qt took its own arguments (-platform, -display) out.
// Under the offscreen platform nothing is shown: no screen is claimed (the
// tests run many monitors side by side that way).
int claimFolderAndBoard(const QStringList& given = {});

// The application fonts and style sheet first: set once widgets exist, they
// polish every widget again (hundreds of milliseconds) while the cycle runs.
// Then the splash screen, on the screen before the main window is built and
// saying what the start-up waits for meanwhile. Then the main window (`made`
// is called right after it, before any event is processed) and the
// reporting link's start when it is enabled. The splash stays at least a
// second, by a timer of the event loop rather than a wait; then the main
// window is shown full screen. The boxes the start-up asked for (the board's
// warning, the question without cameras) wait until the main window is on
// the screen and come one at a time. The caller runs the event loop.
MainWindow* startMonitor(QApplication& app, const std::function<void(MainWindow*)>& made = {});

// The ends without leaving this start tells: those the run mark keeps,
// less those whose row the journal file holds already (a cut came after the
// row, before the mark forgot them: forgotten now, not told again).
QList<platform::runmark::Untold> endsToTell(const platform::runmark::Begun& run, const QString& journalFile);
// Each end journaled with its key and its text returned (to be shown); the
// mark forgets it once its row is stored, on the journal's thread.
QStringList tellEnds(JournalWriter& journal, int userLevel, const QList<platform::runmark::Untold>& ends);

// Milliseconds since this program started to run (its exec, before main and
// before the libraries' initialisers), also when it started itself again in
// place of a restart; -1 when the clock cannot be read.
qint64 msSinceLaunch();

} // namespace startup
