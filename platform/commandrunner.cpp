/*
 * Routes every system command through one process-wide runner. The real runner starts programs
 * with QProcess, unless an environment switch makes it refuse them or, in a trial, record them and
 * answer as done. In a trial, restart and power-off commands are recognised by program name and
 * arguments, and their end is posted to the event loop to fire half a second later. There a hook
 * set by setTrialEnd replaces them, or by default an exec of this program or an immediate exit.
 * The recording runner keeps each call under its mutex, answers from a per-program script and
 * deals out made-up process ids.
 */
#include "platform/commandrunner.h"

#include "platform/runmark.h"
#include "platform/sysroot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {
// Null until instance() installs the built-in runner or setInstance stores one; storing null again
// makes instance() fall back to the built-in one.
std::atomic<CommandRunner*> gRunner{nullptr};

// False while there is no application object, so calls made before one exists are recorded as off
// the main thread.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Long enough for the caller's answer to the command (the cover, the
// journal) to be done first, as it would be before a panel goes down.
constexpr int kTrialEndDelayMs = 500;

// Guards both the trial hook and each append to the trial record, so lines written from several
// threads do not interleave.
QMutex gTrialMutex;
std::function<void(TrialEnd)> gTrialEnd;

// The process's own entries of /proc: not system paths the root prefix moves.
constexpr const char* kOwnProgram = "/proc/self/exe";
constexpr const char* kOwnArguments = "/proc/self/cmdline";
constexpr const char* kOwnFiles = "/proc/self/fd";

// Only the file name counts, so "/sbin/init 6" and "init 6" are both restarts. trialRun checks
// this before isPowerOff because "shutdown -r" also matches isPowerOff's bare "shutdown".
bool isRestart(const QString& program, const QStringList& args)
{
    const QString name = QFileInfo(program).fileName();
    return name == QLatin1String("reboot") || (name == QLatin1String("init") && args.value(0) == QLatin1String("6"))
        || (name == QLatin1String("shutdown") && args.contains(QStringLiteral("-r")));
}

// args.value(0) is empty when there are no arguments, so a bare "init" is neither a power-off nor
// a restart.
bool isPowerOff(const QString& program, const QStringList& args)
{
    const QString name = QFileInfo(program).fileName();
    return (name == QLatin1String("init") && args.value(0) == QLatin1String("0")) || name == QLatin1String("poweroff")
        || name == QLatin1String("halt") || name == QLatin1String("shutdown");
}

// Quotes only for reading, not for any shell: "mount" with {"-o", "a b", ""} gives "mount -o 'a b'
// ''". Quotes inside an argument are left as they are.
QString commandLine(const QString& program, const QStringList& args)
{
    QStringList words{program};
    for (const QString& a : args)
        words << (a.isEmpty() || a.contains(QLatin1Char(' ')) ? QLatin1Char('\'') + a + QLatin1Char('\'') : a);
    return words.join(QLatin1Char(' '));
}

// The trial's record: one line per command, kept beside the trial's system
// files; also on the standard error, where the person trying it reads.
void recordNotRun(const QString& program, const QStringList& args, const char* instead)
{
    const QString line = commandLine(program, args);
    QMutexLocker lock(&gTrialMutex);
    QFile f(ProcessCommandRunner::trialRecordPath());
    // A record file that cannot be opened loses only the file line; the standard error and log
    // lines below are still written.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char('\t') + line + QLatin1Char('\n'))
                    .toUtf8());
    else
        std::fprintf(stderr, "trial: the record %s cannot be written\n", qPrintable(f.fileName()));
    std::fprintf(stderr, "trial, not run: %s%s\n", line.toLocal8Bit().constData(), instead);
    qInfo().noquote() << "trial, not run:" << line << instead;
}

void endTrialNow(TrialEnd end)
{
    // The hook is copied out and called after the lock is released, so a hook may itself call
    // setTrialEnd or record a command without blocking on the non-recursive mutex.
    std::function<void(TrialEnd)> hook;
    {
        QMutexLocker lock(&gTrialMutex);
        hook = gTrialEnd;
    }
    if (hook) {
        hook(end);
        return;
    }
    // Either end is in order: the next start (this one's image again) has
    // nothing to tell.
    runmark::leftInOrder();
    // restartInPlace returns only when exec failed, and then the process exits with 1 instead of
    // carrying on as if restarted. std::_Exit skips atexit handlers and static destructors.
    if (end == TrialEnd::Restart) {
        ProcessCommandRunner::restartInPlace();
        std::fprintf(stderr, "trial: the monitor ends instead\n");
        std::_Exit(1);
    }
    std::fprintf(stderr, "trial: the monitor ends in place of the power-off\n");
    std::_Exit(0);
}

