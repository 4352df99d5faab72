// The region editor in the real main window (two demonstration cameras, no
// board): entering and leaving editing, saving with its question and change
// records, the alarm review with its option bar, re-checks, templates, and
// screenshots of the editing screen and the alarm screen.
#include "cyclefixture.h"

#include "cameradriver/cameraglobals.h"
#include "editor/alarmoption.h"
#include "editor/drawroiwidget.h"
#include "editor/regionpanel.h"
#include "editor/regioption.h"
#include "editor/roioperation.h"
#include "inspection/changelog.h"
#include "params/procedures.h"
#include "captions.h"
#include "programlook.h"
#include "widgets/keyboards.h"
#include "widgets/passwordbox.h"
#include "widgets/uihost.h"
#include "viewfixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMouseEvent>
#include <QStackedLayout>
#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

// Returns the SHA-1 of the file's bytes, or an empty array when the path cannot be opened for
// reading; the cases compare digests taken before and after a command to tell whether a file was
// rewritten.
QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// Fixture for the editor cases: it clears the password, door-before-disarm and template-add
// protection options, which single cases switch back on when they exercise those prompts, and
// wraps the window's editor, bars and side stack.
class Editor : public CycleWindow {
protected:
    void SetUp() override
    {
        // The base setup runs first; the options below are read only when a case calls start(), so
        // each case can still change them afterwards.
        CycleWindow::SetUp();
        para.is_psw_used = 0;
        para.enable_disarm_before_open = 0;
        para.add_template_protect = 0;
    }
    DrawROIWidget* editor() { return window->roiEditor; }
    RegiOption* regionBar() { return window->regionOptionBar; }
    AlarmOption* alarmBar() { return window->alarmOptionBar; }
    // Index of the side column as the cases read it: 0 outside editing, 1 with the region bar, 2
    // with the alarm bar.
    int page() { return window->sideStack->currentIndex(); }
    // The camera chosen in the alarm bar's list (as after the bar showed).
    void alarmCamera(int k)
    {
        // Clearing the list first means k is never already the current index when SetCamera runs.
        alarmBar()->cameraList->setCurrentIndex(-1);
        alarmBar()->SetCamera(k);
    }

    void touch(CammerWidget* v, QEvent::Type type, QPoint p)
    {
        // Moves report no button as the event's own button; the left button counts as held on
        // press and move and as released on release. sendEvent delivers synchronously, so the view
        // has handled the event on return.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &e);
    }
    void drag(CammerWidget* v, QPoint from, QPoint to)
    {
        // Press, a move to the midpoint, a move to the end, release; for (900,500) to (1100,650)
        // the first move lands on (1000,575), so the shape grows before it is released.
        touch(v, QEvent::MouseButtonPress, from);
        touch(v, QEvent::MouseMove, (from + to) / 2);
        touch(v, QEvent::MouseMove, to);
        touch(v, QEvent::MouseButtonRelease, to);
    }
    QString row(int camera, const QString& name)
    {
        // Reads on the dbIn connection, the one the region save writes through; an empty string
        // means the query failed or no row has that name.
        QSqlQuery q(QSqlDatabase::database("dbIn"));
        q.prepare(QString("select value from cammer%1 where name=?").arg(camera));
        q.addBindValue(name);
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }
    // Every file of the first two steps' template folders with its digest.
    QMap<QString, QByteArray> folders()
    {
        // A folder standing where a file belongs is stored as the marker "folder" instead of a
        // digest, and an unreadable file as an empty digest, so a new, removed, rewritten or
        // replaced entry changes the map.
        QMap<QString, QByteArray> files;
        for (const char* folder : {"cammer11", "cammer12", "cammer21", "cammer22"})
            for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
                files.insert(f.filePath(), f.isDir() ? QByteArray("folder") : digest(f.filePath()));
        return files;
    }
    // An alarm of camera 1 on the mold step with one NG region of 100 marked
    // pixels, shown in the alarm bar.
    void alarmWithMarkedPixels()
    {
        ASSERT_TRUE(trained()); // saved edits judge once they are trained
        // Camera 1 judges NG and camera 2 OK, so only camera 1 is in alarm.
        moldCycle(false, true);
        ASSERT_EQ(window->displayState, 2);
        alarmCamera(0);
        CammerWidget* v = view(0);
        // 10 by 10 at (100,100): 100 pixels, bottom-right corner (110,110).
        const cv::Rect mark(100, 100, 10, 10);
        // The whole overlay is cleared so that only the mark counts as NG pixels.
        v->NgOverlay().setTo(0);
        v->roiOK[1][0] = false;
        v->roiValue[1][0] = 300;
        // Region 0 of step 1 gets an NG value of 300 and one NG box, whose corners are written
        // into the next entry.
        v->ngRects[1][0][0][0] = 1;
        int* box = v->ngRects[1][0][1];
        // The box reaches two pixels past the mark on each side, (98,98) to (112,112), so it holds
        // all 100 marked pixels.
        box[0] = mark.x - 2, box[1] = mark.y - 2, box[2] = mark.br().x + 2, box[3] = mark.br().y + 2;
        v->ngOverlay(mark).setTo(255);
    }
    // Boxes shown so far (some wait for the event loop) holding the text.
    int shownWith(const QString& text)
    {
        // The box list is not cleared here: the count is a running total over the case, which is
        // why the held-saves case expects 1, 2, 3 and then 6.
        QCoreApplication::processEvents();
        return boxes.filter(text).size();
    }

    // The demonstration mold as every view's template of the first two steps.
    void moldTemplates()
    {
        const QString mold = testenv::sourceDir() + "/resources/programdir/cammer15/template0.bmp";
        for (const char* folder : {"cammer11", "cammer12", "cammer21", "cammer22"}) {
            // The folder is made first and any older template0.bmp removed, since QFile::copy does
            // not overwrite an existing file.
            QDir().mkpath(folder);
            QFile::remove(QString(folder) + "/template0.bmp");
            ASSERT_TRUE(QFile::copy(mold, QString(folder) + "/template0.bmp"));
        }
    }
};

} // namespace

