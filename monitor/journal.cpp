#include "monitor/journal.h"

#include "monitor/startupdb.h"
#include "params/dbfiles.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "platform/clock.h"
#include "platform/filesync.h"
#include "platform/latestfilewriter.h"
#include "statistics/resstatisticsparam.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QUuid>
#include <algorithm>
#include <unistd.h>

int gAllNum[8];
int gFailNum[8];

namespace {

RecordHook gRecordHook = nullptr;

const char* kRecordFile = "RECORD.db";
const char* kRecordTemplate = "RECORDNULL.db";
const char* kRecordDir = "RECORD";
const char* kDateFile = "time.txt";
const char* kStatisticsDir = "ResStatistics";

QString today() { return platform::now().date().toString(QStringLiteral("yyyy-MM-dd")); }

// Written at once, whole and synced: the change of day's steps are ordered
// around it, and a start that finds them cut reads it. Once a day only.
bool writeDateFile(const QString& date)
{
    QString error;
    if (filesync::writeAtomically(QString::fromLatin1(kDateFile), date.toUtf8(), &error))
        return true;
    qWarning().noquote() << "cannot write" << kDateFile << error;
    return false;
}

// A name in the archive folder that does not exist yet (nor a journal under it).
QString archiveName(const QString& date)
{
    const QString dir = QDir(QLatin1String(kRecordDir)).absolutePath();
    QString name = dir + '/' + date + QStringLiteral(".db");
    for (int n = 1; !dbfiles::nameFree(name); ++n)
        name = dir + '/' + date + QStringLiteral("_%1.db").arg(n);
    return name;
}

bool makeFreshJournal(const QString& fresh)
{
    if (!dbfiles::remove(fresh)) // a leftover of a power cut
        return false;
    const QString table = QStringLiteral("RECORD");
    // Written beside it and synced before its rename (QFile::copy leaves a
    // temporary of its own to a cut).
    bool ok = dbfiles::copy(QLatin1String(kRecordTemplate), fresh) && DatabaseUsable(fresh, table);
    if (!ok) {
        qWarning() << "journal template missing or unusable; making an empty journal";
        dbfiles::remove(fresh);
        ok = CreateRecordDatabase(fresh) && DatabaseUsable(fresh, table);
    }
    ok = ok && filesync::toDisk(fresh);
    if (!ok)
        dbfiles::remove(fresh);
    return ok;
}

OperationJournal::DayChangeInterrupt gDayInterrupt;

// The archives a panel's first start named in the trial's mark before it
// moved anything (empty when none yet).
void readTrialMark(QString* named, QString* statsNamed)
{
    QFile markFile(QLatin1String(OperationJournal::kTrialMark));
    if (!markFile.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& raw : markFile.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const QString key = line.section('\t', 0, 0);
        const QString file = line.section('\t', 1);
        // Only a name this code chose: a file of its archive folder.
        if (QFileInfo(file).fileName() != file || !file.contains(QLatin1String("-trial"))
            || !file.endsWith(QLatin1String(".db")))
            continue;
        if (key == QLatin1String("archive"))
            *named = QLatin1String(kRecordDir) + '/' + file;
        else if (key == QLatin1String("statistics"))
            *statsNamed = QLatin1String(kStatisticsDir) + '/' + file;
    }
}

// The new journal waiting beside a missing "RECORD.db" is the one a panel's
// first start made when it archived the trial's journal (the archive it
// named is there): putting it in place finishes that, not a change of day.
bool trialArchiveUnderWay()
{
    QString named, statsNamed;
    readTrialMark(&named, &statsNamed);
    return !named.isEmpty() && !dbfiles::nameFree(named);
}

bool cutAt(OperationJournal::DayStep step) { return gDayInterrupt && !gDayInterrupt(step); }

// Set when a folder sync failed since the day change (or its recovery) began.
bool gSyncFailed = false;

// A rename reaches the disk only with its folder.
void syncFolder(const QString& folder)
{
    if (filesync::toDisk(folder))
        return;
    qWarning().noquote() << "cannot sync the folder" << folder;
    gSyncFailed = true;
}

} // namespace

void setRecordHook(RecordHook hook) { gRecordHook = hook; }

