#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/filesync.h"
#include "powercut.h"
#include "testenv.h"

#include <QDir>
#include <QRegExp>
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

namespace {

// The region rows of a camera slot, "name=value", sorted.
QStringList regionRows(const QString& db, int camera)
{
    return testenv::sqlColumn(db, QString("select name || '=' || value from cammer%1 order by name").arg(camera));
}

// A program folder as a trial lays it out.
void layTrial(const QString& dir)
{
    ASSERT_TRUE(LayOutProgramFolder(dir, testenv::sourceDir() + "/resources/programdir"));
    ASSERT_TRUE(LayOutDemonstration(dir));
}

// Nothing of the demonstration's layout in the camera folders or tables.
void expectNoDemonstration(const QString& dir)
{
    for (const char* t : {"cammer11", "cammer12", "cammer21", "cammer22"})
        EXPECT_FALSE(QFile::exists(dir + '/' + t + "/template0.bmp")) << t;
    for (int c : {0, 1})
        EXPECT_TRUE(regionRows(dir + "/PARAM.db", c).filter(QRegExp("^(ROI|detect[01]=2)")).isEmpty())
            << regionRows(dir + "/PARAM.db", c).join(' ').toStdString();
}

} // namespace

// A trial's lay-out, then a panel's removal on the same folder: every
// template still as laid and every camera step's regions still exactly as
// laid go; a template the operator sampled again, a region edited and a
// region added stay with the rest of their step. The record becomes the
// note of the removal for the journal, noted once.
TEST_F(InTempFolder, PanelRemovesWhatATrialLaidAndNobodyChanged)
{
    layTrial("prog");
    ASSERT_TRUE(QFile::exists("prog/" + QString(kDemonstrationRecord)));
    const QString db = "prog/PARAM.db";
    const QByteArray sampled = "BM-the operator's own template";
    testenv::writeFile("prog/cammer22/template0.bmp", sampled);
    ASSERT_TRUE(testenv::sqlExec(db, "update cammer0 set value='5 25 100 4 1 0 0 10 10 50 50' where name='ROI0-1'"));
    ASSERT_TRUE(testenv::sqlExec(db, "insert into cammer1 values('ROI0-2', '5 25 100 4 1 0 0 10 10 50 50')"));
    const QStringList camera1 = regionRows(db, 0).filter(QRegExp("^(ROI0|detect0)"));
    const QStringList camera2 = regionRows(db, 1).filter(QRegExp("^(ROI0|detect0)"));

    const DemonstrationRemoval r = RemoveDemonstration("prog");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.templates, 3);
    EXPECT_EQ(r.regionSets, 2) << "the mold step of both cameras";
    EXPECT_EQ(r.kept, 3);
    for (const char* t : {"cammer11", "cammer12", "cammer21"})
        EXPECT_FALSE(QFile::exists(QString("prog/") + t + "/template0.bmp")) << t;
    EXPECT_EQ(testenv::readFile("prog/cammer22/template0.bmp"), sampled);
    EXPECT_EQ(regionRows(db, 0).filter(QRegExp("^(ROI|detect)")), camera1) << "the product step, edited";
    EXPECT_EQ(regionRows(db, 1).filter(QRegExp("^(ROI|detect)")), camera2) << "the product step, a region added";

    DemonstrationRemoval noted;
    ASSERT_TRUE(ReadDemonstrationRemovedNote("prog", &noted));
    EXPECT_EQ(QList<int>({noted.templates, noted.regionSets, noted.kept}), QList<int>({3, 2, 3}));
    EXPECT_TRUE(RemoveDemonstration("prog").ok);
    ASSERT_TRUE(ReadDemonstrationRemovedNote("prog", &noted));
    EXPECT_EQ(QList<int>({noted.templates, noted.regionSets, noted.kept}), QList<int>({3, 2, 3})) << "noted once";
    EXPECT_TRUE(DropDemonstrationRemovedNote("prog"));
    EXPECT_FALSE(ReadDemonstrationRemovedNote("prog", &noted));
    EXPECT_FALSE(QFile::exists("prog/" + QString(kDemonstrationRecord)));
}

// A folder a trial laid before trials kept a record is checked against the
// layout itself; a folder with a set-up of its own loses nothing. A record
// that cannot be read is no empty record: nothing is removed and the
// failure is told.
TEST_F(InTempFolder, PanelRemovalWithoutOrWithAnUnreadableRecord)
{
    layTrial("prog");
    ASSERT_TRUE(QFile::remove("prog/" + QString(kDemonstrationRecord)));
    DemonstrationRemoval r = RemoveDemonstration("prog");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.templates, 4);
    EXPECT_EQ(r.regionSets, 4);
    expectNoDemonstration("prog");
    ASSERT_TRUE(DropDemonstrationRemovedNote("prog"));

    // The operator's own set-up, the same names as the layout's.
    testenv::writeFile("prog/cammer11/template0.bmp", "BM-own");
    ASSERT_TRUE(testenv::sqlExec("prog/PARAM.db", "insert into cammer0 values('detect0', '1 0 0 0 0 0 0 0 0')"));
    ASSERT_TRUE(testenv::sqlExec("prog/PARAM.db", "insert into cammer0 values('ROI0-0', '5 25 100 4 1 0 0 10 10 50 50')"));
    const QStringList own = regionRows("prog/PARAM.db", 0);
    r = RemoveDemonstration("prog");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.templates + r.regionSets + r.kept, 0);
    EXPECT_EQ(testenv::readFile("prog/cammer11/template0.bmp"), "BM-own");
    EXPECT_EQ(regionRows("prog/PARAM.db", 0), own);
    DemonstrationRemoval noted;
    EXPECT_FALSE(ReadDemonstrationRemovedNote("prog", &noted)) << "nothing to journal";

    layTrial("trial");
    const QStringList laid = regionRows("trial/PARAM.db", 0);
    testenv::writeFile("trial/" + QString(kDemonstrationRecord), "# a record\nfile\tcammer11/template0.bmp\n");
    r = RemoveDemonstration("trial");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(QFile::exists("trial/cammer11/template0.bmp"));
    EXPECT_EQ(regionRows("trial/PARAM.db", 0), laid);
    EXPECT_FALSE(LayOutDemonstration("trial")) << "nor is more laid without a record";
}

