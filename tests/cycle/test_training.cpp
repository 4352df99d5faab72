// Trainings off the GUI thread: the automatic template update after an OK
// cycle. The passes and the cycles go on while it runs, it takes the
// template's place once trained, and a template that cannot be saved
// changes nothing.
#include "cyclefixture.h"
#include "../platform/syncrecorder.h"
#include "heldsync.h"

#include "monitor/cycletexts.h"
#include "params/procedures.h"
#include "platform/background.h"
#include "platform/threadpriority.h"

#include <QImage>
#include <QSemaphore>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <sched.h>
#include <vector>

namespace {

class TemplateUpdate : public CycleWindow {
protected:
    // The automatic-parts procedure with the update on; the mold step only.
    void startUpdating()
    {
        para.procedure = para.procedure_requested = ProcAutoParts;
        para.template_auto_update = 1;
        moldOnly();
        start();
        watchStep(1);
    }
    // Each training waits on its thread until the test lets it go.
    void holdTrainings()
    {
        window->trainingStarts = [this] {
            ++begun;
            gate.acquire();
        };
    }
    void TearDown() override
    {
        gate.release(1000);
        if (window)
            trained();
        CycleWindow::TearDown();
    }
    static int centreGrey(const QString& path)
    {
        const QImage img(path);
        return img.isNull() ? -1 : qGray(img.pixel(img.width() / 2, img.height() / 2));
    }
    int templateGrey(int c) { return view(c)->TemplatePlane(1, 0).at<uchar>(gImageH / 2, gImageW / 2); }
    QSemaphore gate;
    std::atomic<int> begun{0};
};

} // namespace