TEST_F(Editor, AreaSettingsEnterEditingAndEndSetLeavesIt)
{
    // With a region on the product step, entering editing sets display state 3 and shows the
    // template source (gSource 0) for camera 1 on step 0, with the edit copy equal to the live
    // regions.
    start();
    watchStep(0);
    window->SlotAdjustArea();
    EXPECT_EQ(window->displayState, 3);
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(gSource, 0);
    EXPECT_EQ(window->selectedCamera, 0) << "the split view gives way to camera 1";
    EXPECT_EQ(window->editStep, 0);
    EXPECT_TRUE(SameStore(*view(0)->editRegions, *view(0)->liveRegions));
    EXPECT_FALSE(view(0)->drawingBar->isHidden());
    EXPECT_FALSE(regionBar()->deleteButton->isHidden());
    EXPECT_TRUE(regionBar()->addButton->isHidden());

    // With no change, ending asks nothing and returns to display state 0, live frames (gSource -1)
    // and the first page.
    regionBar()->endButton->click();
    EXPECT_TRUE(boxes.isEmpty()) << "nothing changed, nothing asked";
    EXPECT_EQ(window->displayState, 0);
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(page(), 0);
    EXPECT_TRUE(view(0)->drawingBar->isHidden());
}

TEST_F(Editor, TheBarsNameCamerasBySlotAndTheRecentNgSourceOffersAddingOnly)
{
    gLan = 1;
    start();
    // Names follow the slot, not the list position: slot 0 shows as Camera 1 and slot 2 as Camera
    // 3, with "All Camera" last.
    setCameraSlots({0, 2}); // the camera of slot 1 failed: the second camera is slot 2
    // A bar built after the slot change, apart from the window's own bar.
    RegiOption bar;
    QStringList names;
    for (int i = 0; i < bar.cameraList->count(); ++i)
        names << bar.cameraList->itemText(i);
    EXPECT_EQ(names, (QStringList{"Camera 1", "Camera 3", "All Camera"}));
    EXPECT_EQ(bar.sourceList->itemText(0), "Template");
    // Slots go back to 0 and 1 before the window's bar is used.
    setCameraSlots({0, 1});

    window->SlotAdjustArea();
    regionBar()->sourceList->setCurrentIndex(2); // "Recent NG"
    // gSource follows the source list: 0 Template, 1 Live Image, 2 Recent NG.
    EXPECT_EQ(gSource, 2);
    // On Recent NG regions can be added but not deleted, and the drawing bar hides.
    EXPECT_FALSE(regionBar()->addButton->isHidden());
    EXPECT_TRUE(regionBar()->deleteButton->isHidden());
    EXPECT_FALSE(view(0)->previousTemplateButton->isHidden());
    EXPECT_TRUE(view(0)->drawingBar->isHidden());

    regionBar()->sourceList->setCurrentIndex(1); // "Live Image"
    EXPECT_TRUE(view(0)->previousTemplateButton->isHidden());
    regionBar()->cameraList->setCurrentIndex(2); // "All Camera"
    EXPECT_EQ(window->selectedCamera, numCamera);
    regionBar()->sourceList->setCurrentIndex(0);
    // Going back to Template while all cameras are shown falls back to camera 1.
    EXPECT_EQ(window->selectedCamera, 0) << "templates are edited one camera at a time";
}

TEST_F(Editor, ARefusedSaveLeavesTheStoredRegionsAndBitmapsUntouched)
{
    start();
    watchStep(0);
    CammerWidget* v = view(0);
    // Writes the live regions first so that the row compared below exists in the database.
    ASSERT_TRUE(v->liveRegions->SaveDatatoFile());
    // A 40 by 40 patch of ignore points, 1600 pixels, saved to cammer11/ignorepoint.bmp, the
    // product-step folder of camera 1.
    v->CammerData::IgnoreMask(0)(cv::Rect(300, 300, 40, 40)).setTo(255);
    ASSERT_TRUE(v->SaveIgnorePoint(0));
    const QString storedRow = row(0, "ROI0-0");
    const QByteArray bitmap = digest("cammer11/ignorepoint.bmp");
    const int recordCount = records().size();

    // Delete all, then draw one new rectangle.
    auto edit = [&] {
        window->SlotAdjustArea();
        editor()->SlotDeleteAllROI();
        editor()->SlotDrawRect();
        drag(v, QPoint(900, 500), QPoint(1100, 650));
        ASSERT_EQ(v->editRegions->roiCount[0], 1);
        EXPECT_EQ(v->editRegions->rects[0][0].viewRect, QRect(QPoint(900, 500), QPoint(1100, 650)));
        EXPECT_EQ(digest("cammer11/ignorepoint.bmp"), bitmap) << "nothing is written before the save";
    };
    edit();
    // The reply the fixture gives to the next question box; Rejected refuses the save.
    answer = QDialog::Rejected;
    boxes.clear();
    regionBar()->endButton->click();
    EXPECT_EQ(boxes.size(), 1);
    // One box, the save question; after it the row, the bitmap, the 1600 ignore pixels, the live
    // rectangle and the journal are as before.
    EXPECT_TRUE(boxes.value(0).contains(LanStr(72)));
    EXPECT_EQ(row(0, "ROI0-0"), storedRow);
    EXPECT_EQ(digest("cammer11/ignorepoint.bmp"), bitmap);
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[0]), 40 * 40);
    EXPECT_EQ(v->liveRegions->rects[0][0].viewRect, QRect(200, 200, 400, 300));
    EXPECT_EQ(records().size(), recordCount);

    // The next entry starts again from what is stored.
    window->SlotAdjustArea();
    // Re-entering copies the stored regions again, so the refused edit is gone and ending asks
    // nothing.
    EXPECT_TRUE(SameStore(*v->editRegions, *v->liveRegions));
    boxes.clear();
    regionBar()->endButton->click();
    EXPECT_TRUE(boxes.isEmpty());

    // Saved: one record per changed region, the rows and the cleared ignore points.
    gLan = 1;
    answer = QDialog::Accepted;
    edit();
    regionBar()->endButton->click();
    // Only the records written by this save.
    const QStringList added = records().mid(recordCount);
    // One record, naming area 1 as changed, for the drawn rectangle that now holds the first
    // place.
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(added[0].startsWith("Detection Prod of camera 1 Changed the rectangular  area 1, "));
    EXPECT_NE(row(0, "ROI0-0"), storedRow);
    EXPECT_NE(digest("cammer11/ignorepoint.bmp"), bitmap);
    // Saving clears the changed region's ignore points, in memory and in the bitmap.
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[0]), 0);
    EXPECT_TRUE(SameStore(*v->editRegions, *v->liveRegions));
    // After the save the live mask shares the edit mask's buffer: the same data pointer, not an
    // equal copy.
    EXPECT_EQ(v->liveMasks[0][0].data, v->editMasks[0][0].data);
}

