// The ends without leaving that a start tells, with real cuts in the starts
// that tell them: an end is told at the first start whose row is stored,
// once, whether the cut came before its row or after it, before the run
// mark forgot it.
#include "monitor/journal.h"
#include "monitor/journalwriter.h"
#include "monitor/startup.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "platform/runmark.h"
#include "powercut.h"
#include "slowdisk.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cstring>
#include <unistd.h>

namespace {

enum class Cut { None, BeforeTheRow, AfterTheRow };
Cut gCut = Cut::None;

// A power cut at the first sync of the journal's commit, or at the first
// rename of the run mark after the start's own (the mark forgetting a
// stored end).
void cutAt(const char* what, const char* path)
{
    const QByteArray p(path ? path : "");
    if (gCut == Cut::BeforeTheRow && std::strstr(what, "sync") && p.contains("RECORD.db"))
        _exit(0);
    if (gCut == Cut::AfterTheRow && std::strcmp(what, "rename") == 0 && p.endsWith(platform::runmark::kFile))
        _exit(0);
}

// One start's telling, in a child that a cut ends (or its own end without
// leaving does): what it told.
int startThatTells(Cut cut)
{
    return powercut::inChild([cut] {
        const platform::runmark::Begun run = platform::runmark::begin(QDir::currentPath());
        if (!run.marked)
            return 2;
        const QList<platform::runmark::Untold> ends = startup::endsToTell(run, "RECORD.db");
        JournalWriter journal;
        journal.start();
        gCut = cut;
        slowdisk::setBeforeCall(cutAt);
        startup::tellEnds(journal, 1, ends);
        return journal.flush(20000) ? 0 : 3;
    });
}

int endsInJournal()
{
    int n = 0;
    for (const QString& r : testenv::sqlColumn("RECORD.db", "select remarks from RECORD"))
        n += r.startsWith(LanStr(startup::kRowLastRunUnfinished).section('%', 0, 0)) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(InTempFolder, AnEndWithoutLeavingIsToldOnceWhereverTheNextStartsAreCut)
{
    LoadTextTable();
    ASSERT_TRUE(CreateRecordDatabase("RECORD.db"));
    ASSERT_EQ(powercut::inChild([] { return platform::runmark::begin(QDir::currentPath()).marked ? 0 : 2; }), 0)
        << "the first run, cut";

    ASSERT_EQ(startThatTells(Cut::BeforeTheRow), 0);
    EXPECT_EQ(endsInJournal(), 0) << "cut before the row";
    ASSERT_EQ(startThatTells(Cut::AfterTheRow), 0);
    EXPECT_GE(endsInJournal(), 1) << "the earlier ends' rows stored";
    ASSERT_EQ(startThatTells(Cut::None), 0);
    // The first run, the one cut before its row and the one cut after it.
    EXPECT_EQ(endsInJournal(), 3) << testenv::sqlColumn("RECORD.db", "select remarks from RECORD").join('\n').toStdString();
    const QStringList keys = testenv::sqlColumn("RECORD.db", QString("select key from %1").arg(kJournaledNotes));
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 3);

    // The last start ended without leaving too: the next one tells it alone.
    ASSERT_EQ(startThatTells(Cut::None), 0);
    EXPECT_EQ(endsInJournal(), 4);
}
