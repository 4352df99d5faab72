// The real window started on a program folder that a power cut left midway
// through the change of day, with temporaries of cut writes lying about.
#include "cyclefixture.h"

#include <QDirIterator>

namespace {

bool put(const QString& name, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

TEST_F(CycleWindow, AStartFinishesAChangeOfDayCutBetweenItsRenamesAndClearsLeftovers)
{
    beforeWindow = [] {
        ASSERT_TRUE(OpenSqlite("yesterday", "RECORD.db"));
        ASSERT_TRUE(QSqlQuery(QSqlDatabase::database("yesterday"))
                        .exec("insert into RECORD values('23.59.00', 'Primary', 'yesterday''s work')"));
        CloseSqlite("yesterday");
        // Cut between the renames: yesterday archived, the new day's journal
        // not yet in place, "time.txt" still naming yesterday.
        ASSERT_TRUE(QDir().mkpath("RECORD"));
        ASSERT_TRUE(QFile::rename("RECORD.db", "RECORD/2026-05-05.db"));
        ASSERT_TRUE(QFile::copy("RECORDNULL.db", OperationJournal::kFreshFile));
        ASSERT_TRUE(put("time.txt", "2026-05-05"));
        ASSERT_TRUE(put("originalimage/cammer11/2026-05-05-235959.bmp.part", "half a frame"));
        ASSERT_TRUE(put(".template-update-11-1.bmp", "half a template"));
    };
    start();
    for (const QString& line : testenv::commands().lines())
        EXPECT_FALSE(line.startsWith("reboot") || line.contains("RECORD")) << line.toStdString();
    EXPECT_EQ(QDir("RECORD").entryList(QDir::Files), QStringList{"2026-05-05.db"}) << "yesterday filed once";
    QFile date("time.txt");
    ASSERT_TRUE(date.open(QIODevice::ReadOnly));
    EXPECT_EQ(date.readAll(), QByteArray("2026-05-06"));
    const QStringList today = records();
    EXPECT_TRUE(today.contains(LanStr(journaltext::kDayChangeFinished))) << today.join('|').toStdString();
    EXPECT_FALSE(today.contains("yesterday's work"));
    EXPECT_FALSE(QFileInfo::exists(OperationJournal::kFreshFile));
    EXPECT_FALSE(QFileInfo::exists("originalimage/cammer11/2026-05-05-235959.bmp.part"));
    EXPECT_FALSE(QFileInfo::exists(".template-update-11-1.bmp"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}
