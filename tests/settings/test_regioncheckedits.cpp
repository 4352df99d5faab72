// The region check after sampling leaves the settings window: the operator
// is asked about his unsaved edits first, as on every way out; edits that
// cannot be saved keep the window, and the sampling ends as after a refused
// check (trained, the clamp prohibited until a judged frame).
#include "maintfixture.h"

#include "monitor/cycletexts.h"
#include "settings/maintenance.h"
#include "settings/systemparamswidget.h"
#include "widgets/valuerows.h"

#include <QSlider>

class RegionCheckEdits : public Maintenance {
protected:
    // Sampling done with the settings window open and edited.
    void sampledWithEdits()
    {
        para.is_psw_used = 0;
        para.minimum_area = 100;
        startMaintenance();
        settings().systemParams->areaRow.slider->setValue(432);
        window->runState = 2;
        boxes.clear();
    }
};

TEST_F(RegionCheckEdits, TheEditsAreAskedAboutBeforeTheRegionCheckOpens)
{
    sampledWithEdits();
    answers = {QDialog::Accepted}; // save the edits
    window->CheckArea(false);
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" / ").toStdString();
    EXPECT_TRUE(boxes[0].contains(LanStr(234)));
    EXPECT_EQ(gpWPara->minimum_area, 432);
    EXPECT_FALSE(settingsShown());
    EXPECT_EQ(window->displayState, 3) << "the region check is open";
    EXPECT_TRUE(gFromTrain);
}

TEST_F(RegionCheckEdits, EditsThatCannotBeSavedKeepTheWindow)
{
    sampledWithEdits();
    refuseParamWrites(true);
    answers = {QDialog::Accepted};
    window->CheckArea(false);
    refuseParamWrites(false);
    EXPECT_TRUE(shown(maintenance::kRowParamsNotSaved));
    EXPECT_TRUE(settingsShown() && settings().isVisible()) << "the edits stay for another try";
    EXPECT_EQ(settings().systemParams->areaRow.slider->value(), 432);
    EXPECT_EQ(gpWPara->minimum_area, 100);
    EXPECT_EQ(window->runState, 1) << "the sampling ends as after a refused check";
    EXPECT_FALSE(gFromTrain);
    EXPECT_TRUE(storedRecords().contains(LanStr(cycletext::kRegionCheckRefused)));
    EXPECT_TRUE(settle());
}
