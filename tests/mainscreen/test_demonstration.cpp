// The demonstration mode without cameras, on the real main window: the five
// shipped pictures, one per manual trigger in the view shown, each press
// judged on every view's picture, shown and counted; none of them kept as a
// raw frame or made a template, and no verdict on them frees an output.
#include "screenfixture.h"

#include "cameradriver/cameraglobals.h"
#include "monitor/cycletexts.h"
#include "params/procedures.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

namespace {

QString shipped(int i)
{
    return testenv::sourceDir() + QStringLiteral("/resources/programdir/cammer15/template%1.bmp").arg(i);
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

QByteArray frameHash(const cv::Mat& m)
{
    return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(m.data), int(m.total() * m.elemSize())),
                                    QCryptographicHash::Sha1);
}

// Files anywhere below a folder.
int filesBelow(const QString& folder)
{
    int n = 0;
    for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        n += filesBelow(folder + '/' + sub);
    return n + QDir(folder).entryList(QDir::Files).size();
}

class Demonstration : public MainScreen {
protected:
    // Mode 3 with the automatic template update and raw frames kept: every
    // OK judgement of the mold step would make its frames the templates.
    void startDemonstration()
    {
        demonstrationRun = true;
        para.procedure = para.procedure_requested = ProcAutoParts;
        para.template_auto_update = 1;
        moldOnly();
        para.detect_delay[1] = 0;
        beforeWindow = [] {
            QDir().mkpath("cammer15");
            for (int i = 0; i < 5; ++i)
                QFile::copy(shipped(i), QString("cammer15/template%1.bmp").arg(i));
        };
        startShown();
        window->saveOriginalImages = 1;
    }
};

} // namespace

TEST(DemonstrationPictures, FiveDistinctPicturesOfTheWorkingSizeShip)
{
    QSet<QByteArray> distinct;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QImage img(shipped(i));
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(1920, 1080)) << "the working size without cameras";
        EXPECT_EQ(img.depth(), 8);
        distinct << fileHash(shipped(i));
    }
    EXPECT_EQ(distinct.size(), 5);
}

