#pragma once
// Every sync and rename the program asks of the disk, in order, for the
// scope of a test: a file renamed into place must have been synced before
// the rename and its folder after it.
#include "platform/filesync.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <algorithm>

class SyncRecorder {
public:
    SyncRecorder()
    {
        filesync::setObserver([this](filesync::Step step, const QString& path) {
            QMutexLocker l(&mutex_);
            const char* kind = step == filesync::Step::File ? "file" : step == filesync::Step::Folder ? "folder" : "rename";
            steps_ << QString("%1 %2").arg(kind, QDir::cleanPath(path));
        });
    }
    ~SyncRecorder() { filesync::setObserver({}); }
    QStringList steps() const
    {
        QMutexLocker l(&mutex_);
        return steps_;
    }
    void clear()
    {
        QMutexLocker l(&mutex_);
        steps_.clear();
    }
    // What was renamed to path was synced just before the rename (under its
    // temporary name), and the folder of path after it.
    bool durable(const QString& path) const
    {
        const QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QStringList s = steps();
        const int rename = s.lastIndexOf("rename " + abs);
        if (rename < 0)
            return false;
        const bool synced = rename > 0 && !s[rename - 1].startsWith("rename ");
        const int folder = s.indexOf("folder " + QFileInfo(abs).absolutePath(), rename);
        return synced && folder > rename;
    }

private:
    mutable QMutex mutex_;
    QStringList steps_;
};
