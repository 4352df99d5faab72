#include "monitor/demonstrationnote.h"

#include "monitor/cycletexts.h"
#include "monitor/journalwriter.h"
#include "params/lanstr.h"

#include <QDebug>

DemonstrationSettled SettleDemonstration(const QString& folder, bool trial, JournalWriter& journal, int userLevel)
{
    DemonstrationSettled settled;
    // A note journaled before a cut stopped its drop goes without a row.
    DropJournaledDemonstrationNote(folder);
    if (!trial) {
        settled.removal = RemoveDemonstration(folder);
        settled.removalFailed = !settled.removal.ok;
    }
    // Whoever removed it (this start, or the panel's lay-out before it).
    DemonstrationRemoval& done = settled.note;
    if (!ReadDemonstrationRemovedNote(folder, &done))
        return settled;
    // A note an earlier version wrote gets its key first; when the disk
    // refuses that, it is journaled without (a cut may then repeat it).
    if (done.key.isEmpty() && !KeyDemonstrationRemovedNote(folder, &done))
        qWarning() << "the demonstration's removal note has no key: journaled without one";
    auto list = [](const QList<CameraStep>& steps) {
        QString which;
        for (const CameraStep& cs : steps)
            which += LanStr(which.isEmpty() ? cycletext::kDemonstrationStep : cycletext::kDemonstrationNextStep)
                         .arg(cs.camera)
                         .arg(cs.step);
        return which.isEmpty() ? LanStr(cycletext::kDemonstrationNoStep) : which;
    };
    settled.emptied = list(done.emptied);
    // A note written before the kept steps were listed has their count only.
    settled.kept = done.keptSteps.isEmpty() && done.kept > 0 ? QString::number(done.kept) : list(done.keptSteps);
    settled.text = LanStr(cycletext::kDemonstrationRemoved)
                       .arg(done.steps)
                       .arg(done.templates)
                       .arg(settled.emptied, settled.kept);
    settled.noted = true;
    // The note goes only once its row is stored; otherwise it stays for the
    // next start, which tells it again.
    const QString key = done.key;
    journal.insertThen(
        settled.text, userLevel,
        [folder, key](bool stored) {
            if (stored)
                DropDemonstrationRemovedNote(folder, key);
        },
        key);
    return settled;
}
