// The synced writes as the disk sees them: this program puts its own fsync,
// fdatasync and rename in front of the C library's, noting which file each
// synced descriptor names. A sync that was dropped, or that failed, shows
// here whatever the helper tells its observer; and the observer hears only
// of syncs that were made.
#include "platform/filesync.h"
#include "syncrecorder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Call {
    bool rename;  // else a sync
    QString path; // the file synced, or the new name
    QString from; // the old name of a rename
};

std::mutex gMutex;
std::vector<Call> gCalls;
std::atomic<bool> gRecording{false};
QString gFailing; // a sync of a file whose name holds this fails (EIO), unsynced
// In a forked child: the sync or rename (counted from 0) before which it
// ends, as a power cut would.
int gCutBefore = -1;
int gDiskCalls = 0;

void cutHere()
{
    if (gCutBefore >= 0 && gDiskCalls++ == gCutBefore)
        ::_exit(0);
}

QString pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? QDir::cleanPath(QString::fromLocal8Bit(target, int(n))) : QString();
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int syncCall(const char* name, int fd)
{
    using Fn = int (*)(int);
    static const Fn realFsync = next<Fn>("fsync");
    static const Fn realFdatasync = next<Fn>("fdatasync");
    if (!gRecording.load())
        return (name[1] == 's' ? realFsync : realFdatasync)(fd);
    cutHere();
    const QString path = pathOf(fd);
    {
        std::lock_guard<std::mutex> l(gMutex);
        if (!gFailing.isEmpty() && path.contains(gFailing)) {
            errno = EIO;
            return -1;
        }
    }
    const int r = (name[1] == 's' ? realFsync : realFdatasync)(fd);
    if (r == 0) {
        std::lock_guard<std::mutex> l(gMutex);
        gCalls.push_back({false, path, QString()});
    }
    return r;
}

QString absolute(const char* name)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(name)));
}

} // namespace

extern "C" int fsync(int fd) { return syncCall("fsync", fd); }
extern "C" int fdatasync(int fd) { return syncCall("fdatasync", fd); }
extern "C" int rename(const char* from, const char* to)
{
    using Fn = int (*)(const char*, const char*);
    static const Fn real = next<Fn>("rename");
    if (gRecording.load())
        cutHere();
    const int r = real(from, to);
    if (r == 0 && gRecording.load()) {
        std::lock_guard<std::mutex> l(gMutex);
        gCalls.push_back({true, absolute(to), absolute(from)});
    }
    return r;
}

namespace {

class DiskCalls : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        gCalls.clear();
        gRecording = true;
    }
    void TearDown() override
    {
        gRecording = false;
        {
            std::lock_guard<std::mutex> l(gMutex);
            gFailing.clear();
        }
        InTempFolder::TearDown();
    }
    static std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> l(gMutex);
        return gCalls;
    }
    static QString dump()
    {
        QStringList lines;
        for (const Call& c : calls())
            lines << (c.rename ? "rename " + c.path + " <- " + c.from : "sync " + c.path);
        return lines.join('\n');
    }
    // What the disk was asked: the file renamed to `path` was synced through
    // its own descriptor before the rename (under its temporary name; a
    // QSaveFile's, which may have none, by any file of the folder), and the
    // folder after it.
    static bool durableOnDisk(const QString& path)
    {
        const QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QString dir = QFileInfo(abs).absolutePath();
        const std::vector<Call> all = calls();
        int renamed = -1;
        for (int i = 0; i < int(all.size()); ++i)
            if (all[i].rename && all[i].path == abs)
                renamed = i;
        if (renamed < 0)
            return false;
        bool data = false;
        for (int i = 0; i < renamed; ++i)
            data = data || (!all[i].rename && (all[i].path == all[renamed].from || all[i].path.startsWith(dir + '/')));
        bool folder = false;
        for (int i = renamed + 1; i < int(all.size()); ++i)
            folder = folder || (!all[i].rename && all[i].path == dir);
        return data && folder;
    }
};

struct Way {
    const char* name;
    std::function<bool(const QString& path)> write;
};

