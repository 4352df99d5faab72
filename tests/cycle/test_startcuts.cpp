// The real window started on a program folder that a power cut left midway
// through the change of day, with temporaries of cut writes lying about, and
// with what a cut leaves of the last result images.
#include "cyclefixture.h"

#include "monitor/savefialimagethread.h"
#include "monitor/startupdb.h"
#include "platform/filesync.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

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
        ASSERT_TRUE(put(filesync::temporaryOf("originalimage/cammer11/2026-05-05-235959.bmp"), "half a frame"));
        ASSERT_TRUE(put(filesync::temporaryOf("cammer11/template0.bmp"), "half a template"));
        // Named as a person may name files: not the program's.
        ASSERT_TRUE(put("qt_temp.Kq3mZ9", "a person's"));
        ASSERT_TRUE(put("originalimage/cammer11/kept.part", "a person's"));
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
    const QStringList gone{"cammer11/.template0.bmp.inmold-temp",
                           "originalimage/cammer11/.2026-05-05-235959.bmp.inmold-temp"};
    for (const QString& f : gone)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_EQ(today.filter(LanStr(startuptext::kLeftoversRemoved).arg(gone.join(", "))).size(), 1)
        << "named in the journal: " << today.join('|').toStdString();
    EXPECT_TRUE(QFileInfo::exists("qt_temp.Kq3mZ9"));
    EXPECT_TRUE(QFileInfo::exists("originalimage/cammer11/kept.part"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// What a cut leaves of the last result images: the temporaries of images not
// yet renamed, and images left empty, zeroed or cut short. The start removes
// them, journals how many images it removed once, and keeps whole ones.
TEST_F(CycleWindow, AStartRemovesTheResultImagesACutLeftAndSaysHowMany)
{
    QByteArray whole;
    {
        QBuffer b(&whole);
        b.open(QIODevice::WriteOnly);
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(qRgb(200, 0, 0));
        ASSERT_TRUE(img.save(&b, "JPG"));
    }
    const QStringList stay{"alarmimage/camera1/detect1/NG/1_2026-05-05_23.59.50.jpg",
                           "alarmimage/camera1/detect1/NG/notes.txt"};
    const QStringList gone{"alarmimage/camera1/detect1/NG/.2_2026-05-05_23.59.59.jpg.inmold-temp-Ab12Cd",
                           "alarmimage/camera1/detect1/NG/2_2026-05-05_23.59.59.jpg",
                           "alarmimage/camera2/detect2/OK/2026-05-05_23.59.59.jpg",
                           "alarmimage/camera8/detect8/NG/3_2026-05-05_23.59.58.jpg"};
    beforeWindow = [&] {
        ASSERT_TRUE(put(stay[0], whole));
        ASSERT_TRUE(put(stay[1], "the operator's"));
        ASSERT_TRUE(put(gone[0], whole));                       // a temporary, not counted
        ASSERT_TRUE(put(gone[1], QByteArray()));                // empty
        ASSERT_TRUE(put(gone[2], QByteArray(whole.size(), 0))); // its blocks never written
        ASSERT_TRUE(put(gone[3], whole.left(whole.size() / 2))); // cut short
    };
    start();
    const QString text = LanStr(kDamagedResultImagesText).arg(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return records().contains(text); }, 5000)) << records().join('|').toStdString();
    for (const QString& f : stay)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& f : gone)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    QCoreApplication::processEvents();
    const QRegularExpression any(
        '^' + QRegularExpression::escape(LanStr(kDamagedResultImagesText)).replace("\\%1", "\\d+") + '$');
    EXPECT_EQ(records().filter(any).size(), 1) << "journaled once, with the count";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}
