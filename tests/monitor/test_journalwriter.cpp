// The journal written on a thread of its own: rows in the order asked for
// around a change of day, an operator's clearing that is done or told as not
// done, and rows committed together that a power cut leaves all or none.
#include "journalrows.h"
#include "monitor/journalwriter.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "platform/clock.h"
#include "powercut.h"
#include "slowdisk.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <cstring>
#include <unistd.h>

namespace {

class Writer : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        LoadTextTable();
        platform::Clock::setInstance(&clock);
        ASSERT_TRUE(CreateRecordDatabase("RECORDNULL.db"));
        ASSERT_TRUE(QFile::copy("RECORDNULL.db", "RECORD.db"));
        testenv::writeFile("time.txt", "2026-05-03");
    }
    void TearDown() override
    {
        platform::Clock::setInstance(nullptr);
        InTempFolder::TearDown();
    }
    static QStringList remarksIn(const QString& file) { return testenv::sqlColumn(file, "select remarks from RECORD"); }
    platform::ManualClock clock{QDateTime(QDate(2026, 5, 3), QTime(23, 59, 58))};
};

} // namespace

// Rows asked for before the change of day go into the day they were asked
// in, those after it into the new one, each in the order asked for; the
// answer names the day archived.
TEST_F(Writer, RowsKeepTheirOrderAroundTheChangeOfDay)
{
    JournalWriter writer;
    std::vector<JournalWriter::DayAnswer> answers;
    writer.setAnswers(nullptr, [&](const JournalWriter::DayAnswer& a) { answers.push_back(a); });
    QSemaphore gate;
    writer.onWriterThread([&] { gate.acquire(); }); // all of it asked for before any is done
    writer.start();
    writer.initDate();
    writer.insert("before 1", 1);
    writer.insert("before 2", 1);
    clock.advanceMs(60 * 1000);
    writer.checkDate();
    writer.insert("after", 1);
    gate.release();
    ASSERT_TRUE(writer.flush(20000));
    EXPECT_EQ(remarksIn("RECORD/2026-05-03.db"), QStringList({"before 1", "before 2"}));
    EXPECT_EQ(journalrows::remarks(writer), QStringList{"after"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].check, OperationJournal::DayCheck::NewDay);
    EXPECT_EQ(answers[0].day, "2026-05-03");
    EXPECT_EQ(writer.recordDate(), "2026-05-04");
}

// The operator's clearing waits for the writer; one the writer cannot begin
// in time (a disk that hangs) is not done at all, so "not cleared" stays
// true, and the next one empties the day.
TEST_F(Writer, AClearingIsDoneOrNotAtAll)
{
    JournalWriter writer;
    writer.start();
    writer.insert("kept", 1);
    QSemaphore gate;
    writer.onWriterThread([&] { gate.acquire(); });
    EXPECT_FALSE(writer.clear(100));
    gate.release();
    EXPECT_EQ(journalrows::remarks(writer), QStringList{"kept"});

    writer.insert("cleared", 1);
    EXPECT_TRUE(writer.clear(20000));
    writer.insert("after the clearing", 1);
    EXPECT_EQ(journalrows::remarks(writer), QStringList{"after the clearing"});
}

namespace {

// The power goes once the journal's pages are in the file, before the
// commit ends (the sync of the file itself).
void cutAtTheJournalsSync(const char* what, const char* path)
{
    const size_t n = std::strlen(path);
    if (std::strncmp(what, "f", 1) == 0 && n >= 10 && std::strcmp(path + n - 10, "/RECORD.db") == 0)
        ::_exit(0);
}

} // namespace

// Rows that waited together are one commit: a power cut inside it leaves
// the journal with none of them, and whole, once a start opens it.
TEST_F(Writer, RowsCommittedTogetherAreAllOrNoneAfterACut)
{
    {
        JournalWriter writer;
        writer.start();
        writer.insert("before", 1);
        ASSERT_TRUE(writer.flush(20000));
    }
    // The writer's commit of the rows that waited together, in a child that
    // starts no thread (a forked process keeps only the thread that forked).
    const int code = powercut::inChild([] {
        std::vector<JournalRow> rows;
        for (int i = 0; i < 200; ++i)
            rows.push_back({platform::now(), OperationJournal::LevelText(1), QString("row %1 ").arg(i) + QString(200, 'x')});
        OperationJournal journal;
        slowdisk::setBeforeCall(&cutAtTheJournalsSync);
        journal.InsertRows(rows);
        return 3; // the commit never synced the file
    });
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(QFileInfo("RECORD.db-journal").isFile()) << "the cut left the journal hot";
    // The writer opens the journal read-write: SQLite rolls the cut commit back.
    JournalWriter restarted;
    restarted.start();
    restarted.insert("after the start", 1);
    EXPECT_EQ(journalrows::remarks(restarted), QStringList({"before", "after the start"}));
    EXPECT_FALSE(QFileInfo::exists("RECORD.db-journal"));
}

// The writer's end (the window's) stores every row asked for first, also
// rows still waiting for the writer to begin.
TEST_F(Writer, ItsEndStoresTheRowsStillQueued)
{
    {
        JournalWriter writer; // not started: every row still waits at the end
        writer.insert("queued 1", 1);
        writer.insert("queued 2", 1);
    }
    EXPECT_EQ(remarksIn("RECORD.db"), QStringList({"queued 1", "queued 2"}));
}

// A stop during the start is the process's last row: rows the start's
// thread asks for after it (it may still run until the process ends) are
// neither stored nor told to the reporting link.
TEST_F(Writer, NothingFollowsTheLastRow)
{
    static QStringList told;
    told.clear();
    setRecordHook([](const QDateTime&, const QString&, const QString& text) { told << text; });
    {
        JournalWriter writer;
        writer.start();
        writer.insert("the start", 1);
        writer.insertLast("stopped", 1);
        writer.insert("ready", 1);
        EXPECT_TRUE(writer.flush(20000));
    }
    setRecordHook(nullptr);
    EXPECT_EQ(remarksIn("RECORD.db"), QStringList({"the start", "stopped"}));
    EXPECT_EQ(told, QStringList({"the start", "stopped"}));
}
