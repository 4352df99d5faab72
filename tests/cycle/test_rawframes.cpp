// Raw frames kept while the operator saves them: written by a thread of
// their own after the verdict, from the very frame that was judged.
#include "cyclefixture.h"

#include "monitor/cycletexts.h"
#include "monitor/rawframestore.h"
#include "hostpauses.h"
#include "platform/latestfilewriter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QSemaphore>
#include <atomic>
#include <new>
#include <thread>

namespace {

void putFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

class RawFrames : public CycleWindow {
protected:
    // Mode 0 with the mold step only, watched by both cameras, raw frames on.
    void startSaving()
    {
        moldOnly();
        start();
        watchStep(1);
        window->saveOriginalImages = 1;
    }
    // The writer's thread waits at each frame until the test lets it go.
    void holdWriter()
    {
        window->rawWriter.save = [this](const RawFrameWriter::Job& job, QString* written) {
            {
                QMutexLocker lock(pMutexIO);
                if (ioframe::outputActive(gDataOut, 0, *gpWPara))
                    clampHeldAtWrite = true;
            }
            ++begun;
            gate.acquire();
            return RawFrameWriter::writeBmp(job, written);
        };
    }
    void tearDownWriter()
    {
        gate.release(100);
        window->rawWriter.waitIdle(20000);
    }
    static QFileInfoList saved(const QString& folder)
    {
        return QDir(folder).entryInfoList(QDir::Files);
    }
    QSemaphore gate;
    std::atomic<int> begun{0};
    std::atomic<bool> clampHeldAtWrite{false};
};

} // namespace

TEST_F(RawFrames, TheVerdictAndItsOutputsComeFirstAndTheJudgedFrameIsWritten)
{
    startSaving();
    holdWriter();
    moldCycle(true, true);
    EXPECT_FALSE(out(0)) << "the OK verdict released the clamp";
    EXPECT_EQ(begun, 0) << "nothing is written inside the judgement";

    QCoreApplication::processEvents(); // the event after the verdict hands the frames over
    ASSERT_TRUE(QTest::qWaitFor([&] { return begun == 1; }, 5000));
    EXPECT_FALSE(clampHeldAtWrite) << "the release was out before the bitmap was begun";

    // The cycle goes on while the bitmap is written: new frames are taken,
    // and the next cycle is judged on them (a stuck part, NG).
    for (int i = 0; i < 3; ++i)
        newFrames(false, true);
    EXPECT_EQ(view(0)->curImage.at<uchar>(0, 0), 20) << "the newest frame went into a buffer of its own";
    moldCycle(false, true);
    EXPECT_EQ(window->displayState, 2);
    EXPECT_TRUE(out(0));

    gate.release(100);
    ASSERT_TRUE(rawFramesWritten());
    // Both cycles of both cameras; each bitmap shows what was judged.
    QStringList greys;
    for (const char* folder : {"originalimage/cammer12", "originalimage/cammer22"}) {
        const QFileInfoList files = saved(folder);
        ASSERT_EQ(files.size(), 2) << folder;
        for (const QFileInfo& f : files) {
            EXPECT_TRUE(f.fileName().endsWith(".bmp")) << f.fileName().toStdString();
            const QImage img(f.absoluteFilePath());
            ASSERT_EQ(img.size(), QSize(gImageW, gImageH));
            greys << QString::number(qGray(img.pixel(gImageW / 2, gImageH / 2)));
        }
    }
    greys.sort();
    EXPECT_EQ(greys, (QStringList{"20", "200", "200", "200"}));
}

