/*
 * Checks the parameter record against its defaults, its range repairs, its step derivation, its
 * display names and a real load and save through SQLite. The ParamFolder fixture builds "PARAM.db"
 * and "SN.db" from a default record in a temporary folder, opens them under the connection names
 * the load uses, and catches the journal records and warnings sent through the host hooks. Loads
 * run repair before derivation, and several tests call RepairRanges, DeriveProcedure and the name
 * fillers in that order by hand. The tests share globals: gLan, gaName, gSerialNB, gDNum,
 * gpLeftMoldActive and the save holds. Fixtures and loops put these back so each case starts
 * clean.
 */
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/procedures.h"
#include "params/wizardpara.h"
#include "platform/host.h"
#include "sqlfaults.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A program folder with a real "PARAM.db" and "SN.db", opened under the
// connection names the load uses.
class ParamFolder : public InTempFolder {
protected:
    // Both databases are built from a default record before they are opened, so a load finds every
    // key unless a test drops it. gLan is saved because a load sets it from the stored language.
    void SetUp() override
    {
        InTempFolder::SetUp();
        LoadTextTable();
        lan_ = gLan;
        ASSERT_TRUE(CreateParamDatabase(file("PARAM.db"), WizardPara()));
        ASSERT_TRUE(CreateSerialDatabase(file("SN.db")));
        open();
        // The hooks capture this. TearDown installs empty hooks so nothing calls into a fixture
        // that no longer exists.
        host::Hooks h;
        h.insertRecord = [this](const QString& t) { records << t; };
        h.showWarning = [this](const QString& t) { warnings << t; };
        host::install(h);
    }
    void TearDown() override
    {
        // The connections are closed first, so the next test can remove and recreate the files.
        close();
        host::install({});
        // A test that provokes a failed read leaves the saves held. Releasing the hold here keeps
        // the next test's saves working.
        holdParamSaves(false);
        gLan = lan_;
        // StepDerivation points this at a local variable, so it is cleared to avoid a dangling
        // pointer.
        gpLeftMoldActive = nullptr;
        InTempFolder::TearDown();
    }
    // The warnings the load asked for (shown from the event loop).
    QStringList told()
    {
        // Warnings arrive through the event loop, so without processing events a warning the load
        // asked for would not yet be in the list.
        QCoreApplication::processEvents();
        return warnings;
    }
    void open()
    {
        ASSERT_TRUE(OpenSqlite(kParamConnection, file("PARAM.db")));
        ASSERT_TRUE(OpenSqlite(kSerialConnection, file("SN.db")));
    }
    void close()
    {
        CloseSqlite(kParamConnection);
        CloseSqlite(kSerialConnection);
    }
    // The connection is looked up by name on each call, so these helpers follow a close() and
    // open() that replaces it.
    static QSqlDatabase db() { return QSqlDatabase::database(kParamConnection); }
    static QSqlDatabase sn() { return QSqlDatabase::database(kSerialConnection); }

    // This is an upsert without relying on a unique key. It updates first and inserts only when no
    // row matched, which keeps a single row per key so the rowCount checks mean something.
    static void put(QSqlDatabase d, const QString& key, const QString& value)
    {
        QSqlQuery q(d);
        q.prepare("update sysparam set value=? where name=?");
        q.addBindValue(value);
        q.addBindValue(key);
        ASSERT_TRUE(q.exec());
        if (q.numRowsAffected() == 0) {
            q.prepare("insert into sysparam values(?, ?)");
            q.addBindValue(key);
            q.addBindValue(value);
            ASSERT_TRUE(q.exec());
        }
    }
    // Removes every row with this name. Tests use it to make a key missing before a load.
    static void drop(QSqlDatabase d, const QString& key)
    {
        QSqlQuery q(d);
        q.prepare("delete from sysparam where name=?");
        q.addBindValue(key);
        ASSERT_TRUE(q.exec());
    }
    // found tells a missing row apart from a row whose value is empty. With no row, the function
    // returns an empty string.
    static QString get(QSqlDatabase d, const QString& key, bool* found = nullptr)
    {
        QSqlQuery q(d);
        q.prepare("select value from sysparam where name=?");
        q.addBindValue(key);
        const bool ok = q.exec() && q.next();
        if (found)
            *found = ok;
        return ok ? q.value(0).toString() : QString();
    }
    // Tests use this count to prove that a load or save inserting a missing key did not add a
    // second row.
    static int rowCount(QSqlDatabase d, const QString& key)
    {
        QSqlQuery q(d);
        q.prepare("select count(*) from sysparam where name=?");
        q.addBindValue(key);
        q.exec();
        q.next();
        return q.value(0).toInt();
    }
    // The result of LoadDatafromFile is dropped here. Tests that need it call the load directly.
    WizardPara load()
    {
        WizardPara p;
        p.LoadDatafromFile();
        return p;
    }

    // These are filled by the host hooks installed in SetUp, in the order the code under test sent
    // them.
    QStringList records;
    QStringList warnings;

private:
    int lan_ = 0;
};

// Builds n space-separated values, with "1" at the 1-based position onePos and "0" elsewhere. For
// example, zeros(20, 7) gives twenty values whose seventh is 1, and onePos 0 gives all zeros.
QString zeros(int n, int onePos = 0)
{
    QStringList v;
    for (int i = 1; i <= n; ++i)
        v << (i == onePos ? "1" : "0");
    return v.join(' ');
}

} // namespace

// A default-constructed record must match a zero-filled one except for the seven listed fields,
// compared byte for byte by sameAs.
TEST(WizardParaRecord, FreshRecordHoldsOnlyTheSevenDefaults)
{
    WizardPara p;
    WizardPara expected;
    // Zero-filling the whole object also clears padding and the unused tail of each text array, so
    // the byte comparison sees only the values set below.
    std::memset(static_cast<void*>(&expected), 0, sizeof(expected));
    expected.step_enabled[1] = 1;
    expected.video_type = 1;
    expected.video_fps = 3;
    expected.product_serial = 10000;
    expected.product_moldcavity = 6;
    expected.product_num = 1;
    expected.detect_count = 2;
    EXPECT_TRUE(p.sameAs(expected));
    EXPECT_STREQ(p.password, "");
    EXPECT_STREQ(p.CntNet_Operator, "");
}

// setParamText zero-fills the rest of the field. That is why "ab" written over "abcdef" compares
// equal to a fresh "ab".
TEST(WizardParaRecord, ByteCompareSeesEveryTextByteAndIgnoresNothing)
{
    WizardPara a, b;
    ASSERT_TRUE(setParamText(a.password, "abcdef"));
    ASSERT_TRUE(setParamText(a.password, "ab"));   // shorter text leaves no stale tail
    ASSERT_TRUE(setParamText(b.password, "ab"));
    EXPECT_TRUE(a.sameAs(b));
    b.temp_alarm_max[7] = 1; // the last member counts too
    EXPECT_FALSE(a.sameAs(b));
    // A 100-byte text is refused and leaves the field as it was, while 99 bytes fit with room for
    // the terminator.
    EXPECT_FALSE(setParamText(a.password, QByteArray(100, 'x')));
    EXPECT_STREQ(a.password, "ab");
    EXPECT_TRUE(setParamText(a.password, QByteArray(99, 'x')));
}

