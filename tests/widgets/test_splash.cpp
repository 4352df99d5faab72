#include "kittest.h"

#include "widgets/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

using Splash = KitTest;

// The device's identity reads the same in every language, its category too.
TEST_F(Splash, IdentityInEveryLanguage)
{
    for (int lan : {0, 1, 2}) {
        const QStringList expected = {QString("模内监控器"), "QMP-700", "SN47QD208C1956", "16.0.1.9"};
        setLanguage(lan);
        SplashWidget w(600);
        QStringList texts;
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l != w.logoLabel())
                texts << l->text();
        EXPECT_EQ(texts, expected) << lan;
    }
}

// The splash covers the screen it is shown on, as the start-up shows it.
TEST_F(Splash, CoversTheScreen)
{
    BSplashScreen splash;
    splash.showFullScreen();
    EXPECT_EQ(splash.geometry(), QGuiApplication::primaryScreen()->geometry());
    SplashWidget about(600);
    EXPECT_EQ(about.logoLabel()->pixmap(Qt::ReturnByValue).width(), 600);
}
