/*
 * Drives OperationJournal on sqlite files in a temporary folder: records of time, level and text,
 * clearing, the day file time.txt, and the change of day that moves RECORD.db into RECORD/<old
 * date>.db under the next free name, with its disk syncs in order. Failures during that change are
 * shown to keep the old day and to be retried. A panel's first start sets a trial's journal,
 * statistics and counts apart, and the count.txt counters gAllNum and gFailNum are read, written
 * and held mid-write. The fixture's manual clock makes "today" 2026-05-04 at 09:05:07, and each
 * journal test starts from RECORD.db copied from the empty template RECORDNULL.db.
 */
#include "monitor/journal.h"
#include "params/programfolder.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "platform/clock.h"
#include "platform/filesync.h"
#include "platform/latestfilewriter.h"
#include "testenv.h"
#include "../platform/syncrecorder.h"

#include <QDir>
#include <QFileInfo>
#include <cctype>
#include <functional>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>
#include <memory>

namespace {

// One journal row as rowsOf reads it: the recordpassword column holds the level's text, and
// remarks holds the record's text.
struct Row {
    QString time, level, text;
};

QList<Row> rowsOf(const QString& path)
{
    QList<Row> rows;
    // A connection of its own, "peek", so the journal's connection is left as it is.
    OpenSqlite("peek", path);
    {
        // The query lives in its own block, so it is gone before the connection is closed.
        QSqlQuery q(QSqlDatabase::database("peek"));
        q.exec("select recordtime, recordpassword, remarks from RECORD");
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    }
    CloseSqlite("peek");
    return rows;
}

void writeFile(const QString& name, const QByteArray& data)
{
    QFile f(name);
    // ASSERT_TRUE in a void helper returns only from the helper; the test goes on and fails on the
    // file's contents.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& name)
{
    QFile f(name);
    // A missing or unreadable file reads as an empty array, so a comparison fails instead of
    // crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Journal : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        LoadTextTable();
        // Installed before anything reads the date.
        platform::Clock::setInstance(&clock);
        ASSERT_TRUE(CreateRecordDatabase("RECORDNULL.db"));
        // The template is kept beside the live journal, since the change of day makes the new
        // day's journal from it.
        ASSERT_TRUE(QFile::copy("RECORDNULL.db", "RECORD.db"));
    }
    void TearDown() override
    {
        // Closed before the clock is removed and the folder deleted.
        journal.Close();
        platform::Clock::setInstance(nullptr);
        InTempFolder::TearDown();
    }
    platform::ManualClock clock{QDateTime(QDate(2026, 5, 4), QTime(9, 5, 7))};
    OperationJournal journal;
};

} // namespace

TEST_F(Journal, RecordHoldsTimeLevelAndTheTextAsTyped)
{
    const int lan = gLan;
    // Level texts are compared with language 1 of gaLanStr.
    gLan = 1;
    // Quotes and SQL in the text come back as typed: the text is never run as part of the
    // statement.
    ASSERT_TRUE(journal.InsertRecord("service's \"check\"; DROP TABLE RECORD;--", 2));
    ASSERT_TRUE(journal.InsertRecord(QString::fromUtf8("操作员"), 1));
    ASSERT_TRUE(journal.InsertRecord("nobody", 0));
    journal.Close();
    const QList<Row> rows = rowsOf("RECORD.db");
    // The language is restored before any ASSERT can return early and leave it changed.
    gLan = lan;
    ASSERT_EQ(rows.size(), 3);
    // The time is stored as hh.mm.ss: 09:05:07 reads "09.05.07".
    EXPECT_EQ(rows[0].time, "09.05.07");
    // Level 2 stores gaLanStr[154], level 1 [155] and level 0 [156].
    EXPECT_EQ(rows[0].level, gaLanStr[154][1]);
    EXPECT_EQ(rows[0].text, "service's \"check\"; DROP TABLE RECORD;--");
    EXPECT_EQ(rows[1].level, gaLanStr[155][1]);
    EXPECT_EQ(rows[1].text, QString::fromUtf8("操作员"));
    EXPECT_EQ(rows[2].level, gaLanStr[156][1]);
}

