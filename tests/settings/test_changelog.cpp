// The journal phrases of a settings change, without a screen.
#include "params/lanstr.h"
#include "params/wizardpara.h"
#include "settings/changelog.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Each test starts with the text table loaded and language 1 in force, and ends with language 0
// again; `before` is the default-constructed record that the tests copy and change.
class ChangeLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is loaded before anything else, so that LanStr and the phrases built in each
        // test both read from it.
        LoadTextTable();
        gLan = 1;
    }
    // Setting language 0 again keeps a language chosen inside a test from reaching the next test.
    void TearDown() override { gLan = 0; }
    WizardPara before;
};

// A new value for the entry that counts as a change of its kind.
void change(const ChangePhrase& e, WizardPara& p)
{
    // Password entries have no integer field, so the text is replaced instead. "secret" is the
    // marker that the table test later looks for, to make sure the phrase never shows it.
    if (e.form == ChangePhrase::Password) {
        setParamText(p.password, "secret");
        return;
    }
    // e.field maps a record to this entry's int32 member and hands back a reference, so the write
    // below lands in p.
    int32_t& v = e.field(p);
    // OnAtZero entries flip between 0 and -1 (0 becomes -1, any other value becomes 0), so a real
    // switch change always happens; any other value moves by 7, e.g. 30 becomes 37.
    v = e.form == ChangePhrase::OnAtZero ? (v == 0 ? -1 : 0) : v + 7;
}

TEST_F(ChangeLog, ExactPhrases)
{
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> from;
        std::function<void(WizardPara&)> to;
        int lan;
        QString text;
    };
    // The last case changes many fields at once and still expects only the LanStr(235) prefix,
    // because none of those fields has a phrase.
    const std::vector<Case> cases = {
        {"exposure of camera 3, English spacing kept", [](WizardPara& p) { p.expose_time[2] = 30; },
         [](WizardPara& p) { p.expose_time[2] = 45; }, 1,
         ", The exposure time of camera 3is changed from 30 to 45 "},
        {"exposure of camera 3, simplified Chinese", [](WizardPara& p) { p.expose_time[2] = 30; },
         [](WizardPara& p) { p.expose_time[2] = 45; }, 0,
         QString::fromUtf8("，相机3的曝光时间由30改为45")},
        {"motion correction on", [](WizardPara& p) { p.enable_correct = -1; },
         [](WizardPara& p) { p.enable_correct = 0; }, 1, ", Motion correcte is changed to active"},
        {"motion correction off", [](WizardPara& p) { p.enable_correct = 0; },
         [](WizardPara& p) { p.enable_correct = -1; }, 1, ", Motion correcte is changed to deactive"},
        {"stop clamping on", [](WizardPara&) {}, [](WizardPara& p) { p.enable_stop_mold = 1; }, 1,
         ", Stop clamping when stopping detection is changed to Prohibit to clamp"},
        {"stop clamping off", [](WizardPara& p) { p.enable_stop_mold = 1; },
         [](WizardPara& p) { p.enable_stop_mold = 0; }, 1,
         ", Stop clamping when stopping detection is changed to Allow to clamp"},
        {"product delay", [](WizardPara& p) { p.detect_delay[0] = 5; },
         [](WizardPara& p) { p.detect_delay[0] = 15; }, 1,
         ", The time delay for detection Prodis changed from 5 to 15"},
        {"re-checks", [](WizardPara&) {}, [](WizardPara& p) { p.front_auto_check_time = 3; }, 1,
         ", The automatic redetecting times for detection Mold is changed from 0 to 3"},
        {"a value", [](WizardPara& p) { p.serial_port = 0; }, [](WizardPara& p) { p.serial_port = 2; }, 1,
         ", IO Port is changed from 0 to 2"},
        {"a switch off", [](WizardPara& p) { p.semi_auto = 1; }, [](WizardPara& p) { p.semi_auto = 0; }, 1,
         ", Semiauto is changed to deactive"},
        {"password, never its text", [](WizardPara& p) { setParamText(p.password, "1234"); },
         [](WizardPara& p) { setParamText(p.password, "98765"); }, 1, ", the password has been modified"},
        {"fields without a phrase", [](WizardPara&) {},
         [](WizardPara& p) {
             p.local_addr[0] = 10;
             p.detect_count = 5;
             p.output_row[2] = 3;
             p.input_name_index[1] = 4;
             p.temp_alarm_max[0] = 800;
             p.para_group = 2;
             p.cntnet_enable = 1;
             p.input_debounce_time = 3;
             p.factory_param = 1;
         },
         1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gLan is set before LanStr(235) is evaluated, so the expected prefix is in the same
        // language as the record.
        gLan = c.lan;
        WizardPara a, b;
        c.from(a);
        // The copy is made after `from` runs, so the two records differ only in what `to` changes.
        b = a;
        c.to(b);
        EXPECT_EQ(ChangeLogText(a, b), LanStr(235) + c.text);
    }
}

