// The mark of a running monitor in its folder: a run that ended in order
// (from main or exit(), or by leftInOrder as a stop by signal does) leaves
// none, a run cut short (a forked child that _exits, as a kill or a power
// cut ends it) leaves one that the next start reads, with its start time.
#include "platform/runmark.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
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
        // The same run again (a second window of this process): its own mark.
        EXPECT_FALSE(platform::runmark::begin(dir).lastUnfinished);
        platform::runmark::leftInOrder();
        EXPECT_FALSE(QFile::exists(dir + '/' + platform::runmark::kFile));
    }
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
