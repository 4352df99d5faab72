// What the operator reads every day on the main screen, in every language:
// the board's silence readable on the red bar, the status icon apart from
// its text, a long status broken between words, the region panel's move
// buttons whole on the screen, and the views' pictures after the region
// editor.
#include "screenfixture.h"

#include "../ioboard/boardsim.h"
#include "captions.h"
#include "editor/regionpanel.h"
#include "editor/regioption.h"
#include "inspection/cammersingleton.h"
#include "platform/sysroot.h"
#include "programlook.h"
#include "widgets/basewidgets.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

class SmallThings : public MainScreen {
protected:
    void SetUp() override
    {
        MainScreen::SetUp();
        look = std::make_unique<ProgramLook>();
    }
    void TearDown() override
    {
        MainScreen::TearDown();
        look.reset();
    }
    void shot(QWidget* w, const QString& name)
    {
        const QString dir = QStringLiteral(SCREEN_SHOT_DIR);
        QDir().mkpath(dir);
        EXPECT_TRUE(w->grab().save(dir + '/' + name + (gLan == 0 ? "-zh" : gLan == 1 ? "-en" : "-tw") + ".png"));
    }
    std::unique_ptr<ProgramLook> look;
};

} // namespace

TEST_F(SmallThings, TheBoardsSilenceIsReadableOnTheStoppedBar)
{
    BoardSim board;
    ASSERT_TRUE(board.open()) << qPrintable(board.error());
    ASSERT_TRUE(board.link(platform::sysPath("/dev/ttyS0")));
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        para.serial_port = 0;
        gLan = lan;
        startShown();
        answer = QDialog::Accepted;
        window->SlotStartStop(); // the red bar
        board.setSilent(true);
        ASSERT_TRUE(runBoardUntil(board, [&] {
            return (window->ioStatusWidget->pushStates(), !title()->boardAnswering());
        }));
        QTest::qWait(50);
        const QImage bar = title()->grab().toImage();
        const QRect note = title()->boardNote->geometry();
        ASSERT_TRUE(note.isValid());
        // The note stands on a dark plate of its own, not on the red.
        const QColor plate = bar.pixelColor(note.left() + 2, note.center().y());
        EXPECT_LT(plate.lightness(), 60) << plate.name().toStdString();
        EXPECT_GT(QColor("#ffc107").lightness() - plate.lightness(), 90);
        EXPECT_TRUE(clippedCaptions(title()).isEmpty());
        shot(title(), "titlebar-silent-stopped");
        board.setSilent(false);
        nextCase();
    }
}

TEST_F(SmallThings, AStatusRowKeepsItsIconApartAndBreaksBetweenWords)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        gLan = lan;
        startShown();
        CameraInfo* row = title()->cameraRows[2];
        const QString clamp = LanStr(313).arg(QStringLiteral("3"), LanStr(375), LanStr(1630));
        title()->setCameraInfo(2, CameraInfo::Message, clamp, MessageWarning);
        QCoreApplication::processEvents();
        EXPECT_GE(row->messageLabel->x() - (row->iconLabel->geometry().right() + 1), 4) << "the icon apart from its text";
        const int at = row->messageBreak();
        if (at > 0) {
            const QChar before = clamp.at(at - 1);
            EXPECT_TRUE(before.isSpace() || QStringLiteral(",;:\u3001\uFF0C\uFF1A\uFF1B").contains(before))
                << clamp.left(at).toStdString() << " / " << clamp.mid(at).toStdString();
        }
        if (lan == 0)
            EXPECT_EQ(clamp.mid(at).trimmed(), QStringLiteral("禁止合模")) << "the clamp warning keeps its words whole";
        shot(title(), "titlebar-clamp-break");
        nextCase();
    }
}

