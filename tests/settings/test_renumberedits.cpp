// The camera renumbering ends in the power-off question over the settings
// window it came from: a "No" leaves the operator there with his unsaved
// edits, a "Yes" asks about them as every other way out does.
#include "maintfixture.h"

#include "cameradriver/cameraglobals.h"
#include "settings/cameraparamswidget.h"
#include "settings/iofunctionswidget.h"
#include "settings/systemparamswidget.h"
#include "settings/widgetchangecamera.h"
#include "widgets/basewidgets.h"
#include "widgets/valuerows.h"

#include <QSlider>

namespace {
constexpr int kCameraPage = 3;
constexpr int kIOFunctionsPage = 10;
} // namespace

class RenumberEdits : public Maintenance {
protected:
    // Two pages edited, nothing stored; then the camera page's tune button
    // and two cameras swapped in the dialog.
    void renumberWithEdits(int lan)
    {
        para.minimum_area = 100;
        para.enable_stop_mold = 0;
        startMaintenance(lan);
        settings().systemParams->areaRow.slider->setValue(432);
        settings().changeWidget(kIOFunctionsPage);
        stopClampBox()->setChecked(true);
        settings().tabButtons()[kCameraPage]->click();
        emit settings().cameraParams->subWidget->tuneButton->clicked();
        ASSERT_TRUE(dialog().isVisible());
        ASSERT_FALSE(settingsShown()) << "the views show behind the dialog";
        dialog().combos[0]->setCurrentIndex(1);
        dialog().combos[1]->setCurrentIndex(0);
        boxes.clear();
    }
    WidgetChangeCamera& dialog() { return *window->cameraOrderDialog; }
    CheckBox* stopClampBox() { return settings().ioFunctions->boxes[0]; }
};

TEST_F(RenumberEdits, ARefusedPowerOffKeepsTheWindowAndItsEdits)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        renumberWithEdits(lan);
        answers = {QDialog::Rejected}; // "Be sure to turn off the power?"
        emit dialog().okButton->clicked();
        ASSERT_TRUE(settle());
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" / ").toStdString();
        EXPECT_TRUE(boxes[0].contains(LanStr(291, lan)));
        EXPECT_FALSE(dialog().isVisible());
        EXPECT_TRUE(settingsShown() && settings().isVisible()) << "No leaves the operator where he was";
        EXPECT_EQ(settings().systemParams->areaRow.slider->value(), 432) << "the edits are still on the pages";
        EXPECT_TRUE(stopClampBox()->isChecked());
        EXPECT_EQ(gpWPara->minimum_area, 100) << "and not saved";
        EXPECT_TRUE(testenv::commands().lines().isEmpty());
        EXPECT_EQ(gCamNO[0], 1) << "the new numbers are stored all the same";
        EXPECT_EQ(gCamNO[1], 0);

        // Left the usual way, the edits are asked about and saved.
        answers = {QDialog::Accepted};
        exitSetup();
        EXPECT_EQ(gpWPara->minimum_area, 432);
        EXPECT_EQ(gpWPara->enable_stop_mold, 1);
        nextCase();
    }
}

TEST_F(RenumberEdits, APowerOffAsksAboutTheEditsFirst)
{
    renumberWithEdits(1);
    // Power off, save the edits, then no restart but power-off.
    answers = {QDialog::Accepted, QDialog::Accepted, QDialog::Rejected};
    emit dialog().okButton->clicked();
    ASSERT_TRUE(settle());
    ASSERT_EQ(boxes.size(), 3) << boxes.join(" / ").toStdString();
    EXPECT_TRUE(boxes[0].contains(LanStr(291, 1)));
    EXPECT_TRUE(boxes[1].contains(LanStr(234, 1))) << "the unsaved edits are asked about";
    EXPECT_TRUE(boxes[2].contains(LanStr(293, 1)));
    EXPECT_EQ(gpWPara->minimum_area, 432);
    EXPECT_EQ(testenv::commands().lines(), QStringList{"init 0"});
}
