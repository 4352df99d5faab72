// The link's record files across removals, refusals, damage and a clock set back:
// each is written whole by the one synced writer; a removal
// is never undone by a write on its way; the GUI thread never waits for the
// disk; the watched time is never negative.
#include "../platform/syncrecorder.h"
#include "linkfixture.h"
#include "recordsample.h"
#include "params/lanstr.h"
#include "params/systemcause.h"
#include "platform/clock.h"
#include "platform/host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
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
    const QStringList left = QDir("cnt_net/data").entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : left)
        EXPECT_FALSE(filesync::isTemporary(f)) << left.join(' ').toStdString();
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
    EXPECT_TRUE(boxes[0].endsWith(": " + LanStr(systemcause::kWrongKind))) << "the cause, not the system's words";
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

namespace {

// A complete statistics record with one camera, step and region; `change`
// sets one value of it.
QByteArray statisticsRecord(const std::function<void(QJsonObject& top, QJsonObject& camera, QJsonObject& step,
                                                     QJsonObject& region)>& change)
{
    return QJsonDocument(recordsample::statistics(change)).toJson();
}

QByteArray manualStopRecord(const char* key, double value)
{
    QJsonObject o{{"utc", 1.7e12},         {"stop_check_timeslot", "09:58-10:41"}, {"stop_check_timelen", 43},
                  {"timeout_time", 0},     {"operator_id", "--"},                  {"disalarm_operator_id", "--"},
                  {"stop_check_reason", "--"}};
    if (key)
        o[key] = value;
    return QJsonDocument(o).toJson();
}

} // namespace

// A stored record with a number outside its field's range (ids at the
// integer limits, times no date holds, counts beyond what a JSON number
// holds exactly) is refused as a damaged one: told once, and the record
// starts anew, so its sums come out right and not silently 0. The edges of
// the ranges load.
TEST_F(LinkTest, StoredRecordsWithNumbersOutOfRangeAreRefused)
{
    LoadTextTable();
    using Set = std::function<void(QJsonObject&, QJsonObject&, QJsonObject&, QJsonObject&)>;
    struct Case {
        const char* name;
        const char* file;
        QByteArray content;
        bool refused;
    };
    auto stats = [](const Set& set) { return statisticsRecord(set); };
    const Case cases[] = {
        {"step at the lowest int", linkrecord::kStatisticsFile,
         stats([](auto&, auto&, QJsonObject& s, auto&) { s["time"] = -2147483648.0; }), true},
        {"region at the highest int", linkrecord::kStatisticsFile,
         stats([](auto&, auto&, auto&, QJsonObject& r) { r["alarm_area_num"] = 2147483647.0; }), true},
        {"region past the step's regions", linkrecord::kStatisticsFile,
         stats([](auto&, auto&, auto&, QJsonObject& r) { r["alarm_area_num"] = 51; }), true},
        {"camera at the lowest int", linkrecord::kStatisticsFile,
         stats([](auto&, QJsonObject& c, auto&, auto&) { c["camera_id"] = "-2147483648"; }), true},
        {"camera 9", linkrecord::kStatisticsFile,
         stats([](auto&, QJsonObject& c, auto&, auto&) { c["camera_id"] = "9"; }), true},
        {"start 1e308", linkrecord::kStatisticsFile,
         stats([](QJsonObject& t, auto&, auto&, auto&) { t["start_utc"] = 1e308; }), true},
        {"start -1e308", linkrecord::kStatisticsFile,
         stats([](QJsonObject& t, auto&, auto&, auto&) { t["start_utc"] = -1e308; }), true},
        {"alarm count 9.3e18", linkrecord::kStatisticsFile,
         stats([](auto&, auto&, auto&, QJsonObject& r) { r["alarm_result"] = 9.3e18; }), true},
        {"stop time 1e308", linkrecord::kManualStopFile, manualStopRecord("utc", 1e308), true},
        {"stop time -1e308", linkrecord::kManualStopFile, manualStopRecord("utc", -1e308), true},
        {"stopped minutes 9.3e18", linkrecord::kManualStopFile, manualStopRecord("stop_check_timelen", 9.3e18), true},
        {"the edges: camera 8, step 8, region 50, start in the year 1", linkrecord::kStatisticsFile,
         stats([](QJsonObject& t, QJsonObject& c, QJsonObject& s, QJsonObject& r) {
             c["camera_id"] = "8";
             s["time"] = 8;
             r["alarm_area_num"] = 50;
             t["start_utc"] = -62135596800000.0;
         }),
         false},
        {"a stop in the year 9999", linkrecord::kManualStopFile, manualStopRecord("utc", 253402300799999.0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList records, boxes;
        host::Hooks hooks;
        hooks.insertRecord = [&](const QString& t) { records << t; };
        hooks.showWarning = [&](const QString& t) { boxes << t; };
        host::install(hooks);
        QDir("cnt_net/data").removeRecursively();
        ASSERT_TRUE(QDir().mkpath("cnt_net/data"));
        testenv::writeFile(c.file, c.content);
        makeLink();
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.size(), c.refused ? 1 : 0) << boxes.join('\n').toStdString();
        EXPECT_EQ(records, boxes);
        const qint64 now = platform::now().toMSecsSinceEpoch();
        if (c.refused) {
            EXPECT_TRUE(boxes[0].startsWith(LanStr(1962).section("%1", 0, 0))) << boxes[0].toStdString();
            EXPECT_TRUE(link->statistics.cameras.empty());
            EXPECT_LE(std::abs(link->statistics.start_utc - now), 60000) << "a new period";
            EXPECT_EQ(link->manualStop.utc, CNT_Path_ManualStop::defaultUtc());
            EXPECT_EQ(link->manualStop.stop_check_timelen, 0);
        } else if (std::strcmp(c.file, linkrecord::kStatisticsFile) == 0) {
            ASSERT_EQ(link->statistics.cameras.count(7), 1u);
            EXPECT_EQ(link->statistics.cameras.at(7).detects.at(7).alarms.at(49).alarm_result, 3);
            EXPECT_EQ(link->statistics.start_utc, -62135596800000);
        } else {
            EXPECT_EQ(link->manualStop.utc, 253402300799999);
            EXPECT_EQ(link->manualStop.stop_check_timelen, 43);
        }
        // The sums of the next message stay within what the record and the clock allow.
        link->CNT_SendStatistics("null");
        EXPECT_GE(link->statistics.utc_watch_total, 0);
        EXPECT_LE(link->statistics.utc_watch_total, now - std::min<qint64>(link->statistics.start_utc, now) + 60000);
        link.reset();
        host::install({});
    }
}
