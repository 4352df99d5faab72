// Export to and update from a USB disk, and the factory reset: what is
// copied where, what runs, and what a failed copy leaves.
#include "maintfixture.h"
#include "journalrows.h"

#include "../platform/usbdiskfixture.h"
#include "settings/advancefuncwidget.h"
#include "settings/maintenance.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Raw frames of the two demonstration cameras and two steps.
void putRawFrames()
{
    // Creates cammer11, cammer12, cammer21 and cammer22 under originalimage, each holding one
    // file, which makes four frames in total.
    for (int c = 1; c <= 2; ++c)
        for (int s = 1; s <= 2; ++s)
            putFile(QString("originalimage/cammer%1%2/template1.bmp").arg(c).arg(s), "raw");
}

int rawFrames()
{
    // A missing folder lists no files and so adds 0; the result is 4 after putRawFrames and 0 once
    // every folder is emptied.
    int n = 0;
    for (int c = 1; c <= 2; ++c)
        for (int s = 1; s <= 2; ++s)
            n += QDir(QString("originalimage/cammer%1%2").arg(c).arg(s)).entryList(QDir::Files).size();
    return n;
}

} // namespace

TEST_F(Maintenance, ExportCopiesTheProgramFolderThenRemovesTheRawFrames)
{
    startMaintenance();
    putRawFrames();
    DiskRunnerScope disk;
    disk.runner.listing = kSystemAndStick;
    const QString point = platform::sysPath("/mnt");
    // The copy is expected at the mount point, then the clock's time formatted as
    // yyyy-MM-dd_hh.mm.ss, then the program folder's own name.
    const QString target = point + "/" + clock.now().toString("yyyy-MM-dd_hh.mm.ss") + "/" + QDir(folder()).dirName();

    emit settings().advanceFunctions->exportButton->clicked();
    ASSERT_TRUE(settle());
    // The expected order is to look up the disk, mount it, sync so the copied data reaches the
    // stick, and only then unmount.
    EXPECT_EQ(disk.runner.lines(), (QStringList{"blkid", "mount /dev/sdb1 " + point, "sync", "umount " + point}));
    EXPECT_EQ(fileText(target + "/originalimage/cammer12/template1.bmp"), QByteArray("raw"));
    EXPECT_EQ(fileText(target + "/PARAM.db"), fileText("PARAM.db"));
    EXPECT_EQ(rawFrames(), 0) << "the raw frames left the device once they were on the disk";
    EXPECT_TRUE(QDir("originalimage/cammer11").exists());
    EXPECT_TRUE(shown(147));
}

