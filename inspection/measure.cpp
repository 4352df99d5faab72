/*
 * Turns a region's grey image into a mask of selected pixels and measures the blobs in it, using
 * the same steps for a judgement and for the editor's preview. GreyRange maps a method's stored
 * values to an inclusive grey band. GreySelect thresholds by that band, ANDs the region mask and,
 * for white num, closes the result. OpenAndMeasure opens the mask and then counts, sums and boxes
 * its external contours. DirectionBlobs binarises by Otsu's level and flags each blob by where the
 * uncovered part of its box lies.
 */
#include "inspection/measure.h"

#include "inspection/cammersingleton.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace measure {

bool GreyRange(int method, int minSize, int sens, int* lower, int* upper)
{
    switch (method) {
    case MethodSpot: {
        // Spot packs two grey levels into minSize, in the low byte and the next byte, in either
        // order: minSize 0x3210 gives a = 16 and b = 50, so the band is 16..50.
        const int a = minSize & 0xFF, b = (minSize >> 8) & 0xFF;
        *lower = std::min(a, b);
        *upper = std::max(a, b);
        return true;
    }
    case MethodBlackArea:
        *lower = 0;
        *upper = sens & 0xFF;
        return true;
    case MethodWhiteArea:
    case MethodWhiteNum:
        *lower = sens & 0xFF;
        *upper = 255;
        return true;
    default:
        // Other methods leave lower and upper unwritten, so callers must check the result before
        // using them.
        return false;
    }
}

namespace {

// Elliptic k x k element; a kernel larger than 2 (w + h) + 1 covers the whole
// box from any pixel, so it gives the same result as any larger one and caps
// the cost of absurd stored sizes.
cv::Mat ellipse(int k, cv::Size box)
{
    // A k of 0 or below becomes 1. A 10 x 20 box caps k at 61.
    k = std::max(1, std::min(k, 2 * (box.width + box.height) + 1));
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
}

} // namespace

bool GreySelect(int method, const cv::Mat& g, const cv::Mat& r, int minSize, int sens, cv::Mat& z2)
{
    int lower, upper;
    if (!GreyRange(method, minSize, sens, &lower, &upper))
        return false;
    cv::inRange(g, cv::Scalar(lower), cv::Scalar(upper), z2);
    // r must match z2's size and be 8-bit single channel, as bitwise_and requires.
    cv::bitwise_and(z2, r, z2);
    if (method == MethodWhiteNum)
        cv::morphologyEx(z2, z2, cv::MORPH_CLOSE, ellipse(std::max(minSize, 1), z2.size()));
    return true;
}

Blobs OpenAndMeasure(const cv::Mat& z2, int k, int maxBoxes, const cv::Mat& into)
{
    Blobs b;
    // A buffer that shares z2's data is refused, because the opening would otherwise overwrite the
    // caller's z2.
    if (into.size() == z2.size() && into.type() == z2.type() && into.data != z2.data)
        b.found = into;
    cv::morphologyEx(z2, b.found, cv::MORPH_OPEN, ellipse(k, z2.size()));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(b.found, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (const auto& c : contours) {
        // The sum is truncated at each step: two contours of area 2.5 give 2, then 4.
        b.area = int(b.area + cv::contourArea(c));
        ++b.count;
        // count goes on past maxBoxes; only the list of boxes stops growing.
        if (int(b.boxes.size()) < maxBoxes)
            b.boxes.push_back(cv::boundingRect(c));
    }
    return b;
}

std::vector<DirectionBlob> DirectionBlobs(const cv::Mat& g, int lower, int upper, int side, const cv::Mat& inView)
{
    // Swapping lets reversed bounds select the same blobs.
    if (upper < lower)
        std::swap(lower, upper);
    cv::Mat z2;
    if (inView.empty()) {
        // Without a view mask, Otsu's level is taken over every pixel of g.
        cv::threshold(g, z2, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    } else {
        // Otsu's level of the pixels in view only.
        std::vector<uchar> seen;
        for (int y = 0; y < g.rows; ++y) {
            const uchar* gr = g.ptr<uchar>(y);
            const uchar* vr = inView.ptr<uchar>(y);
            for (int x = 0; x < g.cols; ++x)
                if (vr[x])
                    seen.push_back(gr[x]);
        }
        // When no pixel is in view, there is no level to take and so no blobs.
        if (seen.empty())
            return {};
        // The header wraps seen without copying it, and is used only while seen lives.
        const cv::Mat row(1, int(seen.size()), CV_8UC1, seen.data());
        cv::Mat unused;
        // Only the returned Otsu level is wanted; the binarised row is thrown away.
        const double level = cv::threshold(row, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        cv::threshold(g, z2, level, 255, cv::THRESH_BINARY);
        cv::bitwise_and(z2, inView, z2);
    }
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(z2, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<DirectionBlob> out;
    for (auto& c : contours) {
        const double area = cv::contourArea(c);
        // The bounds are strict: a blob whose area equals lower or upper is dropped.
        if (!(area > lower && area < upper))
            continue;
        DirectionBlob blob{std::move(c), {}, false};
        blob.box = cv::boundingRect(blob.contour);
        // The part of the box the blob leaves uncovered, and where its weight lies.
        cv::Mat own(blob.box.size(), CV_8UC1, cv::Scalar(0));
        const std::vector<std::vector<cv::Point>> one{blob.contour};
        // The offset of -box.tl() draws the contour in the box's own coordinates, so it fits the
        // box-sized mask.
        cv::drawContours(own, one, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), INT_MAX,
                         -blob.box.tl());
        cv::bitwise_not(own, own);
        const cv::Moments m = cv::moments(own, true);
        // m00 is 0 when the blob covers its whole box; such a blob stays unflagged.
        if (m.m00 != 0) {
            const int cx = int(std::nearbyint(m.m10 / m.m00));
            const int half = blob.box.width / 2;
            // For a box 10 wide, half is 5; a centroid at x 7 flags the blob for side 0. Any other
            // side value flags nothing.
            blob.flagged = (side == 0 && cx > half) || (side == 1 && cx < half);
        }
        out.push_back(std::move(blob));
    }
    return out;
}

} // namespace measure