TEST_F(Editor, ARegionSaveTheDatabaseRefusesTakesNoEffect)
{
    start();
    watchStep(0);
    CammerWidget* v = view(0);
    ASSERT_TRUE(v->liveRegions->SaveDatatoFile());
    // The ignore patch sits 5 pixels inside region 0's box, 10 by 10, 100 pixels, so it belongs to
    // that region.
    const QRect box = v->liveRegions->ImageRect(0, 0);
    v->CammerData::IgnoreMask(0)(cv::Rect(box.x() + 5, box.y() + 5, 10, 10)).setTo(255);
    ASSERT_TRUE(v->SaveIgnorePoint(0));
    const QString storedRow = row(0, "detect0");
    const QByteArray bitmap = digest("cammer11/ignorepoint.bmp");
    const int regions = v->liveRegions->roiCount[0];
    const int recordCount = records().size();

    window->SlotAdjustArea();
    ASSERT_TRUE(v->DeleteROI(0));
    QSqlQuery db(QSqlDatabase::database("dbIn"));
    // query_only makes SQLite refuse writes on this connection, so the region save fails while
    // reads go on.
    ASSERT_TRUE(db.exec("PRAGMA query_only=1"));
    answer = QDialog::Accepted;
    boxes.clear();
    regionBar()->endButton->click();
    EXPECT_TRUE(boxes.join('|').contains(LanStr(kLanRegionSaveFailed))) << boxes.join('|').toStdString();
    // Nothing of the refused save is applied: region count, row, the region's 100 ignore pixels,
    // bitmap and journal are as before, and editing stays open with the deletion kept in the edit
    // copy.
    EXPECT_EQ(v->liveRegions->roiCount[0], regions);
    EXPECT_EQ(row(0, "detect0"), storedRow);
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[0]), 100) << "the ignore points stay with the region";
    EXPECT_EQ(digest("cammer11/ignorepoint.bmp"), bitmap);
    EXPECT_EQ(records().size(), recordCount);
    EXPECT_EQ(gSource, 0) << "still editing";
    EXPECT_EQ(v->editRegions->roiCount[0], regions - 1) << "the edit is kept for another try";

    // With writes allowed again the same end button saves: one region fewer, its ignore points
    // cleared from memory and bitmap, one record.
    ASSERT_TRUE(db.exec("PRAGMA query_only=0"));
    regionBar()->endButton->click();
    EXPECT_EQ(v->liveRegions->roiCount[0], regions - 1);
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[0]), 0);
    EXPECT_NE(digest("cammer11/ignorepoint.bmp"), bitmap);
    EXPECT_EQ(records().size(), recordCount + 1);
}

TEST_F(Editor, AnAlarmOpensTheAlarmBarAndStartStopWaitsForIt)
{
    moldOnly();
    start();
    watchStep(1);
    // Shown so that isVisible can report the alarm bar; in Qt a child of a hidden window is never
    // visible.
    window->show();
    moldCycle(false, true);
    ASSERT_EQ(window->displayState, 2);
    // The alarm opens the alarm bar on page 2 with the live image (gSource 1) and an edit copy
    // equal to the live regions.
    EXPECT_EQ(page(), 2);
    EXPECT_TRUE(alarmBar()->isVisible());
    EXPECT_EQ(gSource, 1);
    EXPECT_EQ(alarmBar()->sourceList->currentIndex(), 1);
    EXPECT_TRUE(alarmBar()->buttons[4]->isHidden()) << "ignore-point buttons are not offered";
    EXPECT_TRUE(SameStore(*view(0)->editRegions, *view(0)->liveRegions));

    // Start/stop under an alarm leaves run state 3 and the alarm shown.
    window->SlotStartStop();
    EXPECT_EQ(window->runState, 3) << "detection does not restart under the alarm";
    EXPECT_EQ(window->displayState, 2);

    // "Template" on the alarm bar: the region bar takes over the column.
    alarmCamera(0);
    // Template on the alarm bar hands the column to the region bar (page 1, gSource 0); its switch
    // button returns to the alarm image.
    alarmBar()->sourceList->setCurrentIndex(0);
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(gSource, 0);
    EXPECT_FALSE(regionBar()->switchButton->isHidden());
    regionBar()->switchButton->click(); // Live <-> Temp: back to the alarm image
    EXPECT_EQ(gSource, 1);
    EXPECT_EQ(page(), 2);
}