// The queued call runs on the application's thread even when this is called from a worker. The 500
// ms timer starts only after the current handler has returned, so the caller's answer comes first.
// With no application object the end happens at once, inside this call.
void scheduleTrialEnd(TrialEnd end)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        endTrialNow(end);
        return;
    }
    QMetaObject::invokeMethod(
        app, [end] { QTimer::singleShot(kTrialEndDelayMs, QCoreApplication::instance(), [end] { endTrialNow(end); }); },
        Qt::QueuedConnection);
}

// What the panel would report for a finished command: started, exit code 0, empty output.
CommandResult answeredDone()
{
    CommandResult r;
    r.started = true;
    r.exitCode = 0;
    return r;
}

// A command of a trial: recorded, never run, answered as the panel would
// answer it (a restart that cannot be made in place as refused).
CommandResult trialRun(const QString& program, const QStringList& args)
{
    if (isRestart(program, args)) {
        // A restart that could not be carried out in place is refused up front, so the caller sees
        // exit code 1 and a reason instead of a restart that never comes.
        if (!ProcessCommandRunner::canRestartInPlace()) {
            recordNotRun(program, args, " (the monitor cannot start itself again: answered as refused)");
            CommandResult refused;
            refused.started = true;
            refused.exitCode = 1;
            refused.err = "the monitor cannot start itself again in place";
            return refused;
        }
        recordNotRun(program, args, " (the monitor starts itself again instead)");
        scheduleTrialEnd(TrialEnd::Restart);
        return answeredDone();
    }
    if (isPowerOff(program, args)) {
        recordNotRun(program, args, " (the monitor ends instead)");
        scheduleTrialEnd(TrialEnd::PowerOff);
        return answeredDone();
    }
    recordNotRun(program, args, "");
    return answeredDone();
}
} // namespace

CommandRunner::~CommandRunner() = default;

// Default for runners that know no process id: reports 0 and forwards to startDetached.
bool CommandRunner::startTracked(const QString& program, const QStringList& args, const QString& workDir,
                                 qint64* pid)
{
    if (pid)
        *pid = 0;
    return startDetached(program, args, workDir);
}

// Installs the built-in runner lazily. compare_exchange_strong keeps any runner that setInstance
// stored in the meantime, and the second load returns whichever one won. The static lives until
// the process exits, so the returned reference stays valid.
CommandRunner& CommandRunner::instance()
{
    CommandRunner* r = gRunner.load();
    if (!r) {
        static ProcessCommandRunner real;
        CommandRunner* expected = nullptr;
        gRunner.compare_exchange_strong(expected, &real);
        r = gRunner.load();
    }
    return *r;
}

void CommandRunner::setInstance(CommandRunner* runner) { gRunner.store(runner); }

// Read from the environment on each call, so setting or clearing the variable at run time takes
// effect on the next command.
bool ProcessCommandRunner::refusing()
{
    return qEnvironmentVariableIsSet("INMOLD_TEST_MODE");
}

// run, startDetached and startTracked check this before refusing(), so a trial wins when both are
// set.
bool ProcessCommandRunner::trial()
{
    return qEnvironmentVariableIsSet("INMOLD_TRIAL");
}

QString ProcessCommandRunner::trialRecordPath() { return sysPath(QStringLiteral("/trial-commands.txt")); }

void ProcessCommandRunner::setTrialEnd(std::function<void(TrialEnd)> end)
{
    QMutexLocker lock(&gTrialMutex);
    gTrialEnd = std::move(end);
}

// restartInPlace needs both an executable image of this program and a non-empty argument list;
// this checks the same two.
bool ProcessCommandRunner::canRestartInPlace()
{
    QFile arguments{QString::fromLatin1(kOwnArguments)};
    return ::access(kOwnProgram, X_OK) == 0 && arguments.open(QIODevice::ReadOnly) && !arguments.readAll().isEmpty();
}

