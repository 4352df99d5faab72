/*
 * Sets the calling thread's name, scheduling policy and nice value relative to the process's main
 * thread, and reads both back from /proc. Each function acts only on the calling thread, found by
 * its kernel thread id, because Linux applies PRIO_PROCESS with a thread id to that one thread.
 * All setters except becomeRealTimeThread first read the current state and return true without
 * changing anything when it is already acceptable. A refusal by the system is logged with the
 * errno text and returns false.
 */
#include "platform/threadpriority.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int currentThreadId() { return int(syscall(SYS_gettid)); }

namespace {

void nameThread(const char* name)
{
    if (!name || !*name)
        return;
    // Linux thread names hold at most 15 characters plus the terminator, and pthread_setname_np
    // rejects longer ones, so the name is cut here instead.
    char shown[16] = {};
    std::strncpy(shown, name, sizeof shown - 1);
    pthread_setname_np(pthread_self(), shown);
}

} // namespace

int processNice()
{
    // The main thread's id is the process's; on Linux PRIO_PROCESS with a
    // thread id names that thread alone.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(getpid()));
    return errno == 0 ? nice : 0;
}

// Example: process nice 0 gives 10; nice 12 gives 22, clamped to 19.
int backgroundNice() { return std::min(kLowestNice, processNice() + kBackgroundNice); }

bool becomeBatchThread(const char* name)
{
    nameThread(name);
    const int tid = currentThreadId();
    const int now = sched_getscheduler(tid);
    // A thread already at SCHED_IDLE counts as low enough and is left there.
    if (now == SCHED_BATCH || now == SCHED_IDLE)
        return true;
    // SCHED_BATCH requires a static priority of 0, which the zeroed sched_param gives.
    sched_param p {};
    if (sched_setscheduler(tid, SCHED_BATCH, &p) == 0)
        return true;
    qWarning().noquote() << "thread" << (name ? name : "") << "not made batch work:" << std::strerror(errno);
    return false;
}

bool becomeBackgroundThread(const char* name)
{
    nameThread(name);
    const int tid = currentThreadId();
    const int lowered = backgroundNice();
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, id_t(tid));
    // A higher nice value is a lower priority, so a thread already at or past the target stays.
    // When the read fails, the set is attempted anyway.
    if (errno == 0 && now >= lowered)
        return true;
    if (setpriority(PRIO_PROCESS, id_t(tid), lowered) == 0)
        return true;
    qWarning().noquote() << "background thread" << (name ? name : "") << "not lowered:" << std::strerror(errno);
    return false;
}

bool returnToBatchWork(const char* name)
{
    nameThread(name);
    const int tid = currentThreadId();
    // The main thread's id is the process's.
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (errno != 0) {
        qWarning().noquote() << "thread" << (name ? name : "") << "cannot read the process's nice value:"
                             << std::strerror(errno);
        return false;
    }
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, id_t(tid));
    // setpriority is called only when the value differs, since moving back to a lower nice value
    // needs privilege.
    if (errno != 0 || (now != base && setpriority(PRIO_PROCESS, id_t(tid), base) != 0)) {
        qWarning().noquote() << "thread" << (name ? name : "") << "not taken back to nice" << base << ":"
                             << std::strerror(errno);
        return false;
    }
    // Unlike becomeBatchThread, SCHED_IDLE is moved to SCHED_BATCH here too.
    if (sched_getscheduler(tid) == SCHED_BATCH)
        return true;
    sched_param p {};
    if (sched_setscheduler(tid, SCHED_BATCH, &p) == 0)
        return true;
    qWarning().noquote() << "thread" << (name ? name : "") << "not made batch work again:" << std::strerror(errno);
    return false;
}

bool becomeRealTimeThread(const char* name)
{
    // The name is used only in the log; the thread is not renamed.
    const int tid = currentThreadId();
    sched_param p {};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // SCHED_RESET_ON_FORK makes threads created from this one start at the normal policy.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0)
        return true;
    qWarning().noquote() << "thread" << (name ? name : "") << "not made a real-time thread:" << std::strerror(errno);
    return false;
}

bool keepNormalPriority()
{
    const int tid = currentThreadId();
    const int policy = sched_getscheduler(tid);
    // Only batch and idle are undone; a real-time policy is kept.
    if (policy == SCHED_BATCH || policy == SCHED_IDLE) {
        sched_param p {};
        if (sched_setscheduler(tid, SCHED_OTHER, &p) != 0) {
            qWarning().noquote() << "thread" << tid << "keeps the policy" << policy
                                 << "inherited from background work:" << std::strerror(errno);
            return false;
        }
    }
    const int base = processNice();
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, id_t(tid));
    // A failed read is treated as nothing to undo.
    if (errno != 0 || now <= base)
        return true;
    if (setpriority(PRIO_PROCESS, id_t(tid), base) == 0)
        return true;
    qWarning().noquote() << "thread" << tid << "keeps nice" << now
                         << "inherited from background work:" << std::strerror(errno);
    return false;
}

ThreadPriority threadPriority(int tid)
{
    ThreadPriority p;
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return p;
    const QByteArray line = f.readAll();
    // The name in parentheses may hold spaces: the fields count from its end.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return p;
    // Skipping ") " makes fields[0] the state, stat field 3, so field N sits at index N - 3.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3; nice is 19, policy 41.
    const int niceAt = 19 - 3, policyAt = 41 - 3;
    if (fields.size() <= policyAt)
        return p;
    bool niceOk = false, policyOk = false;
    p.nice = fields[niceAt].toInt(&niceOk);
    p.policy = fields[policyAt].trimmed().toInt(&policyOk);
    // Unless both fields parse, read stays false and the numbers should not be used.
    p.read = niceOk && policyOk;
    return p;
}

} // namespace platform
