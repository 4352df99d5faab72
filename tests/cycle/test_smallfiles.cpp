// The counts of every cycle reach the disk whole and synced, and never
// through a wait of the GUI thread, which runs the cycle.
#include "cyclefixture.h"

#include "../platform/syncrecorder.h"
#include "monitor/journal.h"
#include "params/lanstr.h"
#include "platform/latestfilewriter.h"

#include <QThread>

TEST_F(CycleWindow, TheCountsOfACycleAreSyncedOffTheGuiThread)
{
    moldOnly();
    start();
    watchStep(1);
    SyncRecorder rec;
    moldCycle(true);
    moldCycle(true);
    platform::smallFiles().flush();
    EXPECT_TRUE(rec.durable("count.txt")) << rec.steps().join("\n").toStdString();
    const QStringList onGui = rec.stepsOn(QThread::currentThread()).filter("count.txt");
    EXPECT_TRUE(onGui.isEmpty()) << onGui.join("\n").toStdString();
    QFile f("count.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("2 0 "));
}

// The journal's date the disk refuses at the change of day: the operator is
// told and the journal gets it once, not at every later day change, and the
// cycle never waits for the refusal.
TEST_F(CycleWindow, ADateTheDiskRefusesIsToldOnce)
{
    moldOnly();
    start();
    platform::smallFiles().flush();
    QFile::remove("time.txt");
    ASSERT_TRUE(QDir().mkpath("time.txt")); // a folder where the file belongs
    int told = 0;
    for (int day = 0; day < 2; ++day) {
        clock.advanceMs(24LL * 3600 * 1000);
        const int shown = boxes.size();
        window->SlotCheckDate();
        EXPECT_EQ(boxes.size(), shown) << "nothing inside the pass";
        window->journal().flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the writer's answer
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the box it posts
        told += records().filter(LanStr(journaltext::kDateNotSaved)).size();
    }
    EXPECT_EQ(told, 1) << records().join(" | ").toStdString();
    EXPECT_EQ(boxes.filter(LanStr(journaltext::kDateNotSaved)).size(), 1) << boxes.join(" | ").toStdString();
    QDir("time.txt").removeRecursively();
}

// The counts are written whenever a cycle is counted, an NG included: a stop
// right after it keeps what the screen showed. With a re-check the NG is
// counted at the last re-check, after its cycle was counted and written.
TEST_F(CycleWindow, TheCountsOfAnNGCycleAreWrittenToo)
{
    for (const int rechecks : {0, 1}) {
        SCOPED_TRACE(rechecks ? "NG at the last re-check" : "NG without a re-check");
        moldOnly();
        para.front_auto_check_time = rechecks;
        start();
        watchStep(1);
        moldCycle(true);
        moldCycle(false); // camera 1 NG
        if (rechecks) {
            ASSERT_TRUE(window->recheckPending);
            ASSERT_EQ(gFailNum[0], 0) << "not counted before the last re-check";
            newFrames(false); // the re-check, NG again
        }
        ASSERT_EQ(window->displayState, 2) << "the alarm";
        ASSERT_EQ(gFailNum[0], 1);
        ASSERT_TRUE(window->endRun(QString())); // a stop
        EXPECT_EQ(testenv::readFile("count.txt").left(8), QByteArray("2 1 2 0 "));
        nextCase();
    }
}
