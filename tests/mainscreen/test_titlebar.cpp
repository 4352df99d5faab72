// The title bar alone: its first texts, what each status update reaches
// (and that cameras without a row reach nothing), the IO icons, the layout
// of the rows, the clock and the board's silence.
#include "monitor/cycletexts.h"
#include "monitor/titlebar.h"
#include "params/lanstr.h"
#include "platform/clock.h"
#include "testenv.h"
#include "captions.h"
#include "programlook.h"

#include <QDir>
#include <QLabel>
#include <QTimer>

namespace {

class TitleBarTest : public InTempFolder {
protected:
    // Each test gets a bar of its own in a fresh temporary folder, built only after the texts are
    // loaded and the language is set, then sized and shown.
    void SetUp() override
    {
        InTempFolder::SetUp();
        // Data_Init runs before the bar is made, so the texts the bar takes while it is built,
        // such as LanStr(800), are the loaded ones.
        Data_Init();
        // Language 1 for every test of the fixture; TearDown puts gLan back to 0 so later tests
        // start from 0.
        gLan = 1;
        bar = std::make_unique<TitleBar>();
        bar->resize(1920, 98);
        // The bar must be shown: Qt's isVisible() is false for any child of a window that was
        // never shown, so the note checks would mean nothing otherwise.
        bar->show();
    }
    void TearDown() override
    {
        // The bar goes first, while the language and the temporary folder it may still touch are
        // in place.
        bar.reset();
        gLan = 0;
        InTempFolder::TearDown();
    }
    // Every label text of the bar, by label.
    QMap<const QLabel*, QString> texts() const
    {
        // Keyed by label pointer, so comparing two snapshots shows any label that changed,
        // including one no case expects.
        QMap<const QLabel*, QString> m;
        for (const QLabel* l : bar->findChildren<QLabel*>())
            m[l] = l->text();
        return m;
    }
    static QImage picture(const QString& path)
    {
        // Scaled to 38 by 38, ignoring the aspect ratio and smoothly, so a shown icon's pixmap can
        // be compared with it pixel for pixel.
        return QPixmap(path).scaled(38, 38, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage();
    }

    std::unique_ptr<TitleBar> bar;
};

} // namespace

TEST_F(TitleBarTest, StartsWithItsPlaceholderTextsAndInactiveIcons)
{
    EXPECT_EQ(bar->height(), 98);
    EXPECT_EQ(bar->valueLabel->text(), "0.0s");
    EXPECT_EQ(bar->dateLabel->text(), "0000-00-00");
    EXPECT_EQ(bar->timeLabel->text(), "00:00");
    EXPECT_EQ(bar->locationLabel->text(), "311,432,0");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bar->cameraRows[i]->rowIndex, i);
        // Row i shows text 800 with the number i + 1, so row 0 reads camera 1 and row 3 camera 4.
        EXPECT_EQ(bar->cameraRows[i]->messageLabel->text(), LanStr(800).arg(i + 1));
        EXPECT_EQ(bar->cameraRows[i]->ngLabel->text(), "0");
        EXPECT_EQ(bar->cameraRows[i]->layerLabel->text(), "0");
    }
    // The inactive picture of IO entry e is number 19 + 2e, so entry 0 shows 19 and entry 7 shows
    // 33; the active one is the even number just below it.
    const int inactive[8] = {19, 21, 23, 25, 27, 29, 31, 33};
    for (int e = 0; e < 8; ++e) {
        EXPECT_EQ(bar->ioIconShown(e), QStringLiteral(":/img/icons/%1.png").arg(inactive[e]));
        // The path alone is not enough: the pixmap really drawn must be that picture at icon size.
        EXPECT_EQ(bar->ioIcons[e]->pixmap()->toImage(), picture(bar->ioIconShown(e))) << e;
    }
    // The clock runs once a second from the start; the test of the clock calls tick() itself
    // instead of waiting for it.
    EXPECT_TRUE(bar->clockTimer->isActive());
    EXPECT_EQ(bar->clockTimer->interval(), 1000);
    EXPECT_FALSE(bar->boardNote->isVisible());
}

