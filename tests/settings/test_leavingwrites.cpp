// Restart and power-off on the real main window: the raw frames still
// queued are written before the system is asked to go down, within the
// window's bound, and those the bound left no time for are journaled with
// their number, though the restart has closed the journal by then.
#include "maintfixture.h"

#include "monitor/cycletexts.h"
#include "monitor/rawframestore.h"
#include "settings/systemfunctionswidget.h"

#include <QSemaphore>
#include <QTest>
#include <atomic>

namespace {

// Counts the raw frames on the disk when the system is asked to go down.
struct DownRunner : platform::RecordingCommandRunner {
    std::atomic<int> framesAtDown{-1};
    platform::CommandResult run(const QString& p, const QStringList& a, int t) override
    {
        if (p == "reboot" || p == "init")
            framesAtDown = QDir("originalimage/cammer12").entryList(QDir::Files).size()
                + QDir("originalimage/cammer22").entryList(QDir::Files).size();
        return RecordingCommandRunner::run(p, a, t);
    }
};

} // namespace

TEST_F(Maintenance, RestartAndPowerOffWriteTheQueuedRawFramesOrJournalTheirDrop)
{
    struct Case {
        const char* name;
        QList<int> answers;
        const char* command;
        bool writerStalled;
    } cases[] = {
        {"restart, the writer keeps up", {QDialog::Accepted, QDialog::Accepted}, "reboot", false},
        {"restart, the writer stalled", {QDialog::Accepted, QDialog::Accepted}, "reboot", true},
        {"power-off, the writer stalled", {QDialog::Accepted, QDialog::Rejected}, "init 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSemaphore gate;
        std::atomic<int> begun{0};
        moldOnly();
        startMaintenance();
        watchStep(1);
        window->saveOriginalImages = 1;
        window->leaveWriteMs = c.writerStalled ? 100 : 20000;
        window->rawWriter.save = [&](const RawFrameWriter::Job& job, QString* written) {
            ++begun;
            gate.acquire();
            return RawFrameWriter::writeBmp(job, written);
        };
        for (int i = 0; i < 3; ++i)
            moldCycle(true, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return begun == 1; }, 5000));
        if (!c.writerStalled)
            gate.release(100);

        DownRunner runner;
        platform::CommandRunner::setInstance(&runner);
        struct Back {
            ~Back() { platform::CommandRunner::setInstance(&testenv::commands()); }
        } back;
        answers = c.answers;
        emit settings().systemFunctions->shutDownButton->clicked();
        ASSERT_TRUE(settle());
        EXPECT_EQ(runner.lines(), QStringList{c.command});
        const QStringList dropped =
            storedRecords().filter(LanStr(cycletext::kRawFramesDroppedAtExit).section('%', 0, 0));
        if (c.writerStalled) {
            EXPECT_EQ(runner.framesAtDown, 0);
            ASSERT_EQ(dropped.size(), 1) << storedRecords().join(" | ").toStdString();
            EXPECT_EQ(dropped[0], LanStr(cycletext::kRawFramesDroppedAtExit).arg(6)) << "two cameras, three cycles";
        } else {
            EXPECT_EQ(runner.framesAtDown, 6) << "every judged frame on the disk before the system goes down";
            EXPECT_TRUE(dropped.isEmpty()) << dropped.join(" | ").toStdString();
        }
        EXPECT_FALSE(dbOpen("dbRecord")) << "the journal is closed again for the system";

        gate.release(100);
        window->rawWriter.waitIdle(20000);
        nextCase();
        QDir("originalimage").removeRecursively();
    }
}