TEST_F(SmallThings, TheRegionPanelsMoveButtonsStayOnTheScreen)
{
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        gLan = lan;
        password = operatorPassword();
        startShown();
        window->SlotAdjustArea();
        QCoreApplication::processEvents();
        CammerWidget* v = view(0);
        ASSERT_TRUE(v->isVisible() && v->editRegions);
        CammerSingleton& s = *v->editRegions;
        const int r = s.roiCount[0]++;
        s.shapeType[0][r] = ShapeRect;
        s.rects[0][r].viewRect = QRect(100, 100, 200, 100);
        s.algorithm[0][r] = MethodDefect;
        v->editMasks[0][r] = s.UpdateMask(0, r);
        v->selectedRegion = r;
        s.rects[0][r].SetSelected(true);
        v->ShowHideROIPara();
        QCoreApplication::processEvents();
        auto* panel = static_cast<RegionPanel*>(v->panel);
        QWidget* buttons[5] = {panel->moveButtons[0], panel->moveButtons[1], panel->moveButtons[2],
                               panel->moveButtons[3], panel->moveAllButton};
        for (QWidget* b : buttons) {
            ASSERT_TRUE(b->isVisible());
            const QRect onWindow(b->mapTo(window, QPoint(0, 0)), b->size());
            EXPECT_TRUE(window->rect().contains(onWindow)) << onWindow.bottom();
            const QRect onView(b->mapTo(v, QPoint(0, 0)), b->size());
            EXPECT_TRUE(v->rect().contains(onView)) << onView.bottom() << " in " << v->height();
        }
        shot(window, "region-panel");
        nextCase();
    }
}

// Leaving the region editor with its edits saved (or from the alarm's
// template view back to the alarm), the views show their newest frame
// again, not the template the editor showed: without cameras a step with no
// template files has a plain white-on-black one, and no frame comes to
// replace it until the next trigger.
TEST_F(SmallThings, LeavingTheEditorShowsTheNewestFrameAgain)
{
    QDir().mkpath("cammer15");
    for (const char* f : {"template0.bmp", "template1.bmp"})
        ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/resources/programdir/cammer15/" + f,
                                QString("cammer15/") + f));
    for (int lan : {0, 1, 2}) {
        SCOPED_TRACE(lan);
        gLan = lan;
        password = operatorPassword();
        answer = QDialog::Accepted; // save the edits
        startShown();
        CammerWidget* v = view(0);
        const cv::Mat newest = v->curImage;
        ASSERT_FALSE(newest.empty());
        window->SlotAdjustArea();
        QCoreApplication::processEvents();
        ASSERT_NE(v->showImage.data, newest.data) << "the editor shows the template";
        CammerSingleton& s = *v->editRegions;
        const int step = window->editStep;
        const int r = s.roiCount[step]++;
        s.shapeType[step][r] = ShapeRect;
        s.rects[step][r].viewRect = QRect(100, 100, 200, 100);
        s.algorithm[step][r] = MethodDefect;
        v->editMasks[step][r] = s.UpdateMask(step, r);
        window->RegionBtnsToggledSlot(RegiOption::END_SET, true);
        ASSERT_TRUE(testenv::settleBackground());
        ASSERT_EQ(window->displayState, 0) << "left, the edits saved";
        EXPECT_EQ(v->liveRegions->roiCount[step], s.roiCount[step]);
        EXPECT_EQ(v->showImage.data, v->curImage.data) << "the newest frame";
        // As painted: the picture's grey where the template is black.
        QTest::qWait(50);
        const QImage painted = v->grab().toImage();
        const QPoint at(10, 10);
        const int grey = v->curImage.data[size_t(at.y()) * size_t(gImageW) + size_t(at.x())];
        EXPECT_GT(grey, 30) << "the picture is not black there";
        EXPECT_NEAR(qGray(painted.pixel(int(at.x() * v->width() / double(gImageW)),
                                        int(at.y() * v->height() / double(gImageH)))),
                    grey, 8);
        shot(window, "editor-left");
        nextCase();
    }
}