TEST_F(Editor, AReCheckShowsTheNextCameraStillInAlarm)
{
    // Per case: the camera shown when the re-check starts, each camera's OK in the frames after
    // it, and the selected camera and display state expected.
    struct Case {
        int shown;
        bool cam0Ok, cam1Ok;
        int selected;
        int display;
    };
    // For {0, true, false} camera 1 passes and camera 2 still fails, so the selection moves to
    // camera 2 (index 1); in {1, true, true} both pass and display state 1 shows the OK result.
    const Case cases[] = {
        {0, false, false, 0, 2},
        {1, false, true, 0, 2},
        {0, true, false, 1, 2},
        {1, true, true, 1, 1}, // passed: the OK result shows
    };
    bool first = true;
    for (const Case& c : cases) {
        // The trace label packs a case into one number: {0, true, false} shows as 10, {1, true,
        // true} as 111.
        SCOPED_TRACE(c.shown * 100 + c.cam0Ok * 10 + c.cam1Ok);
        if (!first)
            nextCase();
        first = false;
        moldOnly();
        para.is_psw_used = 0;
        start();
        watchStep(1);
        moldCycle(false, false);
        ASSERT_EQ(window->displayState, 2);
        alarmCamera(c.shown);
        ASSERT_EQ(window->selectedCamera, c.shown);
        // The bar's buttons are indexed by the AlarmOption value minus one.
        alarmBar()->buttons[AlarmOption::RE_DETECT - 1]->click();
        newFrames(c.cam0Ok, c.cam1Ok); // the re-check judges frames taken after it
        EXPECT_EQ(window->displayState, c.display);
        EXPECT_EQ(window->selectedCamera, c.selected);
        // While the alarm stands the live image is shown (gSource 1); after a pass live frames
        // return (gSource -1).
        EXPECT_EQ(gSource, c.display == 2 ? 1 : -1);
    }
}

TEST_F(Editor, TheSafetyDoorClearsAnAlarmReviewedOnRecentNgBackToTheLiveImage)
{
    moldOnly();
    start();
    watchStep(1);
    moldCycle(false, true);
    ASSERT_EQ(window->displayState, 2);
    ASSERT_TRUE(out(2));
    alarmCamera(0);
    // Recent NG; the next pass turns output 2 off while the alarm itself stays.
    alarmBar()->sourceList->setCurrentIndex(2); // "Recent NG"
    EXPECT_EQ(gSource, 2);
    window->Run();
    EXPECT_FALSE(out(2)) << "looking at other images silences the alarm";

    // The door edge followed by OK frames clears the alarm, and the display goes back to live
    // frames on the first page.
    edge(1); // the safety door
    newFrames(true, true);
    EXPECT_EQ(window->displayState, 1) << "the OK result shows";
    EXPECT_EQ(gSource, -1) << "live frames are shown again";
    EXPECT_EQ(page(), 0);
}

TEST_F(Editor, DontDetectSkipsTheAlarmCameraForThisCycle)
{
    moldOnly();
    start();
    watchStep(1);
    gLan = 1;
    moldCycle(false, true);
    ASSERT_EQ(window->displayState, 2);
    // Camera 2 passed in the failing cycle, so not detecting it is refused with a tip and the
    // alarm stays.
    alarmCamera(1);
    frames(false, true);
    window->Run();
    editor()->SlotNoCheckCur();
    EXPECT_TRUE(boxes.last().contains("Tip: Please switch to the alarm")) << "camera 2 is not in alarm";
    EXPECT_EQ(window->displayState, 2);

    alarmCamera(0);
    // Camera 1 is released for step 1, and the next frames pass even though camera 1 is still NG
    // in them.
    editor()->SlotNoCheckCur();
    newFrames(false, true);
    EXPECT_TRUE(view(0)->noDetect[1]);
    EXPECT_EQ(window->displayState, 1) << "the other camera passes";
    // English, since gLan is 1.
    EXPECT_TRUE(records().contains("Camera 1 do not detect the mold"));
}

// With "Open the safety door to lift the alarm" on, the alarm camera is
// released only once the door has opened.
TEST_F(Editor, DontDetectWaitsForTheSafetyDoorWhenTheOptionIsOn)
{
    moldOnly();
    para.enable_disarm_before_open = 1;
    start();
    watchStep(1);
    gLan = 1;
    // Input 1 high is the closed door; with the option on, the release is refused with LanStr(195)
    // and nothing changes.
    setInput(1, true); // the door closed
    moldCycle(false, true);
    ASSERT_EQ(window->displayState, 2);
    alarmCamera(0);
    boxes.clear();
    editor()->SlotNoCheckCur();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(LanStr(195))) << boxes[0].toStdString();
    EXPECT_FALSE(view(0)->noDetect[1]);
    EXPECT_EQ(window->displayState, 2);

    // The pass after the input falls reads the open door, and the same command now releases camera
    // 1 without a box.
    setInput(1, false); // the door opens
    window->Run();
    boxes.clear();
    editor()->SlotNoCheckCur();
    EXPECT_TRUE(boxes.filter(LanStr(195)).isEmpty());
    EXPECT_TRUE(view(0)->noDetect[1]);
    EXPECT_TRUE(records().contains("Camera 1 do not detect the mold"));
}

