// The start-up after the main window holds no pass of the running cycle:
// the look is set before detection starts, the splash waits by a timer.
#include "../cycle/cyclefixture.h"

#include "monitor/startup.h"
#include "params/programfolder.h"
#include "widgets/kitstyle.h"

#include <QApplication>
#include <QEventLoop>
#include <QSplashScreen>
#include <algorithm>
#include <ctime>

namespace {

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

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
// end of the start-up included. Measured as the thread's own processor time,
// which a loaded machine does not stretch, against the typical gap.
TEST_F(StartUp, NothingAfterTheMainWindowHoldsTheCycle)
{
    gpWPara = new WizardPara;
    gpWParaBak = new WizardPara;
    gAppDirPath = folder();
    QElapsedTimer wall;
    wall.start();
    QVector<qint64> passWall, passCpu;
    window = startup::startMonitor(*qApp, [&](MainWindow* w) {
        QObject::connect(w->runTimer, &QTimer::timeout, w, [&] {
            passWall << wall.nsecsElapsed();
            passCpu << threadCpuNs();
        });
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
    ASSERT_GT(passWall.size(), 20);
    QVector<qint64> wallGaps, cpuGaps;
    for (int i = 1; i < passWall.size(); ++i) {
        wallGaps << passWall[i] - passWall[i - 1];
        cpuGaps << passCpu[i] - passCpu[i - 1];
    }
    std::vector<qint64> sorted(wallGaps.begin(), wallGaps.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const qint64 typical = sorted[sorted.size() / 2];
    const int worst = int(std::max_element(cpuGaps.begin(), cpuGaps.end()) - cpuGaps.begin());
    EXPECT_LT(cpuGaps[worst], 20 * typical)
        << "pass " << worst + 1 << " came after " << cpuGaps[worst] / 1000000 << " ms of work; a typical gap is "
        << typical / 1000 << " us";
}
