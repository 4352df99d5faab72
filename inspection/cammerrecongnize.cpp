/*
 * Aligns each camera frame of an inspection step to a trained position model, then judges the
 * step's regions on the aligned picture. Training gathers a step's inputs from shared state
 * (TrainingInput), builds models from that input alone (Train), and swaps them in (Install),
 * bumping per-step epochs that Current and TrainedOnTemplates compare with the view's template
 * epochs. Judging runs in one go under the view's inspection lock (ShapeMatch, then Run), or split
 * into steps: PrepareJudgement collects settings and spare buffers, Judge aligns and measures into
 * a FrameJudgement, and ApplyJudgement exchanges buffers and copies the results into the view. The
 * per-step outline left by alignment becomes a mask, so pixels moved in from outside the camera's
 * view count as ignored.
 */
#include "inspection/cammerrecongnize.h"

#include "inspection/cammerdata.h"
#include "inspection/measure.h"
#include "inspection/paramroi.h"
#include "inspection/shapebase.h"
#include "params/geometry.h"
#include "params/lanstr.h"
#include "params/wizardpara.h"
#include "platform/host.h"
#include "platform/tsanhandover.h"

#include <QDebug>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

// Resets every step to an unaligned, full-frame outline and wraps the view's current and aligned
// images. When train is set, it then trains the position model and region models of each enabled
// step that is not refused.
CammerRecong::CammerRecong(CammerSingleton* r, CammerData* v, bool train) : regions(r), view(v)
{
    for (int k = 0; k < kStepCount; ++k) {
        searchRect[k] = cv::Rect();
        modelCentreX[k] = modelCentreY[k] = 0;
        positionModels[k].Clear();
        alignState[k] = AlignState::Whole;
        alignFailures[k] = 0;
        alignScore[k] = 0;
        alignShift[k] = cv::Point2d();
        alignAngle[k] = 0;
        wholeView(k);
    }
    // These headers use the view's pixel data in place; no pixels are copied here.
    curMat = cv::Mat(gImageH, gImageW, CV_8UC1, view->curImage.data);
    alignMat = cv::Mat(gImageH, gImageW, CV_8UC1, view->alignImage.data);
    // The loop condition includes train, so an untrained instance keeps the cleared models set
    // above.
    for (int k = 0; k < kStepCount && train; ++k) {
        if (!gpWPara->step_enabled[k] || view->stepRefused[k])
            continue;
        // Either kind of failure refuses only this step; the steps after it still train.
        try {
            CreateShape(k);
            VarTrain(k);
        } catch (const std::bad_alloc&) {
            view->RefuseStep(k); // no memory for its models: refused, not aborted
        } catch (const cv::Exception&) {
            view->RefuseStep(k);
        }
    }
}

// Trains only the position model (shape on, models off) and installs it at once. Nothing is
// installed when TrainingInput turns shape off, which happens when correction is -1 or the camera
// is colour.
void CammerRecong::CreateShape(int step)
{
    StepTrainingInput in = TrainingInput(step, true, false);
    if (in.shape)
        Install(Train(in));
}

void CammerRecong::wholeView(int step)
{
    wholeView(viewCorners[step]);
}

// Corners run top-left, top-right, bottom-right, bottom-left at the centres of the outermost
// pixels; for 640x480 they are (0,0), (639,0), (639,479), (0,479). inViewOf's side test depends on
// this turning order.
void CammerRecong::wholeView(cv::Point2d* c)
{
    const double r = gImageW - 1, b = gImageH - 1;
    c[0] = {0, 0};
    c[1] = {r, 0};
    c[2] = {r, b};
    c[3] = {0, b};
}

// Takes one snapshot of the wizard parameters and colour flags, so one judgement uses the same
// settings from start to end. collect is set only when the cycle trigger pointer exists, the
// trigger is set, and cntnet_enable is on.
JudgeSettings JudgeSettings::now()
{
    const WizardPara& p = *gpWPara;
    JudgeSettings s;
    s.enableCorrect = p.enable_correct;
    s.locationEdge = p.location_adge;
    s.rotateAngle = p.rotate_angle;
    s.minSpot = p.min_spot;
    s.displayDetail = p.enable_display_detail;
    s.minimumSize = p.minimum_size;
    s.minimumArea = p.minimum_area;
    s.templateIsNg = p.template_is_ng_image;
    s.colour = gisColor;
    s.greyHue = gisGrayHue;
    s.collect = gpCycleTrigger && *gpCycleTrigger && p.cntnet_enable;
    return s;
}

