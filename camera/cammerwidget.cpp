/*
 * Implements one camera view on the GUI thread. It builds the view for a slot, draws the picture
 * the global source selects, tells the host's title bar the camera's rows, passes touches to the
 * region editor `edit`, and sketches result images for the fail pictures. A paint runs compose
 * (cache key, column and row tables), then composeOver (frame pixels, mask overlays and recorded
 * decorations written into the RGB32 `display`), then drawPicture. `displayKey_`, `xs_`/`ys_`,
 * `inside_`, `written_`, `decor_`, `rescale_` and `pictureVersion_` carry what was last drawn from
 * one paint to the next, so a paint with no change only copies `display`. linkPicture hands the
 * shown frame and its marks to the link without painting.
 */
#include "camera/cammerwidget.h"
#include "camera/resultimage.h"
#include "camera/viewtext.h"

#include "camera/viewdecor.h"
#include "camera/viewhost.h"
#include "inspection/cammerrecongnize.h"
#include "inspection/changelog.h"
#include "inspection/shapebase.h"
#include "netlink/network.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/wizardpara.h"
#include "platform/vision/vision.h"
#include "platform/tsanhandover.h"
#include "widgets/repaintpacer.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// Chooses what every view paints: 3 or 4 gives the record pictures, 2 the recent NG frames, and
// anything else the camera image. 0 also selects the edit regions and template decorations, and 1
// enables the NG blink and verdict texts. -1 is the value at start.
int gSource = -1;
// Drawn at (5, 85) over the template view, in view coordinates.
QString gTempTime;

namespace {
// Called by each constructor with the new widget to make its toolbar and panel. While it is null,
// drawingBar and panel are not made here, and the members that use them check for null.
ViewPartsMaker gPartsMaker = nullptr;
} // namespace

void setViewPartsMaker(ViewPartsMaker maker) { gPartsMaker = maker; }

namespace {

constexpr int kRowTempAlarm = 801;  // after the stopped status while a temperature is out of its window
constexpr int kRowVerdictOk = 802;  // "OK"
constexpr int kRowVerdictNg = 803;  // "NG"
constexpr int kRowNoFreshFrame = 1630; // status while a cycle ended for want of a new frame
constexpr int kRowClampHeldAfterRecovery = 1871; // status after a camera recovery, until a verdict
constexpr int kRowClampHeldSinceStart = 2011;     // status after the start, until a verdict
// The same after an end without leaving, which holds the ejector too (the
// operator's start frees the clamp alone).
constexpr int kRowClampAndEjectorHeldSinceStart = 2163;
constexpr int kRowEjectorHeldSinceStart = 2164;

// Sized in pixels, not points, so every label keeps the same pixel height on any screen density.
QFont viewFont(int pixels)
{
    QFont f(QStringLiteral("wqy-microhei"));
    f.setPixelSize(pixels);
    return f;
}

// The image box of a region's shape (the stored kind), cut to the image.
QRect regionBox(const CammerSingleton& regions, int step, int r)
{
    return shapes::clipToImage(regions.ImageRect(step, r));
}

// Anchor of a region's label: top-left of the view rectangle, or the first
// vertex of a polygon. False for an unknown shape kind.
bool labelAnchor(const CammerSingleton& regions, int step, int r, QPoint* at)
{
    // Unlike regionBox, the anchor is in view coordinates (viewRect, viewPoints). A polygon with
    // no points has no anchor, so no label is drawn for it.
    switch (regions.shapeType[step][r]) {
    case ShapeRect:
        *at = regions.rects[step][r].viewRect.topLeft();
        return true;
    case ShapeRing:
        *at = regions.circles[step][r].viewRect.topLeft();
        return true;
    case ShapePolygon:
        if (regions.polygons[step][r].count <= 0 || regions.polygons[step][r].viewPoints.empty())
            return false;
        *at = regions.polygons[step][r].viewPoints.front();
        return true;
    default:
        return false;
    }
}

// An unknown shape kind draws nothing, and the caller's later steps go on as usual.
void drawShape(ViewDecor& d, const CammerSingleton& regions, int step, int r)
{
    switch (regions.shapeType[step][r]) {
    case ShapeRect:
        d.drawShape(regions.rects[step][r]);
        break;
    case ShapeRing:
        d.drawShape(regions.circles[step][r]);
        break;
    case ShapePolygon:
        d.drawShape(regions.polygons[step][r]);
        break;
    default:
        break;
    }
}

// The label box: from (x, y - 26) to (x + 399, y - 2).
QRect labelRect(QPoint at) { return QRect(at.x(), at.y() - 26, 400, 25); }

// Keeps any step index usable as an array index: -1 becomes 0, and kStepCount or more becomes
// kStepCount - 1.
int clampStep(int s) { return s < 0 ? 0 : (s >= kStepCount ? kStepCount - 1 : s); }

// A stored count that is negative gives 0, and one above kRegionCount is cut to it, so the region
// loops never index past the arrays.
int regionCount(const CammerSingleton& regions, int step)
{
    return std::max(0, std::min(kRegionCount, regions.roiCount[step]));
}

// Translating first and then scaling puts a view point x at panX + x * zoom, so the pan is in
// widget pixels and is not multiplied by the zoom. viewPoint applies the inverse.
template <class Painter>
void applyZoom(Painter& p, const ViewState& st)
{
    p.translate(st.panX, st.panY);
    p.scale(st.zoomFactor, st.zoomFactor);
}

} // namespace

// ---------------------------------------------------------------- construction

CammerWidget::CammerWidget(int slot, QWidget* parent)
    : QWidget(parent), CameraDriver(slot), CammerData(slot), edit(*this)
{
    // One icon per slot, numbered from 1. If the resource is missing the pixmap stays null, and
    // paintCameraImage then skips it.
    camNumIcon = QPixmap(QStringLiteral(":/img/icons/camNum%1.png").arg(slot + 1));
    if (!camNumIcon.isNull())
        camNumIcon = camNumIcon.scaledToWidth(48, Qt::SmoothTransformation);

    // The drawing toolbar and the region panel, hidden until the editor shows them.
    if (gPartsMaker)
        gPartsMaker(this);

    // With auto-repeat, a held button keeps emitting pressed, so holding it steps through the
    // templates one after another.
    auto templateButton = [this](const QString& icon, QPoint at) {
        auto* b = new QPushButton(this);
        b->setFixedSize(60, 60);
        b->setIcon(QIcon(icon));
        b->setIconSize(QSize(60, 60));
        b->setAutoRepeat(true);
        b->move(at);
        return b;
    };
    previousTemplateButton = templateButton(QStringLiteral(":/img/icons/107.png"), QPoint(40, 400));
    nextTemplateButton = templateButton(QStringLiteral(":/img/icons/108.png"), QPoint(1600, 400));
    connect(previousTemplateButton, &QPushButton::pressed, this, [] { viewHost().templatePrevious(); });
    connect(nextTemplateButton, &QPushButton::pressed, this, [] { viewHost().templateNext(); });
    setStyleSheet(QStringLiteral(
        "QPushButton{border-style:none;background:transparent;}QPushButton:pressed{background-color:#FFC107;}"));
    // Starts with the template buttons and the drawing bar hidden (no bits set).
    ShowHideTool(0);

    // The V4L2 filter parts come from the live record with the driver; no
    // extra filter yet.
    extraPart.clear();

    // Move events arrive without a button held, so MUpdateXYV keeps the cursor position and pixel
    // value current as the finger or pointer moves.
    setMouseTracking(true);
    // Every paint covers the whole view with an opaque picture: the window
    // need not paint what lies under it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    hide();
    selectedRegion = -1;
    edit.previousRegion = -1;
    averageGrey = 0;

    // An open camera is counted. Slot 0 goes on to build its buffers even without a camera, while
    // any other empty slot returns here, leaving blinkTimer null and the editor state unset.
    if (CameraOpen())
        countCamera(slot);
    else if (slot > 0)
        return; // a shell: no camera in this slot, and no frame buffers either
    edit.handleIndex = -1;
    edit.drawState = DrawIdle;
    edit.shapeDrag = false;
    edit.polyCount = 0;
    edit.gestureActive = false;
    edit.touchDown = false;

    // Frame and result buffers, templates, recent NG frames, ignore points,
    // the region stores and the engine (which trains the enabled steps).
    BuildInspection();
    // A cv::Mat assignment shares the buffer, so showImage shows whatever is written into curImage
    // until it is assigned again.
    showImage = curImage;
    allOK = true;
    blinkPhase = 0;
    // Clears the per-step flags for every step, so none carries a value left from construction.
    for (int d = 0; d < kStepCount; ++d) {
        samplePending[d] = false;
        templateAdded[d] = false;
        noDetect[d] = false;
    }

    // Starts the camera only after the frame buffers exist for it to deliver into.
    CameraStart();

    // The link reads what the view shows when it shares it (linkPicture).
    if (gpWPara && gpWPara->video_type == 2 && isOpen() && gpWPara->cntnet_enable && gpNet && gpNet->netEnabled &&
        gImageW > 0 && gImageH > 0)
        gpNet->addCameraFrame(slot, gImageW, gImageH);

    // Owned by the widget, so Qt deletes it. It is not started here, and TimerShowAlarm stops it
    // once all regions are OK.
    blinkTimer = new QTimer(this);
    connect(blinkTimer, &QTimer::timeout, this, &CammerWidget::TimerShowAlarm);
    edit.editMaxGray = false;
    edit.moveMode = 0;
}

