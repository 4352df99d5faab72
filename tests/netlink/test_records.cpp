// The link's record files across power cuts, removals and a clock set back:
// a cut at any step leaves the old record or the new one, whole; a removal
// is never undone by a write on its way; the GUI thread never waits for the
// disk; the watched time is never negative.
#include "linkfixture.h"
#include "params/lanstr.h"
#include "platform/clock.h"
#include "platform/host.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::atomic<int> gCutAt{-1};
std::atomic<bool> gHoldWriter{false};
std::atomic<bool> gWriterHeld{false};
QList<linkrecord::WriteStep> gSteps;

void cutHere(linkrecord::WriteStep step)
{
    gSteps << step;
    if (int(step) == gCutAt.load())
        _exit(0); // the power goes here
}

// Keeps the writer's thread at its first step until released.
void holdAtSyncedFile(linkrecord::WriteStep step)
{
    if (step != linkrecord::WriteStep::FileSynced)
        return;
    gWriterHeld = true;
    while (gHoldWriter.load())
        usleep(1000);
    gWriterHeld = false;
}

} // namespace

TEST_F(LinkTest, ACutAtAnyStepOfARecordWriteLeavesOneWholeRecord)
{
    QDir().mkpath("cnt_net/data");
    const QString path = linkrecord::kStatisticsFile;
    auto record = [](qint64 start, int regions) {
        CNT_Path_Statistics s(start);
        for (int r = 0; r < regions; ++r)
            s.countAlarm(0, 1, r);
        return linkrecord::printAndDelete(s.toJson("panel", 0, start, "null"));
    };
    const QByteArray old = record(1000, 1);
    const QByteArray fresh = record(2000, 400);
    linkrecord::gRecordWriteStep = cutHere;
    gSteps.clear();
    ASSERT_TRUE(linkrecord::writeFileAtomically(path, old));
    EXPECT_EQ(gSteps, (QList<linkrecord::WriteStep>{linkrecord::WriteStep::FileSynced, linkrecord::WriteStep::Renamed,
                                                     linkrecord::WriteStep::FolderSynced}))
        << "the file is synced before its rename, the folder after";

    struct Case {
        linkrecord::WriteStep cut;
        QByteArray after;
    } cases[] = {
        {linkrecord::WriteStep::FileSynced, old},
        {linkrecord::WriteStep::Renamed, fresh},
        {linkrecord::WriteStep::FolderSynced, fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.cut));
        ASSERT_TRUE(linkrecord::writeFileAtomically(path, old));
        gCutAt = int(c.cut);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            linkrecord::writeFileAtomically(path, fresh);
            _exit(3); // not cut: the step was never reached
        }
        gCutAt = -1;
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(contents(path), c.after);
    }
    linkrecord::gRecordWriteStep = nullptr;

    // The next start reads the record left.
    makeLink();
    EXPECT_EQ(link->statistics.start_utc, 2000);
    EXPECT_EQ(link->statistics.cameras.at(0).detects.at(1).alarms.size(), 400u);
}

// The record writer's thread is held in the middle of a write: the GUI
// thread still sends statistics and reads the newest record, and the
// settings' reset removes the file for good.
TEST_F(LinkTest, RecordWritesNeitherHoldTheGuiThreadNorUndoARemoval)
{
    makeLink();
    const QString path = linkrecord::kStatisticsFile;
    gHoldWriter = true;
    linkrecord::gRecordWriteStep = holdAtSyncedFile;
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
    linkrecord::gRecordWriteStep = nullptr;
    EXPECT_FALSE(QFile::exists(path)) << "brought back by the write that was on its way";
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    EXPECT_EQ(link->recordFiles.failures(), 0u);

    // Later writes go on.
    link->CNT_SendStatistics("null");
    link->recordFiles.flush();
    EXPECT_TRUE(QFile::exists(path));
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
    const QString temp = QString(linkrecord::kStatisticsFile) + ".tmp";
    auto sendTwice = [&] {
        link->CNT_SendStatistics("null");
        link->CNT_SendStatistics("null");
        link->recordFiles.flush();
        QCoreApplication::processEvents();
    };

    ASSERT_TRUE(QDir().mkpath(temp));
    sendTwice();
    ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(LanStr(1960).section("%1", 0, 0))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("cnt_net/data/Statistics")) << boxes[0].toStdString();
    EXPECT_EQ(records, boxes);
    EXPECT_FALSE(QFile::exists(linkrecord::kStatisticsFile));
    EXPECT_EQ(link->sendQueue.kinds(), (QList<int>{linkframe::KindStatistics, linkframe::KindStatistics}));

    ASSERT_TRUE(QDir(temp).removeRecursively());
    sendTwice();
    EXPECT_TRUE(QFile::exists(linkrecord::kStatisticsFile));
    EXPECT_EQ(boxes.size(), 1);
    ASSERT_TRUE(QDir().mkpath(temp));
    sendTwice();
    EXPECT_EQ(boxes.size(), 2) << "told again after a write that worked";
    for (int row = 1960; row <= 1961; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_TRUE(LanStr(row, column).contains("%1")) << row << " " << column;
    host::install({});
}
