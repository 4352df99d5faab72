// The note of what a panel's start removed of a trial's set-up: journaled
// exactly once, whatever write of the note or of its journal row a power
// cut stops (a forked child that ends at that write, then the next starts).
#include "monitor/cycletexts.h"
#include "monitor/demonstrationnote.h"
#include "monitor/journalwriter.h"
#include "params/lanstr.h"
#include "params/programfolder.h"
#include "powercut.h"
#include "slowdisk.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

// The writes of the note's record and of the journal's file, counted; the
// one numbered gCutAt (from 1) ends the process, as a power cut would.
std::atomic<int> gWrites{0};
std::atomic<int> gCutAt{0};

void countOrCut(const char* what, const char* path)
{
    (void)what;
    if (!std::strstr(path, kDemonstrationRecord) && !std::strstr(path, "RECORD.db"))
        return;
    if (++gWrites == gCutAt.load())
        ::_exit(0);
}

class DemonstrationNote : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        LoadTextTable();
    }
    void TearDown() override
    {
        slowdisk::setBeforeCall(nullptr);
        QDir::setCurrent(folder());
        InTempFolder::TearDown();
    }
    // A program folder of its own, made the working folder: a trial's
    // set-up laid there, then `more`.
    static void trialFolder(const QString& name, const std::function<void()>& more)
    {
        ASSERT_TRUE(LayOutProgramFolder(name, testenv::sourceDir() + "/resources/programdir"));
        ASSERT_TRUE(QDir::setCurrent(name));
        ASSERT_TRUE(LayOutDemonstration("."));
        if (more)
            more();
    }
    // A panel's start as the monitor makes it, its journal written to the end.
    static void panelStart()
    {
        JournalWriter journal;
        journal.start();
        SettleDemonstration(QDir::currentPath(), false, journal, 1);
        journal.flush();
    }
    static int notesJournaled()
    {
        const QString prefix = LanStr(cycletext::kDemonstrationRemoved).section("%1", 0, 0);
        return testenv::sqlColumn("RECORD.db", "select remarks from RECORD").filter(prefix).size();
    }
};

} // namespace

TEST_F(DemonstrationNote, JournaledOnceWhateverWriteAPowerCutStops)
{
    const struct {
        const char* name;
        std::function<void()> more;
    } cases[] = {
        {"a panel's first start after a trial", nullptr},
        {"a note an earlier version left without its key",
         [] {
             ASSERT_TRUE(RemoveDemonstration(".").ok);
             QByteArray record = testenv::readFile(kDemonstrationRecord);
             const int at = record.indexOf("\nkey\t");
             ASSERT_GT(at, 0);
             record.truncate(at + 1);
             testenv::writeFile(kDemonstrationRecord, record);
             DemonstrationRemoval note;
             ASSERT_TRUE(ReadDemonstrationRemovedNote(".", &note));
             ASSERT_TRUE(note.key.isEmpty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = folder() + '/' + QString::number(&c - cases);
        trialFolder(base, c.more);
        // Each start below in a copy of that folder, made its working folder.
        auto copy = [&base](const QString& name) {
            ASSERT_EQ(QProcess::execute("cp", {"-a", base, name}), 0);
            ASSERT_TRUE(QDir::setCurrent(name));
        };
        // Without a cut: the writes counted, the note journaled once.
        copy(base + "-whole");
        gWrites = 0;
        gCutAt = 0;
        slowdisk::setBeforeCall(&countOrCut);
        panelStart();
        slowdisk::setBeforeCall(nullptr);
        const int writes = gWrites.load();
        ASSERT_GT(writes, 4);
        ASSERT_EQ(notesJournaled(), 1);
        DemonstrationRemoval left;
        ASSERT_FALSE(ReadDemonstrationRemovedNote(".", &left));

        for (int cut = 1; cut <= writes; ++cut) {
            SCOPED_TRACE(QString("cut at write %1 of %2").arg(cut).arg(writes).toStdString());
            copy(QString("%1-cut%2").arg(base).arg(cut));
            const int code = powercut::inChild([cut] {
                gWrites = 0;
                gCutAt = cut;
                slowdisk::setBeforeCall(&countOrCut);
                panelStart();
                return 3; // the cut never came
            });
            ASSERT_EQ(code, 0);
            // The next start, and one after it.
            panelStart();
            EXPECT_EQ(notesJournaled(), 1);
            EXPECT_FALSE(ReadDemonstrationRemovedNote(".", &left)) << "dropped once journaled";
            panelStart();
            EXPECT_EQ(notesJournaled(), 1);
        }
    }
}