void reportRecord(const QDateTime& when, const QString& level, const QString& text)
{
    if (gRecordHook)
        gRecordHook(when, level, text);
}

OperationJournal::OperationJournal() = default;

void OperationJournal::InitDate()
{
    QFile f(QString::fromLatin1(kDateFile));
    if (f.open(QIODevice::ReadOnly))
        QTextStream(&f) >> recordDate_;
    if (recordDate_.isEmpty()) {
        recordDate_ = today();
        writeDateFile(recordDate_);
    }
}

QString OperationJournal::LevelText(int userLevel)
{
    return LanStr(userLevel == 2 ? 154 : userLevel == 1 ? 155 : 156);
}

bool OperationJournal::ensureOpen()
{
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(kConnection), false);
    if (db.isValid() && db.isOpen())
        return true;
    if (!QFileInfo(QLatin1String(kRecordFile)).isFile()) {
        qWarning() << "journal" << kRecordFile << "missing";
        return false; // opening would make an empty file that every later check takes for a journal
    }
    return OpenSqlite(QLatin1String(kConnection), QLatin1String(kRecordFile));
}

bool OperationJournal::InsertRecord(const QString& text, int userLevel)
{
    if (!ensureOpen())
        return false;
    const JournalRow row{platform::now(), LevelText(userLevel), text};
    reportRecord(row.when, row.level, row.text);
    return InsertRows({row});
}

