#pragma once
// One monitor per program folder and per IO board. A start takes a lock the
// kernel keeps for its process and drops with it (flock on the folder and on
// the board's port device): a crash, a kill or a power cut leaves nothing
// behind that would refuse the next start. A start that finds either held
// by another process is told which one holds it.
//
// A claim, once taken, is kept until the process ends (the trial's start in
// place of a restart closes it with every other file); taking it again in
// the same process answers Taken.
#include <QString>

namespace platform {

struct Claim {
    enum State {
        Taken,  // this process holds it
        Held,   // another process does: `holder`
        Absent, // the folder or the device is not there (nothing to hold)
        Failed, // it could not be opened or locked: `error`
    };
    State state = Failed;
    qint64 holder = 0; // the holding process; 0 when the kernel does not say
    QString error;     // the system's words, for the log and systemcause
    quint64 device = 0, inode = 0; // what was locked (Taken and Held)
};

// The program folder (the folder itself is locked: nothing is made in it).
Claim claimFolder(const QString& dir);
// The board's port (the path may be a link to the device).
Claim claimDevice(const QString& path);
// Whether another process holds the folder or the device, without keeping
// a claim: Taken means free (or this process's own).
Claim probeFolder(const QString& dir);
Claim probeDevice(const QString& path);

// The process holding a lock on the file of that device and inode, from
// the kernel's list of locks ("/proc/locks" under the system root); 0 when
// none is listed or the list cannot be read.
qint64 lockHolder(quint64 device, quint64 inode);

// The claim given back (the owner of a port that is closed for good).
void releaseClaim(const Claim& claim);
// Tests: every claim of this process given back.
void releaseClaims();

} // namespace platform