CammerWidget::~CammerWidget() = default;

// Bit 0 shows both template buttons and bit 1 shows the drawing bar: 3 shows all three, 0 hides
// all.
void CammerWidget::ShowHideTool(int bits)
{
    previousTemplateButton->setVisible(bits & 1);
    nextTemplateButton->setVisible(bits & 1);
    if (drawingBar)
        drawingBar->setVisible(bits & 2);
}

// While a judgement failed, each timeout flips blinkPhase between 0 and 1. overlays() adds the red
// NG mask only in phase 1, so the NG pixels blink at the timer's period. Once allOK, the phase
// returns to 0 and the timer stops.
void CammerWidget::TimerShowAlarm()
{
    if (allOK) {
        blinkPhase = 0;
        if (blinkTimer)
            blinkTimer->stop();
    } else {
        blinkPhase = blinkPhase ? 0 : 1;
    }
    update();
}

// Marks the view as failed, so the next paint shows the red verdict.
void CammerWidget::onCameraLost()
{
    allOK = false;
    update();
}

// Accepts only a picture of exactly the working size. It is converted to RGB32 (4 bytes a pixel)
// or Grayscale8, then copied row by row because QImage pads each row to 4 bytes. A grey width of
// 1282, for example, has 1284 bytes per scan line but copies 1282.
bool CammerWidget::LoadFrame(const QString& path)
{
    QImage img(path);
    if (img.isNull() || img.width() != gImageW || img.height() != gImageH || gImageW <= 0 || gImageH <= 0)
        return false;
    cv::Mat frame = NewFrame();
    img = img.convertToFormat(gisColor ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    const size_t rowBytes = size_t(gImageW) * (gisColor ? 4 : 1);
    for (int y = 0; y < gImageH; ++y)
        std::memcpy(frame.ptr(y), img.constScanLine(y), rowBytes);
    // The picture becomes the delivered frame only without a grab, which
    // writes that buffer outside the lock.
    if (!grabState && recvImage->size() == frame.total() * frame.elemSize()) {
        // The per-camera mutex is held while the delivered-frame buffer is overwritten.
        std::lock_guard<std::mutex> lock(pMutex[cameraIndex]);
        std::memcpy(recvImage->data(), frame.data, recvImage->size());
    }
    // An empty curImage has no buffer to show into. Otherwise the picture replaces the shown frame
    // and the view repaints.
    if (!curImage.empty()) {
        frame.copyTo(curImage);
        frameWritten();
        showImage = curImage;
    }
    update();
    return true;
}

// Maps a widget point to an image pixel: (x - panX) * W / (gShowW * zoom). With W 1280, gShowW
// 640, zoom 2 and panX -100, x = 100 gives 200 * 1280 / 1280 = 200. The cursor is told even
// outside the image, but the value only inside it.
void CammerWidget::MUpdateXYV(int x, int y)
{
    CameraViewHost& host = viewHost();
    const ViewState st = host.state(cameraIndex);
    const double zoom = st.zoomFactor > 0 ? st.zoomFactor : 1;
    const int ix = int((float(x - st.panX) * gImageW) / (gShowW * zoom));
    const int iy = int((float(y - st.panY) * gImageH) / (gShowH * zoom));
    host.setCursor(ix, iy);
    if (ix < 0 || iy < 0 || ix >= gImageW || iy >= gImageH)
        return;
    const size_t at = size_t(iy) * size_t(gImageW) + size_t(ix);
    const size_t shown = showImage.total() * showImage.elemSize();
    if (gisColor && shown >= (at + 1) * 4) {
        // Colour frames are stored B, G, R, A, so the value is packed as 0xRRGGBB.
        const unsigned char* px = showImage.data + at * 4; // blue, green, red, alpha
        host.setCursorValue((px[2] << 16) | (px[1] << 8) | px[0]);
    } else if (!gisColor && shown > at) {
        host.setCursorValue(showImage.data[at]);
    }
}

// ---------------------------------------------------------------- texts

QString CammerWidget::StepName(int d) { return StepText(d); }

// A defect region shows the global minimum area while detail display is off. Similarity shows the
// sensibility, spot shows "sensibility--max_area", and every other method shows max_area.
QString CammerWidget::LimitText(const CammerSingleton& regions, int step, int r)
{
    const int method = regions.algorithm[step][r];
    if (method == MethodDefect && gpWPara && gpWPara->enable_display_detail == 0)
        return QString::number(gpWPara->minimum_area);
    if (method == MethodSimilarity)
        return QString::number(regions.sensibility[step][r]);
    if (method == MethodSpot)
        return QStringLiteral("%1--%2").arg(regions.sensibility[step][r]).arg(regions.max_area[step][r]);
    return QString::number(regions.max_area[step][r]);
}

// Up to 10 regions get "number: limit / value "; more regions get only "number: value".
QString CammerWidget::RegionLabel(const CammerSingleton& regions, int step, int r, int value)
{
    if (regions.roiCount[step] <= 10)
        return QStringLiteral("%1: %2 / %3 ")
            .arg(QString::number(r + 1), LimitText(regions, step, r), QString::number(value));
    return QStringLiteral("%1: %2").arg(r + 1).arg(value);
}

// ---------------------------------------------------------------- painting

namespace {

// The pixel format of the surface a painter paints on (the window's backing
// store), or Invalid when it is no image (a pixmap: a grab).
QImage::Format surfaceFormat(QPainter& p)
{
    // A grab paints on a pixmap, and a null engine gives Invalid too, so drawPicture then draws
    // the picture as it is.
    const QPaintEngine* engine = p.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return QImage::Format_Invalid;
    return static_cast<const QImage*>(device)->format();
}

} // namespace

QColor CammerWidget::backdrop() const
{
    // What the window shows where no view paints (the main window's background).
    return window()->palette().color(QPalette::Window);
}

// Builds a key of everything that decides the picture: sizes, zoom, pan, backdrop, buffer pointer,
// type, byte count and frame version. If nothing differs the cached display stays as it is.
// Otherwise rescale_ asks composeOver to redraw it all, and the column and row tables are rebuilt
// only when the geometry changed.
void CammerWidget::compose(const ViewState& st)
{
    // The view reads its frame whenever it paints it anew (inside Qt, too):
    // a block given back to the grab side while the view still shows it is
    // reported.
    TSAN_HANDOVER_READS_BLOCK(showImage);
    const int W = gImageW, H = gImageH;
    const int w = width(), h = height();
    // A view with no area drops its picture and key, and bumps the version so no converted copy is
    // reused.
    if (w <= 0 || h <= 0) {
        display = QImage();
        displayKey_ = DisplayKey();
        ++pictureVersion_;
        return;
    }
    // Only the selected camera's view is zoomed and panned; every other view uses zoom 1 and no
    // pan.
    const bool zoomed = cameraIndex == st.selectedCamera;
    DisplayKey key;
    key.w = w, key.h = h, key.W = W, key.H = H;
    key.zoom = zoomed ? st.zoomFactor : 1;
    key.panX = zoomed ? st.panX : 0;
    key.panY = zoomed ? st.panY : 0;
    key.backdrop = backdrop().rgb();
    key.data = showImage.data;
    key.type = showImage.type();
    key.bytes = showImage.total() * showImage.elemSize();
    key.version = frameVersion_;
    const DisplayKey& was = displayKey_;
    const bool sameGeometry = was.w == w && was.h == h && was.W == W && was.H == H && was.zoom == key.zoom &&
                              was.panX == key.panX && was.panY == key.panY && was.backdrop == key.backdrop;
    if (sameGeometry && was.data == key.data && was.type == key.type && was.bytes == key.bytes &&
        was.version == key.version && display.size() == QSize(w, h))
        return;
    rescale_ = true;

    if (!sameGeometry || display.size() != QSize(w, h)) {
        // The frame pixel each widget column and row shows: the pixel's
        // centre taken back through the zoom and the scaling into the view,
        // nearest pixel as the painter's fast scaling takes it.
        xs_.assign(size_t(w), -1);
        ys_.assign(size_t(h), -1);
        const double zoom = key.zoom;
        int x0 = w, x1 = -1, y0 = h, y1 = -1;
        if (zoom > 0 && W > 0 && H > 0) {
            for (int x = 0; x < w; ++x) {
                // Pixel centre back to frame column. With w 640, W 1280, zoom 1 and no pan, x = 0
                // gives 1 and x = 639 gives 1279. With zoom 2 and panX -640, x = 0 gives 640.5, so
                // column 640.
                const double f = (x + 0.5 - key.panX) / zoom * W / w;
                if (f >= 0 && f < W) {
                    xs_[size_t(x)] = int(f);
                    x0 = std::min(x0, x), x1 = x;
                }
            }
            for (int y = 0; y < h; ++y) {
                const double f = (y + 0.5 - key.panY) / zoom * H / h;
                if (f >= 0 && f < H) {
                    ys_[size_t(y)] = int(f);
                    y0 = std::min(y0, y), y1 = y;
                }
            }
        }
        // The bounding box of the columns and rows that show the frame. With zoom below 1 it
        // covers only part of the view, and composeOver paints the rest with the backdrop. It is
        // empty when nothing maps in.
        inside_ = x1 >= x0 && y1 >= y0 ? QRect(QPoint(x0, y0), QPoint(x1, y1)) : QRect();
        // Reallocated only on a size change. The pixels are left for scaleInto to write.
        if (display.size() != QSize(w, h))
            display = QImage(w, h, QImage::Format_RGB32);
    }
    displayKey_ = key;
}

// Writes only the part of area that shows the frame. The byte count decides the depth: 4 bytes a
// pixel is copied, 1 is widened to grey, and any other size (or a non-continuous frame) gives
// black.
void CammerWidget::scaleInto(const QRect& area)
{
    const QRect r = area & inside_;
    if (r.isEmpty() || display.isNull())
        return;
    const int W = gImageW, H = gImageH;
    const size_t pixels = size_t(W) * size_t(H);
    const size_t bytes = showImage.total() * showImage.elemSize();
    const int depth = !showImage.isContinuous() ? 0 : bytes == pixels * 4 ? 4 : bytes == pixels ? 1 : 0;
    // Nearest pixel through the column and row tables (the overlays take
    // theirs the same way), made opaque RGB32 on the way: one pass on this
    // thread, which waits for no helper threads on a busy machine; any part
    // comes out as the whole would.
    static const std::array<quint32, 256> widen = [] {
        std::array<quint32, 256> t{};
        // Repeats the grey level in red, green and blue, opaque: 0x80 becomes 0xFF808080.
        for (quint32 g = 0; g < 256; ++g)
            t[g] = 0xFF000000u | g * 0x010101u;
        return t;
    }();
    const int x0 = r.left(), x1 = r.right();
    const int* xs = xs_.data();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* out = reinterpret_cast<quint32*>(display.scanLine(y));
        // When upscaling, neighbouring view rows show the same frame row, so the row already
        // written above is copied. The check y > r.top() keeps the copy inside rows this call has
        // just written.
        if (y > r.top() && ys_[size_t(y)] == ys_[size_t(y - 1)]) {
            std::memcpy(out + x0, display.constScanLine(y - 1) + size_t(x0) * 4, size_t(x1 - x0 + 1) * 4);
            continue;
        }
        const size_t row = size_t(ys_[size_t(y)]) * size_t(W);
        // Four pixels a step: their reads do not wait for each other.
        int x = x0;
        if (depth == 4) {
            const auto* src = reinterpret_cast<const quint32*>(showImage.data) + row;
            for (; x + 3 <= x1; x += 4) {
                const quint32 a = src[xs[x]], b = src[xs[x + 1]], c = src[xs[x + 2]], d = src[xs[x + 3]];
                // RGB32: the fourth byte is 0xff, not the frame's.
                out[x] = a | 0xFF000000u, out[x + 1] = b | 0xFF000000u;
                out[x + 2] = c | 0xFF000000u, out[x + 3] = d | 0xFF000000u;
            }
            for (; x <= x1; ++x)
                out[x] = src[xs[x]] | 0xFF000000u;
        } else if (depth == 1) {
            const uchar* src = showImage.data + row;
            for (; x + 3 <= x1; x += 4) {
                const uchar a = src[xs[x]], b = src[xs[x + 1]], c = src[xs[x + 2]], d = src[xs[x + 3]];
                out[x] = widen[a], out[x + 1] = widen[b], out[x + 2] = widen[c], out[x + 3] = widen[d];
            }
            for (; x <= x1; ++x)
                out[x] = widen[src[xs[x]]];
        } else {
            std::fill(out + x0, out + x1 + 1, 0xFF000000u); // not a frame of the working size: black
        }
    }
}