// Finds the step's position model inside its search rectangle of frame, writes the moved or
// rotated frame into j.align, and records in j.viewCorners where the frame's pixels land. Steps
// that are not corrected share frame unchanged and keep the Whole state. Every failure shares
// frame as well, but marks alignFailed so the step ends NG.
void CammerRecong::alignInto(const cv::Mat& frame, FrameJudgement& j)
{
    const JudgeSettings& p = j.settings;
    const int step = j.step;
    // Judged where it lies: the frame itself (frames are never written in
    // place once taken; whatever would write the aligned frame detaches it).
    auto plainCopy = [&] { j.align = frame; };
    // Reset first, so every early return leaves a whole-frame outline rather than one from an
    // earlier frame.
    wholeView(j.viewCorners);
    j.alignState = AlignState::Whole;
    if (step < 0 || step >= kStepCount || p.enableCorrect == -1 || p.colour) {
        plainCopy();
        return;
    }
    // A frame that cannot be aligned is judged where it lies, to show what
    // is there, but never passes as if aligned.
    auto failed = [&](AlignState why, const QString& warning) {
        j.alignState = why;
        j.alignFailed = true;
        j.alignWarning = warning;
        plainCopy();
    };
    // A model of the synthetic template would position on a made-up picture.
    if (j.templateMissing) {
        failed(AlignState::NoTemplate, QString());
        return;
    }
    // A missing model or an empty search rectangle gives NoModel with no warning text, so
    // keepAlignment counts the failure but logs nothing.
    if (!positionModels[step].IsValid() || searchRect[step].width < 1) {
        failed(AlignState::NoModel, QString());
        return;
    }
    // A fresh buffer is needed when j.align still shares the frame's pixels (writing would change
    // the input) or when its size or type differ from the frame's.
    if (j.align.data == frame.data || j.align.size() != frame.size() || j.align.type() != frame.type())
        j.align = CammerData::newBuffer(frame.size(), frame.type());
    // Both headers take the global image size as single-channel 8-bit, wrapping the frame and the
    // output buffer without copying.
    const cv::Mat cur(gImageH, gImageW, CV_8UC1, frame.data);
    cv::Mat aligned(gImageH, gImageW, CV_8UC1, j.align.data);
    const cv::Rect& s = searchRect[step];
    double x = 0, y = 0, score = 0, angle = 0;
    const bool found = positionModels[step].Find(cur(s), 0, &x, &y, &score, &angle);
    // scored tells keepAlignment that alignScore holds a real result, even when Find reports no
    // match.
    j.scored = true;
    j.alignScore = score;
    if (!found) {
        failed(AlignState::NotFound, QStringLiteral("position model not found, score %1").arg(score));
        return;
    }
    const double dx = x - s.x, dy = y - s.y;
    // A turned search lets the part reach past the box; a place further than
    // the offset allows is not the part the operator meant.
    const double g = p.locationEdge + 0.5;
    if (std::abs(dx) > g || std::abs(dy) > g) {
        failed(AlignState::NotFound, QStringLiteral("position found %1 %2 px away, beyond the offset %3")
                                         .arg(dx)
                                         .arg(dy)
                                         .arg(p.locationEdge));
        return;
    }
    // A rotation is applied only for a rotate angle from 1 to 180. Otherwise any angle Find
    // reports is dropped, alignAngle stays 0, and the frame is only moved.
    const bool turned = p.rotateAngle >= 1 && p.rotateAngle <= 180;
    j.alignState = AlignState::Aligned;
    j.alignShift = {dx, dy};
    j.alignAngle = turned ? angle : 0.0;
    const double r = gImageW - 1, b = gImageH - 1;
    cv::Point2d* c = j.viewCorners;
    if (turned) {
        const cv::Point2d centre(modelCentreX[step], modelCentreY[step]);
        TransformImage(cur, aligned, {dx, dy}, centre, angle);
        // A frame pixel s shows up at centre + R^-1 (s - (centre - shift)).
        const double a = angle * CV_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
        const cv::Point2d from = centre - cv::Point2d(dx, dy);
        // As with a fractional shift below, the outline is pulled one pixel inside the frame.
        const cv::Point2d corners[4] = {{1, 1}, {r - 1, 1}, {r - 1, b - 1}, {1, b - 1}};
        for (int k = 0; k < 4; ++k) {
            const cv::Point2d d = corners[k] - from;
            c[k] = centre + cv::Point2d(ca * d.x - sa * d.y, sa * d.x + ca * d.y);
        }
    } else {
        MoveImage(cur, aligned, dx, dy);
        // A shift within 1/64 px of whole numbers counts as whole. dx 2.01 moves the full-frame
        // corners by exactly 2. dx 2.3 pulls them one pixel inward and moves them by 2.3.
        const bool whole = std::abs(dx - std::round(dx)) < 1.0 / 64 && std::abs(dy - std::round(dy)) < 1.0 / 64;
        const double m = whole ? 0 : 1;
        const cv::Point2d d = whole ? cv::Point2d(std::round(dx), std::round(dy)) : cv::Point2d(dx, dy);
        c[0] = cv::Point2d(m, m) + d;
        c[1] = cv::Point2d(r - m, m) + d;
        c[2] = cv::Point2d(r - m, b - m) + d;
        c[3] = cv::Point2d(m, b - m) + d;
    }
}

// Aligns the view's current image into the view's own aligned buffer under the inspection lock and
// keeps the outcome per step. Run then judges on what this leaves behind.
void CammerRecong::ShapeMatch(int step)
{
    std::lock_guard<std::recursive_mutex> hold(view->inspectionLock);
    FrameJudgement j;
    j.step = step;
    j.settings = JudgeSettings::now();
    j.templateMissing = view->TemplateMissing(step);
    CammerData::Detach(view->alignImage); // aligned in place, unless another reads it
    j.align = view->alignImage;
    alignInto(view->curImage, j);
    // alignInto may have allocated a new buffer (when the old one was shared or of the wrong
    // size), so the view takes j.align back.
    view->alignImage = j.align;
    keepAlignment(j);
}

