// The camera pages and their live tuning, the floating exposure block, the
// camera renumbering dialog and the hardware view, in the real main window.
#include "maintfixture.h"
#include "captions.h"

#include "cameradriver/camerahost.h"
#include "cameradriver/cameraglobals.h"
#include "cameradriver/cameratexts.h"
#include "settings/advancefuncwidget.h"
#include "settings/cameraparamswidget.h"
#include "settings/hardwareconfigurationwidget.h"
#include "settings/widgetchangecamera.h"
#include "widgets/basewidgets.h"
#include "widgets/busycover.h"
#include "widgets/edit.h"
#include "widgets/modifytimewidget.h"
#include "widgets/sliderlabel.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "sqlfaults.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRegularExpression>
#include <QSlider>
#include <QVBoxLayout>
#include <memory>

using settingshost::CameraOp;

namespace {

// The camera page's index among the settings window's tab buttons, as these tests click them.
constexpr int kCameraPage = 3;

// Writes the widget's picture as a PNG named after `name`, in the directory given by
// SETTINGS_SHOT_DIR.
void saveShot(QWidget* w, const QString& name)
{
    saveScreenshot(w, QString(SETTINGS_SHOT_DIR) + "/" + name + ".png");
}

} // namespace

// Maintenance started on the camera page, with cameras of slots 0 and 1 set apart so a switch
// between them is visible in the sliders and the camera calls.
class CameraPages : public Maintenance {
protected:
    void startOnCameraPage(int lan = 1)
    {
        // Camera 2 differs from camera 1 in exposure, sharpness and gamma.
        for (int c = 0; c < 8; ++c) {
            para.expose_time[c] = 30;
            para.adjust_plus[c] = 8;
            para.sharp[c] = 50;
            para.contrast[c] = 100;
            para.gamma[c] = 100;
        }
        para.expose_time[1] = 55;
        para.sharp[1] = 20;
        para.gamma[1] = 160;
        startMaintenance(lan);
        settings().tabButtons()[kCameraPage]->click();
        // The calls made while the page opened are dropped, so each test sees only what its own
        // actions send.
        cameraCalls.clear();
    }
    CameraParamsWidget& page() { return *settings().cameraParams; }
    CameraParamsSubWidget& block() { return *page().subWidget; }
};

// Tuning writes only the edit copy, gpWParaBak, and the camera at once. The live record, gpWPara,
// keeps its value until the apply step. Leaving with No sends the saved value back to the tuned
// camera, and reopening starts again at camera 1.
TEST_F(CameraPages, TuningChangesTheEditCopyAndTheCameraAtOnce)
{
    startOnCameraPage();
    EXPECT_EQ(outSet, 0);
    // The second camera button selects slot 1: outSet and the window's selected camera both become
    // 1, and the sliders show 55 and 160.
    block().cameraButtons[1]->click();
    EXPECT_EQ(outSet, 1);
    EXPECT_EQ(window->selectedCamera, 1) << "the main area shows the camera being tuned";
    EXPECT_EQ(block().exposureSlider->value(), 55);
    EXPECT_EQ(page().slider(CameraParamsWidget::Gamma)->value(), 160);
    EXPECT_EQ(page().rows[CameraParamsWidget::Gamma].value->text(), QString("160"));
    // Only the sliders whose value changed send it, to the new camera.
    EXPECT_EQ(cameraCalls, (QStringList{op(1, CameraOp::Expose), op(1, CameraOp::Sharp), op(1, CameraOp::Gamma)}));

    cameraCalls.clear();
    // An exposure of 70 on slot 1 changes slot 1 of the edit copy only: slot 1 of the live record
    // stays 55, slot 0 stays 30, and one Expose call goes to slot 1.
    block().exposureSlider->setValue(70);
    EXPECT_EQ(gpWParaBak->expose_time[1], 70);
    EXPECT_EQ(gpWPara->expose_time[1], 55) << "the live record waits for the apply step";
    EXPECT_EQ(gpWParaBak->expose_time[0], 30);
    EXPECT_EQ(cameraCalls, QStringList{op(1, CameraOp::Expose)});
    EXPECT_EQ(block().exposureValue->text(), QString("70"));

    // Leaving with NO: camera 2 gets its saved exposure back.
    cameraCalls.clear();
    // With `answers` empty, the fixture's fallback `answer` decides exitSetup's question; Rejected
    // is the No that drops the edit.
    answer = QDialog::Rejected;
    exitSetup();
    // The single Expose call is slot 1 getting its saved 55 back.
    EXPECT_EQ(cameraCalls, QStringList{op(1, CameraOp::Expose)});
    EXPECT_EQ(gpWPara->expose_time[1], 55);

    // Reopened: camera 1 again, with its button.
    answer = QDialog::Accepted;
    // Reopening returns to slot 0 and its checked button, whatever camera was tuned last.
    open();
    EXPECT_EQ(outSet, 0);
    EXPECT_TRUE(block().cameraButtons[0]->isChecked());
    EXPECT_EQ(block().exposureSlider->value(), 30);
}

