// The change of day of the operation journal when the disk does not confirm
// its renames: made, and marked so that the operator is told.
#include "monitor/journal.h"
#include "params/paramdb.h"
#include "platform/clock.h"
#include "powercut.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class DaySync : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        platform::Clock::setInstance(&clock);
        ASSERT_TRUE(CreateRecordDatabase("RECORDNULL.db"));
        ASSERT_TRUE(QFile::copy("RECORDNULL.db", "RECORD.db"));
        QFile f("time.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("2026-05-03");
        f.close();
        journal.InitDate();
        ASSERT_TRUE(journal.InsertRecord("yesterday", 1));
    }
    void TearDown() override
    {
        OperationJournal::setDayChangeInterrupt(nullptr);
        journal.Close();
        platform::Clock::setInstance(nullptr);
        InTempFolder::TearDown();
    }
    platform::ManualClock clock{QDateTime(QDate(2026, 5, 4), QTime(0, 0, 30))};
    OperationJournal journal;
};

} // namespace

TEST_F(DaySync, ARenameTheDiskDidNotConfirmIsMarked)
{
    // Once the new journal is made no file may be opened any more (a child
    // that then ends): the folder syncs after the renames fail.
    const int code = powercut::inChild([this] {
        OperationJournal::setDayChangeInterrupt([](OperationJournal::DayStep step) {
            return step != OperationJournal::DayStep::FreshMade || powercut::openNoMoreFiles();
        });
        const OperationJournal::DayCheck check = journal.SlotCheckDate();
        const bool made = check == OperationJournal::DayCheck::NewDay || check == OperationJournal::DayCheck::DateNotSaved;
        return !made ? 1 : journal.dayChangeUnsynced() ? 0 : 2;
    });
    EXPECT_EQ(code, 0) << "1: not made; 2: made, not marked";
    EXPECT_TRUE(QFileInfo("RECORD/2026-05-03.db").isFile());

    // A change the disk confirmed is not marked.
    journal.Close();
    QFile::remove("RECORD/2026-05-03.db");
    QFile::remove("RECORD.db");
    ASSERT_TRUE(QFile::copy("RECORDNULL.db", "RECORD.db"));
    OperationJournal again;
    clock.setNow(QDateTime(QDate(2026, 5, 5), QTime(0, 0, 30)));
    again.InitDate();
    ASSERT_EQ(again.SlotCheckDate(), OperationJournal::DayCheck::NewDay);
    EXPECT_FALSE(again.dayChangeUnsynced());
    again.Close();
}
