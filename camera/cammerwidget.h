#pragma once
// The view of one camera slot: the camera (opened and started through its
// driver), the inspection data of the camera (templates, ignore points, the
// two region stores and the engine), and the widget that paints the live
// image, the results, the NG overlay, the countdown and the status texts.
//
// A view above slot 0 whose camera does not open stays a shell: it keeps
// only its frame buffers and is never laid out as a camera. Slot 0 is always
// complete.
#include "camera/resultimage.h"
#include "camera/viewdecor.h"
#include "cameradriver/cameradriver.h"
#include "inspection/cammerdata.h"
#include "inspection/regionedit.h"
#include "netlink/cameraframe.h"

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <vector>

class CammerWidget;
class QPainter;
class QPushButton;
class QTimer;
struct ViewState;

// Image source of the region editor and the alarm review: -1 live view, 0
// template of the edit step, 1 live or alarm image, 2 recent NG frames, 3
// stored OK pictures, 4 stored NG pictures.
extern int gSource;
// File time of the template shown in the editor ("yyyy-MM-dd hh.mm.ss").
extern QString gTempTime;

// What a view needs of the region panel that the region editor attaches to it.
class RegionPanelBase {
public:
    virtual ~RegionPanelBase() = default;
    // Shows the controls of the selected region next to it, or hides them
    // when nothing is selected.
    virtual void ShowHideROIPara() = 0;
    virtual void ShowHideCheckBox(bool shown) = 0;
    // Ticks the cavity boxes from a row of the edit store's cavity flags.
    virtual void SetCheckBoxState(int row) = 0;
};

// The drawing toolbar and the region panel of a view come with the region
// editor, which installs their maker before the views are made; a view made
// without one has neither.
using ViewPartsMaker = void (*)(CammerWidget* view);
void setViewPartsMaker(ViewPartsMaker maker);

class CammerWidget : public QWidget, public CameraDriver, public CammerData {
    Q_OBJECT
public:
    CammerWidget(int slot, QWidget* parent = nullptr);
    ~CammerWidget() override;

    using CameraDriver::cameraIndex;
    using CammerData::DeleteROI;

    // True when the view has its inspection data (slot 0, or a camera opened).
    bool isComplete() const { return bool(liveRegions); }

    // Bit 0 shows the two template buttons, bit 1 the drawing toolbar.
    void ShowHideTool(int bits);
    void DeleteAllFailImage() {}

    // A stored picture of the working size becomes the camera's newest
    // frame (receive buffer, curImage and showImage); pictures of another
    // size are refused. Used for the demonstration views without cameras.
    bool LoadFrame(const QString& path);

    // Widget point of the selected view -> image point and the pixel there,
    // into the main window's cursor readout.
    void MUpdateXYV(int x, int y);

    // The view's status line into its title-bar row (cameras 1 to 4), as
    // the paint writes it: for a change the operator must see before the
    // next frame repaints the view.
    void showStatus();
    // What a paint of the camera image tells the title bar (the status row,
    // the counts, the frame rate, the cursor readout), told without a paint:
    // the view repaints only when its picture changes.
    void feedTitleBar();
    // The step a status row names.
    static int statusStep(const ViewState& st);
    // The line over a browsed NG or OK record picture (sources 3 and 4).
    static QString RecordPictureLine(const ViewState& st);

    // Text of detection step d for the current procedure.
    static QString StepName(int d);
    // The limit shown in a region's label (defect area, similarity score,
    // grey range or maximum area).
    static QString LimitText(const CammerSingleton& regions, int step, int r);
    // "%1: %2 / %3 " with the limit for steps of up to ten regions, else "%1: %2".
    static QString RegionLabel(const CammerSingleton& regions, int step, int r, int value);

    // What the view shows: the newest frame, a template or a recent NG
    // frame. It shares the frame it shows instead of holding a copy.
    cv::Mat showImage;
    // The shown frame scaled to the size the view paints it, as far as the
    // zoom shows it, on the window's background where it shows none, with
    // the overlays and decorations of the moment over it: an opaque picture
    // in the surface's own format (RGB32), so a paint copies it rather than
    // blending it. Made again only when something in it changed.
    QImage display;

    // The frame under showImage was written in place (the cycle writes each
    // new frame into the same buffer): the next paint scales it anew.
    void frameWritten() { ++frameVersion_; }
    // A new frame to show: the view repaints with the other views that got
    // one, at most once per refresh of the screen.
    void newFrameShown();
    // What the reporting link shares of this view: the shown frame by
    // reference (a buffer written in place is held off by the cycle while
    // the link reads it; the others are copied on write) and the overlays
    // of the moment.
    bool linkPicture(CameraPicture* into);

    QPixmap camNumIcon;
    QPushButton* previousTemplateButton = nullptr;
    QPushButton* nextTemplateButton = nullptr;
    QWidget* drawingBar = nullptr;     // the drawing toolbar (with the editor)
    RegionPanelBase* panel = nullptr;  // the region panel (with the editor)

    QTimer* blinkTimer = nullptr;
    int blinkPhase = 0; // 1: the NG pixels are painted red

