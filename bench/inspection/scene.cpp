/*
 * Generates repeatable inspection frames from a synthetic texture. The constructor lays out twenty
 * grid regions, the position box first, and paints each region's good look into base_. Frame
 * copies base_, adds a moving blob in the ignored box, paints one region's defect look on odd
 * indices, then moves, turns, lights and noises the picture through finish. Template passes base_
 * through finish with noise only.
 */
#include "scene.h"
#include "layout.h"
#include "texture.h"

#include "inspection/cammersingleton.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat texture(cv::Size size, unsigned seed)
{
    // Smooth grey 50..190 with one disc or bar per 6000 pixels, so 1280 x 1024 gets 218 of them.
    return SceneTexture(size, seed, {4.0, 50, 190, size.area() / 6000, 4, 16, 225, 30});
}

// Grey levels of the painted patches and their features.
constexpr int kSpotBack = 30, kSpotGrey = 120;
// Black areas sit on bright ground and white areas on dark, so the defect blobs of grey 20 and 240
// stand out.
constexpr int kBlackBack = 200, kWhiteBack = 50, kPinBack = 40, kPinGrey = 230;
constexpr int kWedgeBack = 20, kWedgeGrey = 235;
constexpr int kSpotRadius = 14, kBlobRadius = 12, kDefectRadius = 10, kPinRadius = 5, kWedge = 40;

} // namespace

SceneGenerator::SceneGenerator(cv::Size size, unsigned seed) : size_(size), seed_(seed)
{
    base_ = texture(size, seed);
    otherTexture_ = texture(size, seed + 1000);
    using scenelayout::centreOf;
    auto cell = [&](int col, int row, int rows = 1) { return scenelayout::cell(size, col, row, rows); };
    auto shaped = [](int method) {
        SceneRegion r;
        r.method = method;
        return r;
    };
    auto rect = [&](int method, cv::Rect b) {
        SceneRegion r = scenelayout::rect(shaped(method), b);
        // Rectangle defects go one fifth of the box in from its top-left corner.
        r.defectAt = b.tl() + cv::Point(b.width / 5, b.height / 5);
        return r;
    };
    auto ring = [&](int method, cv::Rect b) {
        SceneRegion r = scenelayout::ring(shaped(method), b, method == MethodDefect);
        // A defect ring puts its defect halfway between the outer and inner radius, right of the
        // centre; other rings use the centre.
        r.defectAt = method == MethodDefect ? r.centre + cv::Point((r.radius + r.inner) / 2, 0) : r.centre;
        return r;
    };
    auto poly = [&](int method, cv::Rect b) {
        SceneRegion r = scenelayout::polygon(shaped(method), b);
        r.defectAt = centreOf(b);
        return r;
    };
    auto params = [](SceneRegion r, int minSize, int sens, int maxArea) {
        r.minSize = minSize;
        r.sensibility = sens;
        r.maxArea = maxArea;
        return r;
    };

    // positionCentre reads index 0, and a frame's defectRegion is an index into this list. The 60
    // x 60 ignore box sits at the centre of the defect rectangle listed just before it.
    regions_ = {
        params(rect(MethodPosition, cell(2, 1, 2)), 5, 0, 0),
        params(rect(MethodDefect, cell(0, 0)), 3, 30, 100),
        params(ring(MethodDefect, cell(1, 0)), 3, 30, 100),
        params(poly(MethodDefect, cell(2, 0)), 3, 30, 100),
        params(rect(MethodDefect, cell(2, 3)), 3, 30, 100),
        params(rect(MethodIgnore, cv::Rect(centreOf(cell(2, 3)) - cv::Point(30, 30), cv::Size(60, 60))), 0, 0, 0),
        params(ring(MethodDefect, cell(4, 3)), 3, 30, 100),
        params(rect(MethodSpot, cell(3, 0)), (80 << 8) | 160, 200, 1000),
        params(ring(MethodSpot, cell(4, 0)), (160 << 8) | 80, 200, 1000),
        params(rect(MethodBlackArea, cell(0, 1)), 0, 80, 150),
        params(poly(MethodBlackArea, cell(1, 1)), 0, 80, 150),
        params(rect(MethodBlackArea, cell(3, 3)), 0, 80, 150),
        params(rect(MethodWhiteArea, cell(3, 1)), 0, 170, 150),
        params(ring(MethodWhiteArea, cell(4, 1)), 0, 170, 150),
        params(rect(MethodSimilarity, cell(0, 2)), 0, 85, 0),
        params(poly(MethodSimilarity, cell(1, 2)), 0, 85, 0),
        params(rect(MethodWhiteNum, cell(3, 2)), 3, 150, 4),
        params(ring(MethodWhiteNum, cell(4, 2)), 3, 150, 4),
        params(rect(MethodDirection, cell(0, 3)), 0, 300, 1000),
        params(rect(MethodDirection, cell(1, 3)), 0, 300, 1000),
    };
    // This leaves 18 of the 20 regions defectable, in list order: 1, 2, 3, 4, 6, 7 ... 19.
    for (size_t i = 0; i < regions_.size(); ++i) {
        if (regions_[i].method == MethodIgnore)
            ignored_ = int(i);
        else if (regions_[i].method != MethodPosition)
            defectable_.push_back(int(i));
    }
    // Only the ignore region draws from this generator here, placing the blob that base_ and so
    // every template keep.
    cv::RNG rng(seed);
    for (int i = 0; i < int(regions_.size()); ++i)
        paint(base_, i, false, rng);
}

