// Start-up after power cuts: a write cut inside its transaction (a forked
// child that ends before the commit), a keep-aside cut before its copy, and
// the temporaries cut writes leave.
#include "monitor/journal.h"
#include "monitor/startupdb.h"
#include "startupfixture.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/filesync.h"
#include "platform/host.h"
#include "powercut.h"
#include "settings/maintenance.h"
#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

// One value of table sysparam (or the row count of RECORD); empty when it
// cannot be read.
QString valueIn(const QString& file, const QString& key)
{
    return key.isEmpty() ? testenv::sqlValue(file, "select count(*) from RECORD") : testenv::paramValue(file, key);
}

QString integrity(const QString& file) { return testenv::sqlValue(file, "PRAGMA integrity_check"); }

// Copies as the panel's "cp" does.
struct CopyingRunner : platform::RecordingCommandRunner {
    platform::CommandResult run(const QString& p, const QStringList& a, int t) override
    {
        auto r = RecordingCommandRunner::run(p, a, t);
        if (p == "cp") {
            QFile::remove(a.at(2));
            QFile::copy(a.at(1), a.at(2));
        }
        return r;
    }
};

class StartupCut : public StartupChecks {
protected:
    void TearDown() override
    {
        platform::CommandRunner::setInstance(&testenv::commands());
        StartupChecks::TearDown();
    }
    static QStringList kept() { return QDir().entryList({"*.damaged-*"}, QDir::AllEntries | QDir::Hidden); }
};

WizardPara withDelays(int delay)
{
    WizardPara p;
    for (int& d : p.detect_delay)
        d = delay;
    return p;
}

} // namespace

// A save cut after its journal was complete: the start rolls the journal
// back and opens the file as it was before the save, without calling it
// damaged, keeping it aside, copying a default or rebooting; the journal
// says the write was undone.
TEST_F(StartupCut, AHotJournalIsRolledBackNotCalledDamaged)
{
    struct Case {
        const char* name;
        StartupDatabase db;
        std::function<bool()> create;
        QString key; // empty: the row count of the journal
        QString cut;
    };
    const QList<Case> cases{
        {"PARAM.db", ParamDatabase(), [] { return CreateParamDatabase("PARAM.db", withDelays(3)); }, "trigInDelay",
         "update sysparam set value='9 9 9 9 9 9 9 9' where name='trigInDelay'"},
        {"SN.db", SerialDatabase(), [] { return CreateSerialDatabase("SN.db"); }, "serialNB0",
         "update sysparam set value='CUT-SERIAL-0001' where name='serialNB0'"},
        {"RECORD.db", RecordDatabase(),
         [] {
             if (!CreateRecordDatabase("RECORD.db") || !OpenSqlite("fill", "RECORD.db"))
                 return false;
             QSqlQuery q(QSqlDatabase::database("fill"));
             for (int i = 0; i < 5; ++i)
                 q.exec(QString("insert into RECORD values('09.00.0%1', 'Primary', 'before the cut')").arg(i));
             CloseSqlite("fill");
             return true;
         },
         QString(), "delete from RECORD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.create());
        const QString before = valueIn(c.db.file, c.key);
        ASSERT_FALSE(before.isEmpty());
        ASSERT_TRUE(powercut::cutInsideTransaction(c.db.file, {c.cut}));

        records.clear();
        EXPECT_EQ(OpenStartupDatabase(c.db), DbOpenResult::Opened);
        EXPECT_EQ(records, QStringList{LanStr(startuptext::kWriteUndone, 1).arg(c.db.file)}) << "the operator is told";
        QSqlQuery q(QSqlDatabase::database(c.db.connection));
        ASSERT_TRUE(q.exec(c.key.isEmpty() ? QString("select count(*) from RECORD")
                                           : QString("select value from sysparam where name='%1'").arg(c.key)));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), before) << "the values from before the cut save";
        q.finish();
        CloseSqlite(c.db.connection);
        EXPECT_FALSE(QFileInfo::exists(c.db.file + "-journal"));
        EXPECT_EQ(integrity(c.db.file), "ok");
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
    EXPECT_TRUE(testenv::commands().calls().isEmpty()) << "no copy, no reboot";
    EXPECT_TRUE(kept().isEmpty());
}

