// The annotated NG and OK images: verdict and second line, regions with
// their NG boxes and labels in image coordinates, the first NG region, and
// the alarm-clear line with its image codes.
#include "viewfixture.h"

#include "cameradriver/cameraglobals.h"
#include "monitor/mainwindow.h"
#include "monitor/savefialimagethread.h"
#include "params/geometry.h"
#include "params/lanstr.h"

#include <QMutexLocker>
#include <cstring>

namespace {

// These are exact colours compared pixel by pixel: the tests expect NG verdicts, outlines, boxes
// and labels in pure red and OK ones in pure green.
const QColor kRed(Qt::red);
const QColor kGreen(Qt::green);

// One view on slot 0 whose aligned image is a uniform grey of 100, so any pixel that is not (100,
// 100, 100) was drawn by SaveFailImage or UpdateFailImage.
class ResultImage : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        para().enable_display_detail = 0;
        view = makeView(0);
        // Every channel is set to 100, the background that changed() measures against.
        view->alignImage.setTo(100);
    }
    // Returns a null image unless the stored buffer holds exactly gImageLen pixels of four bytes,
    // so an empty slot that was never saved reads as null; copy() detaches the image from the
    // vector, which a later save may overwrite.
    QImage stored(int step, int kind)
    {
        const std::vector<unsigned char>& img = host.failImages[0][step][kind];
        if (img.size() != size_t(gImageLen) * 4)
            return QImage();
        return QImage(img.data(), gImageW, gImageH, QImage::Format_RGB32).copy();
    }
    // Counts the pixels that differ from the grey background, with right and bottom included, as
    // QRect defines them (left plus width minus one).
    static int changed(const QImage& img, const QRect& r)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, y) != QColor(100, 100, 100);
        return n;
    }

    // Owned by the fixture's views list through makeView and released in TearDown.
    CammerWidget* view = nullptr;
};

} // namespace

TEST_F(ResultImage, WithoutRegionsOnlyTheVerdictAndTheSecondLine)
{
    view->SaveFailImage(0, 0);
    QImage ng = stored(0, 0);
    ASSERT_FALSE(ng.isNull());
    EXPECT_GT(countColour(ng, QRect(5, 50, 50, 35), kRed), 20);
    // Rows from 86 down are left untouched: the second line is only drawn when safety door
    // detection is on.
    EXPECT_EQ(changed(ng, QRect(0, 86, gImageW, gImageH - 86)), 0) << "no second line without the safety door";
    EXPECT_EQ(changed(ng, QRect(60, 0, gImageW - 60, gImageH)), 0);
    // With no regions there is no NG region to index, so the index stays 0.
    EXPECT_EQ(host.failIndex[0][0], 0);

    host.s.safetyDoorDetection = true;
    view->SaveFailImage(1, 1);
    const QImage ok = stored(1, 1);
    EXPECT_GT(countColour(ok, QRect(5, 50, 50, 35), kGreen), 20);
    EXPECT_GT(countColour(ok, QRect(5, 86, 400, 30), kGreen), 20) << "the safety-door line";
    EXPECT_TRUE(host.failImages[0][1][0].empty()) << "only the asked kind is stored";
    shoot("result-ok-safety-door", ok);
}

