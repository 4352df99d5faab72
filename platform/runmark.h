#pragma once
// Whether the monitor's last run in a folder ended without its leaving (a
// crash, a kill, a power cut). A start marks the folder durably; every
// orderly end of the process (the operator's quit, a restart, a power-off,
// a stop by signal, the display going away) removes the mark, so a mark the
// next start finds was left by an end that was not one of those. Only the
// process that made the mark removes it: a program run beside the monitor
// (the board's hold, the lay-out) never does.
//
// An end without leaving stays in the mark until the journal holds it: the
// start that finds it carries it into its own mark, and the mark forgets it
// only once its row is stored (told()). A cut before the row leaves it for
// the next start; a cut after the row, before the mark forgot it, leaves it
// too, and the next start finds its key in the journal and forgets it
// without telling it again.
#include <QDateTime>
#include <QList>
#include <QString>

namespace platform::runmark {

// The mark's name in the program folder.
inline constexpr const char* kFile = "monitor-running.txt";

// An end without leaving that the journal does not hold yet.
struct Untold {
    QString key;        // stored with its journal row: "run-end-" and the run's token
    QDateTime started;  // when that run started (invalid: unknown)
};

struct Begun {
    bool lastUnfinished = false; // the last run's mark was still there
    QDateTime lastStarted;       // when that run started (invalid: unknown)
    QList<Untold> untold;        // the ends to tell, oldest first (the last run's last)
    bool marked = false;         // this run's mark is on the disk
    QString error;               // why it is not (the system's words)
};

// At the start, once the folder is this process's: the last run's mark
// read, then this run's written over it (synced, renamed, the folder
// synced), keeping every end not told yet. A second call in the same
// process finds its own mark and reports nothing unfinished.
Begun begin(const QString& folder);

// The end `key` is in the journal: this run's mark forgets it (synced).
// Nothing when the mark is not this run's any more. Safe from any thread.
bool told(const QString& key);

// This process's orderly end: its mark removed (nothing when it made none,
// or when it was removed already); ends not told yet stay in it for the
// next start. Safe from any thread; waits for a begin() under way.
void leftInOrder();

// A crash is under way: from now on no leaving removes the mark (the next
// start tells the end). A lock-free store, safe in a signal handler.
void crashed();

} // namespace platform::runmark
