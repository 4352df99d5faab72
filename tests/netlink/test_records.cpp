// The link's record files across removals, refusals, damage and a clock set back:
// each is written whole by the one synced writer; a removal
// is never undone by a write on its way; the GUI thread never waits for the
// disk; the watched time is never negative.
#include "../platform/syncrecorder.h"
#include "linkfixture.h"
#include "params/lanstr.h"
#include "platform/clock.h"
#include "platform/host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <unistd.h>

namespace {

std::atomic<bool> gHoldWriter{false};
std::atomic<bool> gWriterHeld{false};

// Keeps the writer's thread at its synced temporary file of the statistics
// until released.
void holdAtSyncedFile(filesync::Step step, const QString& path, const QString&)
{
    if (step != filesync::Step::File || !path.contains("/.Statistics."))
        return;
    gWriterHeld = true;
    while (gHoldWriter.load())
        usleep(1000);
    gWriterHeld = false;
}

QStringList leftTemporaries() { return QDir("cnt_net/data").entryList({".Statistics.*"}, QDir::Files | QDir::Hidden); }

} // namespace

// The record files go through the one synced write (file, rename, folder),
// on the writer's thread, and the next start reads the record left.
TEST_F(LinkTest, RecordWritesReachTheDiskOffTheGuiThread)
{
    makeLink();
    link->ChkandAddStaticticsItem(0, 1, 6);
    SyncRecorder rec;
    link->CNT_SendStatistics("null");
    link->recordFiles.flush();
    EXPECT_TRUE(rec.durable(linkrecord::kStatisticsFile)) << rec.steps().join("\n").toStdString();
    EXPECT_TRUE(rec.stepsOn(QThread::currentThread()).isEmpty()) << rec.stepsOn(QThread::currentThread()).join("\n").toStdString();

    const qint64 start = link->statistics.start_utc;
    link.reset();
    makeLink();
    EXPECT_EQ(link->statistics.start_utc, start);
    const QByteArray stored = link->recordFiles.read(linkrecord::kStatisticsFile);
    EXPECT_TRUE(stored.contains("\"alarm_area_num\":\t7")) << stored.toStdString();
}

// The record writer's thread is held in the middle of a write: the GUI
// thread still sends statistics and reads the newest record, and the
// settings' reset removes the file for good.
TEST_F(LinkTest, RecordWritesNeitherHoldTheGuiThreadNorUndoARemoval)
{
    makeLink();
    const QString path = linkrecord::kStatisticsFile;
    gHoldWriter = true;
    filesync::setObserver(holdAtSyncedFile);
    link->CNT_SendStatistics("null");
    ASSERT_TRUE(waitFor([] { return gWriterHeld.load(); }));
    link->ChkandAddStaticticsItem(2, 1, 4);
    link->CNT_SendStatistics("null"); // returns while the writer waits for the disk
    bool exists = false;
    const QByteArray newest = link->recordFiles.read(path, &exists);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(newest.contains("\"alarm_area_num\":\t5")) << newest.toStdString();

    // The reset removes the file while a write of it is half done.
    EXPECT_TRUE(link->recordFiles.remove(path));
    link->InitStatistics();
    EXPECT_TRUE(link->statistics.cameras.empty());
    gHoldWriter = false;
    link->recordFiles.flush();
    filesync::setObserver({});
    EXPECT_FALSE(QFile::exists(path)) << "brought back by the write that was on its way";
    EXPECT_TRUE(leftTemporaries().isEmpty()) << leftTemporaries().join(' ').toStdString();
    EXPECT_EQ(link->recordFiles.failures(), 0u);

    // Later writes go on.
    link->CNT_SendStatistics("null");
    link->recordFiles.flush();
    EXPECT_TRUE(QFile::exists(path));
}

// A write cut before its rename leaves a synced temporary file; the next
// start removes it, and nothing else of the folder.
TEST_F(LinkTest, TheTemporariesOfCutRecordWritesAreRemovedAtStart)
{
    makeLink();
    link->CNT_SendStatistics("null");
    link->recordFiles.flush();
    link.reset();
    for (const char* f : {linkrecord::kStatisticsFile, linkrecord::kManualStopFile, linkrecord::kRemindFile})
        ASSERT_FALSE(filesync::syncedTemp(f, "cut").isEmpty());
    testenv::writeFile("cnt_net/data/.Statistics.notes", "kept");
    makeLink();
    EXPECT_TRUE(QDir("cnt_net/data").entryList({".*.??????"}, QDir::Files | QDir::Hidden).isEmpty())
        << QDir("cnt_net/data").entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    EXPECT_TRUE(QFile::exists(linkrecord::kStatisticsFile));
    EXPECT_TRUE(QFile::exists("cnt_net/data/.Statistics.notes"));
}

