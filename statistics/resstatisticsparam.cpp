/*
 * Keeps one production day's counts in an SQLite file: per camera and detection step, and per step
 * as a whole, an output series and an abnormal series stored as text rows, plus a plan row. The
 * constructor opens or builds the file, and load, loadTotal and loadPlan fill the in-memory
 * arrays, inserting any row that is missing. add and addTotal count one cycle and write it back at
 * once. The setFind calls pick one series pair for clcCount, getCount and getRes, which is what
 * the statistics page reads. nextDay moves the file into the archive folder and starts a new day
 * from the template.
 */
#include "statistics/resstatisticsparam.h"

#include "params/dbfiles.h"
#include "params/lanstr.h"
#include "platform/filesync.h"
#include "platform/host.h"
#include "statistics/statisticshost.h"
#include "statistics/statisticsmath.h"
#include "statistics/statisticswidget.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Cleared by the destructor when it still points at the object being destroyed.
ResStatisticsParam* gpResStatisticsParam = nullptr;

namespace {

// Text rows passed to LanStr for the warnings and journal entries below.
constexpr int kRowFileError = 544;
constexpr int kRowUnread = 1564;
constexpr int kRowUnsynced = 1893;
constexpr int kRowNotArchived = 1894;

// A selection may be kAll, but a unit may not: validSelection(kAll) is true and validUnit(kAll) is
// false, so add, addTotal and setFindRes refuse "all".
bool validSelection(int v) { return v >= 0 && v <= stats::kAll; }
bool validUnit(int v) { return v >= 0 && v < stats::kUnits; }

// (camera, step) pairs of a selection, camera outer and step inner.
QList<std::pair<int, int>> pairsOf(int step, int camera)
{
    // An out-of-range argument gives an empty list, which load, save and insert treat as failure
    // and reset treats as nothing to do.
    QList<std::pair<int, int>> pairs;
    if (!validSelection(step) || !validSelection(camera))
        return pairs;
    // For example, pairsOf(2, kAll) gives (0,2), (1,2) and so on, one pair per camera;
    // pairsOf(kAll, 3) gives (3,0), (3,1) and so on, one pair per step.
    for (int c = 0; c < stats::kUnits; ++c) {
        if (camera != stats::kAll && c != camera)
            continue;
        for (int d = 0; d < stats::kUnits; ++d)
            if (step == stats::kAll || d == step)
                pairs << std::make_pair(c, d);
    }
    return pairs;
}

// Works like pairsOf for the per-step total rows: stepsOf(kAll) lists every step, stepsOf(5) lists
// just 5.
QList<int> stepsOf(int step)
{
    QList<int> steps;
    if (!validSelection(step))
        return steps;
    for (int d = 0; d < stats::kUnits; ++d)
        if (step == stats::kAll || d == step)
            steps << d;
    return steps;
}

// Found means the row was parsed into memory, Missing means memory was zeroed for a new row, and
// Failed means memory was left untouched.
enum class Read { Found, Missing, Failed };

// A failed query is not a missing row: the series keep what they hold.
Read readRow(QSqlQuery& q, QList<int>* output, QList<int>* abnormal)
{
    if (!q.exec()) {
        qWarning() << "statistics: row not read:" << q.lastError().text();
        return Read::Failed;
    }
    // A missing row zeroes the series first, so the row the caller then inserts starts from zero
    // as well.
    if (!q.next()) {
        *output = *abnormal = stats::zeroSeries();
        return Read::Missing;
    }
    *output = stats::parseSeries(q.value(0).toString());
    *abnormal = stats::parseSeries(q.value(1).toString());
    return Read::Found;
}

// cameraRow(3, 1) gives "C3_D1" and totalRow(1) gives "Detect1". These are the keys of the name
// column.
QString cameraRow(int c, int d) { return QStringLiteral("C%1_D%2").arg(c).arg(d); }
QString totalRow(int d) { return QStringLiteral("Detect%1").arg(d); }

void warnFileError()
{
    host::showWarning(LanStr(kRowFileError));
}

// Only logs on failure. Callers decide whether the operator is told.
bool syncFolder(const QString& folder)
{
    if (filesync::toDisk(folder))
        return true;
    qWarning() << "cannot sync the folder" << folder;
    return false;
}

// A move the disk did not confirm: a cut now may undo it.
void reportUnsynced(const QString& file)
{
    const QString text = LanStr(kRowUnsynced).arg(file);
    host::insertRecord(text);
    host::showWarningLater(text);
}

} // namespace

