#include "monitor/startupdb.h"

#include "monitor/journal.h"
#include "params/dbfiles.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "platform/clock.h"
#include "platform/commandrunner.h"
#include "platform/filesync.h"
#include "platform/host.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

bool DatabaseUsable(const QString& file, const QString& table)
{
    if (!QFileInfo(file).isFile())
        return false;
    const QString conn = QStringLiteral("check-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(file);
        // Read-write, so that SQLite rolls back the journal a cut write left
        // (read-only, it only refuses the file). A lock held by another
        // process says nothing about the file: it is not waited for long
        // here, and the loads try again and hold the saves when they cannot read.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open()) {
            // The table name written in (the program's own names): a lock
            // that keeps out the statement's preparation is reported as such
            // only this way.
            QSqlQuery q(db);
            const bool listed =
                q.exec(QStringLiteral("select count(*) from sqlite_master where type='table' and name='%1'").arg(table)) &&
                q.next();
            ok = listed ? q.value(0).toInt() == 1 : SqlBusy(q.lastError());
            // A damaged page shows only when it is read, so the table is read whole.
            if (listed && ok) {
                QSqlQuery rows(db);
                if (rows.exec(QStringLiteral("select * from \"%1\"").arg(table)))
                    while (rows.next()) {
                    }
                ok = !rows.lastError().isValid() || SqlBusy(rows.lastError());
                if (!ok)
                    qWarning() << "table" << table << "of" << file << "cannot be read:" << rows.lastError().text();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

QString KeptName(const QString& file)
{
    const QFileInfo fi(file);
    const QString folder = fi.path() == QLatin1String(".") ? QString() : fi.path() + QLatin1Char('/');
    const QString base = folder + fi.completeBaseName() + QStringLiteral(".damaged-")
        + platform::now().toString(QStringLiteral("yyyy-MM-dd-hhmmss"));
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    QString name = base + suffix;
    for (int n = 1; !dbfiles::nameFree(name); ++n)
        name = base + QStringLiteral("_%1").arg(n) + suffix;
    return name;
}

namespace {

QString folderOf(const QString& file)
{
    const QString path = QFileInfo(file).path();
    return path.isEmpty() ? QStringLiteral(".") : path;
}

bool syncFolderOf(const QString& file)
{
    if (filesync::toDisk(folderOf(file)))
        return true;
    qWarning() << "cannot sync the folder of" << file;
    return false;
}

} // namespace

DbOpenResult OpenStartupDatabase(const StartupDatabase& db)
{
    const QString journal = db.file + QStringLiteral("-journal");
    // The reporting link reads the file before this, rolling such a journal back.
    const bool cutWrite = dbfiles::takeRolledBack(db.file) || QFileInfo(journal).isFile();
    if (DatabaseUsable(db.file, db.table) && OpenSqlite(db.connection, db.file)) {
        // The operator's last save may be what was undone.
        if (cutWrite && !QFileInfo::exists(journal))
            host::insertRecord(LanStr(startuptext::kWriteUndone, kStartupMessageColumn).arg(db.file));
        return DbOpenResult::Opened;
    }

    qWarning() << "database" << db.file << "cannot be opened";
    // The stored language is not known yet: the message is read in English,
    // which every maker's service staff can read, whatever was stored. It
    // may be followed by a restart: read before, not after the start-up.
    host::showWarningAndWait(LanStr(db.message, kStartupMessageColumn));
    if (!DatabaseUsable(db.replacement, db.table)) {
        qCritical() << "no usable default for" << db.file << "- staying up without it";
        return DbOpenResult::Unusable;
    }
    // What does not open may still hold what the default lacks (every
    // camera's regions, the day's journal): it is kept, never copied over,
    // and a journal SQLite could not apply goes with it: beside the default
    // it would be applied to that.
    QString kept;
    bool synced = true;
    if (!dbfiles::nameFree(db.file)) {
        CloseSqlite(db.connection); // nothing may go on writing into it
        kept = KeptName(db.file);
        if (!dbfiles::move(db.file, kept)) {
            qCritical() << db.file << "cannot be kept as" << kept << "- not replaced";
            host::showWarning(LanStr(startuptext::kNotKept, kStartupMessageColumn).arg(db.file));
            return DbOpenResult::Unusable;
        }
        // On the disk before the copy: a cut after it finds the file kept.
        synced = syncFolderOf(kept);
    }
    const platform::CommandResult copy =
        platform::runCommand(QStringLiteral("cp"), {QStringLiteral("-f"), db.replacement, db.file});
    if (!copy.ok() || !DatabaseUsable(db.file, db.table)) {
        qCritical() << "default copy of" << db.file << "failed - staying up without it";
        if (!kept.isEmpty()) {
            dbfiles::remove(db.file); // what the failed copy left
            if (!dbfiles::move(kept, db.file))
                qCritical() << "the damaged" << db.file << "stays as" << kept;
        }
        return DbOpenResult::Unusable;
    }
    if (!kept.isEmpty())
        host::insertRecord(LanStr(startuptext::kKeptDamaged, kStartupMessageColumn)
                               .arg(db.file, QFileInfo(kept).fileName(), db.replacement));
    // The copy is on the disk before the reboot.
    if (!filesync::toDisk(db.file)) {
        qWarning() << "cannot sync" << db.file;
        synced = false;
    }
    synced = syncFolderOf(db.file) && synced;
    if (!synced) {
        // A cut before the disk caught up may bring the damaged file back.
        const QString text = LanStr(startuptext::kMoveUnsynced, kStartupMessageColumn).arg(db.file);
        host::insertRecord(text);
        host::showWarningAndWait(text);
    }
    QThread::msleep(static_cast<unsigned long>(db.waitMs));
    platform::runCommand(QStringLiteral("reboot"));
    return DbOpenResult::Replaced;
}

QStringList RemoveCutLeftovers(const QString& programFolder)
{
    const QDir program(QDir(programFolder).absolutePath());
    // Only names the program gives its temporaries: a person's file of any
    // other name (a "count.txt.backup", a "mold-A.part") is never touched.
    // Links are neither followed nor removed: the program makes none.
    QStringList found;
    QDirIterator it(program.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (filesync::isTemporary(it.fileName()))
            found << path;
    }
    found.sort();
    QStringList removed;
    for (const QString& f : found) {
        const QString name = program.relativeFilePath(f);
        if (QFile::remove(f)) {
            qInfo().noquote() << "removed" << name << "- the temporary of a write a power cut ended";
            removed << name;
        } else {
            qWarning().noquote() << "cannot remove the leftover" << f;
        }
    }
    return removed;
}

StartupDatabase ParamDatabase()
{
    return {QStringLiteral("dbIn"), QStringLiteral("PARAM.db"), QStringLiteral("sysparam"),
            QStringLiteral("./paraGroup/default/PARAM.db"), 160, 100};
}

StartupDatabase RecordDatabase()
{
    return {QStringLiteral("dbRecord"), QStringLiteral("RECORD.db"), QStringLiteral("RECORD"),
            QStringLiteral("RECORDNULL.db"), 135, 300};
}

StartupDatabase SerialDatabase()
{
    return {QStringLiteral("dbT"), QStringLiteral("SN.db"), QStringLiteral("sysparam"),
            QStringLiteral("./paraGroup/default/SN.db"), 160, 100};
}
