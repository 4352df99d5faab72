// An NG while the settings window holds unsaved edits: the alarm's outputs
// are set in the pass and the alarm takes the screen; the edits are asked
// about from the event loop after it, never saved nor dropped unasked.
// Edits that cannot be saved then come back at the next opening.
#include "maintfixture.h"

#include "monitor/optionbar.h"
#include "platform/host.h"
#include "settings/cameraparamswidget.h"
#include "settings/customionamewidget.h"
#include "settings/hardwareconfigurationwidget.h"
#include "settings/ioparamswidget.h"
#include "settings/maintenance.h"
#include "settings/systemparamswidget.h"
#include "settings/widgetchangecamera.h"
#include "widgets/basewidgets.h"
#include "widgets/valuerows.h"

#include <QSlider>

namespace {
constexpr int kCameraPage = 3;
using settingshost::CameraOp;
} // namespace

class AlarmEdits : public Maintenance {
protected:
    // Detection on the mold step; the settings window open with the area
    // and camera 1's exposure edited, nothing saved.
    void editedBeforeTheAlarm()
    {
        moldOnly();
        para.is_psw_used = 0;
        para.minimum_area = 100;
        para.expose_time[0] = 30;
        startMaintenance();
        watchStep(1);
        settings().systemParams->areaRow.slider->setValue(432);
        settings().tabButtons()[kCameraPage]->click();
        settings().cameraParams->subWidget->exposureSlider->setValue(70);
        ASSERT_EQ(gpWPara->expose_time[0], 30);
        boxInPass.clear();
        onDialog = [this](QDialog&) {
            boxInPass << host::PassScope::active();
            return -1; // answered and noted as every box
        };
        cameraCalls.clear();
        boxes.clear();
    }
    // An NG cycle: the alarm, its outputs and the screen, all in the pass.
    void ngInThePass()
    {
        moldCycle(false);
        ASSERT_EQ(window->displayState, 2);
        EXPECT_TRUE(out(0)) << "clamp prohibited in the pass";
        EXPECT_TRUE(out(2)) << "alarm on in the pass";
        EXPECT_FALSE(settingsShown()) << "the alarm takes the screen";
        EXPECT_TRUE(boxes.isEmpty()) << "nothing asked inside the pass";
        EXPECT_TRUE(cameraCalls.isEmpty()) << "no camera call inside the pass";
        EXPECT_EQ(gpWPara->minimum_area, 100) << "nothing applied unasked";
    }
    static void afterThePass() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    QList<bool> boxInPass;
};

TEST_F(AlarmEdits, TheEditsAreAskedAboutAfterThePass)
{
    for (bool save : {true, false}) {
        SCOPED_TRACE(save ? "Yes" : "No");
        if (!save)
            nextCase();
        editedBeforeTheAlarm();
        ngInThePass();

        answers = {save ? QDialog::Accepted : QDialog::Rejected};
        afterThePass();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" / ").toStdString();
        EXPECT_TRUE(boxes[0].contains(LanStr(234)));
        EXPECT_EQ(boxInPass, QList<bool>{false}) << "asked once, from the event loop";
        EXPECT_EQ(gpWPara->minimum_area, save ? 432 : 100);
        EXPECT_EQ(gpWPara->expose_time[0], save ? 70 : 30);
        EXPECT_EQ(gpWParaBak->minimum_area, gpWPara->minimum_area) << "nothing left half-kept";
        EXPECT_TRUE(cameraCalls.contains(op(0, CameraOp::Expose))) << "the camera runs what is in force";
        EXPECT_EQ(storedRecords().filter(LanStr(235)).size(), save ? 1 : 0);
        EXPECT_EQ(window->displayState, 2) << "the alarm stands";
        EXPECT_TRUE(out(0));
        EXPECT_TRUE(out(2));
        EXPECT_FALSE(settingsShown());

        afterThePass();
        EXPECT_EQ(boxes.size(), 1) << "asked once";
    }
}