// Every series starts at zero, so memory holds valid series even when the database cannot be read.
ResStatisticsParam::ResStatisticsParam()
{
    for (int d = 0; d < stats::kUnits; ++d) {
        outputTotals[d] = abnormalTotals[d] = stats::zeroSeries();
        for (int c = 0; c < stats::kUnits; ++c)
            outputCounts[c][d] = abnormalCounts[c][d] = stats::zeroSeries();
    }
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnection));
    db.setDatabaseName(QLatin1String(kFile));

    const QFileInfo live{QString::fromLatin1(kFile)};
    // Set when makeLiveDatabase has already warned, so a later ensureOpen failure does not show a
    // second box for the same file.
    bool reported = false;
    if (!live.exists() || live.size() == 0) {
        // Made here and now; the day goes on without a restart.
        qInfo() << "statistics database missing; making" << kFile;
        if (!makeLiveDatabase()) {
            warnFileError();
            reported = true;
        }
    }
    usable_ = ensureOpen();
    if (!usable_ && !reported)
        warnFileError();
    // The store's date is fixed here from the production time. Only nextDay moves it forward, and
    // that date is the archive's file name.
    curDate = productionDate();
    // These loads also insert any row or plan that is missing. On an unusable database they return
    // at ensureOpen and change nothing.
    load(stats::kAll, stats::kAll);
    loadTotal(stats::kAll);
    // A row whose query failed stays unread, and saves skip it, so the operator is warned once
    // here.
    if (usable_ && !unread_.isEmpty())
        host::showWarning(LanStr(kRowUnread));
    // Selects the totals of step 1, the step the statistics page shows.
    setFindResAll(1);
    clcCount();
}

ResStatisticsParam::~ResStatisticsParam()
{
    if (gpResStatisticsParam == this)
        gpResStatisticsParam = nullptr;
    if (db.isOpen())
        db.close();
    // The handle must be released before removeDatabase, or Qt reports the connection as still in
    // use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(kConnection));
}

QString ResStatisticsParam::productionDate() const
{
    // Produces "yyyy-MM-dd", the form used for the archive file names and the day list.
    return QDateTime::fromSecsSinceEpoch(statshost::productionTime()).toString(QStringLiteral("yyyy-MM-dd"));
}

// The template when there is one; otherwise a new database with every row,
// which then becomes the template when there is none.
bool ResStatisticsParam::makeLiveDatabase()
{
    // Closed first because the file under this connection is about to be removed or replaced.
    db.close();
    // A journal left beside a missing or empty file would be applied to the
    // copy made under its name: it goes with the file.
    if (!dbfiles::remove(QLatin1String(kFile))) {
        qWarning() << "cannot replace the empty" << kFile;
        return false;
    }
    const QFileInfo tmpl{QString::fromLatin1(kTemplate)};
    // Only a template that is a non-empty regular file is copied; otherwise a new database is
    // built.
    if (tmpl.isFile() && tmpl.size() > 0) {
        if (dbfiles::copy(QLatin1String(kTemplate), QLatin1String(kFile))) {
            syncFolder(QStringLiteral("."));
            return true;
        }
        qWarning() << "cannot copy" << kTemplate << "to" << kFile << "; making a new one";
    }
    // On SQLite, opening a missing file creates it, and ensureOpen then adds the table.
    if (!ensureOpen())
        return false;
    createDatabase();
    // Every row is missing from the new table, so load and loadTotal insert each one from the
    // zeroed memory, and loadPlan adds the plan row.
    const bool made = load(stats::kAll, stats::kAll) && loadTotal(stats::kAll);
    // Closed again; the constructor reopens it through ensureOpen.
    db.close();
    if (!made)
        return false;
    // A journal the template left without its file is no part of the new one.
    if (!tmpl.exists()
        && !(dbfiles::remove(QLatin1String(kTemplate)) && dbfiles::copy(QLatin1String(kFile), QLatin1String(kTemplate))))
        qWarning() << "cannot make the statistics template" << kTemplate;
    syncFolder(QStringLiteral("."));
    // A template that could not be made is only logged; the live file was still made.
    return true;
}

