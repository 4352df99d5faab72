/*
 * Implements the plain view host, which keeps all state in its own fields, and the global slot
 * that viewHost reads. An installed host takes precedence; otherwise a function-local static
 * BasicViewHost is returned. Fail images are composed synchronously into byte buffers held per
 * camera, step and kind.
 */
#include "camera/viewhost.h"

#include "inspection/regionedit.h"
#include "params/geometry.h"

#include <cstring>

namespace {

// Shared sink for out-of-range saveCode calls. It is reset to 0 on each such call, so anything
// written through it is lost.
int scratchCode = 0;

BasicViewHost& fallbackHost()
{
    static BasicViewHost host;
    return host;
}

CameraViewHost* gHost = nullptr;

} // namespace

ViewState BasicViewHost::state(int) const { return s; }

void BasicViewHost::setCursor(int x, int y)
{
    s.cursorX = x;
    s.cursorY = y;
}

void BasicViewHost::setCursorValue(int value) { s.cursorValue = value; }

void BasicViewHost::setDragOrigin(int x, int y)
{
    dragX = x;
    dragY = y;
}

void BasicViewHost::dragOrigin(int* x, int* y) const
{
    *x = dragX;
    *y = dragY;
}

void BasicViewHost::setPan(double x, double y)
{
    s.panX = x;
    s.panY = y;
}

void BasicViewHost::setEditTools(const EditTools& t)
{
    s.drawTool = t.drawTool;
    s.copyAreaMode = t.copyAreaMode;
    s.freeHandMode = t.freeHandMode;
}

void BasicViewHost::selectCamera(int camera) { s.selectedCamera = camera; }

int& BasicViewHost::saveCode(int camera, int step)
{
    if (camera < 0 || camera >= 8 || step < 0 || step >= 8) {
        scratchCode = 0;
        return scratchCode;
    }
    return codes[camera][step];
}

namespace {

bool validSlot(int camera, int step, int kind)
{
    return camera >= 0 && camera < 8 && step >= 0 && step < 8 && kind >= 0 && kind < 2;
}

} // namespace

void BasicViewHost::markFirstFailure(int camera, int step, int region)
{
    // A value of 0 means no failure yet, so only the first region (numbered from 1) is kept; kind
    // 0 is passed only for the range check.
    if (validSlot(camera, step, 0) && failIndex[camera][step] == 0)
        failIndex[camera][step] = region;
}

void BasicViewHost::composeFailImage(int camera, int step, int kind, ResultImageSketch sketch)
{
    if (!validSlot(camera, step, kind))
        return;
    std::vector<unsigned char>& img = failImages[camera][step][kind];
    if (!sketch.unusable.isEmpty() || sketch.width <= 0 || sketch.height <= 0) {
        // Never an older image in the place of this one.
        img.clear();
        composeFailures << sketch.unusable;
        return;
    }
    // The buffer is sized to width x height x 4 before composing; 640x480 gives 1,228,800 bytes.
    img.resize(size_t(sketch.width) * size_t(sketch.height) * 4);
    composeResultImage(sketch, img.data());
}

void BasicViewHost::drawOnFailImage(int camera, int step, int kind, ViewDecor decor)
{
    if (!validSlot(camera, step, kind) || gImageLen <= 0)
        return;
    std::vector<unsigned char>& img = failImages[camera][step][kind];
    // A buffer of any other size, including one emptied by composeFailImage, no longer matches the
    // global image size, so nothing is drawn.
    if (img.size() != size_t(gImageLen) * 4)
        return;
    drawOnResultImage(decor, img.data(), gImageW, gImageH);
}

void setViewHost(CameraViewHost* host) { gHost = host; }

CameraViewHost& viewHost() { return gHost ? *gHost : fallbackHost(); }
