// Restart and power-off on the real main window: the raw frames still
// queued are written before the system is asked to go down, within the
// window's bound, and those the bound left no time for are journaled with
// their number, though the restart has closed the journal by then.
#include "maintfixture.h"
#include "diskrunner.h"

#include "monitor/cycletexts.h"
#include "monitor/rawframestore.h"
#include "platform/latestfilewriter.h"
#include "settings/advancefuncwidget.h"
#include "settings/advanceparamwidget.h"
#include "settings/systemfunctionswidget.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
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
            storedRecords().filter(LanStr(cycletext::kRawFramesDroppedAtExit).section("%1", 1)); // not the leaving's other record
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
// every writer; what replaces the templates (a group restore, a program
// update, a factory reset) drops it, or it would land over them. The writer
// of bitmaps is held by a write ahead of it until the system is asked to go
// down.
TEST_F(Maintenance, ARestartFinishesATemplateOnItsWayWhatReplacesTheTemplatesDropsIt)
{
    enum Command { Restart, GroupRestore, ProgramUpdate, FactoryReset };
    struct Case {
        const char* name;
        Command command;
    } cases[] = {{"restart", Restart},
                 {"group restore", GroupRestore},
                 {"program update", ProgramUpdate},
                 {"factory reset", FactoryReset}};
    const QString updated = QDir::current().absoluteFilePath("cammer12/template0.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool drops = c.command != Restart;
        moldOnly();
        startMaintenance();
        window->leaveWriteMs = drops ? 300 : 20000;
        QSemaphore gate;
        std::atomic<bool> aheadBegun{false};
        platform::bitmapFiles().write("ahead.bmp", "ahead", [&](platform::LatestFileWriter::Outcome, const QString&) {
            aheadBegun = true;
            gate.acquire();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return aheadBegun.load(); }, 5000));
        QFile::remove(updated);
        platform::bitmapFiles().write(updated, "the updated template");

        // A disk for the update; the updated template looked for at the
        // restart.
        struct AtDown : DiskRunner {
            QString path;
            QSemaphore* gate = nullptr;
            bool drops = false;
            std::atomic<int> there{-1};
            platform::CommandResult run(const QString& p, const QStringList& a, int t) override
            {
                if (p == "reboot") {
                    there = QFileInfo::exists(path) ? 1 : 0;
                    if (drops)
                        gate->release(); // only now: the command dropped it before
                }
                return DiskRunner::run(p, a, t);
            }
        } runner;
        DiskRunner::resetSystem();
        runner.listing = kSystemAndStick;
        runner.path = updated;
        runner.gate = &gate;
        runner.drops = drops;
        platform::CommandRunner::setInstance(&runner);
        struct Back {
            ~Back()
            {
                platform::CommandRunner::setInstance(&testenv::commands());
                QDir(platform::sysPath("/mnt")).removeRecursively();
                QDir(platform::sysPath("/proc")).removeRecursively();
            }
        } back;
        switch (c.command) {
        case Restart:
            answers = {QDialog::Accepted, QDialog::Accepted};
            emit settings().systemFunctions->shutDownButton->clicked();
            gate.release(); // the writer goes on while the restart waits
            break;
        case GroupRestore: {
            putFile("paraGroup/A/PARAM.db", "the group's parameters");
            settings().ParaGroupUpdateList();
            QComboBox* list = settings().advanceParams->groupList;
            list->setCurrentIndex(list->findText("A"));
            answers = {QDialog::Accepted};
            emit settings().advanceParams->restoreButton->clicked();
            break;
        }
        case ProgramUpdate: {
            const QString package = platform::sysPath("/mnt/app.tar.gz");
            putFile(package, "the package");
            onDialog = [package](QDialog& d) {
                auto* files = qobject_cast<QFileDialog*>(&d);
                if (!files)
                    return -1;
                files->selectFile(package);
                return int(QDialog::Accepted);
            };
            answers = {QDialog::Accepted};
            emit settings().advanceFunctions->updateButton->clicked();
            break;
        }
        case FactoryReset:
            putFile("paraGroup/default/20clearsh.tar.gz", "factory state");
            answers = {QDialog::Accepted};
            emit settings().advanceFunctions->factoryResetButton->clicked();
            break;
        }
        ASSERT_TRUE(settle());
        ASSERT_TRUE(platform::bitmapFiles().flush(20000));
        if (c.command == Restart || c.command == GroupRestore)
            EXPECT_EQ(runner.lines(), QStringList{"reboot"});
        else // the package copied, synced, then the restart
            EXPECT_EQ(runner.lines().filter(QRegularExpression("^(sync|reboot)$")), (QStringList{"sync", "reboot"}));
        if (drops) {
            EXPECT_FALSE(QFileInfo::exists(updated)) << "the update landed over what replaced the templates";
        } else {
            EXPECT_EQ(runner.there, 1) << "the update on the disk before the system goes down";
            EXPECT_EQ(fileText(updated), QByteArray("the updated template"));
        }
        QFile::remove("ahead.bmp");
        QFile::remove("newupdate.tar.gz");
        onDialog = nullptr;
        nextCase();
        QDir("paraGroup/A").removeRecursively();
    }
}