TEST_F(AlarmEdits, EditsThatCannotBeSavedComeBackAtTheNextOpening)
{
    editedBeforeTheAlarm();
    ngInThePass();
    refuseParamWrites(true);
    answers = {QDialog::Accepted};
    afterThePass();
    refuseParamWrites(false);
    EXPECT_TRUE(shown(maintenance::kRowParamsNotSaved));
    EXPECT_TRUE(shown(SystemSettingWidget::kRowEditsKept)) << "the operator learns where his edits are";
    EXPECT_TRUE(storedRecords().contains(LanStr(SystemSettingWidget::kRowEditsKept)));
    EXPECT_EQ(gpWPara->minimum_area, 100);
    EXPECT_EQ(cameraCalls, QStringList{op(0, CameraOp::Expose)}) << "away from the window the saved exposure";
    EXPECT_TRUE(out(0));

    // The part taken out, the alarm cleared; the settings opened again.
    edge(1);
    ASSERT_TRUE(trained());
    newFrames(true, true);
    ASSERT_NE(window->displayState, 2);
    cameraCalls.clear();
    boxes.clear();
    window->OptBtnsToggledSlot(OptionBar::Settings, true);
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(settings().systemParams->areaRow.slider->value(), 432);
    EXPECT_EQ(settings().cameraParams->subWidget->exposureSlider->value(), 70);
    EXPECT_EQ(cameraCalls, QStringList{op(0, CameraOp::Expose)}) << "the camera shows the edit again";
    answers = {QDialog::Accepted};
    exitSetup();
    EXPECT_EQ(gpWPara->minimum_area, 432);
    EXPECT_EQ(gpWPara->expose_time[0], 70);

}

// The renumbering dialog comes back to the settings window, but not over
// an alarm: the window is left there, and its edits asked about.
TEST_F(AlarmEdits, ARenumberingEndedDuringAnAlarmAsksAboutTheEdits)
{
    editedBeforeTheAlarm();
    emit settings().cameraParams->subWidget->tuneButton->clicked();
    WidgetChangeCamera& dialog = *window->cameraOrderDialog;
    ASSERT_TRUE(dialog.isVisible());
    moldCycle(false);
    ASSERT_EQ(window->displayState, 2);
    afterThePass();
    EXPECT_TRUE(boxes.isEmpty()) << "the dialog is still open";

    answers = {QDialog::Accepted, QDialog::Rejected}; // save the edits; no power-off
    emit dialog.okButton->clicked();
    ASSERT_TRUE(settle());
    ASSERT_EQ(boxes.size(), 2) << boxes.join(" / ").toStdString();
    EXPECT_TRUE(boxes[0].contains(LanStr(234)));
    EXPECT_TRUE(boxes[1].contains(LanStr(291)));
    EXPECT_EQ(gpWPara->minimum_area, 432);
    EXPECT_FALSE(settingsShown()) << "the alarm keeps the camera views";
    EXPECT_TRUE(out(0));
}

// The other hides that come back to the window do not come back over an
// alarm that came meanwhile: the window is left there, its edits asked about.
TEST_F(AlarmEdits, AReturnAfterAnAlarmAsksAboutTheEdits)
{
    struct Case {
        const char* name;
        std::function<void()> leave, back;
    };
    const Case cases[] = {
        {"IO names", [this] { settings().ioParams->ioNameButton->click(); },
         [this] { window->customIONameWidget->confirmButton->click(); }},
        {"hardware view", [this] { settings().SlotShowHardwareConfigurationWidget(); },
         [this] { emit window->hardwareConfigWidget->confirmButton->clicked(); }},
        {"floating panel", [this] { settings().cameraParams->subWidget->viewButton->toggle(); },
         [this] { settings().cameraParams->subWidget->viewButton->toggle(); }},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first)
            nextCase();
        first = false;
        editedBeforeTheAlarm();
        c.leave();
        ASSERT_FALSE(settings().isVisible());
        moldCycle(false);
        ASSERT_EQ(window->displayState, 2);
        afterThePass();
        EXPECT_TRUE(boxes.isEmpty()) << "the view still comes back to its window";

        answers = {QDialog::Accepted};
        c.back();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" / ").toStdString();
        EXPECT_TRUE(boxes[0].contains(LanStr(234)));
        EXPECT_EQ(gpWPara->minimum_area, 432);
        EXPECT_FALSE(settings().isVisible()) << "the alarm keeps the camera views";
        EXPECT_FALSE(settingsShown());
        EXPECT_TRUE(out(0));
        EXPECT_TRUE(out(2));
    }
}
