#include "monitor/startup.h"

#include "monitor/mainwindow.h"
#include "netlink/network.h"
#include "params/fonts.h"
#include "params/wizardpara.h"
#include "widgets/kitstyle.h"
#include "widgets/splash.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace startup {

MainWindow* startMonitor(QApplication& app, const std::function<void(MainWindow*)>& made)
{
    const QString family = LoadApplicationFonts();
    if (!family.isEmpty()) {
        QFont font(family);
        font.setWeight(50);
        app.setFont(font);
    }
    app.setStyleSheet(AppStyleSheet());

    auto* window = new MainWindow;
    gpWin = window;
    // Polished now, before the first pass, not when it is first shown.
    window->ensurePolished();
    if (made)
        made(window);
    if (gpNet && gpWPara && gpWPara->cntnet_enable && gpNet->netEnabled) {
        gpNet->CNT_FirstInit();
        gpNet->CNT_ReStart();
    }

    auto* splash = new BSplashScreen;
    splash->showFullScreen();
    QElapsedTimer shown;
    shown.start();
    QTimer::singleShot(qMax<qint64>(0, 1000 - shown.elapsed()), window, [window, splash] {
        window->showFullScreen();
        // Closed once the window's first paint is queued; no wait for the
        // window to be exposed (that wait sleeps between its event rounds).
        QTimer::singleShot(0, splash, [splash] {
            splash->close();
            splash->deleteLater();
        });
    });
    return window;
}

} // namespace startup