TEST_F(ChangeLog, EveryEntryChangedAloneGivesOnePhrase)
{
    const std::vector<ChangePhrase>& table = ChangePhrases();
    // 103 = 63 plain entries + 5 values × 8 cameras.
    ASSERT_EQ(table.size(), 63u + 40u) << "63 entries and 5 values of 8 cameras";
    // This collects field addresses taken from `before`. A second entry on the same member gives
    // the same pointer, and insert then returns false.
    std::set<int32_t*> fields;
    for (const ChangePhrase& e : table) {
        // Each entry is changed alone, starting from the baseline record.
        WizardPara after = before;
        change(e, after);
        // Each phrase joins the record with its language's comma.
        for (const auto& [lan, comma] : {std::pair<int, QString>{0, "，"}, {1, ", "}, {2, "，"}}) {
            gLan = lan;
            const QString phrase = PhraseText(e, before, after);
            EXPECT_TRUE(phrase.startsWith(comma)) << phrase.toStdString();
        }
        gLan = 1;
        // With a single change, the whole record text must be exactly the prefix plus this entry's
        // phrase, so no other entry reacts to this field.
        const QString phrase = PhraseText(e, before, after);
        EXPECT_FALSE(phrase.isEmpty()) << e.row;
        EXPECT_EQ(ChangeLogText(before, after), LanStr(235) + phrase) << e.row;
        EXPECT_FALSE(phrase.contains("secret"));
        // Entries without a field function, such as the password entry that `change` handles
        // apart, are left out of the uniqueness check.
        if (e.field) {
            EXPECT_TRUE(fields.insert(&e.field(before)).second) << "one entry per field: " << e.row;
        }
    }
}

// The record with every entry changed must read as the prefix followed by each entry's lone
// phrase, in table order.
TEST_F(ChangeLog, PhrasesFollowTheTableOrderAndCameraOneComesFirst)
{
    WizardPara after = before;
    QString expected = LanStr(235);
    for (const ChangePhrase& e : ChangePhrases()) {
        WizardPara one = before;
        change(e, one);
        // The phrase is taken against a record that has only this change, which is what the
        // combined record must reproduce piece by piece.
        expected += PhraseText(e, before, one);
        // Changes pile up in `after`. Because every entry has its own field, a later change cannot
        // undo an earlier one.
        change(e, after);
    }
    EXPECT_EQ(ChangeLogText(before, after), expected);

    WizardPara two = before;
    // Camera 2's exposure (index 1) and camera 1's gamma (index 0) are both changed; camera 1's
    // phrase must still come first in the text.
    two.expose_time[1] = 9;
    two.gamma[0] = 8;
    const QString text = ChangeLogText(before, two);
    EXPECT_LT(text.indexOf("Gamma of camera 1"), text.indexOf("camera 2"));
}

} // namespace
