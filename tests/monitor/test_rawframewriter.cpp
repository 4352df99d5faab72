// A raw frame reaches the disk whole: synced under its temporary name on
// the writer's own thread, renamed, its folder synced; the thread that
// hands frames over never waits for the disk.
#include "../platform/syncrecorder.h"
#include "monitor/rawframestore.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QThread>

TEST_F(InTempFolder, ARawFrameIsSyncedBeforeItsRenameOnTheWritersThread)
{
    RawFrameWriter writer(file("originalimage"), 10);
    cv::Mat frame(48, 64, CV_8UC1, cv::Scalar(77));
    const QString path = file("originalimage/cammer12/frame.bmp");
    SyncRecorder rec;
    ASSERT_TRUE(writer.stage({frame, path, false}));
    writer.flush();
    ASSERT_TRUE(writer.waitIdle(20000));
    EXPECT_TRUE(rec.durable(path)) << rec.steps().join("\n").toStdString();
    EXPECT_TRUE(rec.stepsOn(QThread::currentThread()).isEmpty())
        << rec.stepsOn(QThread::currentThread()).join("\n").toStdString();
    const QImage written(path);
    ASSERT_EQ(written.size(), QSize(64, 48));
    EXPECT_EQ(qGray(written.pixel(10, 10)), 77);
    EXPECT_EQ(QDir(file("originalimage/cammer12")).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()})
        << "no temporary left";
}