// Five presses show the five pictures in the view shown (the first view in
// the split view); the other view gets its own picture again, so each press
// is judged on pictures of its own, shown OK and counted. No picture reaches
// the raw frames or a template.
TEST_F(Demonstration, FiveTriggersShowFivePicturesAndNoneReachesTheRecords)
{
    struct Case {
        const char* name;
        int selected; // camera shown alone, or 2: the split view
        int pictured; // the view that takes the pictures
    };
    const Case cases[] = {{"split view", 2, 0}, {"camera 2 alone", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startDemonstration();
        ASSERT_EQ(gCameraID, kCameraNone);
        const int other = 1 - c.pictured;
        window->selectedCamera = c.selected;
        const QByteArray templateBefore[2] = {fileHash("cammer12/template0.bmp"), fileHash("cammer22/template0.bmp")};
        const int rawBefore = filesBelow("originalimage");
        const QString pictureRaw = QString("originalimage/cammer%1%2").arg(c.pictured + 1).arg(2);
        const int pictureRawBefore = filesBelow(pictureRaw);

        QSet<QByteArray> shown;
        for (int press = 0; press < 5; ++press) {
            SCOPED_TRACE(press);
            window->SlotManualTrig(1);
            {
                std::lock_guard<std::mutex> lock(pMutex[view(c.pictured)->cameraIndex]);
                EXPECT_TRUE(isImageFill[view(c.pictured)->cameraIndex]);
            }
            {
                std::lock_guard<std::mutex> lock(pMutex[view(other)->cameraIndex]);
                EXPECT_TRUE(isImageFill[view(other)->cameraIndex]) << "that view's picture again";
            }
            const QImage picture = QImage(shipped(press)).convertToFormat(QImage::Format_Grayscale8);
            const cv::Mat expected(picture.height(), picture.width(), CV_8UC1, const_cast<uchar*>(picture.bits()),
                                   size_t(picture.bytesPerLine()));
            const QByteArray otherBefore = frameHash(view(other)->curImage);
            window->Run();
            EXPECT_EQ(cv::norm(view(c.pictured)->curImage, expected, cv::NORM_INF), 0) << "the press's picture";
            EXPECT_EQ(frameHash(view(other)->curImage), otherBefore);
            shown << frameHash(view(c.pictured)->curImage);
            EXPECT_EQ(window->displayState, 1) << "judged OK on this press's frames";
            EXPECT_EQ(window->trainingsRunning(), 0) << "no template update started";
            ASSERT_TRUE(rawFramesWritten());
            window->TimerShow();
        }
        EXPECT_EQ(shown.size(), 5) << "five different pictures";
        ASSERT_TRUE(trained());
        EXPECT_EQ(fileHash("cammer12/template0.bmp"), templateBefore[0]);
        EXPECT_EQ(fileHash("cammer22/template0.bmp"), templateBefore[1]);
        EXPECT_EQ(filesBelow(pictureRaw), pictureRawBefore) << "no picture kept as a raw frame";
        EXPECT_EQ(filesBelow("originalimage"), rawBefore);
        EXPECT_EQ(gAllNum[0], 5) << "each press counted";
        EXPECT_EQ(gAllNum[1], 5);
        nextCase();
    }
}

// Five presses on pictures of a good part, the last one with a part stuck
// in the watched region: five verdicts shown and counted, the stuck part an
// alarm (in pulse mode an NG shown). A board may be attached to a real
// machine: no word published ever frees the clamp or the ejector, no OK is
// pulsed, and the title bar says the outputs are held.
TEST_F(Demonstration, FivePressesAreFiveVerdictsAndNoneFreesAnOutput)
{
    const struct {
        const char* name;
        bool pulse;
    } cases[] = {{"alarm on NG", false}, {"pulse mode", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        demonstrationRun = true;
        moldOnly();
        para.detect_delay[1] = 0;
        para.pulse_output = c.pulse;
        para.mold_pulse = 5;
        beforeWindow = [] {
            QDir().mkpath("cammer15");
            for (int i = 0; i < 5; ++i) {
                QImage img(1920, 1080, QImage::Format_Grayscale8);
                img.fill(200);
                for (int y = 0; y < 10; ++y) // told apart outside the region
                    std::fill(img.scanLine(y), img.scanLine(y) + 10, uchar(190 + i));
                if (i == 4)
                    for (int y = 250; y < 400; ++y)
                        std::fill(img.scanLine(y) + 300, img.scanLine(y) + 500, uchar(20));
                ASSERT_TRUE(img.save(QString("cammer15/template%1.bmp").arg(i)));
            }
        };
        startShown();
        const int started = words.size(); // the ejector is held once the window knows it has no cameras
        watchStep(1);
        EXPECT_TRUE(title()->demoNote->isVisible());
        EXPECT_EQ(title()->demoNote->text(), LanStr(cycletext::kDemonstrationOutputsHeld));
        QList<int> shown;
        for (int press = 0; press < 5; ++press) {
            SCOPED_TRACE(press);
            window->SlotManualTrig(1);
            window->Run();
            ASSERT_EQ(window->verdicts, press + 1);
            shown << window->displayState;
            EXPECT_FALSE(window->clampPulseTimer->isActive()) << "no pulse";
            if (window->displayState == 1)
                window->TimerShow();
        }
        EXPECT_EQ(shown, (QList<int>{1, 1, 1, 1, c.pulse ? 1 : 2}));
        EXPECT_TRUE(window->lastVerdictNG);
        EXPECT_EQ(gAllNum[0], 5);
        EXPECT_EQ(gFailNum[0], 1);
        EXPECT_EQ(gFailNum[1], 0);
        EXPECT_FALSE(anyWordOff(0)) << "the clamp never free";
        if (!c.pulse) {
            // The alarm's re-check judges the next picture, a good one: the
            // alarm goes and detection runs again, the outputs still held.
            ASSERT_EQ(window->displayState, 2);
            window->ReDetect();
            window->Run();
            EXPECT_EQ(window->verdicts, 6);
            EXPECT_NE(window->displayState, 2) << "the alarm went with the good picture";
            EXPECT_EQ(window->runState, 1);
            window->SlotManualTrig(1);
            window->Run();
            EXPECT_EQ(window->verdicts, 7) << "the presses are judged again";
        }
        EXPECT_FALSE(anyWordOff(0)) << "the clamp never free";
        EXPECT_FALSE(anyWordOff(1, started)) << "the ejector never free";
        nextCase();
    }
}