TEST_F(TitleBarTest, StatusUpdatesReachTheirRowOrTheValueLabelAndNothingElse)
{
    // A type number is cast to CameraInfo::DATA_TYPE: 1 reaches the row's message, 2 its layer, 3
    // its NG count, and 0 and 4 the value label.
    struct Case {
        int camera, type;
        const char* text;
        // The one label that changes, or none.
        std::function<QLabel*(TitleBar&)> label;
    } cases[] = {
        {0, 1, "Cam 1 Prod Waiting", [](TitleBar& b) { return b.cameraRows[0]->messageLabel; }},
        {3, 1, "Cam 4 Mold detecting", [](TitleBar& b) { return b.cameraRows[3]->messageLabel; }},
        {1, 2, "1234", [](TitleBar& b) { return b.cameraRows[1]->layerLabel; }},
        {2, 3, "17", [](TitleBar& b) { return b.cameraRows[2]->ngLabel; }},
        {0, 0, "25", [](TitleBar& b) { return b.valueLabel; }},
        {2, 4, "30", [](TitleBar& b) { return b.valueLabel; }},
        // Cameras 5 to 8 have no row: whatever they send is dropped.
        {4, 1, "Cam 5 Mold Waiting", nullptr},
        {5, 2, "99", nullptr},
        {6, 3, "98", nullptr},
        {7, 0, "97", nullptr},
        {-1, 1, "none", nullptr},
    };
    // The cases run in order on one bar, so each snapshot already holds the texts earlier cases
    // set.
    for (const Case& c : cases) {
        const QMap<const QLabel*, QString> before = texts();
        bar->setCameraInfo(c.camera, CameraInfo::DATA_TYPE(c.type), QString::fromUtf8(c.text), MessageWarning);
        // The expected map is the snapshot with at most one label changed, so comparing the whole
        // map proves that nothing else moved, and that cameras -1 and 4 to 7 change nothing at
        // all.
        QMap<const QLabel*, QString> expected = before;
        if (c.label)
            expected[c.label(*bar)] = QString::fromUtf8(c.text);
        EXPECT_EQ(texts(), expected) << c.camera << ' ' << c.type;
    }
}

TEST_F(TitleBarTest, MessageIcons)
{
    // Icon 15 is the info icon and warning2 the warning icon, each scaled to 16 pixels wide, the
    // way the row draws them.
    const QImage info = QPixmap(":/img/icons/15.png").scaledToWidth(16, Qt::SmoothTransformation).toImage();
    const QImage warn = QPixmap(":/img/icons/warning2.png").scaledToWidth(16, Qt::SmoothTransformation).toImage();
    // If the two pictures were alike, the checks below could not tell the levels apart.
    ASSERT_NE(info, warn);
    // Before any message, the row shows the info icon.
    EXPECT_EQ(bar->cameraRows[1]->iconLabel->pixmap()->toImage(), info);
    bar->setCameraInfo(1, CameraInfo::Message, "x", MessageWarning);
    EXPECT_EQ(bar->cameraRows[1]->iconLabel->pixmap()->toImage(), warn);
    bar->setCameraInfo(1, CameraInfo::Message, "y", MessageInfo);
    // An info message after a warning brings the info icon back.
    EXPECT_EQ(bar->cameraRows[1]->iconLabel->pixmap()->toImage(), info);
}

