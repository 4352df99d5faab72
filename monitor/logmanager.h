#pragma once
// The process-wide log: every message but debug ones becomes a line of
// "log.txt" in <program folder>/cnt_net/cnt_log_app/ while the log switch is
// on; a fatal message moves the log aside so the next start begins afresh.
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QString>
#include <csignal>

class LogManager : public QObject {
    Q_OBJECT
public:
    // The log folder lies under programFolder; by default the working
    // directory, which is the program folder wherever the binary lives.
    explicit LogManager(QObject* parent = nullptr, const QString& programFolder = QString());
    ~LogManager() override;

    static void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg);
    // The crash handler: the board sent the clamp prohibited first (by the
    // polling thread, or by the handler itself when that thread is the one
    // that crashed or does not send in time), then the trace; the process
    // ends by the crash's own signal. A crash in another thread meanwhile
    // waits for that end.
    static void sigcrash(int signal);
    // The signals the crash handler takes.
    static constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
    // The signal of the crash being handled; 0 while none is: a stop
    // signal then is no orderly stop, and no leaving removes the run mark.
    static int crashing();
    // A stack of its own for the crash handler on the calling thread, so
    // that a stack overflow there is handled too. Once per thread.
    static void giveThreadCrashStack();

    // Tests: called in the trace's child first thing after it let go of
    // the monitor's files (to make it block), and that child's own bound
    // in seconds (its alarm) instead of the usual one; 0 keeps it.
    static void setTraceChildForTests(void (*atStart)(), unsigned boundSeconds);

    // The line written for one message (without the line feed).
    static QString FormatLine(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                              const QString& time);

    static LogManager* __instance;
    static QString __CurTaskPath;
    static const char* const kVersion;
};

// Every file below folder, recursively, appended to list.
void FoundAllFile(QList<QFileInfo>& list, const QString& folder);
// Oldest first; entries with equal times keep their order.
void SortFileByTime(QList<QFileInfo>& list);