// With "ignore alarm point" protected, a wrong password ignores nothing and
// the right one lets the points be ignored.
TEST_F(Editor, IgnoringAlarmPointsAsksForThePasswordWhenProtected)
{
    moldOnly();
    para.is_psw_used = 1;
    para.ignore_alarm_protect = 1;
    // The password the box must match, with password use and the ignore protection switched on
    // just above.
    ASSERT_TRUE(setParamText(para.password, "2468"));
    start();
    watchStep(1);
    moldCycle(false, true);
    ASSERT_EQ(window->displayState, 2);
    alarmCamera(0);
    CammerWidget* v = view(0);
    const cv::Rect mark(100, 100, 10, 10);
    // The same marking as alarmWithMarkedPixels, one NG region of 100 pixels on step 1; the ignore
    // mask starts empty so counts start at zero.
    v->NgOverlay().setTo(0);
    v->roiOK[1][0] = false;
    v->roiValue[1][0] = 300;
    v->ngRects[1][0][0][0] = 1;
    int* box = v->ngRects[1][0][1];
    box[0] = mark.x - 2, box[1] = mark.y - 2, box[2] = mark.br().x + 2, box[3] = mark.br().y + 2;
    v->ngOverlay(mark).setTo(255);
    v->CammerData::IgnoreMask(1).setTo(0);

    QString typed;
    int asked = 0;
    // Each password box gets the text in typed and is accepted, and the box's own result is
    // returned, so the box decides whether the text passes; other dialogs are accepted.
    setModalRunner([&](QDialog& d) {
        if (auto* login = dynamic_cast<PasswordBox*>(&d)) {
            ++asked;
            login->show();
            login->passwordField()->setText(typed);
            login->accept();
            login->hide();
            return login->result();
        }
        return int(QDialog::Accepted);
    });
    uiHost().userLevel = 0;
    // A wrong password: the box is asked once, no pixel is ignored and nothing is journaled.
    typed = "1357";
    editor()->SlotIgnoreAlarmPoint();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[1]), 0) << "a wrong password ignores nothing";
    EXPECT_FALSE(records().contains(LanStr(114).arg(1)));

    typed = "2468";
    editor()->SlotIgnoreAlarmPoint();
    EXPECT_EQ(asked, 2);
    // The right one: the 100 marked pixels become ignore points and the record is written.
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[1]), 100);
    EXPECT_TRUE(records().contains(LanStr(114).arg(1)));
    // The user level is put back to the value set before the first attempt.
    uiHost().userLevel = 0;
}

TEST_F(Editor, TheAlarmImageBecomesATemplateAndTheStepPassesForItsCamera)
{
    moldOnly();
    // Room for three templates per step, so a second one can be added.
    para.max_mold_num = 3;
    start();
    watchStep(1);
    gLan = 1;
    moldCycle(false, true);
    ASSERT_EQ(window->displayState, 2);
    alarmCamera(0);
    ASSERT_EQ(view(0)->templateCount[1], 1);
    // Adding writes the alarm image as template1.bmp in cammer12, camera 1's mold-step folder, and
    // the count goes from 1 to 2.
    alarmBar()->buttons[AlarmOption::ADD_TEMP - 1]->click();
    EXPECT_TRUE(QFile::exists("cammer12/template1.bmp"));
    EXPECT_EQ(view(0)->templateCount[1], 2);
    ASSERT_TRUE(trained()); // the re-check judges with the new template trained
    // Camera 1 is still NG, but it is marked not to detect (noDetect), so the re-check passes on
    // camera 2.
    newFrames(false, true);
    EXPECT_TRUE(view(0)->noDetect[1]);
    EXPECT_TRUE(records().contains("Camerar 1 added a template"));
    EXPECT_EQ(window->displayState, 1) << "the re-check passes without camera 1";
}

TEST_F(Editor, ResamplingKeepsOnlyTheFirstTemplateOfEveryStep)
{
    para.max_mold_num = 3;
    moldTemplates();
    // Three templates for camera 1's product step and an extra one in cammer22.
    for (const char* extra : {"cammer11/template1.bmp", "cammer11/template2.bmp", "cammer22/template2.bmp"})
        ASSERT_TRUE(QFile::copy("cammer11/template0.bmp", extra));
    start();
    ASSERT_EQ(view(0)->templateCount[0], 3);
    // Re-sampling sets run state 2, leaves only template0 in both folders checked, and journals
    // LanStr(71).
    window->SlotReTrain();
    EXPECT_EQ(window->runState, 2);
    EXPECT_EQ(QDir("cammer11").entryList({"template*"}), QStringList{"template0.bmp"});
    EXPECT_EQ(QDir("cammer22").entryList({"template*"}), QStringList{"template0.bmp"});
    EXPECT_EQ(view(0)->templateCount[0], 1);
    EXPECT_TRUE(records().contains(LanStr(71)));
}

