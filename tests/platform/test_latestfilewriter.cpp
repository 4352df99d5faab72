// The writer of small files rewritten often: whole files across a power
// cut, a refusal told once until a write works again, and a bounded flush
// of every writer at leaving.
#include "platform/filesync.h"
#include "platform/latestfilewriter.h"
#include "syncrecorder.h"

#include <memory>
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTest>
#include <atomic>
#include <functional>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class LatestFiles : public InTempFolder {};

// A child process writes the new content and the power goes at a step of
// the write: the file holds the old content or the new one, never an empty
// or a torn one, and the next start reads it.
TEST_F(LatestFiles, ACutAtAnyStepLeavesTheOldOrTheNewContent)
{
    const QString path = file("count.txt");
    const QByteArray old = "1 0 2 0 3 0 4 0 5 0 6 0 7 0 8 0 ";
    const QByteArray fresh = QByteArray("11 1 12 1 13 1 14 1 15 1 16 1 17 1 18 1 ").repeated(300);
    struct Case {
        filesync::Step cut;
        const char* name;
        QByteArray after;
    } cases[] = {
        {filesync::Step::File, "written, before its sync and rename", old},
        {filesync::Step::Rename, "renamed, before the folder's sync", fresh},
        {filesync::Step::Folder, "at the folder's sync", fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(filesync::writeAtomically(path, old));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const filesync::Step cut = c.cut;
            filesync::setObserver([cut](filesync::Step step, const QString&, const QString&) {
                if (step == cut)
                    ::_exit(0); // the power goes here
            });
            platform::LatestFileWriter writer;
            writer.write(path, fresh);
            writer.flush();
            ::_exit(3); // the step was never reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(readAll(path), c.after);
        platform::LatestFileWriter restarted;
        EXPECT_EQ(restarted.read(path), c.after);
    }
}

// A folder under the file's name refuses every write: told once while it
// refuses, again after a write that worked; every refusal counted.
TEST_F(LatestFiles, ARefusedWriteIsToldOnceUntilAWriteWorks)
{
    const QString path = file("time.txt");
    platform::LatestFileWriter writer;
    QStringList told;
    writer.setFailureNotice([&](bool removal, const QString& p, const QString& error) {
        told << QString("%1 %2: %3").arg(removal ? "remove" : "write", p, error);
    });
    auto writeTwice = [&](const QByteArray& bytes) {
        writer.write(path, bytes);
        writer.flush();
        writer.write(path, bytes);
        writer.flush();
    };
    ASSERT_TRUE(QDir().mkpath(path));
    writeTwice("2026-01-01");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith("write " + QFileInfo(path).absoluteFilePath())) << told[0].toStdString();
    EXPECT_EQ(writer.failures(), 2u);
    bool exists = false, readable = true;
    writer.read(path, &exists, &readable);
    EXPECT_TRUE(exists);
    EXPECT_FALSE(readable) << "a failed read is no empty file";
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "no temporary file left";

    ASSERT_TRUE(QDir(path).removeRecursively());
    writeTwice("2026-01-02");
    EXPECT_EQ(readAll(path), QByteArray("2026-01-02"));
    EXPECT_EQ(told.size(), 1);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    writeTwice("2026-01-03");
    EXPECT_EQ(told.size(), 2) << "told again after a write that worked";
    writer.setFailureNotice({});
}

// Leaving waits for every writer, but not past its bound: disks that hang
// give a false answer in time (one bound for all the writers, not one each),
// and the writes land once they answer.
TEST_F(LatestFiles, LeavingFlushesEveryWriterWithinABound)
{
    constexpr int kSlow = 4;
    constexpr int kBoundMs = 200;
    platform::LatestFileWriter slow[kSlow], quick;
    auto write = std::make_unique<HeldWrite>("/.slow"); // let go before the writers end
    // Done first: the held observer would hold every other write too.
    quick.write(file("quick.txt"), "quick");
    ASSERT_TRUE(quick.flush(5000));
    for (int i = 0; i < kSlow; ++i)
        slow[i].write(file(QString("slow%1.txt").arg(i)), "slow");
    // One is held; the others wait behind it for the disk's observer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return write->held(); }, 5000));
    testenv::OwnTime waited;
    EXPECT_FALSE(platform::LatestFileWriter::flushEvery(kBoundMs));
    EXPECT_LT(waited.elapsed(), 2 * kBoundMs) << "ms for a bound of " << kBoundMs << " over " << kSlow << " held writers";
    for (int i = 0; i < kSlow; ++i)
        EXPECT_EQ(slow[i].read(file(QString("slow%1.txt").arg(i))), QByteArray("slow")) << "a read sees the newest content";
    write->release();
    EXPECT_TRUE(platform::LatestFileWriter::flushEvery(10000));
    write.reset();
    for (int i = 0; i < kSlow; ++i)
        EXPECT_EQ(readAll(file(QString("slow%1.txt").arg(i))), QByteArray("slow"));
    EXPECT_EQ(readAll(file("quick.txt")), QByteArray("quick"));
}