// Keeps only the overlays whose mask is a CV_8UC1 image of the working size with the box inside
// it. For each one it finds the view columns and rows that show the box, and drops any the view
// does not show at all.
std::vector<CammerWidget::Written> CammerWidget::wanted(const std::vector<Overlay>& list) const
{
    std::vector<Written> out;
    const int W = gImageW, H = gImageH;
    if (inside_.isEmpty() || display.isNull())
        return out;
    for (const Overlay& o : list) {
        if (o.box.isEmpty() || !o.mask || o.mask->rows != H || o.mask->cols != W || o.mask->type() != CV_8UC1 ||
            o.box.left() < 0 || o.box.top() < 0 || o.box.right() >= W || o.box.bottom() >= H)
            continue;
        // The display columns and rows that show the box (the map is monotone).
        int c0 = -1, c1 = -1, r0 = -1, r1 = -1;
        for (int x = inside_.left(); x <= inside_.right(); ++x) {
            const int ix = xs_[size_t(x)];
            if (ix >= o.box.left() && ix <= o.box.right()) {
                if (c0 < 0)
                    c0 = x;
                c1 = x;
            }
        }
        for (int y = inside_.top(); y <= inside_.bottom(); ++y) {
            const int iy = ys_[size_t(y)];
            if (iy >= o.box.top() && iy <= o.box.bottom()) {
                if (r0 < 0)
                    r0 = y;
                r1 = y;
            }
        }
        if (c0 < 0 || r0 < 0)
            continue;
        Written w;
        w.box = o.box;
        w.mask = o.mask;
        w.colour = o.colour;
        w.area = QRect(QPoint(c0, r0), QPoint(c1, r1));
        out.push_back(w);
    }
    return out;
}