// In every language, with no caption of the bars, the region panel or the
// drawing toolbar cut off or drawn unseen.
TEST_F(Editor, ScreenshotsOfTheEditorAndTheAlarmBar)
{
    const ProgramLook look;
    const char* const suffix[3] = {"_zh", "_en", "_tw"};
    auto screen = [&](const char* name) {
        QCoreApplication::processEvents();
        // Events are processed first so the grab shows the laid-out screen; no caption may be cut
        // off or left undrawn.
        shoot(QString(name) + suffix[gLan], window->grab().toImage());
        const QStringList cut = clippedCaptions(window);
        EXPECT_TRUE(cut.isEmpty()) << name << suffix[gLan] << ": " << cut.join(" | ").toStdString();
        const QStringList undrawn = undrawnCaptions(window);
        EXPECT_TRUE(undrawn.isEmpty()) << name << suffix[gLan] << ": " << undrawn.join(" | ").toStdString();
    };
    // English first; nextCase resets before each later language.
    for (int lan : {1, 0, 2}) {
        if (lan != 1)
            nextCase();
        gLan = lan;
        para.is_psw_used = 0;
        para.enable_display_detail = 1;
        para.enable_spot_detect = 1;
        moldOnly();
        para.detect_product = 1;
        moldTemplates();
        start();
        window->show();
        window->SlotAdjustArea();
        CammerWidget* v = view(0);
        // One region of each shape, drawn with the toolbar.
        editor()->SlotDrawRect();
        // A rectangle over (250,150)-(520,330), then a circle dragged over (1000,150)-(1240,390),
        // centred on (1120,270).
        drag(v, QPoint(250, 150), QPoint(520, 330));
        editor()->SlotDrawCircle();
        drag(v, QPoint(1000, 150), QPoint(1240, 390));
        editor()->SlotDrawPloygn();
        // Five taps for the polygon; the last, (302,603), lands beside the first, (300,600).
        for (QPoint p : {QPoint(300, 600), QPoint(600, 560), QPoint(700, 800), QPoint(350, 850), QPoint(302, 603)}) {
            touch(v, QEvent::MouseButtonPress, p);
            touch(v, QEvent::MouseButtonRelease, p);
        }
        editor()->SlotDrawHand();
        touch(v, QEvent::MouseButtonPress, QPoint(1200, 600));
        // 37 points around an ellipse of radii 110 and 80 centred on (1300,700); i = 36 returns to
        // angle 2π, that is (1410,700), where the stroke is released.
        for (int i = 0; i <= 36; ++i) {
            const double a = i * 2 * M_PI / 36;
            touch(v, QEvent::MouseMove, QPoint(1300 + int(110 * std::cos(a)), 700 + int(80 * std::sin(a))));
        }
        touch(v, QEvent::MouseButtonRelease, QPoint(1410, 700));
        ASSERT_EQ(v->editRegions->roiCount[0], 4);
        // A tap on empty space leaves no region selected.
        touch(v, QEvent::MouseButtonPress, QPoint(1650, 900)); // nothing selected: every region shows
        touch(v, QEvent::MouseButtonRelease, QPoint(1650, 900));
        screen("regions");
        // The ring selected, its panel beside it.
        touch(v, QEvent::MouseButtonPress, QPoint(1120, 270));
        touch(v, QEvent::MouseButtonRelease, QPoint(1120, 270));
        ASSERT_EQ(v->selectedRegion, 1);
        screen("editor");

        // The alarm screen.
        regionBar()->endButton->click();
        ASSERT_TRUE(trained()); // the saved regions judge once they are trained
        moldCycle(false, true);
        newFrames(false, true); // the product step judges frames taken after its own start
        ASSERT_EQ(window->displayState, 2);
        screen("alarm");
        window->hide();
    }
}

TEST_F(Editor, DeletingTheTemplateShownMovesToTheNextOne)
{
    para.max_mold_num = 6;
    moldTemplates();
    // Templates 0, 3 and 5 of camera 1's product step: three in all, with gaps in the numbering.
    for (const char* extra : {"cammer11/template3.bmp", "cammer11/template5.bmp"})
        ASSERT_TRUE(QFile::copy("cammer11/template0.bmp", extra));
    gLan = 1;
    start();
    window->SlotAdjustArea();
    CammerWidget* v = view(0);
    ASSERT_EQ(v->templateCount[0], 3);

    // The first template is refused deletion with a box.
    editor()->SlotTempDeleteCur();
    EXPECT_TRUE(boxes.last().contains("If you want to delete the first")) << "the reference stays";

    regionBar()->SlotTempNext();
    // Next skips the gap from 0 to 3.
    EXPECT_EQ(v->curTemplate, 3);
    EXPECT_FALSE(gTempTime.isEmpty());
    // Deleting template 3 shows the next one, 5; the record counts from one, so template 3 appears
    // as "the 4 template".
    editor()->SlotTempDeleteCur();
    EXPECT_EQ(v->curTemplate, 5);
    EXPECT_EQ(v->templateCount[0], 2);
    EXPECT_FALSE(QFile::exists("cammer11/template3.bmp"));
    EXPECT_TRUE(records().contains("Camera 1 has deleted the 4 template "));
    regionBar()->SlotTempNext();
    // Next after the last wraps to template 0, and Last goes back to 5.
    EXPECT_EQ(v->curTemplate, 0);
    regionBar()->SlotTempLast();
    EXPECT_EQ(v->curTemplate, 5);
}

TEST_F(Editor, IgnoringAlarmPointsRefusesLargeAreasOneByOne)
{
    moldOnly();
    start();
    watchStep(1);
    watchStep(1);
    moldCycle(false, true);
    ASSERT_EQ(window->displayState, 2);
    alarmCamera(0);
    CammerWidget* v = view(0);
    // Two NG regions: 2500 and 300 pixels, each with one NG box of marked pixels.
    const int values[2] = {2500, 300};
    const cv::Rect marks[2] = {cv::Rect(10, 10, 10, 10), cv::Rect(100, 100, 10, 10)};
    v->NgOverlay().setTo(0);
    for (int r = 0; r < 2; ++r) {
        v->roiOK[1][r] = false;
        v->roiValue[1][r] = values[r];
        v->ngRects[1][r][0][0] = 1;
        int* box = v->ngRects[1][r][1];
        box[0] = marks[r].x - 2, box[1] = marks[r].y - 2, box[2] = marks[r].br().x + 2, box[3] = marks[r].br().y + 2;
        v->ngOverlay(marks[r]).setTo(255);
    }
    v->CammerData::IgnoreMask(1).setTo(0);
    boxes.clear();
    editor()->SlotIgnoreAlarmPoint();
    // One refusal, carrying 2000, for the 2500 region; the 300 region's 100 marked pixels are the
    // only ones ignored, all inside its own mark.
    EXPECT_EQ(boxes.filter(LanStr(115).arg(2000)).size(), 1);
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[1]), 100);
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[1](marks[1])), 100);
    EXPECT_TRUE(QFile::exists("cammer12/ignorepoint.bmp"));
    EXPECT_TRUE(records().contains(LanStr(114).arg(1)));

    // Clearing empties the step's ignore mask and journals LanStr(117).
    editor()->SlotDeleteIgnorePoint();
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[1]), 0);
    EXPECT_TRUE(records().contains(LanStr(117).arg(1)));
}

