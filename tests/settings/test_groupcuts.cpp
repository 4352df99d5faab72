// A parameter group whose database a cut write left with its journal.
#include "params/dbfiles.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "powercut.h"
#include "settings/maintenance.h"
#include "testenv.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool exec(const QString& file, const QString& statement) { return testenv::sqlExec(file, statement); }

QString delays(const QString& file) { return testenv::paramValue(file, "trigInDelay"); }

} // namespace

using GroupCuts = InTempFolder;

// The restore takes the group's database as it was before the cut, not the
// torn pages without the journal that undoes them.
TEST_F(GroupCuts, ARestoredGroupIsItsDatabaseBeforeTheCut)
{
    ASSERT_TRUE(CreateParamDatabase("PARAM.db", WizardPara()));
    ASSERT_TRUE(exec("PARAM.db", "update sysparam set value='1 1 1 1 1 1 1 1' where name='trigInDelay'"));
    QDir().mkpath("paraGroup/A/cammer11");
    ASSERT_TRUE(CreateParamDatabase("paraGroup/A/PARAM.db", WizardPara()));
    const QString before = delays("paraGroup/A/PARAM.db");
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(powercut::cutInsideTransaction(
        "paraGroup/A/PARAM.db", {"update sysparam set value='9 9 9 9 9 9 9 9' where name='trigInDelay'"}));

    maintenance::GroupRestore restore(folder(), file("paraGroup/A"), 2);
    ASSERT_TRUE(restore.stage());
    ASSERT_TRUE(restore.commit());
    EXPECT_TRUE(dbfiles::presentCompanions("PARAM.db").isEmpty());
    EXPECT_EQ(delays("PARAM.db"), before);
    EXPECT_TRUE(dbfiles::presentCompanions("paraGroup/A/PARAM.db").isEmpty());
}