// Copies a judgement's alignment outcome into the per-step state. The outline and state always
// follow the latest frame. The score changes only when Find ran, and the shift and angle only on
// success, so the last good values stay. The failure count only grows here.
void CammerRecong::keepAlignment(const FrameJudgement& j)
{
    const int step = j.step;
    if (step < 0 || step >= kStepCount)
        return;
    std::copy(j.viewCorners, j.viewCorners + 4, viewCorners[step]);
    alignState[step] = j.alignState;
    if (j.scored)
        alignScore[step] = j.alignScore;
    if (j.alignState == AlignState::Aligned) {
        alignShift[step] = j.alignShift;
        alignAngle[step] = j.alignAngle;
    }
    if (j.alignFailed) {
        ++alignFailures[step];
        // Only NotFound failures carry text, so NoModel and NoTemplate failures are counted
        // silently.
        if (!j.alignWarning.isEmpty())
            qWarning().noquote() << QStringLiteral("camera %1 step %2 : %3, %4 frames so far; judged NG")
                                        .arg(view->cameraIndex + 1)
                                        .arg(step + 1)
                                        .arg(j.alignWarning)
                                        .arg(alignFailures[step]);
    }
}

// Gives the operator's reason for the step's alignment result. Unread regions override every
// state; Aligned and unknown states give an empty text.
QString CammerRecong::AlignmentText(int step) const
{
    if (step < 0 || step >= kStepCount)
        return QString();
    if (regions && regions->unread)
        return LanStr(kLanRegionsUnreadReason);
    switch (alignState[step]) {
    case AlignState::NoTemplate:
        return LanStr(kLanNoTemplate);
    // Whole means the frame was not aligned; a note appears only when the last result was NG and
    // the step has no template.
    case AlignState::Whole:
        // Judged as it lies: an NG of regions trained on no template.
        return view && !view->allOK && view->TemplateMissing(step) ? LanStr(kLanNoTemplate) : QString();
    case AlignState::NotFound:
        return LanStr(kLanAlignNotFound).arg(alignFailures[step]);
    case AlignState::NoModel:
        return LanStr(kLanAlignNoModel);
    default:
        return QString();
    }
}

// An empty result means the whole box lies inside the step's outline, as does an invalid step.
cv::Mat CammerRecong::InView(int step, const cv::Rect& box) const
{
    if (step < 0 || step >= kStepCount)
        return cv::Mat();
    return inViewOf(viewCorners[step], box);
}

// Returns an empty matrix both for an empty box and for a box fully inside the outline; callers
// read empty as no restriction. Otherwise it returns a box-sized mask, 255 where the outline
// covers and 0 outside.
cv::Mat CammerRecong::inViewOf(const cv::Point2d* c, const cv::Rect& box)
{
    if (box.width < 1 || box.height < 1)
        return cv::Mat();
    // The outline is convex and keeps its turning sense: a point is inside
    // when it lies on the same side of all four edges.
    auto inside = [&](double x, double y) {
        for (int k = 0; k < 4; ++k) {
            const cv::Point2d e = c[(k + 1) % 4] - c[k];
            if (e.x * (y - c[k].y) - e.y * (x - c[k].x) < -1e-9)
                return false;
        }
        return true;
    };
    // The box is tested at the centres of its corner pixels: box (10,20,5,5) checks (10,20),
    // (14,20), (14,24) and (10,24).
    const double x1 = box.x + box.width - 1, y1 = box.y + box.height - 1;
    if (inside(box.x, box.y) && inside(x1, box.y) && inside(x1, y1) && inside(box.x, y1))
        return cv::Mat();
    cv::Mat m(box.size(), CV_8UC1, cv::Scalar(0));
    // The corners are scaled by 16 for fillConvexPoly's fractional bits; a corner at x 12.3 in a
    // box starting at x 10 becomes lround(2.3*16) = 37.
    constexpr int kBits = 4; // sub-pixel corners
    std::vector<cv::Point> quad;
    for (int k = 0; k < 4; ++k)
        quad.emplace_back(int(std::lround((c[k].x - box.x) * (1 << kBits))),
                          int(std::lround((c[k].y - box.y) * (1 << kBits))));
    cv::fillConvexPoly(m, quad, cv::Scalar(255), cv::LINE_8, kBits);
    return m;
}

// Returns the box of the trained valid mask as a view into it, or an all-255 box when the step has
// no ignore points.
cv::Mat CammerRecong::ValidIn(int step, const cv::Rect& box) const
{
    if (!validMask[step].empty())
        return validMask[step](box);
    return cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
}

// Trains only the region models and installs them; a refused step gets models off and so installs
// nothing.
void CammerRecong::VarTrain(int step)
{
    StepTrainingInput in = TrainingInput(step, false, true);
    if (in.models)
        Install(Train(in));
}