namespace {

// Holds the writer's thread at a step of the writes of one file (after its
// temporary is synced, or after its rename) until let go, and notes every
// rename in order.
class StepGate {
public:
    StepGate(filesync::Step step, const QString& name) : step_(step), name_(name)
    {
        filesync::setObserver([this](filesync::Step step, const QString& path, const QString&) {
            const QString file = QFileInfo(path).fileName();
            if (step == filesync::Step::Rename) {
                QMutexLocker l(&mutex_);
                renamed_ << file;
            }
            if (step == step_ && (file == name_ || file.startsWith("." + name_ + "."))) {
                held_ = true;
                while (hold_.load())
                    ::usleep(1000);
            }
        });
    }
    ~StepGate()
    {
        release();
        filesync::setObserver({});
    }
    bool held() const { return held_.load(); }
    void release() { hold_ = false; }
    QStringList renamed() const
    {
        QMutexLocker l(&mutex_);
        return renamed_;
    }

private:
    const filesync::Step step_;
    const QString name_;
    std::atomic<bool> hold_{true};
    std::atomic<bool> held_{false};
    mutable QMutex mutex_;
    QStringList renamed_;
};

} // namespace

// A file asked for again while it is written keeps its place behind the
// others: a file rewritten at every cycle never keeps another one waiting.
TEST_F(LatestFiles, FilesAreWrittenInTheOrderFirstAskedFor)
{
    platform::LatestFileWriter writer;
    {
        StepGate gate(filesync::Step::File, "a.txt");
        writer.write(file("a.txt"), "a1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.held(); }, 5000));
        writer.write(file("b.txt"), "b");
        writer.write(file("a.txt"), "a2");
        gate.release();
        ASSERT_TRUE(writer.flush(10000));
        EXPECT_EQ(gate.renamed(), QStringList({"a.txt", "b.txt", "a.txt"}));
    }
    EXPECT_EQ(readAll(file("a.txt")), QByteArray("a2"));
}

// The writer puts a file in place (a slow rename) while the cycle asks for
// the next write: the asking waits for no disk.
TEST_F(LatestFiles, AWriteAskedForWhileAFileGoesInPlaceWaitsForNoDisk)
{
    platform::LatestFileWriter writer;
    StepGate gate(filesync::Step::Rename, "a.txt");
    writer.write(file("a.txt"), "a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.held(); }, 5000));
    auto asked = std::async(std::launch::async, [&] { writer.write(file("count.txt"), "1 0 "); });
    EXPECT_EQ(asked.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "the write waited for the rename";
    gate.release();
    asked.wait();
    ASSERT_TRUE(writer.flush(10000));
    EXPECT_EQ(readAll(file("count.txt")), QByteArray("1 0 "));
}

// A cancel drops the write under way (its temporary synced, not yet renamed)
// and one still waiting: neither lands, each told as replaced, and the file
// stays as it was.
TEST_F(LatestFiles, ACancelledWriteNeverLands)
{
    ASSERT_TRUE(filesync::writeAtomically(file("a.txt"), "old"));
    platform::LatestFileWriter writer;
    QStringList outcomes;
    QMutex told;
    auto note = [&](const char* name) {
        return [&, name](platform::LatestFileWriter::Outcome o, const QString&) {
            QMutexLocker l(&told);
            outcomes << QString("%1 %2").arg(name).arg(int(o));
        };
    };
    using Outcome = platform::LatestFileWriter::Outcome;
    {
        StepGate gate(filesync::Step::File, "a.txt");
        writer.write(file("a.txt"), "under way", note("a"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.held(); }, 5000));
        writer.write(file("b.txt"), "waiting", note("b"));
        writer.cancel(file("a.txt"));
        writer.cancel(file("b.txt"));
        gate.release();
        ASSERT_TRUE(writer.flush(10000));
    }
    EXPECT_EQ(readAll(file("a.txt")), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(file("b.txt")));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"}) << "no temporary left";
    QMutexLocker l(&told);
    EXPECT_EQ(outcomes, QStringList({QString("a %1").arg(int(Outcome::Replaced)), QString("b %1").arg(int(Outcome::Replaced))}));
}

// While a write of the counters is under way, a newer write or a removal of
// the same file is asked for: a read gives what was asked last, never the
// content still on its way, so a counter read back never goes back.
TEST_F(LatestFiles, AReadGivesWhatWasAskedLastNotTheWriteUnderWay)
{
    const struct {
        const char* name;
        std::function<void(platform::LatestFileWriter&, const QString&)> then;
        bool exists;
        QByteArray read;
    } cases[] = {
        {"a newer write", [](platform::LatestFileWriter& w, const QString& p) { w.write(p, "2 0 "); }, true, "2 0 "},
        {"a removal", [](platform::LatestFileWriter& w, const QString& p) { w.remove(p); }, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file("count.txt");
        ASSERT_TRUE(filesync::writeAtomically(path, "0 0 "));
        platform::LatestFileWriter writer;
        StepGate gate(filesync::Step::File, "count.txt");
        writer.write(path, "1 0 ");
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.held(); }, 5000));
        c.then(writer, path);
        bool exists = !c.exists;
        EXPECT_EQ(writer.read(path, &exists), c.read);
        EXPECT_EQ(exists, c.exists);
        gate.release();
        ASSERT_TRUE(writer.flush(10000));
        EXPECT_EQ(writer.read(path, &exists), c.read) << "and the same once done";
        EXPECT_EQ(exists, c.exists);
    }
}

// A removal is on the disk once its folder is synced after it: without that
// sync a power cut brings the removed file back.
TEST_F(LatestFiles, ARemovalSyncsItsFolder)
{
    const QString path = file("count.txt");
    platform::LatestFileWriter writer;
    writer.write(path, "1 0 ");
    ASSERT_TRUE(writer.flush(10000));
    SyncRecorder rec;
    ASSERT_TRUE(writer.remove(path)); // the file is gone when this returns
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(writer.flush(10000));
    EXPECT_EQ(rec.steps().join('\n').toStdString(), ("folder " + QDir::cleanPath(QFileInfo(path).absolutePath())).toStdString());
}
