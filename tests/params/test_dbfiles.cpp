// A database moved, removed or settled with the journal a cut write left.
#include "params/dbfiles.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "powercut.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

QString delays(const QString& file) { return testenv::paramValue(file, "trigInDelay"); }

class DbFiles : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        ASSERT_TRUE(CreateParamDatabase("PARAM.db", WizardPara()));
        before = delays("PARAM.db");
        ASSERT_FALSE(before.isEmpty());
        ASSERT_TRUE(powercut::cutInsideTransaction(
            "PARAM.db", {"update sysparam set value='9 9 9 9 9 9 9 9' where name='trigInDelay'"}));
    }
    QString before;
};

} // namespace

// Moved, the file takes its journal along: opened under its new name it is
// as it was before the cut, and nothing is left under the old name.
TEST_F(DbFiles, AMoveTakesTheJournalAlong)
{
    ASSERT_TRUE(dbfiles::move("PARAM.db", "kept.db"));
    EXPECT_TRUE(dbfiles::nameFree("PARAM.db"));
    EXPECT_TRUE(QFileInfo("kept.db-journal").isFile());
    EXPECT_EQ(delays("kept.db"), before);
    EXPECT_TRUE(dbfiles::presentCompanions("kept.db").isEmpty()) << "rolled back under its new name";
}

// A name with a journal of its own is not free: the move is refused and
// both stay where they were.
TEST_F(DbFiles, AMoveNeverPutsAFileBesideAnotherFilesJournal)
{
    ASSERT_TRUE(QFile::copy("PARAM.db-journal", "other.db-journal"));
    EXPECT_FALSE(dbfiles::move("PARAM.db", "other.db"));
    EXPECT_FALSE(QFileInfo::exists("other.db"));
    EXPECT_TRUE(QFileInfo("PARAM.db-journal").isFile());
    EXPECT_EQ(delays("PARAM.db"), before);
}

TEST_F(DbFiles, SettleRollsBackAndRemoveLeavesNothing)
{
    ASSERT_TRUE(dbfiles::settle("PARAM.db"));
    EXPECT_TRUE(dbfiles::presentCompanions("PARAM.db").isEmpty());
    EXPECT_EQ(delays("PARAM.db"), before);

    ASSERT_TRUE(QFile::copy("PARAM.db", "gone.db"));
    ASSERT_TRUE(QFile::copy("PARAM.db", "gone.db-journal"));
    EXPECT_TRUE(dbfiles::remove("gone.db"));
    EXPECT_TRUE(dbfiles::nameFree("gone.db"));
}

// A copy is of the file as it was before the cut, never of the torn pages
// alone; a name with a file or a journal of its own is refused and kept.
TEST_F(DbFiles, ACopyIsOfTheSettledFileAndOnlyToAFreeName)
{
    ASSERT_TRUE(dbfiles::copy("PARAM.db", "copy.db"));
    EXPECT_EQ(delays("copy.db"), before);
    EXPECT_TRUE(dbfiles::presentCompanions("PARAM.db").isEmpty());
    EXPECT_TRUE(dbfiles::presentCompanions("copy.db").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(".copy.db.inmold-temp"));

    EXPECT_FALSE(dbfiles::copy("PARAM.db", "copy.db"));
    ASSERT_TRUE(QFile::copy("PARAM.db", "taken.db-journal"));
    EXPECT_FALSE(dbfiles::copy("PARAM.db", "taken.db"));
    EXPECT_FALSE(QFileInfo::exists("taken.db"));
    EXPECT_FALSE(dbfiles::copy("missing.db", "other.db"));
    EXPECT_TRUE(dbfiles::nameFree("other.db"));
}

// A journal SQLite would never apply (empty, or its header zeroed, as a cut
// leaves one) stops nothing: the database settles, copies and moves as it is.
TEST_F(InTempFolder, AJournalSQLiteIgnoresStopsNoSettleCopyOrMove)
{
    ASSERT_TRUE(CreateParamDatabase("PARAM.db", WizardPara()));
    const QString before = delays("PARAM.db");
    ASSERT_FALSE(before.isEmpty());
    const QByteArray journals[] = {QByteArray(), QByteArray(4096, '\0')};
    for (const QByteArray& journal : journals) {
        SCOPED_TRACE(journal.isEmpty() ? "empty" : "zeroed");
        auto leave = [&](const QString& file) {
            QFile f(file + "-journal");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(journal), journal.size());
        };
        leave("PARAM.db");
        EXPECT_TRUE(dbfiles::settle("PARAM.db"));
        EXPECT_TRUE(dbfiles::presentCompanions("PARAM.db").isEmpty()) << "the journal is gone";
        EXPECT_FALSE(dbfiles::takeRolledBack("PARAM.db")) << "nothing was undone";
        EXPECT_EQ(delays("PARAM.db"), before);

        leave("PARAM.db");
        ASSERT_TRUE(dbfiles::copy("PARAM.db", "copy.db"));
        EXPECT_EQ(delays("copy.db"), before);
        EXPECT_TRUE(dbfiles::presentCompanions("copy.db").isEmpty());

        leave("copy.db");
        ASSERT_TRUE(dbfiles::move("copy.db", "moved.db"));
        EXPECT_TRUE(dbfiles::nameFree("copy.db"));
        EXPECT_EQ(delays("moved.db"), before);
        EXPECT_TRUE(dbfiles::remove("moved.db"));
    }
}
