// Writes that must survive a power cut reach the disk in order (file, then
// rename, then folder), and a file-size limit makes a write fail instead of
// ending the process.
#include "platform/filesync.h"
#include "syncrecorder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as "<missing>", so it never matches expected content, not
// even empty content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The && chain stops at the first failure, so filesync::commit runs only after the whole buffer
// was written; any failed step makes the result false.
bool saveFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && filesync::commit(f);
}

} // namespace

class FileSync : public InTempFolder {};

TEST_F(FileSync, EveryWayOfReplacingAFileSyncsItThenItsFolder)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> write;
    };
    const Case cases[] = {
        {"atomic write", [](const QString& p) { return filesync::writeAtomically(p, "new"); }},
        {"saved file", [](const QString& p) { return saveFile(p, "new"); }},
        {"copy",
         [](const QString& p) {
             // The copy's source sits in the parent of "sub", so the no-temporary-file check below
             // never counts it.
             QFile from(QFileInfo(p).path() + "/../copied.bin");
             // The comma operator closes the source before copyAtomically runs, so its three bytes
             // are on disk first.
             return from.open(QIODevice::WriteOnly) && from.write("new") == 3
                 && (from.close(), filesync::copyAtomically(from.fileName(), p));
         }},
        {"rename",
         [](const QString& p) {
             QFile f(p + ".tmp");
             // The ".tmp" file lives beside the target and is renamed onto it; if it stayed, the
             // leftover check would catch it.
             return f.open(QIODevice::WriteOnly) && f.write("new") == 3 && (f.close(), filesync::rename(p + ".tmp", p));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own target, for example "sub/atomic write.txt", so the cases cannot
        // see each other's files.
        const QString path = file(QString("sub/%1.txt").arg(c.name));
        QDir().mkpath(file("sub"));
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // The recorder is made only after "old" is written and closed, so that write comes before
        // it.
        SyncRecorder rec;
        ASSERT_TRUE(c.write(path));
        EXPECT_EQ(readAll(path), QByteArray("new"));
        EXPECT_TRUE(rec.durable(path)) << rec.steps().join("\n").toStdString();
        // Equal counts mean every file in "sub", hidden ones included, ends in ".txt"; a temporary
        // file would make the right side larger.
        EXPECT_EQ(QDir(file("sub")).entryList({"*.txt"}, QDir::Files).size(),
                  QDir(file("sub")).entryList(QDir::Files | QDir::Hidden).size())
            << "no temporary file left";
    }
}

TEST_F(FileSync, AFolderMovedToAnotherFolderSyncsBoth)
{
    QDir().mkpath(file("a/moved/inner"));
    QDir().mkpath(file("b"));
    SyncRecorder rec;
    ASSERT_TRUE(filesync::rename(file("a/moved"), file("b/moved")));
    EXPECT_TRUE(rec.durable(file("b/moved")));
    // A moved folder leaves one folder and enters another, so the old parent "a" must be synced as
    // well as the new one.
    EXPECT_TRUE(rec.steps().contains("folder " + QDir::cleanPath(file("a")))) << "the name that went away";
    // The source is gone after the first rename, so a second rename from it must fail.
    EXPECT_FALSE(filesync::rename(file("a/moved"), file("b/again"))) << "nothing there any more";
}

// The child's write past RLIMIT_FSIZE: with the signal ignored at start, the
// write fails and says why, the old file stays and the process goes on.
TEST_F(FileSync, AWritePastTheFileSizeLimitFailsAndTheProcessGoesOn)
{
    const QString path = file("count.txt");
    ASSERT_TRUE(filesync::writeAtomically(path, "old"));
    // 256 KiB, four times the 64 KiB limit the child sets.
    const QByteArray big(256 << 10, 'x');
    // The pid keeps parallel runs apart. The file is written here, before any limit is set, so the
    // child's copy has a source larger than its limit.
    const QString bigFile = QDir::tempPath() + "/inmold-big-" + QString::number(::getpid());
    {
        QFile f(bigFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(big) == big.size());
    }
    // The child exits 0 only if all three writes fail and the atomic write's reason names EFBIG's
    // message. It exits 3 if the limit cannot be set and 2 otherwise; the parent returns the raw
    // wait status.
    auto child = [&](bool ignoring) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (ignoring)
                filesync::ignoreFileSizeSignal();
            struct rlimit limit = {64 << 10, 64 << 10};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(3);
            QString why;
            const bool written = filesync::writeAtomically(path, big, &why);
            const bool told = why.contains(QString::fromLocal8Bit(std::strerror(EFBIG)));
            const bool saved = saveFile(path, big);
            const bool copied = filesync::copyAtomically(bigFile, path);
            ::_exit(!written && told && !saved && !copied ? 0 : 2);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };
    const int ignored = child(true);
    EXPECT_TRUE(WIFEXITED(ignored)) << "killed by signal " << WTERMSIG(ignored);
    EXPECT_EQ(WEXITSTATUS(ignored), 0) << "the write failed and said so";
    EXPECT_EQ(readAll(path), QByteArray("old"));
    // Only count.txt may remain, since bigFile lives in the system temp folder.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
    QFile::remove(bigFile);

    // What the process start prevents: the default action ends the process.
    const int killed = child(false);
    // Without the signal being ignored, SIGXFSZ's default action ends the child, so it never exits
    // normally.
    EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGXFSZ);
}