bool ResStatisticsParam::ensureOpen()
{
    if (!db.isOpen() && !db.open()) {
        qWarning() << "cannot open" << kFile << db.lastError().text();
        return false;
    }
    // A file without the table (a broken template, a fresh file) gets it;
    // one that cannot say whether it has the table is an error, not a new file.
    QSqlQuery q(db);
    // Views count too, so a view with that name is not replaced by a new table.
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master where type in ('table', 'view') and name='resstatistics'"))
        || !q.next()) {
        qWarning() << "statistics: cannot list the tables of" << kFile << q.lastError().text();
        return false;
    }
    if (q.value(0).toInt() == 0)
        return createTable();
    return true;
}

bool ResStatisticsParam::createDatabase()
{
    if (!db.isOpen() && !db.open()) {
        warnFileError();
        return false;
    }
    // SQLite has no such statement: the file itself is the database.
    QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE ResStatistics"));
    return true;
}

bool ResStatisticsParam::createTable()
{
    if (!db.isOpen() && !db.open()) {
        warnFileError();
        return false;
    }
    QSqlQuery q(db);
    // name is the key. value1 holds the output series text (or the plan number), and value2 the
    // abnormal series text.
    if (!q.exec(QStringLiteral("CREATE TABLE resstatistics ( 'name' TEXT NOT NULL, 'value1' varchar(255), "
                               "'value2' varchar(255), PRIMARY KEY('name') )"))) {
        qWarning() << "statistics table not made:" << q.lastError().text();
        return false;
    }
    return true;
}

template <class F>
bool ResStatisticsParam::inTransaction(F work)
{
    // Used by every write, so a run of rows either commits together or not at all.
    if (!db.transaction()) {
        qWarning() << "statistics: no transaction:" << db.lastError().text();
        return false;
    }
    // Commit is tried only after work reports success; a failed commit also rolls back.
    if (work() && db.commit())
        return true;
    qWarning() << "statistics not written:" << db.lastError().text();
    db.rollback();
    return false;
}

bool ResStatisticsParam::load(int step, int camera)
{
    const QList<std::pair<int, int>> pairs = pairsOf(step, camera);
    if (pairs.isEmpty() || !ensureOpen())
        return false;
    QSqlQuery q(db);
    // One prepared statement is rebound for each row name.
    q.prepare(QStringLiteral("select value1 ,value2 from resstatistics where name=:name"));
    QList<std::pair<int, int>> missing;
    bool ok = true;
    for (const auto& [c, d] : pairs) {
        const QString name = cameraRow(c, d);
        q.bindValue(QStringLiteral(":name"), name);
        // Found and Missing clear the name from unread_, so a row read later is saved again;
        // Failed marks it unread.
        switch (readRow(q, &outputCounts[c][d], &abnormalCounts[c][d])) {
        case Read::Found:
            unread_.remove(name);
            break;
        case Read::Missing:
            unread_.remove(name);
            missing << std::make_pair(c, d);
            break;
        case Read::Failed:
            unread_.insert(name);
            ok = false;
            break;
        }
    }
    // Ends the select before insertRows opens its own transaction on the same connection.
    q.finish();
    // insertRows runs even when some reads failed, and loadPlan runs whatever happened before, so
    // each step is tried and the result is false if any of them failed.
    ok = (missing.isEmpty() || insertRows(missing)) && ok;
    ok = loadPlan() && ok;
    return ok;
}

bool ResStatisticsParam::loadTotal(int step)
{
    const QList<int> steps = stepsOf(step);
    if (steps.isEmpty() || !ensureOpen())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select value1 ,value2 from resstatistics where name=:name"));
    QList<int> missing;
    bool ok = true;
    for (int d : steps) {
        const QString name = totalRow(d);
        q.bindValue(QStringLiteral(":name"), name);
        // Same handling as in load, for the per-step rows into outputTotals and abnormalTotals.
        switch (readRow(q, &outputTotals[d], &abnormalTotals[d])) {
        case Read::Found:
            unread_.remove(name);
            break;
        case Read::Missing:
            unread_.remove(name);
            missing << d;
            break;
        case Read::Failed:
            unread_.insert(name);
            ok = false;
            break;
        }
    }
    q.finish();
    // The missing total rows are inserted even when another read failed, as in load.
    return (missing.isEmpty() || insertTotalRows(missing)) && ok;
}