TEST_F(ResultImage, RegionsBoxesLabelsAndTheFirstNGRegion)
{
    // Regions 1 OK, 2 NG, 3 NG (numbered from 1 in the image).
    addRect(view, 0, QRect(QPoint(100, 150), QPoint(199, 199)));
    addRect(view, 0, QRect(QPoint(250, 150), QPoint(349, 199)));
    addRect(view, 0, QRect(QPoint(400, 150), QPoint(499, 199)));
    view->roiOK[0][1] = false;
    view->roiOK[0][2] = false;
    view->roiValue[0][1] = 321;
    view->ngRects[0][1][0][0] = 1;
    // Region 2's first box list entry is set to 1, and the next entry holds left, top, right and
    // bottom in image pixels, inside the region's 250 to 349 span.
    int* box = view->ngRects[0][1][1];
    box[0] = 280, box[1] = 160, box[2] = 300, box[3] = 180;
    view->SaveFailImage(0, 0);
    // Regions 2 and 3 are NG; the index holds the first of them numbered from 1, so roiOK position
    // 1 gives 2.
    EXPECT_EQ(host.failIndex[0][0], 2);

    const QImage img = stored(0, 0);
    // x 100 is region 1's left edge, and y 175 is midway down it.
    EXPECT_EQ(img.pixelColor(100, 175), kGreen) << "the OK region's outline";
    EXPECT_EQ(img.pixelColor(250, 175), kRed) << "an NG region's outline";
    EXPECT_EQ(img.pixelColor(280, 170), kRed) << "its NG box, left edge";
    // The box is drawn one short of the stored (exclusive) ends, and the
    // painter's outline of that rectangle reaches the end again.
    EXPECT_EQ(img.pixelColor(300, 170), kRed);
    EXPECT_EQ(img.pixelColor(301, 170), QColor(100, 100, 100));
    // The strip from 124 to 147 lies just above the regions' top at 150.
    EXPECT_GT(countColour(img, QRect(250, 124, 200, 24), kRed), 20) << "label above region 2";
    EXPECT_GT(countColour(img, QRect(100, 124, 140, 24), kGreen), 5) << "label above region 1";
    shoot("result-ng-regions", img);

    // The index stays until the writer has taken it.
    view->roiOK[0][0] = false;
    view->SaveFailImage(0, 0);
    // Region 1 would now be the first NG one, and a fresh write would give 1.
    EXPECT_EQ(host.failIndex[0][0], 2);
}

TEST_F(ResultImage, PolygonsAndRingsAreDrawnInImageCoordinates)
{
    CammerSingleton& s = *view->liveRegions;
    s.roiCount[0] = 2;
    s.shapeType[0][0] = ShapePolygon;
    s.polygons[0][0].SetPoints({QPoint(300, 300), QPoint(900, 300), QPoint(900, 600), QPoint(300, 600)});
    // setImageRect turns view points into image pixels; the fixture's 1725 by 982 view over a 575
    // by 491 image is 3 view pixels per image pixel across and 2 down, so (300, 300)-(900, 600)
    // becomes (100, 150)-(300, 300).
    s.polygons[0][0].setImageRect();
    s.shapeType[0][1] = ShapeRing;
    s.circles[0][1].centreX = 1200;
    s.circles[0][1].centreY = 500;
    s.circles[0][1].radius = 150;
    s.circles[0][1].innerRadius = 0;
    // The ring's bounds come from centre and radius before they are converted; 1200 over 3 and 500
    // over 2 give the centre (400, 250), and 150 over 3 gives the radius 50.
    s.circles[0][1].UpdateRect();
    s.circles[0][1].setImageRect();
    view->SaveFailImage(0, 1);
    const QImage img = stored(0, 1);
    // Polygon (100, 150)-(300, 300) in the image, ring around (400, 250) radius 50.
    EXPECT_EQ(img.pixelColor(100, 200), kGreen);
    EXPECT_EQ(img.pixelColor(200, 150), kGreen);
    EXPECT_GT(countColour(img, QRect(348, 245, 6, 10), kGreen), 0) << "the ring's left side";
    // This point lies 20 pixels from the centre, inside the outline, and stays grey because the
    // ring is only outlined.
    EXPECT_EQ(img.pixelColor(400, 230), QColor(100, 100, 100));
}

