#pragma once
// Every system action (reboot, mount, cp, ip, date, scripts ...) goes through
// the one runner returned by CommandRunner::instance(). Programs are started
// with argument lists, never through a shell line, so operator text can never
// become a command. Tests install a RecordingCommandRunner instead.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace platform {

struct CommandResult {
    bool started = false;   // the program could be run at all
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return started && exitCode == 0; }
};

class CommandRunner {
public:
    virtual ~CommandRunner();
    // Runs the program and waits for it (at most timeoutMs).
    virtual CommandResult run(const QString& program, const QStringList& args = {},
                              int timeoutMs = 30000) = 0;
    // Starts the program and lets it run on its own.
    virtual bool startDetached(const QString& program, const QStringList& args = {},
                               const QString& workDir = QString()) = 0;
    // Like startDetached, and gives the started program's process id (0 when
    // none is known), so that the caller can stop it later.
    virtual bool startTracked(const QString& program, const QStringList& args, const QString& workDir,
                              qint64* pid);

    static CommandRunner& instance();
    // Replaces the runner for the rest of the process (tests); takes no ownership.
    static void setInstance(CommandRunner* runner);
};

// How a trial on a desk ends what the panel would end by a command: the
// restart of the system becomes the monitor starting itself again in place,
// the power-off its end.
enum class TrialEnd { Restart, PowerOff };

// The real runner. While INMOLD_TEST_MODE is set in the environment it refuses
// every command, so a test that forgot its recorder still cannot touch the machine.
//
// While INMOLD_TRIAL is set (the README's run command, unless it is told
// it runs on a panel) nothing runs either: every command is written to the
// trial's record (trialRecordPath) and on the standard error, and answered
// as done, so the screens and the journal are the panel's. A restart is the
// monitor starting itself again (when it can; otherwise the restart is
// answered as refused), a power-off its end; both come shortly after the
// answer, from the event loop, once the caller finished its way out.
class ProcessCommandRunner : public CommandRunner {
public:
    CommandResult run(const QString& program, const QStringList& args, int timeoutMs) override;
    bool startDetached(const QString& program, const QStringList& args, const QString& workDir) override;
    bool startTracked(const QString& program, const QStringList& args, const QString& workDir,
                      qint64* pid) override;
    static bool refusing();
    static bool trial();
    // Neither refusing nor in a trial: commands and network steps reach the machine.
    static bool reachesMachine() { return !refusing() && !trial(); }
    // The file, under the system root, that lists the commands a trial did not run.
    static QString trialRecordPath();
    // What a trial does in place of a restart or a power-off (tests install
    // their own; empty restores the real one: a new start of this program by
    // exec, or the end of the process).
    static void setTrialEnd(std::function<void(TrialEnd)> end);
    // Whether this process can start itself again in place.
    static bool canRestartInPlace();
    // Starts this program again in this process (same arguments, folder and
    // environment); returns only when that failed, after saying why.
    static void restartInPlace();
};

// Logs each command and answers from a script (by program name); unscripted
// programs succeed with empty output.
class RecordingCommandRunner : public CommandRunner {
public:
    struct Call {
        QString program;
        QStringList args;
        bool detached = false;
        bool onMainThread = false; // run from the thread of the event loop (the GUI thread)
        QString line() const { return (QStringList{program} + args).join(' '); }
    };
    CommandResult run(const QString& program, const QStringList& args, int timeoutMs) override;
    bool startDetached(const QString& program, const QStringList& args, const QString& workDir) override;
    // Records a detached call and hands out made-up process ids from 900001 on.
    bool startTracked(const QString& program, const QStringList& args, const QString& workDir,
                      qint64* pid) override;

    void script(const QString& program, const CommandResult& result);
    // Every run() answers only after this long, as a slow system would.
    void setDelayMs(int ms) { delayMs_.store(ms); }
    QList<Call> calls() const;
    QStringList lines() const;
    void clear();

private:
    mutable QMutex mutex_;
    QList<Call> calls_;
    QMap<QString, CommandResult> scripted_;
    qint64 nextPid_ = 900001;
    std::atomic<int> delayMs_{0};
};

// Convenience for callers: runs through the installed runner.
CommandResult runCommand(const QString& program, const QStringList& args = {}, int timeoutMs = 30000);

} // namespace platform
