// What the operator reads every day in the settings window, in every
// language: the tab names line up and the selected tab keeps its icon, the
// maintenance buttons of a row share one height, and a changed password is
// confirmed, not warned about.
#include "maintfixture.h"

#include "captions.h"
#include "settings/advancefuncwidget.h"
#include "settings/ioparamswidget.h"
#include "settings/iowidget.h"
#include "settings/systemfunctionswidget.h"
#include "widgets/keyboards.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

namespace {

// Page indices into tabButtons(), used only to pick which tab to click, so they must follow the
// order of the tab buttons.
constexpr int kCameraPage = 3;
constexpr int kAdvancedFunctionsPage = 12;

// Where a tab button starts its text.
int textStart(QPushButton* b)
{
    // The option is built from the button itself, with its own text, so the style places the
    // contents rectangle as it would when painting; its left edge is where the text starts.
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).left();
}

// The mean lightness of the opaque pixels of a picture.
int meanLightness(const QImage& img)
{
    // Accumulates in long so that a large icon's lightness sum cannot overflow an int.
    long sum = 0, n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Only pixels with alpha above 128 count, so the icon's transparent margin does not
            // pull the mean toward the colour stored in empty pixels.
            if (c.alpha() > 128) {
                sum += c.lightness();
                ++n;
            }
        }
    // A picture with no opaque pixel yields -1.
    return n ? int(sum / n) : -1;
}

} // namespace

TEST_F(Maintenance, TheTabNamesLineUpAndTheSelectedTabKeepsItsIcon)
{
    // Each language 0, 1 and 2 runs on a freshly started maintenance window, and nextCase() closes
    // the case at the end of the loop.
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        startMaintenance(lan);
        const QVector<QPushButton*>& tabs = settings().tabButtons();
        // The camera tab is selected first, so the checked tab's style is in effect while the text
        // starts are compared.
        settings().tabButtons()[kCameraPage]->click();
        QCoreApplication::processEvents();
        // Tab 0 is the reference, and only visible tabs are compared, because a hidden button has
        // no laid-out geometry.
        const int start = textStart(tabs[0]);
        for (QPushButton* b : tabs)
            if (b->isVisible())
                EXPECT_EQ(textStart(b), start) << b->text().toStdString();
        EXPECT_TRUE(clippedCaptions(&settings()).isEmpty());

        // The checked tab is dark: its icon is drawn light on it, the others stay dark.
        const QColor checkedBackground("#656263");
        // The icon is the first QLabel child found under each tab button.
        QLabel* selectedIcon = tabs[kCameraPage]->findChild<QLabel*>();
        QLabel* otherIcon = tabs[0]->findChild<QLabel*>();
        ASSERT_TRUE(selectedIcon && otherIcon);
        // The background lightness is (0x65 + 0x62) / 2 = 99, so the selected icon passes only if
        // its mean is below 19 or above 179, that is, clearly set off from the dark tab.
        const int selected = meanLightness(selectedIcon->pixmap(Qt::ReturnByValue).toImage());
        EXPECT_GT(std::abs(selected - checkedBackground.lightness()), 80) << selected;
        // A mean below 160 counts as dark for an unselected tab.
        EXPECT_LT(meanLightness(otherIcon->pixmap(Qt::ReturnByValue).toImage()), 160);
        tabs[0]->click();
        QCoreApplication::processEvents();
        // The camera tab's label is checked again after leaving that tab, so the test catches an
        // icon that turns light but never back.
        EXPECT_LT(meanLightness(selectedIcon->pixmap(Qt::ReturnByValue).toImage()), 160) << "dark again off the tab";
        nextCase();
    }
}

TEST_F(Maintenance, TheMaintenanceButtonsOfARowShareOneHeight)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        startMaintenance(lan);
        // The advanced functions page is shown so its buttons are laid out before their heights
        // and positions are read.
        settings().tabButtons()[kAdvancedFunctionsPage]->click();
        QCoreApplication::processEvents();
        AdvanceFuncWidget& page = *settings().advanceFunctions;
        for (QPushButton* b : {page.updateButton, page.timeButton, page.exportButton, page.factoryResetButton}) {
            EXPECT_EQ(b->height(), page.calibrationButton->height()) << b->text().toStdString();
            // Update and time are expected on calibration's row, while export and factory reset
            // are expected on export's row, so export is compared with itself.
            EXPECT_EQ(b->y(), b == page.updateButton || b == page.timeButton ? page.calibrationButton->y()
                                                                               : page.exportButton->y());
        }
        EXPECT_TRUE(clippedCaptions(&page).isEmpty());
        nextCase();
    }
}

TEST_F(Maintenance, AChangedPasswordIsConfirmedNotWarned)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        startMaintenance(lan);
        SystemFunctionsWidget* page = settings().systemFunctions;
        // Both fields match, so this change is accepted.
        page->newPassword->setText("98765");
        page->confirmPassword->setText("98765");
        // Clearing boxes first means only the message boxes raised by this click are counted.
        boxes.clear();
        // Emitting clicked runs the handler directly, without needing the button to be on screen.
        emit page->changePasswordButton->clicked();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(LanStr(279))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(LanStr(566))) << "titled as a confirmation";
        EXPECT_FALSE(boxes[0].contains(LanStr(568))) << "not as a warning";

        // A refused change still warns.
        page->newPassword->setText("1");
        page->confirmPassword->setText("2");
        boxes.clear();
        emit page->changePasswordButton->clicked();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(LanStr(568)));
        nextCase();
    }
}

// The multi-detection window's step count stands clear of its arrow.
TEST_F(Maintenance, TheStepCountStandsClearOfItsArrow)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        // This is called before startMaintenance, so the window is built from the changed
        // parameters.
        setFourDetectionSteps(para);
        startMaintenance(lan);
        settings().changeWidget(9);
        settings().ioParams->customIOButton->click();
        IOWidget& io = *settings().multiDetectIO;
        ASSERT_TRUE(io.isVisible());
        QComboBox* box = io.stepCountBox;
        // Polishing applies the style sheet's font and padding before anything is measured.
        box->ensurePolished();
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.subControls = QStyle::SC_All;
        // The edit field's width is the room left beside the drop-down arrow.
        const int room = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
        const QFontMetrics m(box->font());
        for (int i = 0; i < box->count(); ++i)
            EXPECT_LE(m.horizontalAdvance(box->itemText(i)) + 4, room) << box->itemText(i).toStdString();
        EXPECT_TRUE(clippedCaptions(&io).isEmpty()) << clippedCaptions(&io).join(" | ").toStdString();
        // The multi-detection window is hidden so the next language starts with it closed.
        io.hide();
        nextCase();
    }
}
