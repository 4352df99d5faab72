/*
 * Builds and places the region parameter panel of one camera view: sliders, the function and
 * output choices, the nudge and move buttons, and the cavity check boxes, all of them children of
 * the view. MakeViewParts gives each view a hidden drawing toolbar and a panel. ShowHideROIPara
 * then places and shows the controls beside the selected region of the clamped edit step, or hides
 * them when there is no selection. Each slot passes its value to the view's RegionEditor together
 * with step(). Slider resets run with signals blocked, so loading a region's values never writes
 * them back.
 */
#include "editor/regionpanel.h"

#include "camera/viewhost.h"
#include "editor/roioperation.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/wizardpara.h"
#include "widgets/basewidgets.h"
#include "widgets/edit.h"
#include "widgets/slider.h"

#include <algorithm>
#include <QLabel>
#include <QSignalBlocker>

namespace {

// Texts of the output numbers and the nudge buttons.
constexpr int kOutputRow = 700;      // "N%1"
// Each of these rows starts four consecutive texts, and nudge button k takes row + k.
constexpr int kRadiusNudgeRow = 701; // "+10", "+1", "-1", "-10"
constexpr int kPointNudgeRow = 705;  // "Y -1", "X -1", "Y +1", "X +1"

QFont panelFont(int pixels)
{
    QFont f(QStringLiteral("wqy-microhei"));
    f.setPixelSize(pixels);
    return f;
}

// The corners are inclusive. For example, span(400, 0, 479, 44) is 80 wide and 45 high.
QRect span(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

// Action of the next press of the move-mode button.
int moveModeRow(int mode)
{
    // Mode 0, and any mode not listed, gives row 12. That is the same text ShowHideROIPara sets
    // when it clears the selection.
    switch (mode) {
    case 1:
        return 32; // "All Move"
    case 2:
        return 34; // "Sing-Disp"
    default:
        return 12; // "Hide Set"
    }
}

// The lowest row of the view that its window shows (its ancestors and the
// window clip it).
int visibleBottom(QWidget* view)
{
    QRect visible = view->rect();
    for (QWidget* p = view->parentWidget(); p; p = p->parentWidget()) {
        // The ancestor's origin is mapped into the view's coordinates, so each ancestor's area is
        // intersected in one frame.
        visible &= QRect(view->mapFrom(p, QPoint(0, 0)), p->size());
        if (p->isWindow())
            break;
    }
    // bottom() is inclusive, hence the +1. If the view is fully clipped, its whole height is used.
    return visible.isEmpty() ? view->height() : visible.bottom() + 1;
}

} // namespace

void MakeViewParts(CammerWidget* view)
{
    // The toolbar starts hidden at a fixed place, and the view keeps it as drawingBar.
    auto* bar = new roiOperation(view);
    bar->move(950, 850);
    bar->hide();
    view->drawingBar = bar;
    view->panel = new RegionPanel(view);
}

// The view is the QObject parent, so the panel goes when the view goes. Its controls are also
// children of the view, not of the panel.
RegionPanel::RegionPanel(CammerWidget* view) : QObject(view), view_(view)
{
    // These ranges only hold until resetQuietly applies the range of a shown region's method for
    // each slider that method sets.
    minSizeSlider = new Slider(0, 10, 1, 25, view, QString());
    sensibilitySlider = new Slider(0, 255, 1, 25, view, QString());
    maxAreaSlider = new Slider(0, 1000, 1, 50, view, QString());
    connect(minSizeSlider, &Slider::valueChanged, this, &RegionPanel::SlotMinWH);
    connect(sensibilitySlider, &Slider::valueChanged, this, &RegionPanel::SlotSensitivity);
    connect(maxAreaSlider, &Slider::valueChanged, this, &RegionPanel::SlotArea);

    funcLabel = new QLabel(LanStr(2), view);
    funcLabel->setFont(panelFont(40));
    QPalette green = funcLabel->palette();
    green.setColor(QPalette::WindowText, Qt::green);
    funcLabel->setPalette(green);

    funcButton = new ColorButton(QString(), view, 3);
    connect(funcButton, &QPushButton::clicked, this, &RegionPanel::SlotChangeFunc);
    graySwitchButton = new ColorButton(LanStr(3), view, 3);
    connect(graySwitchButton, &QPushButton::clicked, this, &RegionPanel::SlotChangeParaSow);

    outputCombo = new ComboBox(view);
    for (int i = 0; i < 4; ++i)
        outputCombo->addItem(LanStr(kOutputRow).arg(i + 1), i);
    outputCombo->setFont(panelFont(20));
    outputCombo->setItemHeight(50);
    // The item index is the output number minus one, and SlotOutN receives that index.
    connect(outputCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RegionPanel::SlotOutN);

    roiSwitchButton = new ColorButton(LanStr(4), view, 3);
    connect(roiSwitchButton, &QPushButton::clicked, view, &CammerWidget::SlotNextROI);
    objectButton = new ColorButton(QString(), view, 3);
    connect(objectButton, &QPushButton::clicked, this, &RegionPanel::SlotChangeObject);
    for (int k = 0; k < 4; ++k) {
        nudgeButtons[k] = new ColorButton(QString(), view, 3);
        nudgeButtons[k]->setAutoRepeat(true);
        // With auto-repeat on, holding a button sends clicked repeatedly, so each repeat is one
        // more nudge.
        connect(nudgeButtons[k], &QPushButton::clicked, this, [this, k] { SlotSize(k); });
    }
    // Up, down, left, right.
    static const QPoint moves[4] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
        moveButtons[k] = new ColorButton(LanStr(5 + k), view, 5);
        moveButtons[k]->setAutoRepeat(true);
        moveButtons[k]->setFixedSize(120, 60);
        // These are the default places. ShowHideROIPara moves the row up when the view is clipped.
        moveButtons[k]->move(300 + 130 * k, 930);
        const QPoint d = moves[k];
        connect(moveButtons[k], &QPushButton::clicked, this, [this, d] { SlotMove(d.x(), d.y()); });
    }
    moveAllButton = new ColorButton(QString(), view, 5);
    moveAllButton->setFixedSize(120, 60);
    moveAllButton->move(820, 930);
    connect(moveAllButton, &QPushButton::clicked, this, &RegionPanel::SlotMoveAll);
    // The eight cavity boxes sit in a row near the top and stay hidden until ShowHideCheckBox
    // shows them. hidePanel never touches them.
    for (int k = 0; k < 8; ++k) {
        cavityBoxes[k] = new CheckBox(view, LanStr(460 + k));
        cavityBoxes[k]->setGeometry(450 + 155 * k, 35, 145, 75);
        connect(cavityBoxes[k], &QCheckBox::clicked, this, [this, k] { SlotClickCheckBox(k); });
        cavityBoxes[k]->hide();
    }
    hidePanel();
}