TEST_F(TitleBarTest, IoIconsFollowTheStates)
{
    // IO entry = group * 4 + index: group 0, index 2 is entry 2, and group 1, index 3 is entry 7.
    bar->promptSwitching_State(0, 2, 1);
    EXPECT_EQ(bar->ioIconShown(2), ":/img/icons/22.png");
    EXPECT_EQ(bar->ioIcons[2]->pixmap()->toImage(), picture(":/img/icons/22.png"));
    bar->promptSwitching_State(1, 3, 1);
    EXPECT_EQ(bar->ioIconShown(7), ":/img/icons/32.png");
    bar->promptSwitching_State(1, 3, 0);
    EXPECT_EQ(bar->ioIconShown(7), ":/img/icons/33.png");
    EXPECT_EQ(bar->ioIcons[7]->pixmap()->toImage(), picture(":/img/icons/33.png"));
    // Group 1, index 0 is entry 4; state 7 lights it just as 1 would.
    bar->promptSwitching_State(1, 0, 7); // any nonzero state is active
    EXPECT_EQ(bar->ioIconShown(4), ":/img/icons/26.png");
    // Every picture exists and each state looks different.
    for (int n = 18; n <= 33; ++n)
        EXPECT_FALSE(QPixmap(QStringLiteral(":/img/icons/%1.png").arg(n)).isNull()) << n;
    // Pictures n and n + 1 for even n from 20 to 32 are the active and inactive looks of one
    // entry.
    for (int n = 20; n <= 32; n += 2)
        EXPECT_NE(picture(QStringLiteral(":/img/icons/%1.png").arg(n)),
                  picture(QStringLiteral(":/img/icons/%1.png").arg(n + 1)))
            << n;
}

TEST_F(TitleBarTest, RowsOneAndThreeLeftTwoAndFourRight)
{
    // Each row's top left corner in the bar's own coordinates.
    auto pos = [this](int i) { return bar->cameraRows[i]->mapTo(bar.get(), QPoint(0, 0)); };
    // Rows 0 and 2 share a column, 1 and 3 share another one further right; rows 0 and 1 share a
    // top line and row 2 sits under row 0.
    EXPECT_EQ(pos(0).x(), pos(2).x());
    EXPECT_EQ(pos(1).x(), pos(3).x());
    EXPECT_LT(pos(0).x(), pos(1).x());
    EXPECT_LT(pos(0).y(), pos(2).y());
    EXPECT_EQ(pos(0).y(), pos(1).y());
    // The right column ends before the first IO icon begins.
    EXPECT_LT(pos(1).x() + bar->cameraRows[1]->width(), bar->ioIcons[0]->mapTo(bar.get(), QPoint()).x());
    // The icons step by 58 pixels: 38 of icon and 20 of gap.
    for (int e = 1; e < 8; ++e)
        EXPECT_EQ(bar->ioIcons[e]->x() - bar->ioIcons[e - 1]->x(), 38 + 20) << e;
}

TEST_F(TitleBarTest, TheClockShowsDateAndTime)
{
    platform::ManualClock clock{QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9))};
    // The clock is a local, so the instance is cleared at the end before it goes out of scope.
    platform::Clock::setInstance(&clock);
    bar->tick();
    EXPECT_EQ(bar->dateLabel->text(), "2026-05-06");
    // Unlike the "00:00" placeholder, the ticked time has seconds.
    EXPECT_EQ(bar->timeLabel->text(), "07:08:09");
    platform::Clock::setInstance(nullptr);
}

TEST_F(TitleBarTest, ASilentBoardDimsTheIconsAndSaysSo)
{
    // Group 0, index 1 lights entry 1, and its lit look is kept for the comparisons below.
    bar->promptSwitching_State(0, 1, 1);
    const QImage lit = bar->ioIcons[1]->pixmap()->toImage();
    bar->setBoardAnswering(false);
    EXPECT_TRUE(bar->boardNote->isVisible());
    EXPECT_EQ(bar->boardNote->text(), LanStr(cycletext::kBoardNotAnswering));
    EXPECT_NE(bar->ioIcons[1]->pixmap()->toImage(), lit);
    bar->promptSwitching_State(0, 1, 0); // states still follow while silent
    EXPECT_EQ(bar->ioIconShown(1), ":/img/icons/21.png");
    // Entry 1 is lit again before the board answers, so the last check compares with the lit
    // picture.
    bar->promptSwitching_State(0, 1, 1);
    bar->setBoardAnswering(true);
    EXPECT_FALSE(bar->boardNote->isVisible());
    EXPECT_EQ(bar->ioIcons[1]->pixmap()->toImage(), lit);
}