// Compares in list order. Besides box, colour and area, it compares the mask bytes with the copy
// kept at the last write, so a mask changed in place under the same box still counts as a change.
bool CammerWidget::sameAsWritten(const std::vector<Written>& want) const
{
    if (want.size() != written_.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i) {
        const Written& a = want[i];
        const Written& b = written_[i];
        if (a.box != b.box || a.colour != b.colour || a.area != b.area)
            return false;
        // The mask's bytes under the box as they were written.
        const size_t n = size_t(a.box.width());
        for (int y = 0; y < a.box.height(); ++y)
            if (std::memcmp(a.mask->ptr(a.box.top() + y) + a.box.left(), b.bytes.ptr(y), n) != 0)
                return false;
    }
    return true;
}

// Only nonzero mask pixels are written, in the opaque colour, over what scaleInto put there. Each
// view pixel reads its mask pixel through the same tables as the frame.
void CammerWidget::writeOverlays(QImage& into, const std::vector<Written>& list, const QRect& clip) const
{
    for (const Written& o : list) {
        const QRect area = o.area & clip;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const uchar* m = o.mask->ptr(ys_[size_t(y)]);
            auto* out = reinterpret_cast<quint32*>(into.scanLine(y));
            for (int x = area.left(); x <= area.right(); ++x)
                if (m[xs_[size_t(x)]])
                    out[x] = o.colour;
        }
    }
}

// Redraws everything when compose saw a change or the decorations differ from the last ones.
// Otherwise it returns when the overlays are the same, or redraws only their old and new areas.
// Each redraw bumps pictureVersion_ so drawPicture converts again.
void CammerWidget::composeOver(const std::vector<Overlay>& list, ViewDecor& decor)
{
    if (display.isNull())
        return;
    std::vector<Written> want = wanted(list);
    const bool whole = rescale_ || decor != decor_;
    if (!whole && sameAsWritten(want))
        return;
    // Keeps a copy of each mask under its box for sameAsWritten's next comparison.
    for (Written& w : want)
        w.bytes = (*w.mask)(cv::Rect(w.box.x(), w.box.y(), w.box.width(), w.box.height())).clone();

    // The painter starts as one on the view starts.
    auto draw = [this, &decor](const QRegion* clip) {
        if (decor.drawsNothing())
            return;
        QPainter q(&display);
        q.setPen(QPen(palette().brush(foregroundRole()), 1));
        q.setBackground(palette().brush(backgroundRole()));
        q.setFont(font());
        if (clip)
            q.setClipRegion(*clip);
        decor.play(q);
    };
    if (whole) {
        // The frame again, and outside it the window's background (as it
        // showed there before the view painted opaquely), since the
        // decorations and overlays are drawn over them.
        if (inside_ != display.rect()) {
            // Fills only the parts of the view outside the frame, so the rest is not painted
            // twice.
            QPainter q(&display);
            for (const QRect& r : QRegion(display.rect()) - inside_)
                q.fillRect(r, QColor::fromRgb(displayKey_.backdrop));
        }
        scaleInto(inside_);
        writeOverlays(display, want, display.rect());
        draw(nullptr);
    } else {
        // Only overlays changed (the NG pixels' blink): their areas are made
        // again, the decorations over them included.
        QRegion dirty;
        // Old areas are included so pixels of an overlay that went away are rewritten from the
        // frame.
        for (const Written& w : written_)
            dirty += w.area;
        for (const Written& w : want)
            dirty += w.area;
        for (const QRect& r : dirty) {
            scaleInto(r);
            writeOverlays(display, want, r);
        }
        // The decorations are played only inside the dirty areas, so those outside them are not
        // painted a second time.
        draw(&dirty);
    }
    rescale_ = false;
    written_ = std::move(want);
    decor_ = std::move(decor);
    ++pictureVersion_;
}

void CammerWidget::drawPicture(QPainter& p)
{
    const QImage* picture = &display;
    if (picture->isNull()) {
        p.fillRect(rect(), backdrop());
        return;
    }
    // In the surface's own format the picture is copied, not converted or
    // blended, at every paint; a surface of another format gets a copy
    // converted once per picture.
    const QImage::Format surface = surfaceFormat(p);
    // A surface in the picture's own format, a premultiplied ARGB32 one, or no image surface draws
    // display directly. Any other format reuses a converted copy until the picture's version or
    // the surface format changes.
    if (surface != QImage::Format_Invalid && surface != picture->format() &&
        surface != QImage::Format_ARGB32_Premultiplied) {
        if (converted_.format() != surface || convertedFrom_ != pictureVersion_) {
            converted_ = picture->convertToFormat(surface);
            convertedFrom_ = pictureVersion_;
        }
        picture = &converted_;
    }
    p.drawImage(0, 0, *picture);
}

// Empty until the view is complete. The list is ordered: red NG pixels in blink phase 1 (alarm
// display, live source), the cyan ignore masks of every region in template mode, then the selected
// region's preview.
std::vector<CammerWidget::Overlay> CammerWidget::overlays(const ViewState& st) const
{
    std::vector<Overlay> list;
    if (!isComplete())
        return list;
    const bool templateSource = gSource == 0;
    const CammerSingleton& regions = templateSource && editRegions ? *editRegions : *liveRegions;
    const int s = clampStep(templateSource ? st.editStep : st.currentStep);
    const int count = regionCount(regions, s);
    if (st.displayState == 2 && gSource == 1 && blinkPhase == 1) {
        for (int r = 0; r < count; ++r)
            if (!roiOK[s][r])
                list.push_back({regionBox(regions, s, r), &ngOverlay, 0xFFFF0000u});
    }
    if (templateSource) {
        for (int r = 0; r < count; ++r)
            list.push_back({regionBox(regions, s, r), &ignoreMask[s], 0xFF00FFFFu});
    }
    if (previewShown && selectedRegion >= 0 && selectedRegion < count)
        list.push_back({regionBox(regions, s, selectedRegion), &ngOverlay, 0xFF00FFFFu});
    return list;
}

// A shown frame asks for its repaint through repaintpacer with this widget, not through update().
void CammerWidget::newFrameShown() { repaintpacer::request(this); }