// Applies the same matrix that cv::getRotationMatrix2D builds for MovedPicture, so a template
// point lands where the warped picture shows it. At 90 degrees, an offset of (10, 0) from the
// centre becomes (0, -10), which is upward.
cv::Point2d Scene::toFrame(cv::Point2d p, cv::Point2d move, double angle) const
{
    const cv::Point2d c = positionCentre();
    const double a = angle * CV_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const cv::Point2d d = p - c;
    return c + cv::Point2d(ca * d.x + sa * d.y, -sa * d.x + ca * d.y) + move;
}

cv::Point2d SceneGenerator::positionCentre() const
{
    const cv::Rect& b = regions_[0].box;
    return cv::Point2d(b.x + b.width / 2, b.y + b.height / 2);
}

void SceneGenerator::paint(cv::Mat& img, int index, bool defect, cv::RNG& rng) const
{
    const SceneRegion& r = regions_[index];
    // Backgrounds reach 12 px beyond the box, clipped to the picture, so the box edge lies inside
    // a uniform margin.
    const cv::Rect patch = cv::Rect(r.box.x - 12, r.box.y - 12, r.box.width + 24, r.box.height + 24) &
                           cv::Rect(0, 0, img.cols, img.rows);
    const cv::Point c(r.box.x + r.box.width / 2, r.box.y + r.box.height / 2);
    switch (r.method) {
    case MethodSpot:
        if (!defect) {
            img(patch).setTo(kSpotBack);
            cv::circle(img, c, kSpotRadius, cv::Scalar(kSpotGrey), cv::FILLED, cv::LINE_AA);
        } else {
            // Two pixels wider than the spot, so its anti-aliased rim is covered too.
            cv::circle(img, c, kSpotRadius + 2, cv::Scalar(kSpotBack), cv::FILLED);
        }
        break;
    case MethodBlackArea:
        if (!defect)
            img(patch).setTo(kBlackBack);
        else
            cv::circle(img, r.defectAt, kBlobRadius, cv::Scalar(20), cv::FILLED, cv::LINE_AA);
        break;
    case MethodWhiteArea:
        if (!defect)
            img(patch).setTo(kWhiteBack);
        else
            cv::circle(img, r.defectAt, kBlobRadius, cv::Scalar(240), cv::FILLED, cv::LINE_AA);
        break;
    case MethodWhiteNum: {
        if (!defect)
            img(patch).setTo(kPinBack);
        // The good look has four pins 28 px out on the axes. The defect adds two at 12 px, at 22.5
        // and 112.5 degrees, without clearing the four, so the box shows six.
        const int pins = defect ? 2 : 4;
        for (int k = 0; k < pins; ++k) {
            const double a = (defect ? 0.25 + k : k) * CV_PI / 2;
            const int rr = defect ? 12 : 28;
            cv::circle(img, c + cv::Point(int(rr * std::cos(a)), int(rr * std::sin(a))), kPinRadius,
                       cv::Scalar(kPinGrey), cv::FILLED, cv::LINE_AA);
        }
        break;
    }
    case MethodDirection: {
        img(patch).setTo(kWedgeBack);
        const cv::Point o = c - cv::Point(kWedge / 2, kWedge / 2);
        // Good: the wedge fills the upper right, its box's empty part lies left.
        std::vector<cv::Point> wedge = defect ? std::vector<cv::Point>{o, o + cv::Point(0, kWedge), o + cv::Point(kWedge, kWedge)}
                                              : std::vector<cv::Point>{o, o + cv::Point(kWedge, 0), o + cv::Point(kWedge, kWedge)};
        // The defect's triangle (o, o + (0, W), o + (W, W)) fills the lower left instead, with the
        // same area and grey.
        cv::fillConvexPoly(img, wedge, cv::Scalar(kWedgeGrey), cv::LINE_AA);
        break;
    }
    case MethodSimilarity:
        if (defect)
            otherTexture_(r.box).copyTo(img(r.box));
        break;
    case MethodDefect:
        if (defect) {
            const cv::Rect around = cv::Rect(r.defectAt - cv::Point(12, 12), cv::Size(24, 24)) & cv::Rect(0, 0, img.cols, img.rows);
            // Picks the far end from the mean of the surrounding 24 px square: 10 on bright
            // ground, 245 on dark.
            const int grey = cv::mean(img(around))[0] >= 128 ? 10 : 245;
            cv::circle(img, r.defectAt, kDefectRadius, cv::Scalar(grey), cv::FILLED, cv::LINE_AA);
        }
        break;
    case MethodIgnore: {
        // Something moving in the ignored part every frame.
        // One draw at a time: a call's arguments are evaluated in an order
        // each compiler chooses.
        const int py = r.box.y + rng.uniform(12, r.box.height - 12);
        // Offsets start 12 px in, so the 8 px blob keeps 4 px from the box edge; this needs a box
        // wider and taller than 24 px.
        const cv::Point p(r.box.x + rng.uniform(12, r.box.width - 12), py);
        cv::circle(img, p, 8, cv::Scalar(rng.uniform(0, 2) ? 5 : 250), cv::FILLED);
        break;
    }
    default:
        break;
    }
}