int RegionPanel::step() const
{
    const int s = viewHost().state(view_->cameraIndex).editStep;
    // An out-of-range edit step, such as -1, is read as step 0, so no slot indexes outside
    // kStepCount.
    return s < 0 || s >= kStepCount ? 0 : s;
}

void RegionPanel::hidePanel()
{
    for (QWidget* w : std::initializer_list<QWidget*>{minSizeSlider, sensibilitySlider, maxAreaSlider, funcLabel,
                                                      funcButton, graySwitchButton, outputCombo, roiSwitchButton,
                                                      objectButton, moveAllButton})
        w->hide();
    for (QWidget* w : nudgeButtons)
        w->hide();
    for (QWidget* w : moveButtons)
        w->hide();
}

void RegionPanel::resetQuietly(Slider* s, const SliderSetup& setup, int value)
{
    // A slider that the method does not set keeps its previous range and value.
    if (!setup.set)
        return;
    // Without the blocker, Reset would emit valueChanged, and the slider slots would write the
    // shown value back into the edit.
    const QSignalBlocker quiet(s);
    s->Reset(setup.min, setup.max, 1, value, LanStr(setup.titleRow));
    s->update();
}

void RegionPanel::ShowHideROIPara()
{
    RegionEditor& e = view_->edit;
    const int d = step();
    // With no selection, the move mode and nudge target are cleared, so the next selection starts
    // with the parameter controls shown.
    if (!view_->editRegions || !e.hasSelection(d)) {
        hidePanel();
        e.moveMode = 0;
        e.nudgeTarget = 0;
        moveAllButton->setText(LanStr(12));
        view_->update();
        return;
    }
    const CammerSingleton& s = *view_->editRegions;
    const int r = view_->selectedRegion;
    const WizardPara* wp = gpWPara;
    const bool detail = wp && wp->enable_display_detail;

    // Beside the region: below it when there is room, else above.
    const int kind = s.shapeType[d][r];
    // Only rectangles, polygons and rings have a box. For any other shape the panel is placed as
    // if the region lay at row 0.
    const QRect box = kind == ShapeRect || kind == ShapePolygon || kind == ShapeRing ? s.ImageRect(d, r) : QRect();
    const int iy1 = box.isNull() ? 0 : box.top(), iy2 = box.isNull() ? 0 : box.bottom();
    // Image rows are scaled to view rows, and the bottom uses iy2 + 1 because the box is
    // inclusive. For example, a scale of 0.5 and rows 100..199 give top 50 and bottom 100.
    const int top = int(gShowAH * iy1), bottom = int(gShowAH * (iy2 + 1));
    // Detail adds the area and minimum-size sliders, two more rows at a 50-pixel pitch.
    const int h = detail ? 204 : 102;
    const int J = PanelTop(top, bottom, h);
    const int R = gShowW / 2 + 424;
    sensibilitySlider->setGeometry(span(400, J, R, J + 44));
    int row = J + 50;
    if (detail) {
        maxAreaSlider->setGeometry(span(400, J + 50, R, J + 94));
        minSizeSlider->setGeometry(span(400, J + 100, R, J + 144));
        row = J + 150;
    }
    const int rowEnd = row + 44;
    funcLabel->setGeometry(span(400, row, 479, rowEnd));
    funcLabel->setStyleSheet(QStringLiteral("font-size : 26px"));
    funcButton->setGeometry(span(483, row, 602, rowEnd));
    graySwitchButton->setGeometry(span(606, row, 725, rowEnd));
    outputCombo->setGeometry(span(729, row, 783, rowEnd));
    roiSwitchButton->setGeometry(span(787, row, 906, rowEnd));
    objectButton->setGeometry(span(910, row, 1002, rowEnd));
    for (int k = 0; k < 4; ++k)
        nudgeButtons[k]->setGeometry(span(1006 + 96 * k, row, 1098 + 96 * k, rowEnd));

    // This is cleared before MinSizeShown is read, so the slider always opens on the lower grey
    // bound.
    e.editMaxGray = false;
    const int method = s.algorithm[d][r];
    const MethodPanel setup = PanelFor(method);
    resetQuietly(minSizeSlider, setup.minSize, e.MinSizeShown(d));
    resetQuietly(sensibilitySlider, setup.sensibility, s.sensibility[d][r]);
    resetQuietly(maxAreaSlider, setup.maxArea, s.max_area[d][r]);
    funcButton->setText(LanStr(setup.funcRow));

    // Their row stands at 930 where the screen shows that much of the view;
    // else it is raised so that the buttons stay whole on the screen.
    const int moveY = std::max(0, std::min(930, visibleBottom(view_) - 60 - 8));
    for (int k = 0; k < 4; ++k)
        moveButtons[k]->move(300 + 130 * k, moveY);
    moveAllButton->move(820, moveY);
    for (QWidget* w : moveButtons)
        w->show();
    moveAllButton->show();
    graySwitchButton->setVisible(method == MethodSpot);

    // While moving, only the four arrows and the move-all button stay visible.
    if (e.moveMode != 0) {
        for (QWidget* w : std::initializer_list<QWidget*>{minSizeSlider, sensibilitySlider, maxAreaSlider, funcLabel,
                                                          funcButton, graySwitchButton, objectButton,
                                                          roiSwitchButton, outputCombo})
            w->hide();
        for (QWidget* w : nudgeButtons)
            w->hide();
    } else {
        // Both sliders need detail display. Minimum size is not used by the black-area, white-area
        // or similarity methods, and maximum area is not used by similarity.
        minSizeSlider->setVisible(detail && method != MethodBlackArea && method != MethodWhiteArea &&
                                  method != MethodSimilarity);
        maxAreaSlider->setVisible(detail && method != MethodSimilarity);
        // The function choice is shown only when there is more than one enabled method to switch
        // to.
        const bool choice = wp && EnabledMethodCount(*wp) >= 2;
        funcLabel->setVisible(choice);
        funcButton->setVisible(choice);
        sensibilitySlider->show();
        objectButton->show();
        for (QWidget* w : nudgeButtons)
            w->show();
        roiSwitchButton->show();
        // Only step 0 with stop-not-alarm enabled has outputs. The stored output is clamped to the
        // four items and set silently.
        if (d == 0 && wp && wp->enable_stop_not_alarm) {
            const QSignalBlocker quiet(outputCombo);
            outputCombo->setCurrentIndex(qBound(0, s.output_point[r], 3));
            outputCombo->show();
        } else {
            outputCombo->hide();
        }
    }

    // A ring whose nudge target is 0 or 1 takes the radius texts. Every other case takes the point
    // texts.
    const bool radius = kind == ShapeRing && (e.nudgeTarget == 0 || e.nudgeTarget == 1);
    for (int k = 0; k < 4; ++k)
        nudgeButtons[k]->setText(LanStr((radius ? kRadiusNudgeRow : kPointNudgeRow) + k));
    switch (kind) {
    case ShapeRect:
        objectButton->setText(LanStr(e.nudgeTarget == 1 ? 29 : 30));
        break;
    case ShapeRing:
        objectButton->setText(LanStr(e.nudgeTarget == 1 ? 26 : e.nudgeTarget == 2 ? 27 : 28));
        break;
    case ShapePolygon:
        // A polygon's target is shown one-based, so target 0 reads as point 1.
        objectButton->setText(LanStr(31).arg(e.nudgeTarget + 1));
        break;
    default:
        break;
    }
    view_->update();
}

