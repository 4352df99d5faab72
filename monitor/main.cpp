// Process start-up: the shared locks and records, then the application's
// look, the main window (whose construction runs the whole start-up sequence
// and starts detection), the splash screen, and the event loop.
#include "monitor/led.h"
#include "monitor/mainwindow.h"
#include "monitor/mapplication.h"
#include "monitor/startup.h"
#include "monitor/timerroundmanage.h"
#include "netlink/network.h"
#include "params/lanstr.h"
#include "params/wizardpara.h"
#include "platform/commandrunner.h"
#include "platform/filesync.h"
#include "platform/paneldevice.h"
#include "platform/sysroot.h"
#include "widgets/kitstyle.h"

#include <QDir>
#include <QTextCodec>
#include <cstdio>

int main(int argc, char* argv[])
{
    // A file-size limit makes a write fail (and be reported), not end the
    // monitor with the clamp as it was.
    filesync::ignoreFileSizeSignal();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    MApplication app(argc, argv);
    if (platform::ProcessCommandRunner::trial())
        std::fprintf(stderr,
                     "trial: no system command runs (each is listed in %s);\n"
                     "       system files are read and written under %s; a restart starts the monitor\n"
                     "       again, a power-off ends it. On a panel, start it with run.sh --panel.\n",
                     qPrintable(platform::ProcessCommandRunner::trialRecordPath()), qPrintable(platform::sysRoot()));

    platform::PanelDevice::instance().requestIoPrivilege();
    OpenLedDevice();
    if (!TimerRoundManage::__instance)
        TimerRoundManage::__instance = new TimerRoundManage;
    TimerRoundManage::__instance->init();

    Data_Init();
    InstallKitFonts();
    gpWPara = new WizardPara;
    gpWParaBak = new WizardPara;
    gpNet = new CNT_Net;
    // The program folder is the working directory (the binary may live
    // elsewhere, as in the build tree).
    gAppDirPath = QDir::currentPath();

    startup::startMonitor(app);
    return app.exec();
}