// A group restore after a cut save, with or without a start in between:
// the journal of the database in force is never applied to the restored
// one, which opens whole with the group's values.
TEST_F(StartupCut, ARestoreAfterACutSaveGivesTheGroupsValues)
{
    for (bool startFirst : {true, false}) {
        SCOPED_TRACE(startFirst ? "after a start" : "without a start");
        QDir("paraGroup/mold7").removeRecursively();
        QDir().mkpath("paraGroup/mold7");
        ASSERT_TRUE(CreateParamDatabase("paraGroup/mold7/PARAM.db", withDelays(7)));
        const QString groupValue = valueIn("paraGroup/mold7/PARAM.db", "trigInDelay");
        QFile::remove("PARAM.db");
        ASSERT_TRUE(CreateParamDatabase("PARAM.db", withDelays(3)));
        ASSERT_TRUE(powercut::cutInsideTransaction(
            "PARAM.db", {"update sysparam set value='9 9 9 9 9 9 9 9' where name='trigInDelay'"}));
        if (startFirst) {
            ASSERT_EQ(OpenStartupDatabase(ParamDatabase()), DbOpenResult::Opened);
            CloseSqlite("dbIn"); // a restore runs with the databases closed
        }

        maintenance::GroupRestore restore(folder(), file("paraGroup/mold7"), 2);
        ASSERT_TRUE(restore.stage());
        ASSERT_TRUE(restore.commit());
        EXPECT_FALSE(QFileInfo::exists("PARAM.db-journal"));
        EXPECT_EQ(integrity("PARAM.db"), "ok");
        EXPECT_EQ(valueIn("PARAM.db", "trigInDelay"), groupValue);
        EXPECT_EQ(OpenStartupDatabase(ParamDatabase()), DbOpenResult::Opened);
        CloseSqlite("dbIn");
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
    EXPECT_TRUE(testenv::commands().calls().isEmpty());
}

// A damaged file whose journal SQLite cannot read (a folder where the
// journal belongs) is kept aside with that journal, and the power goes
// before the default is copied. The next start copies the default and
// reboots; the kept file and its journal stay together, and no journal is
// left to be applied to the default.
TEST_F(StartupCut, AKeepAsideCutBeforeItsCopyLosesNothing)
{
    ASSERT_TRUE(CreateParamDatabase("paraGroup/default/PARAM.db", WizardPara()));
    {
        QFile f("PARAM.db");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'z'));
    }
    ASSERT_TRUE(QDir().mkpath("PARAM.db-journal/unreadable"));
    EXPECT_EXIT(
        {
            struct CutAtCopy : platform::RecordingCommandRunner {
                platform::CommandResult run(const QString& p, const QStringList& a, int t) override
                {
                    if (p == "cp")
                        ::_exit(0); // the power goes here
                    return RecordingCommandRunner::run(p, a, t);
                }
            } cutting;
            platform::CommandRunner::setInstance(&cutting);
            OpenStartupDatabase(ParamDatabase());
            ::_exit(1);
        },
        ::testing::ExitedWithCode(0), "");
    const QStringList aside = kept();
    ASSERT_EQ(aside.size(), 2) << aside.join(' ').toStdString();
    EXPECT_TRUE(aside[0].endsWith(".db"));
    EXPECT_EQ(aside[1], aside[0] + "-journal");

    CopyingRunner runner;
    platform::CommandRunner::setInstance(&runner);
    EXPECT_EQ(OpenStartupDatabase(ParamDatabase()), DbOpenResult::Replaced);
    EXPECT_EQ(runner.lines(), (QStringList{"cp -f ./paraGroup/default/PARAM.db PARAM.db", "reboot"}));
    EXPECT_FALSE(QFileInfo::exists("PARAM.db-journal"));
    EXPECT_TRUE(DatabaseUsable("PARAM.db", "sysparam"));
    EXPECT_EQ(kept(), aside) << "the kept file and its journal are as they were";
    EXPECT_EQ(QFileInfo(aside[0]).size(), 4096);
    EXPECT_TRUE(QFileInfo(aside[1] + "/unreadable").isDir());
}

