/*
 * Drives the region and template editor over every camera view that is in use and complete.
 * Drawing changes only each view's editRegions copy, and deleting all regions only marks
 * ignoreClearPending. SlotSaveData writes each edited view to disk first. Only when that write
 * succeeds does it copy the edit into liveRegions, clear the pending ignore points and set
 * retrainPending. Training then runs once per camera at the end of each save, unless
 * trainingFollows_ says the caller trains. Reset throws edits away by copying liveRegions back.
 * Several slots re-check the view and gSource after a modal question, because the state can change
 * while the question is open.
 */
#include "editor/drawroiwidget.h"

#include "cameradriver/cameraglobals.h"
#include "camera/cammerwidget.h"
#include "editor/alarmoption.h"
#include "editor/editorhost.h"
#include "editor/regioption.h"
#include "inspection/cammerrecongnize.h"
#include "inspection/changelog.h"
#include "inspection/editrules.h"
#include "inspection/paramroi.h"
#include "inspection/templatelibrary.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/procedures.h"
#include "params/wizardpara.h"
#include "platform/bitmapwrites.h"
#include "platform/host.h"
#include "platform/vision/vision.h"
#include "widgets/keypads.h"
#include "widgets/passwordbox.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <new>
#include <QTimer>
#include <cstring>
#include <memory>

int gDrawHint = 0;

namespace {

// Compared with roiValue of each NG region in SlotIgnoreAlarmPoint. A region of 2001 gets a
// warning and keeps its NG pixels.
constexpr int kIgnoreAreaLimit = 2000; // NG regions larger than this are never ignored

EditorHost& H() { return editorHost(); }
const WizardPara& P() { return *gpWPara; }
// Capped at 8 so that slot-indexed arrays such as shapes[8] stay in range. With numCamera = 10
// only views 0..7 are visited.
int cameras() { return std::min(numCamera, 8); }
// Clamps gDNum into 0..kStepCount. A negative gDNum gives 0, so step loops run zero times.
int steps() { return std::max(0, std::min(gDNum, kStepCount)); }

// Fails for an index at or past cameras(). That is the "all cameras" choice that ReCheckJudged and
// SlotNoCheckCur test for with selectedCamera() >= cameras().
bool oneCamera(int k) { return k >= 0 && k < cameras(); }

// Every view of a camera in use that has its inspection data.
template <typename F>
void forEachView(F f)
{
    for (int k = 0; k < cameras(); ++k)
        if (CammerWidget* v = H().view(k))
            if (v->isComplete())
                f(k, v);
}

void warn(int row) { host::showWarning(LanStr(row)); }
bool ask(const QString& text) { return host::askChoice(text); }

// While saves are held the camera folders are not written either: the
// operator is told, and nothing changes.
bool refusedWhileHeld()
{
    if (!paramSavesHeld())
        return false;
    host::showWarning(paramSavesHeldText());
    return true;
}

// "template<k>.bmp" as the operator counts it (k + 1); another name as it is.
QString templateNumber(const QString& name)
{
    // Static, so it is compiled once. "template0.bmp" gives "1". "other.bmp" comes back unchanged.
    // The nine-digit cap keeps the +1 far from overflowing a long long.
    static const QRegularExpression slotName(QStringLiteral("^template(\\d{1,9})\\.bmp$"));
    const QRegularExpressionMatch m = slotName.match(name);
    return m.hasMatch() ? QString::number(m.captured(1).toLongLong() + 1) : name;
}

// The step's ignore points written, or, when they cannot be, put back as the
// disk has them and the failure told. True when written.
bool writeIgnorePoints(CammerWidget* v, int step, const cv::Mat& before)
{
    // The caller must clone the mask before changing it, because that clone is restored here.
    // Memory then matches the disk when the write fails.
    if (v->SaveIgnorePoint(step))
        return true;
    v->ignoreMask[step] = before;
    CammerData::TellBitmapFailures({LanStr(kLanIgnorePointsNotWritten).arg(v->cameraIndex + 1).arg(step + 1)});
    v->update();
    return false;
}

// The enabled steps trained anew, off the GUI thread where the host can.
void retrainEnabled(CammerWidget* v, bool shapesToo)
{
    // Only steps below steps() are considered, so an enabled flag past gDNum is ignored.
    std::vector<int> enabled;
    for (int s = 0; s < steps(); ++s)
        if (P().step_enabled[s])
            enabled.push_back(s);
    H().trainSteps(v, enabled, shapesToo);
}

void codeFrom3(int slot, int step, int code)
{
    // Only a code of 3 is replaced. For example, SlotNoCheckCur turns 3 into 4 and SlotAddTemp
    // turns 3 into 5, while a code already 4 or 5 is left as it is.
    int& c = H().stepSaveCode(slot, step);
    if (c == 3)
        c = code;
}

} // namespace

