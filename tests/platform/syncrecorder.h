#pragma once
// Every sync and rename the program asks of the disk, in order, for the
// scope of a test: a file renamed into place must have been synced before
// the rename and its folder after it.
#include "platform/filesync.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <unistd.h>
#include <vector>

class SyncRecorder {
public:
    SyncRecorder()
    {
        filesync::setObserver([this](filesync::Step step, const QString& path, const QString& from) {
            QMutexLocker l(&mutex_);
            steps_.push_back({step, QDir::cleanPath(path), from.isEmpty() ? from : QDir::cleanPath(from),
                              QThread::currentThread()});
        });
    }
    ~SyncRecorder() { filesync::setObserver({}); }
    // For messages: "file a", "rename b <- a", "folder c".
    QStringList steps() const
    {
        QMutexLocker l(&mutex_);
        QStringList out;
        for (const Entry& e : steps_)
            out << (e.step == filesync::Step::File     ? "file " + e.path
                        : e.step == filesync::Step::Folder ? "folder " + e.path
                                                           : "rename " + e.path + (e.from.isEmpty() ? "" : " <- " + e.from));
        return out;
    }
    // The steps (as steps() gives them) that ran on a thread: the GUI
    // thread must never wait for the disk for the files written off it.
    QStringList stepsOn(const QThread* thread) const
    {
        const QStringList all = steps();
        QMutexLocker l(&mutex_);
        QStringList out;
        for (int i = 0; i < int(steps_.size()) && i < all.size(); ++i)
            if (steps_[i].thread == thread)
                out << all[i];
        return out;
    }
    void clear()
    {
        QMutexLocker l(&mutex_);
        steps_.clear();
    }
    // What was renamed to path was synced before the rename (under its
    // temporary name, or under path for a QSaveFile), and the folder of path
    // after it.
    bool durable(const QString& path) const
    {
        const QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        QMutexLocker l(&mutex_);
        int rename = -1;
        for (int i = 0; i < int(steps_.size()); ++i)
            if (steps_[i].step == filesync::Step::Rename && steps_[i].path == abs)
                rename = i;
        if (rename < 0)
            return false;
        const QString source = steps_[rename].from.isEmpty() ? abs : steps_[rename].from;
        bool synced = false;
        for (int i = 0; i < rename; ++i)
            synced = synced || (steps_[i].step != filesync::Step::Rename && steps_[i].path == source);
        bool folder = false;
        for (int i = rename + 1; i < int(steps_.size()); ++i)
            folder = folder || (steps_[i].step == filesync::Step::Folder && steps_[i].path == QFileInfo(abs).absolutePath());
        return synced && folder;
    }

private:
    struct Entry {
        filesync::Step step;
        QString path;
        QString from;
        const QThread* thread;
    };
    mutable QMutex mutex_;
    std::vector<Entry> steps_;
};

// Holds every synced write whose temporary file's path contains `marker`
// after that file is written and before its rename, as a slow disk would,
// until released (or destroyed, which also ends the observing).
class HeldWrite {
public:
    explicit HeldWrite(const QString& marker)
    {
        filesync::setObserver([this, marker](filesync::Step step, const QString& path, const QString&) {
            if (step != filesync::Step::File || !path.contains(marker))
                return;
            held_ = true;
            while (hold_.load())
                ::usleep(1000);
        });
    }
    ~HeldWrite()
    {
        release();
        filesync::setObserver({});
    }
    bool held() const { return held_.load(); }
    void release() { hold_ = false; }

private:
    std::atomic<bool> hold_{true};
    std::atomic<bool> held_{false};
};
