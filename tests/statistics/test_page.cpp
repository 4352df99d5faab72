// The statistics page and its temperature tab over a real store, with the
// store's hooks in place of the main window.
#include "statsfixture.h"

#include "captions.h"
#include "programlook.h"

#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/sysroot.h"
#include "statistics/histogram.h"
#include "statistics/resstatisticsparam.h"
#include "statistics/statisticswidget.h"
#include "statistics/temperaturestatisticswidget.h"
#include "widgets/basewidgets.h"
#include "widgets/busycover.h"
#include "widgets/edit.h"
#include "widgets/kitstyle.h"
#include "widgets/modal.h"
#include "widgets/valuerows.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <memory>

namespace {

// Fixture for the page tests. It points the program's globals (language, display size, wizard
// parameters, the statistics store) at values the fixture owns, fixes the clock, and installs
// statistics hooks that read and write the fields below, so a test steers the page by changing
// those fields. Dialogs never block: the modal runner records each dialog's label texts in boxes
// and answers from the answers queue. TearDown restores the saved language, parameters and modal
// runner.
class StatisticsPage : public StatsFolder {
protected:
    void SetUp() override
    {
        StatsFolder::SetUp();
        // The static flag survives from test to test, so Data_Init runs only once per test
        // process, however many tests use the fixture.
        static bool loaded = false;
        if (!loaded) {
            Data_Init();
            loaded = true;
        }
        // The language is saved here and restored in TearDown; 1 is the language the Screenshots
        // test saves under the -en suffix.
        savedLan = gLan;
        gLan = 1;
        gShowW = 1725;
        gShowH = 982;
        // The page and the temperature rows read their limits through gpWPara, so a test changes
        // alarm limits by writing para's fields; the previous pointer is put back in TearDown.
        para = FactoryParams();
        savedPara = gpWPara;
        gpWPara = &para;
        platform::Clock::setInstance(&clock);
        // Everything dated on the page comes from this instant: today's entry "2026-03-14", the
        // clock text "2026-03-14 10.30.05" and the export name "2026-03-14_10.30.05.xls".
        clock.setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 30, 5)));
        hooks.cycleTime = [this] { return cycleTime; };
        // Copies all eight channel values from temps, so a test changes a reading by writing
        // temps[k] before the next refresh.
        hooks.readTemperatures = [this](float* w) { std::copy(temps, temps + 8, w); };
        // alarm starts at -1, so a test can tell a hook that was never called from one that
        // cleared the alarm.
        hooks.setTemperatureAlarm = [this](bool on) { alarm = on ? 1 : 0; };
        hooks.page = [this]() -> QWidget* { return page.get(); };
        // Each search consumes the front entry. An empty entry reads the same as an empty list, so
        // {QString(), "/mnt"} makes the first search find no disk and the second find /mnt.
        hooks.findUsbDisk = [this] { return disks.isEmpty() ? QString() : disks.takeFirst(); };
        statshost::install(hooks);
        // The previous runner is kept and put back in TearDown. Each dialog adds one entry to
        // boxes: its non-empty label texts joined by '|'. Answers are taken front first, and
        // Accepted is returned once the queue is empty.
        previousModal = setModalRunner([this](QDialog& d) {
            QStringList texts;
            for (QLabel* l : d.findChildren<QLabel*>())
                if (!l->text().isEmpty())
                    texts << l->text();
            boxes << texts.join('|');
            return answers.isEmpty() ? int(QDialog::Accepted) : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        // The page goes first, while the store it was built over and the globals it reads are
        // still in place; only then is the store closed and the global pointer cleared.
        page.reset();
        closeStore();
        gpResStatisticsParam = nullptr;
        setModalRunner(previousModal);
        platform::Clock::setInstance(nullptr);
        gpWPara = savedPara;
        gLan = savedLan;
        StatsFolder::TearDown();
    }

    // The store as the page reads it, then the page.
    StatisticsWidget& makePage()
    {
        // The store is opened only if the test has not opened it already, so counts added before
        // this call stay. The global is set before construction because the tests read the numbers
        // right after this returns, so the widget reads the store while being built. Each call
        // replaces the previous page.
        if (!store)
            open();
        gpResStatisticsParam = store;
        page = std::make_unique<StatisticsWidget>();
        return *page;
    }

    // An archived day: the template with step 1's counts and a plan.
    void archive(const QString& date, const QString& output, const QString& abnormal, int plan)
    {
        // QFile::copy refuses an existing target, so each date can be archived only once per test.
        // A failed ASSERT marks the test failed but returns only from this helper.
        const QString file = folder() + "/ResStatistics/" + date + ".db";
        ASSERT_TRUE(QFile::copy("ResStatisticsNULL.db", file));
        // Counts are space-separated, one per slot. Slots 0 to 11 are the morning hours from 08:00
        // and slots 12 to 23 the night hours from 20:00, so "1 2 0 0 0 0 0 0 0 0 0 0 4" gives
        // morning output 1+2 = 3 and night output 4.
        ASSERT_TRUE(statstest::exec(file, {QString("update resstatistics set value1='%1', value2='%2' where name='Detect1'")
                                               .arg(output, abnormal),
                                           QString("update resstatistics set value1='%1' where name='plan'").arg(plan)}));
    }

    // Sets the row, then calls updateRecord itself with that row's item, so the page's update does
    // not depend on a signal from the list.
    void choose(int row)
    {
        page->dayList->setCurrentRow(row);
        page->updateRecord(page->dayList->item(row));
    }

    QStringList days() const
    {
        QStringList d;
        for (int i = 0; i < page->dayList->count(); ++i)
            d << page->dayList->item(i)->text();
        return d;
    }

    // The numbers of the shift page, in reading order.
    QStringList numbers() const
    {
        return {page->morningOutputLabel->text(), page->morningAbnormalLabel->text(), page->nightOutputLabel->text(),
                page->nightAbnormalLabel->text(),  page->totalLabel->text(),           page->abnormalTotalLabel->text(),
                page->abnormalRateLabel->text()};
    }

    // Set as the platform clock in SetUp and cleared in TearDown; time moves only when a test sets
    // it.
    platform::ManualClock clock;
    WizardPara para;
    WizardPara* savedPara = nullptr;
    int savedLan = 1;
    // Returned by the cycle-time hook; the page shows 37 as "3.7".
    int cycleTime = 0;
    // One value per temperature channel, read by the readTemperatures hook; zero until a test sets
    // it.
    float temps[8] = {};
    int alarm = -1;
    QStringList disks;
    QStringList boxes;
    // Answers for the coming dialogs, front first; Accepted once the queue is empty.
    QList<int> answers;
    ModalRunner previousModal;
    // Owned here so that TearDown can destroy the page before the store closes.
    std::unique_ptr<StatisticsWidget> page;
};

} // namespace