// Fails for an empty working size, a non-continuous frame, or one that is neither 1 nor 4 bytes a
// pixel. The frame is reshaped to 1 or 4 channels and gImageH rows. Marks are added only for
// sources -1, 0 and 1 and a slot in use, each mask cut to its box and copied.
bool CammerWidget::linkPicture(CameraPicture* into)
{
    const size_t pixels = size_t(std::max(0, gImageW)) * size_t(std::max(0, gImageH));
    const size_t bytes = showImage.total() * showImage.elemSize();
    if (pixels == 0 || !showImage.isContinuous() || (bytes != pixels && bytes != pixels * 4))
        return false;
    // The header shares the frame's count, so a buffer copied on write
    // (templates, recent NG frames) is not written while it is held.
    into->frame = showImage.reshape(bytes == pixels ? 1 : 4, gImageH);
    into->marks.clear();
    if (gSource == -1 || gSource == 0 || gSource == 1) {
        if (!slotInUse(cameraIndex))
            return true;
        for (const Overlay& o : overlays(viewHost().state(cameraIndex))) {
            if (o.box.isEmpty() || !o.mask || o.mask->rows != gImageH || o.mask->cols != gImageW ||
                o.box.left() < 0 || o.box.top() < 0 || o.box.right() >= gImageW || o.box.bottom() >= gImageH)
                continue;
            const cv::Rect box(o.box.x(), o.box.y(), o.box.width(), o.box.height());
            into->marks.push_back({box, (*o.mask)(box).clone(), o.colour});
        }
    }
    return true;
}

void CammerWidget::paintEvent(QPaintEvent*)
{
    // The state is read once, so every branch paints from the same snapshot.
    const ViewState st = viewHost().state(cameraIndex);
    QPainter p(this);
    // The view is opaque (the window paints nothing under it): every branch
    // covers the whole view.
    if (gSource == 3 || gSource == 4)
        paintRecordPictures(p, st);
    else if (gSource == 2)
        paintRecentNG(p, st);
    else if (slotInUse(cameraIndex) && isComplete())
        paintCameraImage(p, st);
    else
        p.fillRect(rect(), backdrop());
}

void CammerWidget::paintRecordPictures(QPainter& p, const ViewState& st)
{
    // Wide screens get 45-pixel text at y 40; narrower ones get 20 pixels at y 20.
    const bool wide = gShowW > 1024;
    p.fillRect(rect(), backdrop());
    p.setFont(viewFont(wide ? 45 : 20));
    p.setPen(Qt::green);
    if (st.pictureCount > 0) {
        p.save();
        applyZoom(p, st);
        p.drawImage(QRect(0, 0, width(), height()), st.picture);
        p.restore();
    }
    p.drawText(5, wide ? 40 : 20, RecordPictureLine(st));
}

QString CammerWidget::RecordPictureLine(const ViewState& st)
{
    QString name = st.pictureName;
    if (name.endsWith(QLatin1String(".jpg")))
        name.chop(4);
    // Without pictures none is shown: "0 of 0", not the first of none.
    const int shown = st.pictureCount > 0 ? st.pictureIndex + 1 : 0;
    // Record sources 3 and 4 choose between rows 216 and 217 for the kind of picture. The name is
    // shown without ".jpg".
    return LanStr(218).arg(QString::number(st.pictureCamera + 1), StepName(clampStep(st.editStep)),
                           gSource == 3 ? LanStr(216) : LanStr(217), QString::number(st.pictureCount),
                           QString::number(shown), name);
}

void CammerWidget::paintRecentNG(QPainter& p, const ViewState& st)
{
    const int step = clampStep(st.editStep);
    // Here composeOver gets no overlays: the recent NG frame carries only the two text lines.
    compose(st);

    ViewDecor d;
    QString status;
    if (st.runState == 2) {
        d.setPen(QColor(Qt::cyan));
        status = LanStr(310);
    } else if (st.runState == 3) {
        d.setPen(QColor(Qt::red));
        status = LanStr(311);
    } else {
        d.setPen(QColor(Qt::green));
        status = LanStr(312);
    }
    d.setFont(viewFont(45));
    d.drawText(QPoint(5, 40), LanStr(313).arg(QString::number(cameraIndex + 1), StepName(step), status));
    d.setPen(QColor(Qt::green));
    // The count shown never exceeds 3, however many NG frames the step records.
    d.drawText(QPoint(600, 40),
               LanStr(314).arg(StepName(step), QString::number(recentNGIndex + 1),
                               QString::number(std::min(recentNGCount[step], 3))));
    composeOver({}, d);
    drawPicture(p);
}
// The first state that holds wins: run state 2, run state 3 (with the temperature row when that
// alarm is on), then a missing frame, a clamp held after recovery, and the start holds. Clamp held
// alone gives 2011, both give 2163, and ejector alone gives 2164. Otherwise green, by cycle phase.
QString CammerWidget::statusText(const ViewState& st, QColor* colour)
{
    if (st.runState == 2) {
        *colour = Qt::cyan;
        return LanStr(310);
    }
    if (st.runState == 3) {
        *colour = Qt::red;
        return st.tempAlarm ? LanStr(311) + QStringLiteral("   ") + LanStr(kRowTempAlarm) : LanStr(311);
    }
    // The clamp stays prohibited until a cycle is judged: the operator reads why.
    if (st.noFreshFrame) {
        *colour = Qt::red;
        return LanStr(kRowNoFreshFrame);
    }
    if (st.clampHeldAfterRecovery) {
        *colour = Qt::red;
        return LanStr(kRowClampHeldAfterRecovery);
    }
    if (st.clampHeldSinceStart || st.ejectorHeldSinceStart) {
        *colour = Qt::red;
        if (!st.ejectorHeldSinceStart)
            return LanStr(kRowClampHeldSinceStart);
        return LanStr(st.clampHeldSinceStart ? kRowClampAndEjectorHeldSinceStart : kRowEjectorHeldSinceStart);
    }
    *colour = Qt::green;
    switch (st.cyclePhase) {
    case 1:
        return LanStr(312);
    case 2:
        return LanStr(528);
    case 3:
        return LanStr(529);
    default:
        return QString();
    }
}

void CammerWidget::showStatus()
{
    // Only the first four cameras have title-bar rows, and only the live and template sources
    // report a status.
    if (cameraIndex >= 4 || gSource >= 2 || !slotInUse(cameraIndex) || !isComplete())
        return;
    tellRow(viewHost().state(cameraIndex));
}

void CammerWidget::tellRow(const ViewState& st)
{
    CameraViewHost& host = viewHost();
    QColor colour;
    // Row 1 is the status line. Rows 2 and 3, the cycle and fail counts, are left untouched while
    // editing templates.
    host.setCameraInfo(cameraIndex, 1, LanStr(313).arg(QString::number(cameraIndex + 1),
                                                       StepName(statusStep(st)), statusText(st, &colour)), 1);
    if (gSource != 0) {
        host.setCameraInfo(cameraIndex, 2, QString::number(st.cycleCount), 1);
        host.setCameraInfo(cameraIndex, 3, QString::number(st.failCount), 1);
    }
}

// In template mode the step being edited is named. Otherwise it is the current step, unless a
// running cycle lacked a fresh frame at a known step.
int CammerWidget::statusStep(const ViewState& st)
{
    if (gSource == 0)
        return clampStep(st.editStep);
    // A step without a frame is named as such, not as the step expected next.
    if (st.noFreshFrame && st.runState == 1 && st.noFreshFrameStep >= 0)
        return clampStep(st.noFreshFrameStep);
    return clampStep(st.currentStep);
}