TEST_F(Journal, ClearRecordEmptiesToday)
{
    journal.InsertRecord("a", 0);
    ASSERT_TRUE(journal.ClearRecord());
    journal.Close();
    EXPECT_TRUE(rowsOf("RECORD.db").isEmpty());
}

TEST_F(Journal, DateFileIsCreatedWithToday)
{
    // With no time.txt, today's date is taken and written.
    journal.InitDate();
    EXPECT_EQ(journal.recordDate(), "2026-05-04");
    // smallFiles writes later, so it is flushed before the file is read.
    platform::smallFiles().flush();
    EXPECT_EQ(readFile("time.txt"), QByteArray("2026-05-04"));
    // Text after the date is ignored: "2026-05-01 trailing" gives 2026-05-01.
    writeFile("time.txt", "2026-05-01 trailing");
    OperationJournal again;
    // A second journal takes the date already on file, not today.
    again.InitDate();
    EXPECT_EQ(again.recordDate(), "2026-05-01");
}

TEST_F(Journal, NewDayArchivesYesterdayAndStartsEmpty)
{
    // The day on file is yesterday, so the next check is a change of day.
    writeFile("time.txt", "2026-05-03");
    journal.InitDate();
    journal.InsertRecord("yesterday's work", 1);
    journal.SlotCheckDate();
    EXPECT_EQ(journal.recordDate(), "2026-05-04");
    platform::smallFiles().flush();
    EXPECT_EQ(readFile("time.txt"), QByteArray("2026-05-04"));
    // The archive is named after the old day, not the new one.
    const QList<Row> archived = rowsOf("RECORD/2026-05-03.db");
    ASSERT_EQ(archived.size(), 1);
    EXPECT_EQ(archived[0].text, "yesterday's work");
    EXPECT_TRUE(rowsOf("RECORD.db").isEmpty());
    ASSERT_TRUE(journal.InsertRecord("today", 0)); // reopens the fresh journal
    // A second check on the same day moves nothing, so the record stays in RECORD.db.
    journal.SlotCheckDate();                       // same day: nothing moves
    journal.Close();
    EXPECT_EQ(rowsOf("RECORD.db").size(), 1);
    EXPECT_TRUE(testenv::commands().calls().isEmpty()) << "no shell is needed for the archive";
}