TEST_F(RawFrames, FramesThatCannotBeSavedAreReportedOnce)
{
    struct Case {
        const char* name;
        int cycles;
        int row;
        bool throws; // the writer's work ends in an exception
    } cases[] = {
        {"a file in place of the camera's folder", 3, cycletext::kRawFrameNotSaved, false},
        {"the writer behind the cycle", RawFrameWriter::kMaxWaiting / 2 + 2, cycletext::kRawFramesSkipped, false},
        {"the writing throws", 3, cycletext::kRawFrameNotSaved, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startSaving();
        const bool behind = c.row == cycletext::kRawFramesSkipped;
        if (behind)
            holdWriter();
        else if (c.throws)
            window->rawWriter.save = [](const RawFrameWriter::Job& job, QString* written) -> QString {
                if (job.path.contains("cammer12"))
                    throw std::bad_alloc();
                return RawFrameWriter::writeBmp(job, written);
            };
        else if (QDir("originalimage/cammer12").removeRecursively())
            putFile("originalimage/cammer12", "not a folder");
        for (int i = 0; i < c.cycles; ++i) {
            moldCycle(true, true);
            QCoreApplication::processEvents();
            if (!behind) {
                ASSERT_TRUE(rawFramesWritten());
            }
        }
        QCoreApplication::processEvents(); // the writer's reports
        int recorded = 0;
        for (const QString& r : records())
            recorded += r.startsWith(LanStr(c.row).section('%', 0, 0)) ? 1 : 0;
        EXPECT_EQ(recorded, 1) << records().join(" | ").toStdString();
        EXPECT_FALSE(out(0)) << "the cycle went on";
        if (c.throws)
            EXPECT_EQ(saved("originalimage/cammer22").size(), c.cycles) << "the writer went on";
        if (behind)
            tearDownWriter();
        nextCase();
        QDir("originalimage").removeRecursively();
        QFile::remove("originalimage");
    }
}

// Leaving the program: the frames still queued are written within a bound,
// and those the bound did not leave time for are journaled with their number.
TEST_F(RawFrames, LeavingWritesWhatIsQueuedOrJournalsWhatWasDropped)
{
    struct Case {
        const char* name;
        bool writerStalled;
        int boundMs;
    } cases[] = {
        {"the writer keeps up", false, 20000},
        {"the writer is stalled", true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begun = 0;
        gate.acquire(gate.available());
        startSaving();
        holdWriter();
        for (int i = 0; i < 3; ++i)
            moldCycle(true, true);
        // The last cycle's frames are still staged, not yet handed over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return begun == 1; }, 5000));
        if (!c.writerStalled)
            gate.release(100);
        window->finishRawFrames(c.boundMs);
        const int written = saved("originalimage/cammer12").size() + saved("originalimage/cammer22").size();
        // Its own words: the leaving's other record begins as this one does.
        const QStringList dropped = records().filter(LanStr(cycletext::kRawFramesDroppedAtExit).section("%1", 1));
        if (c.writerStalled) {
            EXPECT_EQ(written, 0);
            ASSERT_EQ(dropped.size(), 1) << records().join(" | ").toStdString();
            EXPECT_EQ(dropped[0], LanStr(cycletext::kRawFramesDroppedAtExit).arg(6)) << "two cameras, three cycles";
        } else {
            EXPECT_EQ(written, 6) << "every judged frame on the disk";
            EXPECT_TRUE(dropped.isEmpty()) << dropped.join(" | ").toStdString();
        }
        tearDownWriter();
        nextCase();
        QDir("originalimage").removeRecursively();
    }
}

// Leaving with every writer stalled (the result images being composed, the
// raw frames, the small files, the journal): they are waited for within one
// bound together, not one bound each, and the last part of it is the
// journal's: what they left undone is stored before the leaving returns
// (the system goes down next), here while the journal's writer is still
// busy for a while after those rows are asked for.
namespace {
QString gWatchedRow;             // the start of the row the journal's writer is busy behind
std::atomic<bool> gRowAsked{false};
void noteRow(const QDateTime&, const QString&, const QString& text)
{
    if (text.startsWith(gWatchedRow))
        gRowAsked = true;
}
} // namespace

TEST_F(RawFrames, LeavingWaitsForAllTheWritersWithinOneBound)
{
    constexpr int kBoundMs = 1500;
    constexpr int kJournalBusyMs = 300; // after the row is asked for: well inside the journal's part
    startSaving();
    holdWriter();
    QSemaphore composing, composed;
    window->resultComposer.beforeStore = [&](int, int, int) {
        composing.release();
        composed.acquire();
    };
    moldCycle(true, true); // OK: the OK images of both cameras are composed
    ASSERT_TRUE(QTest::qWaitFor([&] { return begun == 1; }, 5000));
    ASSERT_TRUE(composing.tryAcquire(2, 5000));
    QSemaphore files;
    QSemaphore rows;
    std::atomic<bool> filesHeld{false};
    platform::smallFiles().write("held.txt", "held", [&](platform::LatestFileWriter::Outcome, const QString&) {
        filesHeld = true;
        files.acquire();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesHeld.load(); }, 5000));
    window->journal().onWriterThread([&] { rows.acquire(); });
    window->InsertRecord("asked before leaving");
    gWatchedRow = LanStr(cycletext::kRawFramesDroppedAtExit).section('%', 0, 0);
    gRowAsked = false;
    setRecordHook(noteRow);
    std::thread journalGoesOn([&] {
        QElapsedTimer t;
        t.start();
        while (!gRowAsked && t.elapsed() < 20000)
            QThread::msleep(1);
        QThread::msleep(kJournalBusyMs);
        rows.release();
    });
    hostpauses::start();
    const int64_t from = hostpauses::nowNs();
    window->finishRawFrames(kBoundMs);
    const int64_t to = hostpauses::nowNs();
    const QStringList atReturn = testenv::sqlColumn("RECORD.db", "select remarks from RECORD");
    const int64_t paused = hostpauses::Watcher::instance().heldNs(from, to);
    EXPECT_LT((to - from - paused) / 1000000, kBoundMs + kBoundMs / 2) << "one bound for all the writers, not one each";
    journalGoesOn.join();
    setRecordHook(nullptr);
    EXPECT_TRUE(gRowAsked);
    EXPECT_TRUE(atReturn.contains("asked before leaving")) << atReturn.join(" | ").toStdString();
    EXPECT_TRUE(atReturn.contains(LanStr(cycletext::kRawFramesDroppedAtExit).arg(2)))
        << "the journal's part of the bound kept for it; " << atReturn.join(" | ").toStdString();
    EXPECT_TRUE(atReturn.contains(LanStr(cycletext::kFilesNotWrittenAtExit))) << atReturn.join(" | ").toStdString();
    files.release();
    composed.release(2);
    tearDownWriter();
    ASSERT_TRUE(platform::smallFiles().flush(20000));
    EXPECT_TRUE(window->resultComposer.waitIdle(20000));
    window->resultComposer.beforeStore = nullptr;
    QFile::remove("held.txt");
}

// The restart closed the journal before the frames were given up: the row
// that says so is stored before the leaving returns (the system goes down
// next), though the journal's writer is busy when it is asked for.
TEST_F(RawFrames, TheRowOfTheDroppedFramesIsStoredBeforeTheLeavingReturns)
{
    startSaving();
    window->FLushAll(); // as the restart does
    ASSERT_EQ(window->finishWrites(5000), 0); // nothing waits: the leaving's bound begins
    QSemaphore gate;
    window->journal().onWriterThread([&] { gate.acquire(); });
    std::thread later([&] {
        QThread::msleep(300);
        gate.release();
    });
    window->journalDroppedFrames(6);
    const QStringList stored = testenv::sqlColumn("RECORD.db", "select remarks from RECORD");
    later.join();
    EXPECT_TRUE(stored.contains(LanStr(cycletext::kRawFramesDroppedAtExit).arg(6))) << stored.join(" | ").toStdString();
    EXPECT_FALSE(window->journal().isOpen()) << "closed again for the system";
}