TEST_F(Editor, StepChangesWarnOfADisabledProductStepAndNoteTwoSameParametersOnce)
{
    para.detect_product = 0;
    start();
    window->SlotAdjustArea();
    // With the product step off, editing opens on step 1.
    ASSERT_EQ(window->editStep, 1) << "no product step to edit";
    boxes.clear();
    // Choosing step 0 is refused: the list goes back to 1 with one box, LanStr(118).
    regionBar()->stepList->setCurrentIndex(0);
    EXPECT_EQ(regionBar()->stepList->currentIndex(), 1);
    EXPECT_EQ(window->editStep, 1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(LanStr(118)));

    nextCase();
    para.is_psw_used = 0;
    // With enabe_two_test on, switching 1, 0, 1 gives one box, of which only the first eight
    // characters are compared.
    para.enabe_two_test = 1;
    start();
    window->SlotAdjustArea();
    ASSERT_EQ(window->editStep, 0) << "the product step's parameters count";
    boxes.clear();
    regionBar()->stepList->setCurrentIndex(1);
    regionBar()->stepList->setCurrentIndex(0);
    regionBar()->stepList->setCurrentIndex(1);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.value(0).contains(LanStr(119).left(8)));
    EXPECT_EQ(window->editStep, 1);
}

TEST_F(Editor, TheDrawHintTimesOut)
{
    start();
    // Hint state 3 with the timer running; the slot clears the state and stops the timer.
    gDrawHint = 3;
    window->drawHintTimer->start(3000);
    window->SlotDrawHint();
    EXPECT_EQ(gDrawHint, 0);
    EXPECT_FALSE(window->drawHintTimer->isActive());
}

// While saves are held (here: a restored group waits for its restart),
// re-sampling, template deletion, the automatic template update, ignoring
// and clearing alarm points and adding a template refuse to write into the
// camera folders, and say so; nothing in them or in memory changes.
TEST_F(Editor, WhileSavesAreHeldNoCommandWritesTheCameraFolders)
{
    moldOnly();
    // Automatic template update on and two templates for the mold step; the four folders are
    // snapshotted before saves are held.
    para.procedure = para.procedure_requested = ProcAutoParts;
    para.template_auto_update = 1;
    para.max_mold_num = 3;
    moldTemplates();
    ASSERT_TRUE(QFile::copy("cammer12/template0.bmp", "cammer12/template1.bmp"));
    start();
    watchStep(1);
    CammerWidget* v = view(0);
    ASSERT_EQ(v->templateCount[1], 2);
    const QMap<QString, QByteArray> before = folders();
    holdParamSaves();
    const QString held = LanStr(kLanSavesHeldRestored);

    // Re-sampling is refused with the held message and run state 2 is not entered.
    window->SlotReTrain();
    EXPECT_EQ(shownWith(held), 1) << "re-sampling";
    EXPECT_NE(window->runState, 2);

    window->SlotAdjustArea();
    regionBar()->SlotTempNext();
    ASSERT_EQ(v->curTemplate, 1);
    // Deleting template 1 is refused and the count stays 2.
    editor()->SlotTempDeleteCur();
    EXPECT_EQ(shownWith(held), 2) << "deleting a template";
    EXPECT_EQ(v->templateCount[1], 2);
    regionBar()->endButton->click();

    // Two OK cycles would each update template 0; the refusal is shown once for both.
    moldCycle(true, true);
    moldCycle(true, true);
    EXPECT_EQ(shownWith(held), 3) << "the automatic update, told once";

    alarmWithMarkedPixels();
    editor()->SlotIgnoreAlarmPoint();
    // Four by four ignore points, 16 pixels, set in memory so the refused clear can be seen
    // keeping them.
    v->CammerData::IgnoreMask(1)(cv::Rect(0, 0, 4, 4)).setTo(255);
    editor()->SlotDeleteIgnorePoint();
    alarmBar()->buttons[AlarmOption::ADD_TEMP - 1]->click();
    // Ignoring, clearing and adding are each refused: three more boxes, 6 in all, the mask still
    // 16 pixels and the count 2.
    EXPECT_EQ(shownWith(held), 6) << "ignoring, clearing, adding";
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[1]), 16);
    EXPECT_EQ(v->templateCount[1], 2);

    // No entry in the folders changed, and none of the success records was journaled.
    EXPECT_EQ(folders(), before);
    const QStringList journal = records();
    for (const QString& done : {LanStr(139), LanStr(71), LanStr(70).arg("1", "2"), LanStr(114).arg(1),
                                LanStr(117).arg(1), LanStr(109).arg(1)})
        EXPECT_FALSE(journal.contains(done)) << done.toStdString();
    holdParamSaves(false);
}

