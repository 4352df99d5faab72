/*
 * Writes files so that a crash leaves either the old or the whole new content. Data goes to a
 * temporary file beside the target, is fsynced, renamed over the target, and then the folder is
 * fsynced so the rename itself lasts. Each completed sync or rename is reported with absolute
 * paths to an optional observer, so a watcher can follow the order of steps. A separate hook can
 * make remove() fail with a chosen errno. Helpers recognise and clear temporaries left behind by
 * an interrupted write.
 */
#include "platform/filesync.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesync {

namespace {

// One mutex for both hooks, and both are called while it is held. A hook must not call
// setObserver, setRemoveRefusal or any function here that reports a step, because QMutex is not
// recursive.
QMutex gObserverMutex;
Observer gObserver;

void observe(Step step, const QString& path, const QString& from = QString())
{
    QMutexLocker l(&gObserverMutex);
    if (gObserver)
        gObserver(step, QFileInfo(path).absoluteFilePath(), from.isEmpty() ? from : QFileInfo(from).absoluteFilePath());
}

// A read-only open works on folders too. errno from fsync is kept across close, so callers report
// why the sync failed, not the close.
bool fsyncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

} // namespace

bool toDisk(const QString& path)
{
    // Told only once the disk has it: a sync that failed or never ran is no step.
    if (!fsyncPath(path))
        return false;
    // Keeps errno across the observer call for callers that read it.
    const int saved = errno;
    observe(QFileInfo(path).isDir() ? Step::Folder : Step::File, path);
    errno = saved;
    return true;
}

bool folderToDisk(const QString& path) { return toDisk(folderOf(path)); }

// Entries are synced before their folder. Symbolic links are neither followed nor synced and count
// as success. A failing entry does not stop the rest; ok only collects the result.
bool treeToDisk(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink()) {
        bool ok = true;
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& e : entries)
            if (!e.isSymLink())
                ok = treeToDisk(e.filePath()) && ok;
        return toDisk(path) && ok;
    }
    return fi.isSymLink() || toDisk(path);
}

bool rename(const QString& from, const QString& to)
{
    // The source is synced before the rename so the contents are on disk under the new name. When
    // the folders differ, both are synced, the target's first, and a failed target sync still
    // tries the source's.
    if (!toDisk(from) || !renameOnly(from, to))
        return false;
    bool ok = folderToDisk(to);
    if (folderOf(from) != folderOf(to))
        ok = folderToDisk(from) && ok;
    return ok;
}

bool renameOnly(const QString& from, const QString& to)
{
    // std::rename replaces an existing target in one step on POSIX; nothing is synced here.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    observe(Step::Rename, to, from);
    return true;
}

bool commit(QSaveFile& file)
{
    const QString name = file.fileName();
    // After a failed flush or fsync, cancelWriting followed by commit drops the temporary file and
    // leaves the target as it was. The File step is reported under the final name.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        qWarning("cannot write %s: %s", qPrintable(name), std::strerror(errno));
        file.cancelWriting();
        file.commit(); // only drops the temporary file
        return false;
    }
    observe(Step::File, name);
    if (!file.commit())
        return false;
    observe(Step::Rename, name);
    return folderToDisk(name);
}

QString syncedTemp(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << QStringLiteral("cannot write %1: %2").arg(path, why);
        return QString();
    };
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("no folder %1").arg(dir));
    // The temporary sits in the target's folder, so the later rename stays on one file system. Its
    // name is a dot, the file name, the mark, "-" and mkstemp's six characters. The caller owns
    // the returned file and must rename or remove it.
    QByteArray temp = QFile::encodeName(dir + QStringLiteral("/.") + info.fileName() + QLatin1String(kTemporaryMark)
                                        + QStringLiteral("-XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    bool ok = true;
    qint64 done = 0;
    // Partial writes are continued and EINTR is retried; a write of zero bytes ends as a failure.
    // With empty bytes the loop is skipped and an empty, synced file is returned.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    // mkstemp creates the file with mode 0600; fchmod gives it 0644 before the sync.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.constData());
        return fail(QString::fromLocal8Bit(std::strerror(saved)));
    }
    observe(Step::File, QFile::decodeName(temp));
    return QFile::decodeName(temp);
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString temp = syncedTemp(path, bytes, error);
    if (temp.isEmpty())
        return false;
    auto fail = [&] {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (error)
            *error = why;
        qWarning().noquote() << QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    };
    // On a failed rename the temporary is removed, and errno is kept for the message. If only the
    // folder sync fails, the new content is already in place even though false is returned.
    if (!renameOnly(temp, QFileInfo(path).absoluteFilePath())) {
        const int saved = errno;
        QFile::remove(temp);
        errno = saved;
        return fail();
    }
    if (!folderToDisk(path))
        return fail();
    return true;
}

namespace {

// mkstemp's six letters or digits.
bool randomTail(const QStringRef& tail)
{
    // Only exactly six ASCII letters or digits match.
    if (tail.size() != 6)
        return false;
    for (const QChar c : tail)
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            return false;
    return true;
}

} // namespace