// The journal's writer still holds a record asked for just before the export
// (a commit on a slow disk): the copy on the disk holds it.
TEST_F(Maintenance, TheExportedJournalHoldsTheRecordsAskedForBefore)
{
    startMaintenance();
    DiskRunnerScope disk;
    disk.runner.listing = kSystemAndStick;
    const QString target = platform::sysPath("/mnt") + "/" + clock.now().toString("yyyy-MM-dd_hh.mm.ss") + "/"
        + QDir(folder()).dirName();
    // While held, the journal writer cannot commit, so the record inserted next is still pending
    // when the export starts.
    journalrows::WriterHeld held(window->journal());
    window->InsertRecord("asked for just before the export");
    emit settings().advanceFunctions->exportButton->clicked();
    // Long enough for an export that does not wait for the writer to copy.
    QElapsedTimer t;
    t.start();
    // Events are pumped for up to 300 ms while background work is pending, so an export that
    // copied without waiting for the writer would already have finished before the writer is
    // released.
    while (platform::backgroundPending() > 0 && t.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    held.release();
    ASSERT_TRUE(settle());
    const QStringList exported = dbRows(target + "/RECORD.db");
    // Exactly one matching row means the pending record reached the copy once, neither lost nor
    // duplicated.
    EXPECT_EQ(exported.filter("|asked for just before the export").size(), 1) << exported.join('\n').toStdString();
}

TEST_F(Maintenance, AFailedExportKeepsTheRawFrames)
{
    startMaintenance();
    putRawFrames();
    DiskRunnerScope disk;
    disk.runner.listing = kSystemAndStick;
    // The timestamp folder on the disk under which the program folder would be copied.
    const QString stamp = platform::sysPath("/mnt/") + clock.now().toString("yyyy-MM-dd_hh.mm.ss");
    // Where the program folder should go, the disk already has a file.
    putFile(stamp + "/" + QDir(folder()).dirName(), "in the way");

    emit settings().advanceFunctions->exportButton->clicked();
    ASSERT_TRUE(settle());
    // All four frames remain because the copy failed.
    EXPECT_EQ(rawFrames(), 4);
    EXPECT_TRUE(shown(maintenance::kRowExportFailed));
    EXPECT_FALSE(shown(147));
    // The whole timestamp folder is gone, including the blocking file that the test put there.
    EXPECT_FALSE(QDir(stamp).exists()) << "no half copy is left on the disk";
    // The disk is unmounted on the failure path too.
    EXPECT_TRUE(disk.runner.lines().contains("umount " + platform::sysPath("/mnt")));
}

TEST_F(Maintenance, ExportWaitsForADisk)
{
    startMaintenance();
    putRawFrames();
    DiskRunnerScope disk; // nothing listed
    // Three questions are answered in order and the last is refused; the disk lookup then ran
    // twice, and nothing was copied or removed.
    answers = {QDialog::Accepted, QDialog::Accepted, QDialog::Rejected};
    emit settings().advanceFunctions->exportButton->clicked();
    ASSERT_TRUE(settle());
    EXPECT_EQ(boxes.size(), 3);
    EXPECT_TRUE(shown(320));
    EXPECT_EQ(disk.runner.lines(), (QStringList{"blkid", "blkid"}));
    EXPECT_EQ(rawFrames(), 4);

    // The disk comes after the first retry question.
    boxes.clear();
    disk.runner.clear();
    answers = {QDialog::Accepted};
    int asked = 0;
    // The stick is listed while the second dialog is open, so the lookup that follows that answer
    // finds it and the export completes.
    onDialog = [&](QDialog&) {
        if (++asked == 2)
            disk.runner.listing = kSystemAndStick;
        return -1;
    };
    emit settings().advanceFunctions->exportButton->clicked();
    ASSERT_TRUE(settle());
    EXPECT_EQ(rawFrames(), 0);
    EXPECT_TRUE(shown(147));
}

TEST_F(Maintenance, UpdatePackagesByName)
{
    struct Case {
        const char* file;
        const char* installed;
    };
    // The xz, gz and rar packages are installed as newupdate plus the same extension, while bz2 is
    // not taken; the name containing a space and ";reboot" tests that it still installs as
    // newupdate.tar.gz.
    const Case cases[] = {
        {"app.tar.xz", "newupdate.tar.xz"},
        {"app v2;reboot.tar.gz", "newupdate.tar.gz"},
        {"app.rar", "newupdate.rar"},
        {"app.tar.bz2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        startMaintenance();
        DiskRunnerScope disk;
        disk.runner.listing = kSystemAndStick;
        const QString package = platform::sysPath("/mnt/") + c.file;
        putFile(package, QByteArray(50000, 'u'));
        QString startFolder;
        // Only the file chooser is answered here, by selecting the package; every other dialog
        // gets -1.
        onDialog = [&](QDialog& d) {
            auto* files = qobject_cast<QFileDialog*>(&d);
            if (!files)
                return -1;
            startFolder = files->directory().absolutePath();
            files->selectFile(package);
            return int(QDialog::Accepted);
        };
        emit settings().advanceFunctions->updateButton->clicked();
        ASSERT_TRUE(settle());
        EXPECT_EQ(startFolder, platform::sysPath("/mnt"));
        EXPECT_TRUE(shown(323));
        // The watchdog is stopped exactly once when a package is installed, and never otherwise.
        EXPECT_EQ(watchdogStops, c.installed ? 1 : 0);
        if (c.installed) {
            EXPECT_EQ(fileText(c.installed), QByteArray(50000, 'u'));
            // Skipping the first two recorded lines, the only commands that may follow are sync
            // and reboot, so nothing from the file name reaches a command.
            EXPECT_EQ(disk.runner.lines().mid(2), (QStringList{"sync", "reboot"}));
        } else {
            EXPECT_TRUE(QDir().entryList({"newupdate*"}).isEmpty());
            EXPECT_FALSE(disk.runner.lines().contains("reboot"));
        }
        watchdogStops = 0;
        nextCase();
        // The installed copies are removed so the next case's newupdate* check starts from an
        // empty folder.
        for (const char* f : {"newupdate.tar.xz", "newupdate.tar.gz", "newupdate.rar"})
            QFile::remove(f);
    }
}

// The update chooser is built hidden with the window. Files come and go in
// the program folder all the time (the journal's database makes and removes
// one at each insert): its file model must not list and sort the folder
// again on the GUI thread each time, where a pass would wait for it.
TEST_F(Maintenance, TheHiddenUpdateChooserDoesNotFollowTheProgramFolder)
{
    startMaintenance();
    // The chooser is the first QFileDialog found under the settings window, created with it while
    // still hidden.
    auto* chooser = settings().findChild<QFileDialog*>();
    ASSERT_TRUE(chooser);
    auto* files = chooser->findChild<QFileSystemModel*>();
    ASSERT_TRUE(files);
    ASSERT_TRUE(settle());
    QSignalSpy inserted(files, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(files, &QAbstractItemModel::rowsRemoved);
    QSignalSpy sorted(files, &QAbstractItemModel::layoutChanged);

    // These four changes make a journal insert, a new file, a new folder and a removed database,
    // each of which a folder-following model would report.
    host::insertRecord("a journal line");
    putFile("new.tar.gz", "made while the chooser is hidden");
    QDir().mkdir("newfolder");
    QFile::remove("RECORDNULL.db");
    // A model that follows the folder answers within some ms.
    QElapsedTimer waited;
    waited.start();
    // The wait ends at the first signal seen or after 500 ms.
    while (inserted.isEmpty() && removed.isEmpty() && sorted.isEmpty() && waited.elapsed() < 500)
        QTest::qWait(10);
    EXPECT_EQ(inserted.size() + removed.size() + sorted.size(), 0);
}

TEST_F(Maintenance, AnUpdateThatCannotBeCopiedDoesNotRestart)
{
    startMaintenance();
    DiskRunnerScope disk;
    disk.runner.listing = kSystemAndStick;
    // The package already in place must survive a copy that fails.
    putFile("newupdate.tar.gz", "the last package");
    onDialog = [&](QDialog& d) {
        auto* files = qobject_cast<QFileDialog*>(&d);
        if (!files)
            return -1;
        // The selected file does not exist on the disk, so the copy fails.
        files->selectFile(platform::sysPath("/mnt/gone.tar.gz"));
        return int(QDialog::Accepted);
    };
    emit settings().advanceFunctions->updateButton->clicked();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(shown(maintenance::kRowUpdateCopyFailed));
    EXPECT_FALSE(disk.runner.lines().contains("reboot"));
    EXPECT_EQ(fileText("newupdate.tar.gz"), QByteArray("the last package"));
    // The database stays open because no restart began.
    EXPECT_TRUE(dbOpen("dbIn"));

    // A cancelled choice and a path too short to be a file ask nothing.
    boxes.clear();
    // An empty choice rejects the chooser, and "/a" is accepted but is too short to be a file;
    // neither should raise a message.
    for (const char* chosen : {"", "/a"}) {
        onDialog = [&](QDialog& d) {
            auto* files = qobject_cast<QFileDialog*>(&d);
            if (!files)
                return -1;
            if (QString(chosen).isEmpty())
                return int(QDialog::Rejected);
            files->selectFile(chosen);
            return int(QDialog::Accepted);
        };
        emit settings().advanceFunctions->updateButton->clicked();
        ASSERT_TRUE(settle());
    }
    EXPECT_FALSE(shown(323));
}

// An update that does not happen holds nothing: it says why, the journal
// keeps it, and the next OK cycle frees the clamp as before.
TEST_F(Maintenance, ARefusedUpdateLeavesDetectionReleasing)
{
    struct Case {
        const char* name;
        const char* chosen;
        bool onDisk;
        int row;
    };
    const Case cases[] = {
        {"not an update package", "app.tar", true, maintenance::kRowUpdateNotAPackage},
        {"the copy fails", "gone.tar.gz", false, maintenance::kRowUpdateCopyFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moldOnly();
        startMaintenance();
        DiskRunnerScope disk;
        disk.runner.listing = kSystemAndStick;
        const QString package = platform::sysPath("/mnt/") + c.chosen;
        // Only the not-a-package case puts its file on the disk.
        if (c.onDisk)
            putFile(package, "package");
        onDialog = [&](QDialog& d) {
            auto* files = qobject_cast<QFileDialog*>(&d);
            if (!files)
                return -1;
            files->selectFile(package);
            return int(QDialog::Accepted);
        };
        emit settings().advanceFunctions->updateButton->clicked();
        ASSERT_TRUE(settle());
        // That row has a %1 filled with the chosen name, for example "app.tar".
        const QString why = c.row == maintenance::kRowUpdateNotAPackage ? LanStr(c.row).arg(c.chosen) : LanStr(c.row);
        EXPECT_FALSE(boxes.filter(why).isEmpty()) << "the operator is told why";
        EXPECT_TRUE(records().contains(why)) << "and the journal keeps it";
        EXPECT_FALSE(disk.runner.lines().contains("reboot"));
        EXPECT_EQ(watchdogStops, 0);
        EXPECT_FALSE(window->leavingProgram);
        // The window neither starts leaving nor changes its run state.
        EXPECT_EQ(window->runState, 1);
        // One OK cycle is counted in gAllNum[0] and must leave output 0 off.
        moldCycle(true);
        EXPECT_EQ(gAllNum[0], 1);
        EXPECT_FALSE(out(0)) << "an OK cycle frees the clamp";
        // The dialog handler captures this iteration's package by reference, so it is cleared
        // before that variable goes out of scope.
        onDialog = nullptr;
        nextCase();
    }
}

TEST_F(Maintenance, FactoryReset)
{
    startMaintenance();
    emit settings().advanceFunctions->factoryResetButton->clicked();
    ASSERT_TRUE(settle());
    // Without the archive only a warning appears: no command runs and no package is put in place.
    EXPECT_TRUE(shown(maintenance::kRowFactoryFileMissing)) << "no archive: a warning, no restart";
    EXPECT_TRUE(testenv::commands().lines().isEmpty());
    EXPECT_FALSE(QFile::exists("newupdate.tar.gz"));

    // The archive the reset installs, kept under paraGroup/default.
    putFile("paraGroup/default/20clearsh.tar.gz", "factory state");
    boxes.clear();
    // The confirmation is refused, so the archive is not copied.
    answers = {QDialog::Rejected};
    emit settings().advanceFunctions->factoryResetButton->clicked();
    ASSERT_TRUE(settle());
    ASSERT_EQ(boxes.size(), 1);
    // The question is the language-1 text of row 551 followed by "?".
    EXPECT_TRUE(boxes[0].contains(LanStr(551, 1) + "?"));
    EXPECT_FALSE(QFile::exists("newupdate.tar.gz"));

    // No queued answer remains, and the reset goes ahead: the archive becomes newupdate.tar.gz,
    // then sync and reboot run.
    emit settings().advanceFunctions->factoryResetButton->clicked();
    ASSERT_TRUE(settle());
    EXPECT_EQ(fileText("newupdate.tar.gz"), QByteArray("factory state"));
    EXPECT_EQ(testenv::commands().lines(), (QStringList{"sync", "reboot"}));
}