DrawROIWidget::DrawROIWidget(QWidget* parent) : QWidget(parent) {}

CammerWidget* DrawROIWidget::selectedView() const
{
    const int k = H().selectedCamera();
    if (!oneCamera(k))
        return nullptr;
    CammerWidget* v = H().view(k);
    // Null when no valid camera is selected, or its view is missing or lacks inspection data.
    return v && v->isComplete() ? v : nullptr;
}

void DrawROIWidget::ShowTemplate(CammerWidget* v, int step, int slot)
{
    if (!v || step < 0 || step >= kStepCount)
        return;
    // The frame taken here stays shown when the slot is out of range or its template is empty.
    // gTempTime is still set for that slot.
    v->TakePicture();
    if (slot >= 0 && slot < int(v->templateImages[step].size()) && !v->templateImages[step][size_t(slot)].empty()) {
        const cv::Mat& t = v->templateImages[step][size_t(slot)];
        if (gisColor) {
            v->showImage = v->TemplatePicture(step, slot);
            t.copyTo(v->GrayImage()); // the preview judges the shown template
        } else {
            v->showImage = t;
        }
    }
    gTempTime = TemplateFileTime(*v, step, slot);
}

// ---------------------------------------------------------------- entering and leaving

void DrawROIWidget::Reset(bool)
{
    // Drops every unsaved edit: regions come back from the live copy, masks are rebuilt and
    // pending ignore clears are forgotten.
    forEachView([this](int, CammerWidget* v) {
        *v->editRegions = *v->liveRegions;
        v->BackMask();
        for (bool& pending : ignoreClearPending[v->cameraIndex])
            pending = false;
        v->DropIgnoreClears();
    });
    gDrawHint = 0;
    EditorHost& h = H();
    h.editStep() =
        ChooseEditStep(h.currentStep(), h.displayState() == 2, P(), steps(), h.selectedCamera(), cameras());
    if (RegiOption* bar = h.regionBar())
        bar->setDetect(h.editStep());
    // Display state 2 is the alarm review, which gets the alarm bar and side page 2. Any other
    // state gets the region bar and page 1.
    if (h.displayState() == 2) {
        if (AlarmOption* bar = h.alarmBar())
            bar->CheckSource(1);
        h.showSidePage(2);
    } else {
        if (RegiOption* bar = h.regionBar())
            bar->CheckSource(0);
        h.showSidePage(1);
    }
}

void DrawROIWidget::Restart()
{
    // Views are deselected before hiding, and their region panels are updated after it, so no
    // panel stays open for a deselected region.
    H().displayState() = 0;
    forEachView([](int, CammerWidget* v) { v->DeselectROI(); });
    hide();
    forEachView([](int, CammerWidget* v) {
        v->ShowHideROIPara();
        v->update();
    });
}

void DrawROIWidget::showNewestFrames()
{
    // The live sources show the newest frame; the template the editor put
    // there stays until a frame comes, which in trigger mode or without
    // cameras may be long.
    forEachView([](int, CammerWidget* v) {
        if (!v->curImage.empty()) {
            v->showImage = v->curImage;
            v->update();
        }
    });
}