TEST_F(ResultImage, AlarmClearLineAndImageCodes)
{
    // Codes 4 to 6 move to 9, 7 moves to 8 and 8 moves to 10, each writing the alarm-clear line;
    // any other code is kept and draws nothing.
    struct Case {
        int code;
        int next;
        bool written;
    } cases[] = {{4, 9, true}, {5, 9, true}, {6, 9, true}, {7, 8, true}, {8, 10, true},
                 {0, 0, false}, {2, 2, false}, {9, 9, false}, {10, 10, false}};
    for (const Case& c : cases) {
        // Each case starts from a freshly saved image, so before holds no line from the previous
        // case.
        view->SaveFailImage(2, 0);
        const QImage before = stored(2, 0);
        host.codes[0][2] = c.code;
        view->UpdateFailImage(2, 0);
        EXPECT_EQ(host.codes[0][2], c.next) << c.code;
        const QImage after = stored(2, 0);
        // The strip to the right of the verdict, starting at x 55, 36 rows tall from y 50.
        const QRect line(55, 50, gImageW - 55, 36);
        EXPECT_EQ(countColour(after, line, kRed) > 20, c.written) << c.code;
        // Everything below row 90 must be identical: only the line's strip is redrawn.
        EXPECT_EQ(after.copy(QRect(0, 90, gImageW, gImageH - 90)), before.copy(QRect(0, 90, gImageW, gImageH - 90)))
            << c.code;
        if (c.code == 7)
            shoot("result-alarm-cleared", after);
    }
    // Re-detection: 7 becomes 8, then the OK re-detect line and 10.
    host.codes[0][2] = 7;
    view->UpdateFailImage(2, 0);
    view->UpdateFailImage(2, 0);
    EXPECT_EQ(host.codes[0][2], 10);

    // Without a stored image the code still moves on.
    host.codes[0][3] = 5;
    view->UpdateFailImage(3, 1);
    EXPECT_EQ(host.codes[0][3], 9);
    EXPECT_TRUE(host.failImages[0][3][1].empty());
}

// In the running program the images land in the image writer's buffers.
TEST_F(WindowTest, ResultImagesReachTheImageWriterBuffers)
{
    start();
    CammerWidget* v = window->cameraViews[1];
    // The post-increment returns the new region's index on step 0 of camera 1's view.
    const int r = v->liveRegions->roiCount[0]++;
    v->liveRegions->shapeType[0][r] = ShapeRect;
    v->liveRegions->rects[0][r].viewRect = QRect(100, 100, 200, 100);
    v->liveRegions->rects[0][r].setImageRect();
    v->roiOK[0][r] = false;
    v->alignImage.setTo(50);
    {
        QMutexLocker lock(pMutexSaveFail);
        // Cleared under the writer's lock so that the index read later comes from this save alone.
        gFailIndex[1][0] = 0;
    }
    v->SaveFailImage(0, 0);
    window->stepSaveCode[1][0] = 4;
    v->UpdateFailImage(0, 0);
    EXPECT_EQ(window->stepSaveCode[1][0], 9);
    // The window composes on resultComposer rather than on the calling thread; the buffers are
    // only read after it is idle.
    ASSERT_TRUE(window->resultComposer.waitIdle(20000));
    // Composed beside the cycle, in the order asked (the image, then the
    // line of the alarm's clearing), the same bytes as on the calling thread.
    BasicViewHost here;
    CameraViewHost* windowHost = &viewHost();
    // A plain host is swapped in so the same two calls compose on this thread; the window's host
    // is restored right after.
    setViewHost(&here);
    v->SaveFailImage(0, 0);
    here.codes[1][0] = 4;
    v->UpdateFailImage(0, 0);
    setViewHost(windowHost);
    const std::vector<unsigned char>& same = here.failImages[1][0][0];
    QMutexLocker lock(pMutexSaveFail);
    // The added region is the only NG one, so its index r numbered from 1 is stored.
    EXPECT_EQ(gFailIndex[1][0], r + 1);
    ASSERT_NE(gpFailImage[1][0][0], nullptr);
    const QImage img(gpFailImage[1][0][0], gImageW, gImageH, QImage::Format_RGB32);
    EXPECT_EQ(img.pixelColor(1000, 1000), QColor(50, 50, 50));
    EXPECT_EQ(img.pixelColor(v->liveRegions->rects[0][r].imageRect.topLeft() + QPoint(0, 20)), kRed);
    EXPECT_GT(countColour(img, QRect(55, 50, gImageW - 55, 36), kRed), 20) << "the clearing's line";
    ASSERT_EQ(same.size(), size_t(gImageLen) * 4);
    EXPECT_EQ(std::memcmp(same.data(), gpFailImage[1][0][0], same.size()), 0);
    // Reset under the still-held lock so the writer's buffer reads as empty to what follows.
    gFailIndex[1][0] = 0;
}
