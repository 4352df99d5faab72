// The demonstration mode without cameras, on the real main window: the five
// shipped pictures, one per manual trigger in the view shown, each press
// judged on every view's picture, shown and counted; none of them kept as a
// raw frame or made a template, and no verdict on them frees an output.
#include "screenfixture.h"

#include "cameradriver/cameraglobals.h"
#include "editor/alarmoption.h"
#include "editor/drawroiwidget.h"
#include "monitor/cycletexts.h"
#include "params/procedures.h"
#include "params/programfolder.h"
#include "settings/advanceparamwidget.h"
#include "settings/maintenance.h"
#include "settings/systemsettingwidget.h"
#include "testenv.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QImage>
#include <QMap>
#include <QRegExp>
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
        trialRun = true;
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
    // A fresh program folder as a trial lays it out: the factory parameters,
    // the shipped pictures, and the templates and regions of the
    // demonstration's cameras; then the monitor started as a trial or, on
    // the same folder, as a panel, after `onPanel` (what the panel's lay-out
    // or its operator did first).
    void startFreshTrial(bool trial = true, std::function<void()> onPanel = nullptr)
    {
        demonstrationRun = true;
        trialRun = trial;
        para = FactoryParams();
        beforeWindow = [this, onPanel] {
            for (const QString& d : QDir(".").entryList({"cammer*"}, QDir::Dirs | QDir::NoDotAndDotDot))
                QDir(d).removeRecursively(); // a case before left its camera folders
            ASSERT_TRUE(LayOutProgramFolder(folder(), testenv::sourceDir() + "/resources/programdir"));
            ASSERT_TRUE(LayOutDemonstration(folder()));
            if (onPanel)
                onPanel();
        };
        startShown();
        ASSERT_TRUE(trained());
    }
    // Whether output n was active in any word published from index `from` on.
    bool anyWordOn(int n, int from)
    {
        for (int i = from; i < words.size(); ++i)
            if (ioframe::outputActive(words[i], n, *gpWPara))
                return true;
        return false;
    }
    int rowsStarting(const QString& text)
    {
        return records().filter(QRegExp("^" + QRegExp::escape(text))).size();
    }
    // Every file of the camera folders, by its contents.
    static QMap<QString, QByteArray> cameraFolderFiles()
    {
        QMap<QString, QByteArray> files;
        for (const QString& d : QDir(".").entryList({"cammer*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDirIterator it(d, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                files.insert(f, fileHash(f));
            }
        }
        return files;
    }
    // Every box from the start on (the fixture clears its list after the
    // window is made, and a box the start asks for may come before).
    void keepStartBoxes()
    {
        setModalRunner([this](QDialog& d) {
            QStringList texts;
            for (QLabel* l : d.findChildren<QLabel*>())
                texts << l->text();
            seenBoxes << texts.join('|');
            return int(QDialog::Accepted);
        });
    }
    QStringList seenBoxes;
    bool boxSaid(const QString& text) const
    {
        return std::any_of(boxes.begin(), boxes.end(), [&](const QString& b) { return b.contains(text); });
    }
    // The alarm ended by the operator's "Don't Detect" in the split view,
    // which takes no picture; an OK's display by its timer.
    void endAlarm()
    {
        if (window->displayState == 2)
            window->AlarmtnsToggledSlot(AlarmOption::NO_DETECT, true);
        else if (window->displayState == 1)
            window->TimerShow();
        ASSERT_NE(window->displayState, 2);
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
        trialRun = true;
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

// A fresh trial judges each picture as it looks: the mold step finds the
// emptied mold OK and the parts left in it (all four, a stuck one, the
// three of a short shot, the runner) NG; the product step wants the four
// caps. Every frame is aligned by its positioning region, so no verdict is
// a failed alignment. Camera 2 keeps the emptied mold in the split view.
TEST_F(Demonstration, AFreshTrialJudgesEachPictureAsItLooks)
{
    const struct {
        const char* name;
        int step;
        QList<bool> camera1; // OK per press: filled, emptied, stuck, short shot, runner
        bool camera2;
    } cases[] = {
        {"mold step", 1, {false, true, false, false, false}, true},
        {"product step", 0, {true, false, false, false, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startFreshTrial();
        ASSERT_EQ(window->selectedCamera, 2) << "the split view";
        QList<bool> camera1;
        for (int press = 0; press < 5; ++press) {
            SCOPED_TRACE(press);
            const int verdicts = window->verdicts;
            window->SlotManualTrig(c.step);
            window->Run();
            ASSERT_EQ(window->verdicts, verdicts + 1);
            for (int v : {0, 1})
                EXPECT_EQ(view(v)->recong->alignState[c.step], AlignState::Aligned) << "camera " << v + 1;
            camera1 << view(0)->allOK;
            EXPECT_EQ(view(1)->allOK, c.camera2);
            EXPECT_EQ(window->displayState == 2, !(view(0)->allOK && view(1)->allOK)) << "an NG is an alarm";
            endAlarm();
        }
        EXPECT_EQ(camera1, c.camera1);
        EXPECT_FALSE(anyWordOff(0)) << "the clamp never free";
        nextCase();
    }
}

// Neither the resampling nor the alarm's "add template" makes a picture a
// template: both are refused with the reason on the screen, and every file
// of the camera folders stays as it was.
TEST_F(Demonstration, NoPictureBecomesATemplate)
{
    startFreshTrial();
    password = operatorPassword();
    const QMap<QString, QByteArray> before = cameraFolderFiles();
    ASSERT_TRUE(before.contains("cammer12/template0.bmp")) << "the laid templates";
    const QString refusal = LanStr(kLanDemonstrationNoTemplate);

    window->SlotReTrain();
    EXPECT_TRUE(boxSaid(refusal)) << boxes.join('\n').toStdString();
    EXPECT_EQ(window->runState, 1) << "no sampling";
    for (int v : {0, 1})
        for (int s = 0; s < 8; ++s)
            EXPECT_FALSE(view(v)->samplePending[s]);

    boxes.clear();
    window->SlotManualTrig(1); // the filled mold: an alarm
    window->Run();
    ASSERT_EQ(window->displayState, 2);
    ASSERT_FALSE(view(0)->allOK);
    window->selectedCamera = 0; // the alarm's camera shown
    window->AlarmtnsToggledSlot(AlarmOption::ADD_TEMP, true);
    EXPECT_TRUE(boxSaid(refusal)) << boxes.join('\n').toStdString();
    EXPECT_EQ(view(0)->templateCount[1], 1);

    EXPECT_EQ(cameraFolderFiles(), before);
}

// Without cameras no camera is said to be silent: a cycle the machine's
// input starts (its steps' delays run out with no frame coming by itself)
// judges the next pictures, before and after the region editor is left with
// "End Set"; no journal row, no title-bar row tells of a missing frame.
TEST_F(Demonstration, NoCameraFaultIsToldForTheDemonstrationCameras)
{
    startFreshTrial();
    password = operatorPassword();
    auto passes = [&](int ms) {
        for (int t = 0; t < ms; t += 3) {
            clock.advanceMs(3);
            window->Run();
        }
    };
    edge(0);
    tick();
    passes(1000);
    const int cycle = window->verdicts;
    EXPECT_GE(cycle, 1) << "judged";
    endAlarm();

    window->OptBtnsToggledSlot(OptionBar::Area, true);
    ASSERT_EQ(window->displayState, 3) << "editing";
    window->roiEditor->SlotReturn(); // "End Set", the edits saved
    passes(1000);
    setInput(0, false);
    edge(0);
    tick();
    passes(1000);
    EXPECT_GT(window->verdicts, cycle) << "judged again";

    for (const QString& row : records()) {
        for (int c : {1, 2}) // whatever the time waited
            EXPECT_FALSE(row.startsWith(LanStr(cycletext::kNoFreshFrame).arg(c).section("%2", 0, 0))) << row.toStdString();
        EXPECT_NE(row, LanStr(cycletext::kSamplingNotReleased));
    }
    EXPECT_EQ(window->noFreshFrameCameras, 0);
    EXPECT_EQ(gisLost, 0);
    for (int c : {0, 1})
        EXPECT_FALSE(title()->cameraRows[c]->messageLabel->text().contains(LanStr(1630)))
            << title()->cameraRows[c]->messageLabel->text().toStdString();
}

// Without cameras, only a trial judges the stored pictures. A machine's
// edge and a manual press in a trial are judged on the next pictures,
// counted, and an NG raises the alarm; on a panel (no INMOLD_TRIAL) neither
// gives a verdict, a count or an alarm: the press shows the next picture,
// the step waits for frames that never come, and the journal and the title
// bar say that the cameras gave none. The clamp is never free, and the
// ready row says no camera opened.
TEST_F(Demonstration, WithoutCamerasOnlyATrialJudgesThePictures)
{
    const struct {
        const char* name;
        bool trial, press;
    } cases[] = {
        {"trial, machine edge", true, false},
        {"trial, mold snapshot", true, true},
        {"panel, machine edge", false, false},
        {"panel, mold snapshot", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startFreshTrial(c.trial);
        EXPECT_EQ(rowsStarting(LanStr(150).arg(0)), 1) << records().join('\n').toStdString();
        const int started = words.size(); // the words of the link made before the parameters
        const QString noFrame = LanStr(cycletext::kNoFreshFrame).section("%2", 0, 0);
        if (c.press) {
            window->SlotManualTrig(1);
            if (!c.trial) {
                const QImage picture = QImage(shipped(0)).convertToFormat(QImage::Format_Grayscale8);
                const cv::Mat expected(picture.height(), picture.width(), CV_8UC1,
                                       const_cast<uchar*>(picture.bits()), size_t(picture.bytesPerLine()));
                EXPECT_EQ(cv::norm(view(0)->curImage, expected, cv::NORM_INF), 0) << "the next picture shown";
            }
        } else {
            edge(0);
            tick(); // the steps' delays
        }
        for (int t = 0; t < 1000; t += 3) {
            clock.advanceMs(3);
            window->Run();
        }
        if (c.trial) {
            EXPECT_GE(window->verdicts, 1);
            EXPECT_GE(gAllNum[0], 1) << "counted";
            if (c.press) {
                EXPECT_EQ(window->displayState, 2) << "the filled mold: an alarm";
                EXPECT_EQ(gFailNum[0], 1);
                EXPECT_TRUE(anyWordOn(2, started)) << "the alarm output";
            }
            EXPECT_EQ(rowsStarting(noFrame.arg(1)) + rowsStarting(noFrame.arg(2)), 0);
        } else {
            EXPECT_EQ(window->verdicts, 0) << "no verdict";
            for (int cam : {0, 1}) {
                EXPECT_EQ(gAllNum[cam], 0) << "nothing counted";
                EXPECT_EQ(gFailNum[cam], 0);
                // A press is no machine cycle: it leaves none begun that a
                // later verdict would count.
                if (c.press)
                    EXPECT_FALSE(window->cycleCounted[cam] || window->failCounted[cam]) << "the press begun as a cycle";
                EXPECT_EQ(rowsStarting(noFrame.arg(cam + 1)), 1) << records().join('\n').toStdString();
            }
            EXPECT_NE(window->displayState, 2) << "no alarm";
            EXPECT_FALSE(anyWordOn(2, started)) << "the alarm output never on";
            EXPECT_EQ(window->noFreshFrameCameras, 3) << "the title bar says so";
        }
        EXPECT_FALSE(anyWordOff(0)) << "the clamp never free";
        nextCase();
    }
}

// A folder a trial laid, what the operator did to camera 1's mold step,
// then the monitor started there as a panel (or the panel's lay-out first):
// that step is kept whole when anything of it changed and emptied whole
// when all is as laid (a template saved again with the same bytes is), the
// untouched steps are emptied before the views load them, and the start
// journals the counts once and tells the operator in a box which steps
// need their templates and regions again.
TEST_F(Demonstration, APanelEmptiesOrKeepsEachStepATrialLaidWhole)
{
    const QString db = "PARAM.db";
    auto retrain = [] {
        ASSERT_TRUE(QFile::remove("cammer12/template0.bmp"));
        ASSERT_TRUE(QFile::copy(shipped(2), "cammer12/template0.bmp"));
    };
    auto editRegion = [&](const QString& value) {
        ASSERT_TRUE(testenv::sqlExec(db, "update cammer0 set value='" + value + "' where name='ROI1-1'"));
    };
    const QString laidValue = "5 25 100 0 1 0 0 368 127 1357 855";
    const QString changed = "5 25 100 4 1 0 0 10 10 50 50";
    const struct {
        const char* name;
        std::function<void()> change;
        bool kept;
        bool layOutFirst;
    } cases[] = {
        {"template retrained, regions untouched", [&] { retrain(); }, true, false},
        {"template retrained, a region edited and edited back",
         [&] {
             retrain();
             editRegion(changed);
             editRegion(laidValue);
         },
         true, false},
        {"template saved again with the same bytes",
         [] {
             const QByteArray bytes = testenv::readFile("cammer12/template0.bmp");
             ASSERT_TRUE(QFile::remove("cammer12/template0.bmp"));
             testenv::writeFile("cammer12/template0.bmp", bytes);
         },
         false, false},
        {"template retrained, a region changed",
         [&] {
             retrain();
             editRegion(changed);
         },
         true, false},
        {"as laid, the panel's lay-out first", [this] { ASSERT_TRUE(RemoveDemonstration(folder()).ok); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray stepTemplate;
        startFreshTrial(false, [&] {
            if (!c.layOutFirst)
                ASSERT_EQ(testenv::sqlColumn(db, "select value from cammer0 where name='ROI1-1'"), QStringList{laidValue});
            c.change();
            stepTemplate = testenv::readFile("cammer12/template0.bmp");
            keepStartBoxes();
        });
        answerBoxes();
        for (const char* t : {"cammer11", "cammer21", "cammer22"})
            EXPECT_FALSE(QFile::exists(QString(t) + "/template0.bmp")) << t;
        EXPECT_EQ(QFile::exists("cammer12/template0.bmp"), c.kept);
        if (c.kept)
            EXPECT_EQ(testenv::readFile("cammer12/template0.bmp"), stepTemplate);
        for (int v : {0, 1})
            for (int s : {0, 1})
                EXPECT_EQ(view(v)->liveRegions->roiCount[s], v == 0 && s == 1 && c.kept ? 2 : 0)
                    << "camera " << v + 1 << " step " << s + 1;
        EXPECT_EQ(testenv::sqlColumn(db, "select name from cammer0 where name like 'ROI1-%'").size(), c.kept ? 2 : 0);

        QString which;
        const QList<QPair<int, int>> emptied = c.kept ? QList<QPair<int, int>>{{1, 1}, {2, 1}, {2, 2}}
                                                      : QList<QPair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}};
        for (const auto& cs : emptied)
            which += LanStr(which.isEmpty() ? cycletext::kDemonstrationStep : cycletext::kDemonstrationNextStep)
                         .arg(cs.first)
                         .arg(cs.second);
        const int steps = emptied.size();
        const QString kept = c.kept ? LanStr(cycletext::kDemonstrationStep).arg(1).arg(2)
                                    : LanStr(cycletext::kDemonstrationNoStep);
        EXPECT_EQ(records().filter(LanStr(cycletext::kDemonstrationRemoved).arg(steps).arg(steps).arg(which, kept)).size(), 1)
            << records().join('\n').toStdString();
        EXPECT_EQ(seenBoxes.filter(LanStr(cycletext::kDemonstrationEmptied).arg(which, kept)).size(), 1)
            << seenBoxes.join('\n').toStdString();
        seenBoxes.clear();
        DemonstrationRemoval noted;
        EXPECT_FALSE(ReadDemonstrationRemovedNote(folder(), &noted)) << "journaled: not again";
        const DemonstrationRemoval again = RemoveDemonstration(folder());
        EXPECT_EQ(again.steps + again.kept, 0) << "settled: not decided again";
        nextCase();
    }
}

// The note of a removal goes only with its journal row: a journal that
// refuses the row (a trigger stands for the database refusing the write)
// leaves the note for the next start, and the box tells the operator now.
TEST_F(Demonstration, TheRemovalsNoteStaysUntilItsRowIsStored)
{
    const QString prefix = LanStr(cycletext::kDemonstrationRemoved).section("%1", 0, 0);
    startFreshTrial(false, [&] {
        ASSERT_TRUE(testenv::sqlExec("RECORD.db", "create trigger refuse before insert on RECORD when new.remarks like '"
                                                      + prefix + "%' begin select raise(abort, 'refused'); end"));
        keepStartBoxes();
    });
    answerBoxes();
    window->journal().flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_TRUE(records().filter(prefix).isEmpty());
    DemonstrationRemoval noted;
    ASSERT_TRUE(ReadDemonstrationRemovedNote(folder(), &noted)) << "for the next start";
    EXPECT_EQ(noted.steps, 4);
    EXPECT_EQ(seenBoxes.filter(LanStr(cycletext::kDemonstrationEmptied).section("%1", 0, 0)).size(), 1)
        << seenBoxes.join('\n').toStdString();
}

// A trial's start marks its folder; a panel's first start there archives
// the trial's journal under a name that says so, starts the counts at zero
// and journals that once, in the new journal.
TEST_F(Demonstration, APanelsFirstStartSetsTheTrialsJournalAndCountsApart)
{
    startFreshTrial(true);
    EXPECT_TRUE(QFile::exists(OperationJournal::kTrialMark)) << "a trial's folder";
    nextCase();

    startFreshTrial(false, [] {
        testenv::writeFile(OperationJournal::kTrialMark, "trial\n");
        testenv::writeFile("count.txt", "7 2 5 1 0 0 0 0 0 0 0 0 0 0 0 0 ");
        ASSERT_TRUE(testenv::sqlExec("RECORD.db", "insert into RECORD values('01.02.03', 'x', 'the trial''s power-off')"));
    });
    const QString archive = "RECORD/2026-05-06-trial.db";
    EXPECT_EQ(records().filter(LanStr(journaltext::kTrialArchived).arg(archive)).size(), 1)
        << records().join('\n').toStdString();
    EXPECT_TRUE(records().filter("the trial's power-off").isEmpty());
    EXPECT_EQ(testenv::sqlColumn(archive, "select remarks from RECORD"), QStringList{"the trial's power-off"});
    for (int c : {0, 1})
        EXPECT_EQ(gAllNum[c] + gFailNum[c], 0) << "camera " << c + 1;
    EXPECT_FALSE(QFile::exists(OperationJournal::kTrialMark));
}

// A panel's first start that could not set the trial's journal and counts
// apart (cut once the archive was named) leaves the folder unmarked and
// says so; the next start, in the same folder, sets them apart and only
// then marks it the panel's: the trial's rows never stay the panel's.
TEST_F(Demonstration, APanelsFolderIsMarkedOnlyOnceTheTrialsJournalIsApart)
{
    using Step = OperationJournal::DayStep;
    struct Uncut {
        ~Uncut() { OperationJournal::setDayChangeInterrupt(nullptr); }
    } uncut;
    startFreshTrial(false, [] {
        testenv::writeFile(OperationJournal::kTrialMark, "trial\n");
        ASSERT_TRUE(testenv::sqlExec("RECORD.db", "insert into RECORD values('01.02.03', 'x', 'the trial''s power-off')"));
        OperationJournal::setDayChangeInterrupt([](Step s) { return s != Step::TrialArchiveNamed; });
    });
    OperationJournal::setDayChangeInterrupt(nullptr);
    EXPECT_EQ(records().filter(LanStr(journaltext::kTrialNotArchived).arg(OperationJournal::kTrialMark)).size(), 1)
        << records().join('\n').toStdString();
    EXPECT_FALSE(IsPanelsFolder(folder())) << "not the panel's while the trial's rows are in its journal";

    // The next start of the same folder, the disk willing: its databases
    // as the first start left them.
    cycletest::endWindow(window);
    const QStringList kept{"PARAM.db", "SN.db", "RECORD.db"};
    for (const QString& f : kept)
        ASSERT_TRUE(QFile::rename(f, "kept-" + f));
    beforeWindow = [&] {
        for (const QString& f : kept) {
            QFile::remove(f);
            ASSERT_TRUE(QFile::rename("kept-" + f, f));
        }
    };
    startShown();
    EXPECT_TRUE(IsPanelsFolder(folder()));
    EXPECT_TRUE(records().filter("the trial's power-off").isEmpty()) << records().join('\n').toStdString();
    EXPECT_EQ(rowsStarting(LanStr(journaltext::kTrialArchived).section("%1", 0, 0)), 1)
        << records().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(OperationJournal::kTrialMark));
}

// A parameter group saved during a trial says so; a panel refuses to
// restore it (its templates and regions may be the demonstration's), told
// in a box and the journal, with nothing changed and no restart. A group
// saved on a panel, or the trial's group in a trial, is restored.
TEST_F(Demonstration, APanelRefusesToRestoreAGroupSavedInATrial)
{
    const struct {
        const char* name;
        bool savedInTrial, restoredInTrial, refused;
    } cases[] = {
        {"the trial's group on a panel", true, false, true},
        {"a panel's group on a panel", false, false, false},
        {"the trial's group in a trial", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trialRun = c.restoredInTrial;
        beforeWindow = [&] {
            if (c.savedInTrial)
                qputenv("INMOLD_TRIAL", "1");
            else
                qunsetenv("INMOLD_TRIAL");
            const bool saved = maintenance::backupGroup(folder(), "paraGroup", "G", 2);
            qunsetenv("INMOLD_TRIAL");
            ASSERT_TRUE(saved);
            EXPECT_EQ(maintenance::groupSavedInTrial("paraGroup/G"), c.savedInTrial);
            ASSERT_TRUE(testenv::sqlExec("PARAM.db", "insert into cammer0 values('ROI1-9', 'after the backup')"));
        };
        startShown();
        testenv::commands().clear();
        SystemSettingWidget* settings = window->settingsWindow;
        settings->ParaGroupUpdateList();
        QComboBox* list = settings->advanceParams->groupList;
        list->setCurrentIndex(list->findText("G"));
        settings->SlotParaGroupRestore();
        const QString refusal = LanStr(maintenance::kRowTrialGroupRefused).arg("G");
        QElapsedTimer t;
        t.start();
        while (!testenv::commands().lines().contains("reboot") && boxes.filter(refusal).isEmpty() && t.elapsed() < 20000)
            QCoreApplication::processEvents();
        EXPECT_EQ(boxes.filter(refusal).size(), c.refused ? 1 : 0) << boxes.join('\n').toStdString();
        EXPECT_EQ(records().filter(refusal).size(), c.refused ? 1 : 0);
        EXPECT_EQ(testenv::commands().lines().contains("reboot"), !c.refused);
        EXPECT_EQ(testenv::sqlColumn("PARAM.db", "select value from cammer0 where name='ROI1-9'").size(), c.refused ? 1 : 0)
            << "the parameters in force";
        nextCase();
    }
}

// A panel whose start cannot read the trial's record (a folder stands in
// its place) does not know what a verdict is judged against: the operator
// is told and it is journaled, and no verdict, however OK, frees the clamp
// in this run.
TEST_F(Demonstration, APanelThatCannotRemoveATrialsSetUpHoldsTheClamp)
{
    moldOnly();
    QStringList startBoxes; // the start's boxes, which the fixture clears after it
    beforeWindow = [&] {
        ASSERT_TRUE(QDir().mkpath(kDemonstrationRecord));
        setModalRunner([&](QDialog& d) {
            for (QLabel* l : d.findChildren<QLabel*>())
                startBoxes << l->text();
            return int(QDialog::Accepted);
        });
    };
    startShown();
    answerBoxes();
    const int started = words.size();
    const QString told = LanStr(cycletext::kDemonstrationNotRemoved).section("%1", 0, 0);
    EXPECT_EQ(records().filter(told).size(), 1) << records().join('\n').toStdString();
    EXPECT_EQ(startBoxes.filter(told).size(), 1) << startBoxes.join('\n').toStdString();
    EXPECT_TRUE(title()->demoNote->isVisible());
    watchStep(1);
    for (int cycle = 0; cycle < 2; ++cycle) {
        moldCycle(true, true);
        EXPECT_EQ(window->verdicts, cycle + 1);
        EXPECT_FALSE(window->lastVerdictNG);
        window->TimerShow();
    }
    EXPECT_FALSE(anyWordOff(0)) << "the clamp never free";
    EXPECT_FALSE(anyWordOff(1, started)) << "nor the ejector";
}