// Gathers, from the view and the shared region settings, everything Train reads, so Train works
// only on the returned value. An out-of-range step returns the default input with shape and models
// left as the defaults set them.
StepTrainingInput CammerRecong::TrainingInput(int step, bool shape, bool models)
{
    StepTrainingInput in;
    if (step < 0 || step >= kStepCount)
        return in;
    const WizardPara& p = *gpWPara;
    in.step = step;
    in.width = gImageW;
    in.height = gImageH;
    // Captured so the epoch can later be compared with trainedEpoch, to tell whether another
    // Install happened in between.
    in.trainedEpoch = trainedEpoch[step];
    if (models && !view->stepLoaded[step])
        view->SyncSteps(); // trained on its own templates, never on none
    in.templateEpoch = view->templateEpoch[step].load(); // of the templates taken below
    in.models = models && !view->stepRefused[step];
    in.shape = shape && p.enable_correct != -1 && !gisColor;
    // The model angle is rotate_angle when it lies from 1 to 180, and otherwise the enable_correct
    // value itself.
    in.angle = (p.rotate_angle >= 1 && p.rotate_angle <= 180) ? p.rotate_angle : p.enable_correct;
    in.edge = p.location_adge;
    in.amplify = p.difference_multiplier;
    // Clamped to 0..kRegionCount, so a negative or oversized stored count cannot index past the
    // region arrays.
    const int count = std::max(0, std::min(kRegionCount, regions->roiCount[step]));

    if (in.shape) {
        for (int r = 0; r < count; ++r) {
            if (regions->algorithm[step][r] != MethodPosition)
                continue;
            cv::Rect box;
            cv::Mat mask;
            // On success, an empty mask means the whole box is used, so an all-255 mask is made.
            // If RegionArea fails, box stays empty and Train falls back to its central box.
            if (shapes::RegionArea(regions->ImageRect(step, r), view->liveMasks[step][r], &box, &mask) && mask.empty())
                mask = cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
            in.positionBox = box;
            in.positionMask = mask;
            in.positionSpeed = regions->min_size[step][r];
            break; // only the first position region counts
        }
        // The position model is always cut from template slot 0, even when no position region
        // exists.
        in.positionPlane = view->TemplatePlane(step, 0);
    }
    if (in.models) {
        in.regions.resize(size_t(count));
        for (int r = 0; r < count; ++r) {
            StepTrainingInput::Region& g = in.regions[size_t(r)];
            g.method = regions->algorithm[step][r];
            g.sensibility = regions->sensibility[step][r];
            // Only these methods need a box and mask at training time; other regions keep the
            // default inImage.
            if (g.method == MethodIgnore || g.method == MethodDefect || g.method == MethodSimilarity)
                g.inImage = shapes::RegionArea(regions->ImageRect(step, r), view->liveMasks[step][r], &g.box, &g.mask);
        }
        // The editor writes ignore points in place: the training gets its own copy.
        if (!view->ignoreMask[step].empty())
            in.ignore = view->ignoreMask[step].clone();
        // Takes up to templateCount non-empty planes from the first gTempNum slots. Empty slots
        // are skipped, so later slots can fill the count, and planesFromSlot0 records whether slot
        // 0 contributed.
        for (int j = 0; j < gTempNum && int(in.planes.size()) < view->templateCount[step]; ++j) {
            const cv::Mat plane = view->TemplatePlane(step, j);
            if (plane.empty())
                continue;
            if (j == 0)
                in.planesFromSlot0 = true;
            in.planes.push_back(plane);
        }
    }
    return in;
}

// Builds the position model, search rectangle, valid mask and region models from in alone and
// returns them for Install. Each region gets its own model slot, default for regions not trained.
StepTraining CammerRecong::Train(const StepTrainingInput& in)
{
    StepTraining t;
    t.step = in.step;
    t.shape = in.shape;
    t.models = in.models;
    t.trainedEpoch = in.trainedEpoch;
    t.templateEpoch = in.templateEpoch;
    const int W = in.width, H = in.height;

    if (in.shape) {
        cv::Rect box = in.positionBox;
        cv::Mat mask = in.positionMask;
        int speed = in.positionSpeed;
        if (box.width < 1 || box.height < 1) {
            // Fallback box: for W=640 and H=480 it is (160,120,480,360), starting a quarter in and
            // reaching the right and bottom edges, with speed 5.
            box = cv::Rect(W / 4, H / 4, 3 * W / 4, 3 * H / 4);
            mask = cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
            speed = 5;
        }
        // The centre uses integer halves: box (100,50,41,20) gives centre (120,60).
        t.centreX = box.x + box.width / 2;
        t.centreY = box.y + box.height / 2;
        t.position.Clear();
        if (!in.positionPlane.empty())
            t.position.CreateShape(in.positionPlane(box), 0.0, 0, in.angle, t.centreX, t.centreY, false, 255, mask,
                                   speed, 0);
        t.positionFound = t.position.IsValid();
        const int g = in.edge;
        // The search rectangle is the box grown by edge on each side and clipped to the image. Box
        // (10,10,50,50) with edge 20 gives x0 0 and right 80, so (0,0,80,80).
        const int x0 = std::max(0, box.x - g), y0 = std::max(0, box.y - g);
        const int right = std::min(W, box.x + box.width + g), bottom = std::min(H, box.y + box.height + g);
        t.searchRect =
            (right - x0 >= 1 && bottom - y0 >= 1) ? cv::Rect(x0, y0, right - x0, bottom - y0) : cv::Rect();
        t.modelBox = box;
    }

    if (in.models) {
        t.defect.resize(kRegionCount);
        t.similarity.resize(kRegionCount);
        // Ignore points, overwritten inside each ignore region's box by its
        // shape (no frame-sized working copy when the step ignores nothing).
        bool ignoreRegions = false;
        for (const StepTrainingInput::Region& g : in.regions)
            ignoreRegions = ignoreRegions || g.method == MethodIgnore;
        cv::Mat ignore = in.ignore;
        // A frame-sized zero map is made only when ignore regions exist but there are no ignore
        // points to write into.
        if (ignore.empty() && ignoreRegions)
            ignore = cv::Mat(H, W, CV_8UC1, cv::Scalar(0));
        for (const StepTrainingInput::Region& g : in.regions)
            if (g.method == MethodIgnore && g.inImage && !g.mask.empty() && !ignore.empty())
                g.mask.copyTo(ignore(g.box));
        // Any non-zero value marks an ignored pixel, not only 255.
        if (!ignore.empty() && cv::countNonZero(ignore) != 0)
            cv::compare(ignore, 0, t.validMask, cv::CMP_EQ);

        for (size_t r = 0; r < in.regions.size(); ++r) {
            const StepTrainingInput::Region& g = in.regions[r];
            if ((g.method != MethodDefect && g.method != MethodSimilarity) || !g.inImage)
                continue;
            // Cloned, because the bitwise_and below writes m in place and must not change
            // validMask.
            cv::Mat m = t.validMask.empty() ? cv::Mat(g.box.size(), CV_8UC1, cv::Scalar(255))
                                            : t.validMask(g.box).clone();
            if (!g.mask.empty())
                cv::bitwise_and(m, g.mask, m);
            if (g.method == MethodSimilarity) {
                SURF& model = t.similarity[r];
                // Each model is trained on every template plane, cut to the region's box.
                model.Create(g.box.width, g.box.height, m);
                for (const cv::Mat& plane : in.planes)
                    model.AddTemp(plane(g.box), 1, 50, g.sensibility);
                model.Train(0, 0, 0, 0);
            } else {
                GrayMatch& model = t.defect[r];
                model.Create(g.box.width, g.box.height, m, 0);
                for (const cv::Mat& plane : in.planes)
                    model.AddTemp(plane(g.box));
                model.Train(g.sensibility, in.amplify, 100, 150);
            }
        }
    }
    return t;
}

