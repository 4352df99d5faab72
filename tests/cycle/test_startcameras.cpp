// The start-up's GigE address repair inside the real main window: a splash
// screen shown meanwhile is painted again while the repair runs beside it,
// nothing else of the event loop runs inside the window's construction, and
// the cameras the repair left are journaled.
#include "cyclefixture.h"

#include "cameradriver/ipconfig.h"

#include <QPixmap>
#include <QSplashScreen>
#include <atomic>

namespace {

std::atomic<int> gSplashPaints{0};
std::atomic<bool> gQueuedRan{false};
std::atomic<bool> gQueuedRanDuringRepair{false};
std::atomic<int> gPaintsDuringRepair{0};

class PaintCounter : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++gSplashPaints;
        return false;
    }
};

RepairReport leftOne()
{
    RepairReport r;
    r.result = 0;
    UnrepairedCamera u;
    u.mac = "00-11-22-33-44-77";
    u.address = "192.168.5.7";
    u.interfaceName = "eth1";
    u.why = RepairFailure::NoAcknowledgement;
    u.newAddress = "10.0.0.40";
    r.unrepaired << u;
    return r;
}

// Works until the splash was painted twice after it began.
RepairReport slowRepair(int)
{
    const int start = gSplashPaints;
    QElapsedTimer waited;
    waited.start();
    while (gSplashPaints < start + 2 && waited.elapsed() < 5000)
        QThread::msleep(2);
    gPaintsDuringRepair = gSplashPaints - start;
    gQueuedRanDuringRepair = gQueuedRan.load();
    return leftOne();
}

} // namespace

TEST_F(CycleWindow, TheAddressRepairKeepsTheSplashPaintedAndJournalsTheCamerasItLeft)
{
    QSplashScreen splash(QPixmap(64, 64));
    PaintCounter counter;
    splash.installEventFilter(&counter);
    gSplashPaints = 0;
    gQueuedRan = gQueuedRanDuringRepair = false;
    beforeWindow = [&] {
        splash.show();
        gRepairCameraAddresses = &slowRepair;
        // Work the event loop owes (a link's message, a board warning): not
        // for a window half built.
        QMetaObject::invokeMethod(qApp, [] { gQueuedRan = true; }, Qt::QueuedConnection);
    };
    start();
    EXPECT_GE(gPaintsDuringRepair, 2);
    EXPECT_FALSE(gQueuedRanDuringRepair);
    const QStringList journal = records();
    for (const QString& line : RepairRecords(leftOne()))
        EXPECT_TRUE(journal.contains(line)) << line.toStdString();
    gRepairCameraAddresses = nullptr;
}