bool ResStatisticsParam::loadPlan()
{
    if (!ensureOpen())
        return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select value1 from resstatistics where name = 'plan'"))) {
        // Not a missing row: the plan in memory stays, nothing is inserted.
        qWarning() << "statistics: plan not read:" << q.lastError().text();
        return false;
    }
    if (q.next()) {
        // Only the stored plan changes; the plan on show (curPlan) stays as it was.
        plan = stats::parseCount(q.value(0).toString());
        return true;
    }
    q.finish();
    // No plan row: the stored and shown plans both become 0, and insertPlan writes that 0.
    plan = 0;
    curPlan = plan;
    return insertPlan();
}

bool ResStatisticsParam::save(int step, int camera)
{
    const QList<std::pair<int, int>> pairs = pairsOf(step, camera);
    if (pairs.isEmpty() || !ensureOpen())
        return false;
    bool skipped = false;
    // false when any row was skipped, although the rows that were written are still committed.
    return inTransaction([&] { return saveRows(pairs, &skipped); }) && !skipped;
}

bool ResStatisticsParam::saveRows(const QList<std::pair<int, int>>& pairs, bool* skipped)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("update resstatistics set value1 = :value1, value2 = :value2 where name = :name"));
    for (const auto& [c, d] : pairs) {
        const QString name = cameraRow(c, d);
        // Writing memory over a row that was never read would replace its stored counts with zeros
        // or stale values.
        if (unread_.contains(name)) {
            *skipped = true; // its stored counts are not in memory: never overwritten
            continue;
        }
        q.bindValue(QStringLiteral(":value1"), stats::seriesText(outputCounts[c][d]));
        q.bindValue(QStringLiteral(":value2"), stats::seriesText(abnormalCounts[c][d]));
        q.bindValue(QStringLiteral(":name"), name);
        // The first failed update ends the work and the whole transaction is rolled back.
        if (!q.exec())
            return false;
    }
    return true;
}

bool ResStatisticsParam::saveTotal(int step)
{
    const QList<int> steps = stepsOf(step);
    if (steps.isEmpty() || !ensureOpen())
        return false;
    bool skipped = false;
    return inTransaction([&] { return saveTotalRows(steps, &skipped); }) && !skipped;
}

bool ResStatisticsParam::saveTotalRows(const QList<int>& steps, bool* skipped)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("update resstatistics set value1 = :value1, value2 = :value2 where name = :name"));
    for (int d : steps) {
        const QString name = totalRow(d);
        // Same skip rule as saveRows, for the total rows.
        if (unread_.contains(name)) {
            *skipped = true;
            continue;
        }
        q.bindValue(QStringLiteral(":value1"), stats::seriesText(outputTotals[d]));
        q.bindValue(QStringLiteral(":value2"), stats::seriesText(abnormalTotals[d]));
        q.bindValue(QStringLiteral(":name"), name);
        if (!q.exec())
            return false;
    }
    return true;
}

bool ResStatisticsParam::savePlan()
{
    if (!ensureOpen())
        return false;
    return inTransaction([&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update resstatistics set value1 = :value1 where name = 'plan'"));
        q.bindValue(QStringLiteral(":value1"), QString::number(plan));
        return q.exec() && q.numRowsAffected() == 1; // no plan row: nothing was stored
    });
}

bool ResStatisticsParam::insert(int step, int camera)
{
    const QList<std::pair<int, int>> pairs = pairsOf(step, camera);
    if (pairs.isEmpty() || !ensureOpen())
        return false;
    return insertRows(pairs);
}

// A row that is already there keeps what it holds (its insert is refused by
// the key and the others go on).
bool ResStatisticsParam::insertRows(const QList<std::pair<int, int>>& pairs)
{
    return inTransaction([&] {
        QSqlQuery q(db);
        // "or ignore" means a duplicate key leaves the stored row unchanged without failing the
        // transaction.
        q.prepare(QStringLiteral("insert or ignore into resstatistics values(:name, :value1, :value2)"));
        for (const auto& [c, d] : pairs) {
            q.bindValue(QStringLiteral(":name"), cameraRow(c, d));
            q.bindValue(QStringLiteral(":value1"), stats::seriesText(outputCounts[c][d]));
            q.bindValue(QStringLiteral(":value2"), stats::seriesText(abnormalCounts[c][d]));
            if (!q.exec())
                return false;
        }
        return true;
    });
}

