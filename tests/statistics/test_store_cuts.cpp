// The statistics store after power cuts: a journal a cut write left beside
// the live day, at its archive and at the making of a new live file.
#include "statsfixture.h"

#include "params/lanstr.h"
#include "platform/host.h"
#include "powercut.h"
#include "statistics/resstatisticsparam.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using statstest::rows;
using statstest::series;
using statstest::text;
using statstest::zeros;

namespace {

// Another process reading the file: it holds SQLite's shared lock, so no
// one can roll a hot journal back until it ends.
class ReaderElsewhere {
public:
    explicit ReaderElsewhere(const QString& file)
    {
        int locked[2];
        if (::pipe(locked) != 0 || ::pipe(release_) != 0)
            return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(locked[0]);
            ::close(release_[1]);
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000002; // the shared bytes of SQLite's locks
            lock.l_len = 510;
            if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
                ::_exit(1);
            char c = 1;
            if (::write(locked[1], &c, 1) != 1)
                ::_exit(2);
            while (::read(release_[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(locked[1]);
        ::close(release_[0]);
        char c = 0;
        held_ = pid_ > 0 && ::read(locked[0], &c, 1) == 1;
        ::close(locked[0]);
    }
    ~ReaderElsewhere() { end(); }
    bool held() const { return held_; }
    void end()
    {
        if (pid_ <= 0)
            return;
        ::close(release_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

QStringList journalsLeft()
{
    QStringList left;
    QDirIterator it(".", {"*-journal", "*-wal"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next();
    return left;
}

// What a cut write would have made of the day, never committed.
const QStringList kNeverCommitted{"update resstatistics set value1 = '9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9'",
                                  "delete from resstatistics where name like 'Detect%'"};

class StatisticsCuts : public StatsFolder {
protected:
    void SetUp() override
    {
        StatsFolder::SetUp();
        host::Hooks h = host::hooks();
        h.insertRecord = [this](const QString& t) { records << t; };
        host::install(h);
    }
    // A day with counts committed, then a write to it cut by the power.
    void dayCutMidWrite(ResStatisticsParam& s)
    {
        ASSERT_TRUE(s.add(5, true, 1, 2));
        ASSERT_TRUE(s.addTotal(5, true, 1));
        ASSERT_TRUE(s.setCurPlan(700));
        ASSERT_TRUE(powercut::cutInsideTransaction("ResStatistics.db", kNeverCommitted));
    }
    QStringList records;
};

} // namespace

// The day change finds a journal it cannot roll back (another reader holds
// the file past the busy timeout): the day stays live, told once, and no
// journal is left to be applied to the new day's file. Once the reader is
// gone the archive holds the committed counts and the new day starts at zero.
TEST_F(StatisticsCuts, ADayWithAHotJournalIsArchivedWholeOrNotAtAll)
{
    ResStatisticsParam& s = open();
    dayCutMidWrite(s);
    s.db.close();
    s.db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=100"); // the store's own wait, kept short
    {
        ReaderElsewhere reader("ResStatistics.db");
        ASSERT_TRUE(reader.held());
        EXPECT_FALSE(s.nextDay("2026-03-15"));
        EXPECT_FALSE(s.nextDay("2026-03-15"));
    }
    QCoreApplication::processEvents();
    const QString refused = LanStr(1894).arg("2026-03-14");
    EXPECT_EQ(records, QStringList{refused}) << "told once, though tried twice";
    EXPECT_EQ(warnings, QStringList{refused});
    EXPECT_EQ(s.getCurDate(), QString("2026-03-14"));
    EXPECT_FALSE(QFileInfo::exists("ResStatistics/2026-03-14.db"));

    ASSERT_TRUE(s.nextDay("2026-03-15"));
    const auto archived = rows("ResStatistics/2026-03-14.db");
    EXPECT_EQ(archived.size(), 73);
    EXPECT_EQ(archived["C2_D1"].value1, text({0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(archived["C2_D2"].value1, zeros());
    EXPECT_EQ(archived["Detect1"].value1, text({0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(archived["plan"].value1, QString("700"));
    const auto live = rows("ResStatistics.db");
    EXPECT_EQ(live.size(), 73);
    EXPECT_EQ(live["C2_D1"].value1, zeros());
    EXPECT_EQ(live["Detect1"].value1, zeros());
    EXPECT_EQ(live["plan"].value1, QString("0"));
    EXPECT_EQ(journalsLeft(), QStringList());
    EXPECT_EQ(records.size(), 1) << "a day archived is not told";
}

// A journal left without its file (removed, or emptied by the cut) belongs
// to no file: the live file made from the template under its name is the
// template's, not the template with the lost day's pages rolled into it.
TEST_F(StatisticsCuts, AJournalWithoutItsFileIsNotAppliedToTheNewLiveFile)
{
    struct Case {
        const char* name;
        std::function<bool()> lose;
    };
    const Case cases[] = {
        {"file removed", [] { return QFile::remove("ResStatistics.db"); }},
        {"file emptied", [] { return QFile::resize("ResStatistics.db", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dayCutMidWrite(open());
        closeStore();
        ASSERT_TRUE(QFileInfo("ResStatistics.db-journal").isFile());
        ASSERT_TRUE(c.lose());

        ResStatisticsParam& s = open();
        EXPECT_TRUE(s.usable());
        EXPECT_EQ(s.outputCounts[2][1], series({}));
        const auto live = rows("ResStatistics.db");
        EXPECT_EQ(live.size(), 73);
        EXPECT_EQ(live["C2_D1"].value1, zeros());
        EXPECT_EQ(live["plan"].value1, QString("0"));
        EXPECT_EQ(journalsLeft(), QStringList());
        closeStore();
    }
}

// The archive moved, but the folder sync after it fails (here: no file may be
// opened any more, in a child that then ends): the move is journaled as not
// confirmed, once, and the archive holds the day.
TEST_F(StatisticsCuts, AnArchiveTheDiskDidNotConfirmIsTold)
{
    ResStatisticsParam& s = open();
    ASSERT_TRUE(s.add(5, true, 1, 2));
    const int code = powercut::inChild([&] {
        if (!powercut::openNoMoreFiles())
            return 10;
        s.nextDay("2026-03-15");
        const QString told = LanStr(1893).arg("ResStatistics.db");
        return records == QStringList{told} ? 0 : 11 + std::min(int(records.size()), 5);
    });
    EXPECT_EQ(code, 0) << "10: no limit set; 11 + n: n records, not the one expected";
    EXPECT_EQ(rows("ResStatistics/2026-03-14.db")["C2_D1"].value1, text({0, 0, 0, 0, 0, 1}));
}