void DrawROIWidget::SlotReturn()
{
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    forEachView([](int, CammerWidget* v) {
        v->curTemplate = 0;
        v->DeselectROI();
        v->ShowHideROIPara();
        v->ShowHideTool(0);
        if (P().show_cavity_number)
            v->ShowHideCheckBox(false);
    });
    EditorHost& h = H();
    // In the alarm the save result is ignored and the editor stays in alarm review. Only the
    // sources go back to live frames.
    if (h.displayState() == 2) {
        // Back from template editing to the alarm.
        SlotSaveData();
        if (AlarmOption* bar = h.alarmBar())
            bar->CheckSource(1);
        showNewestFrames();
        return;
    }
    h.tools().copyAreaMode = false;
    // After sampling, the way back to detecting trains every step: the save
    // does not train them once more.
    trainingFollows_ = h.fromTrain();
    const bool saved = SlotSaveData();
    trainingFollows_ = false;
    // A refused save keeps the editor open on the edits.
    if (!saved)
        return;
    // A save that was declined also lands here, since SlotSaveData returns true when nothing is
    // written.
    gSource = -1;
    showNewestFrames();
    Restart();
    if (h.fromTrain()) {
        h.fromTrain() = false;
        h.backTrain();
    }
}

void DrawROIWidget::SlotAutoChange()
{
    EditorHost& h = H();
    // Acts only in alarm review. Source 1 (the alarm image) goes to region editing behind the
    // password. Source 0 goes back to the alarm and restarts the one-second blink of views still
    // not all OK.
    if (h.displayState() != 2 || (gSource != 0 && gSource != 1))
        return;
    CammerWidget* v = selectedView();
    if (!v)
        return;
    if (gSource == 1) {
        h.showSidePage(1);
        v->ShowHideTool(3);
        if (RegiOption* bar = h.regionBar())
            bar->CheckSource(0); // asks for the password
    } else {
        if (RegiOption* bar = h.regionBar())
            bar->CheckSource(1); // back to the alarm bar
        showNewestFrames();
        forEachView([](int, CammerWidget* view) {
            if (!view->allOK && view->blinkTimer)
                view->blinkTimer->start(1000);
        });
    }
}

// ---------------------------------------------------------------- drawing tools

CammerWidget* DrawROIWidget::drawableView() const
{
    CammerWidget* v = selectedView();
    // Drawing is allowed only while source 0 is shown.
    return v && gSource == 0 ? v : nullptr;
}

namespace {

// A new shape starts with nothing selected and the region panel hidden.
void beginShape(CammerWidget* v, int tool)
{
    // The tool is set last, after the region panel is hidden, so the new shape does not start with
    // a region still selected.
    EditTools& t = H().tools();
    t.copyAreaMode = false;
    v->DeselectROI();
    v->ShowHideROIPara();
    t.drawTool = tool;
}

} // namespace

void DrawROIWidget::SlotDrawRect()
{
    if (CammerWidget* v = drawableView())
        beginShape(v, ToolRect);
}

void DrawROIWidget::SlotDrawCircle()
{
    if (CammerWidget* v = drawableView())
        beginShape(v, ToolRing);
}

void DrawROIWidget::SlotDrawPloygn()
{
    CammerWidget* v = drawableView();
    if (!v)
        return;
    EditTools& t = H().tools();
    t.copyAreaMode = false;
    t.freeHandMode = false;
    // Pressing the polygon button again finishes the shape. The view is repainted only when
    // SavePolygon put the tool back to select.
    if (t.drawTool == ToolPolygon) {
        // The button pressed again ends the polygon being drawn.
        v->SavePolygon();
        if (H().tools().drawTool == ToolSelect)
            v->update();
        return;
    }
    beginShape(v, ToolPolygon);
}

