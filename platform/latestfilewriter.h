#pragma once
// Small files that are rewritten often (the counters, the date of the
// journal, the reporting link's records) are written on a thread of their
// own: every write is synced to the disk (file before its rename, folder
// after), which the GUI thread, running the machine cycle, must never wait
// for. Per file only the last thing asked matters, so a newer content or a
// removal replaces one not yet done; reads see what was asked last, done or
// not. A removal is done at once, so that whoever removes a file finds it
// gone.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace platform {

class LatestFileWriter {
public:
    // Bound of the wait for the files at leaving, restart and power-off.
    static constexpr int kLeaveFlushMs = 3000;

    LatestFileWriter();
    // Finishes everything asked.
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    void write(const QString& path, const QByteArray& bytes);
    // Removes the file now (its folder is synced later); a write of it still
    // on its way is dropped. False (logged) when the file stays.
    bool remove(const QString& path);
    // The content last asked for, or the file; *exists false when it is
    // (to be) removed or missing. *readable false (empty content) when the
    // file is there but cannot be read.
    QByteArray read(const QString& path, bool* exists = nullptr, bool* readable = nullptr) const;
    // Waits until everything asked is done (tests, the end of the program).
    void flush();
    // The same for at most timeoutMs; false when something was still to do.
    bool flush(int timeoutMs);
    // Every writer of the process, within one bound (leaving, restart,
    // power-off); false when one of them was not done by then.
    static bool flushEvery(int timeoutMs);
    // Writes and removals that failed (each one logged).
    quint64 failures() const { return failures_.load(); }
    // Told (on the writer's thread, or the remover's) of the first failure
    // of a file since it last succeeded: the file and the reason.
    void setFailureNotice(std::function<void(bool removal, const QString& path, const QString& error)> notice);

private:
    struct Op {
        bool remove = false;
        QByteArray bytes;
    };
    void ask(const QString& path, Op op);
    void run();
    // Counts a failure and tells of the first one in a row; a success ends
    // the row. Called with mutex_ held.
    void outcome(bool ok, bool removal, const QString& path, const QString& error);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<QString, Op> pending_;            // by absolute path
    std::optional<std::pair<QString, Op>> current_; // being done now
    bool currentDropped_ = false;                   // removed meanwhile: not put in place
    bool stop_ = false;
    std::thread thread_; // started with the first request
    std::atomic<quint64> failures_{0};
    std::set<QString> failing_; // files whose last write or removal failed
    std::function<void(bool, const QString&, const QString&)> notice_;
};

// The monitor's own small files ("count.txt", "time.txt", "sysadd.txt").
LatestFileWriter& smallFiles();

} // namespace platform
