// Template and ignore-point bitmaps reach the disk: each is synced under its
// temporary name before the rename, and its folder after it; the operator's
// template is never overwritten by an older update still on its way.
#include "inspectionfixture.h"
#include "../platform/syncrecorder.h"
#include "heldsync.h"
#include "platform/latestfilewriter.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using BitmapSync = InspectionFolder;

TEST_F(BitmapSync, TemplateAndIgnorePointBitmapsReachTheDisk)
{
    SetImageGeometry(37, 23, false);
    CammerData view(0);
    view.LoadTemplates();
    view.SyncSteps();
    view.curImage = CammerData::NewFrame();
    view.curImage.setTo(99);
    SyncRecorder rec;
    ASSERT_TRUE(view.SaveReTrainImage(1));
    ASSERT_TRUE(view.SaveIgnorePoint(1));
    EXPECT_TRUE(rec.durable("cammer12/template0.bmp")) << rec.steps().join("\n").toStdString();
    EXPECT_TRUE(rec.durable("cammer12/ignorepoint.bmp")) << rec.steps().join("\n").toStdString();
}

// The cycle's automatic update of a template is on its way to the disk (its
// temporary synced, not yet renamed) when the operator takes a template of
// the same step: the operator's lands and stays, the older update never.
TEST_F(BitmapSync, TheOperatorsTemplateDropsAnUpdateOnItsWay)
{
    SetImageGeometry(37, 23, false);
    CammerData view(0);
    view.LoadTemplates();
    view.SyncSteps();
    cv::Mat update(23, 37, CV_8UC1, cv::Scalar(50));
    {
        HeldSync held("cammer12/.template0.bmp.");
        platform::bitmapFiles().write("cammer12/template0.bmp", CammerData::EncodeBitmap(update));
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.arrived() == 1; }, 5000));
        view.curImage = CammerData::NewFrame();
        view.curImage.setTo(99);
        ASSERT_TRUE(view.SaveReTrainImage(1)); // the operator's
    }
    ASSERT_TRUE(platform::bitmapFiles().flush(10000));
    const QImage onDisk("cammer12/template0.bmp");
    ASSERT_FALSE(onDisk.isNull());
    EXPECT_EQ(qGray(onDisk.pixel(18, 11)), 99);
    EXPECT_EQ(view.TemplatePlane(1, 0).at<uchar>(11, 18), 99);
}
