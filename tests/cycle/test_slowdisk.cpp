// A panel's disk is a flash card that the image writers keep busy: one sync
// takes 100-400 ms. The cycle runs on the GUI thread, so no pass may wait for
// it, and no verdict either: the GUI thread and the trainings a verdict waits
// for make no sync, rename or unlink while detection runs; the journal, the
// counters, the raw frames and the updated template reach the disk beside.
#include "cyclefixture.h"

#include "monitor/cycletexts.h"
#include "params/procedures.h"
#include "platform/latestfilewriter.h"
#include "settings/systemlogwidget.h"
#include "settings/systemsettingwidget.h"
#include "slowdisk.h"

#include <QAbstractItemModel>
#include <QImage>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableView>
#include <algorithm>
#include <ctime>

namespace {

class SlowDisk : public CycleWindow {
protected:
    void TearDown() override
    {
        slowdisk::unwatch();
        slowdisk::setDelayMs(0);
        CycleWindow::TearDown();
    }
    // How long the GUI thread waited in `work`: its time by the wall clock
    // less its waits for a processor (or the host's pauses) and less its own
    // work, so a judgement that takes long on a busy machine counts nothing
    // and a wait for the disk or for a lock held across it counts in full.
    template <typename F>
    void timed(F work)
    {
        testenv::OwnTime own;
        const double cpu = threadCpuMs();
        // The wait for the judgements, which the fixture asks for, is the
        // judging threads' time (on a busy machine, their wait for a
        // processor), not a wait for the disk.
        const double awaited = MainWindow::judgementsAwaitedMs;
        work();
        waited = std::max(waited, double(own.elapsed()) - (threadCpuMs() - cpu)
                                      - (MainWindow::judgementsAwaitedMs - awaited));
    }
    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
    }
    // Until the trainings a verdict waits for are in place, the answers of
    // the writers taken as they come; the bitmaps may still be on their way.
    void trainingsDone()
    {
        QElapsedTimer t;
        t.start();
        while (window->trainingsRunning() > 0 && t.elapsed() < 20000) {
            timed([] { QCoreApplication::processEvents(); });
            QThread::msleep(1);
        }
        ASSERT_EQ(window->trainingsRunning(), 0);
    }
    double waited = 0;
};

} // namespace

TEST_F(SlowDisk, EverySyncRenameAndUnlinkSlowerHoldsNoPassAndNoVerdict)
{
    para.procedure = para.procedure_requested = ProcAutoParts;
    para.template_auto_update = 1; // a template written after every OK cycle
    moldOnly();
    start();
    watchStep(1);
    window->saveOriginalImages = 1;
    // The trainings an update starts are watched too: the next verdict waits for them.
    window->trainingStarts = [] { slowdisk::watchThisThread(); };
    slowdisk::clearWatched();
    slowdisk::watchThisThread();
    slowdisk::setDelayMs(150);

    int verdicts = window->verdicts;
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        const bool ok = cycle != 2; // the third an NG: the alarm journaled
        timed([&] { edge(0); });
        EXPECT_TRUE(out(0)) << "prohibited at the edge";
        timed([&] { frames(ok, true); });
        timed([&] { tick(); });
        if (window->verdicts == verdicts) {
            // Held for the update the last cycle trained: judged by the pass
            // after it, on frames taken after the delay.
            trainingsDone();
            timed([&] { newFrames(ok, true); });
        }
        ASSERT_EQ(window->verdicts, verdicts + 1);
        verdicts = window->verdicts;
        if (ok) {
            EXPECT_FALSE(out(0)) << "released by the OK verdict";
        } else {
            ASSERT_EQ(window->displayState, 2);
            EXPECT_TRUE(out(0));
            timed([&] { edge(1); }); // the safety door resets the alarm
            timed([&] { newFrames(true, true); });
            EXPECT_NE(window->displayState, 2);
            verdicts = window->verdicts;
        }
        setInput(0, false);
        timed([&] { window->TimerShow(); }); // the result shown ends: the update trains
        trainingsDone();
    }
    slowdisk::unwatch();
    const std::vector<slowdisk::Call> calls = slowdisk::watchedCalls();
    EXPECT_TRUE(calls.empty()) << slowdisk::describe(calls).toStdString();