// With slot 0 as the only camera, neither the second button nor the next button moves outSet, and
// no camera call is made. The two-slot list is put back at the end.
TEST_F(CameraPages, OneCameraHasNothingToSwitch)
{
    startOnCameraPage();
    setCameraSlots({0});
    block().cameraButtons[1]->click();
    EXPECT_EQ(outSet, 0);
    emit block().nextButton->pressed();
    EXPECT_EQ(outSet, 0);
    EXPECT_TRUE(cameraCalls.isEmpty());
    setCameraSlots({0, 1});
}

// The camera answers when it has loaded its set: until then the page is
// covered, and the sliders show what it read back once it has.
TEST_F(CameraPages, RestoringTheCameraDefaults)
{
    startOnCameraPage();
    settingshost::Hooks h = settingshost::hooks();
    QList<int> asked;
    std::function<void(bool)> answer;
    // The hook keeps the slot and the done callback, so the test chooses when the camera answers
    // and with what.
    h.restoreDefaults = [&](int slot, std::function<void(bool)> done) {
        asked << slot;
        answer = done;
    };
    settingshost::install(h);
    answers = {QDialog::Rejected};
    emit block().restoreButton->clicked();
    EXPECT_TRUE(shown(527));
    EXPECT_TRUE(asked.isEmpty());

    emit block().restoreButton->clicked();
    ASSERT_EQ(asked, QList<int>{0});
    EXPECT_TRUE(BusyCover::shown(&settings())) << "covered while the camera works";
    EXPECT_EQ(block().exposureSlider->value(), 30);
    // The values the camera read back are placed in the edit copy before done(true). The page then
    // reloads its sliders from that copy (12, 3, 4), and each slider that moves sends its call to
    // slot 0.
    gpWParaBak->expose_time[0] = 12; // what the camera read back
    gpWParaBak->adjust_plus[0] = 3;
    gpWParaBak->sharp[0] = 4;
    answer(true);
    EXPECT_FALSE(BusyCover::shown(&settings()));
    EXPECT_EQ(block().exposureSlider->value(), 12);
    EXPECT_EQ(block().gainSlider->value(), 3);
    EXPECT_EQ(page().slider(CameraParamsWidget::Clarity)->value(), 4);
    EXPECT_EQ(gpWParaBak->sharp[0], 4);
    EXPECT_EQ(cameraCalls, (QStringList{op(0, CameraOp::Expose), op(0, CameraOp::Gain), op(0, CameraOp::Sharp)}))
        << "the values read back reach the camera as the sliders move";

    // Detached, the floating block is covered too.
    block().viewButton->toggle();
    ASSERT_TRUE(block().detached());
    emit block().restoreButton->clicked();
    EXPECT_TRUE(BusyCover::shown(&block()));
    answer(false);
    EXPECT_FALSE(BusyCover::shown(&block()));
    EXPECT_FALSE(BusyCover::shown(&settings()));
    block().viewButton->toggle();
}

