/*
 * Writes files on one thread per writer, started by the first request. A request becomes an Op in
 * pending_, keyed by absolute path, and the path is queued in order_. The thread moves the oldest
 * request into current_, writes it to a synced temporary, renames it over the path under
 * placeMutex_, then syncs the folder. placeMutex_ is always taken before mutex_, so cancel,
 * cancelAll and remove wait for a rename under way, but write never does. Dones and notices are
 * called with no lock held, and replaced contents are freed on the writer's thread. A global list
 * of live writers lets flushEvery wait for all of them.
 */
#include "platform/latestfilewriter.h"
#include "platform/threadpriority.h"

#include "platform/bitmapwrites.h"
#include "platform/filesync.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <exception>
#include <vector>

namespace platform {

namespace {

// The key of every map and queue: the same file asked for under a relative name shares the entry
// of its absolute name.
QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// Every writer alive, for the flush at leaving.
std::mutex gWritersMutex;
std::vector<LatestFileWriter*> gWriters;

} // namespace

LatestFileWriter::LatestFileWriter(bool bitmaps) : bitmaps_(bitmaps)
{
    std::lock_guard<std::mutex> lock(gWritersMutex);
    gWriters.push_back(this);
}

// The writer leaves the global list first, so flushEvery no longer reaches it. run returns only
// once pending_ is empty, so the join waits for everything asked.
LatestFileWriter::~LatestFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(gWritersMutex);
        gWriters.erase(std::remove(gWriters.begin(), gWriters.end(), this), gWriters.end());
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

namespace {

void tell(const std::vector<LatestFileWriter::Done>& replaced)
{
    for (const LatestFileWriter::Done& done : replaced)
        done(LatestFileWriter::Outcome::Replaced, QString());
}

} // namespace

void LatestFileWriter::write(const QString& path, const QByteArray& bytes, Done done)
{
    ask(absolute(path), Op{false, bytes, std::move(done)});
}

// A write already taken by the thread is only marked. The thread checks the mark under placeMutex_
// just before its rename and removes its temporary instead.
void LatestFileWriter::drop(const QString& key, std::vector<Done>* replaced)
{
    // Under placeMutex_, which the writer holds to rename: no write of this
    // file can land after this.
    if (current_ && current_->first == key && !currentDropped_) {
        currentDropped_ = true;
        if (current_->second.done)
            replaced->push_back(std::move(current_->second.done));
        current_->second.done = nullptr;
    }
    const auto it = pending_.find(key);
    if (it == pending_.end())
        return;
    if (it->second.done)
        replaced->push_back(std::move(it->second.done));
    discarded_.push_back(std::move(it->second.bytes));
    pending_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
}

// placeMutex_ is held across the unlink, so no earlier write's rename can land after it. The
// pending removal makes read report the file absent and gets the thread to sync the folder.
bool LatestFileWriter::remove(const QString& path)
{
    const QString key = absolute(path);
    bool gone = true;
    std::vector<Done> replaced;
    {
        // The file goes now; the writer syncs its folder once it is gone.
        std::lock_guard<std::mutex> placing(placeMutex_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            drop(key, &replaced);
            pending_[key] = Op{true, {}, nullptr};
            order_.push_back(key);
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        // Not under mutex_: a write asked for meanwhile waits for no disk.
        QFile f(key);
        // A file already missing counts as removed.
        if (f.exists() && !f.remove()) {
            qWarning().noquote() << QStringLiteral("cannot remove %1: %2").arg(key, f.errorString());
            gone = false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        outcome(gone, true, key, f.errorString());
    }
    wake_.notify_one();
    tell(replaced);
    return gone;
}

void LatestFileWriter::cancel(const QString& path)
{
    std::vector<Done> replaced;
    {
        std::lock_guard<std::mutex> placing(placeMutex_); // a rename under way lands first
        std::lock_guard<std::mutex> lock(mutex_);
        drop(absolute(path), &replaced);
        if (pending_.empty())
            idle_.notify_all();
    }
    tell(replaced);
}

void LatestFileWriter::cancelAll()
{
    std::vector<Done> replaced;
    {
        std::lock_guard<std::mutex> placing(placeMutex_);
        std::lock_guard<std::mutex> lock(mutex_);
        // Keys are gathered first because drop erases from pending_. The current write is included
        // so that one under way is dropped too.
        std::vector<QString> keys;
        for (const auto& p : pending_)
            keys.push_back(p.first);
        if (current_)
            keys.push_back(current_->first);
        for (const QString& key : keys)
            drop(key, &replaced);
        if (pending_.empty())
            idle_.notify_all();
    }
    tell(replaced);
}

void LatestFileWriter::ask(const QString& path, Op op)
{
    Done replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Example: write A, write B, write A again gives order_ A, B. The first A's done is told
        // Replaced, and A is written with its newest bytes before B.
        auto it = pending_.find(path);
        if (it == pending_.end()) {
            pending_.emplace(path, std::move(op));
            order_.push_back(path); // a file asked again keeps its place
        } else {
            replaced = std::move(it->second.done);
            discarded_.push_back(std::move(it->second.bytes));
            it->second = std::move(op);
        }
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    if (replaced)
        replaced(Outcome::Replaced, QString());
}

QByteArray LatestFileWriter::read(const QString& path, bool* exists, bool* readable) const
{
    const QString key = absolute(path);
    if (readable)
        *readable = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Op* asked = nullptr;
        const auto it = pending_.find(key);
        // Pending first, then the one being written, so a read returns the newest bytes asked. A
        // pending removal falls through to the disk, where remove has already unlinked the file.
        if (it != pending_.end())
            asked = &it->second;
        else if (current_ && current_->first == key)
            asked = &current_->second;
        if (asked && !asked->remove) {
            if (exists)
                *exists = true;
            return asked->bytes;
        }
    }
    // A removal is done at once; only its folder's sync waits. A rename by
    // the writer meanwhile leaves the old or the new file, both whole.
    QFile f(key);
    const bool there = f.exists();
    if (exists)
        *exists = there;
    if (!there)
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("cannot read %1: %2").arg(key, f.errorString());
        if (readable)
            *readable = false;
        return {};
    }
    return f.readAll();
}

void LatestFileWriter::flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return pending_.empty() && !current_; });
}

