#pragma once
// The monitoring cycle (GUI thread), the IO board's thread and the camera
// threads answer the machine; writers, trainings and video conversion can
// wait. On a busy panel the background threads give way: each lowers its
// own CPU priority where it starts, which needs no privilege.
//
// Every level is taken from the process's own (its main thread's nice
// value, whatever a service started it with): the threads that answer the
// machine keep it, background threads go kBackgroundNice below it (at most
// to 19, the lowest the system has).
//
// A thread inherits the priority of the thread that starts it, so a thread
// that must keep the process's priority and may be started from background
// work (a camera's grab thread started again by a restore job) takes it
// back where it starts.

namespace platform {

// How far background threads go below the process (nice steps).
constexpr int kBackgroundNice = 10;
constexpr int kLowestNice = 19;

// The process's nice value (that of its main thread, the cycle's).
int processNice();
// The nice value of background threads: kBackgroundNice below the
// process's, at most kLowestNice.
int backgroundNice();

// Writers whose work nothing of the cycle waits for: names the calling
// thread (the system shows 15 characters) and lowers it to backgroundNice();
// a thread already lower stays so. False, and logged, when the system
// refused.
bool becomeBackgroundThread(const char* name);

// Work whose answer the cycle may wait for (a training holds its step's
// verdict until it is in): it keeps its share of the processors, so a busy
// panel does not starve it, but as batch work (SCHED_BATCH) it never takes
// the processor from the cycle's or the board's thread when they wake.
bool becomeBatchThread(const char* name);

// A worker thread of background work after a job that may have lowered
// it: named, batch work again at the nice value the process started with
// (that of its main thread). Taking a lowered thread back up needs a
// privilege: without it false, and logged.
bool returnToBatchWork(const char* name);

// The IO board's thread: a real-time thread of the lowest real-time
// priority, so that its poll is never left waiting for a processor behind
// normal work, however much of it the panel runs (it needs about 1 % of
// one, and sleeps between polls); threads it starts do not inherit it.
// Where the system refuses (no privilege), false, logged: the caller keeps
// the normal priority then.
bool becomeRealTimeThread(const char* name);

// Takes the calling thread back to the process's priority and the normal
// policy when it inherited lower ones. Raising the nice value needs a
// privilege: without it the thread runs on as it is, logged. False only
// then.
bool keepNormalPriority();

// What the system reports of a thread of this process (/proc): its nice
// value and scheduling policy (SCHED_OTHER, SCHED_BATCH, ...).
struct ThreadPriority {
    bool read = false;
    int nice = 0;
    int policy = 0;
};
ThreadPriority threadPriority(int tid);
int currentThreadId();

} // namespace platform
