#pragma once
// A stop by signal (SIGTERM from a service manager or a UPS, SIGINT from
// Ctrl-C, SIGHUP from a terminal that closed) ends the monitor as the
// operator's quit does. The handler does only what is safe inside it: it has
// the IO thread send the board the clamp prohibited (the lock-free flag a
// crash sets; what an edge no pass took prohibits stays so) and writes the signal's number into a pipe, which a thread of
// this object's own watches. Once the start is over the leaving runs on the
// GUI thread, from its event loop. During the start that thread may wait in
// a box or in a long step without an event loop: the leaving then runs on
// the watching thread at once. A second signal ends the process at once,
// once the board was sent the clamp prohibited. A signal while a crash is
// handled is no stop: the crash's own end comes, the run mark kept.
#include <QObject>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

class StopSignals : public QObject {
    Q_OBJECT
public:
    static constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

    // Installs the handlers; `leave` runs once, with the first signal, on
    // the thread that made this object (it must own an event loop). One
    // object at a time. The signals are unblocked on the calling thread: a
    // process started in place of itself gets them blocked, and pending.
    explicit StopSignals(std::function<void(int signo)> leave, QObject* parent = nullptr);
    // The same, in the start from the first moment (setStartLeave).
    StopSignals(std::function<void(int signo)> leave, std::function<void(int signo)> leaveAtStart,
                QObject* parent = nullptr);
    // The default actions back (a signal meanwhile ends the process).
    ~StopSignals() override;

    // From now until started(), the first signal is left by `leaveAtStart`
    // instead, on the watching thread, at once, whatever the start's thread
    // is doing. It must end the process (endWith).
    void setStartLeave(std::function<void(int signo)> leaveAtStart);
    // The start is over: from now on `leave` on this object's thread. False
    // when a signal's leaving at the start is under way (it ends the process).
    bool started();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Ends the process as the signal's default action does, so that whoever
    // started it sees the signal's status; waits first (100 ms at most) for
    // the board to be sent the clamp prohibited.
    [[noreturn]] static void endWith(int signo);
    // From now on the board is sent the clamp prohibited whatever is
    // published; waits (100 ms at most) until it was. Before an end that
    // no signal brings.
    static void holdClampToTheEnd();
    // A signal was taken (its leaving is under way or due).
    static bool taken();
    // "SIGTERM", "SIGINT", "SIGHUP" (the number for another).
    static QString name(int signo);

private:
    enum Phase { Running, Starting, LeavingAtStart };
    void watch();
    void received();

    std::function<void(int)> leave_;
    std::function<void(int)> leaveAtStart_;
    std::atomic<int> phase_{Running};
    int quit_[2] = {-1, -1}; // ends the watching thread
    std::thread watcher_;
    bool left_ = false;
};
