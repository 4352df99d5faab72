// Template and ignore-point bitmaps reach the disk: each is synced under its
// temporary name before the rename, and its folder after it.
#include "inspectionfixture.h"
#include "../platform/syncrecorder.h"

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
