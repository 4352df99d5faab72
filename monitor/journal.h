#pragma once
// The operation journal "RECORD.db" (one day, archived into ./RECORD at the
// change of date) and the per-camera cycle counters kept in "count.txt".
#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

extern int gAllNum[8];  // cycles judged per camera
extern int gFailNum[8]; // NG cycles per camera

// What the operator is told when the journal fails (text rows).
namespace journaltext {
constexpr int kRecordNotStored = 1760;  // a record could not be written
constexpr int kDayNotArchived = 1762;   // %1 the day whose journal stays current
constexpr int kDateNotSaved = 1763;     // "time.txt" could not be written
constexpr int kDayChangeFinished = 1890; // a change of day cut by a power failure, completed at start
constexpr int kDayChangeStuck = 1891;    // the same, neither completed nor undone: %1 the file left
constexpr int kMoveUnsynced = 1893;      // %1 the file whose move the disk did not confirm
constexpr int kTrialArchived = 1785;     // a panel's first start: %1 the trial's archived journal
constexpr int kTrialNotArchived = 1786;  // the same, refused by the disk: retried at the next start
constexpr int kTrialStatisticsArchived = 1787; // the same with statistics: %1 the journal, %2 the statistics
constexpr int kPanelNotMarked = 2105;    // a panel's start could not mark its folder: %1 the mark
} // namespace journaltext

// One row of the journal: when it was asked for, the level text, the text.
struct JournalRow {
    QDateTime when;
    QString level;
    QString text;
    // When given, stored in the same commit as the row (kJournaledNotes):
    // whoever wrote the row's text elsewhere knows it journaled.
    QString key = QString();
};

// The journal's tables and files, used from one thread at a time: the
// monitor's journal writer (monitor/journalwriter.h) holds one on its
// thread, which owns the connection.
class OperationJournal {
public:
    static constexpr const char* kConnection = "dbRecord";
    // The new day's journal is made whole under this name, then renamed.
    static constexpr const char* kFreshFile = "RECORD.db.new";

    enum class DayCheck {
        SameDay,
        NewDay,
        NotArchived,  // nothing moved: the old day stays current and is retried
        DateNotSaved, // the new day is current, but "time.txt" still names the old one
    };
    // What the start found of a change of day that a power cut left midway.
    enum class DayRecovery { Nothing, Finished, Undone, Failed };
    // The points of the change of day where tests stand in for a cut.
    enum class DayStep { FreshMade, Archived, DateWritten, TrialCountsZeroed, TrialArchiveNamed, TrialStatisticsArchived,
                         TrialArchived };
    // A trial's start marks its folder with this file; a panel's first
    // start there keeps the trial's journal and counts apart from its own.
    static constexpr const char* kTrialMark = "trial-used.txt";
    enum class TrialArchive { Nothing, Archived, Failed };

    OperationJournal();

    // Reads "time.txt" (or creates it with today's date).
    void InitDate();
    QString recordDate() const { return recordDate_; }

    // Appends one row: time "hh.mm.ss", the level text of userLevel, the text
    // as given (bound, so quotes are kept). False when it could not be stored;
    // a missing "RECORD.db" is never made here as an empty file without table.
    bool InsertRecord(const QString& text, int userLevel);
    // The rows in one transaction (the hook is not told: whoever asked for
    // them told it); false when none of them could be stored.
    bool InsertRows(const std::vector<JournalRow>& rows);
    // Deletes today's rows; false when they are still there.
    bool ClearRecord();
    // Archives yesterday's journal when the date changed. The new day's
    // journal is made whole beside the old one first (from the template, or
    // new when the template is unusable); when it cannot be made, or the
    // old one cannot be moved aside, nothing moves and the next check retries.
    DayCheck SlotCheckDate();
    // Closes the journal connection.
    void Close();

    // At start, before the journal opens: a change of day cut midway is
    // completed from what is on disk (the new day's journal put in place,
    // "time.txt" naming today) or, when the old journal had not moved yet,
    // undone. Kept for dayRecovery().
    DayRecovery RecoverDayChange();
    DayRecovery dayRecovery() const { return dayRecovery_; }

    // At a trial's start, before the journal opens: the folder marked as a
    // trial's (synced). False when the disk refused.
    static bool MarkTrial();
    // At a panel's start, after RecoverDayChange and before the journal
    // opens, in a folder a trial marked: the counts in "count.txt" start at
    // zero, the trial's production statistics are archived into
    // ./ResStatistics and its journal into ./RECORD, each under a name
    // ending "-trial" (`archive` the journal's), the journal replaced by a
    // new one that holds one row saying so, then the mark goes. Each step is redone or skipped by
    // the next start when a cut ends it midway, so the row is written once.
    TrialArchive ArchiveTrial(QString* archive);
    // The last change of day (or its completion at start) was made, but a
    // folder sync after its renames failed: a power cut may still undo it.
    bool dayChangeUnsynced() const { return unsynced_; }

    // Tests stand in for a power cut: called at each step of the change of
    // day; false ends it there, leaving what a cut leaves.
    using DayChangeInterrupt = std::function<bool(DayStep)>;
    static void setDayChangeInterrupt(DayChangeInterrupt interrupt);

    // Level texts for the record (text rows 154, 155, 156).
    static QString LevelText(int userLevel);
    // Whether the journal file holds a row stored with `key` (JournalRow::key).
    // False too when it cannot be read: whoever asks then tells it (again).
    // Opened read-write on a connection of its own, so that a commit a cut
    // left is rolled back, not read as done.
    static bool HoldsKey(const QString& file, const QString& key);

private:
    bool ensureOpen();
    QString recordDate_;
    DayRecovery dayRecovery_ = DayRecovery::Nothing;
    bool unsynced_ = false;
};

// Called with every journaled record (the reporting link hooks in here).
using RecordHook = void (*)(const QDateTime& when, const QString& level, const QString& text);
void setRecordHook(RecordHook hook);
// Tells the hook of a record (when one is set).
void reportRecord(const QDateTime& when, const QString& level, const QString& text);

// The counts in "count.txt" (the newest asked for, written or not).
void CountRead();
// Hands the counts to the small-file writer (platform::smallFiles()), which
// replaces "count.txt" off the GUI thread; a refusal is told through the
// writer's failure notice.
void CountWrite();
