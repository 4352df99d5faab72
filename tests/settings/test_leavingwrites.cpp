// Restart and power-off on the real main window: the raw frames still
// queued are written before the system is asked to go down, within the
// window's bound, and those the bound left no time for are journaled with
// their number, though the restart has closed the journal by then.
#include "maintfixture.h"

#include "monitor/cycletexts.h"
#include "monitor/rawframestore.h"
#include "platform/latestfilewriter.h"
#include "settings/advanceparamwidget.h"
#include "settings/systemfunctionswidget.h"

#include <QComboBox>
#include <QFileInfo>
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

// A template update on its way to the disk when the operator asks for a
// restart: the restart waits for it (within the leaving's bound), as for
// every writer; a group restore drops it, or it would land over the group's
// templates. The writer of bitmaps is held by a write ahead of it.
TEST_F(Maintenance, ARestartFinishesATemplateOnItsWayARestoreDropsIt)
{
    struct Case {
        const char* name;
        bool restore;
    } cases[] = {{"restart", false}, {"group restore", true}};
    const QString updated = QDir::current().absoluteFilePath("cammer12/template0.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moldOnly();
        startMaintenance();
        window->leaveWriteMs = c.restore ? 300 : 20000;
        QSemaphore gate;
        std::atomic<bool> aheadBegun{false};
        platform::bitmapFiles().write("ahead.bmp", "ahead", [&](platform::LatestFileWriter::Outcome, const QString&) {
            aheadBegun = true;
            gate.acquire();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return aheadBegun.load(); }, 5000));
        QFile::remove(updated);
        platform::bitmapFiles().write(updated, "the updated template");

        struct AtDown : platform::RecordingCommandRunner {
            QString path;
            QSemaphore* gate = nullptr;
            bool restore = false;
            std::atomic<int> there{-1};
            platform::CommandResult run(const QString& p, const QStringList& a, int t) override
            {
                if (p == "reboot") {
                    there = QFileInfo::exists(path) ? 1 : 0;
                    if (restore)
                        gate->release(); // only now: the restore dropped it before
                }
                return RecordingCommandRunner::run(p, a, t);
            }
        } runner;
        runner.path = updated;
        runner.gate = &gate;
        runner.restore = c.restore;
        platform::CommandRunner::setInstance(&runner);
        struct Back {
            ~Back() { platform::CommandRunner::setInstance(&testenv::commands()); }
        } back;
        if (c.restore) {
            putFile("paraGroup/A/PARAM.db", "the group's parameters");
            settings().ParaGroupUpdateList();
            QComboBox* list = settings().advanceParams->groupList;
            list->setCurrentIndex(list->findText("A"));
            answers = {QDialog::Accepted};
            emit settings().advanceParams->restoreButton->clicked();
        } else {
            answers = {QDialog::Accepted, QDialog::Accepted};
            emit settings().systemFunctions->shutDownButton->clicked();
            gate.release(); // the writer goes on while the restart waits
        }
        ASSERT_TRUE(settle());
        ASSERT_TRUE(platform::bitmapFiles().flush(20000));
        EXPECT_EQ(runner.lines(), QStringList{"reboot"});
        if (c.restore) {
            EXPECT_FALSE(QFileInfo::exists(updated)) << "the update landed over the restored group";
        } else {
            EXPECT_EQ(runner.there, 1) << "the update on the disk before the system goes down";
            EXPECT_EQ(fileText(updated), QByteArray("the updated template"));
        }
        QFile::remove("ahead.bmp");
        nextCase();
        QDir("paraGroup/A").removeRecursively();
    }
}
