/*
 * State lookups, the picture-folder path and host installation for the editor host, plus its
 * default training. editorHost() returns the installed host, or a function-local BasicEditorHost
 * while none is installed. trainSteps retrains the listed steps on the calling thread.
 */
#include "editor/editorhost.h"

#include "camera/cammerwidget.h"
#include "inspection/cammerrecongnize.h"

namespace {

int scratch = 0;
EditorHost* gHost = nullptr;

BasicEditorHost& fallbackHost()
{
    static BasicEditorHost host;
    return host;
}

} // namespace

int& BasicEditorHost::pendingCameras(int group)
{
    // An out-of-range index gets a shared scratch int that is reset to 0 on each call. A read sees
    // 0 and a write touches no real group.
    if (group < 0 || group >= 8) {
        scratch = 0;
        return scratch;
    }
    return pending[group];
}

int& BasicEditorHost::stepSaveCode(int slot, int step)
{
    if (slot < 0 || slot >= 8 || step < 0 || step >= 8) {
        scratch = 0;
        return scratch;
    }
    return codes[slot][step];
}

QString BasicEditorHost::pictureFolder(int slot, int step, int kind)
{
    // A kind of 0 gives NG and any other kind gives OK. For example, slot 0, step 1, kind 1 gives
    // ./alarmimage//camera1//detect2//OK.
    return QStringLiteral("./alarmimage//camera%1//detect%2//%3").arg(slot + 1).arg(step + 1).arg(kind ? "OK" : "NG");
}

void setEditorHost(EditorHost* host) { gHost = host; }

EditorHost& editorHost() { return gHost ? *gHost : fallbackHost(); }

void EditorHost::trainSteps(CammerWidget* view, const std::vector<int>& steps, bool shapes)
{
    if (!view || !view->recong)
        return;
    for (int s : steps) {
        if (shapes)
            view->recong->CreateShape(s);
        view->recong->VarTrain(s);
    }
}