// Swaps the trained models into this step while holding a CammerData::Changing for it.
// trainedEpoch grows on every install, including a shape-only one.
void CammerRecong::Install(StepTraining&& t)
{
    const int step = t.step;
    if (step < 0 || step >= kStepCount)
        return;
    const CammerData::Changing change(*view, step);
    // The replaced models go back into t (freed with it, where its owner
    // chooses).
    if (t.shape) {
        modelCentreX[step] = t.centreX;
        modelCentreY[step] = t.centreY;
        std::swap(positionModels[step], t.position);
        searchRect[step] = t.searchRect;
        if (!t.positionFound)
            qWarning() << "camera" << view->cameraIndex + 1 << "step" << step + 1
                       << ": no position model, the template has too little structure in" << t.modelBox.x
                       << t.modelBox.y << t.modelBox.width << t.modelBox.height << "; its frames are judged NG";
    }
    if (t.models) {
        // The valid mask and all kRegionCount model slots are replaced together; slots for
        // untrained regions receive default models, so no old model survives a region change.
        std::swap(validMask[step], t.validMask);
        validTrained[step] = true;
        trainedTemplates[step] = t.templateEpoch;
        for (int r = 0; r < kRegionCount; ++r) {
            std::swap(defectModels[step][r], t.defect[size_t(r)]);
            std::swap(similarityModels[step][r], t.similarity[size_t(r)]);
        }
    }
    ++trainedEpoch[step];
}

// True only after a models install whose template epoch still equals the view's current one.
bool CammerRecong::TrainedOnTemplates(int step) const
{
    return step >= 0 && step < kStepCount && validTrained[step] && trainedTemplates[step] == view->templateEpoch[step].load();
}

// True when neither this step's training epoch nor the view's template epoch has changed from the
// values captured earlier.
bool CammerRecong::Current(unsigned trained, unsigned templates, int step) const
{
    return step >= 0 && step < kStepCount && trainedEpoch[step] == trained
        && view->templateEpoch[step].load() == templates;
}

namespace {

// Row 0 holds the count in [0][0], and rows 1..n hold frame coordinates x1, y1, x2, y2, with the
// end exclusive. With box at (100,200), a found rectangle (5,6,10,4) is stored as
// (105,206,115,210). Entries past kMaxNgRects are dropped.
void storeRects(int (*out)[4], const cv::Rect& box, const std::vector<cv::Rect>& found)
{
    int n = 0;
    for (const cv::Rect& b : found) {
        if (n >= kMaxNgRects)
            break;
        ++n;
        out[n][0] = box.x + b.x;
        out[n][1] = box.y + b.y;
        out[n][2] = box.x + b.x + b.width;
        out[n][3] = box.y + b.y + b.height;
    }
    out[0][0] = n;
}

} // namespace

