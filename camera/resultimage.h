#pragma once
// The annotated NG and OK result image, in two halves: what it is made of is
// taken on the GUI thread when the verdict asks for it (the judged frame,
// shared, and the painter calls of the verdict, regions, boxes and labels,
// small values), and the image is composed from that anywhere, later: the
// next judgement, the editor or the settings may change the view meanwhile.
#include "camera/viewdecor.h"

#include <QString>
#include <cstddef>
#include <opencv2/core.hpp>

struct ResultImageSketch {
    cv::Mat frame;  // the judged frame, shared: it is never written once judged
    int width = 0;  // the working image size when taken
    int height = 0;
    ViewDecor decor; // drawn over the frame, in image coordinates
    // Why no image can be made of it (no judged frame, no regions), else empty.
    QString unusable;
};

// A frame of width x height into RGB32 rows of outStride bytes: colour
// frames are copied, grey ones widened; a frame of any other size is black.
void frameToRGB32(const cv::Mat& frame, int width, int height, uchar* out, size_t outStride);

// The image of the sketch into `out` (width x height x 4 bytes, RGB32): the
// frame, then the decor played over it.
void composeResultImage(const ResultImageSketch& sketch, uchar* out);

// The decor played over an RGB32 image of width x height held in `rgb32`.
void drawOnResultImage(const ViewDecor& decor, uchar* rgb32, int width, int height);

// The bytes of result images composed on the application's main thread
// since the process began (the cycle's verdicts compose none there).
long long resultImageBytesOnMainThread();