cv::Mat SceneGenerator::finish(const cv::Mat& clean, cv::Point2d move, double angle, double gain, double offset,
                               cv::RNG& rng) const
{
    cv::Mat moved = MovedPicture(clean, move, positionCentre(), angle);
    cv::Mat noise(clean.size(), CV_16S), out;
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    // Works in 16 bits so values past 255 or below 0 survive the added noise and clip only at the
    // end; 240 at gain 1.1 stays 264 until then.
    moved.convertTo(moved, CV_16S, gain, offset);
    cv::add(moved, noise, moved);
    moved.convertTo(out, CV_8U);
    return out;
}

cv::Mat SceneGenerator::Template(int index) const
{
    // Unmoved and unlit, with sigma 3 noise seeded apart from Frame's.
    cv::RNG rng(seed_ * 31 + unsigned(index) + 7);
    return finish(base_, {0, 0}, 0, 1.0, 0, rng);
}

SceneFrame SceneGenerator::Frame(int index, double maxAngle) const
{
    cv::RNG rng(seed_ * 1000003u + unsigned(index));
    SceneFrame f;
    cv::Mat img = base_.clone();
    // Drawn on top of the blob from construction, at a place that changes with the index.
    paint(img, ignored_, false, rng); // the ignored part changes in every frame
    if (index % 2 == 1) {
        // Index 5 is step 2, so it takes defectable_[2] = 3, the polygon.
        f.defectRegion = defectable_[(index / 2) % defectable_.size()];
        paint(img, f.defectRegion, true, rng);
    }
    // After painting, the draws are move y, move x, angle, gain, offset, then the noise inside
    // finish.
    const double moveY = rng.uniform(-15.0, 15.0);
    f.move = cv::Point2d(rng.uniform(-15.0, 15.0), moveY);
    f.angle = maxAngle > 0 ? rng.uniform(-maxAngle, maxAngle) : 0.0;
    const double gain = rng.uniform(0.9, 1.1), offset = rng.uniform(-10.0, 10.0);
    f.image = finish(img, f.move, f.angle, gain, offset, rng);
    return f;
}
