/*
 * Tests the warning box and the question box, plus the shared boxes made for the main window. The
 * tests cover the boxes' placement on the display area, their return values, their English texts,
 * and the runner seam that answers a box without a person. They also check that only a warning
 * wakes the backlight, that a box grows to show a long text, and that titles and icons are laid
 * out to fit. The state involved is global: gShowW and gShowH for the display size, the language,
 * para, and the uiHost hooks. Each test sets the part it needs.
 */
#include "kittest.h"
#include "programlook.h"

#include "params/geometry.h"
#include "params/lanstr.h"
#include "widgets/basewidgets.h"
#include "widgets/modal.h"
#include "widgets/msgbox.h"
#include "widgets/sharedboxes.h"
#include "widgets/uihost.h"
#include "widgets/keypads.h"
#include "widgets/passwordbox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>

using MessageBoxes = KitTest;

TEST_F(MessageBoxes, BoxesAreCentredOnTheDisplayArea)
{
    struct Case {
        int showW, showH;
        QPoint corner;
    };
    // The corner is ((W - 680) / 2, (H - 250) / 2) in integer division. For 1725 x 982 that is
    // (1045 / 2, 732 / 2) = (522, 366), and for 1024 x 600 it is (172, 175).
    const Case cases[] = {{1725, 982, {522, 366}}, {1920, 1080, {620, 415}}, {1024, 600, {172, 175}}};
    for (const Case& c : cases) {
        gShowW = c.showW;
        gShowH = c.showH;
        WarnBox warn("t");
        ChooseBox choose("t");
        warn.show();
        choose.show();
        EXPECT_EQ(warn.geometry(), QRect(c.corner, QSize(680, 250))) << c.showW;
        EXPECT_EQ(choose.geometry(), QRect(c.corner, QSize(680, 250))) << c.showW;
    }
}

