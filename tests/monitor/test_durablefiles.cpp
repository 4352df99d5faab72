// The small files the monitor replaces ("count.txt", "time.txt",
// "sysadd.txt") and the keep-aside of a damaged database reach the disk:
// the file synced before its rename, the folder after it, all before a
// restart.
#include "../platform/syncrecorder.h"
#include "monitor/journal.h"
#include "monitor/startupdb.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/latestfilewriter.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <functional>

TEST_F(InTempFolder, ReplacedSmallFilesReachTheDisk)
{
    struct Case {
        const char* file;
        std::function<bool()> write;
    };
    const Case cases[] = {
        {"count.txt",
         [] {
             CountWrite();
             platform::smallFiles().flush();
             return QFile::exists("count.txt");
         }},
        {"time.txt",
         [] {
             OperationJournal journal;
             journal.InitDate(); // no date yet: today's is written
             platform::smallFiles().flush();
             return QFile::exists("time.txt");
         }},
        {"sysadd.txt",
         [] {
             WizardPara p;
             p.para_group = 3;
             return p.SaveAddFile();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SyncRecorder rec;
        ASSERT_TRUE(c.write());
        EXPECT_TRUE(rec.durable(c.file)) << rec.steps().join("\n").toStdString();
    }
}

// The damaged database kept aside and the default copied in its place are
// on the disk before the reboot is asked for.
TEST_F(InTempFolder, AKeptAsideDatabaseReachesTheDiskBeforeTheReboot)
{
    LoadTextTable();
    QDir().mkpath("paraGroup/default");
    ASSERT_TRUE(CreateParamDatabase("paraGroup/default/PARAM.db", WizardPara()));
    {
        QFile f("PARAM.db");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'z'));
    }
    SyncRecorder rec;
    struct CopyingRunner : platform::RecordingCommandRunner {
        SyncRecorder* rec = nullptr;
        QStringList syncedAtReboot;
        platform::CommandResult run(const QString& p, const QStringList& a, int t) override
        {
            auto r = RecordingCommandRunner::run(p, a, t);
            if (p == "cp") {
                QFile::remove(a.at(2));
                QFile::copy(a.at(1), a.at(2));
            }
            if (p == "reboot")
                syncedAtReboot = rec->steps();
            return r;
        }
    } runner;
    runner.rec = &rec;
    platform::CommandRunner::setInstance(&runner);
    host::install({});
    const DbOpenResult r = OpenStartupDatabase(ParamDatabase());
    platform::CommandRunner::setInstance(&testenv::commands());
    CloseSqlite("dbIn");
    ASSERT_EQ(r, DbOpenResult::Replaced);
    const QStringList kept = QDir().entryList({"PARAM.damaged-*.db"});
    ASSERT_EQ(kept.size(), 1);
    const QString here = QDir::cleanPath(QDir::currentPath());
    EXPECT_EQ(runner.syncedAtReboot.count("folder " + here), 2) << "after the keep-aside and after the copy";
    EXPECT_TRUE(runner.syncedAtReboot.contains("file " + here + "/PARAM.db")) << "the copy itself";
}