// The clamp warning, the longest status there is, shows whole at nearly the
// size of the other rows: wrapped onto a second line rather than made small.
TEST(TitleBarLook, TheClampWarningIsWrappedNotShrunk)
{
    const ProgramLook look;
    Data_Init();
    // The file name suffix is indexed by the language number: language 1 saves with "-en".
    const char* const suffix[3] = {"-zh", "-en", "-tw"};
    for (int lan : {1, 0, 2}) {
        SCOPED_TRACE(lan);
        gLan = lan;
        TitleBar bar;
        bar.resize(1920, 98);
        bar.show();
        bar.setCameraInfo(0, CameraInfo::Message, LanStr(313).arg("1", LanStr(264), LanStr(312)), MessageWarning);
        bar.setCameraInfo(1, CameraInfo::Message, LanStr(313).arg("2", LanStr(264), LanStr(1630)), MessageWarning);
        bar.setCameraInfo(2, CameraInfo::Message, LanStr(313).arg("3", LanStr(375), LanStr(1630)), MessageWarning);
        // Pending layout and resize events are handled before the fonts and clipping are measured.
        QCoreApplication::processEvents();
        auto px = [&](int row) { return QFontInfo(bar.cameraRows[row]->messageLabel->font()).pixelSize(); };
        // Rows 1 and 2 may be at most 2 pixels smaller than row 0's message.
        for (int row : {1, 2})
            EXPECT_GE(px(row), px(0) - 2) << "row " << row << " against " << px(0);
        // Every caption clippedCaptions finds cut off is listed in the failure message.
        const QStringList cut = clippedCaptions(&bar);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(" | ").toStdString();
        const QString dir = QStringLiteral(SCREEN_SHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(dir));
        EXPECT_TRUE(bar.grab().save(dir + "/titlebar-clamp-warning" + suffix[lan] + ".png"));
    }
    // A plain TEST has no TearDown, so the language is put back here.
    gLan = 0;
}

// The start's hold in the rows and the demonstration's note under the IO
// icons, with the board's note beside it, show whole in every language.
TEST(TitleBarLook, TheStartHoldAndTheDemonstrationNoteShowWhole)
{
    const ProgramLook look;
    Data_Init();
    const char* const suffix[3] = {"-zh", "-en", "-tw"};
    for (int lan : {1, 0, 2}) {
        SCOPED_TRACE(lan);
        gLan = lan;
        TitleBar bar;
        bar.resize(1920, 98);
        bar.show();
        // Every row gets the held-since-start status, so the longest layout of all four rows is
        // checked.
        for (int row = 0; row < TitleBar::kRows; ++row)
            bar.setCameraInfo(row, CameraInfo::Message,
                              LanStr(313).arg(QString::number(row + 1), LanStr(264),
                                              LanStr(cycletext::kClampHeldSinceStartStatus)),
                              MessageWarning);
        bar.showDemonstration(true);
        bar.setBoardAnswering(false);
        QCoreApplication::processEvents();
        EXPECT_TRUE(bar.demoNote->isVisible());
        EXPECT_EQ(bar.demoNote->text(), LanStr(cycletext::kDemonstrationOutputsHeld));
        const QStringList cut = clippedCaptions(&bar);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(" | ").toStdString();
        // The note's bottom edge stays inside the bar's 98 pixels.
        EXPECT_TRUE(bar.demoNote->geometry().bottom() < bar.height()) << "inside the bar";
        const QString dir = QStringLiteral(SCREEN_SHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(dir));
        EXPECT_TRUE(bar.grab().save(dir + "/titlebar-start-held-demonstration" + suffix[lan] + ".png"));
    }
    // Put back by hand, as in the test above.
    gLan = 0;
}