// Collects what a judgement needs from the view: a settings snapshot, the inspection epoch,
// whether the step can be judged at all, the last region values and rectangles as starting values,
// and spare buffers to write into.
FrameJudgement CammerRecong::PrepareJudgement(int step, const cv::Mat& frame)
{
    CammerData& v = *view;
    FrameJudgement j;
    j.step = step;
    j.frame = frame;
    j.settings = JudgeSettings::now();
    if (step >= 0 && step < kStepCount)
        j.inspectionEpoch = v.inspectionEpoch[step].load();
    j.ngRects.reset(new int[kRegionCount][100][4]);
    if (step >= 0 && step < kStepCount) {
        if (!v.stepLoaded[step])
            v.SyncSteps(); // a step the settings brought into use gets its templates first
        // A step without its templates, or of a camera whose regions could
        // not be read, is never judged OK.
        j.unjudgeable = v.stepRefused[step] || !v.stepLoaded[step] || regions->unread;
        j.templateMissing = v.TemplateMissing(step);
        j.regionCount = std::max(0, std::min(kRegionCount, regions->roiCount[step]));
        // Regions that cannot be judged keep what they showed.
        std::copy(v.roiValue[step], v.roiValue[step] + kRegionCount, j.roiValue);
        std::memcpy(j.ngRects.get(), v.ngRects[step], sizeof(int) * kRegionCount * 100 * 4);
    }
    // Buffers of the last judgement but one, unless something still reads them.
    auto reuse = [](cv::Mat& spare) {
        cv::Mat m;
        if (spare.u && CV_XADD(&spare.u->refcount, 0) == 1)
            m = spare; // the judging thread takes it over (Judge)
        CammerData::letGo(spare); // its reader may have let go meanwhile
        return m;
    };
    // Aligned into a buffer of its own only when it is aligned at all.
    if (j.settings.enableCorrect != -1 && !j.settings.colour)
        j.align = reuse(v.judgeSpares[0]);
    else
        CammerData::letGo(v.judgeSpares[0]);
    j.gray = reuse(v.judgeSpares[1]);
    j.overlay = reuse(v.judgeSpares[2]);
    return j;
}

// Aligns and judges the frame under the inspection lock, writing only into j and the buffers it
// holds.
void CammerRecong::Judge(FrameJudgement& j)
{
    std::lock_guard<std::recursive_mutex> hold(view->inspectionLock);
    // Its accesses inside OpenCV, announced by the thread that makes them
    // before it makes them: the buffers taken again are written after what
    // their other holders did before they let go, and the frame is read (also
    // after the reads: a block taken for a new frame meanwhile is reported).
    for (const cv::Mat* taken : {&j.align, &j.gray, &j.overlay}) {
        if (taken->u) {
            TSAN_HANDOVER_ACQUIRE(taken->u);
            TSAN_HANDOVER_WRITES_BLOCK(*taken);
        }
    }
    TSAN_HANDOVER_READS_BLOCK(j.frame);
    alignInto(j.frame, j);
    judgeRegions(j);
    TSAN_HANDOVER_READS_BLOCK(j.frame);
}

// Copies a finished judgement into the view. The alignment outcome and the aligned image are taken
// even for an unjudgeable step, so the view shows what was seen.
void CammerRecong::ApplyJudgement(FrameJudgement& j)
{
    CammerData& v = *view;
    const int step = j.step;
    keepAlignment(j);
    // The view's buffers of the last judgement are the next one's.
    auto exchange = [](cv::Mat& shown, cv::Mat& made, cv::Mat& spare) {
        if (made.empty())
            return;
        spare = shown;
        shown = made;
        made.release();
    };
    exchange(v.alignImage, j.align, v.judgeSpares[0]);
    if (step < 0 || step >= kStepCount)
        return;
    // Unjudgeable: only allOK turns false, and the grey image, overlay and region results stay as
    // before.
    if (j.unjudgeable) {
        v.allOK = false;
        return;
    }
    exchange(v.grayImage, j.gray, v.judgeSpares[1]);
    exchange(v.ngOverlay, j.overlay, v.judgeSpares[2]);
    keepRegions(j);
}

// Judges the view's current image, using the alignment ShapeMatch left, directly in the view's own
// buffers under the inspection lock.
void CammerRecong::Run(int step)
{
    if (step < 0 || step >= kStepCount)
        return;
    std::lock_guard<std::recursive_mutex> hold(view->inspectionLock);
    CammerData& v = *view;
    // Judged in the view's own buffers, as aligned by ShapeMatch.
    FrameJudgement j = PrepareJudgement(step, v.curImage);
    // The buffers PrepareJudgement took out go back as spares, since this judgement writes into
    // the view's buffers instead.
    v.judgeSpares[0] = j.align;
    v.judgeSpares[1] = j.gray;
    v.judgeSpares[2] = j.overlay;
    j.align = v.alignImage;
    j.gray = v.grayImage;
    j.overlay = v.ngOverlay;
    std::copy(viewCorners[step], viewCorners[step] + 4, j.viewCorners);
    j.alignState = alignState[step];
    judgeRegions(j);
    if (j.unjudgeable) {
        v.allOK = false;
        return;
    }
    v.grayImage = j.gray;
    v.ngOverlay = j.overlay;
    keepRegions(j);
}

// roiOK is copied only for the judged regions, while values and rectangles are copied for all
// kRegionCount. Records go to the global list and journal lines to the host.
void CammerRecong::keepRegions(const FrameJudgement& j)
{
    CammerData& v = *view;
    const int step = j.step;
    v.allOK = j.allOK;
    std::copy(j.roiOK, j.roiOK + j.regionCount, v.roiOK[step]);
    std::copy(j.roiValue, j.roiValue + kRegionCount, v.roiValue[step]);
    std::memcpy(v.ngRects[step], j.ngRects.get(), sizeof(int) * kRegionCount * 100 * 4);
    g_listParamROI.append(j.records);
    for (const QString& line : j.journal)
        host::insertRecord(line);
}