TEST_F(CameraPages, AutomaticShadingAppliesTheExposureOfEveryView)
{
    startOnCameraPage();
    // Qt::Checked is 2, and that is the value stored. Turning automatic shading on sends an Expose
    // call to each of the eight slots, in slot order.
    settings().SetAutoWDR(Qt::Checked);
    EXPECT_EQ(gpWParaBak->auto_shading, 2) << "stored as the box delivers it";
    QStringList all;
    for (int slot = 0; slot < 8; ++slot)
        all << op(slot, CameraOp::Expose);
    EXPECT_EQ(cameraCalls, all);
}

// Starts without the maintenance hooks. With the factory box at 0, the Speed row is hidden. Two
// slots show the buttons of cameras 1 and 2 only.
TEST_F(CameraPages, FactoryRowsAndCameraButtonsShowWhenTheyApply)
{
    startShown();
    open();
    settings().advanceFunctions->boxes[advancefunctions::kFactory]->setValue(0);
    settings().tabButtons()[kCameraPage]->click();
    EXPECT_FALSE(page().slider(CameraParamsWidget::Speed)->isVisible());
    EXPECT_TRUE(block().exposureSlider->isVisible());
    EXPECT_TRUE(block().cameraButtons[1]->isVisible());
    EXPECT_FALSE(block().cameraButtons[2]->isVisible());

    // Ticked on the advanced page, not yet saved: the rows show at once.
    settings().tabButtons()[12]->click();
    // The factory box is set on the page behind tab 12 without saving, and a third slot is added;
    // back on the camera page, Speed and the third camera's button show at once.
    settings().advanceFunctions->boxes[advancefunctions::kFactory]->setValue(1);
    setCameraSlots({0, 1, 2});
    settings().tabButtons()[kCameraPage]->click();
    EXPECT_TRUE(page().slider(CameraParamsWidget::Speed)->isVisible());
    EXPECT_TRUE(block().cameraButtons[2]->isVisible()) << "a third camera shows its button";
    EXPECT_FALSE(block().cameraButtons[3]->isVisible());
    // Back to two slots, the third button stays shown after the page is visited again.
    setCameraSlots({0, 1});
    settings().tabButtons()[12]->click();
    settings().tabButtons()[kCameraPage]->click();
    EXPECT_TRUE(block().cameraButtons[2]->isVisible()) << "never hidden again";

    // The speed is stored by the page itself.
    page().slider(CameraParamsWidget::Speed)->setValue(7);
    settings().storePages();
    EXPECT_EQ(gpWParaBak->capture_speed, 7);
}

// Toggled, the block becomes a window at a fixed place and size. The main stack switches to index
// 0, the camera views. The previous and next buttons appear, and the exposure panel reads the edit
// copy. Toggled back, the block returns to the top of the page's column at its old size. The main
// stack goes back to index 1, and the previous button is hidden again.
TEST_F(CameraPages, TheExposureBlockFloatsOverTheViews)
{
    startOnCameraPage();
    auto* column = qobject_cast<QVBoxLayout*>(page().layout());
    const QSize attached = block().size();
    EXPECT_FALSE(block().previousButton->isVisible());

    block().viewButton->toggle();
    EXPECT_TRUE(block().isWindow());
    EXPECT_TRUE(block().isVisible());
    EXPECT_EQ(block().pos(), QPoint(342, 653));
    EXPECT_EQ(block().size(), QSize(1105, 325));
    EXPECT_EQ(window->mainStack->currentIndex(), 0) << "the camera views show behind it";
    EXPECT_TRUE(block().previousButton->isVisible() && block().nextButton->isVisible());
    EXPECT_TRUE(camerahost::exposurePanelVisible()) << "the exposure setter reads the edit copy";
    saveShot(&block(), "camera-block-floating-en");

    // With two cameras, next stops at slot 1 and previous stops at slot 0; neither wraps around.
    emit block().nextButton->pressed();
    EXPECT_EQ(outSet, 1);
    emit block().nextButton->pressed();
    EXPECT_EQ(outSet, 1) << "no wrap past the last open camera";
    emit block().previousButton->pressed();
    emit block().previousButton->pressed();
    EXPECT_EQ(outSet, 0);

    block().viewButton->toggle();
    EXPECT_FALSE(block().isWindow());
    EXPECT_EQ(block().parentWidget(), &page());
    EXPECT_EQ(column->indexOf(&block()), 0) << "back at the top of the page";
    EXPECT_EQ(block().size(), attached);
    EXPECT_EQ(window->mainStack->currentIndex(), 1);
    EXPECT_FALSE(block().previousButton->isVisible());
    EXPECT_FALSE(camerahost::exposurePanelVisible());
}

