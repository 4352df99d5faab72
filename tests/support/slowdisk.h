#pragma once
// A slow disk for tests and benchmarks: a panel's flash card that an image
// writer keeps busy takes 100-400 ms for one sync. Linked into a program,
// every fsync, fdatasync, rename and unlink the process makes (its own, Qt's
// and SQLite's, on every thread) first waits the delay set here; with no
// delay they are the system's calls as they are.
//
// The calls made on one watched thread (the GUI thread, which runs the cycle)
// are noted with their file, so that a test or a benchmark sees what the
// cycle waited for.
#include <QString>
#include <vector>

namespace slowdisk {

// 0: no delay. A call already waiting ends its wait at the new delay.
void setDelayMs(int ms);
int delayMs();
// Only the calls on files whose path holds `part` wait (a disk that one
// writer keeps busy); null or empty: every call. Set before the calls.
void setSlowOnly(const char* part);

// Notes the calls of the calling thread from now on, beside those of the
// threads watched already (up to 64 threads).
void watchThisThread();
// No thread watched; the calls noted so far stay.
void unwatch();

struct Call {
    QString what; // "fsync", "rename", "unlink"...
    QString path; // the file (of a descriptor: its name now), or the new name of a rename
};
// The calls the watched threads made since they were watched (or cleared).
std::vector<Call> watchedCalls();
void clearWatched();
// "fsync /x/RECORD.db-journal", one per line, for messages.
QString describe(const std::vector<Call>& calls);

// Called before every one of these calls, on the calling thread, with the
// call's name and its file (a forked child ends there, as a power cut
// would). Null: none.
using BeforeCall = void (*)(const char* what, const char* path);
void setBeforeCall(BeforeCall hook);

} // namespace slowdisk