#if !defined(INMOLD_SANITIZED) // a sanitizer's slowdown is no wait of the program's
    EXPECT_LT(waited, 75) << "the GUI thread waited, ms";
#endif

    // Everything reaches the disk beside the cycle, in order.
    slowdisk::setDelayMs(0);
    window->journal().flush();
    ASSERT_TRUE(platform::bitmapFiles().flush(20000));
    ASSERT_TRUE(platform::smallFiles().flush(20000));
    ASSERT_TRUE(rawFramesWritten());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(records().filter(LanStr(151).arg(1)).size(), 1) << "the alarm journaled";
    EXPECT_TRUE(testenv::readFile("count.txt").startsWith(QByteArray::number(gAllNum[0]) + " 1 "));
    const QImage updated("cammer12/template0.bmp");
    ASSERT_FALSE(updated.isNull());
    EXPECT_EQ(qGray(updated.pixel(updated.width() / 2, updated.height() / 2)), 200);
    EXPECT_EQ(QDir("originalimage/cammer12").entryList({"*.bmp"}, QDir::Files).size(), 5 + 1)
        << "every judged frame, the alarm's re-check included";
}

// The operator opens today's journal on the log page while the machine's
// edges come: the reading waits for the journal's writer beside the passes,
// so every edge is answered as on a fast disk, no pass waits, and the page
// fills with the newest record once the writer stored it.
TEST_F(SlowDisk, TheLogPageReadsTheJournalBesideThePasses)
{
    QStringList fastTrace;
    for (int delay : {0, 150, 400}) {
        SCOPED_TRACE(delay);
        moldOnly();
        start();
        watchStep(1);
        slowdisk::clearWatched();
        slowdisk::watchThisThread();
        slowdisk::setDelayMs(delay);
        waited = 0;
        QStringList trace;
        auto pass = [&] {
            timed([&] { window->Run(); });
            timed([] { QCoreApplication::processEvents(); });
        };
        auto cycle = [&](bool ok) {
            setInput(0, false);
            timed([&] { edge(0); });
            trace << "edge " + outs();
            timed([&] { frames(ok, true); });
            timed([&] { tick(); });
            trace << QString("judged %1 %2").arg(window->verdicts).arg(outs());
            if (!ok) {
                timed([&] { edge(1); }); // the safety door resets the alarm
                timed([&] { newFrames(true, true); });
                trace << "reset " + outs();
            }
            for (int i = 0; i < 3; ++i)
                pass();
        };
        cycle(true);
        cycle(false); // the alarm journaled: a commit on its way
        window->InsertRecord("the newest before the page");
        SystemSettingWidget& settings = *window->settingsWindow;
        timed([&] {
            *gpWParaBak = *gpWPara;
            window->mainStack->setCurrentIndex(1);
            settings.tabButtons()[7]->click();
        });
        EXPECT_TRUE(settings.recordsReading());
        for (int c = 0; c < 3; ++c)
            cycle(c != 1);
        QElapsedTimer t;
        t.start();
        while (settings.recordsReading() && t.elapsed() < 30000)
            pass();
        ASSERT_FALSE(settings.recordsReading());
        QAbstractItemModel* shown = settings.systemLog->table->model();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->index(0, 2).data().toString(), QString("the newest before the page"));
        QStringList texts;
        for (int r = 0; r < shown->rowCount(); ++r)
            texts << shown->index(r, 2).data().toString();
        EXPECT_EQ(texts.filter(LanStr(151).arg(1)).size(), 1) << "the alarm before it";
#if !defined(INMOLD_SANITIZED)
        EXPECT_LT(waited, 25) << "the GUI thread waited, ms";
#endif
        slowdisk::unwatch();
        const std::vector<slowdisk::Call> calls = slowdisk::watchedCalls();
        EXPECT_TRUE(calls.empty()) << slowdisk::describe(calls).toStdString();
        if (delay == 0)
            fastTrace = trace;
        else
            EXPECT_EQ(trace, fastTrace) << "every edge answered as on a fast disk";
        slowdisk::setDelayMs(0);
        nextCase();
    }
}