// Power cuts: a lay-out or a removal ended at any of its steps (and a
// removal cut inside its transaction, which leaves a hot journal) leaves
// what the next run completes: a trial's next lay-out lays both cameras
// whole, a panel's next removal leaves nothing of the demonstration and
// notes its removal.
TEST_F(InTempFolder, DemonstrationLayOutAndRemovalCutAnywhereAreCompletedNextTime)
{
    struct Case {
        const char* name;
        bool cutLayOut; // else the removal is cut
        DemonstrationStep at;
    };
    const Case cases[] = {
        {"lay-out, record written", true, DemonstrationStep::RecordWritten},
        {"lay-out, templates laid", true, DemonstrationStep::TemplatesLaid},
        {"removal, regions removed", false, DemonstrationStep::RegionsRemoved},
        {"removal, templates removed", false, DemonstrationStep::TemplatesRemoved},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QString("prog%1").arg(n++);
        ASSERT_TRUE(LayOutProgramFolder(dir, testenv::sourceDir() + "/resources/programdir"));
        if (!c.cutLayOut)
            ASSERT_TRUE(LayOutDemonstration(dir));
        setDemonstrationInterrupt([&](DemonstrationStep s) { return s != c.at; });
        if (c.cutLayOut)
            EXPECT_FALSE(LayOutDemonstration(dir));
        else
            RemoveDemonstration(dir);
        setDemonstrationInterrupt(nullptr);

        if (c.cutLayOut) {
            // Laid again by the next trial, whole.
            ASSERT_TRUE(LayOutDemonstration(dir));
            for (const char* t : {"cammer11", "cammer12", "cammer21", "cammer22"})
                EXPECT_TRUE(QFile::exists(dir + '/' + t + "/template0.bmp")) << t;
            for (int cam : {0, 1})
                EXPECT_EQ(regionRows(dir + "/PARAM.db", cam).filter("ROI").size(), 4) << cam;
        }
        const DemonstrationRemoval r = RemoveDemonstration(dir);
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        expectNoDemonstration(dir);
        DemonstrationRemoval noted;
        ASSERT_TRUE(ReadDemonstrationRemovedNote(dir, &noted));
        EXPECT_EQ(noted.templates, 4);
        EXPECT_EQ(noted.regionSets, 4);
    }

    layTrial("hot");
    QStringList deletes;
    for (int cam : {0, 1})
        deletes << QString("delete from cammer%1 where name like 'ROI%' or name like 'detect%'").arg(cam);
    ASSERT_TRUE(powercut::cutInsideTransaction("hot/PARAM.db", deletes));
    const DemonstrationRemoval r = RemoveDemonstration("hot");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.regionSets, 4) << "the cut transaction rolled back, then removed";
    expectNoDemonstration("hot");
}

// The removal reaches the disk in order: the templates' folders are synced
// before the one rename that replaces the record by the note of the
// removal; a cut never loses the record of something still there.
TEST_F(InTempFolder, DemonstrationRemovalSyncsBeforeItDropsTheRecord)
{
    layTrial("prog");
    const QString prog = QDir("prog").absolutePath();
    QStringList steps;
    bool templatesGone = true;
    filesync::setObserver([&](filesync::Step step, const QString& path, const QString&) {
        if (step == filesync::Step::Folder)
            steps << "sync " + QDir(prog).relativeFilePath(path);
        if (step == filesync::Step::Rename && path.endsWith(kDemonstrationRecord)) {
            steps << "noted";
            for (const char* t : {"cammer11", "cammer12", "cammer21", "cammer22"})
                templatesGone = templatesGone && !QFile::exists(prog + '/' + t + "/template0.bmp");
        }
    });
    const DemonstrationRemoval r = RemoveDemonstration("prog");
    filesync::setObserver(nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(templatesGone);
    const int noted = steps.indexOf("noted");
    ASSERT_GE(noted, 0) << steps.join(", ").toStdString();
    EXPECT_EQ(steps.indexOf("noted", noted + 1), -1) << "one rename";
    for (const char* t : {"cammer11", "cammer12", "cammer21", "cammer22"}) {
        const int sync = steps.indexOf(QString("sync ") + t);
        EXPECT_TRUE(sync >= 0 && sync < noted) << t << ": " << steps.join(", ").toStdString();
    }
    EXPECT_EQ(steps.lastIndexOf("sync ."), steps.size() - 1) << "the rename synced with its folder";
}
