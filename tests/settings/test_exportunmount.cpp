// The export removes raw frames only once the disk holds them: after a
// successful "sync" and "umount". A refused one is an export failure, told
// and journaled, with every frame still on the device.
#include "maintfixture.h"

#include "../platform/usbdiskfixture.h"
#include "settings/advancefuncwidget.h"
#include "settings/maintenance.h"

namespace {

// The disk runner, and how many raw frames the device held at each command.
struct WatchingRunner : DiskRunner {
    QStringList framesAt;
    platform::CommandResult run(const QString& program, const QStringList& args, int timeoutMs) override
    {
        framesAt << QString("%1 %2").arg(program).arg(frames());
        return DiskRunner::run(program, args, timeoutMs);
    }
    static int frames()
    {
        return QDir("originalimage/cammer11").entryList(QDir::Files).size()
            + QDir("originalimage/cammer22").entryList(QDir::Files).size();
    }
};

} // namespace

TEST_F(Maintenance, AnExportWhoseDiskIsNotWrittenOutRemovesNothingAndSaysSo)
{
    struct Case {
        const char* refused; // the command the system refuses; none: the export succeeds
        int framesAfter;
        int row;
    };
    const Case cases[] = {
        {"umount", 2, maintenance::kRowExportNotWrittenOut},
        {"sync", 2, maintenance::kRowExportNotWrittenOut},
        {nullptr, 0, 147},
    };
    startMaintenance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused ? c.refused : "none");
        putFile("originalimage/cammer11/template1.bmp", "raw 11");
        putFile("originalimage/cammer22/template1.bmp", "raw 22");
        DiskRunnerScope disk;
        WatchingRunner runner;
        runner.listing = kSystemAndStick;
        platform::CommandResult refused;
        refused.started = true;
        refused.exitCode = 32;
        refused.err = "umount: /mnt: target is busy.";
        if (c.refused)
            runner.script(c.refused, refused);
        platform::CommandRunner::setInstance(&runner);
        boxes.clear();
        const int journaled = storedRecords().count(LanStr(maintenance::kRowExportNotWrittenOut));

        emit settings().advanceFunctions->exportButton->clicked();
        ASSERT_TRUE(settle());
        platform::CommandRunner::setInstance(&disk.runner);

        EXPECT_EQ(runner.framesAt, (QStringList{"blkid 2", "mount 2", "sync 2", "umount 2"}))
            << "nothing leaves the device before the disk is written out and unmounted";
        EXPECT_EQ(WatchingRunner::frames(), c.framesAfter);
        EXPECT_TRUE(shown(c.row)) << boxes.join(" / ").toStdString();
        EXPECT_EQ(shown(147), c.refused == nullptr);
        EXPECT_EQ(storedRecords().count(LanStr(maintenance::kRowExportNotWrittenOut)) - journaled, c.refused ? 1 : 0);
        QDir("originalimage").removeRecursively();
    }
}

TEST_F(Maintenance, AFailedExportCopyIsJournaled)
{
    startMaintenance();
    putFile("originalimage/cammer11/template1.bmp", "raw 11");
    DiskRunnerScope disk;
    disk.runner.listing = kSystemAndStick;
    // Where the program folder should go, the disk already has a file.
    putFile(platform::sysPath("/mnt/") + clock.now().toString("yyyy-MM-dd_hh.mm.ss") + "/" + QDir(folder()).dirName(),
            "in the way");
    emit settings().advanceFunctions->exportButton->clicked();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(shown(maintenance::kRowExportFailed));
    EXPECT_TRUE(storedRecords().contains(LanStr(maintenance::kRowExportFailed)));
    EXPECT_TRUE(QFile::exists("originalimage/cammer11/template1.bmp"));
}
