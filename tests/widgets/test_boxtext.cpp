// The warning and question boxes show the table's texts without the blanks
// its English rows carry around their line breaks: the lines of a question
// are filled by the box's own wrap, a sentence still ends its line, and the
// Chinese texts keep their breaks. The box still reports the text as given.
#include "kittest.h"
#include "programlook.h"

#include "params/lanstr.h"
#include "widgets/msgbox.h"

#include <QDir>
#include <QLabel>

using BoxText = KitTest;

TEST_F(BoxText, TheTablesBreaksAreTidied)
{
    struct Case {
        const char* name;
        QString given, shown;
    };
    const Case cases[] = {
        {"English break between words", "Be sure to add to the template \r\n library?",
         "Be sure to add to the template library?"},
        {"no blanks around it", "of template\r\nor record", "of template or record"},
        {"after a sentence", "check the connection! \r\nWhether to", "check the connection!\nWhether to"},
        {"a hyphenated word", "the product para-\r\nmeter", "the product para-meter"},
        {"Chinese", QString::fromUtf8("区域参数文件错误，请还原\n参数组"),
         QString::fromUtf8("区域参数文件错误，请还原\n参数组")},
        {"Chinese with CR LF", QString::fromUtf8("注意：\r\n重启生效"), QString::fromUtf8("注意：\n重启生效")},
        {"blanks at both ends", "  Input 1 ", "Input 1"},
        {"no break", "Password is changed!", "Password is changed!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoxMessageText(c.given), c.shown) << c.name;
}

// Every row of the table with a line break, as the boxes show it in its own
// language: no shown line starts or ends with a blank, and in English a
// line ends inside a sentence only where the box wraps it.
TEST_F(BoxText, NoShownLineStartsWithABlankInAnyLanguage)
{
    ProgramLook look;
    int checked = 0;
    for (int lan : {0, 1, 2}) {
        setLanguage(lan);
        for (int row = 0; row < kLanRows; ++row) {
            const QString text = LanStr(row);
            if (!text.contains('\n'))
                continue;
            ChooseBox box(LanStr(566));
            box.setText(text);
            EXPECT_EQ(box.text(), text) << row;
            const QString shown = box.shownText();
            for (const QString& line : shown.split('\n')) {
                EXPECT_FALSE(line.startsWith(' ') || line.endsWith(' ') || line.contains('\r'))
                    << row << ": [" << line.toStdString() << "]";
                if (lan == 1 && line != shown.split('\n').last())
                    EXPECT_TRUE(QStringLiteral(".!?:;-").contains(line.back()) || line.back().unicode() >= 0x2E80)
                        << row << ": [" << line.toStdString() << "]";
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    setLanguage(1);
    ChooseBox box(LanStr(566));
    box.setText(LanStr(134));
    box.show();
    const QString dir = QStringLiteral(WIDGET_SHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(box.grab().save(dir + "/question-tidy-en.png"));
}