    // Per step: not judged in the current cycle; to be sampled as template;
    // a template was added from the library.
    bool noDetect[8] = {};
    bool samplePending[8] = {};
    bool templateAdded[8] = {};

    // Touch editing of the edit store and the panel's state.
    RegionEditor edit;

    // What the result image of the step is made of, taken now (the step's
    // first NG region is recorded for the writer here too).
    ResultImageSketch ResultImageOf(int step, int kind);

public slots:
    // The aligned frame with the verdict, the regions and their values, for
    // the image writer (kind 0 NG, 1 OK): taken now, composed by the view
    // host (the main window's beside the cycle, in the order asked).
    void SaveFailImage(int step, int kind);
    // Writes how the alarm was cleared on the stored image (after the
    // compositions asked before) and advances the step's image code.
    void UpdateFailImage(int step, int kind);
    void TimerShowAlarm();

    // Region editing (the edit store of the editor's step).
    void ShowHideROIPara();
    void ShowHideCheckBox(bool shown);
    void SetCheckBoxState(int row);
    void DeselectROI();
    void SavePolygon();
    void SlotCopyArea(QPoint p);
    void SlotNextROI();
    // Removes region r of the editor's step from the edit store.
    bool DeleteROI(int r);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    void RequestRepaint() override { update(); }
    void onCameraLost() override;

private:
    // A widget point of the view shown alone in view coordinates.
    static QPoint viewPoint(int xr, int yr, const ViewState& st);
    // The editor's tools from the host, and back after a touch.
    EditTools tools(const ViewState& st) const;
    void apply(const TouchResult& r, const EditTools& before, const EditTools& after);
    // Pixels of box (inclusive, image coordinates) whose mask byte is set
    // take colour.
    struct Overlay {
        QRect box;
        const cv::Mat* mask;
        quint32 colour;
    };
    // The overlays of the camera image in the state of the moment, in the
    // order they are written over each other.
    std::vector<Overlay> overlays(const ViewState& st) const;
    // The column and row tables and the size of `display` for the view's
    // size and zoom; notes whether the frame is to be scaled again.
    void compose(const ViewState& st);
    // showImage into `display` over area (of the frame's part), sampled as
    // the painter scales it into the view (with the zoom of the selected view).
    void scaleInto(const QRect& area);
    // The window's background, under the views.
    QColor backdrop() const;

    // An overlay as written into the composed picture: the display pixels it
    // covers and the mask bytes under its box when it was written.
    struct Written {
        QRect box;
        const cv::Mat* mask = nullptr;
        quint32 colour = 0;
        QRect area;
        cv::Mat bytes;
    };
    std::vector<Written> wanted(const std::vector<Overlay>& list) const;
    bool sameAsWritten(const std::vector<Written>& want) const;
    // The overlays' pixels within clip, as the display samples them.
    void writeOverlays(QImage& into, const std::vector<Written>& list, const QRect& clip) const;
    // The frame, the overlays and the decorations over it into `display`:
    // made again only when the frame, the size, an overlay or a decoration
    // changed, and over an overlay's area alone when only overlays changed
    // (the NG blink).
    void composeOver(const std::vector<Overlay>& list, ViewDecor& decor);
    // The composed picture copied onto the view.
    void drawPicture(QPainter& p);
    void paintRecordPictures(QPainter& p, const ViewState& st);
    void paintRecentNG(QPainter& p, const ViewState& st);
    void paintCameraImage(QPainter& p, const ViewState& st);
    // The regions, labels and texts over the camera image.
    void decorateCameraImage(ViewDecor& d, const ViewState& st);
    void feedTitleBar(const ViewState& st, bool painting);
    // The camera's row of the title bar: its status and counts.
    void tellRow(const ViewState& st);
    int toldFrameRate_ = -1; // the frame rate this view last told the title bar
    int wrappedPixels(const QFont& font, const QString& text, const QSize& room);
    // The status of the run and cycle, and its colour.
    static QString statusText(const ViewState& st, QColor* colour);

    // What `display` was made of, and the frame pixel each column and row
    // of it shows (-1 outside the frame).
    struct DisplayKey {
        int w = 0, h = 0, W = 0, H = 0;
        double zoom = 0, panX = 0, panY = 0;
        QRgb backdrop = 0;
        const uchar* data = nullptr;
        int type = -1;
        size_t bytes = 0;
        quint64 version = 0;
    };
    DisplayKey displayKey_;
    bool rescale_ = false; // the frame, the size or the zoom changed since the display was made
    std::vector<int> xs_, ys_;
    QRect inside_; // the display pixels that show the frame

    std::vector<Written> written_; // the overlays in the display
    ViewDecor decor_;              // the decorations in the display
    quint64 pictureVersion_ = 0; // counts the pictures painted
    QImage converted_;           // the picture for a surface of another format
    quint64 convertedFrom_ = 0;
    QString wrapText_;
    QSize wrapRoom_;
    QFont wrapFont_;
    int wrapPixels_ = 0;
    quint64 frameVersion_ = 0;
};