TEST_F(MessageBoxes, ChooseBoxIsTrueOnlyForYes)
{
    struct Case {
        const char* name;
        std::function<void(ChooseBox*)> answer;
        bool expected;
    };
    // Only a click on YES returns true; NO and Escape both give false.
    const Case cases[] = {
        {"YES", [](ChooseBox* b) { QTest::mouseClick(b->yesButton(), Qt::LeftButton); }, true},
        {"NO", [](ChooseBox* b) { QTest::mouseClick(b->noButton(), Qt::LeftButton); }, false},
        {"Escape", [](ChooseBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        QString seenText, seenTitle;
        whenModal([&](QWidget* w) {
            auto* box = dynamic_cast<ChooseBox*>(w);
            ASSERT_NE(box, nullptr);
            seenText = box->text();
            c.answer(box);
        });
        // The box shows exactly the text passed to showChooseBox.
        EXPECT_EQ(showChooseBox("Delete it?"), c.expected) << c.name;
        EXPECT_EQ(seenText, QString("Delete it?"));
    }
}

TEST_F(MessageBoxes, WarnBoxReturnsOnConfirmWithEnglishTexts)
{
    QStringList labels;
    QString button;
    // The labels and the button text are collected while the box runs, because the box is gone
    // once showWarnBox returns.
    whenModal([&](QWidget* w) {
        for (QLabel* l : w->findChildren<QLabel*>())
            labels << l->text();
        auto* box = dynamic_cast<WarnBox*>(w);
        ASSERT_NE(box, nullptr);
        button = box->confirmButton()->text();
        QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
    });
    showWarnBox("Camera lost");
    EXPECT_TRUE(labels.contains("Warning!"));
    EXPECT_TRUE(labels.contains("Camera lost"));
    EXPECT_EQ(button, QString("Confirm"));

    // A box that has only been made is not visible until it is shown.
    ChooseBox choose(LanStr(566));
    EXPECT_EQ(choose.yesButton()->text(), QString("YES"));
    EXPECT_EQ(choose.noButton()->text(), QString("NO"));
    EXPECT_FALSE(choose.isVisible());
}

TEST_F(MessageBoxes, RunnerSeamAnswersWithoutAPerson)
{
    QStringList asked;
    // The replacement runner stands in for the modal run and returns Accepted, which showChooseBox
    // turns into true. setModalRunner hands back the previous runner, which is put back right
    // after the call so later boxes run as before.
    ModalRunner old = setModalRunner([&](QDialog& d) {
        asked << static_cast<ChooseBox&>(d).text();
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(showChooseBox("Save?"));
    setModalRunner(old);
    EXPECT_EQ(asked, QStringList{"Save?"});
}

// A warning wakes a dark screen; a question does not.
TEST_F(MessageBoxes, BacklightOnlyForWarnings)
{
    struct Case {
        int screenOffSeconds;
        bool warning;
        int expectOn, expectTimerMs;
    };
    // para.location_level holds the screen-off time in seconds. A warning on a dark screen
    // switches the screen on once and restarts the timer: 600 s gives 600000 ms. With 0 the timer
    // is left alone, so timerMs stays -1. A question neither switches the screen on nor touches
    // the timer.
    const Case cases[] = {{600, true, 1, 600000}, {0, true, 1, -1}, {600, false, 0, -1}};
    for (const Case& c : cases) {
        para.location_level = c.screenOffSeconds;
        UiHost& host = uiHost();
        host.screenOff = 1;
        int switchedOn = 0, timerMs = -1;
        // The hook counts switch-ons and keeps screenOff in step, just as the host would.
        host.lcdOnOff = [&](int on) {
            switchedOn += on;
            host.screenOff = on ? 0 : 1;
        };
        host.restartLcdTimer = [&](int ms) { timerMs = ms; };
        if (c.warning) {
            WarnBox box("t");
            box.show();
        } else {
            ChooseBox box("t");
            box.show();
        }
        EXPECT_EQ(switchedOn, c.expectOn);
        EXPECT_EQ(timerMs, c.expectTimerMs);
        EXPECT_EQ(host.screenOff, c.expectOn ? 0 : 1);
    }
}

// A text the 680 x 250 box cannot show grows the box, within the display
// area, until every line shows; a short one keeps the box as it is. The
// start-up's no-camera question lost its question line in the plain box.
TEST_F(MessageBoxes, BoxGrowsToShowTheWholeText)
{
    const ProgramLook look;
    struct Case {
        int lan;
        QString text;
        int grows; // 0 keeps 680 x 250, 1 grows, -1 either
    };
    // The 6-fold text wraps within the box's height limit. Repeated 12 times more, it must grow
    // wider and then use a smaller font, as the case comment says.
    const QString longText = QString("A very long message that has to wrap. ").repeated(6);
    const Case cases[] = {
        {1, "t", 0},
        {0, LanStr(134, 0), -1},
        {1, LanStr(134, 1), 1},
        {2, LanStr(134, 2), -1},
        {1, longText, 1},
        {1, longText.repeated(12), 1}, // wider, then smaller
    };
    for (const Case& c : cases) {
        setLanguage(c.lan);
        WarnBox warn(LanStr(568));
        ChooseBox choose(LanStr(566));
        for (TextBox* box : {static_cast<TextBox*>(&warn), static_cast<TextBox*>(&choose)}) {
            box->setText(c.text);
            box->show();
            // Posted layout requests are handled first, so the sizes checked are the ones after
            // the box has been laid out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QLabel* message = nullptr;
            for (QLabel* l : box->findChildren<QLabel*>())
                if (l->text() == c.text)
                    message = l;
            ASSERT_NE(message, nullptr);
            const std::string name = c.text.left(30).toStdString();
            // The message label is at least as tall as its text needs at its width, so no line is
            // cut off.
            EXPECT_GE(message->height(), message->heightForWidth(message->width())) << name;
            EXPECT_TRUE(QRect(0, 0, gShowW, gShowH).contains(box->geometry())) << name;
            if (c.grows == 0)
                EXPECT_EQ(box->size(), QSize(680, 250)) << name;
            else if (c.grows == 1)
                EXPECT_GT(box->height(), 250) << name;
            // Each button must still lie inside the box after it grows.
            for (QPushButton* b : box->findChildren<QPushButton*>())
                EXPECT_TRUE(box->rect().contains(b->geometry())) << name;
            box->hide();
        }
    }
    // A warning without a modal run just hides on confirm.
    WarnBox box("t");
    // A warning shown without a modal run only hides when Confirm is clicked.
    box.show();
    QTest::mouseClick(box.confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(MessageBoxes, CalibrationChoiceOffersThreePointCounts)
{
    // The point-count combo has three items, written with blanks around them (" 4 " first, " 25 "
    // last), and a fixed geometry inside the widget.
    ChooseCaliNumWidget w;
    ASSERT_EQ(w.pointCount()->count(), 3);
    EXPECT_EQ(w.pointCount()->itemText(0), QString(" 4 "));
    EXPECT_EQ(w.pointCount()->itemText(2), QString(" 25 "));
    EXPECT_EQ(w.pointCount()->geometry(), QRect(440, 32, 200, 80));
}

TEST_F(MessageBoxes, SharedBoxesAreMadeAndAdoptedByTheWindow)
{
    // The pads are deleted first, because gpNumPad is checked afterwards as a child of the window
    // that adopted the boxes.
    delete gpNumPad;
    delete gpNumCharPad;
    MakeSharedBoxes();
    QWidget window;
    AdoptSharedBoxes(&window);
    // The shared warning box hides its confirm button and holds LanStr(133). The question box is
    // parented to the window but stays a separate top-most window, while the number pad is a plain
    // child. Adopting the boxes also records the window as uiHost's main window.
    EXPECT_FALSE(gpWarnBox->confirmButton()->isVisibleTo(gpWarnBox));
    EXPECT_EQ(gpWarnBox->text(), LanStr(133));
    EXPECT_EQ(gpChooseBox->parentWidget(), &window);
    EXPECT_TRUE(gpChooseBox->isWindow());
    EXPECT_TRUE(gpChooseBox->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(gpNumPad->parentWidget(), &window);
    EXPECT_FALSE(gpNumPad->isWindow());
    EXPECT_EQ(uiHost().mainWindow.data(), &window);
    // Out of the window again before it goes; the fixture deletes the rest.
    for (QWidget* w : {static_cast<QWidget*>(gpWarnBox), static_cast<QWidget*>(gpChooseBox),
                       static_cast<QWidget*>(gpNumPad), static_cast<QWidget*>(gpNumCharPad),
                       static_cast<QWidget*>(gpPasswordBox)})
        w->setParent(nullptr);
    // The pointers are set to null after their boxes are deleted, so the globals hold nothing
    // stale.
    delete gpWarnBox;
    delete gpChooseBox;
    gpWarnBox = nullptr;
    gpChooseBox = nullptr;
}

// Long English titles are made to fit their column instead of being cut.
TEST_F(MessageBoxes, TitleWordsFitTheirColumn)
{
    struct Case {
        int lan;
        bool question;
        int row;
    };
    // Languages 1 and 0 are checked for both box kinds, and row 588 is one more question title in
    // language 1.
    const Case cases[] = {{1, true, 566}, {1, false, 568}, {0, true, 566}, {0, false, 568}, {1, true, 588}};
    for (const Case& c : cases) {
        setLanguage(c.lan);
        std::unique_ptr<QDialog> box(c.question ? static_cast<QDialog*>(new ChooseBox(LanStr(c.row)))
                                                : new WarnBox(LanStr(c.row)));
        box->show();
        QLabel* title = nullptr;
        for (QLabel* l : box->findChildren<QLabel*>())
            if (l->text() == LanStr(c.row))
                title = l;
        ASSERT_NE(title, nullptr);
        const QFontMetrics fm(title->font());
        // SkipEmptyParts keeps double blanks from producing empty words. Each word must fit the
        // label's width, so a long title wraps between words instead of being cut.
        for (const QString& word : title->text().split(' ', Qt::SkipEmptyParts))
            EXPECT_LE(fm.horizontalAdvance(word), title->width()) << word.toStdString();
        // Chinese titles keep the box's 30-px text.
        if (c.lan == 0) {
            EXPECT_EQ(title->font().pixelSize(), 30);
        }
    }
}

// The icon stands apart from the message in both boxes, in every language.
TEST_F(MessageBoxes, TheIconStandsApartFromTheMessage)
{
    ProgramLook look;
    for (int lan : {0, 1, 2}) {
        setLanguage(lan);
        for (bool question : {false, true}) {
            SCOPED_TRACE(testing::Message() << lan << (question ? " question" : " warning"));
            std::unique_ptr<TextBox> box(question ? static_cast<TextBox*>(new ChooseBox(LanStr(566)))
                                                  : new WarnBox(LanStr(568)));
            box->setText(LanStr(160));
            box->show();
            QLabel* icon = nullptr;
            QLabel* message = nullptr;
            // The icon is taken to be the label holding a pixmap, and the message is the label
            // showing LanStr(160).
            for (QLabel* l : box->findChildren<QLabel*>()) {
                if (!l->pixmap(Qt::ReturnByValue).isNull())
                    icon = l;
                else if (l->text() == LanStr(160))
                    message = l;
            }
            ASSERT_TRUE(icon && message);
            // right() is the icon's last pixel column, so right() + 1 is the first column past it.
            // With the icon at x = 20 and 64 px wide, right() is 83, so the message must start at
            // 96 or later.
            EXPECT_GE(message->x() - (icon->geometry().right() + 1), 12);
        }
    }
}