// field is a pointer to a member, so one table covers many int32 fields of the record.
struct RepairCase {
    const char* name;
    int32_t WizardPara::*field;
    int32_t stored;
    int32_t expected;
};

class LoadRepairs : public ::testing::TestWithParam<RepairCase> {};

TEST_P(LoadRepairs, OutOfRangeValuesAreReplaced)
{
    const RepairCase& c = GetParam();
    WizardPara p;
    p.*c.field = c.stored;
    // RepairRanges may set the global language, so it is saved and restored to keep the cases
    // independent.
    const int lan = gLan;
    p.RepairRanges();
    gLan = lan;
    EXPECT_EQ(p.*c.field, c.expected) << c.name << " stored " << c.stored;
}

// An out-of-range value gets a fixed replacement, not the nearest bound: location_level 5 and
// 10000 both become 600, while 0 and 10 stay. enable_correct keeps only 0 and -1. detect_count
// accepts 8 but not 9, and video_type accepts 2 but not 3.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadRepairs,
    ::testing::Values(
        RepairCase{"max_mold_num", &WizardPara::max_mold_num, 0, 10},
        RepairCase{"max_mold_num", &WizardPara::max_mold_num, 100, 100},
        RepairCase{"location_level", &WizardPara::location_level, 5, 600},
        RepairCase{"location_level", &WizardPara::location_level, 0, 0},
        RepairCase{"location_level", &WizardPara::location_level, 10, 10},
        RepairCase{"location_level", &WizardPara::location_level, 10000, 600},
        RepairCase{"enable_correct", &WizardPara::enable_correct, 1, -1},
        RepairCase{"enable_correct", &WizardPara::enable_correct, 0, 0},
        RepairCase{"enable_correct", &WizardPara::enable_correct, -1, -1},
        RepairCase{"capture_speed", &WizardPara::capture_speed, -1, 12},
        RepairCase{"difference_multiplier", &WizardPara::difference_multiplier, 5, 0},
        RepairCase{"input_timeout_len", &WizardPara::input_timeout_len, -3, 60},
        RepairCase{"input_timeout_len", &WizardPara::input_timeout_len, 100000000, 100000000},
        RepairCase{"minimum_size", &WizardPara::minimum_size, 0, 3},
        RepairCase{"minimum_area", &WizardPara::minimum_area, 100001, 100},
        RepairCase{"location_adge", &WizardPara::location_adge, 0, 8000},
        RepairCase{"serial_port", &WizardPara::serial_port, 101, 0},
        RepairCase{"min_spot", &WizardPara::min_spot, 0, 3},
        RepairCase{"procedure", &WizardPara::procedure, 9, 0},
        RepairCase{"procedure", &WizardPara::procedure, 5, 5},
        RepairCase{"rotate_angle", &WizardPara::rotate_angle, 181, 0},
        RepairCase{"spare_3", &WizardPara::spare_3, -7, 0},
        RepairCase{"detect_count", &WizardPara::detect_count, 9, 2},
        RepairCase{"detect_count", &WizardPara::detect_count, 8, 8},
        RepairCase{"pre_cut", &WizardPara::pre_cut, 10001, 0},
        // fields used as indexes elsewhere
        RepairCase{"enable_output_thimble_pulse", &WizardPara::enable_output_thimble_pulse, 4, 0},
        RepairCase{"enable_output_thimble_pulse", &WizardPara::enable_output_thimble_pulse, 3, 3},
        RepairCase{"enable_mold_backup", &WizardPara::enable_mold_backup, -1, 0},
        RepairCase{"video_type", &WizardPara::video_type, 3, 0},
        RepairCase{"video_type", &WizardPara::video_type, 2, 2},
        RepairCase{"video_fps", &WizardPara::video_fps, 5, 3}));

// expose_time outside its range becomes 30 at either end (-5 and 10001), and an adjust_plus of
// 10000 is kept. A zero contrast or gamma becomes 100. Row and index entries out of range become
// -1 ("none"): output_row 8 and -2, row_trigger 8, input_name_index 16 and output_name_index 14,
// while output_name_index 13 is kept.
TEST(WizardParaRepairs, PerCameraArraysAndIndexTables)
{
    WizardPara p;
    p.expose_time[0] = -5;
    p.expose_time[7] = 10001;
    p.adjust_plus[3] = 10000;
    p.contrast[2] = 0;
    p.gamma[5] = 0;
    p.row_cut_mode[1] = 3;
    p.output_row[0] = -1;
    p.output_row[1] = 8;
    p.output_row[2] = -2;
    p.row_trigger[4] = 8;
    p.input_name_index[6] = 16;
    p.output_name_index[7] = 14;
    p.output_name_index[0] = 13;
    p.RepairRanges();
    EXPECT_EQ(p.expose_time[0], 30);
    EXPECT_EQ(p.expose_time[7], 30);
    EXPECT_EQ(p.adjust_plus[3], 10000);
    EXPECT_EQ(p.adjust_plus[0], 0);
    EXPECT_EQ(p.contrast[2], 100);
    EXPECT_EQ(p.gamma[5], 100);
    EXPECT_EQ(p.row_cut_mode[1], 0);
    EXPECT_EQ(p.output_row[0], -1);
    EXPECT_EQ(p.output_row[1], -1);
    EXPECT_EQ(p.output_row[2], -1);
    EXPECT_EQ(p.row_trigger[4], -1);
    EXPECT_EQ(p.input_name_index[6], -1);
    EXPECT_EQ(p.output_name_index[7], -1);
    EXPECT_EQ(p.output_name_index[0], 13);
}