// The update waits for nobody: the template and the models in force agree,
// so the next cycle is judged on them while it trains, and an OK cycle
// meanwhile starts no second update of the same cameras. The cameras'
// updates are trained one after the other, on the frames judged.
TEST_F(TemplateUpdate, RunsBesideThePassesAndTheCyclesWhileItTrains)
{
    startUpdating();
    holdTrainings();
    const int fileBefore = centreGrey("cammer12/template0.bmp");
    const int templateBefore = templateGrey(0);
    const unsigned epoch = view(0)->recong->trainedEpoch[1];

    moldCycle(true, true); // OK: the judged frames (grey 200) become the templates
    EXPECT_FALSE(out(0)) << "released by the OK verdict, before any training";
    EXPECT_EQ(window->trainingsRunning(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return begun.load() == 1; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(begun.load(), 1) << "one camera's update at a time";

    // The next cycles while the trainings work: judged on the template in
    // force, a stuck part's frames give the alarm as before the update.
    const int verdicts = window->verdicts;
    moldCycle(true, true);
    EXPECT_EQ(window->verdicts, verdicts + 1) << "judged while the update trains";
    EXPECT_FALSE(out(0));
    EXPECT_EQ(window->trainingsRunning(), 2) << "no second update while the first is on its way";
    EXPECT_EQ(templateGrey(0), templateBefore) << "the template in force until the update is in";
    EXPECT_EQ(view(0)->recong->trainedEpoch[1], epoch);
    moldCycle(false, true);
    EXPECT_EQ(window->verdicts, verdicts + 2);
    EXPECT_EQ(window->displayState, 2) << "the stuck part's frames give the alarm";
    EXPECT_TRUE(out(0));
    EXPECT_EQ(centreGrey("cammer12/template0.bmp"), fileBefore) << "the file changes only with the update";
    // More frames than a camera's blocks: the waiting update's frame is not one of them.
    for (int i = 0; i < 12; ++i)
        newFrames(false, false);

    gate.release(1000);
    ASSERT_TRUE(trained());
    EXPECT_EQ(begun.load(), 2);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(templateGrey(c), 200) << "the judged frame, not the newer one the view holds now";
        EXPECT_EQ(centreGrey(QString("cammer%1%2/template0.bmp").arg(c + 1).arg(2)), 200);
        EXPECT_GT(view(c)->recong->trainedEpoch[1], epoch);
    }
    EXPECT_TRUE(QDir().entryList({".template-update-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// Nothing waits for an update: it runs below the cycle as the writers do; a
// retraining a step waits for keeps its full share (batch work both).
TEST_F(TemplateUpdate, AnUpdateRunsBelowTheCycleARetrainingWithItsFullShare)
{
    // The nice value the tests were started with (0 as CI starts them);
    // background work goes ten below it, at most to the lowest.
    const int base = platform::threadPriority(platform::currentThreadId()).nice;
    startUpdating();
    std::mutex lock;
    std::vector<platform::ThreadPriority> seen;
    window->trainingStarts = [&] {
        const platform::ThreadPriority p = platform::threadPriority(platform::currentThreadId());
        const std::lock_guard<std::mutex> hold(lock);
        seen.push_back(p);
    };
    struct Case {
        const char* what;
        std::function<void()> starts;
        int nice;
    } cases[] = {
        {"the update after an OK cycle", [&] { moldCycle(true, true); }, std::min(19, base + platform::kBackgroundNice)},
        {"a retraining of the step", [&] { window->trainInBackground({1}); }, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const std::lock_guard<std::mutex> hold(lock);
            seen.clear();
        }
        c.starts();
        ASSERT_TRUE(trained());
        const std::lock_guard<std::mutex> hold(lock);
        ASSERT_EQ(seen.size(), 2u) << "one per camera";
        for (const platform::ThreadPriority& p : seen) {
            ASSERT_TRUE(p.read);
            EXPECT_EQ(p.nice, c.nice);
            EXPECT_EQ(p.policy, SCHED_BATCH);
        }
    }
}

// The update is installed as soon as it is trained; a bitmap the disk then
// refuses takes memory back to what the disk holds (trained on again before
// the step is judged), and is told once.
TEST_F(TemplateUpdate, ATemplateThatCannotBeSavedTakesMemoryBackToTheDiskAndIsToldOnce)
{
    startUpdating();
    // The first camera's template folder cannot take the file.
    ASSERT_TRUE(QDir("cammer12").removeRecursively());
    {
        QFile f("cammer12");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const cv::Mat before = view(0)->TemplatePlane(1, 0).clone();
    for (int i = 0; i < 2; ++i) {
        moldCycle(true, true);
        ASSERT_TRUE(trained());
        newFrames(); // a step held for its training is judged now
        ASSERT_TRUE(trained());
        EXPECT_FALSE(out(0)) << "the cycle goes on";
    }
    EXPECT_EQ(cv::norm(view(0)->TemplatePlane(1, 0), before, cv::NORM_INF), 0) << "memory as the disk is";
    EXPECT_EQ(templateGrey(1), 200) << "the other camera's update is in place";
    EXPECT_EQ(records().filter(LanStr(kLanTemplateNotWritten).arg(1).arg(2)).size(), 1);
    EXPECT_TRUE(QDir().entryList({".template-update-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The first update's write is refused while a second update of the same
// template is already in place in memory: the refusal takes nothing back,
// since the newer template answers for itself (here it reaches the disk),
// and memory ends as the disk is, with the newer one.
TEST_F(TemplateUpdate, ARefusedWriteOfAnOlderUpdateLeavesTheNewerTemplate)
{
    startUpdating();
    const QString path = "cammer12/template0.bmp";
    const bool existed = QFile::exists(path);
    const QByteArray before = testenv::readFile(path);
    ASSERT_NE(centreGrey(path), 200);
    auto installed = [this] {
        QElapsedTimer t;
        t.start();
        while (window->trainingsRunning() > 0 && t.elapsed() < 20000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return window->trainingsRunning() == 0;
    };
    HeldSync writes("cammer12/.template0.bmp.");
    moldCycle(true, true);
    ASSERT_TRUE(installed()); // the first update, its file held on its way
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.arrived() == 1; }, 5000));
    const unsigned epoch = view(0)->templateEpoch[1];
    moldCycle(true, true);
    ASSERT_TRUE(installed()); // the second one in memory, its file asked for
    ASSERT_NE(view(0)->templateEpoch[1], epoch);

    // A folder in the file's place refuses the first update's rename.
    ASSERT_TRUE(!existed || QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path + "/in the way"));
    writes.allow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.arrived() == 2; }, 5000));
    ASSERT_TRUE(QDir(path).removeRecursively());
    if (existed)
        testenv::writeFile(path, before);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the refusal answered
    writes.allow(2);
    ASSERT_TRUE(trained());

    EXPECT_EQ(centreGrey(path), 200) << "the second update on the disk";
    EXPECT_EQ(templateGrey(0), 200) << "and in memory";
    EXPECT_EQ(records().filter(LanStr(kLanTemplateNotWritten).arg(1).arg(2)).size(), 1) << "the refusal told";
}

// The updated template is on the disk before it is renamed into place, and
// its folder after the rename, so a power cut after the update keeps it.
TEST_F(TemplateUpdate, TheUpdatedTemplateReachesTheDisk)
{
    startUpdating();
    SyncRecorder rec;
    moldCycle(true, true);
    ASSERT_TRUE(trained());
    ASSERT_TRUE(testenv::settleBackground());
    for (int c = 0; c < 2; ++c) {
        const QString path = QString("cammer%1%2/template0.bmp").arg(c + 1).arg(2);
        EXPECT_EQ(centreGrey(path), 200);
        EXPECT_TRUE(rec.durable(path)) << rec.steps().join("\n").toStdString();
    }
}

// The start builds the views untrained, as the start-up does, and trains
// them off the GUI thread one camera after the other: all at once, the
// trainings would hold every camera's planes at the same moment.
TEST_F(CycleWindow, TheStartTrainsTheCamerasOneAfterTheOther)
{
    para.detect_product = 1; // two steps to train per camera
    {
        struct Untrained {
            Untrained() { gTrainOnBuild = false; }
            ~Untrained() { gTrainOnBuild = true; }
        } asTheStartBuilds;
        start();
    }
    ASSERT_FALSE(HasFatalFailure());
    auto untrained = [&](int c) {
        int steps = 0;
        for (int s = 0; s < 8; ++s)
            if (gpWPara->step_enabled[s] && !view(c)->stepRefused[s] && !view(c)->recong->TrainedOnTemplates(s))
                ++steps;
        return steps;
    };
    ASSERT_GT(untrained(0), 0);
    ASSERT_GT(untrained(1), 0);
    EXPECT_EQ(window->trainingsRunning(), 1) << "the first camera's only";
    int most = 0;
    QElapsedTimer t;
    t.start();
    while ((untrained(0) > 0 || untrained(1) > 0) && t.elapsed() < 60000) {
        most = std::max(most, window->trainingsRunning());
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_EQ(untrained(0), 0);
    EXPECT_EQ(untrained(1), 0);
    EXPECT_EQ(most, 1) << "never two cameras at once";
}