void CammerWidget::paintCameraImage(QPainter& p, const ViewState& st)
{
    // The order matters: compose sets the key and tables that composeOver and scaleInto read, and
    // drawPicture copies the result.
    compose(st);
    feedTitleBar(st, true);
    ViewDecor d;
    decorateCameraImage(d, st);
    composeOver(overlays(st), d);
    drawPicture(p);

    // The shape being drawn follows the finger: painted at once.
    p.save();
    if (cameraIndex == st.selectedCamera)
        applyZoom(p, st);
    p.setPen(Qt::green);
    if (edit.drawState == DrawDrawing) {
        if (st.drawTool == 2) {
            // Draws no more points than the editor has stored, even if polyCount is larger.
            const int n = std::min(edit.polyCount, int(edit.polyPoints.size()));
            p.setPen(QPen(Qt::green, 2));
            for (int i = 1; i < n; ++i)
                p.drawLine(edit.polyPoints[size_t(i - 1)], edit.polyPoints[size_t(i)]);
            if (n >= 1) {
                const QPoint f = edit.polyPoints[0];
                p.setPen(QPen(Qt::cyan, 2));
                p.drawEllipse(QRect(QPoint(f.x() - 5, f.y() - 5), QPoint(f.x() + 4, f.y() + 4)));
            }
        } else if (st.drawTool == 4) {
            edit.workRing.Draw(p);
        } else if (st.drawTool == 1) {
            edit.workRect.Draw(p);
        }
    }
    // The border takes the last pen set above: green, or cyan after the polygon's first-point
    // marker.
    const QPen framePen = p.pen();
    p.restore();

    p.setPen(framePen);
    p.drawRect(0, 0, width() - 1, height() - 1);
    if (!camNumIcon.isNull())
        p.drawPixmap(width() - camNumIcon.width() - 10, 10, camNumIcon);
}

// The fitted size is recomputed only when the text, the room or the font differs from the last
// call; otherwise the kept size is returned.
int CammerWidget::wrappedPixels(const QFont& font, const QString& text, const QSize& room)
{
    // Fitting the text tries sizes one by one: once per text and room.
    if (text != wrapText_ || room != wrapRoom_ || font != wrapFont_) {
        wrapText_ = text;
        wrapRoom_ = room;
        wrapFont_ = font;
        wrapPixels_ = WrappedPixelSize(font, text, room, 30, 12);
    }
    return wrapPixels_;
}

// Records into a ViewDecor rather than painting. composeOver compares it with the last recording
// and plays it over display, so unchanged decorations cost no painting.
void CammerWidget::decorateCameraImage(ViewDecor& p, const ViewState& st)
{
    const WizardPara* wp = gpWPara;
    const bool templateSource = gSource == 0;
    const CammerSingleton* regionsPtr = templateSource && editRegions ? editRegions.get() : liveRegions.get();
    const CammerSingleton& regions = *regionsPtr;
    const int s = clampStep(templateSource ? st.editStep : st.currentStep);
    const int count = regionCount(regions, s);
    const bool selectedView = cameraIndex == st.selectedCamera;
    const bool hasSelection = selectedRegion >= 0 && selectedRegion < count;

    p.save(); // the zoom transform of the selected view lasts to the decorations' end
    if (selectedView)
        applyZoom(p, st);

    QString templateLine; // the selected region's label while templates are edited
    // Region decorations are drawn in template mode, in display state 1, in state 2 on the live
    // source, or in state 0 when the wizard asks for live regions.
    const bool decorate = templateSource || st.displayState == 1 || (st.displayState == 2 && gSource == 1) ||
                          (st.displayState == 0 && wp && wp->show_live_regions);
    if (decorate) {
        p.setFont(viewFont(45));
        if (st.displayState == 0)
            p.setPen(QColor(Qt::darkBlue));
        if (st.displayState == 1 || gSource == 1) {
            const QColor verdict = allOK ? QColor(Qt::green) : QColor(Qt::red);
            p.setPen(verdict);
            p.drawText(QPoint(5, 85), LanStr(allOK ? kRowVerdictOk : kRowVerdictNg));
            p.drawText(QPoint(1450, 40), LanStr(367).arg(averageGrey));
            // The step's judgement text comes first. The alignment text is used only when that is
            // empty and an engine exists.
            QString why = !allOK ? judgementFailure[s] : QString();
            if (why.isEmpty() && recong && !allOK)
                why = recong->AlignmentText(s);
            if (!why.isEmpty()) {
                // Wrapped, and smaller rather than cut off: the count at the
                // end tells how long the part has not been found.
                QFont font = viewFont(30);
                const QRect room(5, 100, width() - 10, 3 * QFontMetrics(font).lineSpacing());
                font.setPixelSize(wrappedPixels(font, why, room.size()));
                p.setFont(font);
                p.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, why);
            }
        }
        p.setFont(viewFont(20));
        if (templateSource) {
            const int h = height();
            const QColor area(QStringLiteral("#E9967A"));
            p.setPen(QColor(Qt::blue));
            p.drawText(QRect(QPoint(10, h - 80), QPoint(159, h - 56)), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("%1 :").arg(LanStr(22)));
            p.fillRect(QRect(QPoint(160, h - 80), QPoint(184, h - 56)), QColor(Qt::blue));
            p.setPen(area);
            p.drawText(QRect(QPoint(10, h - 40), QPoint(159, h - 16)), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("%1 :").arg(LanStr(24)));
            p.fillRect(QRect(QPoint(160, h - 40), QPoint(184, h - 16)), area);
        }

        // Position regions are shown only while editing. With a region selected in template mode,
        // only that one is shown unless the move mode is 2.
        for (int r = 0; r < count; ++r) {
            const int method = regions.algorithm[s][r];
            if (method == MethodPosition && !templateSource)
                continue;
            if (templateSource && hasSelection && edit.moveMode != 2 && r != selectedRegion)
                continue;

            // Sample squares for a defect region: blue with the minimum size as its side at the
            // left quarter, and salmon with side sqrt(area) at the right quarter (area 400 gives
            // 20). Centres go from image to view through gShowAW and gShowAH.
            if (templateSource && method == MethodDefect && (!hasSelection || r == selectedRegion)) {
                const QRect box = regionBox(regions, s, r);
                const int cx = (box.left() + box.right()) / 2;
                const int cy = (box.top() + box.bottom()) / 2;
                const int q = (box.right() - box.left()) / 4;
                const bool detail = wp && wp->enable_display_detail;
                const int f = detail ? regions.min_size[s][r] : (wp ? wp->minimum_size : 0);
                const int a = detail ? regions.max_area[s][r] : (wp ? wp->minimum_area : 0);
                const int side = int(std::sqrt(double(std::max(0, a))));
                p.setPen(QPen(Qt::blue));
                p.drawRect(QRect(int((cx - q) * gShowAW) - f / 2, int(cy * gShowAH) - f / 2, f, f));
                p.setPen(QPen(QColor(QStringLiteral("#E9967A"))));
                p.drawRect(QRect(int((cx + q) * gShowAW) - side / 2, int(cy * gShowAH) - side / 2, side, side));
            }

            // The NG boxes are stored in image coordinates from index 1, right and bottom
            // exclusive, and are drawn through the image scale.
            if (!allOK && !roiOK[s][r] && st.displayState == 2 && gSource == 1) {
                p.save();
                p.scale(st.imageScaleX, st.imageScaleY);
                p.setPen(QColor(Qt::red));
                const int n = std::max(0, std::min(kMaxNgRects, NgRectCount(s, r)));
                for (int i = 1; i <= n; ++i) {
                    const int* b = ngRects[s][r][i];
                    p.drawRect(QRect(QPoint(b[0], b[1]), QPoint(b[2] - 1, b[3] - 1)));
                }
                p.restore();
            }

            p.save();
            p.scale(st.displayScaleX, st.displayScaleY);
            QColor pen;
            if (st.displayState == 0)
                pen = Qt::darkBlue;
            else
                pen = (allOK || roiOK[s][r]) ? QColor(Qt::green) : QColor(Qt::red);
            p.setPen(pen);
            drawShape(p, regions, s, r);

            // The polygon vertex the editor will nudge is circled in cyan, if its index is valid.
            if (templateSource && r == selectedRegion && regions.shapeType[s][r] == ShapePolygon) {
                const RePolygon& poly = regions.polygons[s][r];
                const int t = edit.nudgeTarget;
                if (t >= 0 && t < poly.count && t < int(poly.viewPoints.size())) {
                    const QPoint v = poly.viewPoints[size_t(t)];
                    p.setPen(QPen(Qt::cyan, 2));
                    p.drawEllipse(QRect(QPoint(v.x() - 5, v.y() - 5), QPoint(v.x() + 4, v.y() + 4)));
                }
            }

            QPoint at;
            if (labelAnchor(regions, s, r, &at)) {
                const QString label = RegionLabel(regions, s, r, roiValue[s][r]);
                // With a region selected while editing, its label goes into the top template line
                // instead of beside the shape.
                if (templateSource && hasSelection) {
                    templateLine = label;
                } else {
                    p.setPen(QPen(pen));
                    p.drawText(labelRect(at), Qt::AlignLeft | Qt::AlignVCenter, label);
                }
            }
            p.restore();
        }
    }
    // Ends the zoom transform: the status texts below are not zoomed.
    p.restore();

    // Status texts, placed in view coordinates.
    p.save();
    p.scale(st.displayScaleX, st.displayScaleY);
    QColor statusColour;
    // Called for its colour only; the countdown takes it.
    statusText(st, &statusColour);
    p.setPen(statusColour);
    p.setFont(viewFont(45));
    // A countdown of 0.02 s or less is not shown.
    if (st.countdownStep >= 0 && st.countdownSeconds > 0.02f)
        p.drawText(QPoint(525, 40), QString::number(double(st.countdownSeconds), 'g', 3));

    p.setFont(viewFont(40));
    p.setPen(QColor(Qt::green));
    if (templateSource) {
        p.drawText(QPoint(850, 40),
                   LanStr(315).arg(QString::number(curTemplate + 1), QString::number(templateCount[s]), templateLine));
    } else {
        if (st.displayState != 3 && wp && wp->show_cavity_number) {
            p.drawText(QPoint(177, 85), LanStr(468));
            int x = 352;
            bool first = true;
            // Lists the cavities whose flag in row 1 equals 2, separated by commas: each number
            // moves x by 60 and each comma by 10.
            for (int k = 1; k <= 8; ++k) {
                if (liveRegions->checkFlags[1][k - 1] != 2)
                    continue;
                if (!first) {
                    p.drawText(QPoint(x, 85), QStringLiteral(","));
                    x += 10;
                }
                first = false;
                p.drawText(QPoint(x, 85), LanStr(469).arg(k));
                x += 60;
            }
        }
    }
    if (templateSource)
        p.drawText(QPoint(5, 85), gTempTime);
    p.restore();
}

