/*
 * Checks that the editor's per-region preview, RunTest, reports the same value that the full cycle
 * (VarTrain, ShapeMatch, Run) reports on the same picture. It also checks that each preview asks
 * for exactly one repaint and draws only for thresholding methods. A preview must also leave the
 * allOK and roiOK verdict flags untouched. The fixture builds an inspection on a small image with
 * a view that counts repaints. startEditing must run before any preview, because RunTest works on
 * the edit regions, as the test that sets editRegions->roiCount shows.
 */
#include "inspectionfixture.h"

#include <gtest/gtest.h>

namespace {

// Counts RequestRepaint calls, so a test can require one repaint per shown preview and none when
// the preview is skipped.
struct CountingView : CammerData {
    CountingView() : CammerData(0) {}
    void RequestRepaint() override { ++repaints; }
    int repaints = 0;
};

class Preview : public InspectionFolder {
protected:
    void SetUp() override
    {
        InspectionFolder::SetUp();
        smallImage();
        // Both parameters are set before BuildInspection, so the built inspection uses them.
        params_.enable_correct = -1;
        params_.min_spot = 2;
        view.reset(new CountingView);
        view->BuildInspection();
    }
    // Copies the live regions into the edit store, as the editor does.
    void startEditing()
    {
        *view->editRegions = *view->liveRegions;
        view->BackMask();
    }
    std::unique_ptr<CountingView> view;
};

// Builds a fixed test picture: a grey 120 background, 60 small discs that are either dark (10) or
// bright (245), and one white triangle. The seed of 3 makes every run draw the same picture, so
// the values the cycle judges can be compared exactly.
cv::Mat scene()
{
    cv::Mat m(491, 575, CV_8UC1, cv::Scalar(120));
    cv::RNG rng(3);
    for (int i = 0; i < 60; ++i) {
        // Drawn one at a time: the order of a call's arguments is the compiler's.
        const int y = rng.uniform(20, 471);
        const cv::Point c(rng.uniform(20, 555), y);
        // uniform(0, 2) returns 0 or 1 because its upper bound is excluded, so each disc is dark
        // or bright with even odds.
        const int grey = rng.uniform(0, 2) ? 10 : 245;
        cv::circle(m, c, rng.uniform(2, 9), cv::Scalar(grey), cv::FILLED);
    }
    const std::vector<cv::Point> wedge{{300, 300}, {300, 360}, {360, 360}};
    cv::fillConvexPoly(m, wedge, cv::Scalar(255));
    return m;
}

} // namespace

// What the operator previews on the template is what the cycle judges on the
// same picture.
TEST_F(Preview, AgreesWithTheJudgement)
{
    const cv::Mat pic = scene();
    // The same picture goes in as the template here and as curImage below, so the cycle and the
    // preview judge identical pixels.
    pic.copyTo(view->templateImages[0][0]);
    view->curTemplate = 0;
    struct Region {
        int method, minSize, sens, maxArea;
    } regions[] = {
        {MethodSpot, (200 << 8) | 100, 10, 100000}, {MethodBlackArea, 0, 60, 100000},
        {MethodWhiteArea, 0, 200, 100000},          {MethodWhiteNum, 2, 200, 1000},
        {MethodDirection, 0, 200, 5000},
    };
    for (const Region& g : regions)
        addRect(*view, 0, {0, 0, 575, 491}, g.method, g.minSize, g.sens, g.maxArea);
    // The top-left 200x200 is ignored, so the test checks that the preview and the cycle honour
    // the same ignore mask. IgnoreMask is called through the base class.
    view->CammerData::IgnoreMask(0)(cv::Rect(0, 0, 200, 200)).setTo(255);
    view->recong->VarTrain(0);
    pic.copyTo(view->curImage);
    view->recong->ShapeMatch(0);
    view->recong->Run(0);
    // The cycle's values are copied out first, because RunTest writes its result into the same
    // roiValue slots.
    int judged[5];
    for (int r = 0; r < 5; ++r)
        judged[r] = view->roiValue[0][r];

    startEditing();
    for (int r = 0; r < 5; ++r) {
        const int repaints = view->repaints;
        view->recong->RunTest(0, r);
        EXPECT_EQ(view->roiValue[0][r], judged[r]) << "method " << regions[r].method;
        // A value above zero keeps the agreement from being a trivial zero against zero.
        EXPECT_GT(judged[r], 0) << "method " << regions[r].method;
        EXPECT_EQ(view->repaints, repaints + 1);
        EXPECT_TRUE(view->previewShown);
        EXPECT_EQ(view->NgRectCount(0, r), 0);
    }
}