void ProcessCommandRunner::restartInPlace()
{
    QFile arguments{QString::fromLatin1(kOwnArguments)};
    const QByteArray all = arguments.open(QIODevice::ReadOnly) ? arguments.readAll() : QByteArray();
    // The argument file ends each argument with a NUL, so splitting "app\0-x\0" gives "app", "-x",
    // "" and the empty last piece is dropped.
    QList<QByteArray> words = all.split('\0');
    if (!words.isEmpty() && words.last().isEmpty())
        words.removeLast();
    if (words.isEmpty()) {
        std::fprintf(stderr, "trial: the monitor's arguments cannot be read, it cannot start itself again\n");
        return;
    }
    // argv points into the buffers of words, which live until execv. data() on a non-const array
    // hands out a writable buffer.
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Nothing this run opened (the port, the databases, the link's socket)
    // may stay open in the next one.
    if (DIR* dir = ::opendir(kOwnFiles)) {
        // The directory stream's own descriptor is skipped because closedir closes it anyway.
        // Descriptors 0 to 2 stay open so the messages below still reach the standard error. atoi
        // turns "." and ".." into 0, which fd > 2 also skips.
        const int own = ::dirfd(dir);
        while (dirent* e = ::readdir(dir)) {
            const int fd = std::atoi(e->d_name);
            if (fd > 2 && fd != own)
                ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        }
        ::closedir(dir);
    }
    std::fprintf(stderr, "trial: the monitor starts itself again in place of the restart\n");
    // Flushes every stdio stream, since execv replaces the image and any buffered output would be
    // lost.
    std::fflush(nullptr);
    ::execv(kOwnProgram, argv.data());
    // Reached only when execv failed, so errno is still execv's.
    std::fprintf(stderr, "trial: the monitor cannot start itself again: %s\n", std::strerror(errno));
}

CommandResult ProcessCommandRunner::run(const QString& program, const QStringList& args, int timeoutMs)
{
    // Default result: not started, exit code -1. Refused and unstartable commands return it as it
    // is.
    CommandResult res;
    if (trial())
        return trialRun(program, args);
    if (refusing()) {
        qWarning() << "command refused in test mode:" << program << args;
        return res;
    }
    QProcess p;
    p.start(program, args);
    // The start gets its own 5-second limit, apart from timeoutMs.
    if (!p.waitForStarted(5000)) {
        qWarning() << "command did not start:" << program << p.errorString();
        return res;
    }
    res.started = true;
    // A timeout still counts as started, but the exit code is -1 and whatever output came before
    // the kill is returned. A crash also gives -1.
    if (!p.waitForFinished(timeoutMs)) {
        qWarning() << "command timed out:" << program << args;
        p.kill();
        p.waitForFinished(1000);
        res.exitCode = -1;
    } else {
        res.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    res.out = p.readAllStandardOutput();
    res.err = p.readAllStandardError();
    return res;
}

bool ProcessCommandRunner::startDetached(const QString& program, const QStringList& args, const QString& workDir)
{
    if (trial()) {
        // The trial answer is discarded and true is returned, so a restart that run() would answer
        // as refused still reads as started here.
        trialRun(program, args);
        return true;
    }
    if (refusing()) {
        qWarning() << "command refused in test mode:" << program << args;
        return false;
    }
    return QProcess::startDetached(program, args, workDir);
}

bool ProcessCommandRunner::startTracked(const QString& program, const QStringList& args, const QString& workDir,
                                        qint64* pid)
{
    if (pid)
        *pid = 0;
    if (trial()) {
        // In a trial no process exists, so *pid stays 0.
        trialRun(program, args);
        return true;
    }
    if (refusing()) {
        qWarning() << "command refused in test mode:" << program << args;
        return false;
    }
    return QProcess::startDetached(program, args, workDir, pid);
}

CommandResult RecordingCommandRunner::run(const QString& program, const QStringList& args, int)
{
    // The delay is slept before the lock is taken, so other threads can record calls meanwhile.
    // Script keys are the exact program string, so "/sbin/reboot" and "reboot" are different keys.
    if (const int delay = delayMs_.load())
        QThread::msleep(ulong(delay));
    QMutexLocker lock(&mutex_);
    calls_.append({program, args, false, onMainThread()});
    auto it = scripted_.constFind(program);
    if (it != scripted_.constEnd())
        return *it;
    CommandResult ok;
    ok.started = true;
    ok.exitCode = 0;
    return ok;
}

bool RecordingCommandRunner::startDetached(const QString& program, const QStringList& args, const QString&)
{
    QMutexLocker lock(&mutex_);
    calls_.append({program, args, true, onMainThread()});
    auto it = scripted_.constFind(program);
    // Only the started flag of a scripted result counts here; its exit code and output are
    // ignored.
    return it == scripted_.constEnd() || it->started;
}

bool RecordingCommandRunner::startTracked(const QString& program, const QStringList& args, const QString& workDir,
                                          qint64* pid)
{
    // startDetached takes and releases the mutex itself, so this locks only afterwards. Ids go
    // 900001, 900002 and so on, and a failed start uses none.
    const bool started = startDetached(program, args, workDir);
    QMutexLocker lock(&mutex_);
    if (pid)
        *pid = started ? nextPid_++ : 0;
    return started;
}

void RecordingCommandRunner::script(const QString& program, const CommandResult& result)
{
    QMutexLocker lock(&mutex_);
    scripted_[program] = result;
}

QList<RecordingCommandRunner::Call> RecordingCommandRunner::calls() const
{
    // A copy of its own, made under the lock: one sharing the list's data
    // would give its share back on the caller's thread, unordered with the
    // next call recorded on another.
    QMutexLocker lock(&mutex_);
    QList<Call> copy = calls_;
    copy.detach();
    return copy;
}

QStringList RecordingCommandRunner::lines() const
{
    QStringList out;
    // One snapshot is taken, so calls recorded during the loop are not included.
    for (const Call& c : calls())
        out << c.line();
    return out;
}

void RecordingCommandRunner::clear()
{
    QMutexLocker lock(&mutex_);
    calls_.clear();
}

CommandResult runCommand(const QString& program, const QStringList& args, int timeoutMs)
{
    return CommandRunner::instance().run(program, args, timeoutMs);
}

} // namespace platform