// The temporaries that cut writes leave are gone after a start, each named,
// and nothing else is touched: a person's files of names like the
// temporaries', and the temporaries of the program's earlier naming (a
// person could have chosen those names too) stay.
TEST_F(StartupCut, OnlyTheProgramsOwnTemporariesAreRemovedAtStart)
{
    auto put = [](const QString& name) {
        QDir().mkpath(QFileInfo(name).path());
        QFile f(name);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    const QStringList stay{"count.txt",
                           "sysadd.txt",
                           "cammer12/template0.bmp",
                           "cammer12/ignorepoint.bmp",
                           "cammer88/template0.bmp",
                           "PARAM.damaged-2026-05-04-090507.db",
                           "originalimage/cammer11/2026-05-04-090507.bmp",
                           "paraGroup/default/notes.txt",
                           // A person's copies and notes, named as people name them.
                           "count.txt.backup",
                           "time.txt.old123",
                           "sysadd.txt.2024ab",
                           "panel-folder.txt.backup",
                           "cammer11/template0.bmp.backup",
                           "cammer12/template0.bmp.orig01",
                           "template0.bmp.orig01",
                           "mold-A.part",
                           "cammer12/spare.part",
                           "originalimage/my-saved.part",
                           "originalimage/cammer11/2026-05-04-090508.bmp.part",
                           "notes.part.txt",
                           "qt_temp.backup",
                           "qt_temp.notes.txt",
                           ".count.txt.backup",
                           // What the earlier naming left: kept, as any of it may be a person's.
                           "newupdate.tar.gz.part",
                           "RECORD.db.new.part",
                           ".template-update-11-1.bmp",
                           "count.txt.Qw34Er",
                           ".time.txt.Ab12Cd",
                           "qt_temp.Zx81Qa",
                           // Near the program's mark, yet not its names.
                           "count.txt.inmold-temp",
                           ".inmold-temp",
                           ".count.txt.inmold-temp-Ab1",
                           ".count.txt.inmold-temp-Ab12Cd.old",
                           ".count.txt.inmold-tempAb12Cd"};
    for (const QString& f : stay)
        ASSERT_TRUE(put(f)) << f.toStdString();
    // The one-at-a-time writers' temporaries: raw frames, copies of
    // databases and update packages, the lay-out's copies.
    QStringList cut;
    for (const char* f : {"originalimage/cammer11/2026-05-04-090509.bmp", "newupdate.tar.gz", "RECORD.db.new",
                          "ResStatistics/statistics.db", "paraGroup/default/PARAM.db", "help/index.html"})
        cut << filesync::temporaryOf(f);
    // Every step of the last camera, as of the first.
    for (int step = 1; step <= 8; ++step)
        cut << filesync::temporaryOf(QString("cammer%1%2/ignorepoint.bmp").arg(step).arg(8));
    for (const QString& f : cut)
        ASSERT_TRUE(put(f));
    // The synced writers' own temporaries, as a cut before their rename
    // leaves them (the counts, the journal's date, the group number, a
    // template, the trial's and the panel's marks, the trial's record, a
    // result image, a record of the reporting link).
    const QStringList synced{"count.txt", "time.txt", "sysadd.txt", "cammer12/template0.bmp",
                             OperationJournal::kTrialMark, kPanelMark, kDemonstrationRecord,
                             "alarmimage/camera1/detect1/NG/2_2026-05-05_23.59.59.jpg", "cnt_net/data/record.dat"};
    for (const QString& f : synced) {
        const QString temp = filesync::syncedTemp(f, "cut");
        ASSERT_FALSE(temp.isEmpty());
        cut << QDir::current().relativeFilePath(temp);
    }
    auto all = [] {
        QStringList files;
        QDirIterator it(".", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(2);
        files.sort();
        return files;
    };
    for (QString& f : cut)
        f = QDir::cleanPath(f);
    cut.sort();
    ASSERT_EQ(all().size(), stay.size() + cut.size()) << all().join(' ').toStdString();

    EXPECT_EQ(RemoveCutLeftovers(folder()), cut);
    QStringList expected = stay;
    expected.sort();
    EXPECT_EQ(all(), expected);
}

// A journal whose file is gone (a keep-aside made without it, cut before
// the copy) is kept aside before the default is copied: applied to the
// default, it would bring back the lost file's pages.
TEST_F(StartupCut, AJournalWithoutItsFileIsNeverAppliedToTheDefault)
{
    ASSERT_TRUE(CreateParamDatabase("paraGroup/default/PARAM.db", withDelays(3)));
    const QString defaults = valueIn("paraGroup/default/PARAM.db", "trigInDelay");
    ASSERT_TRUE(CreateParamDatabase("lost.db", withDelays(5)));
    ASSERT_TRUE(powercut::cutInsideTransaction(
        "lost.db", {"update sysparam set value='9 9 9 9 9 9 9 9' where name='trigInDelay'"}));
    ASSERT_TRUE(QFile::rename("lost.db-journal", "PARAM.db-journal"));

    CopyingRunner runner;
    platform::CommandRunner::setInstance(&runner);
    EXPECT_EQ(OpenStartupDatabase(ParamDatabase()), DbOpenResult::Replaced);
    EXPECT_EQ(runner.lines(), (QStringList{"cp -f ./paraGroup/default/PARAM.db PARAM.db", "reboot"}));
    EXPECT_EQ(integrity("PARAM.db"), "ok");
    EXPECT_EQ(valueIn("PARAM.db", "trigInDelay"), defaults);
    const QStringList aside = kept();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(aside[0].endsWith(".db-journal"));
}