void RegionPanel::ShowHideCheckBox(bool shown)
{
    for (QWidget* w : cavityBoxes)
        w->setVisible(shown);
}

void RegionPanel::SetCheckBoxState(int row)
{
    // Any step's flags can be shown here, but a click only ever writes step 1's flags.
    if (!view_->editRegions || row < 0 || row >= kStepCount)
        return;
    for (int k = 0; k < 8; ++k)
        cavityBoxes[k]->setChecked(view_->editRegions->checkFlags[row][k] != 0);
}

void RegionPanel::SlotClickCheckBox(int k)
{
    if (view_->editRegions && k >= 0 && k < 8)
        view_->editRegions->checkFlags[1][k] = int(cavityBoxes[k]->checkState());
}

void RegionPanel::SlotMinWH(int v) { view_->edit.SetMinSize(step(), v); }

void RegionPanel::SlotSensitivity(int v) { view_->edit.SetSensitivity(step(), v); }

void RegionPanel::SlotArea(int v) { view_->edit.SetArea(step(), v); }

void RegionPanel::SlotOutN(int v) { view_->edit.SetOutput(step(), v); }

void RegionPanel::SlotChangeParaSow()
{
    RegionEditor& e = view_->edit;
    const int d = step();
    e.ToggleGreyBound();
    // For a spot region the slider is retitled and set to a range of 0..255. Title 11 is for the
    // upper grey bound and title 10 for the lower.
    if (e.hasSelection(d) && view_->editRegions->algorithm[d][view_->selectedRegion] == MethodSpot) {
        const QSignalBlocker quiet(minSizeSlider);
        minSizeSlider->Reset(0, 255, 1, e.MinSizeShown(d), LanStr(e.editMaxGray ? 11 : 10));
        minSizeSlider->update();
    }
    view_->update();
}

