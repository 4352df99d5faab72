/*
 * Sets up two kinds of fixtures for the view tests. ViewTest works in a temporary folder with
 * factory parameters, a parameter database holding eight camera tables, hooks that collect records
 * and warnings, and the fixture's own view host, and it owns the views it makes. WindowTest lays
 * out a full program folder and replaces modal dialogs with a runner that logs their label texts
 * and accepts them. start() then builds the main window, and TearDown waits for the window's
 * thread pools to finish before destroying it. The helpers convert image pixels to view pixels
 * through gShowAW and gShowAH, and count or save rendered pixels.
 */
#include "viewfixture.h"
#include "journalrows.h"

#include "cameradriver/cameraglobals.h"
#include "cameradriver/camerahost.h"
#include "cameradriver/checkcamera.h"
#include "editor/regionpanel.h"
#include "monitor/controlport.h"
#include "monitor/led.h"
#include "monitor/mainwindow.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "platform/cameras/simcamera.h"
#include "platform/host.h"
#include "widgets/modal.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QVariant>
#include <cstdio>
#include <cstdlib>

void RecordingHost::setCameraInfo(int camera, int type, const QString& text, int kind)
{
    calls << QStringLiteral("info %1 %2 %3").arg(camera).arg(type).arg(text);
}

void RecordingHost::setLocation(const QString& text) { calls << QStringLiteral("location %1").arg(text); }

void RecordingHost::selectCamera(int camera)
{
    selections << camera;
    // The base class still carries out the selection after it is logged.
    BasicViewHost::selectCamera(camera);
}

void RecordingHost::alarmSetCamera(int camera) { alarmCameras << camera; }

void ViewTest::SetUp()
{
    InTempFolder::SetUp();
    Data_Init();
    gLan = 1;
    camsdk::resetSimulators();
    gRepairCameraAddresses = nullptr;
    para_ = std::make_unique<WizardPara>(FactoryParams());
    bak_ = std::make_unique<WizardPara>(FactoryParams());
    para_->step_enabled[0] = para_->detect_product; // as the standard procedure derives it
    gpWPara = para_.get();
    gpWParaBak = bak_.get();
    gDNum = 2;
    gTempNum = 2;
    gisGrayHue = false;
    gShowW = 1725;
    gShowH = 982;
    SetImageGeometry(575, 491, false);
    gCameraID = kCameraNone;
    gFindCamera = 4;
    numCamera = 0;
    gisLost = 0;
    for (int i = 0; i < kCameraSlots; ++i) {
        cameraOpened[i] = false;
        isImageFill[i] = false;
    }
    // Every serial text is set to "0".
    for (auto& s : gSerialNB)
        setParamText(s, "0");
    gSource = -1;
    gTempTime.clear();
    ASSERT_TRUE(CreateParamDatabase(file("PARAM.db"), *para_));
    ASSERT_TRUE(OpenSqlite(QLatin1String(kParamConnection), file("PARAM.db")));
    QSqlQuery q(QSqlDatabase::database(QLatin1String(kParamConnection)));
    for (int c = 0; c < 8; ++c)
        q.exec(QStringLiteral("create table cammer%1(name text, value text)").arg(c));

    host::Hooks h;
    // Records and warnings are collected for assertions instead of going to the program's journal
    // and dialogs.
    h.insertRecord = [this](const QString& t) { records << t; };
    h.showWarning = [this](const QString& t) { warnings << t; };
    host::install(h);
    camerahost::Hooks c;
    // Camera waits return at once, so simulated camera start-ups do not slow the tests.
    c.sleep = [](int) {};
    camerahost::install(c);
    setViewHost(&host);
    setViewPartsMaker(&MakeViewParts); // as the main window does
}

void ViewTest::TearDown()
{
    // Views go first, while the view host they were made with is still installed.
    views.clear();
    setViewHost(nullptr);
    camsdk::resetSimulators();
    host::install({});
    camerahost::install({});
    CloseSqlite(QLatin1String(kParamConnection));
    gpWPara = nullptr;
    gpWParaBak = nullptr;
    gSource = -1;
    InTempFolder::TearDown();
}

CammerWidget* ViewTest::makeView(int slot)
{
    views.push_back(std::make_unique<CammerWidget>(slot));
    CammerWidget* v = views.back().get();
    v->resize(gShowW, gShowH);
    return v;
}