bool LatestFileWriter::flush(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return pending_.empty() && !current_; });
}

// One deadline shared by all writers. Each gets what is left, never below 0. Example: 3000 ms with
// the first taking 2500 leaves about 500 for the next. Every writer is still waited on after one
// fails, and the global lock keeps all of them alive meanwhile.
bool LatestFileWriter::flushEvery(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::lock_guard<std::mutex> lock(gWritersMutex);
    bool all = true;
    for (LatestFileWriter* w : gWriters) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        all = w->flush(int(std::max<qint64>(0, left.count()))) && all;
    }
    return all;
}

void LatestFileWriter::run()
{
    platform::becomeBackgroundThread(bitmaps_ ? "bitmapwriter" : "smallfiles");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !pending_.empty() || !discarded_.empty(); });
        // Replaced contents are freed before any new work, with the lock let go.
        if (!discarded_.empty()) {
            std::vector<QByteArray> gone;
            gone.swap(discarded_);
            lock.unlock();
            gone.clear();
            lock.lock();
            continue;
        }
        // Reached only with stop_ set and nothing pending, after the discarded contents were
        // freed.
        if (pending_.empty())
            return; // stopping, everything done
        const QString path = order_.front();
        order_.pop_front();
        const auto taken = pending_.find(path);
        // Kept in current_ so read still sees it and drop can still take its done. currentDropped_
        // starts false for each write.
        current_.emplace(path, std::move(taken->second));
        pending_.erase(taken);
        currentDropped_ = false;
        const Op op{current_->second.remove, current_->second.bytes, nullptr};
        lock.unlock();
        bool ok = false;
        bool dropped = false;
        QString error;
        try {
            std::optional<bitmapwrites::Scope> writing;
            if (bitmaps_ && !op.remove)
                writing.emplace();
            if (op.remove) {
                { std::lock_guard<std::mutex> removed(placeMutex_); } // the removal is done
                ok = filesync::folderToDisk(path);
                if (!ok)
                    error = QString::fromLocal8Bit(std::strerror(errno));
            } else {
                // An empty name means nothing was left behind and error is set; ok stays false.
                const QString temp = filesync::syncedTemp(path, op.bytes, &error);
                if (!temp.isEmpty()) {
                    {
                        // Not under mutex_: whoever asks for a write meanwhile
                        // waits for no rename.
                        std::lock_guard<std::mutex> placing(placeMutex_);
                        {
                            std::lock_guard<std::mutex> held(mutex_);
                            // Read while placeMutex_ is held: a drop needs placeMutex_ as well, so
                            // none can come between this check and the rename.
                            dropped = currentDropped_;
                        }
                        if (dropped) {
                            QFile::remove(temp);
                        } else {
                            ok = filesync::renameOnly(temp, path);
                            if (!ok) {
                                error = QString::fromLocal8Bit(std::strerror(errno));
                                QFile::remove(temp);
                            }
                        }
                    }
                    if (ok && !filesync::folderToDisk(path)) {
                        ok = false;
                        error = QString::fromLocal8Bit(std::strerror(errno));
                    }
                    // A dropped write is not a failure: no log, no notice, and its done is told
                    // Replaced.
                    ok = ok || dropped;
                }
            }
        } catch (const std::exception& e) {
            ok = false;
            error = QString::fromLocal8Bit(e.what());
        }
        if (!ok)
            qWarning().noquote() << QStringLiteral("cannot write %1: %2").arg(path, error);
        lock.lock();
        outcome(ok, op.remove, path, error);
        // Taken under the lock: a cancel meanwhile has told it already. Told
        // before the writer counts as idle, so that a flush sees it told.
        const Done done = std::move(current_->second.done);
        current_->second.done = nullptr;
        if (done) {
            lock.unlock();
            done(dropped ? Outcome::Replaced : ok ? Outcome::Written : Outcome::Failed, error);
            lock.lock();
        }
        // Its content is freed after the lock is let go: an asker never
        // waits for that.
        std::optional<std::pair<QString, Op>> finished;
        // Swapped out under the lock so flush's condition, nothing pending and no current_, holds
        // before idle_ is notified.
        finished.swap(current_);
        if (pending_.empty())
            idle_.notify_all();
        lock.unlock();
        finished.reset();
        lock.lock();
    }
}

// Set under mutex_ because outcome reads notice_ with mutex_ held.
void LatestFileWriter::setFailureNotice(std::function<void(bool, const QString&, const QString&)> notice)
{
    std::lock_guard<std::mutex> lock(mutex_);
    notice_ = std::move(notice);
}

// Example: a file fails, fails again, succeeds, then fails. failures_ counts 3, and the notice is
// told at the first and the last failure only.
void LatestFileWriter::outcome(bool ok, bool removal, const QString& path, const QString& error)
{
    if (ok) {
        failing_.erase(path);
        return;
    }
    ++failures_;
    // A disk that refuses every write is told of once, not at every cycle.
    if (failing_.insert(path).second && notice_)
        notice_(removal, path, error);
}

LatestFileWriter& smallFiles()
{
    // Built on first use and destroyed at exit, which finishes what it was still asked to do.
    static LatestFileWriter writer;
    return writer;
}

LatestFileWriter& bitmapFiles()
{
    static LatestFileWriter writer(true);
    return writer;
}

} // namespace platform
