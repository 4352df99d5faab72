/*
 * Tests the digital and full on-screen keyboards, and the line edit that opens one when it is
 * clicked. Keys are pressed by name through the type helper, so a key list reads like what the
 * operator touches. For a keyboard run with exec, or opened by a field, the keys are pressed from
 * the whenModal callback, which is handed the running dialog. Each test then checks the dialog's
 * result, the text it holds and the text of the field.
 */
#include "kittest.h"

#include "params/lanstr.h"
#include "widgets/keyboards.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

using Keyboards = KitTest;

namespace {
// Presses keys of a keyboard: a name in braces is a function key.
void type(KeyboardDialog* k, const QStringList& keys)
{
    // Each brace name maps to the accessor of one function button; any other name is looked up
    // with key(name). The {CASE} and {SYMBOL} names cast to FullKeyboard, so they are meant only
    // for a full keyboard.
    for (const QString& name : keys) {
        QPushButton* b = name == "{BS}"        ? k->backspaceButton()
                         : name == "{OK}"      ? k->confirmButton()
                         : name == "{CANCEL}"  ? k->cancelButton()
                         : name == "{CLOSE}"   ? k->closeButton()
                         : name == "{CASE}"    ? static_cast<FullKeyboard*>(k)->caseButton()
                         : name == "{SYMBOL}"  ? static_cast<FullKeyboard*>(k)->symbolButton()
                                               : k->key(name);
        // An ASSERT in a void helper returns only from type, so the remaining keys are not
        // pressed, while the failure is recorded and the test goes on.
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
}
} // namespace

TEST_F(Keyboards, DigitalKeysEditAndEndTheRun)
{
    struct Case {
        const char* start;
        QStringList keys;
        int result;
        const char* text;
    };
    // Each case gives the start text, the keys, the exec result and the text left. Starting from
    // "42", BS removes the 2 and 7 is appended, giving "47". Cancel and Close reject but keep what
    // was typed. Confirm on empty or blank text leaves the dialog running, so the trailing
    // {CANCEL} is what ends it, as Rejected.
    const Case cases[] = {
        {"", {"1", ".", "5", "{OK}"}, QDialog::Accepted, "1.5"},
        {"", {"1", ".", ".", "3", "{OK}"}, QDialog::Accepted, "1..3"}, // checking the number is the caller's task
        {"", {".", "{OK}"}, QDialog::Accepted, "."},
        {"42", {"{BS}", "7", "{OK}"}, QDialog::Accepted, "47"},
        {"", {"{BS}", "9", "{CANCEL}"}, QDialog::Rejected, "9"},
        {"", {"5", "{CLOSE}"}, QDialog::Rejected, "5"},
        // Confirm with nothing (or only blanks) keeps the dialog open.
        {"", {"{OK}", "{CANCEL}"}, QDialog::Rejected, ""},
        {"  ", {"{OK}", "{CANCEL}"}, QDialog::Rejected, "  "},
    };
    for (const Case& c : cases) {
        DigitalKeyboard k("Title", "hint", c.start);
        whenModal([&](QWidget*) { type(&k, c.keys); });
        EXPECT_EQ(k.exec(), c.result) << c.keys.join(' ').toStdString();
        EXPECT_EQ(k.getText(), QString(c.text));
    }
}

// Without exec, visibility shows whether Confirm closed the dialog: an empty confirm leaves it up,
// and "0" then Confirm hides it with Accepted.
TEST_F(Keyboards, EmptyConfirmLeavesTheDialogUp)
{
    DigitalKeyboard k("t", "h", "");
    k.show();
    type(&k, {"{OK}"});
    EXPECT_TRUE(k.isVisible());
    type(&k, {"0", "{OK}"});
    EXPECT_FALSE(k.isVisible());
    EXPECT_EQ(k.result(), int(QDialog::Accepted));
}

// Keys act on the touch itself, not on the release.
TEST_F(Keyboards, KeysActOnPress)
{
    DigitalKeyboard k("t", "h", "");
    QTest::mousePress(k.key("8"), Qt::LeftButton);
    EXPECT_EQ(k.getText(), QString("8"));
    // The release adds nothing more, so the text is still a single "8".
    QTest::mouseRelease(k.key("8"), Qt::LeftButton);
    EXPECT_EQ(k.getText(), QString("8"));
}

// In language 1 the digital keyboard has English function keys and a fixed size of 416 x 586, and
// its backspace key is 168 px tall. The full keyboard is checked in languages 1, 2 and 0.
TEST_F(Keyboards, LanguageOfTheFunctionKeys)
{
    setLanguage(1);
    DigitalKeyboard digital("t", "h", "");
    EXPECT_EQ(digital.backspaceButton()->text(), QString("BS"));
    EXPECT_EQ(digital.confirmButton()->text(), QString("Confirm"));
    EXPECT_EQ(digital.cancelButton()->text(), QString("Cancel"));
    EXPECT_EQ(digital.size(), QSize(416, 586));
    EXPECT_EQ(digital.backspaceButton()->height(), 168);
    // The full keyboard's function keys read the same Chinese words in every language.
    for (int lan : {1, 2, 0}) {
        setLanguage(lan);
        FullKeyboard full("t", "h", "");
        EXPECT_EQ(full.caseButton()->text(), QString("小写")) << lan;
        EXPECT_EQ(full.symbolButton()->text(), QString("符号")) << lan;
        EXPECT_EQ(full.cancelButton()->text(), QString("取消")) << lan;
        EXPECT_EQ(full.confirmButton()->text(), QString("确定")) << lan;
        EXPECT_EQ(full.backspaceButton()->text(), QString("退格")) << lan;
        EXPECT_EQ(full.size(), QSize(1112, 520));
    }
}

TEST_F(Keyboards, FullKeyboardCaseKeyAndSymbolKey)
{
    FullKeyboard k("t", "h", "");
    // The case key starts checked, and the letter keys are then upper case.
    EXPECT_TRUE(k.caseButton()->isChecked());
    ASSERT_NE(k.key("Q"), nullptr);
    type(&k, {"Q", "1", "_"});
    type(&k, {"{CASE}"});
    EXPECT_EQ(k.caseButton()->text(), LanStr(1332));
    EXPECT_EQ(k.key("Q"), nullptr);
    ASSERT_NE(k.key("q"), nullptr);
    ASSERT_NE(k.key("1"), nullptr);
    // Trace: Q, 1 and _ give "Q1_", and q makes "Q1_q". Symbol adds no text, BS drops the q, and w
    // gives "Q1_w". After the second case key, Z then OK makes "Q1_wZ".
    type(&k, {"q", "{SYMBOL}", "{BS}", "w"});
    EXPECT_EQ(k.getText(), QString("Q1_w"));
    type(&k, {"{CASE}"});
    EXPECT_EQ(k.caseButton()->text(), LanStr(1331));
    ASSERT_NE(k.key("W"), nullptr);
    whenModal([&](QWidget*) { type(&k, {"Z", "{OK}"}); });
    EXPECT_EQ(k.exec(), int(QDialog::Accepted));
    EXPECT_EQ(k.getText(), QString("Q1_wZ"));
}

// Clicking the field opens the keyboard of its KeyboardType, and that keyboard always starts
// empty. Cancel and Close leave "12"; Confirm puts in what was typed. In every case textChanged
// fires twice, including when the text ends as it began. savedText stays "12" throughout, even
// after "7" is confirmed.
TEST_F(Keyboards, LineEditRetypesOnPress)
{
    struct Case {
        KeyboardType type;
        QStringList keys;
        const char* result;
        int textChanges;
    };
    const Case cases[] = {
        {KeyboardDigital, {"{CANCEL}"}, "12", 2},
        {KeyboardDigital, {"{CLOSE}"}, "12", 2},
        {KeyboardDigital, {"7", "{OK}"}, "7", 2},
        {KeyboardFull, {"A", "B", "{OK}"}, "AB", 2},
        {KeyboardFull, {"{CANCEL}"}, "12", 2},
    };
    for (const Case& c : cases) {
        BLineEdit edit(nullptr, "Title", "hint", c.type);
        edit.setText("12");
        // The spy is made after setText, so the field's own setting of "12" is not counted.
        QSignalSpy changed(&edit, &QLineEdit::textChanged);
        QString startText = "unset";
        bool full = false;
        whenModal([&](QWidget* w) {
            auto* k = dynamic_cast<KeyboardDialog*>(w);
            ASSERT_NE(k, nullptr);
            startText = k->getText();
            full = dynamic_cast<FullKeyboard*>(k) != nullptr;
            type(k, c.keys);
        });
        QTest::mouseClick(&edit, Qt::LeftButton);
        EXPECT_EQ(startText, QString()); // always starts empty
        EXPECT_EQ(full, c.type == KeyboardFull);
        EXPECT_EQ(edit.text(), QString(c.result)) << c.keys.join(' ').toStdString();
        EXPECT_EQ(changed.count(), c.textChanges);
        EXPECT_EQ(edit.savedText(), QString("12"));
    }
}

// The keyboard of a password field hides the digits as the field does.
TEST_F(Keyboards, KeyboardEchoesAsItsField)
{
    for (QLineEdit::EchoMode mode : {QLineEdit::Password, QLineEdit::Normal}) {
        BLineEdit edit(nullptr, "t", "h", KeyboardDigital);
        edit.setEchoMode(mode);
        QLineEdit::EchoMode shown = QLineEdit::NoEcho;
        whenModal([&](QWidget* w) {
            auto* k = dynamic_cast<KeyboardDialog*>(w);
            ASSERT_NE(k, nullptr);
            type(k, {"5", "2"});
            // The echo mode is read while the keyboard still runs, before OK closes it.
            shown = k->lineEdit()->echoMode();
            type(k, {"{OK}"});
        });
        QTest::mouseClick(&edit, Qt::LeftButton);
        EXPECT_EQ(shown, mode);
        EXPECT_EQ(edit.text(), QString("52"));
    }
}

TEST_F(Keyboards, RightPressOpensNothing)
{
    // A right click runs no keyboard, so the text stays "5".
    BLineEdit edit(nullptr, "t", "h", KeyboardDigital);
    edit.setText("5");
    QTest::mouseClick(&edit, Qt::RightButton);
    EXPECT_EQ(edit.text(), QString("5"));
}