// A bitmap the disk refuses (a folder in the file's place) is told and
// journaled, nothing is journaled as done, and memory keeps what the disk
// has: the template count, the ignore points, a template that stays.
TEST_F(Editor, BitmapWritesTheDiskRefusesAreToldAndChangeNothing)
{
    moldOnly();
    para.max_mold_num = 3;
    moldTemplates();
    // Templates 0 and 2 for the mold step; then template2.bmp, template1.bmp and ignorepoint.bmp
    // are replaced by folders so that writing or removing them fails.
    ASSERT_TRUE(QFile::copy("cammer12/template0.bmp", "cammer12/template2.bmp"));
    start();
    watchStep(1);
    watchStep(1);
    CammerWidget* v = view(0);
    ASSERT_EQ(v->templateCount[1], 2);
    ASSERT_TRUE(QFile::remove("cammer12/template2.bmp"));
    ASSERT_TRUE(QDir().mkpath("cammer12/template2.bmp"));
    ASSERT_TRUE(QDir().mkpath("cammer12/template1.bmp")); // the slot a new template takes
    ASSERT_TRUE(QDir().mkpath("cammer12/ignorepoint.bmp"));
    const QString templateText = LanStr(kLanTemplateNotWritten).arg(1).arg(2);
    const QString ignoreText = LanStr(kLanIgnorePointsNotWritten).arg(1).arg(2);
    const QString notDeleted = LanStr(kLanTemplateNotDeleted).arg(1).arg(2).arg(3);

    // Editing: a template whose file cannot be deleted stays in use; a
    // deleted region's ignore points stay while its deletion is saved.
    window->SlotAdjustArea();
    regionBar()->SlotTempNext();
    // Next from template 0 skips to 2.
    ASSERT_EQ(v->curTemplate, 2);
    // The file cannot be removed: the box is shown, the count stays 2 and template 2 stays in use.
    editor()->SlotTempDeleteCur();
    EXPECT_EQ(shownWith(notDeleted), 1);
    EXPECT_EQ(v->templateCount[1], 2);
    EXPECT_EQ(v->templateUsed[1][2], 1);
    const QRect box = v->liveRegions->ImageRect(1, 0);
    // 25 ignore points (5 by 5) in region 0's corner, then region 0 is deleted.
    v->CammerData::IgnoreMask(1)(cv::Rect(box.x(), box.y(), 5, 5)).setTo(255);
    ASSERT_TRUE(v->DeleteROI(0));
    // The regions save, two becoming one, but the ignore bitmap cannot be written, so the 25
    // points stay in memory.
    regionBar()->endButton->click();
    EXPECT_EQ(v->liveRegions->roiCount[1], 1) << "the regions are saved";
    EXPECT_EQ(shownWith(ignoreText), 1);
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[1]), 25);

    // The alarm bar.
    alarmWithMarkedPixels();
    // The new template cannot be written as template1.bmp: it is told, the count stays 2 and slot
    // 1 stays unused.
    alarmBar()->buttons[AlarmOption::ADD_TEMP - 1]->click();
    EXPECT_EQ(shownWith(templateText), 1);
    EXPECT_EQ(v->templateCount[1], 2);
    EXPECT_EQ(v->templateUsed[1][1], 0);
    // The 100 marked pixels are not added, and clearing does not remove anything either: the mask
    // keeps its 25 pixels.
    editor()->SlotIgnoreAlarmPoint();
    EXPECT_EQ(shownWith(ignoreText), 2);
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[1]), 25);
    editor()->SlotDeleteIgnorePoint();
    EXPECT_EQ(shownWith(ignoreText), 3);
    EXPECT_EQ(cv::countNonZero(v->ignoreMask[1]), 25);

    const QStringList journal = records();
    // Each refused write is journaled once, and no success record appears.
    EXPECT_EQ(journal.filter(notDeleted).size(), 1);
    EXPECT_EQ(journal.filter(ignoreText).size(), 3);
    EXPECT_EQ(journal.filter(templateText).size(), 1);
    for (const QString& done : {LanStr(109).arg(1), LanStr(114).arg(1), LanStr(117).arg(1), LanStr(70).arg("1", "3")})
        EXPECT_FALSE(journal.contains(done)) << done.toStdString();
}

// The automatic template update rewrites template 0 of the mold step after
// every OK cycle: a write that fails (a full disk: the file-size limit below
// the bitmap's size) is told once, until one succeeds, and the template in
// memory goes back to the one on disk.
TEST_F(Editor, TheAutomaticTemplateUpdateTellsAFailedWriteOnce)
{
    moldOnly();
    para.procedure = para.procedure_requested = ProcAutoParts;
    para.template_auto_update = 1;
    moldTemplates();
    start();
    watchStep(1);
    const QString failed = LanStr(kLanTemplateNotWritten).arg(1).arg(2);
    // The digest before the first update; the first OK cycle rewrites the file.
    const QByteArray stored = digest("cammer12/template0.bmp");
    moldCycle(true, true);
    ASSERT_TRUE(trained()); // trained and written off the GUI thread
    EXPECT_NE(digest("cammer12/template0.bmp"), stored) << "the OK frame is the new template";

    // The current limits, restored afterwards.
    struct rlimit unlimited {};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    // Past RLIMIT_FSIZE the kernel sends SIGXFSZ, which would end the process; with it ignored the
    // write fails with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
    auto diskFull = [&](bool full) {
        struct rlimit small = unlimited;
        // 1 << 20 is 1 MiB.
        small.rlim_cur = 1 << 20; // the bitmap takes about 2 MB, the journal's rows far less
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, full ? &small : &unlimited), 0);
    };
    // Restores the limit at scope exit, also when an ASSERT returns early, so later cases write
    // normally.
    struct Lift {
        std::function<void()> lift;
        ~Lift() { lift(); }
    } lift{[&] { setrlimit(RLIMIT_FSIZE, &unlimited); }};
    const QByteArray onDisk = digest("cammer12/template0.bmp");
    // A deep copy, so later changes to the template plane cannot reach the kept one.
    const cv::Mat kept = view(0)->TemplatePlane(1, 0).clone();
    // OK cycles on another picture than the template's; a step held for the
    // training of the template read back is judged by the pass after it.
    auto okCycle = [&] {
        edge(0);
        deliver(0, 190);
        deliver(1, 200);
        tick();
        ASSERT_TRUE(trained());
        deliver(0, 190);
        deliver(1, 200);
        window->Run();
        ASSERT_TRUE(trained());
    };
    diskFull(true);
    // Two failing cycles give one box, leave the file unchanged and keep the plane in memory
    // equal, pixel for pixel, to the kept one.
    okCycle();
    okCycle();
    EXPECT_EQ(shownWith(failed), 1);
    EXPECT_EQ(digest("cammer12/template0.bmp"), onDisk) << "the file as it was";
    EXPECT_EQ(cv::countNonZero(view(0)->TemplatePlane(1, 0) != kept), 0) << "memory keeps the template on disk";

    diskFull(false);
    // A write that succeeds changes the file; the next failure is told again, in a box and in the
    // journal.
    okCycle();
    EXPECT_NE(digest("cammer12/template0.bmp"), onDisk);
    diskFull(true);
    okCycle();
    EXPECT_EQ(shownWith(failed), 2) << "told again after a write succeeded";
    EXPECT_EQ(records().filter(failed).size(), 2);
}