bool OperationJournal::InsertRows(const std::vector<JournalRow>& rows)
{
    if (rows.empty())
        return true;
    if (!ensureOpen())
        return false;
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(kConnection));
    // Several rows that waited together reach the disk with one commit, and
    // so does a row with the key that says it is journaled.
    const bool keyed = std::any_of(rows.begin(), rows.end(), [](const JournalRow& r) { return !r.key.isEmpty(); });
    const bool batch = rows.size() > 1 || keyed;
    if (batch && !db.transaction()) {
        qWarning() << "records not stored:" << db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks) VALUES(?, ?, ?)"));
    QSqlQuery k(db);
    if (keyed
        && !(k.exec(QStringLiteral("create table if not exists %1(key text primary key)").arg(QLatin1String(kJournaledNotes)))
             && k.prepare(QStringLiteral("insert or ignore into %1(key) values(?)").arg(QLatin1String(kJournaledNotes))))) {
        qWarning() << "records not stored:" << k.lastError().text();
        db.rollback();
        return false;
    }
    for (const JournalRow& row : rows) {
        q.addBindValue(row.when.time().toString(QStringLiteral("hh.mm.ss")));
        q.addBindValue(row.level);
        q.addBindValue(row.text);
        bool ok = q.exec();
        if (ok && !row.key.isEmpty()) {
            k.addBindValue(row.key);
            ok = k.exec();
        }
        if (!ok) {
            qWarning() << "record not stored:" << q.lastError().text() << k.lastError().text() << row.text;
            if (batch)
                db.rollback();
            return false;
        }
    }
    if (batch && !db.commit()) {
        qWarning() << "records not stored:" << db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

bool OperationJournal::ClearRecord()
{
    if (!ensureOpen())
        return false;
    QSqlQuery q(QSqlDatabase::database(QLatin1String(kConnection)));
    if (!q.exec(QStringLiteral("DELETE FROM RECORD"))) {
        qWarning() << "journal not cleared:" << q.lastError().text();
        return false;
    }
    return true;
}

void OperationJournal::Close() { CloseSqlite(QLatin1String(kConnection)); }

void OperationJournal::setDayChangeInterrupt(DayChangeInterrupt interrupt) { gDayInterrupt = std::move(interrupt); }

// The order makes every cut recoverable from the disk alone: while the new
// day's journal waits under its own name, "RECORD.db" either is still the
// old day's (the change is undone) or is gone into the archive (the change
// is completed); "time.txt" is written before the new journal goes in place.
OperationJournal::DayCheck OperationJournal::SlotCheckDate()
{
    const QString now = today();
    if (now == recordDate_)
        return DayCheck::SameDay;
    gSyncFailed = unsynced_ = false;
    const QString fresh = QString::fromLatin1(kFreshFile);
    const QString current = QString::fromLatin1(kRecordFile);
    if (!makeFreshJournal(fresh)) {
        qWarning() << "the journal of" << now << "cannot be made; the journal of" << recordDate_ << "stays current";
        return DayCheck::NotArchived;
    }
    syncFolder(QStringLiteral("."));
    if (cutAt(DayStep::FreshMade))
        return DayCheck::NotArchived;
    Close();
    // A journal left by a cut write belongs to this file: rolled back here,
    // it can neither follow the name to the new day's file nor stay behind.
    if (!dbfiles::nameFree(current) && !dbfiles::settle(current)) {
        qWarning() << "the journal of" << recordDate_ << "cannot be settled; it stays current";
        dbfiles::remove(fresh);
        return DayCheck::NotArchived;
    }
    QDir().mkpath(QLatin1String(kRecordDir));
    QString archived;
    if (QFileInfo::exists(current)) {
        archived = archiveName(recordDate_);
        if (!dbfiles::move(current, archived)) {
            qWarning() << "journal of" << recordDate_ << "could not be archived to" << archived;
            dbfiles::remove(fresh);
            return DayCheck::NotArchived; // keep the day: the next check retries, nothing is overwritten
        }
        syncFolder(QLatin1String(kRecordDir));
        syncFolder(QStringLiteral("."));
    }
    if (cutAt(DayStep::Archived))
        return DayCheck::NotArchived;
    const bool dateSaved = writeDateFile(now);
    if (dateSaved)
        syncFolder(QStringLiteral("."));
    if (cutAt(DayStep::DateWritten))
        return DayCheck::NotArchived;
    if (!dbfiles::move(fresh, current)) {
        qWarning() << "the journal of" << now << "could not be put in place";
        if (!archived.isEmpty() && !dbfiles::move(archived, current))
            qWarning() << "the journal of" << recordDate_ << "stays in" << archived;
        if (dateSaved && !writeDateFile(recordDate_))
            qWarning() << "time.txt names" << now << "for the journal of" << recordDate_;
        dbfiles::remove(fresh);
        syncFolder(QStringLiteral("."));
        return DayCheck::NotArchived;
    }
    syncFolder(QStringLiteral("."));
    unsynced_ = gSyncFailed;
    recordDate_ = now;
    return dateSaved ? DayCheck::NewDay : DayCheck::DateNotSaved;
}

OperationJournal::DayRecovery OperationJournal::RecoverDayChange()
{
    const QString fresh = QString::fromLatin1(kFreshFile);
    const QString current = QString::fromLatin1(kRecordFile);
    dayRecovery_ = DayRecovery::Nothing;
    gSyncFailed = unsynced_ = false;
    if (dbfiles::nameFree(fresh))
        return dayRecovery_;
    if (!QFileInfo(fresh).isFile()) { // what a cut left of its making
        if (!dbfiles::remove(fresh))
            dayRecovery_ = DayRecovery::Failed;
        return dayRecovery_;
    }
    if (QFileInfo::exists(current) || !DatabaseUsable(fresh, QStringLiteral("RECORD"))) {
        // The old day's journal had not moved (or the new one was never
        // whole): the change is undone, and the day check makes it again.
        if (!dbfiles::remove(fresh)) {
            qWarning() << "cannot remove" << fresh;
            dayRecovery_ = DayRecovery::Failed;
            return dayRecovery_;
        }
        syncFolder(QStringLiteral("."));
        qInfo() << "a change of day cut before the journal moved was undone";
        dayRecovery_ = DayRecovery::Undone;
        return dayRecovery_;
    }
    const bool trialJournal = trialArchiveUnderWay();
    // The old day is archived: the new day's journal goes in place. It holds
    // nothing yet, so it is today's whatever day the change was made on. A
    // journal the archived file left behind (a change made without settling
    // it) is kept aside: it is not the new file's.
    if (!dbfiles::nameFree(current) && !dbfiles::move(current, KeptName(current)))
        qWarning() << "cannot keep aside what" << current << "left";
    if (!dbfiles::nameFree(current) || !dbfiles::move(fresh, current)) {
        qWarning() << "the journal of the new day stays in" << fresh;
        dayRecovery_ = DayRecovery::Failed;
        return dayRecovery_;
    }
    syncFolder(QStringLiteral("."));
    const QString now = today();
    QString named;
    QFile f(QString::fromLatin1(kDateFile));
    if (f.open(QIODevice::ReadOnly))
        QTextStream(&f) >> named;
    f.close();
    if (named != now && writeDateFile(now))
        syncFolder(QStringLiteral("."));
    unsynced_ = gSyncFailed;
    if (trialJournal) {
        qInfo() << "the panel's new journal, which a cut kept from its place, was put in place";
        return dayRecovery_; // the trial's archive, finished by ArchiveTrial: no day changed
    }
    qInfo() << "a change of day cut midway was completed";
    dayRecovery_ = DayRecovery::Finished;
    return dayRecovery_;
}

bool OperationJournal::MarkTrial()
{
    if (QFileInfo::exists(QLatin1String(kTrialMark)))
        return true;
    QString error;
    if (filesync::writeAtomically(QLatin1String(kTrialMark), "trial\n", &error))
        return true;
    qWarning().noquote() << "cannot mark the folder as a trial's:" << error;
    return false;
}

OperationJournal::TrialArchive OperationJournal::ArchiveTrial(QString* archive)
{
    const QString mark = QLatin1String(kTrialMark);
    if (!QFileInfo::exists(mark))
        return TrialArchive::Nothing;
    // A panel's journal and counts are never a trial's, whatever marked the
    // folder since (a trial refuses a panel's folder).
    if (IsPanelsFolder(QStringLiteral("."))) {
        qWarning() << "a trial's mark in a panel's folder is dropped; the panel's journal and counts stay";
        if (!QFile::remove(mark))
            qWarning() << "cannot remove" << mark;
        return TrialArchive::Nothing;
    }
    const QString statsFile = QLatin1String(ResStatisticsParam::kFile);
    const QString statsDir = QLatin1String(kStatisticsDir);
    QString named;
    QString statsNamed;
    readTrialMark(&named, &statsNamed);
    auto failed = [](const char* why) {
        qWarning() << "the trial's journal and counts were not set apart:" << why;
        return TrialArchive::Failed;
    };
    // The trial's counts: the panel's start at zero.
    QByteArray zeros;
    for (int i = 0; i < 16; ++i)
        zeros += "0 ";
    if (!filesync::writeAtomically(QStringLiteral("count.txt"), zeros))
        return failed("count.txt");
    if (cutAt(DayStep::TrialCountsZeroed))
        return TrialArchive::Failed;
    const QString fresh = QString::fromLatin1(kFreshFile);
    const QString current = QString::fromLatin1(kRecordFile);
    const bool journalDone = !named.isEmpty() && !dbfiles::nameFree(named);
    if (named.isEmpty() || statsNamed.isEmpty()) {
        // Named once, before anything moves: a cut after it finds the
        // archives under these names, or redoes the moves.
        QString day;
        QFile date(QString::fromLatin1(kDateFile));
        if (date.open(QIODevice::ReadOnly))
            QTextStream(&date) >> day;
        if (!QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid())
            day = today();
        auto freeName = [&day](const QString& dir) {
            const QString base = dir + '/' + day + QStringLiteral("-trial");
            QString name = base + QStringLiteral(".db");
            for (int n = 2; !dbfiles::nameFree(name); ++n)
                name = base + QStringLiteral("-%1.db").arg(n);
            return name;
        };
        if (named.isEmpty())
            named = freeName(QLatin1String(kRecordDir));
        if (statsNamed.isEmpty())
            statsNamed = freeName(statsDir);
        const QByteArray lines = "archive\t" + QFileInfo(named).fileName().toUtf8() + "\nstatistics\t"
            + QFileInfo(statsNamed).fileName().toUtf8() + '\n';
        if (!filesync::writeAtomically(mark, lines))
            return failed("the mark");
    }
    if (cutAt(DayStep::TrialArchiveNamed))
        return TrialArchive::Failed;
    // The trial's production statistics: the panel's store starts a day of
    // its own from the empty template. Settled first, so that a write the
    // trial left half done travels as rolled back.
    if (QFileInfo::exists(statsFile) && dbfiles::nameFree(statsNamed)) {
        if (!dbfiles::settle(statsFile))
            return failed("the trial's statistics cannot be settled");
        QDir().mkpath(statsDir);
        if (!dbfiles::move(statsFile, statsNamed))
            return failed("the trial's statistics cannot be archived");
        syncFolder(statsDir);
        syncFolder(QStringLiteral("."));
    }
    if (cutAt(DayStep::TrialStatisticsArchived))
        return TrialArchive::Failed;
    if (!journalDone) {
        // The new journal holds its one row before it is put in place: the
        // row comes with the archive, never twice.
        if (!makeFreshJournal(fresh))
            return failed("the new journal");
        {
            const QString conn = QStringLiteral("trial-archive");
            bool ok = OpenSqlite(conn, fresh);
            if (ok) {
                const QString text = dbfiles::nameFree(statsNamed)
                    ? LanStr(journaltext::kTrialArchived).arg(named)
                    : LanStr(journaltext::kTrialStatisticsArchived).arg(named, statsNamed);
                QSqlQuery q(QSqlDatabase::database(conn));
                q.prepare(QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks) VALUES(?, ?, ?)"));
                q.addBindValue(platform::now().time().toString(QStringLiteral("hh.mm.ss")));
                q.addBindValue(LevelText(0));
                q.addBindValue(text);
                ok = q.exec();
            }
            CloseSqlite(conn);
            if (!ok || !filesync::toDisk(fresh)) {
                dbfiles::remove(fresh);
                return failed("the new journal's row");
            }
        }
        if (!dbfiles::nameFree(current) && !dbfiles::settle(current)) {
            dbfiles::remove(fresh);
            return failed("the trial's journal cannot be settled");
        }
        QDir().mkpath(QLatin1String(kRecordDir));
        if (QFileInfo::exists(current) && !dbfiles::move(current, named)) {
            dbfiles::remove(fresh);
            return failed("the trial's journal cannot be archived");
        }
        syncFolder(QLatin1String(kRecordDir));
        syncFolder(QStringLiteral("."));
        if (cutAt(DayStep::TrialArchived))
            return TrialArchive::Failed;
        if (!dbfiles::move(fresh, current)) {
            // RecoverDayChange puts it in place at the next start.
            return failed("the new journal cannot be put in place");
        }
        syncFolder(QStringLiteral("."));
    }
    if (!QFile::remove(mark))
        return failed("the mark cannot be removed");
    syncFolder(QStringLiteral("."));
    if (archive)
        *archive = named;
    return TrialArchive::Archived;
}

void CountRead()
{
    // The newest counts asked for, written or not.
    const QByteArray stored = platform::smallFiles().read(QStringLiteral("count.txt"));
    QTextStream in(stored);
    auto next = [&in] {
        qint64 v = 0;
        in >> v;
        return (in.status() != QTextStream::Ok || v < 0 || v > 100000000) ? 0 : int(v);
    };
    for (int i = 0; i < 8; ++i) {
        gAllNum[i] = next();
        gFailNum[i] = next();
    }
}

void CountWrite()
{
    QByteArray line;
    for (int i = 0; i < 8; ++i) {
        line += QByteArray::number(uint(gAllNum[i])) + ' ';
        line += QByteArray::number(uint(gFailNum[i])) + ' ';
    }
    platform::smallFiles().write(QStringLiteral("count.txt"), line);
}

bool OperationJournal::HoldsKey(const QString& file, const QString& key)
{
    if (!QFileInfo(file).isFile())
        return false;
    const QString conn = QStringLiteral("keys-") + QUuid::createUuid().toString();
    bool held = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery q(db);
            const bool table =
                q.exec(QStringLiteral("select count(*) from sqlite_master where type='table' and name='%1'")
                           .arg(QLatin1String(kJournaledNotes)))
                && q.next() && q.value(0).toInt() == 1;
            if (table) {
                QSqlQuery k(db);
                held = k.prepare(QStringLiteral("select count(*) from %1 where key=?").arg(QLatin1String(kJournaledNotes)));
                k.addBindValue(key);
                held = held && k.exec() && k.next() && k.value(0).toInt() > 0;
                if (!k.isActive())
                    qWarning().noquote() << "cannot read the journal's keys:" << k.lastError().text();
            } else if (!q.isActive()) {
                qWarning().noquote() << "cannot read the journal's keys:" << q.lastError().text();
            }
        } else {
            qWarning().noquote() << "cannot open" << file << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return held;
}
