#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "testenv.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

TEST_F(InTempFolder, ProgramFolderHoldsWhatAFirstStartNeedsAndIsNeverOverwritten)
{
    QDir().mkpath("files/cammer15");
    QFile demo("files/cammer15/template0.bmp");
    ASSERT_TRUE(demo.open(QIODevice::WriteOnly));
    demo.write("BM-demo");
    demo.close();

    ASSERT_TRUE(LayOutProgramFolder("prog", "files"));
    for (const char* f : {"PARAM.db", "SN.db", "RECORD.db", "RECORDNULL.db", "sysadd.txt",
                          "paraGroup/default/PARAM.db", "paraGroup/default/SN.db", "cammer15/template0.bmp"})
        EXPECT_TRUE(QFile::exists(QString("prog/") + f)) << f;
    for (const char* d : {"RECORD", "alarmimage", "originalimage", "images", "cnt_net/data", "cnt_net/cnt_log_app"})
        EXPECT_TRUE(QDir(QString("prog/") + d).exists()) << d;

    // The factory parameters load without repair and name a usable start.
    ASSERT_TRUE(OpenSqlite(kParamConnection, "prog/PARAM.db"));
    ASSERT_TRUE(OpenSqlite(kSerialConnection, "prog/SN.db"));
    QDir::setCurrent("prog");
    WizardPara p;
    p.LoadDatafromFile();
    EXPECT_EQ(p.output_initial_state[2], 1);
    EXPECT_EQ(p.enable_defect_detect, 1);
    {
        QSqlQuery q(QSqlDatabase::database(kParamConnection));
        q.exec("update sysparam set value='7 7 7 7 7 7 7 7' where name='trigInDelay'");
        for (int c = 0; c < 8; ++c)
            EXPECT_TRUE(q.exec(QString("select count(*) from cammer%1").arg(c))) << "region table " << c;
    }
    CloseSqlite(kParamConnection);
    CloseSqlite(kSerialConnection);
    QDir::setCurrent(folder());

    // Laying out again keeps the operator's data.
    ASSERT_TRUE(LayOutProgramFolder("prog", "files"));
    ASSERT_TRUE(OpenSqlite("again", "prog/PARAM.db"));
    {
        QSqlQuery q(QSqlDatabase::database("again"));
        q.exec("select value from sysparam where name='trigInDelay'");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "7 7 7 7 7 7 7 7");
    }
    CloseSqlite("again");
}

// The demonstration's two cameras get the shipped layout (templates from the
// pictures, region rows in their tables) only where the operator has set up
// nothing: camera 2 with a region of its own keeps it and gets no template,
// an edit of camera 1 survives laying out again, and a layout that cannot be
// read is no success.
TEST_F(InTempFolder, DemonstrationLayoutOnlyForCamerasWithoutASetUp)
{
    ASSERT_TRUE(LayOutProgramFolder("prog", testenv::sourceDir() + "/resources/programdir"));
    const QString ownRegion = "5 25 100 4 1 0 0 10 10 50 50";
    ASSERT_TRUE(OpenSqlite("own", "prog/PARAM.db"));
    auto exec = [](const QString& sql) {
        QSqlQuery q(QSqlDatabase::database("own"));
        return q.exec(sql);
    };
    auto rows = [](int camera) {
        QStringList list;
        QSqlQuery q(QSqlDatabase::database("own"));
        q.exec(QString("select name, value from cammer%1 order by name").arg(camera));
        while (q.next())
            list << q.value(0).toString() + '=' + q.value(1).toString();
        return list;
    };
    ASSERT_TRUE(exec("insert into cammer1 values('detect3', '1 0 0 0 0 0 0 0 0')"));
    ASSERT_TRUE(exec(QString("insert into cammer1 values('ROI3-0', '%1')").arg(ownRegion)));
    const QStringList camera2 = rows(1);

    ASSERT_TRUE(LayOutDemonstration("prog"));
    EXPECT_EQ(testenv::readFile("prog/cammer11/template0.bmp"), testenv::readFile("prog/cammer15/template0.bmp"))
        << "the product step: the filled mold";
    EXPECT_EQ(testenv::readFile("prog/cammer12/template0.bmp"), testenv::readFile("prog/cammer15/template1.bmp"))
        << "the mold step: the emptied mold";
    const QStringList camera1 = rows(0);
    for (const char* name : {"detect0=2 ", "detect1=2 ", "ROI0-0=", "ROI0-1=", "ROI1-0=", "ROI1-1="})
        EXPECT_TRUE(std::any_of(camera1.begin(), camera1.end(), [&](const QString& r) { return r.startsWith(name); }))
            << name;
    EXPECT_EQ(rows(1), camera2) << "the operator's regions";
    EXPECT_FALSE(QFile::exists("prog/cammer21/template0.bmp"));
    EXPECT_FALSE(QFile::exists("prog/cammer22/template0.bmp"));

    ASSERT_TRUE(exec(QString("update cammer0 set value='%1' where name='ROI1-1'").arg(ownRegion)));
    const QStringList edited = rows(0);
    ASSERT_TRUE(LayOutDemonstration("prog"));
    EXPECT_EQ(rows(0), edited) << "laid once, then the operator's";
    CloseSqlite("own");

    testenv::writeFile("prog/cammer15/demonstration.txt", "template\tone\t0\n");
    EXPECT_FALSE(LayOutDemonstration("prog"));
}

// A camera whose template cannot be laid (a file stands where its folder
// goes) gets no regions either, the other camera is laid all the same, and
// the next run, once the way is free, lays what is missing: a half-laid
// camera is not taken for the operator's own set-up.
TEST_F(InTempFolder, DemonstrationLayoutHalfLaidIsCompletedNextTime)
{
    ASSERT_TRUE(LayOutProgramFolder("prog", testenv::sourceDir() + "/resources/programdir"));
    testenv::writeFile("prog/cammer22", "in the way");
    EXPECT_FALSE(LayOutDemonstration("prog"));
    EXPECT_TRUE(QFile::exists("prog/cammer21/template0.bmp"));
    auto regionRows = [](int camera) {
        OpenSqlite("rows", "prog/PARAM.db");
        int n = 0;
        {
            QSqlQuery q(QSqlDatabase::database("rows"));
            q.exec(QString("select count(*) from cammer%1 where name like 'ROI%'").arg(camera));
            if (q.next())
                n = q.value(0).toInt();
        }
        CloseSqlite("rows");
        return n;
    };
    EXPECT_EQ(regionRows(0), 4) << "camera 1 laid all the same";
    EXPECT_EQ(regionRows(1), 0);

    QFile::remove("prog/cammer22");
    EXPECT_TRUE(LayOutDemonstration("prog"));
    EXPECT_EQ(testenv::readFile("prog/cammer22/template0.bmp"), testenv::readFile("prog/cammer15/template1.bmp"));
    EXPECT_EQ(regionRows(1), 4);
}
