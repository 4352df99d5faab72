// The mark of a running monitor in its folder: a run that ended in order
// (from main or exit(), or by leftInOrder as a stop by signal does) leaves
// none, a run cut short (a forked child that _exits, as a kill or a power
// cut ends it) leaves one that the next start reads, with its start time.
#include "platform/runmark.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <cerrno>
#include <cstdlib>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::runmark::Begun;

enum class End { Exit, LeftThenCut, Cut };

// A run in `folder`, in a child process, ended as said.
bool runThatEnds(const QString& folder, End end)
{
    const pid_t child = fork();
    if (child == 0) {
        const Begun b = platform::runmark::begin(folder);
        if (!b.marked)
            _exit(2);
        if (end == End::Exit)
            std::exit(0);
        if (end == End::LeftThenCut)
            platform::runmark::leftInOrder();
        _exit(0);
    }
    int status = -1;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(InTempFolder, RunMarkTellsAnEndWithoutLeavingOnlyOnce)
{
    const struct {
        const char* name;
        End end;
        bool told;
    } cases[] = {
        {"the end from exit()", End::Exit, false},
        {"the leaving of a stop by signal, then the end", End::LeftThenCut, false},
        {"a kill or a power cut", End::Cut, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = folder() + '/' + QString::number(&c - cases);
        ASSERT_TRUE(QDir().mkpath(dir));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        ASSERT_TRUE(runThatEnds(dir, c.end));
        EXPECT_EQ(QFile::exists(dir + '/' + platform::runmark::kFile), c.told);
        const Begun next = platform::runmark::begin(dir);
        EXPECT_TRUE(next.marked) << next.error.toStdString();
        EXPECT_EQ(next.lastUnfinished, c.told);
        if (c.told) {
            EXPECT_GE(next.lastStarted, before);
            EXPECT_LE(next.lastStarted, QDateTime::currentDateTime());
        }
        for (const auto& u : next.untold) // what the start does once the journal holds it
            platform::runmark::told(u.key);
        // The same run again (a second window of this process): its own mark.
        EXPECT_FALSE(platform::runmark::begin(dir).lastUnfinished);
        platform::runmark::leftInOrder();
        EXPECT_FALSE(QFile::exists(dir + '/' + platform::runmark::kFile));
    }
}

namespace {

// What one run, in a child, found of the runs before it: the keys it tells.
QStringList untoldFound(const QString& folder, std::function<void(const Begun&)> then)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {"no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const Begun b = platform::runmark::begin(folder);
        QByteArray keys = b.marked ? QByteArray() : QByteArray("not marked");
        for (const auto& u : b.untold)
            keys += u.key.toLatin1() + (u.started.isValid() ? "" : " no start") + '\n';
        if (::write(pipeFds[1], keys.constData(), size_t(keys.size())) != keys.size())
            _exit(3);
        then(b);
        _exit(0); // a kill or a power cut unless `then` left in order
    }
    ::close(pipeFds[1]);
    QByteArray got;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        got.append(buf, int(n));
    ::close(pipeFds[0]);
    int status = -1;
    waitpid(child, &status, 0);
    return QString::fromLatin1(got).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// An end without leaving stays in the marks of the runs after it until the
// journal holds it (told), whatever cuts those runs; told once, it is gone;
// an orderly end keeps the ends not told yet for the next start.
TEST_F(InTempFolder, RunMarkKeepsEveryEndUntilItIsTold)
{
    const QString dir = folder();
    untoldFound(dir, [](const Begun&) {}); // run A, cut
    const QStringList afterA = untoldFound(dir, [](const Begun&) {}); // run B, cut before telling
    ASSERT_EQ(afterA.size(), 1);
    const QStringList afterB = untoldFound(dir, [&](const Begun& b) {
        // run C tells A's end, then is cut
        platform::runmark::told(b.untold.first().key);
    });
    ASSERT_EQ(afterB.size(), 2) << afterB.join(", ").toStdString();
    EXPECT_EQ(afterB.first(), afterA.first()) << "oldest first";
    EXPECT_TRUE(afterB.first().startsWith("run-end-"));
    const QStringList afterC = untoldFound(dir, [](const Begun& b) {
        // run D tells B's end, then leaves in order with C's not told
        platform::runmark::told(b.untold.first().key);
        platform::runmark::leftInOrder();
    });
    ASSERT_EQ(afterC.size(), 2) << afterC.join(", ").toStdString();
    EXPECT_EQ(afterC.first(), afterB.last()) << "A's end was told";
    const Begun e = platform::runmark::begin(dir);
    EXPECT_FALSE(e.lastUnfinished) << "D left in order";
    ASSERT_EQ(e.untold.size(), 1);
    EXPECT_EQ(e.untold.first().key, afterC.last()) << "C's end, still not told";
    EXPECT_TRUE(platform::runmark::told(e.untold.first().key));
    platform::runmark::leftInOrder();
    EXPECT_FALSE(QFile::exists(dir + '/' + platform::runmark::kFile)) << "nothing left to tell";
}

// A run after a power cut often gets the process number the cut one had:
// two runs, each the first process of a fresh process-number space (both
// are number 1), the first cut short, tell the first's end.
TEST_F(InTempFolder, RunMarkOfTheSameProcessNumberAfterACutIsTold)
{
    auto runAsFirstProcess = [&](bool expectUnfinished) {
        const pid_t outer = fork();
        if (outer == 0) {
            if (::unshare(CLONE_NEWPID) != 0)
                _exit(errno == EPERM ? 77 : 2);
            const pid_t inner = fork();
            if (inner == 0) {
                if (::getpid() != 1)
                    _exit(4);
                const Begun b = platform::runmark::begin(folder());
                _exit(!b.marked ? 2 : b.lastUnfinished == expectUnfinished ? 0 : 5); // cut: the mark stays
            }
            int status = -1;
            _exit(inner > 0 && waitpid(inner, &status, 0) == inner && WIFEXITED(status) ? WEXITSTATUS(status) : 3);
        }
        int status = -1;
        return outer > 0 && waitpid(outer, &status, 0) == outer && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const int first = runAsFirstProcess(false);
    if (first == 77)
        GTEST_SKIP() << "no new process-number space may be made here";
    ASSERT_EQ(first, 0);
    EXPECT_EQ(runAsFirstProcess(true), 0) << "the same process number 1 took the cut run's mark as its own";
}

// A mark that cannot be written is said, with the system's words.
TEST_F(InTempFolder, RunMarkThatCannotBeWrittenIsSaid)
{
    ASSERT_TRUE(QDir().mkpath(QString("blocked/") + platform::runmark::kFile));
    const Begun b = platform::runmark::begin(folder() + "/blocked");
    EXPECT_FALSE(b.marked);
    EXPECT_FALSE(b.error.isEmpty());
    platform::runmark::leftInOrder();
    EXPECT_TRUE(QFileInfo(QString("blocked/") + platform::runmark::kFile).isDir()) << "nothing removed";
}
