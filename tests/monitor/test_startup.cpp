// The start-up after the main window holds no pass of the running cycle:
// the look is set before detection starts, the splash waits by a timer.
#include "../cycle/cyclefixture.h"

#include "monitor/startup.h"
#include "params/programfolder.h"
#include "widgets/kitstyle.h"
#include "hostpauses.h"

#include <QApplication>
#include <QEventLoop>
#include <QSplashScreen>
#include <algorithm>

namespace {

class StartUp : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        cycletest::beginProcess(panel);
        ASSERT_TRUE(LayOutProgramFolder(folder(), testenv::sourceDir() + "/resources/programdir"));
        previousModal = setModalRunner([](QDialog&) { return int(QDialog::Accepted); });
        previousFont = QApplication::font();
    }
    void TearDown() override
    {
        cycletest::endWindow(window);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QSplashScreen*>(w))
                delete w;
        qApp->setStyleSheet(QString());
        QApplication::setFont(previousFont);
        setModalRunner(previousModal);
        platform::PanelDevice::setInstance(nullptr);
        InTempFolder::TearDown();
    }

    platform::RecordingPanelDevice panel;
    MainWindow* window = nullptr;
    ModalRunner previousModal;
    QFont previousFont;
};

} // namespace

// From the first pass on, the GUI thread works between two passes about as
// long as a pass takes: the splash, the main window's first show and the
// end of the start-up included. Measured by the wall clock, so that a wait
// counts as much as work, less what the machine's load or the host's pauses
// took from the thread (whichever is longer), against the typical gap.
TEST_F(StartUp, NothingAfterTheMainWindowHoldsTheCycle)
{
    gpWPara = new WizardPara;
    gpWParaBak = new WizardPara;
    gAppDirPath = folder();
    hostpauses::start();
    std::vector<hostpauses::Mark> passes;
    window = startup::startMonitor(*qApp, [&](MainWindow* w) {
        QObject::connect(w->runTimer, &QTimer::timeout, w, [&] { passes.push_back(hostpauses::Mark::now()); });
    });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->runState, 1) << "detection started";
    EXPECT_EQ(qApp->styleSheet(), AppStyleSheet());
    EXPECT_FALSE(window->isVisible()) << "the splash first";

    QEventLoop loop;
    QTimer::singleShot(1800, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(window->isVisible()) << "shown after the splash";
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QSplashScreen*>(w) && w->isVisible()) << "the splash is gone";

    QObject::disconnect(window->runTimer, &QTimer::timeout, window, nullptr); // the records end here
    ASSERT_GT(passes.size(), 20u);
    QVector<qint64> wallGaps, ownGaps;
    for (size_t i = 1; i < passes.size(); ++i) {
        wallGaps << passes[i].wallNs - passes[i - 1].wallNs;
        ownGaps << hostpauses::ownNs(passes[i - 1], passes[i]);
    }
    std::vector<qint64> sorted(wallGaps.begin(), wallGaps.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const qint64 typical = sorted[sorted.size() / 2];
    const int worst = int(std::max_element(ownGaps.begin(), ownGaps.end()) - ownGaps.begin());
    EXPECT_LT(ownGaps[worst], 20 * typical)
        << "pass " << worst + 1 << " came " << ownGaps[worst] / 1000000 << " ms after the one before; a typical gap is "
        << typical / 1000 << " us";
}