// A stored trigger choice or name index that cannot be used is repaired
// toward off and empty: the step it would start stays off, the name is blank.
TEST(WizardParaRepairs, BadTriggerChoicesAndNameIndexesTurnOffAndEmpty)
{
    // Step 0 is driven by output row 1, whose trigger is fixed at 0. Step 1 is driven by row 0,
    // whose trigger is the stored value under test.
    struct Case {
        const char* name;
        int32_t stored;
        int32_t trigger;  // row_trigger[0] after the repair
        bool stepOn;      // step 1, driven by row 0
        int32_t nameIndex; // input_name_index[0] and output_name_index[1]
    };
    const Case cases[] = {
        {"in range", 3, 3, true, 3},
        {"none", -1, -1, false, -1},
        {"past the table", 99, -1, false, -1},
        {"negative", -7, -1, false, -1},
    };
    // The calls run in the order repair, derive, name fill, so a bad stored value is seen after
    // its repair. A value of 3 keeps step 1 on with its names. Values of -1, 99 and -7 all leave
    // the trigger at -1, turn step 1 off and blank gaName[0] and gaName[10].
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardPara p;
        p.procedure = 4;
        p.detect_count = 2;
        p.detect_product = 1;
        p.output_row[0] = 1;
        p.output_row[1] = 0;
        p.row_trigger[1] = 0;
        p.row_trigger[0] = c.stored;
        p.input_name_index[0] = c.stored;
        p.output_name_index[1] = c.stored;
        p.RepairRanges();
        p.DeriveProcedure();
        FillMultiDetectNames(p);
        EXPECT_EQ(p.row_trigger[0], c.trigger);
        EXPECT_EQ(p.step_enabled[1] != 0, c.stepOn);
        EXPECT_EQ(p.step_enabled[0], 1) << "the other step is untouched";
        EXPECT_EQ(p.input_name_index[0], c.nameIndex);
        EXPECT_EQ(p.output_name_index[1], c.nameIndex);
        EXPECT_EQ(gaName[0].isEmpty(), c.nameIndex < 0);
        EXPECT_EQ(gaName[10].isEmpty(), c.nameIndex < 0);
    }
}

// Only procedures 1 and 2 check cavity_position, replacing 7 with 0. The others leave the value as
// stored.
TEST(WizardParaRepairs, CavityPositionOnlyInTwoColourAndTurntable)
{
    for (int proc : {0, 1, 2, 3, 4, 5}) {
        WizardPara p;
        p.procedure = proc;
        p.cavity_position = 7;
        p.RepairRanges();
        EXPECT_EQ(p.cavity_position, (proc == 1 || proc == 2) ? 0 : 7) << proc;
    }
}

// Direction checking switches defect detection on only when no spot detection is enabled.
// Ignore-area and manual positioning do not count as another detection.
TEST(WizardParaRepairs, DirectionRecognitionBringsDefectDetection)
{
    WizardPara allOff;
    allOff.RepairRanges();
    EXPECT_EQ(allOff.enable_defect_detect, 0);

    WizardPara onlyDirection;
    onlyDirection.enable_direction_check = 1;
    onlyDirection.RepairRanges();
    EXPECT_EQ(onlyDirection.enable_defect_detect, 1);

    WizardPara withSpot;
    withSpot.enable_direction_check = 1;
    withSpot.enable_spot_detect = 1;
    withSpot.RepairRanges();
    EXPECT_EQ(withSpot.enable_defect_detect, 0);

    WizardPara ignoreOnly; // ignore-area and positioning take no part
    ignoreOnly.enable_direction_check = 1;
    ignoreOnly.enable_ignore_area = 1;
    ignoreOnly.enable_manual_edit = 1;
    ignoreOnly.RepairRanges();
    EXPECT_EQ(ignoreOnly.enable_defect_detect, 1);
}

