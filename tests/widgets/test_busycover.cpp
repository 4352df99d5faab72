// The busy cover as the operator sees it: its own opaque background over
// whatever the screen shows, its text readable, in every language, until the
// last piece of work is done.
#include "kittest.h"

#include "params/lanstr.h"
#include "widgets/busycover.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using BusyCoverLook = KitTest;

namespace {

// A screen in loud colours, with a button and a text on it.
struct LoudScreen {
    QWidget screen;
    LoudScreen()
    {
        screen.resize(900, 600);
        screen.setStyleSheet("QWidget{background-color:#ff00ff;} QPushButton{background-color:#00ff00;}");
        auto* layout = new QVBoxLayout(&screen);
        layout->addWidget(new QPushButton("Start Detection"));
        layout->addWidget(new QLabel("Camera 1 waiting"));
    }
};

// Pixels of the grabbed screen that are not the cover's background; the
// text's own pixels are left out by skipping the middle band.
int strayPixels(const QImage& img)
{
    const QRgb bg = BusyCover::background().rgb();
    int stray = 0;
    for (int y = 0; y < img.height(); y += 7) {
        if (y > img.height() / 3 && y < 2 * img.height() / 3)
            continue;
        for (int x = 0; x < img.width(); x += 7)
            if ((img.pixel(x, y) & 0xffffff) != (bg & 0xffffff))
                ++stray;
    }
    return stray;
}

// Pixels of the middle band that differ from the background: the text.
int textPixels(const QImage& img)
{
    const QRgb bg = BusyCover::background().rgb();
    int text = 0;
    for (int y = img.height() / 3; y < 2 * img.height() / 3; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) > qGray(bg) + 100)
                ++text;
    return text;
}

} // namespace

TEST_F(BusyCoverLook, CoversTheWholeScreenWithItsOwnBackgroundAndReadableText)
{
    for (int lan = 0; lan < 3; ++lan) {
        SCOPED_TRACE(lan);
        gLan = lan;
        LoudScreen s;
        s.screen.show();
        BusyCover::hold(&s.screen);
        ASSERT_TRUE(BusyCover::shown(&s.screen));
        EXPECT_EQ(BusyCover::textOf(&s.screen), LanStr(1525, lan));
        const QImage img = s.screen.grab().toImage();
        EXPECT_EQ(strayPixels(img), 0) << "what lies below shows through";
        EXPECT_GT(textPixels(img), 200) << "the text is drawn, light on the dark cover";

        // The screen grows: the cover follows it.
        s.screen.resize(1200, 800);
        EXPECT_EQ(strayPixels(s.screen.grab().toImage()), 0);

        // Two pieces of work: the cover stays until both are done.
        BusyCover::hold(&s.screen, "second");
        BusyCover::release(&s.screen);
        EXPECT_TRUE(BusyCover::shown(&s.screen));
        EXPECT_EQ(strayPixels(s.screen.grab().toImage()), 0);
        BusyCover::release(&s.screen);
        EXPECT_FALSE(BusyCover::shown(&s.screen));
        EXPECT_GT(strayPixels(s.screen.grab().toImage()), 1000) << "the screen shows again";
    }
}

// A cover over a whole window covers every screen inside it.
TEST_F(BusyCoverLook, ACoverOfTheWindowCoversItsScreens)
{
    LoudScreen s;
    s.screen.show();
    QWidget* inner = s.screen.findChild<QPushButton*>();
    BusyCover::hold(&s.screen);
    EXPECT_TRUE(BusyCover::shown(inner));
    const QImage img = s.screen.grab().toImage();
    EXPECT_EQ(strayPixels(img), 0);

    // A page raised (as a stacked layout raises the page it shows) or a
    // widget made later stays beneath the cover.
    auto* page = new QPushButton("page", &s.screen);
    page->setGeometry(s.screen.rect());
    page->show();
    EXPECT_EQ(strayPixels(s.screen.grab().toImage()), 0);
    inner->raise();
    page->raise();
    EXPECT_EQ(strayPixels(s.screen.grab().toImage()), 0);

    BusyCover::release(&s.screen);
    EXPECT_FALSE(BusyCover::shown(inner));
    EXPECT_GT(strayPixels(s.screen.grab().toImage()), 1000);
}
