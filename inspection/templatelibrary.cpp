/*
 * Keeps a step's template slot flags in memory (templateUsed, templateCount) in line with the
 * template bitmaps in the step's folder. TakeTemplateSlot hands out the first free slot or, when
 * every slot is used, the oldest used slot other than 0. BrowseTemplate walks the used slots
 * cyclically. KeepFirstTemplate clears every slot but 0, deletes the files and restores the flags
 * of files it could not delete. A change of flags moves templateEpoch on, so models trained on the
 * old set stop judging.
 */
#include "inspection/templatelibrary.h"

#include "inspection/cammerdata.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <climits>

namespace {

bool used(const CammerData& v, int step, int slot)
{
    // A slot beyond the vector counts as unused, so a shorter flag vector is read without going
    // out of range.
    return slot >= 0 && slot < int(v.templateUsed[step].size()) && v.templateUsed[step][size_t(slot)] != 0;
}

} // namespace

int TakeTemplateSlot(CammerData& view, int step, int slotCount, QStringList* removed)
{
    // With fewer than 2 slots, there is no slot beyond 0 that could be replaced.
    if (step < 0 || step >= kStepCount || slotCount < 2)
        return -1;
    if (int(view.templateUsed[step].size()) < slotCount)
        view.templateUsed[step].resize(size_t(slotCount), 0);
    // If the count is below slotCount but no flag is free, the search falls through to
    // replacement.
    if (view.templateCount[step] < slotCount) {
        for (int k = 0; k < slotCount; ++k) {
            if (!used(view, step, k)) {
                view.templateUsed[step][size_t(k)] = 1;
                ++view.templateCount[step];
                return k;
            }
        }
    }

    // Every slot in use: the oldest template other than the reference goes.
    static const QRegularExpression name(QStringLiteral("^template(\\d{1,9})\\.bmp$"));
    // A used slot whose bitmap is missing keeps LLONG_MIN, so it counts as older than any file and
    // is replaced first.
    std::vector<qint64> age(size_t(slotCount), LLONG_MIN); // no bitmap: oldest of all
    const QDir folder(view.Folder(step));
    for (const QFileInfo& f : folder.entryInfoList({QStringLiteral("template*.bmp")}, QDir::Files)) {
        const QRegularExpressionMatch m = name.match(f.fileName());
        if (!m.hasMatch())
            continue;
        const int k = m.captured(1).toInt();
        // Bitmaps numbered at or beyond slotCount are deleted, and their base names are reported
        // when removed is given.
        if (k >= slotCount) {
            // Left from a larger slot count.
            if (QFile::remove(f.absoluteFilePath()) && removed)
                *removed << f.completeBaseName();
            continue;
        }
        age[size_t(k)] = f.lastModified().toMSecsSinceEpoch();
    }
    int chosen = -1;
    // The loop starts at 1, so template 0 is never chosen; with equal ages the lower slot wins,
    // because the comparison is strict.
    for (int k = 1; k < slotCount; ++k)
        if (used(view, step, k) && (chosen < 0 || age[size_t(k)] < age[size_t(chosen)]))
            chosen = k;
    // With no used slot beyond 0, slot 1 is returned.
    return chosen >= 0 ? chosen : 1;
}

int BrowseTemplate(const CammerData& view, int step, int from, bool forward, int slotCount)
{
    if (step < 0 || step >= kStepCount || slotCount < 1)
        return 0;
    int k = from;
    // The walk wraps and stops at a used slot or at 0, so it always ends. For example, with 4
    // slots of which 0 and 2 are used, going forward from 2 passes 3 and returns 0.
    do {
        if (forward)
            k = k + 1 >= slotCount ? 0 : k + 1;
        else
            k = k <= 0 ? slotCount - 1 : k - 1;
    } while (k != 0 && !used(view, step, k));
    return k;
}

QString TemplateFileTime(const CammerData& view, int step, int slot)
{
    // Only the file is looked at, not whether the slot is flagged used.
    const QFileInfo f(QStringLiteral("%1/template%2.bmp").arg(view.Folder(step)).arg(slot));
    if (!f.exists())
        return QString();
    return f.lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
}

QStringList KeepFirstTemplate(CammerData& view, int step, int slotCount, QStringList* kept)
{
    QStringList deleted;
    if (step < 0 || step >= kStepCount)
        return deleted;
    // The old flags are kept to restore the slots of files that cannot be deleted, and to tell
    // whether anything changed.
    const std::vector<int> before = view.templateUsed[step];
    for (int k = 1; k < slotCount && k < int(view.templateUsed[step].size()); ++k)
        view.templateUsed[step][size_t(k)] = 0;
    QDir folder(view.Folder(step));
    static const QRegularExpression slotName(QStringLiteral("^template(\\d{1,9})\\.bmp$"));
    const QStringList names = folder.entryList({QStringLiteral("template*")}, QDir::Files, QDir::Name);
    // The first template* name in name order is kept; every later file is deleted.
    for (int i = 1; i < names.size(); ++i) {
        if (folder.remove(names[i])) {
            deleted << names[i];
            continue;
        }
        if (kept)
            *kept << names[i];
        const QRegularExpressionMatch m = slotName.match(names[i]);
        // A file that could not be deleted keeps its slot's old flag, so memory never shows a slot
        // as free while its bitmap remains.
        const int k = m.hasMatch() ? m.captured(1).toInt() : -1;
        if (k > 0 && k < int(before.size()))
            view.templateUsed[step][size_t(k)] = before[size_t(k)];
    }
    int count = 0;
    for (int used : view.templateUsed[step])
        count += used ? 1 : 0;
    // The count is at least 1 even when no flag is set.
    view.templateCount[step] = std::max(1, count);
    if (view.templateUsed[step] != before)
        ++view.templateEpoch[step]; // the models trained with them no longer judge
    return deleted;
}