bool ResStatisticsParam::insertTotal(int step)
{
    const QList<int> steps = stepsOf(step);
    if (steps.isEmpty() || !ensureOpen())
        return false;
    return insertTotalRows(steps);
}

bool ResStatisticsParam::insertTotalRows(const QList<int>& steps)
{
    return inTransaction([&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert or ignore into resstatistics values(:name, :value1, :value2)"));
        for (int d : steps) {
            q.bindValue(QStringLiteral(":name"), totalRow(d));
            q.bindValue(QStringLiteral(":value1"), stats::seriesText(outputTotals[d]));
            q.bindValue(QStringLiteral(":value2"), stats::seriesText(abnormalTotals[d]));
            if (!q.exec())
                return false;
        }
        return true;
    });
}

// Inserts the shown plan (curPlan), not plan. An existing plan row keeps its value.
bool ResStatisticsParam::insertPlan()
{
    if (!ensureOpen())
        return false;
    return inTransaction([&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert or ignore into resstatistics values('plan', :value1, '')"));
        q.bindValue(QStringLiteral(":value1"), QString::number(curPlan));
        return q.exec();
    });
}

// For example, a stored plan of 100, a value of 120 and a failed save leave plan at 100. curPlan
// is never touched here.
bool ResStatisticsParam::setCurPlan(int value)
{
    const int stored = plan;
    plan = value;
    if (savePlan())
        return true;
    plan = stored; // memory keeps what the disk has
    return false;
}

// Sets only the plan on show, for example an archived day's plan on the page.
void ResStatisticsParam::setPlan(int value) { curPlan = value; }
// The shown plan becomes the live one again, as when the page returns to today.
void ResStatisticsParam::setPlan() { curPlan = plan; }

// Points the shift sums at one step's totals. An out-of-range step leaves the previous selection.
void ResStatisticsParam::setFindResAll(int step)
{
    if (!validUnit(step))
        return;
    findOutput = outputTotals[step];
    findAbnormal = abnormalTotals[step];
    clcCount();
}

void ResStatisticsParam::setFindRes(QList<int> output, QList<int> abnormal)
{
    findOutput = output;
    findAbnormal = abnormal;
    clcCount();
}

// The arrays are indexed [camera][step], hence the swapped order against the arguments.
void ResStatisticsParam::setFindRes(int step, int camera)
{
    if (!validUnit(step) || !validUnit(camera))
        return;
    findOutput = outputCounts[camera][step];
    findAbnormal = abnormalCounts[camera][step];
    clcCount();
}

// Recomputes the six cached sums from the selected series, which getCount then returns.
void ResStatisticsParam::clcCount()
{
    const stats::ShiftSums out = stats::shiftSums(findOutput);
    const stats::ShiftSums ab = stats::shiftSums(findAbnormal);
    morningOutput = out.morning;
    nightOutput = out.night;
    dayOutput = out.day;
    morningAbnormal = ab.morning;
    nightAbnormal = ab.night;
    dayAbnormal = ab.day;
}

int ResStatisticsParam::getCount(ShiftType shift, bool output) const
{
    switch (shift) {
    case MorningShift:
        return output ? morningOutput : morningAbnormal;
    case NightShift:
        return output ? nightOutput : nightAbnormal;
    case WholeDay:
        return output ? dayOutput : dayAbnormal;
    }
    // Reached only for a value outside the enum.
    return 0;
}

// The morning is the first kShiftSlots slots and the night the next kShiftSlots. QList::mid
// clamps, so a short series gives a shorter result.
QList<int> ResStatisticsParam::getRes(ShiftType shift, bool output) const
{
    const QList<int>& series = output ? findOutput : findAbnormal;
    switch (shift) {
    case MorningShift:
        return series.mid(0, stats::kShiftSlots);
    case NightShift:
        return series.mid(stats::kShiftSlots, stats::kShiftSlots);
    case WholeDay:
        return series;
    }
    return {};
}

// For example, add(5, true, 2, 3) increments outputCounts[3][2][5] and then saves step 2 for every
// camera. The increment stays in memory even when the save fails.
bool ResStatisticsParam::add(int slot, bool output, int step, int camera)
{
    if (slot < 0 || slot >= stats::kSlots || !validUnit(step) || !validUnit(camera))
        return false;
    ++(output ? outputCounts : abnormalCounts)[camera][step][slot];
    return save(step, stats::kAll);
}