void DrawROIWidget::SlotDrawHand()
{
    if (CammerWidget* v = drawableView()) {
        // Set before beginShape, which leaves freeHandMode as it is, so the polygon tool then
        // draws freehand.
        H().tools().freeHandMode = true;
        beginShape(v, ToolPolygon);
    }
}

void DrawROIWidget::SlotCopyArea()
{
    if (!drawableView())
        return;
    // Copy mode works through the select tool, so the next pick on the view copies the region.
    H().tools().copyAreaMode = true;
    H().tools().drawTool = ToolSelect;
}

void DrawROIWidget::SlotDeleteROI()
{
    CammerWidget* v = drawableView();
    if (!v)
        return;
    H().tools().copyAreaMode = false;
    // Row 65 tells that no region is selected. After the question the same view must still be
    // selected, and the source must not have become -1 or 1.
    if (v->selectedRegion == -1) {
        warn(65);
    } else if (ask(LanStr(66)) && selectedView() == v && gSource >= 0 && gSource != 1) {
        v->DeleteROI(v->selectedRegion);
        v->selectedRegion = -1;
        v->ShowHideROIPara();
    }
    H().repaint();
}

void DrawROIWidget::SlotDeleteAllROI()
{
    CammerWidget* v = drawableView();
    if (!v)
        return;
    H().tools().copyAreaMode = false;
    // Only the edit copy loses its regions. The step's ignore points are cleared by SlotSaveData,
    // so cancelling the edit keeps them.
    if (ask(LanStr(67)) && selectedView() == v && gSource == 0) {
        const int step = H().editStep();
        if (step >= 0 && step < kStepCount) {
            v->editRegions->roiCount[step] = 0;
            v->selectedRegion = -1;
            v->ShowHideROIPara();
            // Part of the edit: cleared and written only when the edit is saved.
            ignoreClearPending[v->cameraIndex][step] = true;
        }
    }
    H().repaint();
}

// ---------------------------------------------------------------- alarm review

void DrawROIWidget::SlotReCheck()
{
    // The save's result is ignored: the re-check runs on the live regions whether or not the edit
    // was written.
    SlotSaveData();
    H().reDetect();
}

// The re-check is judged on the first frames taken after it, so the view
// follows its verdict only then.
void DrawROIWidget::ReCheckJudged()
{
    EditorHost& h = H();
    const int c = h.selectedCamera();
    // A selection at or past cameras() is the all-camera choice, which gets no next NG camera.
    if (c < cameras()) {
        if (h.displayState() != 2) {
            gSource = -1;
        } else if (gSource == 1) {
            // Show the first camera still in alarm, from the one shown on.
            const int k = NextNGCamera(c, cameras(), [](int camera) {
                CammerWidget* v = H().view(camera);
                return v && !v->allOK;
            });
            h.selectedCamera() = k;
            h.changeCamera();
            if (AlarmOption* bar = h.alarmBar())
                bar->SetCamera(k);
        }
    } else if (h.displayState() != 2) {
        gSource = -1;
    }
}

void DrawROIWidget::SlotNoCheckCur()
{
    EditorHost& h = H();
    const int s = h.currentStep();
    if (s < 0 || s >= kStepCount)
        return;
    // Checks run in this order: password, safety door, then the camera choice. A failed check ends
    // the slot with no change.
    if (P().enable_pass_protect && CheckPassword() == 0)
        return;
    if (P().enable_disarm_before_open && !h.safetyDoorOpened()) {
        warn(195);
        return;
    }
    // With all cameras chosen, every view stops judging this run. The step's code goes 3 to 4 for
    // each, and the run is judged as an editor decision.
    if (h.selectedCamera() >= cameras()) {
        if (!ask(LanStr(102)))
            return;
        SlotSaveData();
        gSource = -1;
        h.resetRun();
        forEachView([s](int, CammerWidget* v) { codeFrom3(v->cameraIndex, s, 4); });
        h.setEditorJudgement();
        h.checkNG();
        host::insertRecord(LanStr(103));
        return;
    }
    CammerWidget* v = selectedView();
    if (!v)
        return;
    // A camera that passed cannot be excluded while another camera is still NG.
    if (v->allOK && h.anyCameraNG()) {
        warn(107);
        return;
    }
    const QString camera = QString::number(v->cameraIndex + 1);
    if (!ask(LanStr(105).arg(camera)))
        return;
    // Only this camera's current step stops being judged, and the re-check then judges the rest.
    v->noDetect[s] = true;
    codeFrom3(v->cameraIndex, s, 4);
    host::insertRecord(LanStr(106).arg(camera));
    SlotReCheck();
}

