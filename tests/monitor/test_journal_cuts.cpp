// The change of day after power cuts: a journal left by a cut write, and a
// change of day cut between its steps, then a start.
#include "monitor/journal.h"
#include "monitor/startupdb.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "powercut.h"
#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

QStringList remarksIn(const QString& file)
{
    if (!QFileInfo(file).isFile())
        return {"<missing>"};
    return testenv::sqlColumn(file, "select remarks from RECORD");
}

using testenv::readFile;
using testenv::writeFile;

// Every journal and log SQLite left in the program folder and the archive.
QStringList journalsLeft()
{
    QStringList left;
    QDirIterator it(".", {"*-journal", "*-wal"}, QDir::AllEntries | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next();
    return left;
}

class DayCut : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        LoadTextTable();
        platform::Clock::setInstance(&clock);
        host::Hooks h;
        h.showWarning = [this](const QString& t) { warnings << t; };
        host::install(h);
        ASSERT_TRUE(CreateRecordDatabase("RECORDNULL.db"));
        ASSERT_TRUE(QFile::copy("RECORDNULL.db", "RECORD.db"));
        writeFile("time.txt", "2026-05-03");
        journal.InitDate();
    }
    void TearDown() override
    {
        OperationJournal::setDayChangeInterrupt(nullptr);
        journal.Close();
        CloseSqlite("dbRecord");
        host::install({});
        platform::Clock::setInstance(nullptr);
        InTempFolder::TearDown();
    }
    void yesterday(int rows)
    {
        for (int i = 0; i < rows; ++i)
            ASSERT_TRUE(journal.InsertRecord(QString("yesterday %1").arg(i), 1));
        journal.Close();
    }
    platform::ManualClock clock{QDateTime(QDate(2026, 5, 4), QTime(0, 0, 30))};
    OperationJournal journal;
    QStringList warnings;
};

QStringList yesterdays(int n)
{
    QStringList rows;
    for (int i = 0; i < n; ++i)
        rows << QString("yesterday %1").arg(i);
    return rows;
}

} // namespace

// A record write cut inside its transaction leaves the journal hot; the
// change of day rolls it back into yesterday's file before the rename, so
// the archive holds yesterday's records and the new day starts empty.
TEST_F(DayCut, TheChangeOfDaySettlesAJournalLeftByACutWrite)
{
    yesterday(60);
    ASSERT_TRUE(powercut::cutInsideTransaction(
        "RECORD.db", {"delete from RECORD", "insert into RECORD values('23.59.59', 'Primary', 'never committed')"}));

    EXPECT_EQ(journal.SlotCheckDate(), OperationJournal::DayCheck::NewDay);
    EXPECT_EQ(remarksIn("RECORD/2026-05-03.db"), yesterdays(60));
    EXPECT_EQ(remarksIn("RECORD.db"), QStringList());
    EXPECT_TRUE(journalsLeft().isEmpty()) << journalsLeft().join(' ').toStdString();
}

// A journal that cannot be settled (a folder where it belongs) keeps the
// old day current: nothing moves, and the check is tried again.
TEST_F(DayCut, AJournalThatCannotBeSettledKeepsTheDay)
{
    yesterday(3);
    ASSERT_TRUE(QDir().mkpath("RECORD.db-journal/unreadable"));
    EXPECT_EQ(journal.SlotCheckDate(), OperationJournal::DayCheck::NotArchived);
    EXPECT_EQ(journal.recordDate(), "2026-05-03");
    EXPECT_EQ(readFile("time.txt"), QByteArray("2026-05-03"));
    EXPECT_FALSE(QFileInfo::exists("RECORD/2026-05-03.db"));
    EXPECT_FALSE(QFileInfo::exists(OperationJournal::kFreshFile));
    EXPECT_TRUE(QFileInfo("RECORD.db-journal").isDir()) << "it stays with its file";
    QDir("RECORD.db-journal").removeRecursively();
    EXPECT_EQ(journal.SlotCheckDate(), OperationJournal::DayCheck::NewDay);
    EXPECT_EQ(remarksIn("RECORD/2026-05-03.db"), yesterdays(3));
}

// A change of day cut at any step, then a start: the change is completed
// or undone from what is on disk, without a copy or a reboot, and the day
// is filed once, under its own date.
TEST_F(DayCut, AChangeOfDayCutMidwayIsSetRightAtTheNextStart)
{
    using Step = OperationJournal::DayStep;
    using Recovery = OperationJournal::DayRecovery;
    struct Case {
        const char* name;
        Step cutAfter;
        Recovery recovery;
        bool journalLeftBehind; // as a change that did not settle the old journal leaves it
    };
    for (const Case& c : {Case{"the new journal made", Step::FreshMade, Recovery::Undone, false},
                          Case{"between the renames", Step::Archived, Recovery::Finished, false},
                          Case{"the date written, the new journal not in place", Step::DateWritten,
                               Recovery::Finished, false},
                          Case{"between the renames, the old journal left behind", Step::Archived,
                               Recovery::Finished, true}}) {
        SCOPED_TRACE(c.name);
        QDir("RECORD").removeRecursively();
        QFile::remove("RECORD.db");
        ASSERT_TRUE(QFile::copy("RECORDNULL.db", "RECORD.db"));
        writeFile("time.txt", "2026-05-03");
        OperationJournal before;
        before.InitDate();
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(before.InsertRecord(QString("yesterday %1").arg(i), 1));
        OperationJournal::setDayChangeInterrupt([&c](Step s) { return s != c.cutAfter; });
        before.SlotCheckDate();
        OperationJournal::setDayChangeInterrupt(nullptr);
        before.Close();
        const QString keptJournal = "./RECORD.damaged-2026-05-04-000030.db-journal";
        if (c.journalLeftBehind) {
            QFile::remove(keptJournal);
            ASSERT_TRUE(QFile::copy("RECORDNULL.db", "cut.db"));
            ASSERT_TRUE(powercut::cutInsideTransaction("cut.db", {"delete from RECORD"}));
            ASSERT_TRUE(QFile::rename("cut.db-journal", "RECORD.db-journal"));
            QFile::remove("cut.db");
        }

        // The start.
        testenv::commands().clear();
        warnings.clear();
        OperationJournal after;
        EXPECT_EQ(after.RecoverDayChange(), c.recovery);
        EXPECT_EQ(OpenStartupDatabase(RecordDatabase()), DbOpenResult::Opened);
        after.InitDate();
        after.SlotCheckDate();
        ASSERT_TRUE(after.InsertRecord("today", 0));
        after.Close();

        EXPECT_TRUE(testenv::commands().calls().isEmpty()) << "no copy, no reboot";
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
        EXPECT_EQ(readFile("time.txt"), QByteArray("2026-05-04"));
        EXPECT_EQ(QDir("RECORD").entryList(QDir::Files), QStringList{"2026-05-03.db"}) << "filed once";
        EXPECT_EQ(remarksIn("RECORD/2026-05-03.db"), yesterdays(4));
        EXPECT_EQ(remarksIn("RECORD.db"), QStringList{"today"});
        EXPECT_FALSE(QFileInfo::exists(OperationJournal::kFreshFile));
        EXPECT_EQ(journalsLeft(), c.journalLeftBehind ? QStringList{keptJournal} : QStringList())
            << "a journal left behind is kept aside, not applied to the new day's journal";
    }
}