bool ResStatisticsParam::addTotal(int slot, bool output, int step)
{
    if (slot < 0 || slot >= stats::kSlots || !validUnit(step))
        return false;
    ++(output ? outputTotals : abnormalTotals)[step][slot];
    const bool saved = saveTotal(step);
    // The page may not exist or may be another widget. The qobject_cast then gives null, and no
    // refresh happens.
    auto* page = qobject_cast<StatisticsWidget*>(statshost::page());
    if (page && page->isToday()) {
        // Today's view shows step 1 totals, so the selection is refreshed before the page redraws.
        setFindResAll(1);
        page->updateData();
    }
    return saved;
}

// Memory only: nothing is written until a save. For example, flags 3 clears both series and flags
// 1 only the output.
void ResStatisticsParam::reset(int flags, int step, int camera)
{
    for (const auto& [c, d] : pairsOf(step, camera)) {
        if (flags & 1)
            outputCounts[c][d] = stats::zeroSeries();
        if (flags & 2)
            abnormalCounts[c][d] = stats::zeroSeries();
    }
}

void ResStatisticsParam::resetTotal(int flags, int step)
{
    for (int d : stepsOf(step)) {
        if (flags & 1)
            outputTotals[d] = stats::zeroSeries();
        if (flags & 2)
            abnormalTotals[d] = stats::zeroSeries();
    }
}

bool ResStatisticsParam::nextDay(const QString& newDate)
{
    // The finished day, written whole in one transaction.
    bool skipped = false;
    // Best-effort: its result does not stop the archiving.
    if (ensureOpen())
        inTransaction([&] {
            return saveRows(pairsOf(stats::kAll, stats::kAll), &skipped)
                && saveTotalRows(stepsOf(stats::kAll), &skipped);
        });
    // Archived under the store's own date: the production time may not have
    // moved since the start.
    db.close();

    const QString live = QString::fromLatin1(kFile);
    const QString folder = statshost::archiveFolder();
    // For example, curDate "2024-03-01" gives archiveFolder()/2024-03-01.db.
    const QString archive = folder + QStringLiteral("/") + curDate + QStringLiteral(".db");
    QDir().mkpath(folder);
    // A journal a cut write left belongs to this file: rolled back here, it
    // neither goes into the archive unapplied nor stays behind to be applied
    // to the new day's file. A day archived twice keeps its last archive.
    if (!dbfiles::settle(live) || !dbfiles::remove(archive) || !dbfiles::move(live, archive)) {
        qWarning() << "statistics of" << curDate << "could not be archived to" << archive;
        // Set until an archive succeeds, so repeated calls from the caller do not stack warnings.
        if (!archiveRefusalShown_) { // the caller retries: told once
            archiveRefusalShown_ = true;
            const QString text = LanStr(kRowNotArchived).arg(curDate);
            host::insertRecord(text);
            host::showWarningLater(text);
        }
        // The live file stays under its name and is reopened, so counting goes on and the next
        // call tries again.
        usable_ = ensureOpen();
        return false;
    }
    archiveRefusalShown_ = false;
    // The archive and the free name reach the disk before the new file.
    const bool synced = syncFolder(folder) && syncFolder(QStringLiteral("."));
    // Reported once even if the later sync also fails, because of the synced check below.
    if (!synced)
        reportUnsynced(live);
    // With no template, ensureOpen below creates an empty file and its table instead.
    if (QFileInfo::exists(QLatin1String(kTemplate))) {
        if (!dbfiles::copy(QLatin1String(kTemplate), live))
            qWarning() << "statistics template not copied; the new day starts in a new database";
        else if (!syncFolder(QStringLiteral(".")) && synced)
            reportUnsynced(live);
    }
    curDate = newDate;
    // Without clearing, rows that failed to read on the old day would be skipped in every save of
    // the new one.
    unread_.clear(); // the new day's rows start from zero, in memory as on disk
    reset(3, stats::kAll, stats::kAll);
    resetTotal(3, stats::kAll);
    usable_ = ensureOpen();
    // Rows copied from the template are kept by "insert or ignore"; only rows that are absent are
    // added from the zeroed memory.
    insert(stats::kAll, stats::kAll);
    insertTotal(stats::kAll);
    insertPlan();
    return usable_;
}