// Lists are read the way QTextStream reads integers. Missing values read 0 ("5 10" fills two of
// eight). The base comes from the prefix: 0x1F is 31, 010 is 8 and 0b11 is 3. Tabs and newlines
// separate values like spaces. A malformed token such as "x" stops the stream, so its position and
// every later one read 0 before repair.
TEST_F(ParamFolder, StoredValueListsParseWithTextStreamRules)
{
    put(db(), "trigInDelay", "5 10");
    put(db(), "system2", "1 2 x 4 5 6 7 8 9 10 11 12 1");
    put(db(), "exposeTime", "0x1F 010 0b11 -5");
    put(db(), "adjustPlus", "  7\t8\n9   ");
    WizardPara p = load();
    EXPECT_EQ(std::vector<int>(p.detect_delay, p.detect_delay + 8), (std::vector<int>{5, 10, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(p.mold_cutoff, 1);
    EXPECT_EQ(p.max_mold_num, 2);
    EXPECT_EQ(p.min_spot, 3);     // malformed position read as 0, then repaired
    EXPECT_EQ(p.ng_max_num, 0);   // everything after it reads 0
    EXPECT_EQ(p.mold_pulse, 0);
    EXPECT_EQ(gLan, 0);
    EXPECT_EQ(p.input_timeout_len, 0);
    EXPECT_EQ(p.expose_time[0], 31);
    EXPECT_EQ(p.expose_time[1], 8);
    EXPECT_EQ(p.expose_time[2], 3);
    EXPECT_EQ(p.expose_time[3], 30);
    EXPECT_EQ(p.adjust_plus[0], 7);
    EXPECT_EQ(p.adjust_plus[2], 9);
    EXPECT_EQ(p.adjust_plus[3], 0);
}

TEST_F(ParamFolder, LanguageAndProcedureComeFromTheirPositions)
{
    // The thirteenth value of "system2" is the language, and the first value of "numFailDetect" is
    // the procedure. Procedure 9 is replaced by 0, and procedure_requested records the value after
    // repair.
    put(db(), "system2", "0 10 3 0 0 0 0 0 0 0 0 0 2 0 8000 600 12 60");
    put(db(), "numFailDetect", "9 0 0 0 0 0 0 0");
    WizardPara p = load();
    EXPECT_EQ(gLan, 2);
    EXPECT_EQ(p.procedure, 0);
    EXPECT_EQ(p.procedure_requested, 0);
    // A language of 7 is out of range and the load sets gLan to 0.
    put(db(), "system2", "0 10 3 0 0 0 0 0 0 0 0 0 7 0 8000 600 12 60");
    load();
    EXPECT_EQ(gLan, 0);
}

// What a start reads before it claims the board: each value from its own
// key and position (the port is the first of "system7", the language the
// thirteenth of "system2"), repaired as the load repairs them, and nothing
// changed in the file.
TEST_F(ParamFolder, TheStartsPeekReadsThePortAndTheLanguageEachFromItsOwnPlace)
{
    const struct {
        const char* name;
        int port, language;         // stored
        int wantPort, wantLanguage; // read
    } cases[] = {
        {"both set, apart", 5, 2, 5, 2},
        {"the port only", 7, 0, 7, 0},
        {"the language only", 0, 1, 0, 1},
        {"out of range", 101, 3, 0, 0},
    };
    // Out-of-range values are repaired as the load repairs them: port 101 becomes 0 and language 3
    // becomes 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(db(), "system2", QString("0 10 3 0 0 0 0 0 0 0 0 0 %1 0 8000 600 12 60").arg(c.language));
        put(db(), "system7", QString("%1 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0").arg(c.port));
        // Comparing the file's bytes before and after proves the peek wrote nothing to it.
        const QByteArray before = testenv::readFile(file("PARAM.db"));
        int port = -1, language = -1;
        ASSERT_TRUE(PeekStartParams(file("PARAM.db"), &port, &language));
        EXPECT_EQ(port, c.wantPort);
        EXPECT_EQ(language, c.wantLanguage);
        EXPECT_EQ(testenv::readFile(file("PARAM.db")), before) << "nothing changed";
    }
    int port = -1, language = -1;
    // Opening SQLite normally creates a missing file. This checks that the peek fails instead and
    // leaves no file behind.
    EXPECT_FALSE(PeekStartParams(file("no-such.db"), &port, &language));
    EXPECT_FALSE(QFileInfo::exists(file("no-such.db"))) << "not made by the look";
}

TEST_F(ParamFolder, SaveThenLoadGivesTheSameRecordByteForByte)
{
    // Loading first gives a record that matches what is stored, and then every group of keys gets
    // a value different from the default.
    WizardPara p = load();
    for (int i = 0; i < 8; ++i) {
        p.expose_time[i] = 100 + i;
        p.adjust_plus[i] = 200 + i;
        p.sharp[i] = 300 + i;
        p.contrast[i] = 400 + i;
        p.gamma[i] = 500 + i;
        p.detect_delay[i] = i * 3;
        p.temp_alarm_min[i] = -i;
        p.temp_alarm_max[i] = 1000 + i;
        p.row_trigger[i] = 7 - i;
        p.row_cut_mode[i] = i % 3;
        p.input_name_index[i] = 15 - i;
        p.output_name_index[i] = 13 - i;
    }
    p.output_initial_state[8] = 1;
    p.use_external_trigger = 1;
    p.spare_1 = 77;
    p.spare_2 = 88;
    p.spare_3 = 99;
    p.rotate_angle = 15;
    p.min_spot = 42;
    p.local_addr[0] = 192;
    p.gateway[3] = 254;
    p.cntnet_enable = 1;
    p.product_serial = 12345;
    // The language is saved with the record. gLan is set to 0 before the reload, so reading 1
    // afterwards proves it came back from the file.
    gLan = 1;
    // The texts hold quotes, a statement-like string, non-ASCII bytes and a full 99-byte field, so
    // a save that built SQL text by hand or cut the fields short would fail the byte comparison.
    ASSERT_TRUE(setParamText(p.password, QString::fromUtf8("pa'ss\"wörd").toLatin1()));
    ASSERT_TRUE(setParamText(p.CntNet_UseName, QByteArray(99, 'n')));
    ASSERT_TRUE(setParamText(p.CntNet_MsgTechName, "O'Brien"));
    ASSERT_TRUE(setParamText(p.CntNet_MsgTechNum, "+86 (0)21; drop table sysparam;--"));
    ASSERT_TRUE(setParamText(p.CntNet_ProName, QString::fromUtf8("齿轮盖 ‘A’").toUtf8()));
    ASSERT_TRUE(setParamText(p.CntNet_Operator, QString::fromUtf8("王 'x'").toUtf8()));
    ASSERT_TRUE(p.SaveDatatoFile());

    gLan = 0;
    WizardPara again = load();
    EXPECT_EQ(gLan, 1);
    EXPECT_TRUE(again.sameAs(p)) << "a save and a load must give back the same bytes";
    EXPECT_STREQ(again.CntNet_MsgTechName, "O'Brien");
    EXPECT_EQ(QString::fromUtf8(again.CntNet_ProName), QString::fromUtf8("齿轮盖 ‘A’"));
    EXPECT_EQ(QString::fromLatin1(again.password), QString::fromUtf8("pa'ss\"wörd"));
    // spare_3 has no key of its own. Its value 99 appears in positions 11 to 20 of "system9",
    // after eight output rows of 0 and two more zeros.
    EXPECT_EQ(get(db(), "spare_3").isEmpty(), true);
    EXPECT_EQ(get(db(), "system9"), "0 0 0 0 0 0 0 0 0 0 99 99 99 99 99 99 99 99 99 99");
}

TEST_F(ParamFolder, TextsLongerThanTheFieldAreNotTaken)
{
    // Limits are counted in bytes after encoding: 34 CJK characters are 102 bytes and are refused
    // whole, while 33 (99 bytes) are kept. The password is taken as Latin-1, so each character
    // that has no Latin-1 form becomes '?'.
    put(db(), "CntNet_ProName", QString(34, QChar(0x4E2D))); // 102 bytes in UTF-8
    put(db(), "CntNet_Operator", QString(33, QChar(0x4E2D))); // 99 bytes
    put(db(), "password", QString::fromUtf8("密码")); // not Latin-1
    put(db(), "CntNet_UseName", QString(100, 'u'));
    WizardPara p = load();
    EXPECT_STREQ(p.CntNet_UseName, "");
    EXPECT_STREQ(p.CntNet_ProName, "");
    EXPECT_EQ(QString::fromUtf8(p.CntNet_Operator), QString(33, QChar(0x4E2D)));
    EXPECT_STREQ(p.password, "??");
}

TEST_F(ParamFolder, MissingRowsAreCreatedByTheLoadOrRestoredByTheSave)
{
    // These keys are dropped to show the two ways a missing row is handled: some are written by
    // the load, others only by the next save.
    for (const char* k : {"system7", "system9", "trigInDelay", "CntNet_Operator", "password"})
        drop(db(), k);
    WizardPara p = load();
    // A missing "system7" is stored with its defaults, twenty values with a 1 in the seventh
    // position.
    EXPECT_EQ(get(db(), "system7"), zeros(20, 7));
    // No output row is driven by any step: -1 is "none".
    EXPECT_EQ(get(db(), "system9"), "-1 -1 -1 -1 -1 -1 -1 -1 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(p.output_row[0], -1);
    bool found = true;
    get(db(), "trigInDelay", &found);
    EXPECT_FALSE(found);
    // A missing row is repaired like any other, so it neither holds the saves nor warns the
    // operator.
    EXPECT_FALSE(paramSavesHeld()) << "a missing row is not a failed read";
    EXPECT_TRUE(told().isEmpty());

    p.detect_delay[0] = 25;
    ASSERT_TRUE(p.SaveDatatoFile());
    EXPECT_EQ(get(db(), "trigInDelay"), "25 0 0 0 0 0 0 0");
    EXPECT_EQ(rowCount(db(), "password"), 1);
    EXPECT_EQ(rowCount(db(), "CntNet_Operator"), 1);
    ASSERT_TRUE(p.SaveDatatoFile());
    // The first save inserted the missing rows, and the second must update them rather than insert
    // again.
    EXPECT_EQ(rowCount(db(), "trigInDelay"), 1) << "a second save must not duplicate rows";
}

// Multi-detection with three steps on their inputs, then one of the step
// rows missing, unreadable (a damaged page under it) or out of range: the
// repair is always toward off, a missing row is stored as repaired, and an
// unreadable one holds the saves, so no default reaches the disk.
TEST_F(ParamFolder, StepRowsThatCannotBeUsedRepairTowardOff)
{
    enum Fault { Missing, Unreadable, OutOfRange };
    struct Case {
        const char* key;
        Fault fault;
        const char* stored;   // the out-of-range value
        bool stepsOn;         // steps 1..3 stay enabled
        bool named;           // the IO names stay
        const char* inserted; // the row a missing one is stored as
    };
    // The good rows set up three steps. "system8" starts with the step count 3 followed by the row
    // triggers. "system9" gives steps 0 to 2 the output rows 0 to 2. "system10" holds eight input
    // name indexes followed by eight output name indexes.
    const QString good8 = "3 1 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
    const QString good9 = "0 1 2 -1 -1 -1 -1 -1 0 0 0 0 0 0 0 0 0 0 0 0";
    const QString good10 = "1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8 0 0 0 0";
    const Case cases[] = {
        {"system8", Missing, nullptr, false, true, "2 -1 -1 -1 -1 -1 -1 -1 -1 0 0 0 0 0 0 0 0 0 0 0"},
        {"system8", Unreadable, nullptr, false, true, nullptr},
        {"system8", OutOfRange, "3 9 -5 8 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", false, true, nullptr},
        {"system9", Missing, nullptr, false, true, "-1 -1 -1 -1 -1 -1 -1 -1 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system9", Unreadable, nullptr, false, true, nullptr},
        {"system9", OutOfRange, "8 -2 99 -1 -1 -1 -1 -1 0 0 0 0 0 0 0 0 0 0 0 0", false, true, nullptr},
        {"system10", Missing, nullptr, true, false, "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 0 0 0 0"},
        {"system10", Unreadable, nullptr, true, false, nullptr},
        {"system10", OutOfRange, "16 99 -3 -9 -9 -9 -9 -9 14 99 -3 -9 -9 -9 -9 -9 0 0 0 0", true, false, nullptr},
    };
    for (const Case& c : cases) {
        const char* faults[] = {"missing", "unreadable", "out of range"};
        SCOPED_TRACE(std::string(c.key) + " " + faults[c.fault]);
        // Each case rebuilds the database from defaults and clears the hold left by the previous
        // case.
        holdParamSaves(false);
        close();
        QFile::remove(file("PARAM.db"));
        ASSERT_TRUE(CreateParamDatabase(file("PARAM.db"), WizardPara()));
        open();
        put(db(), "numFailDetect", "4 0 0 0 0 0 0 0");
        put(db(), "system1", "0 1 0 0 0 0 0 0 0 0");
        put(db(), "system8", good8);
        put(db(), "system9", good9);
        put(db(), "system10", good10);
        const QByteArray marker = QByteArray("#damaged-") + c.key + '#';
        if (c.fault == Missing) {
            drop(db(), c.key);
        } else if (c.fault == OutOfRange) {
            put(db(), c.key, c.stored);
        } else {
            // The value is written with a marker, and the connection is closed before the page
            // holding that marker is damaged, so only reads of this row fail while the other rows
            // still load.
            const QString value = QString(c.key) == "system8" ? good8 : QString(c.key) == "system9" ? good9 : good10;
            put(db(), c.key, sqlfaults::spillingValue(value, marker));
            close();
            ASSERT_TRUE(sqlfaults::damagePageHolding(file("PARAM.db"), marker));
            open();
        }
        warnings.clear();
        records.clear();

        WizardPara p;
        // Only an unreadable row makes the load report failure. Missing and out-of-range rows are
        // repaired and count as loaded.
        EXPECT_EQ(p.LoadDatafromFile(), c.fault != Unreadable);
        ASSERT_EQ(p.procedure, 4);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p.step_enabled[k] != 0, c.stepsOn) << "step " << k + 1;
        for (int k = 0; k < 8; ++k)
            if (!p.step_enabled[k])
                EXPECT_EQ(p.step_trigger_input[k], -1) << "step " << k + 1;
        // When "system8" is missing or unreadable, all eight triggers read as -1. The out-of-range
        // case keeps its first count value, so only its listed entries are checked through the
        // steps.
        if (QString(c.key) == "system8" && c.fault != OutOfRange)
            EXPECT_EQ(std::count(p.row_trigger, p.row_trigger + 8, -1), 8) << "no row has a trigger";
        if (QString(c.key) == "system9")
            EXPECT_EQ(std::count(p.output_row, p.output_row + 8, -1), 8) << "no step drives an output";
        EXPECT_EQ(!gaName[0].isEmpty(), c.named);
        EXPECT_EQ(!gaName[9].isEmpty(), c.named);
        if (c.inserted)
            EXPECT_EQ(get(db(), c.key), c.inserted);
        EXPECT_EQ(rowCount(db(), c.key), 1);

        const bool unreadable = c.fault == Unreadable;
        // Only an unreadable row holds the saves. The operator is warned and the journal records
        // the same text, so both lists must match.
        EXPECT_EQ(paramSavesHeld(), unreadable);
        const QStringList expectedTold = unreadable ? QStringList{LanStr(kLanParamsUnread)} : QStringList();
        EXPECT_EQ(told(), expectedTold);
        EXPECT_EQ(records, expectedTold);
        // A held save is refused and writes nothing, so the stored "system1" survives the default
        // values held in memory.
        EXPECT_EQ(p.SaveDatatoFile(), !unreadable);
        if (unreadable) {
            EXPECT_EQ(get(db(), "system1"), "0 1 0 0 0 0 0 0 0 0") << "nothing written back";
            EXPECT_EQ(paramSavesHeldText(), LanStr(kLanSavesHeldUnread));
        }
    }
}

// Reads kept out by a lock past the busy timeout or by a damaged page load
// the defaults only into memory: every save is held for the run (serial
// saves for the serial rows), the operator and the journal are told, and
// the stored values stay. A lock that ends within the tries loses nothing.
TEST_F(ParamFolder, FailedReadsHoldTheSavesInsteadOfStoringDefaults)
{
    // Two databases and three kinds of failure are covered, plus a lock that ends before the load
    // gives up, which must lose nothing.
    enum Fault { ParamsLocked, ExposureDamaged, SerialsLocked, LockEndsInTime };
    const char* names[] = {"parameters locked", "exposure row damaged", "serials locked", "lock ends in time"};
    for (Fault fault : {ParamsLocked, ExposureDamaged, SerialsLocked, LockEndsInTime}) {
        SCOPED_TRACE(names[fault]);
        close();
        QFile::remove(file("PARAM.db"));
        QFile::remove(file("SN.db"));
        ASSERT_TRUE(CreateParamDatabase(file("PARAM.db"), WizardPara()));
        ASSERT_TRUE(CreateSerialDatabase(file("SN.db")));
        open();
        put(db(), "isPswUsed", "1");
        put(db(), "password", "4321");
        put(db(), "numFailDetect", "3 0 0 0 0 0 0 0");
        put(sn(), "serialNB0", "SN12345678");
        if (fault == ExposureDamaged) {
            put(db(), "exposeTime", sqlfaults::spillingValue("1234 0 0 0", "#exposure#"));
            close();
            ASSERT_TRUE(sqlfaults::damagePageHolding(file("PARAM.db"), "#exposure#"));
            open();
        } else {
            put(db(), "exposeTime", "1234 0 0 0");
        }
        // A busy timeout of 50 ms makes each try against a held lock fail quickly instead of
        // waiting long.
        ASSERT_TRUE(sqlfaults::reopenWithBusyTimeout(kParamConnection, file("PARAM.db"), 50));
        ASSERT_TRUE(sqlfaults::reopenWithBusyTimeout(kSerialConnection, file("SN.db"), 50));
        std::unique_ptr<sqlfaults::Lock> lock;
        if (fault == ParamsLocked || fault == LockEndsInTime)
            lock.reset(new sqlfaults::Lock(file("PARAM.db"), sqlfaults::Lock::Exclusive));
        // The lock outlasts the first try's busy timeout and ends before the next.
        static sqlfaults::Lock* ending = nullptr;
        // The retry hook is a plain function pointer made from a lambda that captures nothing, so
        // it reaches the lock through this static.
        ending = fault == LockEndsInTime ? lock.get() : nullptr;
        // Releasing the lock just before a retry makes the first try fail and the second succeed.
        gSqlBeforeRetry = fault == LockEndsInTime ? +[] { ending->release(); } : nullptr;
        if (fault == SerialsLocked)
            lock.reset(new sqlfaults::Lock(file("SN.db"), sqlfaults::Lock::Exclusive));
        if (lock)
            ASSERT_TRUE(lock->held());
        warnings.clear();
        records.clear();
        // Serial slots are cleared first, so an empty slot after a failed serial read shows the
        // read left it unbound.
        std::memset(gSerialNB, 0, sizeof(gSerialNB));

        WizardPara p;
        const bool loaded = p.LoadDatafromFile();
        gSqlBeforeRetry = nullptr;
        if (lock)
            lock->release();
        const bool paramsFail = fault == ParamsLocked || fault == ExposureDamaged;
        const bool serialsFail = fault == SerialsLocked;
        EXPECT_EQ(loaded, !paramsFail && !serialsFail);
        // A damaged exposure row fails only that read. Other keys still load, so is_psw_used is 1
        // and the procedure is 3, while a locked parameter database gives defaults throughout.
        EXPECT_EQ(p.expose_time[0], paramsFail ? 0 : 1234);
        EXPECT_EQ(p.is_psw_used, fault == ParamsLocked ? 0 : 1);
        EXPECT_EQ(p.procedure, fault == ParamsLocked ? 0 : 3);
        EXPECT_STREQ(gSerialNB[0], serialsFail ? "" : "SN12345678") << "a slot is not unbound by a failed read";
        EXPECT_EQ(p.serial_count, serialsFail ? 0 : 1);
        EXPECT_EQ(paramSavesHeld(), paramsFail);
        EXPECT_EQ(serialSavesHeld(), serialsFail);
        QStringList expected;
        if (paramsFail)
            expected << LanStr(kLanParamsUnread);
        if (serialsFail)
            expected << LanStr(kLanSerialsUnread);
        EXPECT_EQ(told(), expected);
        EXPECT_EQ(records, expected);

        // The save writes changed exposure values only when parameter saves are not held. For
        // SerialsLocked this gives "1234 77 0 0", while the serial row keeps its value and stays a
        // single row.
        p.expose_time[1] = 77;
        EXPECT_EQ(p.SaveDatatoFile(), !paramsFail);
        EXPECT_EQ(get(db(), "isPswUsed"), "1");
        EXPECT_EQ(get(db(), "password"), "4321");
        EXPECT_EQ(get(db(), "numFailDetect").left(2), "3 ");
        if (fault != ExposureDamaged)
            EXPECT_EQ(get(db(), "exposeTime"), paramsFail ? "1234 0 0 0" : "1234 77 0 0");
        EXPECT_EQ(get(sn(), "serialNB0"), "SN12345678");
        EXPECT_EQ(rowCount(sn(), "serialNB0"), 1);
        // The hold from a failed parameter read is released so the next fault starts with saves
        // allowed.
        holdParamSaves(false);
    }
}

TEST_F(ParamFolder, ASaveThatTheDatabaseRefusesIsReported)
{
    close();
    // The file is made read-only, and the connection is opened read-only as well, so the save's
    // write is refused by SQLite itself.
    QFile::setPermissions(file("PARAM.db"), QFile::ReadOwner);
    ASSERT_TRUE(OpenSqlite(kSerialConnection, file("SN.db")));
    {
        QSqlDatabase ro = QSqlDatabase::addDatabase("QSQLITE", kParamConnection);
        ro.setDatabaseName(file("PARAM.db"));
        ro.setConnectOptions("QSQLITE_OPEN_READONLY");
        ASSERT_TRUE(ro.open());
    }
    WizardPara p;
    p.detect_delay[0] = 9;
    EXPECT_FALSE(p.SaveDatatoFile());
    CloseSqlite(kParamConnection);
    // With the parameter connection gone, a save must also report failure.
    EXPECT_FALSE(p.SaveDatatoFile()) << "no open database is a failure too";
}

TEST_F(ParamFolder, SaveChkDBItemInsertsOnlyMissingKeys)
{
    WizardPara p;
    drop(db(), "CntNet");
    // A missing key is inserted with "0". A present key keeps its value, and no second row is
    // added.
    EXPECT_TRUE(p.SaveChkDBItem("CntNet"));
    EXPECT_EQ(get(db(), "CntNet"), "0");
    put(db(), "CntNet", "1 2 3");
    EXPECT_TRUE(p.SaveChkDBItem("CntNet"));
    EXPECT_EQ(get(db(), "CntNet"), "1 2 3");
    EXPECT_EQ(rowCount(db(), "CntNet"), 1);
}

// A serial is bound only when it is 9 to 99 characters long, so "ABC" and the 100-character value
// give empty slots and serial_count is 2. A missing row is stored as "0" and its slot reads "0",
// which the count does not include.
TEST_F(ParamFolder, SerialNumbersBindOnlyNineToNinetyNineCharacters)
{
    put(sn(), "serialNB0", "ABC");
    put(sn(), "serialNB1", "123456789");
    put(sn(), "serialNB2", QString(99, 'S'));
    put(sn(), "serialNB3", QString(100, 'S'));
    drop(sn(), "serialNB4");
    std::memset(gSerialNB, 0, sizeof(gSerialNB));
    WizardPara p = load();
    EXPECT_EQ(p.serial_count, 2);
    EXPECT_STREQ(gSerialNB[0], "");
    EXPECT_STREQ(gSerialNB[1], "123456789");
    EXPECT_EQ(QByteArray(gSerialNB[2]), QByteArray(99, 'S'));
    EXPECT_STREQ(gSerialNB[3], "");
    EXPECT_STREQ(gSerialNB[4], "0");
    EXPECT_EQ(get(sn(), "serialNB4"), "0");
}

TEST_F(ParamFolder, ParameterGroupFileIsCreatedAndRewritten)
{
    // The file is opened by a relative path, so it lives in the test's working folder.
    ASSERT_FALSE(QFile::exists("sysadd.txt"));
    WizardPara p = load();
    EXPECT_EQ(p.para_group, 0);
    QFile f("sysadd.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The load writes "0" with no newline when the file is missing, while SaveAddFile ends the
    // value with a newline. Both forms read back.
    EXPECT_EQ(f.readAll(), QByteArray("0"));
    f.close();

    p.para_group = 4;
    ASSERT_TRUE(p.SaveAddFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("4\n"));
    f.close();
    EXPECT_EQ(load().para_group, 4);
}

TEST_F(ParamFolder, LoadWithoutDatabasesKeepsDefaults)
{
    close();
    // With no open connections the load keeps the constructed values, yet still repairs them
    // (contrast 0 becomes 100) and derives the steps (gDNum 2).
    WizardPara p = load();
    EXPECT_EQ(p.video_fps, 3);
    EXPECT_EQ(p.contrast[0], 100); // repaired from the construction value
    EXPECT_EQ(gDNum, 2);
}

// ---- step derivation -------------------------------------------------------

struct DeriveCase {
    // leftBefore is what gpLeftMoldActive points at before deriving, and leftAfter is what it must
    // hold afterwards.
    const char* name;
    int procedure, cavity, detectProduct, semiAuto, leftBefore;
    int dnum;
    std::vector<int> enabled;  // entries 0..3
    std::vector<int> triggers; // entries 0..1
    int leftAfter;
    int cavityAfter;
};

class StepDerivation : public ::testing::TestWithParam<DeriveCase> {};

TEST_P(StepDerivation, Table)
{
    const DeriveCase& c = GetParam();
    WizardPara p;
    p.procedure = c.procedure;
    p.cavity_position = c.cavity;
    p.detect_product = c.detectProduct;
    p.semi_auto = c.semiAuto;
    int left = c.leftBefore;
    // DeriveProcedure writes the left-mold flag through this pointer. It is cleared right after
    // the call because it points at a local.
    gpLeftMoldActive = &left;
    p.DeriveProcedure();
    gpLeftMoldActive = nullptr;
    EXPECT_EQ(gDNum, c.dnum) << c.name;
    EXPECT_EQ(std::vector<int>(p.step_enabled, p.step_enabled + c.enabled.size()), c.enabled) << c.name;
    EXPECT_EQ(std::vector<int>(p.step_trigger_input, p.step_trigger_input + 2), c.triggers) << c.name;
    EXPECT_EQ(left, c.leftAfter) << c.name;
    EXPECT_EQ(p.cavity_position, c.cavityAfter) << c.name;
    EXPECT_EQ(p.procedure_requested, c.procedure) << c.name;
}

// Procedures 1 and 2 use four steps (gDNum 4), the others two. In two-colour and turntable, cavity
// 0 sets the left flag to 1 and cavity 1 sets it to 0, while 2 and 3 leave it alone and give
// trigger 255. Two-colour cavity 7 is handled as 0, and semi-auto changes the second trigger, for
// example standard gives {0, 2} instead of {0, 0}.
INSTANTIATE_TEST_SUITE_P(
    Procedures, StepDerivation,
    ::testing::Values(
        DeriveCase{"standard semi-auto", 0, 0, 0, 1, 9, 2, {0, 1}, {0, 2}, 9, 0},
        DeriveCase{"standard", 0, 0, 1, 0, 9, 2, {1, 1}, {0, 0}, 9, 0},
        DeriveCase{"auto parts", 3, 0, 1, 1, 9, 2, {1, 1}, {0, 2}, 9, 0},
        DeriveCase{"no-recheck standard", 5, 0, 0, 0, 9, 2, {0, 1}, {0, 0}, 9, 0},
        DeriveCase{"two-colour left", 1, 0, 1, 0, 0, 4, {1, 1, 0, 0}, {0, 2}, 1, 0},
        DeriveCase{"two-colour right", 1, 1, 1, 1, 1, 4, {0, 0, 1, 1}, {0, 3}, 0, 1},
        DeriveCase{"two-colour all", 1, 2, 0, 0, 7, 4, {0, 1, 0, 1}, {0, 255}, 7, 2},
        DeriveCase{"two-colour all (3)", 1, 3, 1, 0, 7, 4, {1, 1, 1, 1}, {0, 255}, 7, 3},
        DeriveCase{"two-colour bad cavity", 1, 7, 1, 0, 0, 4, {1, 1, 0, 0}, {0, 2}, 1, 0},
        DeriveCase{"turntable left", 2, 0, 1, 0, 0, 4, {1, 1, 0, 0}, {0, 0}, 1, 0},
        DeriveCase{"turntable left semi", 2, 0, 1, 1, 0, 4, {1, 1, 0, 0}, {0, 2}, 1, 0},
        DeriveCase{"turntable right", 2, 1, 1, 0, 1, 4, {0, 0, 1, 1}, {3, 3}, 0, 1},
        DeriveCase{"turntable right semi", 2, 1, 0, 1, 1, 4, {0, 0, 0, 1}, {3, 2}, 0, 1},
        DeriveCase{"turntable all", 2, 2, 1, 0, 5, 4, {1, 1, 1, 1}, {255, 255}, 5, 2},
        DeriveCase{"turntable all semi", 2, 2, 1, 1, 5, 4, {1, 1, 1, 1}, {255, 2}, 5, 2}));

TEST(StepDerivationDetails, StandardProceduresSetIdleStatesAndRecheck)
{
    // Procedure 5 sets outputs 4 to 7 idle at 1, or at 0 when stop-not-alarm is on, and clears
    // front_auto_check_time. Procedure 0 keeps that time.
    for (int stopNotAlarm : {0, 1}) {
        WizardPara p;
        p.procedure = 5;
        p.enable_stop_not_alarm = stopNotAlarm;
        p.front_auto_check_time = 4;
        p.step_enabled[5] = 1;
        p.DeriveProcedure();
        for (int i = 4; i <= 7; ++i)
            EXPECT_EQ(p.output_initial_state[i], stopNotAlarm ? 0 : 1);
        EXPECT_EQ(p.front_auto_check_time, 0);
        EXPECT_EQ(p.step_enabled[5], 1) << "entries 2..7 keep their values";
    }
    WizardPara p;
    p.procedure = 0;
    p.front_auto_check_time = 4;
    p.DeriveProcedure();
    EXPECT_EQ(p.front_auto_check_time, 4);
}

TEST(StepDerivationDetails, MultiDetectionTable)
{
    WizardPara p;
    p.procedure = 4;
    p.detect_product = 1;
    p.detect_count = 3;
    // Step k uses output_row[k], and its trigger input is row_trigger of that row plus 1. Step 0
    // uses row 0, trigger 2, input 3. Step 1 has no row and is off. Step 2 uses row 1, trigger 5,
    // input 6. Steps from 3 onwards are past detect_count and stay off.
    const int rows[8] = {0, -1, 1, 2, 3, 4, 5, 6};
    std::copy(rows, rows + 8, p.output_row);
    p.row_trigger[0] = 2;
    p.row_trigger[1] = 5;
    p.step_row[5] = 42;
    p.DeriveProcedure();
    EXPECT_EQ(gDNum, 3);
    EXPECT_EQ(std::vector<int>(p.step_enabled, p.step_enabled + 8), (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(p.step_trigger_input, p.step_trigger_input + 8),
              (std::vector<int>{3, -1, 6, -1, -1, -1, -1, -1}));
    EXPECT_EQ(p.step_row[0], 0);
    EXPECT_EQ(p.step_row[1], -1);
    EXPECT_EQ(p.step_row[2], 1);
    EXPECT_EQ(p.step_row[5], 42) << "steps past the count keep their row";

    // Without product detection, step 0 is turned off and gets no trigger input.
    p.detect_product = 0;
    p.DeriveProcedure();
    EXPECT_EQ(p.step_enabled[0], 0);
    EXPECT_EQ(p.step_trigger_input[0], -1);
}

TEST(StepDerivationDetails, MultiDetectionBadIndexesTurnTheStepOff)
{
    WizardPara p;
    p.procedure = 4;
    p.detect_product = 1;
    p.detect_count = 4;
    // Row 9, trigger choice 12 and row -5 each turn their step off. Step 3 uses row 1, whose
    // trigger 7 gives input 8.
    p.output_row[0] = 9;     // no such row
    p.output_row[1] = 0;
    p.row_trigger[0] = 12;   // no such trigger choice
    p.output_row[2] = -5;
    p.output_row[3] = 1;
    p.row_trigger[1] = 7;
    p.DeriveProcedure();
    EXPECT_EQ(std::vector<int>(p.step_enabled, p.step_enabled + 4), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(p.step_trigger_input[3], 8);

    // The load repairs the indexes before deriving: a bad row becomes "no
    // row", a bad trigger choice "none".
    p.RepairRanges();
    EXPECT_EQ(p.output_row[0], -1);
    EXPECT_EQ(p.row_trigger[0], -1);
}

// ---- display names ----------------------------------------------------------

class DisplayNames : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        LoadTextTable();
        lan_ = gLan;
        // Filling every entry with "old" shows which entries a fill rewrites and which it leaves
        // alone.
        for (QString& n : gaName)
            n = "old";
    }
    void TearDown() override
    {
        gLan = lan_;
        InTempFolder::TearDown();
    }
    int lan_ = 0;
};

TEST_F(DisplayNames, NameFileGivesTheFirstEightLines)
{
    QFile f("name.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only three lines are given, so entries 3 to 7 come out empty while entry 8 keeps "old".
    f.write(QString::fromUtf8("开模\nSafety door\n顶针退\n").toUtf8());
    f.close();
    WizardPara p;
    p.procedure = 4;
    FillDisplayNames(p);
    EXPECT_EQ(gaName[0], QString::fromUtf8("开模"));
    EXPECT_EQ(gaName[1], "Safety door");
    EXPECT_EQ(gaName[2], QString::fromUtf8("顶针退"));
    for (int i = 3; i < 8; ++i)
        EXPECT_TRUE(gaName[i].isEmpty()) << i;
    EXPECT_EQ(gaName[8], "old");
}

TEST_F(DisplayNames, ByProcedureFromTheTextTable)
{
    struct Case {
        int procedure;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {0, {301, 302, 303, 304, 305, 306, 307, 304}},
        {3, {301, 302, 303, 304, 305, 306, 307, 304}},
        {1, {301, 302, 376, 377, 305, 378, 307, 304}},
        {2, {379, 380, 381, 382, 378, 306, 307, 304}},
    };
    // The expected names are read from the language-1 column of the text table rows listed for
    // each procedure. Procedures 0 and 3 share the same rows.
    gLan = 1;
    for (const Case& c : cases) {
        WizardPara p;
        p.procedure = c.procedure;
        FillDisplayNames(p);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(gaName[i], gaLanStr[c.rows[i]][1]) << "procedure " << c.procedure << " entry " << i;
    }
}

TEST_F(DisplayNames, MultiDetectionNamesFollowTheNameIndexes)
{
    gLan = 2;
    WizardPara p;
    p.procedure = 4;
    // Inputs use table indexes 8 to 15 and outputs 6 to 13. gaName[1] and gaName[11] still come
    // from the text table.
    for (int i = 0; i < 8; ++i) {
        p.input_name_index[i] = i + 8;
        p.output_name_index[i] = i + 6;
    }
    p.output_name_index[7] = 99; // outside the table: empty name, no crash
    FillDisplayNames(p);
    EXPECT_EQ(gaName[0], QString::fromUtf8(gInName[8][2]));
    EXPECT_EQ(gaName[1], gaLanStr[302][2]);
    EXPECT_EQ(gaName[8], QString::fromUtf8(gInName[15][2]));
    EXPECT_EQ(gaName[9], QString::fromUtf8(gOutName[6][2]));
    EXPECT_EQ(gaName[10], QString::fromUtf8(gOutName[7][2]));
    EXPECT_EQ(gaName[11], gaLanStr[307][2]);
    EXPECT_EQ(gaName[16], QString::fromUtf8(gOutName[12][2]));
    EXPECT_TRUE(gaName[17].isEmpty());
}

TEST(FactoryDatabase, HoldsEveryKeyWithLoadableValues)
{
    const QStringList keys{"trigInDelay", "exposeTime", "adjustPlus", "numFailDetect", "numAllDetect",
                           "isPswUsed", "password", "system1", "system2", "system3", "system4", "sharp",
                           "contrast", "system5", "system6", "system7", "system8", "system9", "system10",
                           "system11", "CntNet", "CntNet_UseName", "CntNet_MsgTechName", "CntNet_MsgTechNum",
                           "CntNet_ProName", "CntNet_Operator"};
    QTemporaryDir dir;
    const QString path = dir.filePath("PARAM.db");
    // The database is built from the factory record, not a default one. Each key must appear
    // exactly once, and repairing the factory record must leave its bytes unchanged.
    const WizardPara factory = FactoryParams();
    ASSERT_TRUE(CreateParamDatabase(path, factory));
    ASSERT_TRUE(OpenSqlite("check", path));
    {
        QSqlQuery q(QSqlDatabase::database("check"));
        ASSERT_TRUE(q.exec("select name from sysparam"));
        QStringList found;
        while (q.next())
            found << q.value(0).toString();
        for (const QString& k : keys)
            EXPECT_EQ(found.count(k), 1) << qPrintable(k);
    }
    CloseSqlite("check");
    EXPECT_EQ(factory.output_initial_state[2], 1);
    EXPECT_EQ(factory.contrast[0], 100);
    WizardPara repaired = factory;
    repaired.RepairRanges();
    EXPECT_TRUE(repaired.sameAs(factory)) << "factory values need no repair";
}