void DrawROIWidget::SlotIgnoreAlarmPoint()
{
    CammerWidget* v = selectedView();
    if (!v || v->allOK) {
        warn(107);
        return;
    }
    if (refusedWhileHeld())
        return;
    if (P().ignore_alarm_protect && CheckPassword() == 0)
        return;
    if (!ask(LanStr(113)))
        return;
    const int s = H().currentStep();
    if (s < 0 || s >= kStepCount || !v->stepLoaded[s] || v->ngOverlay.empty())
        return; // nothing found to ignore
    // IgnoreMask can throw while it allocates or reads the mask. The pointer then stays null and
    // the step is refused.
    cv::Mat* ignoreMask = nullptr;
    try {
        ignoreMask = &v->CammerData::IgnoreMask(s); // made with the step's first points
    } catch (const std::bad_alloc&) {
    } catch (const cv::Exception&) {
    }
    if (!ignoreMask) {
        v->RefuseStep(s);
        return;
    }
    // Kept so that a failed write puts the mask back exactly as the disk has it.
    const cv::Mat before = ignoreMask->clone();
    const int n = std::max(0, std::min(kRegionCount, v->liveRegions->roiCount[s]));
    for (int r = 0; r < n; ++r) {
        if (v->roiOK[s][r])
            continue;
        // Only NG regions are taken. A region over the limit is warned about and skipped, and the
        // others are still processed.
        if (v->roiValue[s][r] > kIgnoreAreaLimit) {
            host::showWarning(LanStr(115).arg(kIgnoreAreaLimit)); // the other regions go on
            continue;
        }
        // Boxes are read from index 1 up to the clamped count, so entry 0 is never used as a box.
        const int boxes = std::max(0, std::min(kMaxNgRects, v->NgRectCount(s, r)));
        for (int i = 1; i <= boxes; ++i) {
            const int* b = v->ngRects[s][r][i];
            // Each corner is clamped to the image. On a 1280-wide image, a box from x = -5 to 5000
            // covers x = 0..1279.
            const int x1 = std::max(0, b[0]), y1 = std::max(0, b[1]);
            const int x2 = std::min(gImageW - 1, b[2]), y2 = std::min(gImageH - 1, b[3]);
            for (int y = y1; y <= y2; ++y) {
                const uchar* ng = v->ngOverlay.ptr(y);
                uchar* ignore = ignoreMask->ptr(y);
                // Only pixels the NG overlay marks become ignored. The rest of the box is left as
                // it was.
                for (int x = x1; x <= x2; ++x)
                    if (ng[x])
                        ignore[x] = 255;
            }
        }
    }
    v->update();
    if (!writeIgnorePoints(v, s, before))
        return;
    host::insertRecord(LanStr(114).arg(v->cameraIndex + 1));
    // Only the step that changed is trained again, and only when its ignore points were written.
    H().trainSteps(v, {s}, false);
}