// Sets allOK and each region's value, OK flag and NG rectangles, and draws the found pixels into
// the overlay. A failed alignment, an unusable region or any NG region makes the step NG.
void CammerRecong::judgeRegions(FrameJudgement& j)
{
    const int step = j.step;
    if (step < 0 || step >= kStepCount)
        return;
    if (j.unjudgeable) {
        j.allOK = false;
        return;
    }
    const JudgeSettings& p = j.settings;
    const CammerData& v = *view;
    const int count = j.regionCount;
    j.allOK = true;
    for (int r = 0; r < count; ++r)
        j.roiOK[r] = true;

    cv::Mat plane = j.align;
    // Four-channel frames are judged on one derived channel: grey when greyHue is set, hue
    // otherwise.
    if (j.align.type() == CV_8UC4) {
        if (j.gray.rows != j.align.rows || j.gray.cols != j.align.cols || j.gray.type() != CV_8UC1)
            j.gray = CammerData::newBuffer(j.align.size(), CV_8UC1);
        if (p.greyHue)
            RGBA2Gray(j.gray.data, j.align.data, j.align.cols, j.align.rows);
        else
            RGBA2Hue(j.gray.data, j.align.data, j.align.cols, j.align.rows);
        plane = j.gray;
    }
    if (j.overlay.rows != gImageH || j.overlay.cols != gImageW || j.overlay.type() != CV_8UC1)
        j.overlay = CammerData::newBuffer(cv::Size(gImageW, gImageH), CV_8UC1);
    j.overlay.setTo(0);
    // A failed alignment makes the step NG even when every region passes.
    if (j.alignState == AlignState::NoModel || j.alignState == AlignState::NotFound
        || j.alignState == AlignState::NoTemplate)
        j.allOK = false;

    // The regions' working matrices, reused frame after frame.
    vision::Scratch& scratch = vision::Scratch::ofThisThread();
    for (int r = 0; r < count; ++r) {
        const int m = regions->algorithm[step][r];
        int (*rects)[4] = j.ngRects[r];
        // Ignore and position regions clear their value and rectangles and never fail.
        if (m == MethodIgnore || m == MethodPosition) {
            j.roiValue[r] = 0;
            rects[0][0] = 0;
            continue;
        }
        const cv::Mat& regionMask = v.liveMasks[step][r];
        cv::Rect box;
        cv::Mat mask;
        int error = 0;
        // Codes: -1 no live mask, -2 no region models installed, -3 region not in the image. Each
        // makes the step NG and journals one line.
        if (regionMask.empty())
            error = -1;
        else if (!validTrained[step])
            error = -2;
        else if (!shapes::RegionArea(regions->ImageRect(step, r), regionMask, &box, &mask))
            error = -3;
        if (error) {
            j.allOK = false;
            j.journal << QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(v.cameraIndex).arg(step).arg(error);
            continue;
        }
        const cv::Mat g = plane(box);
        // Pixels from outside the camera's view count as ignore points.
        const cv::Mat inView = inViewOf(j.viewCorners, box);
        // allowed is the region's mask, limited to valid pixels and to the in-view part when the
        // box crosses the outline.
        cv::Mat allowed = scratch.take(vision::Scratch::Allowed, box.height, box.width, CV_8UC1);
        if (validMask[step].empty())
            mask.copyTo(allowed);
        else
            cv::bitwise_and(validMask[step](box), mask, allowed);
        if (!inView.empty())
            cv::bitwise_and(allowed, inView, allowed);

        int value = 0, lower = 0, upper = -1;
        bool ng = false;
        if (m == MethodDirection) {
            lower = regions->sensibility[step][r];
            upper = regions->max_area[step][r];
            // Reversed limits are swapped: 80 and 20 become 20..80.
            if (upper < lower)
                std::swap(lower, upper);
            cv::Mat found(box.size(), CV_8UC1, cv::Scalar(0));
            std::vector<cv::Rect> flagged;
            for (const measure::DirectionBlob& b :
                 measure::DirectionBlobs(g, lower, upper, regions->min_size[step][r], inView)) {
                if (!b.flagged)
                    continue;
                const std::vector<std::vector<cv::Point>> one{b.contour};
                cv::drawContours(found, one, 0, cv::Scalar(255), cv::FILLED);
                flagged.push_back(b.box);
            }
            found.copyTo(j.overlay(box));
            storeRects(rects, box, flagged);
            value = int(flagged.size());
            // Any flagged blob makes the region NG, and the value is their count.
            ng = value > 0;
        } else {
            cv::Mat z2 = scratch.take(vision::Scratch::Found, box.height, box.width, CV_8UC1);
            z2.setTo(0);
            // k is the smallest spot kept by OpenAndMeasure. It stays 1 for similarity and
            // otherwise depends on the method.
            int k = 1;
            int score = 0;
            if (m == MethodSimilarity) {
                SURF& model = similarityModels[step][r];
                if (model.IsValid())
                    score = int(model.Match(g, z2, inView));
            } else if (measure::GreySelect(m, g, allowed, regions->min_size[step][r], regions->sensibility[step][r],
                                           z2)) {
                // White count uses the region's min_size, at least 1; the other methods GreySelect
                // handles use the global min spot.
                k = m == MethodWhiteNum ? std::max(regions->min_size[step][r], 1) : p.minSpot;
            } else {
                // Defect, and any unknown code judged like it.
                GrayMatch& model = defectModels[step][r];
                if (m == MethodDefect && model.IsValid())
                    model.Match(g, z2, inView);
                k = p.displayDetail ? regions->min_size[step][r] : p.minimumSize;
            }
            const measure::Blobs b = measure::OpenAndMeasure(
                z2, k, kMaxNgRects, scratch.take(vision::Scratch::Opened, box.height, box.width, CV_8UC1));
            b.found.copyTo(j.overlay(box));
            storeRects(rects, box, b.boxes);
            const int maxArea = regions->max_area[step][r];
            const int sens = regions->sensibility[step][r];
            switch (m) {
            case MethodSpot:
                value = b.area;
                // NG outside the range: with sens 10 and maxArea 200, an area of 250 or 5 is NG.
                ng = value < sens || value > maxArea;
                lower = sens;
                upper = maxArea;
                break;
            case MethodBlackArea:
            case MethodWhiteArea:
                value = b.area;
                ng = value > maxArea;
                upper = maxArea;
                break;
            case MethodWhiteNum:
                // Every spot counts, also beyond the stored rectangles.
                value = b.count;
                ng = value > maxArea;
                upper = maxArea;
                break;
            case MethodSimilarity:
                value = score;
                ng = value < sens;
                lower = sens;
                break;
            default: {
                value = b.area;
                const int limit = p.displayDetail ? maxArea : p.minimumArea;
                // templateIsNg flips the test: with limit 50, an area of 30 passes normally and is
                // NG when it is set.
                ng = p.templateIsNg ? value < limit : value > limit;
                upper = maxArea;
                break;
            }
            }
        }
        j.roiValue[r] = value;
        if (ng) {
            j.allOK = false;
            j.roiOK[r] = false;
        }
        if (p.collect)
            j.records.append({v.cameraIndex, step, r, m, value, lower, upper, ng ? 0 : int(j.allOK)});
    }
}

