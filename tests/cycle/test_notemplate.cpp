// A step in use whose template was never sampled: every camera without one
// says so under its NG, whatever the positioning would have made of the
// synthetic picture in its place, and the clamp stays prohibited.
#include "cyclefixture.h"

#include <opencv2/core.hpp>

namespace {

class NoTemplate : public CycleWindow {
protected:
    // A position region over the synthetic picture's black corner: alone it
    // gives no model to position by.
    void positionOnAFlatCorner(int c)
    {
        CammerSingleton& s = *view(c)->liveRegions;
        const int r = s.roiCount[1]++;
        s.shapeType[1][r] = ShapeRect;
        s.rects[1][r].viewRect = QRect(10, 10, 150, 100);
        s.algorithm[1][r] = MethodPosition;
        s.min_size[1][r] = 5;
        view(c)->liveMasks[1][r] = s.UpdateMask(1, r);
        view(c)->recong->CreateShape(1);
    }
    // A template of the camera's own, flat grey: positioned by nothing.
    void flatTemplate(int c)
    {
        view(c)->InstallTemplatePlane(1, 0, cv::Mat(gImageH, gImageW, CV_8UC1, cv::Scalar(200)));
        view(c)->recong->CreateShape(1);
        view(c)->recong->VarTrain(1);
    }
};

} // namespace

TEST_F(NoTemplate, EveryCameraWithoutItsTemplateSaysSoAndKeepsTheClamp)
{
    const QString none = LanStr(kLanNoTemplate);
    struct Case {
        const char* name;
        bool positioning;
        bool cam1Template;   // camera 2 has a template of its own
        bool cam1FlatCorner; // camera 2 positions by a region on the black corner
        bool cam0Ok, cam1Ok; // the frames: a good part or a stuck one
        QString reason0, reason1;
    } cases[] = {
        {"positioning, neither camera has a template", true, false, true, true, true, none, none},
        {"positioning, camera 2 has its own", true, true, false, true, true, none, LanStr(kLanAlignNoModel)},
        {"no positioning, a stuck part under camera 2", false, false, false, true, false, QString(), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases)
            nextCase();
        moldOnly();
        para.enable_correct = c.positioning ? 0 : -1;
        start();
        watchStep(1);
        if (c.cam1FlatCorner)
            positionOnAFlatCorner(1);
        if (c.cam1Template)
            flatTemplate(1);
        ASSERT_TRUE(view(0)->TemplateMissing(1));
        ASSERT_EQ(view(1)->TemplateMissing(1), !c.cam1Template);

        moldCycle(c.cam0Ok, c.cam1Ok);
        const QString reasons[] = {c.reason0, c.reason1};
        for (int cam : {0, 1}) {
            SCOPED_TRACE(cam);
            EXPECT_EQ(view(cam)->allOK, reasons[cam].isEmpty());
            EXPECT_EQ(view(cam)->recong->AlignmentText(1).toStdString(), reasons[cam].toStdString());
        }
        EXPECT_TRUE(out(0)) << "clamp prohibited";
        EXPECT_FALSE(anyWordOff(0)) << "never freed";
    }
}