void DrawROIWidget::SlotDeleteIgnorePoint()
{
    CammerWidget* v = selectedView();
    if (!v || v->allOK) {
        warn(107);
        return;
    }
    if (refusedWhileHeld())
        return;
    if (!ask(LanStr(116)))
        return;
    const int s = H().currentStep();
    if (s < 0 || s >= kStepCount || !v->stepLoaded[s])
        return;
    // Unlike delete-all, this clears at once and needs no save. An empty mask stays empty.
    const cv::Mat before = v->ignoreMask[s].clone();
    if (!v->ignoreMask[s].empty())
        v->ignoreMask[s].setTo(0);
    v->update();
    if (!writeIgnorePoints(v, s, before))
        return;
    host::insertRecord(LanStr(117).arg(v->cameraIndex + 1));
    H().trainSteps(v, {s}, false);
}

void DrawROIWidget::ChangeDetectNum(int n)
{
    if (RegiOption* bar = H().regionBar())
        bar->ChangeDetectNum(n);
}

// ---------------------------------------------------------------- saving

bool DrawROIWidget::viewEdited(const CammerWidget* v) const
{
    for (bool pending : ignoreClearPending[v->cameraIndex])
        if (pending)
            return true;
    return !SameStore(*v->editRegions, *v->liveRegions);
}

bool DrawROIWidget::editsPending() const
{
    bool any = false;
    // Short-circuits: views after the first edited one are not checked.
    forEachView([&](int, CammerWidget* v) { any = any || viewEdited(v); });
    return any;
}

bool DrawROIWidget::SlotSaveData()
{
    std::vector<CammerWidget*> changed;
    forEachView([&](int, CammerWidget* v) {
        if (viewEdited(v))
            changed.push_back(v);
    });

    bool saved = true;
    bool shapes[8] = {}; // per slot: a positioning region changed
    // When nothing changed, or the operator declines, nothing is written and the result stays
    // true. Training still runs below for any retrainPending set earlier.
    if (!changed.empty() && ask(LanStr(72))) {
        const WizardPara& p = P();
        const int mode = p.procedure;
        // Two-test copying applies to the two-colour and turntable procedures. It also applies to
        // the standard-like procedures, but only when step 0 is enabled.
        const bool copySteps =
            p.enabe_two_test && (mode == ProcTwoColor || mode == ProcTurntable ||
                                 ((mode == ProcStandard || mode == ProcAutoParts || mode == ProcStandardNoRecheck) &&
                                  p.step_enabled[0]));
        for (CammerWidget* v : changed) {
            const int slot = v->cameraIndex;
            const bitmapwrites::Scope saving; // the regions and their ignore points together
            // The store goes to the disk first: a refused save (the operator
            // warned by the store) leaves the live regions, their masks and
            // the ignore points as they were, and the edit for another try.
            auto toSave = std::make_unique<CammerSingleton>(*v->editRegions);
            if (copySteps)
                CammerData::CopyParaOf(*toSave);
            if (!toSave->SaveDatatoFile()) {
                saved = false;
                // The failed view keeps its pending ignore clears and no retraining. The other
                // changed views are still saved.
                continue;
            }
            // Computed before the live regions are overwritten, because it compares live with
            // edit.
            const StoreChanges log = ChangeRecords(*v->liveRegions, *v->editRegions, slot + 1, steps());
            for (const QString& record : log.records)
                host::insertRecord(record);
            {
                const CammerData::Changing change(*v); // not under a judgement reading them
                *v->liveRegions = *v->editRegions;
                v->RestorMask();
                if (copySteps) {
                    v->CopyPara();
                    *v->editRegions = *v->liveRegions;
                    v->BackMask();
                }
            }
            v->ApplyIgnoreClears(); // tells its own failures
            for (int d = 0; d < kStepCount; ++d) {
                if (!ignoreClearPending[slot][d])
                    continue;
                ignoreClearPending[slot][d] = false;
                const cv::Mat before = v->ignoreMask[d].clone();
                if (!v->ignoreMask[d].empty())
                    v->ignoreMask[d].setTo(0);
                // A failed write restores that step's mask and tells the operator. The save as a
                // whole still counts as done.
                writeIgnorePoints(v, d, before);
            }
            retrainPending[slot] = true;
            if (log.positioning && slot >= 0 && slot < 8)
                shapes[slot] = true;
        }
    }

    // One training per camera, positioning models included when needed.
    forEachView([this, &shapes](int, CammerWidget* v) {
        const int slot = v->cameraIndex;
        if (slot < 0 || slot >= 8 || !retrainPending[slot])
            return;
        retrainPending[slot] = false;
        if (!trainingFollows_)
            retrainEnabled(v, shapes[slot]);
    });
    return saved;
}

