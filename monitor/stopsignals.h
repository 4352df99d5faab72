#pragma once
// A stop by signal (SIGTERM from a service manager or a UPS, SIGINT from
// Ctrl-C, SIGHUP from a terminal that closed) ends the monitor as the
// operator's quit does. The handler does only what is safe inside it: it has
// the IO thread send the board the clamp prohibited (the lock-free flag a
// crash sets) and writes the signal's number into a pipe. The leaving itself
// runs on the GUI thread, from its event loop. A second signal ends the
// process at once, once the board was sent the clamp prohibited.
#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    static constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

    // Installs the handlers; `leave` runs once, with the first signal, on
    // the thread that made this object (it must own an event loop). One
    // object at a time.
    explicit StopSignals(std::function<void(int signo)> leave, QObject* parent = nullptr);
    // The default actions back (a signal meanwhile ends the process).
    ~StopSignals() override;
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
    // "SIGTERM", "SIGINT", "SIGHUP" (the number for another).
    static QString name(int signo);

private:
    void received();

    std::function<void(int)> leave_;
    QSocketNotifier* notifier_ = nullptr;
    bool left_ = false;
};