QImage ViewTest::render(CammerWidget* v) { return v->grab().toImage().convertToFormat(QImage::Format_RGB32); }

void shoot(const QString& name, const QImage& img)
{
    const QString dir = QStringLiteral(VIEW_SHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(img.save(dir + '/' + name + QStringLiteral(".png"))) << name.toStdString();
}

int countColour(const QImage& img, const QRect& r, const QColor& c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

int ViewTest::addRect(CammerWidget* v, int step, QRect image, int method)
{
    CammerSingleton& s = *v->liveRegions;
    // The post-increment adds the region and returns its index.
    const int r = s.roiCount[step]++;
    s.shapeType[step][r] = ShapeRect;
    // Each image pixel covers a whole block of view pixels: with 3 across and 2 down, image (100,
    // 150)-(199, 199) becomes view (300, 300) to ((199 + 1) × 3 − 1, (199 + 1) × 2 − 1) = (599,
    // 399).
    s.rects[step][r].viewRect = QRect(QPoint(int(image.left() * gShowAW), int(image.top() * gShowAH)),
                                      QPoint(int((image.right() + 1) * gShowAW) - 1,
                                             int((image.bottom() + 1) * gShowAH) - 1));
    s.rects[step][r].setImageRect();
    s.algorithm[step][r] = method;
    s.min_size[step][r] = 5;
    s.sensibility[step][r] = 25;
    s.max_area[step][r] = 100;
    return r;
}

QPoint ViewTest::widgetPoint(int x, int y)
{
    // Takes the centre of the image pixel; with scales 3 and 2, (10, 20) maps to (31, 41).
    return QPoint(int((x + 0.5) * gShowAW), int((y + 0.5) * gShowAH));
}

void ViewTest::fillRamp(CammerWidget* v)
{
    for (int y = 0; y < gImageH; ++y)
        for (int x = 0; x < gImageW; ++x)
            v->showImage.data[size_t(y * gImageW + x)] = uchar((x / 3 + y / 4) % 200 + 20);
    v->frameWritten();
}

// ---------------------------------------------------------------- main window

void WindowTest::SetUp()
{
    InTempFolder::SetUp();
    gRepairCameraAddresses = nullptr;
    camsdk::resetSimulators();
    Data_Init();
    platform::PanelDevice::setInstance(&panel_);
    OpenLedDevice();
    // The program folder as the install step lays it out, demonstration pictures included.
    ASSERT_TRUE(LayOutProgramFolder(folder(), testenv::sourceDir() + QStringLiteral("/resources/programdir")));
    // Every dialog is logged as its label texts joined by '|' and accepted, so nothing blocks; the
    // previous runner is put back in TearDown.
    previousModal_ = setModalRunner([this](QDialog& d) {
        QStringList texts;
        for (QLabel* l : d.findChildren<QLabel*>())
            texts << l->text();
        boxes << texts.join('|');
        return int(QDialog::Accepted);
    });
}

void WindowTest::TearDown()
{
    // Its end waits for the judgements still running: one that never ends
    // fails the program rather than hanging it.
    bool idle = true;
    // Each pool gets up to 120000 ms; the window is only deleted once all of them are idle.
    if (window)
        for (QThreadPool* pool : window->findChildren<QThreadPool*>())
            idle = idle && pool->waitForDone(120000);
    if (!idle) {
        std::fprintf(stderr, "a camera's judgement still runs two minutes after the test: the window cannot go\n");
        std::abort();
    }
    delete window;
    window = nullptr;
    delete gpControlIO;
    gpControlIO = nullptr;
    for (const char* c : {"dbIn", "dbRecord", "dbT"})
        CloseSqlite(c);
    setModalRunner(previousModal_);
    platform::PanelDevice::setInstance(nullptr);
    setViewHost(nullptr);
    delete gpWPara;
    delete gpWParaBak;
    gpWPara = gpWParaBak = nullptr;
    gSource = -1;
    InTempFolder::TearDown();
}

void WindowTest::start()
{
    // Fresh parameter sets on the heap, freed in TearDown.
    gpWPara = new WizardPara;
    gpWParaBak = new WizardPara;
    // The main window reads the program folder laid out in SetUp.
    gAppDirPath = folder();
    MainWindow::judgementsAwaited = true; // a verdict read right after the call that judges
    window = new MainWindow;
}

QStringList WindowTest::records() { return journalrows::remarks(window->journal()); }