TEST(LinkStatistics, WatchedTimeIsNeverNegative)
{
    const qint64 start = 1'700'000'000'000;
    struct Case {
        const char* name;
        qint64 now;
        qint64 stopMinutes;
        qint64 watched;
    } cases[] = {
        {"an hour in, ten minutes stopped", start + 3600000, 10, 3000000},
        {"clock set back before the start", start - 3600000, 0, 0},
        {"stopped longer than the period", start + 60000, 5, 0},
    };
    for (const Case& c : cases) {
        CNT_Path_Statistics s(start);
        StatisticsInputs in;
        in.nowMs = c.now;
        in.stopMinutes = c.stopMinutes;
        ASSERT_TRUE(s.update(in, 0, 0));
        EXPECT_EQ(s.utc_watch_total, c.watched) << c.name;
    }
}

// A record file the disk refuses (a folder where its temporary file goes):
// the operator is told and the journal gets it, once while the disk keeps
// refusing and again after a write that worked; the message still goes.
TEST_F(LinkTest, ARefusedRecordWriteIsToldOnceUntilAWriteWorks)
{
    LoadTextTable();
    QStringList records, boxes;
    host::Hooks hooks;
    hooks.insertRecord = [&](const QString& t) { records << t; };
    hooks.showWarning = [&](const QString& t) { boxes << t; };
    host::install(hooks);
    makeLink();
    // A folder under the record's name: the rename over it fails.
    const QString path = linkrecord::kStatisticsFile;
    auto sendTwice = [&] {
        link->CNT_SendStatistics("null");
        link->CNT_SendStatistics("null");
        link->recordFiles.flush();
        QCoreApplication::processEvents();
    };

    ASSERT_TRUE(QDir().mkpath(path));
    sendTwice();
    ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(LanStr(1960).section("%1", 0, 0))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("cnt_net/data/Statistics")) << boxes[0].toStdString();
    EXPECT_EQ(records, boxes);
    EXPECT_FALSE(QFileInfo(path).isFile());
    EXPECT_TRUE(leftTemporaries().isEmpty()) << leftTemporaries().join(' ').toStdString();
    EXPECT_EQ(link->sendQueue.kinds(), (QList<int>{linkframe::KindStatistics, linkframe::KindStatistics}));

    ASSERT_TRUE(QDir(path).removeRecursively());
    sendTwice();
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(boxes.size(), 1);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    sendTwice();
    EXPECT_EQ(boxes.size(), 2) << "told again after a write that worked";
    for (int row = 1960; row <= 1961; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_TRUE(LanStr(row, column).contains("%1")) << row << " " << column;
    host::install({});
}

// A stored record that is there but cannot be read (a folder in its place)
// or holds no record (cut before its writes were synced) starts anew, and
// the operator is told which, once; one that lacks keys is removed as
// before, without a word.
TEST_F(LinkTest, AnUnreadableStoredRecordIsToldWhenItStartsAnew)
{
    LoadTextTable();
    struct Case {
        const char* file;
        const char* content; // nullptr: a folder in the file's place
        bool told;
    } cases[] = {
        {linkrecord::kStatisticsFile, "", true},
        {linkrecord::kStatisticsFile, "{\"device_id\":", true},
        {linkrecord::kManualStopFile, nullptr, true},
        {linkrecord::kManualStopFile, "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.content ? c.content : "(folder)"));
        QStringList records, boxes;
        host::Hooks hooks;
        hooks.insertRecord = [&](const QString& t) { records << t; };
        hooks.showWarning = [&](const QString& t) { boxes << t; };
        host::install(hooks);
        QDir("cnt_net/data").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(c.content ? "cnt_net/data" : c.file));
        if (c.content)
            testenv::writeFile(c.file, c.content);
        makeLink();
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.size(), c.told ? 1 : 0) << boxes.join('\n').toStdString();
        EXPECT_EQ(records, boxes);
        if (c.told) {
            EXPECT_TRUE(boxes[0].startsWith(LanStr(1962).section("%1", 0, 0))) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].endsWith(QString(c.file).mid(2))) << boxes[0].toStdString();
        }
        EXPECT_EQ(link->statistics.watch_count_total, 0);
        EXPECT_EQ(link->manualStop.stop_check_timelen, 0);
        link.reset();
        host::install({});
    }
    for (int column = 0; column < 3; ++column)
        EXPECT_TRUE(LanStr(1962, column).contains("%1")) << column;
}
