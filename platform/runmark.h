#pragma once
// Whether the monitor's last run in a folder ended without its leaving (a
// crash, a kill, a power cut). A start marks the folder durably; every
// orderly end of the process (the operator's quit, a restart, a power-off,
// a stop by signal, the display going away) removes the mark, so a mark the
// next start finds was left by an end that was not one of those. Only the
// process that made the mark removes it: a program run beside the monitor
// (the board's hold, the lay-out) never does.
#include <QDateTime>
#include <QString>

namespace platform::runmark {

// The mark's name in the program folder.
inline constexpr const char* kFile = "monitor-running.txt";

struct Begun {
    bool lastUnfinished = false; // the last run's mark was still there
    QDateTime lastStarted;       // when that run started (invalid: unknown)
    bool marked = false;         // this run's mark is on the disk
    QString error;               // why it is not (the system's words)
};

// At the start, once the folder is this process's: the last run's mark
// read, then this run's written over it (synced, renamed, the folder
// synced). A second call in the same process finds its own mark and
// reports nothing unfinished.
Begun begin(const QString& folder);

// This process's orderly end: its mark removed (nothing when it made none,
// or when it was removed already). Safe from any thread; waits for a
// begin() under way.
void leftInOrder();

} // namespace platform::runmark
