#include "monitor/stopsignals.h"

#include "monitor/iothread.h"
#include "monitor/logmanager.h"
#include "platform/runmark.h"

#include <QDebug>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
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
    // A crash is being handled: its own end comes, not an orderly one.
    if (LogManager::crashing() != 0) {
        errno = saved;
        return;
    }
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

StopSignals::StopSignals(std::function<void(int)> leave, QObject* parent) : StopSignals(std::move(leave), {}, parent)
{
}

StopSignals::StopSignals(std::function<void(int)> leave, std::function<void(int)> leaveAtStart, QObject* parent)
    : QObject(parent), leave_(std::move(leave)), leaveAtStart_(std::move(leaveAtStart))
{
    if (leaveAtStart_)
        phase_.store(Starting);
    gFirst.store(0);
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : kSignals)
        sigaddset(&stops, s);
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(quit_, O_CLOEXEC) != 0) {
        qWarning().noquote() << "no pipe for the stop signals: they end the monitor at once";
        for (int* fd : {&gPipe[0], &gPipe[1], &quit_[0], &quit_[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
        return;
    }
    // The watching thread never takes them: a thread that blocks them (a
    // start in place of itself) then holds them all.
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, &stops, &mask);
    watcher_ = std::thread([this] { watch(); });
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Another of these signals waits while the handler runs.
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
    // Pending since a start in place of itself: taken now.
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

StopSignals::~StopSignals()
{
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
    if (watcher_.joinable()) {
        const char quit = 0;
        while (::write(quit_[1], &quit, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    for (int* fd : {&gPipe[0], &gPipe[1], &quit_[0], &quit_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void StopSignals::setStartLeave(std::function<void(int)> leaveAtStart)
{
    leaveAtStart_ = std::move(leaveAtStart);
    phase_.store(Starting);
}

bool StopSignals::started()
{
    int starting = Starting;
    return phase_.compare_exchange_strong(starting, Running) || starting == Running;
}

void StopSignals::watch()
{
    for (;;) {
        pollfd fds[2] = {{gPipe[0], POLLIN, 0}, {quit_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            qWarning().noquote() << "the stop signals' pipe cannot be watched:" << std::strerror(errno);
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        unsigned char byte = 0;
        while (::read(gPipe[0], &byte, 1) == 1) {
        }
        int starting = Starting;
        if (phase_.compare_exchange_strong(starting, LeavingAtStart)) {
            leaveAtStart_(gFirst.load());
            return;
        }
        QMetaObject::invokeMethod(this, [this] { received(); }, Qt::QueuedConnection);
    }
}

void StopSignals::received()
{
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
    // A crash came meanwhile: its handler ends the process by its signal.
    while (LogManager::crashing() != 0)
        ::pause();
    platform::runmark::leftInOrder();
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

bool StopSignals::taken() { return gFirst.load() != 0; }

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