// Previews one region of the editing regions on the current template (or the grey image for a
// colour camera). It clears the overlay and the region's result, then draws what it finds. Only
// grey-select and direction methods are measured; other methods only repaint. The early returns
// after clearing do not repaint.
void CammerRecong::RunTest(int step, int r)
{
    if (step < 0 || step >= kStepCount || r < 0 || r >= kRegionCount || !view->editRegions)
        return;
    const WizardPara& p = *gpWPara;
    CammerData& v = *view;
    const CammerSingleton& s = *v.editRegions;

    cv::Mat plane;
    if (gisColor) {
        plane = v.grayImage;
    } else if (v.curTemplate >= 0 && v.curTemplate < int(v.templateImages[step].size())) {
        plane = v.templateImages[step][v.curTemplate];
    }
    v.NgOverlay().setTo(0);
    v.roiValue[step][r] = 0;
    v.ngRects[step][r][0][0] = 0;
    if (r >= s.roiCount[step])
        return;
    const int m = s.algorithm[step][r];
    if (m != MethodSpot && m != MethodBlackArea && m != MethodWhiteArea && m != MethodWhiteNum &&
        m != MethodDirection) {
        v.RequestRepaint();
        return;
    }
    cv::Rect box;
    cv::Mat mask;
    if (!shapes::RegionArea(s.ImageRect(step, r), v.editMasks[step][r], &box, &mask) || mask.empty() ||
        !validTrained[step] || plane.empty() || plane.type() != CV_8UC1)
        return;
    const cv::Mat g = plane(box);
    cv::Mat found(box.size(), CV_8UC1, cv::Scalar(0));
    int value = 0;
    // Unlike judging, every blob contour is drawn here, and the flagged ones are also boxed and
    // counted.
    if (m == MethodDirection) {
        for (const measure::DirectionBlob& b :
             measure::DirectionBlobs(g, s.sensibility[step][r], s.max_area[step][r], s.min_size[step][r])) {
            const std::vector<std::vector<cv::Point>> one{b.contour};
            cv::drawContours(found, one, 0, cv::Scalar(255), cv::FILLED);
            if (b.flagged) {
                cv::rectangle(found, b.box, cv::Scalar(255), 1);
                ++value;
            }
        }
    } else {
        cv::Mat allowed, z2;
        cv::bitwise_and(ValidIn(step, box), mask, allowed);
        measure::GreySelect(m, g, allowed, s.min_size[step][r], s.sensibility[step][r], z2);
        const int k = m == MethodWhiteNum ? std::max(s.min_size[step][r], 1) : p.min_spot;
        // The rectangle cap here is 0, and only the found picture, area and count are used.
        const measure::Blobs b = measure::OpenAndMeasure(z2, k, 0);
        found = b.found;
        value = m == MethodWhiteNum ? b.count : b.area;
    }
    found.copyTo(v.ngOverlay(box));
    v.roiValue[step][r] = value;
    v.previewShown = true;
    v.RequestRepaint();
}