// ---------------------------------------------------------------- template library

void DrawROIWidget::SlotAddTemp()
{
    EditorHost& h = H();
    const int display = h.displayState();
    // The alarm image can be taken only from a NG camera, and only with the door open when that is
    // required.
    const bool alarmImage = display == 2 && gSource == 1;
    CammerWidget* v = selectedView();
    if (alarmImage) {
        if (!v || v->allOK) {
            warn(107);
            return;
        }
        if (P().enable_disarm_before_open && !h.safetyDoorOpened()) {
            warn(195);
            return;
        }
    }
    // A library of fewer than two templates leaves no slot for a new one.
    if (gTempNum < 2) {
        warn(258);
        return;
    }
    if (h.demonstration()) {
        host::showWarning(LanStr(kLanDemonstrationNoTemplate));
        return;
    }
    if (refusedWhileHeld())
        return;
    if (P().add_template_protect && CheckPassword() == 0)
        return;
    const int t = alarmImage ? h.currentStep() : h.editStep();
    if (!ask(LanStr(108)))
        return;
    // Fetched again, and the source checked, after the question, since either may have changed
    // while it was open.
    v = selectedView();
    if (!v || t < 0 || t >= kStepCount)
        return;
    // Alarm review needs source 1 or 2. Display 3 needs source 2. Other displays pass.
    if (display == 2 ? (gSource != 1 && gSource != 2) : (display == 3 && gSource != 2))
        return;
    // The aligned frame of the alarm, or the recent NG frame shown.
    const int e = h.editStep();
    // The recent NG index is clamped to 0..2, so an index of 5 reads entry 2.
    const cv::Mat& frame = gSource == 1 ? v->alignImage
                           : (e >= 0 && e < kStepCount) ? v->recentNG[e][std::max(0, std::min(2, v->recentNGIndex))]
                                                        : v->alignImage;
    const cv::Mat blank = CammerData::NewFrame();
    // The frame must match a new frame in pixel count and type, or nothing is taken.
    if (frame.empty() || frame.total() != blank.total() || frame.type() != blank.type())
        return; // nothing to take
    const int slot = v->cameraIndex;

    const std::vector<int> usedBefore = v->templateUsed[t];
    const int countBefore = v->templateCount[t];
    QStringList removed;
    // Making room may remove templates. Those removals are reported and are not undone if the
    // write below fails.
    const int k = TakeTemplateSlot(*v, t, gTempNum, &removed);
    for (const QString& name : removed)
        NotifyDelTempPic(slot + 1, t + 1, name);
    if (k < 0)
        return;
    if (!v->PutTemplate(t, k, frame)) {
        // Only the slot bookkeeping is rolled back. The removed bitmaps stay gone.
        v->templateUsed[t] = usedBefore;
        v->templateCount[t] = countBefore;
        CammerData::TellBitmapFailures({LanStr(kLanTemplateNotWritten).arg(slot + 1).arg(t + 1)});
        return;
    }
    host::insertRecord(LanStr(109).arg(slot + 1));

    // From the alarm the template counts at once: the step is trained, judging of the chosen step
    // stops, its code goes 3 to 5, and the re-check runs. Otherwise training waits for the next
    // save.
    if (gSource == 1) {
        const int s = h.currentStep();
        if (s >= 0 && s < kStepCount)
            H().trainSteps(v, {s}, false); // the re-check below waits for it
        v->noDetect[t] = true;
        codeFrom3(slot, s, 5);
        SlotReCheck();
    } else {
        retrainPending[slot] = true;
    }
}

