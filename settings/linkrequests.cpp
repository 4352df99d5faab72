#include "settings/linkrequests.h"

#include "netlink/network.h"
#include "params/wizardpara.h"

#include <QDir>
#include <QFile>

namespace linkrequests {

bool linkUp() { return gpWPara && gpWPara->cntnet_enable && gpNet && gpNet->netEnabled && gpNet->clientAlive; }

void askProducts()
{
    if (linkUp())
        gpNet->CNT_SendGetProduct();
}

void askReminders()
{
    if (linkUp())
        gpNet->CNT_SendGetRemindList();
}

void resetStatistics()
{
    // Through the link's record writer when there is one, so that a record
    // write still on its way cannot bring the file back.
    for (const QString& file : {QStringLiteral("./cnt_net/data/Statistics"), QStringLiteral("./cnt_net/data/ManualStop")}) {
        if (gpNet)
            gpNet->recordFiles.remove(file);
        else
            QFile::remove(file);
    }
    // Folders of the program, removed with checked file operations.
    for (const char* dir : {"./cnt_net/cnt_alarmimage", "./cnt_net/cnt_tempimage", "./cnt_net/cnt_fail"})
        QDir(QLatin1String(dir)).removeRecursively();
    if (gpNet) {
        gpNet->InitStatistics();
        gpNet->InitManualStop();
    }
}

} // namespace linkrequests
