#include "params/dbfiles.h"

#include "platform/filesync.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdio>
#include <utility>
#include <vector>

namespace dbfiles {

namespace {

const char* const kSuffixes[] = {"-journal", "-wal", "-shm"};

bool present(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// rename(2), told to the synced-write helper's observer like every rename
// the disk must keep in order.
bool renameOne(const QString& from, const QString& to) { return filesync::renameOnly(from, to); }

// SQLite applies a journal only when its first byte is set.
bool neverApplied(const QString& journal)
{
    QFile f(journal);
    if (!QFileInfo(journal).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray first = f.read(1);
    return first.isEmpty() || first.at(0) == 0;
}

QMutex gRolledBackMutex;
QSet<QString> gRolledBack;

} // namespace

QStringList companions(const QString& file)
{
    QStringList names;
    for (const char* s : kSuffixes)
        names << file + QLatin1String(s);
    return names;
}

QStringList presentCompanions(const QString& file)
{
    QStringList names;
    for (const QString& c : companions(file))
        if (present(c))
            names << c;
    return names;
}

bool nameFree(const QString& file) { return !present(file) && presentCompanions(file).isEmpty(); }

bool settle(const QString& file)
{
    const QString journal = file + QLatin1String("-journal");
    const QString wal = file + QLatin1String("-wal");
    if (!present(journal) && !present(wal))
        return true;
    const bool hot = present(journal) && !neverApplied(journal);
    if (QFileInfo(file).isFile()) {
        const QString conn = QStringLiteral("settle-") + QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
            if (db.open()) {
                QSqlQuery q(db);
                // The first read takes the lock under which SQLite rolls a
                // hot journal back; closing the last connection ends a log.
                if (!q.exec(QStringLiteral("select count(*) from sqlite_master")))
                    qWarning().noquote() << "cannot settle" << file << q.lastError().text();
                q.finish();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(conn);
    }
    if (present(journal) && neverApplied(journal))
        QFile::remove(journal);
    const bool settled = !present(journal) && !present(wal);
    if (hot && !present(journal)) {
        QMutexLocker l(&gRolledBackMutex);
        gRolledBack.insert(QFileInfo(file).absoluteFilePath());
    }
    if (settled && present(file + QLatin1String("-shm")))
        QFile::remove(file + QLatin1String("-shm")); // an index of a log that is gone
    if (!settled)
        qWarning().noquote() << "a journal stays beside" << file;
    return settled;
}

bool takeRolledBack(const QString& file)
{
    QMutexLocker l(&gRolledBackMutex);
    return gRolledBack.remove(QFileInfo(file).absoluteFilePath());
}

bool move(const QString& from, const QString& to)
{
    if (!nameFree(to) || (!present(from) && presentCompanions(from).isEmpty()))
        return false;
    std::vector<std::pair<QString, QString>> done;
    bool ok = true;
    for (const char* s : kSuffixes) {
        const QString a = from + QLatin1String(s);
        if (!present(a))
            continue;
        const QString b = to + QLatin1String(s);
        if (!renameOne(a, b)) {
            ok = false;
            break;
        }
        done.emplace_back(a, b);
    }
    if (ok && present(from)) {
        ok = renameOne(from, to);
        if (ok)
            return true;
    }
    if (ok)
        return true; // only companions were there
    for (auto it = done.rbegin(); it != done.rend(); ++it)
        if (!renameOne(it->second, it->first))
            qWarning().noquote() << "cannot move" << it->second << "back to" << it->first;
    qWarning().noquote() << "cannot move" << from << "to" << to;
    return false;
}

bool remove(const QString& file)
{
    // The companions first: a cut in between leaves a file going away
    // without its journal, never a journal waiting for the next file made
    // under the name.
    bool ok = true;
    for (const QString& c : presentCompanions(file))
        ok = QFile::remove(c) && ok;
    return ok && (!present(file) || QFile::remove(file));
}

bool copy(const QString& from, const QString& to)
{
    if (!QFileInfo(from).isFile() || !nameFree(to) || !settle(from))
        return false;
    // A cut during the copy leaves only this, which the start removes.
    const QString part = filesync::temporaryOf(to);
    if (!remove(part))
        return false;
    const bool ok = filesync::copyContents(from, part) && renameOne(part, to);
    if (!ok) {
        qWarning().noquote() << "cannot copy" << from << "to" << to;
        QFile::remove(part);
    }
    return ok;
}

} // namespace dbfiles
