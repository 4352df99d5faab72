#pragma once
// Files that are rewritten often (the counters, the reporting link's
// records, the template the cycle updates) are written on a thread of their
// own: every write is synced to the disk (file before its rename, folder
// after), which the GUI thread, running the machine cycle, must never wait
// for. Per file only the last thing asked matters, so a newer content or a
// removal replaces one not yet done; reads see what was asked last, done or
// not. A removal is done at once, so that whoever removes a file finds it
// gone. Files are taken in the order they were first asked for, so a file
// asked for again and again never keeps another one waiting.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace platform {

class LatestFileWriter {
public:
    // Bound of the wait for the files at leaving, restart and power-off.
    static constexpr int kLeaveFlushMs = 3000;

    // What became of one write asked for.
    enum class Outcome {
        Written,  // on the disk under its name
        Failed,   // refused; the file is as it was
        Replaced, // a newer write, a removal or a cancel came first: not written
    };
    using Done = std::function<void(Outcome outcome, const QString& error)>;

    // Bitmaps: each write counts as a bitmap write (platform/bitmapwrites.h)
    // while it goes on, so that a group backup copying meanwhile copies again.
    explicit LatestFileWriter(bool bitmaps = false);
    // Finishes everything asked.
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    // `done`, when given, is told on the writer's thread (or the one that
    // replaced the write) what became of this write.
    void write(const QString& path, const QByteArray& bytes, Done done = nullptr);
    // A write of the file not yet done is dropped (the file stays as it is):
    // once this returns, none lands. For a writer of its own that puts the
    // file in place itself.
    void cancel(const QString& path);
    // The same for every file.
    void cancelAll();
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
        Done done;
    };
    void ask(const QString& path, Op op);
    // Drops what is asked for the file and not yet done; gives the dones to
    // tell once the lock is let go. Called with mutex_ held.
    void drop(const QString& path, std::vector<Done>* replaced);
    void run();
    // Counts a failure and tells of the first one in a row; a success ends
    // the row. Called with mutex_ held.
    void outcome(bool ok, bool removal, const QString& path, const QString& error);

    mutable std::mutex mutex_;
    // Held (before mutex_) while a file is put in place or removed: a cancel
    // or a removal waits for a rename under way, a write asked for never.
    std::mutex placeMutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<QString, Op> pending_;            // by absolute path
    std::deque<QString> order_;                // the paths of pending_, first asked first
    std::optional<std::pair<QString, Op>> current_; // being done now
    bool currentDropped_ = false;                   // removed meanwhile: not put in place
    // Contents replaced or dropped by an asker: freed on the writer's thread,
    // so the cycle's thread unmaps no large buffer and waits for no free.
    std::vector<QByteArray> discarded_;
    bool stop_ = false;
    std::thread thread_; // started with the first request
    std::atomic<quint64> failures_{0};
    std::set<QString> failing_; // files whose last write or removal failed
    std::function<void(bool, const QString&, const QString&)> notice_;
    const bool bitmaps_;
};

// The monitor's own small files ("count.txt").
LatestFileWriter& smallFiles();
// The template bitmaps the cycle updates (its automatic template update).
LatestFileWriter& bitmapFiles();

} // namespace platform