// Regions 0 (defect) and 1 (similarity) get no drawing: the overlay, pre-filled with 7, must come
// back all zero, yet one repaint is still asked for. Region 2 is a black-area region, used below
// to show that a preview gives no verdict.
TEST_F(Preview, OnlyThresholdingMethodsArePreviewed)
{
    addRect(*view, 0, {10, 10, 50, 50}, MethodDefect, 3, 25, 100);
    addRect(*view, 0, {10, 10, 50, 50}, MethodSimilarity, 0, 80, 0);
    addRect(*view, 0, {10, 10, 50, 50}, MethodBlackArea, 0, 60, 100);
    view->recong->VarTrain(0);
    startEditing();
    // The verdict flags start as false, so a preview that set them would be caught.
    view->allOK = false;
    view->roiOK[0][2] = false;
    for (int r : {0, 1}) {
        view->ngOverlay.setTo(7);
        const int repaints = view->repaints;
        view->recong->RunTest(0, r);
        EXPECT_EQ(cv::countNonZero(view->ngOverlay), 0);
        EXPECT_EQ(view->repaints, repaints + 1);
    }
    // Past the edit count: cleared, no repaint.
    view->ngOverlay.setTo(7);
    const int repaints = view->repaints;
    view->recong->RunTest(0, 3);
    EXPECT_EQ(cv::countNonZero(view->ngOverlay), 0);
    EXPECT_EQ(view->repaints, repaints);
    // A step that was never trained gets no preview.
    view->editRegions->roiCount[4] = 1;
    view->editRegions->algorithm[4][0] = MethodBlackArea;
    view->recong->RunTest(4, 0);
    EXPECT_EQ(view->repaints, repaints);
    // Never a verdict.
    view->recong->RunTest(0, 2);
    EXPECT_FALSE(view->allOK);
    EXPECT_FALSE(view->roiOK[0][2]);
}

TEST_F(Preview, DirectionDrawsEveryBlobAndBoxesTheWrongOnes)
{
    // The two filled triangles have the same shape but face different ways. The region spans both,
    // with a threshold of 100.
    cv::Mat pic(491, 575, CV_8UC1, cv::Scalar(0));
    const std::vector<cv::Point> wrong{{100, 100}, {100, 139}, {139, 139}};
    const std::vector<cv::Point> right{{200, 100}, {239, 100}, {239, 139}};
    cv::fillConvexPoly(pic, wrong, cv::Scalar(255));
    cv::fillConvexPoly(pic, right, cv::Scalar(255));
    pic.copyTo(view->templateImages[0][0]);
    addRect(*view, 0, {50, 50, 300, 200}, MethodDirection, 0, 100, 5000);
    view->recong->VarTrain(0);
    startEditing();
    view->recong->RunTest(0, 0);
    EXPECT_EQ(view->roiValue[0][0], 1);
    // ngOverlay.at takes (row, column). Row 130, column 230 lies on the filled edge of the right
    // triangle. Row 100, column 139 is the top-right corner of the wrong triangle's 100..139 box.
    // Row 139, column 200 is the bottom-left corner of the right triangle's box, which the
    // triangle does not cover.
    EXPECT_EQ(view->ngOverlay.at<uchar>(130, 230), 255) << "the accepted blob is drawn";
    EXPECT_EQ(view->ngOverlay.at<uchar>(100, 139), 255) << "the wrong blob's box corner";
    EXPECT_EQ(view->ngOverlay.at<uchar>(100, 239), 255);
    EXPECT_EQ(view->ngOverlay.at<uchar>(139, 200), 0) << "no box around the right one";
}