QString temporaryOf(const QString& path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QLatin1String(kTemporaryMark);
}

// Accepts two forms. The first is temporaryOf's fixed name, which must have at least one character
// between the dot and the mark. The second is the mkstemp form, with the mark, "-" and six
// characters. For ".a" + mark + "-Ab12Cd", at is 2, so at least one name character must precede
// the mark.
bool isTemporary(const QString& fileName)
{
    const QLatin1String mark(kTemporaryMark);
    if (!fileName.startsWith(QLatin1Char('.')))
        return false;
    if (fileName.endsWith(mark))
        return fileName.size() > mark.size() + 1;
    const int at = fileName.size() - 7 - mark.size(); // "-" and six letters or digits after the mark
    return at > 1 && fileName.midRef(at, mark.size()) == mark && fileName.at(at + mark.size()) == QLatin1Char('-')
        && randomTail(fileName.rightRef(6));
}

bool isSyncedTempOf(const QString& fileName, const QString& finalName)
{
    const QLatin1String mark(kTemporaryMark);
    // The length is exact: dot, name, mark, "-" and six characters make the name length plus the
    // mark length plus 8. temporaryOf's fixed name does not match.
    return fileName.size() == finalName.size() + mark.size() + 8 && fileName.startsWith(QLatin1Char('.'))
        && fileName.midRef(1, finalName.size()) == finalName
        && fileName.midRef(1 + finalName.size(), mark.size()) == mark
        && fileName.at(1 + finalName.size() + mark.size()) == QLatin1Char('-') && randomTail(fileName.rightRef(6));
}

// Removes only temporaries of the given final names and leaves every other file. Hidden is needed
// because the names start with a dot. The return value counts successful removals.
int removeSyncedTemps(const QString& folder, const QStringList& finalNames)
{
    int removed = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        bool temp = false;
        for (const QString& name : finalNames)
            temp = temp || isSyncedTempOf(f.fileName(), name);
        if (!temp)
            continue;
        if (QFile::remove(f.filePath()))
            ++removed;
        else
            qWarning().noquote() << "cannot remove the leftover" << f.filePath();
    }
    return removed;
}

bool copyContents(const QString& from, const QString& to, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << QStringLiteral("cannot copy %1 to %2: %3").arg(from, to, why);
        return false;
    };
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    QFile out(to);
    // Truncate means a failed copy leaves a partial file at the destination; copyAtomically
    // removes it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(out.errorString());
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return fail(in.errorString());
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return fail(out.errorString());
    }
    // The message prefers QFile's own error; when QFile reports none, the failure came from fsync
    // and errno tells why.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        return fail(out.error() != QFileDevice::NoError ? out.errorString()
                                                        : QString::fromLocal8Bit(std::strerror(errno)));
    out.close();
    if (out.error() != QFileDevice::NoError)
        return fail(out.errorString());
    observe(Step::File, to);
    return true;
}

bool copyAtomically(const QString& from, const QString& to, QString* error)
{
    // Uses temporaryOf's fixed name, which isTemporary recognises but isSyncedTempOf does not, so
    // removeSyncedTemps leaves such a file in place.
    const QString temp = temporaryOf(to);
    if (!copyContents(from, temp, error)) {
        QFile::remove(temp);
        return false;
    }
    if (!renameOnly(temp, to)) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temp);
        if (error)
            *error = why;
        qWarning().noquote() << QStringLiteral("cannot copy %1 to %2: %3").arg(from, to, why);
        return false;
    }
    if (!folderToDisk(to)) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        qWarning().noquote() << QStringLiteral("cannot sync the folder of %1").arg(to);
        return false;
    }
    return true;
}

// SIGXFSZ would otherwise end the process when a write passes the file size limit; ignored, the
// write fails with EFBIG instead.
void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {
RemoveRefusal gRemoveRefusal;
}

// The refusal hook returns an errno value; a nonzero value skips unlink and is reported as that
// error. unlink removes files only, and no step is reported to the observer.
bool remove(const QString& path, QString* error)
{
    int refused = 0;
    {
        QMutexLocker l(&gObserverMutex);
        if (gRemoveRefusal)
            refused = gRemoveRefusal(QFileInfo(path).absoluteFilePath());
    }
    if (refused == 0 && ::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    const QString why = QString::fromLocal8Bit(std::strerror(refused != 0 ? refused : errno));
    if (error)
        *error = why;
    qWarning().noquote() << QStringLiteral("cannot remove %1: %2").arg(path, why);
    return false;
}

// An empty function switches refusals off.
void setRemoveRefusal(RemoveRefusal refusal)
{
    QMutexLocker l(&gObserverMutex);
    gRemoveRefusal = std::move(refusal);
}

// An empty function stops all reporting.
void setObserver(Observer observer)
{
    QMutexLocker l(&gObserverMutex);
    gObserver = std::move(observer);
}

} // namespace filesync