void RegionPanel::SlotChangeFunc()
{
    // The panel is laid out again only when ChangeFunc reports a change of method.
    if (gpWPara && view_->edit.ChangeFunc(step(), *gpWPara)) {
        view_->ShowHideROIPara();
        view_->edit.editMaxGray = false;
    }
}

void RegionPanel::SlotChangeObject()
{
    view_->edit.ChangeObject(step());
    view_->ShowHideROIPara();
}

void RegionPanel::SlotSize(int k)
{
    // The view is repainted only when the nudge changed something.
    if (view_->edit.Nudge(k, step()))
        view_->update();
}

void RegionPanel::SlotMove(int dx, int dy)
{
    // When the editor reports a move, the panel is placed again, because it follows the region's
    // box.
    if (view_->edit.MoveRegions(dx, dy, step(), view_->size()))
        view_->ShowHideROIPara();
    view_->update();
}

void RegionPanel::SlotMoveAll()
{
    RegionEditor& e = view_->edit;
    // The mode only cycles when there is a selection. The button then names the action of its next
    // press.
    if (e.hasSelection(step())) {
        e.CycleMoveMode(step());
        moveAllButton->setText(LanStr(moveModeRow(e.moveMode)));
    }
    // This always refreshes the panel, which also hides the parameter controls while a move mode
    // is active.
    view_->ShowHideROIPara();
}
