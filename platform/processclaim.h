#pragma once
// One monitor per program folder, per IO board and per screen. A start
// takes a lock the kernel keeps for its process and drops with it (flock on
// the folder and on the board's port device; for the screen, a name in the
// kernel's abstract socket space, which no file and no system root
// carries): a crash, a kill or a power cut leaves nothing behind that would
// refuse the next start. A start that finds one held by another process is
// told which one holds it.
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

// A panel's monitor on this computer: held by a panel's start, asked about
// by a trial's, which does not start beside it (it would share the panel's
// processors and cameras, and its boxes would read as the panel's).
Claim claimPanel();
Claim probePanel();

// What identifies the screen a window is shown on, however it is named:
// `platform` as Qt takes it (QT_QPA_PLATFORM: a name with its options,
// "xcb" where empty), `display` the X display's name (DISPLAY) or the
// Wayland one (WAYLAND_DISPLAY), `framebuffer` eglfs's device
// (QT_QPA_EGLFS_FB). The X display's host and screen are made explicit
// (":0", ":0.0", "unix:0" and "localhost:0" are one screen), a device path
// cleaned. Empty where nothing is shown (offscreen, minimal).
QString screenIdentity(const QString& platform, const QString& display, const QString& framebuffer = {});
// The screen of that identity, for this process until it ends (or only
// asked about). Absent for an empty identity: nothing is shown.
Claim claimScreen(const QString& identity);
Claim probeScreen(const QString& identity);

// The process holding a lock on the file of that device and inode, from
// the kernel's list of locks ("/proc/locks" under the system root, the
// kernel's own under a root without "/proc"); 0 when none is listed or the
// list cannot be read.
qint64 lockHolder(quint64 device, quint64 inode);

// The claim given back (the owner of a port that is closed for good).
void releaseClaim(const Claim& claim);
// Tests: every claim of this process given back.
void releaseClaims();

} // namespace platform
