/*
 * Writes and removes files on a background thread, queued in pending_ by absolute path, so a later
 * request for a file replaces an earlier one that has not started. The first request starts the
 * worker. run takes one entry at a time into current_, writes a synced temp file without the lock,
 * and renames it into place under the lock, so a removal can cancel a write already under way.
 * read answers from the queue before the disk, flush waits until the queue is empty, and every
 * result goes through outcome.
 */
#include "netlink/recordwriter.h"

#include "netlink/linkrecords.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <exception>

namespace {

QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

} // namespace

// stop_ is set under the lock so run cannot miss the wakeup; run returns only once pending_ is
// empty, so queued work still finishes before the join.
RecordWriter::~RecordWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void RecordWriter::write(const QString& path, const QByteArray& bytes) { ask(absolute(path), Op{false, bytes}); }

bool RecordWriter::remove(const QString& path)
{
    const QString key = absolute(path);
    bool gone = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Under the lock, which the writer holds to rename: no write of this
        // file can land after the removal.
        if (current_ && current_->first == key)
            currentDropped_ = true;
        QFile f(key);
        // A file that does not exist counts as removed.
        if (f.exists() && !f.remove()) {
            qWarning().noquote() << QStringLiteral("reporting link: cannot remove %1: %2").arg(key, f.errorString());
            gone = false;
        }
        // A failed removal is reported now; a later successful folder sync then clears the path
        // from failing_ again.
        outcome(gone, true, key, f.errorString());
        // The folder is synced on the writer's thread.
        pending_[key] = Op{true, {}};
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return gone;
}

void RecordWriter::ask(const QString& path, Op op)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces any queued operation for the path, so only the newest bytes get written.
        pending_[path] = std::move(op);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

QByteArray RecordWriter::read(const QString& path, bool* exists) const
{
    const QString key = absolute(path);
    std::lock_guard<std::mutex> lock(mutex_);
    const Op* asked = nullptr;
    // A queued request is newer than the one being written, so it is looked up first.
    const auto it = pending_.find(key);
    if (it != pending_.end())
        asked = &it->second;
    else if (current_ && current_->first == key)
        asked = &current_->second;
    // A removal is done at once; only its folder's sync waits.
    if (!asked || asked->remove)
        return linkrecord::readFile(path, exists);
    if (exists)
        *exists = true;
    return asked->bytes;
}

void RecordWriter::flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once when nothing was ever queued.
    idle_.wait(lock, [this] { return pending_.empty() && !current_; });
}

void RecordWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (pending_.empty())
            return; // stopping, everything done
        // The entry stays visible in current_ while unlocked, so read and remove still see the
        // write under way.
        current_ = *pending_.begin();
        pending_.erase(pending_.begin());
        currentDropped_ = false;
        const QString path = current_->first;
        const Op op = current_->second;
        lock.unlock();
        bool ok = false;
        QString error;
        try {
            if (op.remove) {
                ok = linkrecord::syncFolderOf(path, &error);
            } else {
                const QString temp = linkrecord::writeSyncedTemp(path, op.bytes, &error);
                // An empty name means the temp write failed; ok stays false with its error.
                if (!temp.isEmpty()) {
                    bool dropped = false;
                    {
                        std::lock_guard<std::mutex> held(mutex_);
                        dropped = currentDropped_;
                        if (dropped)
                            QFile::remove(temp);
                        else
                            ok = linkrecord::renameInto(temp, path, &error);
                    }
                    // A write cancelled by a removal counts as done, and a failed rename skips the
                    // folder sync.
                    ok = dropped || (ok && linkrecord::syncFolderOf(path, &error));
                }
            }
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
            qWarning().noquote() << QStringLiteral("reporting link: cannot write %1: %2").arg(path, error);
        }
        lock.lock();
        outcome(ok, op.remove, path, error);
        current_.reset();
        if (pending_.empty())
            idle_.notify_all();
    }
}

void RecordWriter::setFailureNotice(std::function<void(bool, const QString&, const QString&)> notice)
{
    std::lock_guard<std::mutex> lock(mutex_);
    notice_ = std::move(notice);
}

// Both callers hold mutex_, so notice_ must not call back into this writer. A path leaves failing_
// on its next success and can then be reported again.
void RecordWriter::outcome(bool ok, bool removal, const QString& path, const QString& error)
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