// The tune button switches the main stack to the camera views and opens the renumbering dialog
// over them.
TEST_F(CameraPages, TheTuneButtonOpensTheRenumberingDialog)
{
    startOnCameraPage();
    emit block().tuneButton->clicked();
    EXPECT_EQ(window->mainStack->currentIndex(), 0);
    EXPECT_TRUE(window->cameraOrderDialog->isVisible());
    saveShot(window->cameraOrderDialog, "renumbering-en");
}

// The result is the number at the earliest position that occurs again later. It is not the number
// whose second copy comes first. For "3 1 1 3", the 0-based numbers {2, 0, 0, 2} give 2, although
// the pair of 0s closes earlier.
TEST(Renumbering, TheFirstRepeatedNumber)
{
    struct Case {
        const char* shown; // as the combo boxes show the numbers
        std::vector<int> numbers;
        int repeated; // 0-based, -1 for none
    };
    const Case cases[] = {
        {"2 2 1", {1, 1, 0}, 1},
        {"1 2 1", {0, 1, 0}, 0},
        {"1 2 3", {0, 1, 2}, -1},
        {"3 1 1 3", {2, 0, 0, 2}, 2},
        {"1", {0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(WidgetChangeCamera::firstRepeated(c.numbers.data(), int(c.numbers.size())), c.repeated);
    }
}

// With two cameras the dialog has two combo boxes. Their entries are numbered from 1, so index 1
// reads as camera 2. A repeated number keeps the dialog open and names the number as shown.
// Swapping the numbers stores the swapped order in gCamNO and calls shutDown once; the counter
// replaces shutDown here.
TEST_F(CameraPages, RenumberingStoresTheNewOrderThenAsksToPowerOff)
{
    startOnCameraPage();
    WidgetChangeCamera& dialog = *window->cameraOrderDialog;
    int shutDowns = 0;
    dialog.shutDown = [&] { ++shutDowns; };
    dialog.show();
    ASSERT_TRUE(dialog.combos[0] && dialog.combos[1]);
    EXPECT_FALSE(dialog.combos[2]);
    EXPECT_EQ(dialog.combos[0]->itemText(1), LanStr(394, 1).arg(2));
    EXPECT_EQ(dialog.okButton->geometry(), QRect(30, 490, 490, 50));

    // Both combo boxes at index 0: the box names number 1, and nothing is stored.
    dialog.combos[1]->setCurrentIndex(0);
    emit dialog.okButton->clicked();
    EXPECT_TRUE(boxes.last().contains(LanStr(361, 1).arg(1)));
    EXPECT_TRUE(dialog.isVisible()) << "the operator mends the numbers";
    EXPECT_EQ(shutDowns, 0);

    dialog.combos[0]->setCurrentIndex(1);
    emit dialog.okButton->clicked();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(gCamNO[0], 1);
    EXPECT_EQ(gCamNO[1], 0);
    EXPECT_EQ(shutDowns, 1);
}

// The disk refuses the new numbers: the operator is told, nothing moves in
// memory and the power-off question is not asked; once the disk takes
// writes again the same choice is saved and asks it.
TEST_F(CameraPages, ARenumberingTheDiskRefusesStopsBeforeThePowerOffQuestion)
{
    startOnCameraPage();
    WidgetChangeCamera& dialog = *window->cameraOrderDialog;
    int shutDowns = 0;
    dialog.shutDown = [&] { ++shutDowns; };
    // query_only on the serial connection makes SQLite refuse every write, so the save of the new
    // order fails. The earlier count of "Save SN" journal rows shows whether anything was
    // journaled as saved.
    QSqlQuery serials(QSqlDatabase::database(QLatin1String(kSerialConnection)));
    ASSERT_TRUE(serials.exec("PRAGMA query_only=1"));
    dialog.show();
    dialog.combos[0]->setCurrentIndex(1);
    dialog.combos[1]->setCurrentIndex(0);
    boxes.clear();
    const int savedBefore = storedRecords().filter(QRegularExpression("^Save SN")).size();
    emit dialog.okButton->clicked();
    EXPECT_EQ(shutDowns, 0);
    EXPECT_TRUE(shown(cameratext::kSerialsNotSaved));
    EXPECT_EQ(gCamNO[0], 0) << "memory keeps the binding on disk";
    EXPECT_EQ(gCamNO[1], 1);
    EXPECT_FALSE(dialog.isVisible()) << "the operator is back at the settings";
    const QStringList journal = storedRecords();
    EXPECT_TRUE(journal.contains(LanStr(cameratext::kSerialsNotSaved)));
    EXPECT_EQ(journal.filter(QRegularExpression("^Save SN")).size(), savedBefore) << "nothing journaled as saved";

    ASSERT_TRUE(serials.exec("PRAGMA query_only=0"));
    // The combo boxes are not set again: the second OK relies on the dialog keeping the swapped
    // choice from before.
    dialog.show();
    emit dialog.okButton->clicked();
    EXPECT_EQ(shutDowns, 1);
    EXPECT_EQ(gCamNO[0], 1);
    EXPECT_EQ(gCamNO[1], 0);
    EXPECT_GT(storedRecords().filter(QRegularExpression("^Save SN")).size(), savedBefore);
}

// "SN.db" could not be read at the start: a lock another connection held
// past the busy timeout, or a damaged page under a stored serial. The views
// may then show the cameras in the order found, and a renumbering saved
// from the camera page would write that order over the binding on disk: it
// is refused, the operator told and the journal keeps it, and "SN.db" is as
// it was, also once the lock has ended. A start that reads it lifts the hold.
TEST_F(CameraPages, ARenumberingIsRefusedWhileTheStoredBindingIsUnread)
{
    // Runs once per fault. beforeWindow writes two stored serials into SN.db before the window
    // starts. In the Damaged case, the slot 1 serial is written with sqlfaults::spillingValue so
    // that a page under it can be damaged later.
    enum Fault { Locked, Damaged };
    for (Fault fault : {Locked, Damaged}) {
        SCOPED_TRACE(fault == Locked ? "locked past the busy timeout" : "damaged page");
        beforeWindow = [fault] {
            OpenSqlite("serials", "SN.db");
            QSqlQuery q(QSqlDatabase::database("serials"));
            q.exec("update sysparam set value='SERIAL-STORED-B' where name='serialNB0'");
            q.prepare("update sysparam set value=? where name='serialNB1'");
            q.addBindValue(fault == Damaged ? sqlfaults::spillingValue("SERIAL-STORED-A", "#serial1#")
                                            : QString("SERIAL-STORED-A"));
            q.exec();
            CloseSqlite("serials");
        };
        answers = {QDialog::Rejected}; // no camera found: the stored serials are kept
        startOnCameraPage();
        ASSERT_FALSE(serialSavesHeld());
        ASSERT_EQ(QByteArray(gSerialNB[0]), QByteArray("SERIAL-STORED-B"));

        // The start-up's read of the parameters and the binding, with the fault.
        QSqlDatabase serials = QSqlDatabase::database(QLatin1String(kSerialConnection));
        // Locked: the serial connection waits only 50 milliseconds, and an exclusive lock from
        // another connection outlasts that, so the read gives up. Damaged: the page holding the
        // marker is spoiled while the connection is closed. Either way LoadDatafromFile then fails
        // to read the binding.
        std::unique_ptr<sqlfaults::Lock> lock;
        if (fault == Damaged) {
            serials.close();
            ASSERT_TRUE(sqlfaults::damagePageHolding("SN.db", "#serial1#"));
            ASSERT_TRUE(serials.open());
        } else {
            ASSERT_TRUE(QSqlQuery(serials).exec("PRAGMA busy_timeout=50"));
            lock = std::make_unique<sqlfaults::Lock>("SN.db", sqlfaults::Lock::Exclusive);
            ASSERT_TRUE(lock->held());
        }
        gpWPara->LoadDatafromFile();
        lock.reset(); // the lock ends; memory still holds no binding read from disk
        ASSERT_TRUE(serialSavesHeld());
        // Events are run before counting, so whatever the failed read queued is already in the
        // counts taken next; a later +1 then belongs to the refusal alone.
        QCoreApplication::processEvents();
        const QString unread = LanStr(kLanSerialsUnread);
        const int toldBefore = boxes.filter(unread).size();
        const int journaledBefore = storedRecords().filter(unread).size();
        // The file's bytes are kept to prove the refusal wrote nothing, including after the lock
        // has ended.
        const QByteArray onDisk = fileText("SN.db");

        WidgetChangeCamera& dialog = *window->cameraOrderDialog;
        int shutDowns = 0;
        dialog.shutDown = [&] { ++shutDowns; };
        // The same swap as in the tests above, but now refused by the hold. There is no power-off
        // question, one more box and one more journal row, and no disk-failure box. The file keeps
        // the same bytes, and the stored serial and order stay in memory.
        emit block().tuneButton->clicked();
        ASSERT_TRUE(dialog.isVisible());
        dialog.combos[0]->setCurrentIndex(1);
        dialog.combos[1]->setCurrentIndex(0);
        emit dialog.okButton->clicked();
        QCoreApplication::processEvents();
        EXPECT_EQ(shutDowns, 0) << "no power-off question without a saved binding";
        EXPECT_EQ(boxes.filter(unread).size(), toldBefore + 1) << "told";
        EXPECT_EQ(storedRecords().filter(unread).size(), journaledBefore + 1) << "journaled";
        EXPECT_FALSE(shown(cameratext::kSerialsNotSaved)) << "refused by the hold, not by the disk";
        EXPECT_EQ(fileText("SN.db"), onDisk) << "SN.db unchanged";
        EXPECT_EQ(QByteArray(gSerialNB[0]), QByteArray("SERIAL-STORED-B"));
        EXPECT_EQ(gCamNO[0], 0);
        EXPECT_EQ(gCamNO[1], 1);

        // Read whole again (a new file in place of the damaged one): saves go through.
        serials.close();
        // A fresh serial database replaces the damaged file. Loading it reads the binding, which
        // lifts the hold; nextCase then resets for the next fault.
        QFile::remove("SN.db");
        ASSERT_TRUE(CreateSerialDatabase("SN.db"));
        ASSERT_TRUE(serials.open());
        gpWPara->LoadDatafromFile();
        EXPECT_FALSE(serialSavesHeld());
        nextCase();
    }
}

// Reading conf.txt splits each line at tabs. The list keeps every line in order, duplicates
// included, and skips the blank one. Underscores become spaces in both names and values; a line
// with no tab, or an empty field after the first tab, gets an empty value. The map keeps the raw
// name, Camera_Model, with the spaced value, and the last Count wins, 9 over 4.
TEST_F(Maintenance, HardwareConfigurationView)
{
    putFile("conf.txt", "Camera_Model\tUSB_3.0\nSpare\n\nCount\t4\nKey\t\tword\nCount\t9\n");
    startMaintenance();
    HardwareConfigurationWidget view;
    QList<QPair<QString, QString>> list;
    HardwareConfigurationWidget::loadConfiguration(list);
    EXPECT_EQ(list, (QList<QPair<QString, QString>>{
                        {"Camera Model", "USB 3.0"}, {"Spare", ""}, {"Count", "4"}, {"Key", ""}, {"Count", "9"}}));
    QMap<QString, QString> map;
    HardwareConfigurationWidget::loadConfiguration(map);
    EXPECT_EQ(map.value("Camera_Model"), QString("USB 3.0"));
    EXPECT_EQ(map.value("Count"), QString("9"));

    // Each row is a label pair in the view's grid. The first value is styled yellow and the second
    // cyan, and the count label is the value cell of the last Count row, row 4.
    auto cell = [&](int row, int column) {
        return qobject_cast<QLabel*>(view.grid->itemAtPosition(row, column)->widget());
    };
    EXPECT_EQ(cell(0, 0)->text(), QString("Camera Model"));
    EXPECT_TRUE(cell(0, 1)->styleSheet().contains("yellow"));
    EXPECT_TRUE(cell(1, 1)->styleSheet().contains("cyan"));
    ASSERT_EQ(view.countLabel, cell(4, 1)) << "the last Count row";
    view.show();
    // The count shows 0 without a camera back-end, and numCamera once gCameraID is V4l2; the
    // global is put back afterwards.
    EXPECT_EQ(view.countLabel->text(), QString("0")) << "no camera back-end";
    view.hide();
    const int backend = gCameraID;
    gCameraID = kCameraV4l2;
    view.show();
    EXPECT_EQ(view.countLabel->text(), QString::number(numCamera));
    gCameraID = backend;

    // The settings window gives way to the window's view and comes back.
    settings().SlotShowHardwareConfigurationWidget();
    EXPECT_FALSE(settings().isVisible());
    EXPECT_TRUE(window->hardwareConfigWidget->isVisible());
    emit window->hardwareConfigWidget->confirmButton->clicked();
    EXPECT_FALSE(window->hardwareConfigWidget->isVisible());
    EXPECT_TRUE(settings().isVisible());
}

// Pictures in English, then Chinese. The factory box is set so the camera page shows its factory
// rows, and the page at tab 4 and the clock dialog are saved too.
TEST_F(CameraPages, Screenshots)
{
    for (int lan : {1, 0}) {
        startOnCameraPage(lan);
        settings().advanceFunctions->boxes[advancefunctions::kFactory]->setValue(1);
        settings().tabButtons()[12]->click();
        settings().tabButtons()[kCameraPage]->click();
        saveShot(&settings(), lan ? "camera-page-en" : "camera-page-zh");
        settings().tabButtons()[4]->click();
        saveShot(&settings(), lan ? "camera-functions-en" : "camera-functions-zh");
        settings().clockDialog->editor()->ShowDateTime();
        saveShot(settings().clockDialog, lan ? "clock-dialog-en" : "clock-dialog-zh");
        nextCase();
    }
}

// Cameras in slots 0 and 2 (the camera of slot 1 did not open): the dialog
// lists two views and binds each to the slot of the number chosen.
TEST_F(CameraPages, RenumberingWithAGapInTheSlotsKeepsEachCameraInItsSlot)
{
    startOnCameraPage();
    setCameraSlots({0, 2});
    WidgetChangeCamera dialog;
    dialog.shutDown = [] {};
    ASSERT_TRUE(dialog.combos[1]);
    EXPECT_FALSE(dialog.combos[2]);

    emit dialog.okButton->clicked();
    EXPECT_EQ(gCamNO[0], 0);
    EXPECT_EQ(gCamNO[2], 2) << "OK without a change keeps the camera of slot 2 there";

    dialog.combos[0]->setCurrentIndex(1);
    emit dialog.okButton->clicked();
    EXPECT_TRUE(boxes.last().contains(LanStr(361, 1).arg(2))) << "the number as the boxes show it";
    dialog.combos[1]->setCurrentIndex(0);
    emit dialog.okButton->clicked();
    EXPECT_EQ(gCamNO[0], 2);
    EXPECT_EQ(gCamNO[2], 0);
}
