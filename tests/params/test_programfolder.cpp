#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/filesync.h"
#include "powercut.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <QImage>
#include <functional>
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

// A trial's lay-out, then what the operator did to camera 1's mold step,
// then a panel's removal: the step goes whole (its template, its regions and
// an ignore-point bitmap without points) while all of it is as laid, a
// template saved again with the same bytes included, and stays whole when
// anything of it changed. The other three steps, untouched, go in every
// case. The record becomes the note of the removal, noted once.
TEST_F(InTempFolder, PanelRemovesOrKeepsEachCameraStepWhole)
{
    const QString edited = "5 25 100 4 1 0 0 10 10 50 50";
    const struct {
        const char* name;
        std::function<void(const QString& dir)> change;
        bool kept;
    } cases[] = {
        {"as laid", [](const QString&) {}, false},
        {"template saved again, same bytes",
         [](const QString& d) {
             const QByteArray bytes = testenv::readFile(d + "/cammer12/template0.bmp");
             ASSERT_TRUE(QFile::remove(d + "/cammer12/template0.bmp"));
             testenv::writeFile(d + "/cammer12/template0.bmp", bytes);
         },
         false},
        {"an ignore-point bitmap without points",
         [](const QString& d) {
             QImage none(1920, 1080, QImage::Format_Grayscale8);
             none.fill(0);
             ASSERT_TRUE(none.save(d + "/cammer12/ignorepoint.bmp"));
         },
         false},
        {"template retrained", [](const QString& d) { testenv::writeFile(d + "/cammer12/template0.bmp", "BM-own"); },
         true},
        {"template retrained, a region edited and edited back",
         [&](const QString& d) {
             testenv::writeFile(d + "/cammer12/template0.bmp", "BM-own");
             const QString laid = regionRows(d + "/PARAM.db", 0).filter("ROI1-1=").value(0).section('=', 1);
             ASSERT_TRUE(testenv::sqlExec(d + "/PARAM.db", "update cammer0 set value='" + edited + "' where name='ROI1-1'"));
             ASSERT_TRUE(testenv::sqlExec(d + "/PARAM.db", "update cammer0 set value='" + laid + "' where name='ROI1-1'"));
         },
         true},
        {"a region edited",
         [&](const QString& d) {
             ASSERT_TRUE(testenv::sqlExec(d + "/PARAM.db", "update cammer0 set value='" + edited + "' where name='ROI1-1'"));
         },
         true},
        {"a region added",
         [&](const QString& d) {
             ASSERT_TRUE(testenv::sqlExec(d + "/PARAM.db", "insert into cammer0 values('ROI1-2', '" + edited + "')"));
         },
         true},
        {"a region removed",
         [](const QString& d) {
             ASSERT_TRUE(testenv::sqlExec(d + "/PARAM.db", "delete from cammer0 where name='ROI1-1'"));
             ASSERT_TRUE(testenv::sqlExec(d + "/PARAM.db", "update cammer0 set value='1 0 0 0 0 0 0 0 0' where name='detect1'"));
         },
         true},
        {"a template added", [](const QString& d) { testenv::writeFile(d + "/cammer12/template1.bmp", "BM-added"); },
         true},
        {"ignore points drawn",
         [](const QString& d) {
             QImage points(1920, 1080, QImage::Format_Grayscale8);
             points.fill(0);
             points.setPixel(5, 5, 255);
             ASSERT_TRUE(points.save(d + "/cammer12/ignorepoint.bmp"));
         },
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QString("prog%1").arg(n++);
        layTrial(dir);
        c.change(dir);
        const QByteArray stepTemplate = testenv::readFile(dir + "/cammer12/template0.bmp");
        const QStringList stepRows = regionRows(dir + "/PARAM.db", 0).filter(QRegExp("^(ROI1|detect1)"));

        const DemonstrationRemoval r = RemoveDemonstration(dir);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(QList<int>({r.templates, r.steps, r.kept}), QList<int>({c.kept ? 3 : 4, c.kept ? 3 : 4, c.kept ? 1 : 0}));
        EXPECT_EQ(r.emptied.contains(CameraStep{1, 2}), !c.kept);
        for (const char* t : {"cammer11", "cammer21", "cammer22"})
            EXPECT_FALSE(QFile::exists(dir + '/' + t + "/template0.bmp")) << t;
        EXPECT_TRUE(regionRows(dir + "/PARAM.db", 1).filter(QRegExp("^(ROI|detect)")).isEmpty());
        EXPECT_TRUE(regionRows(dir + "/PARAM.db", 0).filter(QRegExp("^(ROI0|detect0)")).isEmpty());
        if (c.kept) {
            EXPECT_EQ(testenv::readFile(dir + "/cammer12/template0.bmp"), stepTemplate) << "kept whole";
            EXPECT_EQ(regionRows(dir + "/PARAM.db", 0).filter(QRegExp("^(ROI1|detect1)")), stepRows) << "kept whole";
        } else {
            EXPECT_EQ(QDir(dir + "/cammer12").entryList(QDir::Files | QDir::Hidden), QStringList()) << "as fresh";
            EXPECT_TRUE(regionRows(dir + "/PARAM.db", 0).isEmpty()) << regionRows(dir + "/PARAM.db", 0).join(' ').toStdString();
        }

        DemonstrationRemoval noted;
        ASSERT_TRUE(ReadDemonstrationRemovedNote(dir, &noted));
        EXPECT_EQ(QList<int>({noted.templates, noted.steps, noted.kept}), QList<int>({r.templates, r.steps, r.kept}));
        EXPECT_EQ(noted.emptied, r.emptied);
        EXPECT_EQ(noted.keptSteps, (c.kept ? QList<CameraStep>{{1, 2}} : QList<CameraStep>{})) << "named";
        EXPECT_TRUE(RemoveDemonstration(dir).ok);
        ASSERT_TRUE(ReadDemonstrationRemovedNote(dir, &noted));
        EXPECT_EQ(noted.steps, r.steps) << "noted once";
        EXPECT_TRUE(DropDemonstrationRemovedNote(dir));
        EXPECT_FALSE(ReadDemonstrationRemovedNote(dir, &noted));
        // Settled: no later start decides it again.
        const DemonstrationRemoval again = RemoveDemonstration(dir);
        EXPECT_EQ(QList<int>({again.templates, again.steps, again.kept}), QList<int>({0, 0, 0}));
        EXPECT_FALSE(ReadDemonstrationRemovedNote(dir, &noted));
    }
}

// A removal whose note was not journaled yet (the journal refused its row),
// then a trial lays the step again and the next removal decides it the
// other way: the newest decision holds, the step named once, in the list
// it belongs to now, and the merged note reads back and goes once journaled.
TEST_F(InTempFolder, ARemovalAddedToANoteNotYetJournaledNamesEachStepOnce)
{
    const CameraStep step{1, 2};
    const struct {
        const char* name;
        bool keptFirst; // else emptied first, then kept
    } cases[] = {
        {"kept, then emptied", true},
        {"emptied, then kept", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QString("merged%1").arg(n++);
        layTrial(dir);
        if (c.keptFirst)
            testenv::writeFile(dir + "/cammer12/template0.bmp", "BM-own");
        DemonstrationRemoval first = RemoveDemonstration(dir);
        ASSERT_TRUE(first.ok) << first.error.toStdString();
        ASSERT_EQ((c.keptFirst ? first.keptSteps : first.emptied).count(step), 1);

        // The operator clears camera 1 (the kept step's template and rows),
        // so that the trial lays it again; the note stays unjournaled.
        QFile::remove(dir + "/cammer12/template0.bmp");
        ASSERT_TRUE(testenv::sqlExec(dir + "/PARAM.db", "delete from cammer0"));
        ASSERT_TRUE(LayOutDemonstration(dir));
        ASSERT_TRUE(QFile::exists(dir + "/cammer12/template0.bmp")) << "laid again";
        if (!c.keptFirst)
            testenv::writeFile(dir + "/cammer12/template0.bmp", "BM-own");
        const DemonstrationRemoval second = RemoveDemonstration(dir);
        ASSERT_TRUE(second.ok) << second.error.toStdString();

        DemonstrationRemoval noted;
        ASSERT_TRUE(ReadDemonstrationRemovedNote(dir, &noted)) << "the merged note reads back";
        EXPECT_EQ(noted.emptied.count(step), c.keptFirst ? 1 : 0);
        EXPECT_EQ(noted.keptSteps.count(step), c.keptFirst ? 0 : 1);
        EXPECT_EQ(noted.steps, noted.emptied.size());
        EXPECT_EQ(noted.kept, noted.keptSteps.size());
        EXPECT_EQ(noted.emptied.size(), c.keptFirst ? 4 : 3) << "every step emptied once";
        EXPECT_TRUE(DropDemonstrationRemovedNote(dir));
        EXPECT_FALSE(ReadDemonstrationRemovedNote(dir, &noted));
    }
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
    EXPECT_EQ(r.steps, 4);
    expectNoDemonstration("prog");
    ASSERT_TRUE(DropDemonstrationRemovedNote("prog"));

    // The operator's own set-up, the same names as the layout's.
    testenv::writeFile("prog/cammer11/template0.bmp", "BM-own");
    ASSERT_TRUE(testenv::sqlExec("prog/PARAM.db", "insert into cammer0 values('detect0', '1 0 0 0 0 0 0 0 0')"));
    ASSERT_TRUE(testenv::sqlExec("prog/PARAM.db", "insert into cammer0 values('ROI0-0', '5 25 100 4 1 0 0 10 10 50 50')"));
    const QStringList own = regionRows("prog/PARAM.db", 0);
    r = RemoveDemonstration("prog");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.templates + r.steps + r.kept, 0);
    EXPECT_EQ(testenv::readFile("prog/cammer11/template0.bmp"), "BM-own");
    EXPECT_EQ(regionRows("prog/PARAM.db", 0), own);
    DemonstrationRemoval noted;
    EXPECT_FALSE(ReadDemonstrationRemovedNote("prog", &noted)) << "nothing to journal";

    // Without the record, a step the operator changed is counted kept too.
    layTrial("retrained");
    ASSERT_TRUE(QFile::remove("retrained/" + QString(kDemonstrationRecord)));
    testenv::writeFile("retrained/cammer12/template0.bmp", "BM-retrained");
    r = RemoveDemonstration("retrained");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(QList<int>({r.templates, r.steps, r.kept}), QList<int>({3, 3, 1}));
    EXPECT_EQ(regionRows("retrained/PARAM.db", 0).filter(QRegExp("^(ROI1|detect1)")).size(), 3) << "kept whole";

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

// A record that is not the one a trial writes removes nothing, and says
// so: a line said twice, or one that contradicts another (which of them
// holds cannot be told, and a removal led by both would stop halfway), and
// anything but the regular file itself in its place: a link is not
// followed, and a pipe is not waited on (it would hold the start).
TEST_F(InTempFolder, ARecordWithARepeatedOrContradictoryLineOrNotAFileRemovesNothing)
{
    const QString other = QString(40, 'b');
    auto first = [](const QByteArray& record, const char* kind) {
        for (const QByteArray& line : record.split('\n'))
            if (line.startsWith(kind))
                return QString::fromUtf8(line);
        return QString();
    };
    auto append = [](const QString& record, const QByteArray& lines) {
        testenv::writeFile(record, testenv::readFile(record) + lines);
    };
    const struct {
        const char* name;
        std::function<void(const QString& record)> spoil;
    } cases[] = {
        {"a template said twice", [&](const QString& r) { append(r, first(testenv::readFile(r), "file\t").toUtf8() + '\n'); }},
        {"a template with two contents",
         [&](const QString& r) {
             append(r, first(testenv::readFile(r), "file\t").section('\t', 0, 1).toUtf8() + '\t' + other.toUtf8() + '\n');
         }},
        {"a region row said twice", [&](const QString& r) { append(r, first(testenv::readFile(r), "row\t").toUtf8() + '\n'); }},
        {"a region row with two values",
         [&](const QString& r) { append(r, first(testenv::readFile(r), "row\t").section('\t', 0, 3).toUtf8() + "\t1 2 3\n"); }},
        {"the note twice", [&](const QString& r) { append(r, "removed\t0\t0\t0\nremoved\t0\t0\t0\n"); }},
        {"a step emptied twice", [&](const QString& r) { append(r, "removed\t0\t1\t0\nemptied\t1\t1\nemptied\t1\t1\n"); }},
        {"a step both emptied and kept",
         [&](const QString& r) { append(r, "removed\t0\t1\t1\nemptied\t1\t1\nkept\t1\t1\n"); }},
        {"the note's count against its steps", [&](const QString& r) { append(r, "removed\t0\t2\t0\nemptied\t1\t1\n"); }},
        {"a kept step without the note", [&](const QString& r) { append(r, "kept\t1\t2\n"); }},
        {"a link to a record elsewhere",
         [](const QString& r) {
             ASSERT_TRUE(QFile::rename(r, r + "-elsewhere"));
             ASSERT_TRUE(QFile::link(QFileInfo(r + "-elsewhere").fileName(), r));
         }},
        {"a pipe", [](const QString& r) {
             ASSERT_TRUE(QFile::remove(r));
             ASSERT_EQ(::mkfifo(QFile::encodeName(r).constData(), 0600), 0);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QString("spoilt%1").arg(n++);
        layTrial(dir);
        const QString record = dir + '/' + kDemonstrationRecord;
        c.spoil(record);
        const QStringList rows = regionRows(dir + "/PARAM.db", 0) + regionRows(dir + "/PARAM.db", 1);
        // On a thread of its own, so that a pipe waited on fails the case
        // instead of holding the test: a writer's open and close frees it.
        std::promise<DemonstrationRemoval> removed;
        std::future<DemonstrationRemoval> answer = removed.get_future();
        std::thread removal([&] { removed.set_value(RemoveDemonstration(dir)); });
        const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!answered)
            ::close(::open(QFile::encodeName(record).constData(), O_WRONLY | O_NONBLOCK));
        removal.join();
        EXPECT_TRUE(answered) << "waited on the record";
        const DemonstrationRemoval r = answer.get();
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        for (const char* t : {"cammer11", "cammer12", "cammer21", "cammer22"})
            EXPECT_TRUE(QFile::exists(dir + '/' + t + "/template0.bmp")) << t;
        EXPECT_EQ(regionRows(dir + "/PARAM.db", 0) + regionRows(dir + "/PARAM.db", 1), rows);
        DemonstrationRemoval noted;
        EXPECT_FALSE(ReadDemonstrationRemovedNote(dir, &noted));
    }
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
        EXPECT_EQ(noted.steps, 4);
    }

    layTrial("hot");
    QStringList deletes;
    for (int cam : {0, 1})
        deletes << QString("delete from cammer%1 where name like 'ROI%' or name like 'detect%'").arg(cam);
    ASSERT_TRUE(powercut::cutInsideTransaction("hot/PARAM.db", deletes));
    const DemonstrationRemoval r = RemoveDemonstration("hot");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.steps, 4) << "the cut transaction rolled back, then removed";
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

// The trial's record is untrusted input: a line naming anything but a
// template of a camera step (a path out of the folder, an absolute path,
// the parameter database), a count that is not a small non-negative number
// or a row of another step makes it unreadable. Then nothing is removed,
// not even the templates it names correctly, and the removal fails.
TEST_F(InTempFolder, AHostileRecordRemovesNothing)
{
    layTrial("prog");
    const QString prog = QDir("prog").absolutePath();
    testenv::writeFile("outside.txt", "the operator's file");
    const QByteArray outsideHash = QCryptographicHash::hash("the operator's file", QCryptographicHash::Sha1).toHex();
    const QByteArray paramHash =
        QCryptographicHash::hash(testenv::readFile("prog/PARAM.db"), QCryptographicHash::Sha1).toHex();
    const QByteArray record = testenv::readFile("prog/" + QString(kDemonstrationRecord));
    ASSERT_TRUE(record.contains("file\tcammer11/template0.bmp\t"));
    const struct {
        const char* name;
        QByteArray line;
    } cases[] = {
        {"a path out of the folder", "file\t../outside.txt\t" + outsideHash},
        {"an absolute path", "file\t" + QFileInfo("outside.txt").absoluteFilePath().toUtf8() + '\t' + outsideHash},
        {"a step folder's way out", "file\tcammer11/../../outside.txt\t" + outsideHash},
        {"the parameter database", "file\tPARAM.db\t" + paramHash},
        {"a huge count", "removed\t2147483647\t0\t0"},
        {"a negative count", "removed\t-1\t0\t0"},
        {"a row of another step", "row\t1\t1\tROI3-0\t5 25 100 4 1 0 0 10 10 50 50"},
        {"a camera past eight", "removed\t1\t1\t0\nemptied\t9\t1"},
    };
    const QStringList rowsBefore = regionRows("prog/PARAM.db", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::writeFile("prog/" + QString(kDemonstrationRecord), record + c.line + '\n');
        const DemonstrationRemoval r = RemoveDemonstration("prog");
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(testenv::readFile("outside.txt"), "the operator's file");
        EXPECT_EQ(QCryptographicHash::hash(testenv::readFile("prog/PARAM.db"), QCryptographicHash::Sha1).toHex(),
                  paramHash);
        for (const char* t : {"cammer11", "cammer12", "cammer21", "cammer22"})
            EXPECT_TRUE(QFile::exists(prog + '/' + t + "/template0.bmp")) << t;
        EXPECT_EQ(regionRows("prog/PARAM.db", 0), rowsBefore);
        DemonstrationRemoval noted;
        EXPECT_FALSE(ReadDemonstrationRemovedNote("prog", &noted));
    }
}

// A removal that cannot finish is no removal: the parameter file locked by
// another writer past the busy wait, or a template the disk refuses to
// remove, fails it with the reason, and the record stays for the next
// start, which completes it once the way is free.
TEST_F(InTempFolder, ARemovalThatCannotFinishFailsAndIsCompletedNextTime)
{
    const struct {
        const char* name;
        bool lockParameters; // else the disk refuses cammer12's template
    } cases[] = {{"the parameter file locked", true}, {"a template that cannot be removed", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QString("prog%1").arg(n++);
        layTrial(dir);
        const QByteArray record = testenv::readFile(dir + '/' + kDemonstrationRecord);
        {
            QSqlDatabase holder;
            if (c.lockParameters) {
                ASSERT_TRUE(OpenSqlite("holder", dir + "/PARAM.db"));
                holder = QSqlDatabase::database("holder");
                ASSERT_TRUE(QSqlQuery(holder).exec("begin exclusive"));
            } else {
                filesync::setRemoveRefusal([](const QString& path) { return path.endsWith("cammer12/template0.bmp") ? EIO : 0; });
            }
            const DemonstrationRemoval r = RemoveDemonstration(dir);
            filesync::setRemoveRefusal(nullptr);
            if (c.lockParameters) {
                QSqlQuery(holder).exec("rollback");
                holder = QSqlDatabase();
                CloseSqlite("holder");
            }
            EXPECT_FALSE(r.ok);
            EXPECT_FALSE(r.error.isEmpty());
        }
        EXPECT_EQ(testenv::readFile(dir + '/' + kDemonstrationRecord), record) << "the record stays";
        EXPECT_TRUE(QFile::exists(dir + "/cammer12/template0.bmp"));
        if (c.lockParameters)
            EXPECT_EQ(regionRows(dir + "/PARAM.db", 0).filter("ROI").size(), 4) << "nothing removed";

        const DemonstrationRemoval again = RemoveDemonstration(dir);
        EXPECT_TRUE(again.ok) << again.error.toStdString();
        expectNoDemonstration(dir);
        DemonstrationRemoval noted;
        ASSERT_TRUE(ReadDemonstrationRemovedNote(dir, &noted));
        EXPECT_EQ(noted.steps, 4);
    }
}

// The trial writes its record before what it lists: when any template
// reaches its name, the record on disk already names it and the rows of
// its step, so a cut after it leaves nothing a panel would not remove.
TEST_F(InTempFolder, TheTrialsRecordIsWrittenBeforeTheFilesItLists)
{
    ASSERT_TRUE(LayOutProgramFolder("prog", testenv::sourceDir() + "/resources/programdir"));
    const QString prog = QDir("prog").absolutePath();
    QStringList unrecorded;
    int templates = 0;
    filesync::setObserver([&](filesync::Step step, const QString& path, const QString&) {
        if (step != filesync::Step::Rename || !path.endsWith("/template0.bmp"))
            return;
        ++templates;
        const QString rel = QDir(prog).relativeFilePath(path);
        const QByteArray record = testenv::readFile(prog + '/' + kDemonstrationRecord);
        const QString step1 = rel.mid(7, 1), camera = rel.mid(6, 1);
        if (!record.contains(("file\t" + rel + '\t').toUtf8())
            || !record.contains(QString("row\t%1\t%2\tROI").arg(camera, step1).toUtf8()))
            unrecorded << rel;
    });
    const bool laid = LayOutDemonstration("prog");
    filesync::setObserver(nullptr);
    ASSERT_TRUE(laid);
    EXPECT_EQ(templates, 4);
    EXPECT_EQ(unrecorded, QStringList()) << "templates in place before their record";
}