// Whatever holds the archive's name (an archive, or a journal left without
// its file) is never overwritten nor applied to the day's journal: the day
// goes under the next free name.
TEST_F(Journal, AnArchiveNameThatIsTakenIsNeverOverwritten)
{
    // Eight fixed bytes followed by 1016 'j' bytes, 1024 in all; the check compares them byte for
    // byte.
    const QByteArray strayJournal = QByteArray("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + QByteArray(1016, 'j');
    struct Case {
        const char* name;
        std::function<void()> take;
        std::function<void()> check; // what held the name is as it was
    };
    const Case cases[] = {
        {"an archive",
         [] {
             // An earlier archive with one row of its own holds the name.
             ASSERT_TRUE(CreateRecordDatabase("RECORD/2026-05-03.db"));
             OpenSqlite("old", "RECORD/2026-05-03.db");
             QSqlQuery(QSqlDatabase::database("old")).exec("insert into RECORD values('1','2','first archive')");
             CloseSqlite("old");
         },
         [] { EXPECT_EQ(rowsOf("RECORD/2026-05-03.db")[0].text, "first archive"); }},
        {"a journal without its file", [&] { writeFile("RECORD/2026-05-03.db-journal", strayJournal); },
         [&] {
             // No database is made beside the stray journal.
             EXPECT_FALSE(QFileInfo::exists("RECORD/2026-05-03.db"));
             EXPECT_EQ(readFile("RECORD/2026-05-03.db-journal"), strayJournal);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty RECORD folder.
        QDir("RECORD").removeRecursively();
        QDir().mkpath("RECORD");
        c.take();
        writeFile("time.txt", "2026-05-03");
        OperationJournal day;
        day.InitDate();
        ASSERT_TRUE(day.InsertRecord("second journal", 0));
        EXPECT_EQ(day.SlotCheckDate(), OperationJournal::DayCheck::NewDay);
        day.Close();
        c.check();
        // The taken name pushes the day to the "_1" suffix.
        ASSERT_EQ(rowsOf("RECORD/2026-05-03_1.db").size(), 1);
        EXPECT_EQ(rowsOf("RECORD/2026-05-03_1.db")[0].text, "second journal");
        EXPECT_TRUE(rowsOf("RECORD.db").isEmpty());
        // The live journal is put back from the template for the next case.
        ASSERT_TRUE(QFile::remove("RECORD.db"));
        ASSERT_TRUE(QFile::copy("RECORDNULL.db", "RECORD.db"));
    }
}

// The new day's journal is on the disk whole before its name, and every
// rename of the change reaches the disk with its folder.
TEST_F(Journal, TheChangeOfDayReachesTheDiskInOrder)
{
    writeFile("time.txt", "2026-05-03");
    journal.InitDate();
    ASSERT_TRUE(journal.InsertRecord("yesterday's work", 1));
    // Only the syncs and renames of the change of day are recorded.
    SyncRecorder rec;
    ASSERT_EQ(journal.SlotCheckDate(), OperationJournal::DayCheck::NewDay);
    const std::string steps = rec.steps().join('\n').toStdString();
    EXPECT_TRUE(rec.durable(OperationJournal::kFreshFile)) << steps;
    EXPECT_TRUE(rec.durable("RECORD.db")) << steps;
    EXPECT_TRUE(rec.durable("time.txt")) << steps;
    // A rename is recorded as "rename <target> <- <source>" with absolute paths.
    const QString archived = "rename " + QFileInfo("RECORD/2026-05-03.db").absoluteFilePath() + " <- "
        + QFileInfo("RECORD.db").absoluteFilePath();
    const int at = rec.steps().indexOf(archived);
    ASSERT_GE(at, 0) << steps;
    // The RECORD folder is synced at some point after the archive's rename, so the rename itself
    // reaches the disk.
    EXPECT_TRUE(rec.steps().mid(at).contains("folder " + QFileInfo("RECORD").absoluteFilePath())) << steps;
    // Hidden files are listed too, so a leftover temporary or fresh journal would show.
    QStringList files = QDir().entryList(QDir::Files | QDir::Hidden);
    files.sort();
    EXPECT_EQ(files, (QStringList{"RECORD.db", "RECORDNULL.db", "time.txt"})) << "nothing left beside them";
}

TEST_F(Journal, AJournalThatCannotBeArchivedKeepsItsDayAndIsRetried)
{
    writeFile("time.txt", "2026-05-03");
    // A plain file named RECORD keeps the archive folder from being made.
    writeFile("RECORD", "a file where the archive folder belongs");
    journal.InitDate();
    journal.InsertRecord("must not be lost", 0);
    journal.SlotCheckDate();
    // The archive failed, so the day on file and the live records stay yesterday's.
    EXPECT_EQ(journal.recordDate(), "2026-05-03");
    EXPECT_EQ(readFile("time.txt"), QByteArray("2026-05-03"));
    ASSERT_EQ(rowsOf("RECORD.db").size(), 1);
    EXPECT_FALSE(QFile::exists(OperationJournal::kFreshFile)) << "the new day's journal made for it is gone again";

    // With the obstacle gone, the next check archives the same records.
    QFile::remove("RECORD");
    journal.SlotCheckDate();
    EXPECT_EQ(journal.recordDate(), "2026-05-04");
    ASSERT_EQ(rowsOf("RECORD/2026-05-03.db").size(), 1);
    EXPECT_EQ(rowsOf("RECORD/2026-05-03.db")[0].text, "must not be lost");
}

TEST_F(Journal, MissingTemplateStillGivesAWorkingJournal)
{
    // The template is gone before the change of day makes the new journal from it.
    QFile::remove("RECORDNULL.db");
    writeFile("time.txt", "2026-05-03");
    journal.InitDate();
    journal.SlotCheckDate();
    EXPECT_TRUE(journal.InsertRecord("after a lost template", 0));
}

// What the journal cannot do it refuses: a refused write or delete is not
// reported as done, and a missing journal is not made as an empty file
// without its table (which every later check would take for a journal).
TEST_F(Journal, RefusedWritesAreReportedAndMakeNothing)
{
    ASSERT_TRUE(journal.InsertRecord("kept", 0));
    // query_only on the journal's own connection makes every write fail from here on.
    QSqlQuery(QSqlDatabase::database(OperationJournal::kConnection)).exec("PRAGMA query_only=1");
    EXPECT_FALSE(journal.InsertRecord("refused", 0));
    EXPECT_FALSE(journal.ClearRecord());
    journal.Close();
    ASSERT_EQ(rowsOf("RECORD.db").size(), 1);
    EXPECT_EQ(rowsOf("RECORD.db")[0].text, "kept");

    // With the journal's file gone, neither call may create a new one.
    QFile::remove("RECORD.db");
    EXPECT_FALSE(journal.InsertRecord("nowhere", 0));
    EXPECT_FALSE(journal.ClearRecord());
    EXPECT_FALSE(QFile::exists("RECORD.db"));
}

// One way the change of day can fail: what prepare breaks, the result expected, whether the day
// still moved on, and what clear undoes before the retry.
struct DayCase {
    const char* name;
    std::function<void()> prepare;     // after yesterday's record
    OperationJournal::DayCheck result;
    bool rotated;
    std::function<void()> clear;       // when set: the next check goes through
};

// Takes the Journal fixture's clock and journal files for each parameter.
class DayChange : public Journal, public ::testing::WithParamInterface<DayCase> {};

// The new day's journal is made whole beside the old one before anything
// moves: whatever fails, yesterday's records are either current or archived,
// never lost, and the journal in place is always one that takes records.
TEST_P(DayChange, TheNewJournalIsWholeBeforeAnythingMoves)
{
    const DayCase& c = GetParam();
    writeFile("time.txt", "2026-05-03");
    journal.InitDate();
    ASSERT_TRUE(journal.InsertRecord("yesterday's work", 1));
    c.prepare();
    EXPECT_EQ(journal.SlotCheckDate(), c.result);
    // isFile rather than exists, since one case leaves a folder on purpose under that name.
    EXPECT_FALSE(QFileInfo(OperationJournal::kFreshFile).isFile()) << "no half-made journal is left";
    if (c.rotated) {
        EXPECT_EQ(journal.recordDate(), "2026-05-04");
        ASSERT_EQ(rowsOf("RECORD/2026-05-03.db").size(), 1);
        EXPECT_TRUE(journal.InsertRecord("today", 0)) << "the new journal takes records";
        journal.Close();
        EXPECT_EQ(rowsOf("RECORD.db").size(), 1);
        return;
    }
    // Not rotated: yesterday's date, file and journal stay in place and still take records.
    EXPECT_EQ(journal.recordDate(), "2026-05-03");
    EXPECT_EQ(readFile("time.txt"), QByteArray("2026-05-03"));
    EXPECT_FALSE(QFile::exists("RECORD/2026-05-03.db"));
    EXPECT_TRUE(journal.InsertRecord("still yesterday's journal", 0));
    journal.Close();
    EXPECT_EQ(rowsOf("RECORD.db").size(), 2);
    // clear is only set for cases that do not rotate, the only path that calls it.
    c.clear();
    // The retry archives both rows, the earlier one and the one added after the failure.
    EXPECT_EQ(journal.SlotCheckDate(), OperationJournal::DayCheck::NewDay);
    EXPECT_EQ(rowsOf("RECORD/2026-05-03.db").size(), 2);
    EXPECT_TRUE(rowsOf("RECORD.db").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DayChange,
    ::testing::Values(
        DayCase{"a damaged template",
                [] {
                    QFile::remove("RECORDNULL.db");
                    // The template is replaced by 4096 'z' bytes, yet the change of day still
                    // rotates.
                    writeFile("RECORDNULL.db", QByteArray(4096, 'z'));
                },
                OperationJournal::DayCheck::NewDay, true, nullptr},
        DayCase{"a folder where the new journal is made",
                [] { QDir().mkpath(QString(OperationJournal::kFreshFile) + "/in the way"); },
                OperationJournal::DayCheck::NotArchived, false,
                [] { QDir(OperationJournal::kFreshFile).removeRecursively(); }},
        DayCase{"a folder where the day file belongs",
                [] {
                    QFile::remove("time.txt");
                    // A folder stands where time.txt belongs: the journal rotates, but the result
                    // is DateNotSaved.
                    QDir().mkpath("time.txt/in the way");
                },
                OperationJournal::DayCheck::DateNotSaved, true, nullptr}),
    [](const ::testing::TestParamInfo<DayCase>& i) {
        std::string n;
        for (const char* p = i.param.name; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST_F(Journal, RecordHookSeesEveryRecord)
{
    // Static, so the capture-free lambda can reach it.
    static QStringList seen;
    seen.clear();
    setRecordHook([](const QDateTime& when, const QString& level, const QString& text) {
        seen << when.toString("yyyy-MM-dd hh:mm:ss") + '|' + level + '|' + text;
    });
    journal.InsertRecord("x", 2);
    // The hook is removed before the checks, so a failing check leaves no hook behind.
    setRecordHook(nullptr);
    ASSERT_EQ(seen.size(), 1);
    // The hook gets the clock's time, the level's text and the text as given.
    EXPECT_EQ(seen[0], "2026-05-04 09:05:07|" + OperationJournal::LevelText(2) + "|x");
}

struct CountCase {
    const char* name;
    // The file holds pairs of all and fail counts for cameras 0 to 7, 16 numbers in all.
    QByteArray file; // empty: no file
    int all0, fail0, all7, fail7;
};

class Counters : public InTempFolder, public ::testing::WithParamInterface<CountCase> {};

TEST_P(Counters, ReadTable)
{
    const CountCase& c = GetParam();
    // Filled with 99, so every value checked must have been set by CountRead.
    std::fill(gAllNum, gAllNum + 8, 99);
    std::fill(gFailNum, gFailNum + 8, 99);
    if (!c.file.isEmpty())
        writeFile("count.txt", c.file);
    CountRead();
    EXPECT_EQ(gAllNum[0], c.all0) << c.name;
    EXPECT_EQ(gFailNum[0], c.fail0) << c.name;
    EXPECT_EQ(gAllNum[7], c.all7) << c.name;
    EXPECT_EQ(gFailNum[7], c.fail7) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Counters,
    ::testing::Values(CountCase{"five and one", "5 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ", 5, 1, 0, 0},
                      CountCase{"last camera", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 12 3 ", 0, 0, 12, 3},
                      CountCase{"too large", "200000000 100000000 0 0 0 0 0 0 0 0 0 0 0 0 0 0", 0, 100000000, 0, 0},
                      CountCase{"negative", "-4 2", 0, 2, 0, 0},
                      CountCase{"short file", "7", 7, 0, 0, 0},
                      CountCase{"garbage", "abc 5", 0, 0, 0, 0},
                      CountCase{"no file", "", 0, 0, 0, 0}));

TEST_F(InTempFolder, CounterFileFormat)
{
    for (int i = 0; i < 8; ++i) {
        // Camera i gets i * 10 in all and i failed.
        gAllNum[i] = i * 10;
        gFailNum[i] = i;
    }
    CountWrite();
    platform::smallFiles().flush();
    // Pairs in camera order, each number followed by a space.
    EXPECT_EQ(readFile("count.txt"), QByteArray("0 0 10 1 20 2 30 3 40 4 50 5 60 6 70 7 "));
    // Only gAllNum is cleared; the read must bring 60 back for camera 6.
    std::fill(gAllNum, gAllNum + 8, 0);
    CountRead();
    EXPECT_EQ(gAllNum[6], 60);
    EXPECT_EQ(gFailNum[6], 6);
}

// A counter write under way: the file on the disk keeps the old counts,
// whole, until the new ones are in place, and a read sees the newest.
TEST_F(InTempFolder, ACounterWriteUnderWayKeepsTheOldCountsWholeAndReadsSeeTheNewest)
{
    std::fill(gAllNum, gAllNum + 8, 0);
    std::fill(gFailNum, gFailNum + 8, 0);
    gAllNum[0] = 5;
    gFailNum[0] = 1;
    CountWrite();
    platform::smallFiles().flush();
    const QByteArray old = readFile("count.txt");

    // The write stops when it reaches the path holding "/.count.txt.", the temporary file, until
    // it is released.
    auto write = std::make_unique<HeldWrite>("/.count.txt.");
    gAllNum[0] = 6;
    CountWrite();
    // Waits up to 5000 ms for the write to reach that point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return write->held(); }, 5000));
    EXPECT_EQ(readFile("count.txt"), old) << "the old counts stay whole while the new ones are written";
    gAllNum[0] = 7;
    CountWrite(); // replaces the one not yet done
    gAllNum[0] = 0;
    // The read sees the newest counts asked for, 7 and 1, while the disk still holds 5 and 1.
    CountRead();
    EXPECT_EQ(gAllNum[0], 7) << "the newest counts asked for";
    EXPECT_EQ(gFailNum[0], 1);

    write->release();
    platform::smallFiles().flush();
    write.reset();
    // After the release, only the newest counts reach the file; the write of 6 never lands.
    EXPECT_EQ(readFile("count.txt"), QByteArray("7 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"count.txt"}) << "no temporary file left";
}

// A trial's journal, statistics and counts stay the trial's: a panel's first
// start in its folder archives the journal and the production statistics as
// the trial's, starts the counts at zero and says so in one row of the new
// journal. Cut at any step, the next start completes it: one archive of each
// with the trial's rows, one row, zeros, no statistics left live, and no
// change of day told for it.
TEST_F(Journal, APanelsFirstStartSetsTheTrialsJournalAndCountsApart)
{
    using Step = OperationJournal::DayStep;
    // With cut set, the first start stops at step `at`; every case then checks the finished
    // result.
    const struct {
        const char* name;
        bool cut;
        Step at;
        bool statistics; // the trial left production statistics
    } cases[] = {
        {"no cut", false, Step::TrialCountsZeroed, true},
        {"no cut, no statistics", false, Step::TrialCountsZeroed, false},
        {"cut after the counts", true, Step::TrialCountsZeroed, true},
        {"cut after the archives were named", true, Step::TrialArchiveNamed, true},
        {"cut after the statistics moved", true, Step::TrialStatisticsArchived, true},
        {"cut after the trial's journal moved", true, Step::TrialArchived, true},
    };
    // Both archives are named with today's date and "-trial".
    const QString journalArchive = "RECORD/2026-05-04-trial.db";
    const QString statsArchive = "ResStatistics/2026-05-04-trial.db";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without archives, journal or statistics, with counts of 12 and 3 for
        // camera 0.
        QDir("RECORD").removeRecursively();
        QDir("ResStatistics").removeRecursively();
        QFile::remove("RECORD.db");
        QFile::remove("ResStatistics.db");
        ASSERT_TRUE(QFile::copy("RECORDNULL.db", "RECORD.db"));
        writeFile("time.txt", "2026-05-04");
        writeFile("count.txt", "12 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
        if (c.statistics) {
            ASSERT_TRUE(testenv::sqlExec("ResStatistics.db", "create table plan(value)"));
            ASSERT_TRUE(testenv::sqlExec("ResStatistics.db", "insert into plan values(4321)"));
        }
        {
            OperationJournal trial;
            // Marks the folder as a trial's, and the trial then writes one record of its own.
            ASSERT_TRUE(OperationJournal::MarkTrial());
            ASSERT_TRUE(trial.InsertRecord("the trial's power-off", 0));
            trial.Close();
        }
        // Each start is a new journal that first recovers any change of day a cut left half done,
        // then archives the trial.
        auto nextStart = [] {
            OperationJournal start;
            // Its new journal put in place after a cut is no change of day.
            EXPECT_NE(start.RecoverDayChange(), OperationJournal::DayRecovery::Finished);
            return start.ArchiveTrial(nullptr);
        };
        if (c.cut) {
            // The interrupt returns false only at step c.at, which stops the start there.
            OperationJournal::setDayChangeInterrupt([&](Step s) { return s != c.at; });
            EXPECT_EQ(nextStart(), OperationJournal::TrialArchive::Failed);
            OperationJournal::setDayChangeInterrupt(nullptr);
        }
        EXPECT_EQ(nextStart(), OperationJournal::TrialArchive::Archived);
        // A third start finds nothing to do, since the mark is gone.
        EXPECT_EQ(nextStart(), OperationJournal::TrialArchive::Nothing) << "once";
        EXPECT_FALSE(QFile::exists(OperationJournal::kTrialMark));
        EXPECT_EQ(QDir("RECORD").entryList(QDir::Files), QStringList{"2026-05-04-trial.db"});
        const QList<Row> archived = rowsOf(journalArchive);
        ASSERT_EQ(archived.size(), 1);
        EXPECT_EQ(archived[0].text, "the trial's power-off");
        const QList<Row> now = rowsOf("RECORD.db");
        ASSERT_EQ(now.size(), 1);
        // With statistics, the row names both archives; without them, only the journal's.
        EXPECT_EQ(now[0].text.toStdString(),
                  (c.statistics ? LanStr(journaltext::kTrialStatisticsArchived).arg(journalArchive, statsArchive)
                                : LanStr(journaltext::kTrialArchived).arg(journalArchive))
                      .toStdString());
        EXPECT_EQ(readFile("count.txt"), QByteArray("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
        EXPECT_FALSE(QFileInfo::exists("ResStatistics.db")) << "the panel's store starts its own day";
        if (c.statistics) {
            EXPECT_EQ(QDir("ResStatistics").entryList(QDir::Files), QStringList{"2026-05-04-trial.db"});
            EXPECT_EQ(testenv::sqlColumn(statsArchive, "select value from plan"), QStringList{"4321"});
        } else {
            EXPECT_TRUE(QDir("ResStatistics").entryList(QDir::Files).isEmpty());
        }
    }
}

// A folder no trial marked is left as it is: its journal and counts are the
// panel's own. So is a panel's folder, whatever marked it as a trial's
// since: the stray mark goes, nothing of the panel's is set apart.
TEST_F(Journal, APanelsStartWithoutATrialsMarkKeepsItsJournalAndCounts)
{
    writeFile("count.txt", "12 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
    ASSERT_TRUE(journal.InsertRecord("the panel's own", 0));
    journal.Close();
    for (const bool panelsFolder : {false, true}) {
        SCOPED_TRACE(panelsFolder ? "a trial's mark in a panel's folder" : "no trial's mark");
        if (panelsFolder) {
            // A panel's folder that also carries a trial's mark.
            ASSERT_TRUE(MarkPanelFolder("."));
            writeFile(OperationJournal::kTrialMark, "trial\n");
        }
        OperationJournal start;
        // Nothing is archived, the journal keeps its one row, the counts stay at 12 and 3, and no
        // RECORD folder is made, but the mark is removed.
        EXPECT_EQ(start.ArchiveTrial(nullptr), OperationJournal::TrialArchive::Nothing);
        EXPECT_EQ(rowsOf("RECORD.db").size(), 1);
        EXPECT_EQ(readFile("count.txt"), QByteArray("12 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
        EXPECT_FALSE(QDir("RECORD").exists());
        EXPECT_FALSE(QFile::exists(OperationJournal::kTrialMark));
    }
}