const Way kWays[] = {
    {"atomic write", [](const QString& p) { return filesync::writeAtomically(p, "new"); }},
    {"saved file",
     [](const QString& p) {
         QSaveFile f(p);
         return f.open(QIODevice::WriteOnly) && f.write("new") == 3 && filesync::commit(f);
     }},
    {"rename",
     [](const QString& p) {
         QFile f(p + ".tmp");
         return f.open(QIODevice::WriteOnly) && f.write("new") == 3 && (f.close(), filesync::rename(p + ".tmp", p));
     }},
    {"atomic copy",
     [](const QString& p) {
         testenv::writeFile(p + ".source", "new");
         const bool copied = filesync::copyAtomically(p + ".source", p);
         QFile::remove(p + ".source");
         return copied;
     }},
};

} // namespace

// The data reaches the disk before its name, the name with its folder.
TEST_F(DiskCalls, EveryWayOfReplacingAFileSyncsItsDataBeforeTheRenameAndTheFolderAfter)
{
    for (const Way& w : kWays) {
        SCOPED_TRACE(w.name);
        const QString path = file(QString("sub/%1.txt").arg(w.name));
        testenv::writeFile(path, "old");
        gCalls.clear();
        SyncRecorder observed;
        ASSERT_TRUE(w.write(path));
        EXPECT_EQ(testenv::readFile(path), QByteArray("new"));
        EXPECT_TRUE(durableOnDisk(path)) << dump().toStdString();
        EXPECT_TRUE(observed.durable(path)) << observed.steps().join('\n').toStdString();
    }
}

// A sync the disk refuses is a failed write: the old file stays, nothing is
// left beside it, and the observer never hears of a sync that was not made.
TEST_F(DiskCalls, ARefusedSyncFailsTheWriteAndIsNeverObserved)
{
    for (const Way& w : kWays) {
        SCOPED_TRACE(w.name);
        const QString sub = file(QString("refused %1").arg(w.name));
        const QString path = sub + "/value.txt";
        testenv::writeFile(path, "old");
        {
            std::lock_guard<std::mutex> l(gMutex);
            gFailing = QFileInfo(sub).fileName(); // every file of the folder, a QSaveFile's unnamed one too
        }
        SyncRecorder observed;
        EXPECT_FALSE(w.write(path));
        {
            std::lock_guard<std::mutex> l(gMutex);
            gFailing.clear();
        }
        EXPECT_EQ(testenv::readFile(path), QByteArray("old"));
        for (const QString& s : observed.steps())
            EXPECT_FALSE(s.startsWith("file ")) << s.toStdString();
        QFile::remove(path + ".tmp"); // the plain rename's own file is the caller's
        EXPECT_EQ(QDir(sub).entryList(QDir::Files | QDir::Hidden), QStringList{"value.txt"});
    }

    // A folder the disk does not confirm: false, and not observed.
    QDir().mkpath(file("unconfirmed"));
    {
        std::lock_guard<std::mutex> l(gMutex);
        gFailing = "unconfirmed";
    }
    SyncRecorder observed;
    EXPECT_FALSE(filesync::toDisk(file("unconfirmed")));
    EXPECT_TRUE(observed.steps().isEmpty()) << observed.steps().join('\n').toStdString();
}

// A copy put in place over a file of several of its buffers, cut before
// each of its syncs and renames in turn (a forked child that ends there):
// under the name, the old file or the whole copy, never an empty or a torn
// one, and the copy once every step was made.
TEST_F(DiskCalls, ACopyCutAtAnyStepLeavesTheOldFileOrTheWholeCopy)
{
    const QString path = file("cut/value.bin");
    const QString source = file("source.bin");
    QByteArray copy(300 * 1024, '\0');
    for (int i = 0; i < copy.size(); ++i)
        copy[i] = char(i * 7 + i / 4096);
    testenv::writeFile(source, copy);
    const QByteArray old(100 * 1024, 'o');
    for (int cut = 0;; ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_LT(cut, 10) << "the copy never completed";
        testenv::writeFile(path, old);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gCutBefore = cut;
            ::_exit(filesync::copyAtomically(source, path) ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const QByteArray now = testenv::readFile(path);
        EXPECT_TRUE(now == old || now == copy) << now.size() << " bytes under the name";
        if (WEXITSTATUS(status) != 0) {
            EXPECT_EQ(WEXITSTATUS(status), 1) << "the copy failed";
            EXPECT_EQ(now, copy);
            EXPECT_GE(cut, 3) << "its data synced, renamed, its folder synced";
            break;
        }
        QFile::remove(filesync::temporaryOf(path)); // the start's clearing of what a cut left
    }
}