void DrawROIWidget::SlotTempDeleteCur()
{
    CammerWidget* v = selectedView();
    if (!v)
        return;
    const int s = H().editStep(), k = v->curTemplate;
    if (s < 0 || s >= kStepCount || k < 0 || k >= int(v->templateUsed[s].size()))
        return;
    // Template 0 cannot be deleted (row 68).
    if (k == 0) {
        warn(68);
        return;
    }
    if (refusedWhileHeld())
        return;
    // The template must still be in use after the question. A second delete of the same template
    // does nothing.
    if (!ask(LanStr(69)) || !v->templateUsed[s][size_t(k)])
        return;
    const int slot = v->cameraIndex;
    // The file index is the slot index k, while the record shows k + 1, as templateNumber counts.
    const QString name = QStringLiteral("template%1.bmp").arg(k);
    // Deleted on disk first: a bitmap that stays would be in use again at
    // the next start, so it stays in use now.
    const QString path = QStringLiteral("%1/%2").arg(v->Folder(s), name);
    // A file already missing counts as deleted. Only a removal that fails stops the slot.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        CammerData::TellBitmapFailures({LanStr(kLanTemplateNotDeleted).arg(slot + 1).arg(s + 1).arg(k + 1)});
        return;
    }
    v->templateUsed[s][size_t(k)] = 0;
    --v->templateCount[s];
    // Gone from the judgement before the step is judged again: trained now,
    // and the step waits for it.
    ++v->templateEpoch[s];
    H().trainSteps(v, {s}, false);
    NotifyDelTempPic(slot + 1, s + 1, name);
    SlotTempNext();
    host::insertRecord(LanStr(70).arg(QString::number(slot + 1), QString::number(k + 1)));
}

bool DrawROIWidget::SlotTempDeleteAll()
{
    if (refusedWhileHeld())
        return false;
    QStringList failures;
    forEachView([this, &failures](int, CammerWidget* v) {
        const int slot = v->cameraIndex;
        // Steps are counted from 1 here because the reports and records use that number.
        // KeepFirstTemplate takes the index j - 1.
        for (int j = 1; j <= steps(); ++j) {
            QStringList kept;
            for (const QString& name : KeepFirstTemplate(*v, j - 1, gTempNum, &kept))
                NotifyDelTempPic(slot + 1, j, name);
            for (const QString& name : kept)
                failures << LanStr(kLanTemplateNotDeleted).arg(slot + 1).arg(j).arg(templateNumber(name));
        }
        v->curTemplate = 0;
        retrainPending[slot] = true;
    });
    // The record is written only when every deletion succeeded. Otherwise each template that was
    // kept is reported.
    if (failures.isEmpty())
        host::insertRecord(LanStr(71));
    else
        CammerData::TellBitmapFailures(failures);
    // False only when saves are held. Partial failures still return true.
    return true;
}

void DrawROIWidget::SlotTempNext()
{
    CammerWidget* v = selectedView();
    const int s = H().editStep();
    if (!v || s < 0 || s >= steps() || v->curTemplate < 0 || v->curTemplate >= gTempNum)
        return;
    // Browsing moves only while drawing (source 0). The view is repainted either way.
    if (gSource == 0) {
        v->curTemplate = BrowseTemplate(*v, s, v->curTemplate, true, gTempNum);
        ShowTemplate(v, s, v->curTemplate);
    }
    v->update();
}

void DrawROIWidget::GetTempTIme(int camera, int step, int slot)
{
    CammerWidget* v = H().view(camera);
    // An empty time when the view is missing or the step is out of range.
    gTempTime = v && step >= 0 && step < kStepCount ? TemplateFileTime(*v, step, slot) : QString();
}