TEST_F(StatisticsPage, TheRefreshShowsTheTotalsOfStepOne)
{
    ResStatisticsParam& s = open();
    // Seven outputs in morning slots 0 to 6; i stays below 12, so the modulo never wraps.
    for (int i = 0; i < 7; ++i)
        s.addTotal(i % 12, true, 1);
    // Slot 14 is the night's third hour, so it shows in the night chart at index 14 - 12 = 2.
    s.addTotal(14, true, 1);
    s.addTotal(2, false, 1);
    s.addTotal(3, true, 0); // another step is not shown
    s.setFindResAll(1);
    cycleTime = 37;
    makePage();
    EXPECT_EQ(numbers(), (QStringList{"7", "1", "1", "0", "9", "1", "11.1111%"}));
    EXPECT_EQ(page->morningChart->outputs(), s.getRes(MorningShift, true));
    EXPECT_EQ(page->nightChart->outputs()[2], 1);
    // Chart labels are the hours of the slots: the morning runs from 8 to 19 and the night starts
    // at 20.
    EXPECT_EQ(page->morningChart->labels(), (QList<int>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(page->nightChart->labels().first(), 20);
    EXPECT_EQ(page->clockLabel->text(), QString("2026-03-14 10.30.05"));
    EXPECT_EQ(page->cycleLabel->text(), QString("Cycle  3.7"));
    // The one-second refresh runs from construction, before the page is ever shown.
    EXPECT_TRUE(page->refreshTimer->isActive());
    EXPECT_EQ(page->refreshTimer->interval(), 1000);
    EXPECT_FALSE(page->isVisible()) << "made hidden; the statistics command shows it";
}

// A day without counts shows a rate of 0, not a quotient of nothing.
TEST_F(StatisticsPage, ADayWithoutCountsShowsZero)
{
    makePage();
    EXPECT_EQ(numbers(), (QStringList{"0", "0", "0", "0", "0", "0", "0"}));
}

TEST_F(StatisticsPage, TheDayListOffersTodayThenTheArchivesNewestFirst)
{
    open();
    makePage();
    // The day list is filled when the page is shown; archives added later appear only after a hide
    // and a new show.
    page->show();
    EXPECT_EQ(days(), QStringList{"2026-03-14"});

    archive("2024-01-02", "1 2", "1", 300);
    archive("2024-01-03", "5", "0 0 2", 400);
    // A directory whose name ends in .db is listed like an archive, under its name without the
    // suffix.
    QDir("ResStatistics").mkdir("folder.db");
    page->hide();
    page->show();
    // The order matches today first, then a descending sort by name: "folder" sorts above the
    // dates because letters sort after digits.
    EXPECT_EQ(days(), (QStringList{"2026-03-14", "folder", "2024-01-03", "2024-01-02"}));
    EXPECT_EQ(page->dayList->currentRow(), 0);
    EXPECT_TRUE(page->isToday());
}

// An archived day shows its own totals and plan, read-only; today comes back
// with the live values.
TEST_F(StatisticsPage, ChoosingAnArchivedDayAndBack)
{
    ResStatisticsParam& s = open();
    s.setCurPlan(1000);
    s.addTotal(0, true, 1);
    // Morning output 1+2 = 3 with abnormal 1, and night output 4 (slot 12) with abnormal 0: the
    // total is 3+1+4 = 8 and the rate 1/8 = "12.5%".
    archive("2024-01-02", "1 2 0 0 0 0 0 0 0 0 0 0 4", "1", 300);
    makePage();
    page->show();
    EXPECT_EQ(page->planEdit->text(), QString("1000"));
    ASSERT_EQ(page->dayList->count(), 2);

    choose(1);
    EXPECT_FALSE(page->isToday());
    EXPECT_FALSE(page->planEdit->isEnabled());
    EXPECT_EQ(numbers(), (QStringList{"3", "1", "4", "0", "8", "1", "12.5%"}));
    EXPECT_EQ(page->planEdit->text(), QString("300"));
    // The archived plan is only shown; neither the store in memory nor today's file takes it.
    EXPECT_EQ(s.plan, 1000) << "the live plan stays";
    EXPECT_EQ(statstest::rows("ResStatistics.db")["plan"].value1, QString("1000"));
    // Counting goes on into today without disturbing the archived view.
    s.addTotal(0, true, 1);
    EXPECT_EQ(page->morningOutputLabel->text(), QString("3"));

    choose(0);
    EXPECT_TRUE(page->planEdit->isEnabled());
    EXPECT_EQ(page->planEdit->text(), QString("1000"));
    // Today's two morning outputs, one counted before the page was made and one while the archive
    // was shown; with no abnormal pieces the rate is "0%".
    EXPECT_EQ(numbers(), (QStringList{"2", "0", "0", "0", "2", "0", "0%"}));
}

// An archive that is gone, or without the shown row, leaves the page sound
// and makes no file.
TEST_F(StatisticsPage, ArchivesThatAreGoneOrIncomplete)
{
    ResStatisticsParam& s = open();
    s.addTotal(0, true, 1);
    archive("2024-01-02", "9", "0", 10);
    archive("2024-01-03", "9", "0", 10);
    // Removes the two rows the page reads from one archive, leaving a file that opens but has
    // neither counts nor plan.
    ASSERT_TRUE(statstest::exec(folder() + "/ResStatistics/2024-01-03.db",
                                {"delete from resstatistics where name in ('Detect1', 'plan')"}));
    makePage();
    page->show();
    ASSERT_EQ(days(), (QStringList{"2026-03-14", "2024-01-03", "2024-01-02"}));

    choose(1);
    EXPECT_EQ(numbers(), (QStringList{"0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(page->planEdit->text(), QString("0"));

    // Today is chosen first, so the page shows today's numbers when the vanished archive is
    // picked.
    choose(0);
    ASSERT_TRUE(QFile::remove(folder() + "/ResStatistics/2024-01-02.db"));
    // The archive is still listed but its file is gone; the page keeps its numbers, and no file
    // appears at that path afterwards.
    choose(2);
    EXPECT_FALSE(page->planEdit->isEnabled());
    EXPECT_EQ(page->morningOutputLabel->text(), QString("1")) << "the previous selection stays";
    EXPECT_FALSE(QFileInfo::exists(folder() + "/ResStatistics/2024-01-02.db"));
}

TEST_F(StatisticsPage, ThePlanIsStoredOnlyForToday)
{
    ResStatisticsParam& s = open();
    archive("2024-01-02", "1", "0", 300);
    makePage();
    page->show();
    // Each text change is written through at once: memory, the getter and the live file all hold
    // 1500 before any further step.
    page->planEdit->setText("1500");
    EXPECT_EQ(s.plan, 1500);
    EXPECT_EQ(s.getPlan(), 1500);
    EXPECT_EQ(statstest::rows("ResStatistics.db")["plan"].value1, QString("1500"));
    // Eight nines end as 9999999, the largest plan the field takes.
    page->planEdit->setText("99999999");
    EXPECT_EQ(s.plan, 9999999) << "the field's range";

    choose(1);
    // With an archive shown the edit is disabled, and text set into it reaches neither memory nor
    // the file.
    page->planEdit->setText("42");
    EXPECT_EQ(s.plan, 9999999);
    EXPECT_EQ(statstest::rows("ResStatistics.db")["plan"].value1, QString("9999999"));
}

// A plan the database refuses is kept neither in memory nor on the page: the
// stored plan shows again, the operator is told once, and the next plan the
// database takes is stored.
TEST_F(StatisticsPage, APlanTheDatabaseRefusesIsNotKept)
{
    ResStatisticsParam& s = open();
    makePage();
    page->show();
    page->planEdit->setText("1500");
    ASSERT_EQ(s.plan, 1500);
    // query_only makes SQLite refuse every write on this connection while reads still work, so
    // saving the plan fails.
    ASSERT_TRUE(QSqlQuery(s.db).exec("PRAGMA query_only=1"));
    page->planEdit->setText("2");
    // Two refused plans in a row; the edit falls back to 1500 after each.
    page->planEdit->setText("25");
    EXPECT_EQ(s.plan, 1500);
    EXPECT_EQ(s.getPlan(), 1500);
    EXPECT_EQ(page->planEdit->text(), QString("1500"));
    EXPECT_TRUE(boxes.isEmpty()) << "not inside the typing";
    // Delivering the queued calls shows the warning, and the two refusals give only one box.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(boxes.filter(LanStr(1769)).size(), 1);
    EXPECT_EQ(statstest::rows("ResStatistics.db")["plan"].value1, QString("1500"));

    // Writes are allowed again, so the next plan reaches both memory and disk.
    ASSERT_TRUE(QSqlQuery(s.db).exec("PRAGMA query_only=0"));
    page->planEdit->setText("2000");
    EXPECT_EQ(s.getPlan(), 2000);
    EXPECT_EQ(statstest::rows("ResStatistics.db")["plan"].value1, QString("2000"));
}

// Counting a step's cycle refreshes the page while it shows today.
TEST_F(StatisticsPage, CountingRefreshesTodaysPage)
{
    ResStatisticsParam& s = open();
    makePage();
    page->show();
    // The refresh after counting does not depend on the step selected here.
    s.setFindResAll(3); // something else selected
    // Slot 13 is the night's second hour and false counts the piece as abnormal: one abnormal
    // piece out of a total of one gives "100%".
    EXPECT_TRUE(s.addTotal(13, false, 1));
    EXPECT_EQ(page->nightAbnormalLabel->text(), QString("1"));
    EXPECT_EQ(page->abnormalRateLabel->text(), QString("100%"));
}

// The refresh judges the temperatures and sets the alarm flag, shown or not.
TEST_F(StatisticsPage, TheRefreshSetsTheTemperatureAlarm)
{
    // Limits are in tenths of a degree: 0 to 1000 is 0.0 to 100.0, and 25.0 is well inside.
    for (int k = 0; k < 8; ++k) {
        para.temp_alarm_min[k] = 0;
        para.temp_alarm_max[k] = 1000;
        temps[k] = 25.0f;
    }
    makePage();
    // The alarm hook was already called while the page was built, with the alarm off.
    EXPECT_EQ(alarm, 0);
    // 100.1 becomes 1001 tenths, above the limit of 1000.
    temps[6] = 100.1f;
    alarm = -1;
    // Waits up to 2.5 s for the one-second timer to run a refresh on the hidden page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alarm == 1; }, 2500));
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->temperaturePage->box(6)->valueLabel()->text(), QString("100.1"));
    temps[6] = 100.0f;
    // Runs the refresh at once instead of waiting for the timer.
    page->slotTimeout();
    EXPECT_EQ(alarm, 0) << "a value equal to its limit is within";
}

TEST_F(StatisticsPage, TemperatureRowsAndTheirLimits)
{
    // The rows read and save their limits through the parameter database, so one is made from para
    // and opened on kParamConnection.
    ASSERT_TRUE(CreateParamDatabase("PARAM.db", para));
    ASSERT_TRUE(OpenSqlite(kParamConnection, "PARAM.db"));
    for (int k = 0; k < 8; ++k) {
        para.temp_alarm_min[k] = 0;
        para.temp_alarm_max[k] = 1000;
    }
    para.temp_alarm_min[2] = 150;
    para.temp_alarm_max[2] = 800;
    TemperatureStatisticsWidget t;
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(t.box(k)->titleLabel()->text(), QString("Temp. %1").arg(k + 1));
    // Limits are kept in tenths and edited in whole degrees: 150 shows as "15" and 800 as "80".
    EXPECT_EQ(t.box(2)->getMinValue(), 150);
    EXPECT_EQ(t.box(2)->minimumField()->text(), QString("15"));
    EXPECT_EQ(t.box(2)->maximumField()->text(), QString("80"));
    float words[8] = {25.37f, -0.5f, 15.0f, 80.0f, 0, 0, 0, 0};
    // Readings become tenths with the fraction dropped: 25.37 gives 253 (shown as "25.3"), -0.5
    // gives -5, and 15.0 gives 150, which equals channel 2's minimum and is within.
    t.updateTemp(words);
    EXPECT_EQ(t.box(0)->getValue(), 253);
    EXPECT_EQ(t.box(0)->valueLabel()->text(), QString("25.3"));
    EXPECT_EQ(t.box(1)->getValue(), -5);
    EXPECT_EQ(t.box(2)->getValue(), 150);
    EXPECT_TRUE(t.judgeTemperature()) << "-0.5 is below the second channel's limit 0";

    // Limits set elsewhere arrive at the next show; a hide stores them and
    // saves the record even when nothing changed.
    para.temp_alarm_min[1] = -10;
    // Showing reloads each row's limits from para, so channel 1's minimum of -10 now admits -5 and
    // no channel is out of range.
    t.show();
    EXPECT_EQ(t.box(1)->getMinValue(), -10);
    EXPECT_FALSE(t.judgeTemperature());
    // Written behind the rows' backs while they are shown; the hide writes every row's limits back
    // to para, so this value is overwritten with the row's 1000.
    para.temp_alarm_max[7] = 555;
    t.box(3)->setMaxValue(900);
    t.hide();
    EXPECT_EQ(para.temp_alarm_max[3], 900);
    EXPECT_EQ(para.temp_alarm_max[7], 1000) << "the row's limit went back";
    {
        QSqlQuery q(QSqlDatabase::database(kParamConnection));
        // The system11 value holds the eight minimums, then the eight maximums, space-separated
        // and in tenths: index 1 is channel 1's minimum and index 8 + 3 is channel 3's maximum.
        ASSERT_TRUE(q.exec("select value from sysparam where name='system11'") && q.next());
        const QStringList v = q.value(0).toString().split(' ');
        EXPECT_EQ(v[1], QString("-10"));
        EXPECT_EQ(v[8 + 3], QString("900"));
    }
    CloseSqlite(kParamConnection);
}

TEST_F(StatisticsPage, TemperatureLimitsTheDatabaseRefusesAreNotKept)
{
    ASSERT_TRUE(CreateParamDatabase("PARAM.db", para));
    ASSERT_TRUE(OpenSqlite(kParamConnection, "PARAM.db"));
    QSqlQuery db(QSqlDatabase::database(kParamConnection));
    // The parameter connection now refuses writes, so the save on hide fails.
    ASSERT_TRUE(db.exec("PRAGMA query_only=1"));
    QStringList shown;
    // A local runner that collects every label text replaces the fixture's runner, which is
    // restored below.
    const ModalRunner previous = setModalRunner([&shown](QDialog& d) {
        for (QLabel* l : d.findChildren<QLabel*>())
            shown << l->text();
        return int(QDialog::Accepted);
    });
    para.temp_alarm_max[3] = 1000;
    TemperatureStatisticsWidget t;
    t.show();
    t.box(3)->setMaxValue(900);
    t.hide();
    EXPECT_TRUE(shown.contains(LanStr(1560))) << shown.join('|').toStdString();
    EXPECT_EQ(para.temp_alarm_max[3], 1000) << "memory keeps what the disk has";
    t.show();
    // The row keeps the typed 900 across the failed save and the next show, so another hide tries
    // again.
    EXPECT_EQ(t.box(3)->getMaxValue(), 900) << "the typed limit waits for another try";
    ASSERT_TRUE(db.exec("PRAGMA query_only=0"));
    // With writes allowed, the same hide now stores 900.
    t.hide();
    EXPECT_EQ(para.temp_alarm_max[3], 900);
    setModalRunner(previous);
    // The query object on the connection is released before the connection is closed.
    db = QSqlQuery();
    CloseSqlite(kParamConnection);
}

// Export: the shown day as a table moved onto the disk, then the disk let go.
TEST_F(StatisticsPage, ExportMovesTheTableToTheDisk)
{
    ResStatisticsParam& s = open();
    s.addTotal(0, true, 1);
    makePage();
    page->show();
    // The first search finds no disk and the second finds /mnt; all three dialogs are accepted.
    disks = QStringList{QString(), "/mnt"};
    answers = {QDialog::Accepted, QDialog::Accepted, QDialog::Accepted};
    page->SlotExportData();
    // Waits for the export's background work to end; false would mean it did not end.
    ASSERT_TRUE(testenv::settleBackground());
    ASSERT_EQ(boxes.size(), 3);
    // A first dialog, then the no-disk dialog, then the success dialog.
    EXPECT_TRUE(boxes[0].contains(LanStr(324)));
    EXPECT_TRUE(boxes[1].contains(LanStr(320))) << "no disk at first";
    EXPECT_TRUE(boxes[2].contains(LanStr(147)));
    const QString local = folder() + "/ResStatisticsExport.xls";
    const QString mnt = platform::sysPath("/mnt");
    // The table is written locally, then moved under a name made from the clock; the disk is then
    // synced and unmounted.
    EXPECT_EQ(testenv::commands().lines(),
              (QStringList{"mv " + local + " " + mnt + "/2026-03-14_10.30.05.xls", "sync", "umount " + mnt}));
    QFile f(local); // the recorder moved nothing
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString table = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(table.contains("Date\t2026-03-14"));
    // The slot 0 row: hour 08:00, one output, no abnormal piece.
    EXPECT_TRUE(table.contains("08:00\t1\t0"));
}

// A table that did not reach the disk, or a disk not written out and let
// go, is reported and journaled as a failure, never as a success.
TEST_F(StatisticsPage, AFailedExportIsReportedAndJournaled)
{
    // Each round makes one of the three commands fail with exit code 1 while the other two
    // succeed.
    for (const char* refused : {"mv", "sync", "umount"}) {
        SCOPED_TRACE(refused);
        boxes.clear();
        testenv::commands().clear();
        QStringList records;
        // Journal records are collected for this round only; the empty hooks installed later drop
        // the lambda that refers to this round's local list.
        host::Hooks h;
        h.insertRecord = [&records](const QString& t) { records << t; };
        host::install(h);
        // A new page for each round, built over the store opened in the first round.
        makePage();
        disks = QStringList{"/mnt"};
        platform::CommandResult failed;
        failed.started = true;
        failed.exitCode = 1;
        testenv::commands().script(refused, failed);
        page->SlotExportData();
        ASSERT_TRUE(testenv::settleBackground());
        // The refused command is scripted back to success, so the next round fails only its own
        // command.
        testenv::commands().script(refused, platform::CommandResult{true, 0, {}, {}});
        host::install(host::Hooks());
        ASSERT_EQ(boxes.size(), 2);
        // After the confirmation, the one result dialog reports the failure and not success; the
        // journal gets the same text once, and no local table remains.
        EXPECT_TRUE(boxes[1].contains(LanStr(1305)));
        EXPECT_FALSE(boxes[1].contains(LanStr(147)));
        EXPECT_EQ(records, QStringList{LanStr(1305)});
        EXPECT_FALSE(QFileInfo::exists("ResStatisticsExport.xls"));
        EXPECT_EQ(testenv::commands().lines().last(), "umount " + platform::sysPath("/mnt"))
            << "the disk is let go whatever failed";
    }
}

// On a slow system the disk search, the move and the letting go of the disk
// are waited for off the GUI thread, under the page's busy cover; the result
// is shown once they have answered.
TEST_F(StatisticsPage, TheExportWaitsOffTheGuiThread)
{
    ResStatisticsParam& s = open();
    s.addTotal(0, true, 1);
    makePage();
    page->show();
    std::atomic<bool> searchedOnGui{false};
    // The search sleeps to stand for a slow system and notes whether it ever runs on the GUI
    // thread.
    hooks.findUsbDisk = [&searchedOnGui] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            searchedOnGui = true;
        QThread::msleep(300);
        return QStringLiteral("/mnt");
    };
    // The changed hooks are installed again before the export starts.
    statshost::install(hooks);
    // Every recorded command now takes 300 ms.
    testenv::commands().setDelayMs(300);
    answers = {QDialog::Accepted, QDialog::Accepted};
    page->SlotExportData();
    // SlotExportData has returned with the work still running: only the confirmation has been
    // shown, and the cover is up.
    EXPECT_TRUE(BusyCover::shown(page.get()));
    EXPECT_EQ(boxes.size(), 1) << "the result waits for the work, the GUI thread does not";
    const bool settled = testenv::settleBackground();
    // The delay is reset before the ASSERT, so a failed wait does not leave slow commands for the
    // tests that follow.
    testenv::commands().setDelayMs(0);
    ASSERT_TRUE(settled);
    EXPECT_FALSE(searchedOnGui);
    // Each recorded command ran on a worker thread.
    for (const auto& c : testenv::commands().calls())
        EXPECT_FALSE(c.onMainThread) << c.line().toStdString();
    EXPECT_EQ(testenv::commands().lines().size(), 3);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].contains(LanStr(147)));
    EXPECT_FALSE(BusyCover::shown(page.get()));
}

TEST_F(StatisticsPage, ExportEndsWhenTheOperatorSaysNo)
{
    makePage();
    // The first export is refused at its first dialog: one box and nothing more.
    answers = {QDialog::Rejected};
    page->SlotExportData();
    disks.clear();
    // The second export is accepted at its first dialog, finds no disk and is refused at the
    // no-disk dialog: two more boxes and no command run.
    answers = {QDialog::Accepted, QDialog::Rejected};
    page->SlotExportData();
    ASSERT_TRUE(testenv::settleBackground());
    EXPECT_EQ(boxes.size(), 3);
    EXPECT_TRUE(testenv::commands().lines().isEmpty());
}

TEST_F(StatisticsPage, ReturnHidesThePageAndTheRefreshGoesOn)
{
    makePage();
    page->show();
    // The button hides the page but leaves the refresh timer running, so temperature alarms keep
    // being judged.
    QTest::mouseClick(page->returnButton, Qt::LeftButton);
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(page->refreshTimer->isActive());
}

TEST_F(StatisticsPage, Screenshots)
{
    ResStatisticsParam& s = open();
    const int out[12] = {40, 52, 48, 61, 0, 35, 58, 60, 57, 49, 12, 3};
    const int ab[12] = {1, 0, 3, 2, 0, 1, 0, 4, 1, 0, 0, 1};
    // Morning slots get out and ab. Night slots get out reversed and halved with integer division,
    // e.g. slot 12 = out[11] / 2 = 3 / 2 = 1; night abnormal counts are left as they are.
    for (int k = 0; k < 12; ++k) {
        s.outputTotals[1][k] = out[k];
        s.abnormalTotals[1][k] = ab[k];
        s.outputTotals[1][12 + k] = out[11 - k] / 2;
    }
    // Writes step 1's counts to the store's file.
    s.saveTotal(1);
    s.setCurPlan(1200);
    archive("2026-03-13", "30 31 32", "1", 1100);
    cycleTime = 37;
    for (int k = 0; k < 8; ++k) {
        para.temp_alarm_min[k] = 200;
        para.temp_alarm_max[k] = 600;
        // Readings run from 24.0 to 47.1 against limits of 20.0 to 60.0 degrees (200 to 600
        // tenths), so no channel is in alarm in the pictures.
        temps[k] = 24.0f + k * 3.3f;
    }
    const QString dir = QStringLiteral(STATS_SHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const ProgramLook look;
    // Languages 1, 0 and 2 map through the suffix list below to -en, -zh and -tw; each gets a
    // fresh page, so every caption is built in that language.
    for (int lan : {1, 0, 2}) {
        gLan = lan;
        makePage();
        page->show();
        // Every text has real glyphs (skinned buttons paint with their own face).
        for (QWidget* child : page->findChildren<QWidget*>()) {
            QString text;
            if (auto* l = qobject_cast<QLabel*>(child))
                text = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(child))
                text = b->text();
            // A ColorButton is checked against the face it paints with, not against its widget
            // font.
            const QFont font = dynamic_cast<ColorButton*>(child) ? kitFont("wqy-microhei", 22) : child->font();
            EXPECT_TRUE(drawsEveryCharacter(text, font)) << text.toStdString();
        }
        const QString suffix = QStringList{"-zh", "-en", "-tw"}[lan];
        EXPECT_TRUE(page->grab().save(dir + "/statistics" + suffix + ".png"));
        // Both clipped and undrawn captions must be empty, first on the statistics tab and then on
        // the temperature tab.
        QStringList cut = clippedCaptions(page.get()) + undrawnCaptions(page.get());
        EXPECT_TRUE(cut.isEmpty()) << "statistics" << suffix.toStdString() << ": " << cut.join(" | ").toStdString();
        // Index 1 is the temperature tab.
        page->tabs->setCurrentIndex(1);
        EXPECT_TRUE(page->grab().save(dir + "/temperature" + suffix + ".png"));
        cut = clippedCaptions(page.get()) + undrawnCaptions(page.get());
        EXPECT_TRUE(cut.isEmpty()) << "temperature" << suffix.toStdString() << ": " << cut.join(" | ").toStdString();
        page->hide();
        // Destroyed before the next language's page is made.
        page.reset();
    }
}