// Feeds the title bar between paints; it is never told while painting.
void CammerWidget::feedTitleBar()
{
    if (gSource >= 2 || !slotInUse(cameraIndex) || !isComplete())
        return; // the record pictures and recent NG frames tell the title bar nothing
    feedTitleBar(viewHost().state(cameraIndex), false);
}

void CammerWidget::feedTitleBar(const ViewState& st, bool painting)
{
    CameraViewHost& host = viewHost();
    const bool templateSource = gSource == 0;
    // The title bar has rows for the first four cameras only.
    if (cameraIndex < 4)
        tellRow(st);
    if (!templateSource) {
        // One label for every camera, as the last view painted left it: told
        // again between paints only when this view's rate changed, so the
        // views do not take it in turns at every pass.
        if (painting || st.frameRate != toldFrameRate_)
            host.setCameraInfo(cameraIndex, 0, QString::number(st.frameRate), 1);
        toldFrameRate_ = st.frameRate;
    }
    // The cursor location is shown only for the selected camera, on the start or template source,
    // and outside display state 1.
    if ((gSource == -1 || templateSource) && cameraIndex == st.selectedCamera && st.displayState != 1) {
        QString value;
        // Colour values are unpacked from 0xRRGGBB as "R, G, B".
        if (gisColor)
            value = QStringLiteral("%1, %2, %3")
                        .arg((st.cursorValue >> 16) & 0xFF)
                        .arg((st.cursorValue >> 8) & 0xFF)
                        .arg(st.cursorValue & 0xFF);
        else
            value = QString::number(st.cursorValue);
        host.setLocation(
            QStringLiteral("%1, %2, %3").arg(QString::number(st.cursorX), QString::number(st.cursorY), value));
    }
}

// ---------------------------------------------------------------- touch

QPoint CammerWidget::viewPoint(int xr, int yr, const ViewState& st)
{
    // Inverts applyZoom: xr 300, panX 100 and zoom 2 give 100. A zoom of zero or less counts as 1.
    const double zoom = st.zoomFactor > 0 ? st.zoomFactor : 1;
    return QPoint(int((xr - st.panX) / zoom), int((yr - st.panY) / zoom));
}

EditTools CammerWidget::tools(const ViewState& st) const
{
    EditTools t;
    t.drawTool = st.drawTool;
    t.copyAreaMode = st.copyAreaMode;
    t.freeHandMode = st.freeHandMode;
    return t;
}

void CammerWidget::apply(const TouchResult& r, const EditTools& before, const EditTools& after)
{
    // The host hears of the tools only when the editor changed one of them.
    if (after.drawTool != before.drawTool || after.copyAreaMode != before.copyAreaMode ||
        after.freeHandMode != before.freeHandMode)
        viewHost().setEditTools(after);
    // A negative cursor leaves the shape as it is.
    if (r.cursor >= 0)
        setCursor(Qt::CursorShape(r.cursor));
    if (r.panelRefresh)
        ShowHideROIPara();
    if (r.repaint)
        update();
}

void CammerWidget::mousePressEvent(QMouseEvent* event)
{
    CameraViewHost& host = viewHost();
    const ViewState st = host.state(cameraIndex);
    const int xr = qRound(event->localPos().x());
    const int yr = qRound(event->localPos().y());
    // The drag origin is set only on the zoomed view, for mouseMoveEvent's pan.
    if (cameraIndex == st.selectedCamera) {
        host.setDragOrigin(xr, yr);
        MUpdateXYV(xr, yr);
    }
    if (!slotInUse(cameraIndex))
        return;
    // A press on the split view selects this camera and, during an alarm on the live source, sets
    // the alarm's camera. It never reaches the editor.
    if (st.selectedCamera < 0) {
        // The split view only chooses the camera to show alone.
        host.selectCamera(cameraIndex);
        if (st.displayState == 2 && gSource == 1)
            host.alarmSetCamera(cameraIndex);
        ShowHideTool(0);
        return;
    }
    if (gSource != 0) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    const EditTools before = tools(st);
    EditTools after = before;
    const TouchResult r = edit.Press(viewPoint(xr, yr, st), st.editStep, after);
    apply(r, before, after);
}

void CammerWidget::mouseMoveEvent(QMouseEvent* event)
{
    CameraViewHost& host = viewHost();
    const ViewState st = host.state(cameraIndex);
    const int xr = qRound(event->localPos().x());
    const int yr = qRound(event->localPos().y());
    if (cameraIndex == st.selectedCamera)
        MUpdateXYV(xr, yr);
    if (!slotInUse(cameraIndex))
        return;
    // Panning needs zoom tool state 2, a zoom above 1.1 and the left button alone.
    const bool panning = st.zoomToolState == 2 && st.zoomFactor > 1.1 && event->buttons() == Qt::LeftButton;
    auto pan = [&] {
        int ox = 0, oy = 0;
        host.dragOrigin(&ox, &oy);
        // Pans by the distance moved since the drag origin, then moves the origin to the current
        // point so the next move adds only its own delta.
        host.setPan(st.panX + (xr - ox), st.panY + (yr - oy));
        host.setDragOrigin(xr, yr);
        update();
    };
    if ((gSource == -1 || gSource == 1) && panning)
        pan();
    if (gSource != 0)
        return;
    const EditTools before = tools(st);
    EditTools after = before;
    const TouchResult r = edit.Move(viewPoint(xr, yr, st), st.editStep, after, size());
    apply(r, before, after);
    // While editing, the view pans only when the editor's result asks for it.
    if (r.pan && panning)
        pan();
}

void CammerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!slotInUse(cameraIndex) || gSource != 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const ViewState st = viewHost().state(cameraIndex);
    const EditTools before = tools(st);
    EditTools after = before;
    const TouchResult r = edit.Release(st.editStep, after);
    apply(r, before, after);
}

// ---------------------------------------------------------------- region editing

void CammerWidget::ShowHideROIPara()
{
    // Hides the selected region's preview overlay until the panel shows it again.
    previewShown = false;
    if (panel)
        panel->ShowHideROIPara();
    update();
}

void CammerWidget::ShowHideCheckBox(bool shown)
{
    if (panel)
        panel->ShowHideCheckBox(shown);
}

void CammerWidget::SetCheckBoxState(int row)
{
    if (panel)
        panel->SetCheckBoxState(row);
}

void CammerWidget::DeselectROI()
{
    const ViewState st = viewHost().state(cameraIndex);
    const EditTools before = tools(st);
    EditTools after = before;
    edit.DeselectROI(st.editStep, after);
    // An empty result: only a tool change from the deselection is passed on.
    apply(TouchResult(), before, after);
}

void CammerWidget::SavePolygon()
{
    const ViewState st = viewHost().state(cameraIndex);
    const EditTools before = tools(st);
    EditTools after = before;
    apply(edit.SavePolygon(st.editStep, after), before, after);
}

void CammerWidget::SlotCopyArea(QPoint p)
{
    const ViewState st = viewHost().state(cameraIndex);
    const EditTools t = tools(st);
    // The same tools are passed before and after, so the host is told of no tool change.
    apply(edit.CopyArea(p, st.editStep), t, t);
}

void CammerWidget::SlotNextROI()
{
    const ViewState st = viewHost().state(cameraIndex);
    const EditTools before = tools(st);
    EditTools after = before;
    apply(edit.NextROI(st.editStep, after), before, after);
}

// Deletes from the step currently being edited.
bool CammerWidget::DeleteROI(int r) { return DeleteROI(viewHost().state(cameraIndex).editStep, r); }

// ---------------------------------------------------------------- result image

ResultImageSketch CammerWidget::ResultImageOf(int step, int kind)
{
    ResultImageSketch sketch;
    // If the judgement frame is missing, or there are no live regions, the sketch carries a reason
    // instead of marks.
    sketch.frame = alignImage; // shared: a judgement writes into a frame nobody else holds
    sketch.width = gImageW;
    sketch.height = gImageH;
    if (!liveRegions || alignImage.empty() || gImageW <= 0 || gImageH <= 0) {
        sketch.unusable = !liveRegions ? QStringLiteral("no regions") : QStringLiteral("no judged frame");
        return sketch;
    }
    const int camera = cameraIndex;
    ViewDecor& p = sketch.decor;
    const ViewState st = viewHost().state(camera);
    const QString second = st.safetyDoorDetection ? LanStr(265) : QString();
    const QColor verdict = kind == 0 ? QColor(Qt::red) : QColor(Qt::green);
    p.setFont(viewFont(26));
    p.setPen(QPen(verdict));
    p.drawText(QPoint(5, 80), LanStr(kind == 0 ? kRowVerdictNg : kRowVerdictOk));
    p.drawText(QPoint(5, 110), second);

    p.setFont(viewFont(16));
    const CammerSingleton& regions = *liveRegions;
    const int count = regionCount(regions, step);
    QPoint at(5, 80);
    // r counts from 1 for markFirstFailure; i is the region's array index.
    for (int r = 1; r <= count; ++r) {
        const int i = r - 1;
        const QColor colour = roiOK[step][i] ? QColor(Qt::green) : QColor(Qt::red);
        if (!roiOK[step][i]) {
            viewHost().markFirstFailure(camera, step, r);
            p.setPen(QPen(colour));
            const int n = std::max(0, std::min(kMaxNgRects, NgRectCount(step, i)));
            for (int k = 1; k <= n; ++k) {
                const int* b = ngRects[step][i][k];
                p.drawRect(QRect(QPoint(b[0], b[1]), QPoint(b[2] - 1, b[3] - 1)));
            }
        } else {
            p.setPen(QPen(colour));
        }
        switch (regions.shapeType[step][i]) {
        case ShapePolygon: {
            const RePolygon& poly = regions.polygons[step][i];
            const int n = std::min(poly.count, int(poly.imagePoints.size()));
            if (n > 0) {
                p.setPen(QPen(colour, 1));
                p.drawPolygon(poly.imagePoints.data(), n, Qt::OddEvenFill);
                // The label anchor stays at the last region's point, or at (5, 80), when a polygon
                // has no points.
                at = poly.imagePoints.front();
            }
            break;
        }
        case ShapeRing: {
            const Circle& ring = regions.circles[step][i];
            at = ring.imageRect.topLeft();
            p.save();
            // Unlike rectangles and polygons, which use image coordinates, the ring is drawn
            // through the inverse of gShowAW and gShowAH.
            p.scale(1.0 / gShowAW, 1.0 / gShowAH);
            p.drawShape(ring);
            p.restore();
            break;
        }
        case ShapeRect:
            p.drawRect(regions.rects[step][i].imageRect);
            at = regions.rects[step][i].imageRect.topLeft();
            break;
        default:
            break;
        }
        p.setPen(QPen(colour));
        p.drawText(labelRect(at), Qt::AlignLeft | Qt::AlignVCenter, RegionLabel(regions, step, i, roiValue[step][i]));
    }
    return sketch;
}

void CammerWidget::SaveFailImage(int step, int kind)
{
    // A step outside the step range or a kind other than 0 (NG) or 1 (OK) writes nothing.
    if (step < 0 || step >= kStepCount || kind < 0 || kind > 1)
        return;
    // Composed by the host, on the GUI thread only where it says so.
    viewHost().composeFailImage(cameraIndex, step, kind, ResultImageOf(step, kind));
}

void CammerWidget::UpdateFailImage(int step, int kind)
{
    if (step < 0 || step >= kStepCount || kind < 0 || kind > 1 || gImageLen <= 0)
        return;
    const int camera = cameraIndex;
    // A reference into the host, so the new code set below is kept there for the next call.
    int& code = viewHost().saveCode(camera, step);
    // How the alarm was cleared, by the step's image code: the method's text
    // row (-1 none), the line's prefix row and the code that follows.
    struct Clearing {
        int code;
        int methodRow;
        int prefixRow;
        int next;
    };
    // Code 7, for example, writes rows 120 and 61 and moves the code to 8. The next call writes
    // row 143 alone and moves it to 10, which is not in the table, so later calls write nothing.
    static const Clearing clearings[] = {
        {4, 47, 120, 9}, {5, 48, 120, 9}, {6, 338, 120, 9}, {7, 61, 120, 8}, {8, -1, 143, 10}};
    const Clearing* found = nullptr;
    for (const Clearing& c : clearings)
        if (c.code == code)
            found = &c;
    if (!found)
        return; // nothing to write, the code stays
    const QString line = LanStr(found->prefixRow) + (found->methodRow >= 0 ? LanStr(found->methodRow) : QString());
    const int next = found->next;
    ViewDecor clearing;
    clearing.setFont(viewFont(26));
    clearing.setPen(QPen(QColor(Qt::red)));
    clearing.drawText(QPoint(55, 80), line);
    viewHost().drawOnFailImage(camera, step, kind, std::move(clearing));
    code = next;
}
