#include "monitor/stopsignals.h"

#include "monitor/iothread.h"

#include <QDebug>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The pipe from the handler to the event loop, and the first signal taken.
int gPipe[2] = {-1, -1};
std::atomic<int> gFirst{0};

void waitForClampHold()
{
    // The polling thread sends the held word within a pass.
    for (int i = 0; i < 100 && !gCrashHoldSent.load(); ++i) {
        const timespec pause{0, 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// Only what is safe in a signal handler: atomics, write(2), the signal's
// own default action.
void onSignal(int signo)
{
    const int saved = errno;
    gCrashClampHold.store(true);
    int none = 0;
    if (!gFirst.compare_exchange_strong(none, signo)) {
        // The second: the leaving under way is given up.
        StopSignals::endWith(signo);
    }
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (gPipe[1] >= 0 && ::write(gPipe[1], &byte, 1) != 1) {
        // A pipe that takes nothing cannot bring the leaving to the event loop.
        StopSignals::endWith(signo);
    }
    errno = saved;
}

} // namespace

StopSignals::StopSignals(std::function<void(int)> leave, QObject* parent) : QObject(parent), leave_(std::move(leave))
{
    gFirst.store(0);
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << "no pipe for the stop signals: they end the monitor at once";
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::received);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Another of these signals waits while the handler runs.
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

StopSignals::~StopSignals()
{
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
    delete notifier_;
    for (int& fd : gPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StopSignals::received()
{
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1) {
    }
    if (left_)
        return;
    left_ = true;
    const int signo = gFirst.load();
    if (leave_)
        leave_(signo);
}

void StopSignals::endWith(int signo)
{
    waitForClampHold();
    std::signal(signo, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signo);
    // Not ended by the default action (it cannot be, for these): the status
    // a shell gives it.
    ::_exit(128 + signo);
}

void StopSignals::holdClampToTheEnd()
{
    gCrashClampHold.store(true);
    waitForClampHold();
}

QString StopSignals::name(int signo)
{
    switch (signo) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(signo);
    }
}
