/*
 * Turns a result-image sketch into RGB32 pixels. frameToRGB32 lays the judged frame into the
 * buffer row by row, then drawOnResultImage wraps that same buffer in a QImage and replays the
 * decor over it. composeResultImage runs both in that order, and when it runs on the application's
 * main thread it adds the bytes it composes to a process-wide counter.
 */
#include "camera/resultimage.h"

#include "platform/vision/vision.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
std::atomic<long long> gMainThreadBytes{0};
} // namespace

long long resultImageBytesOnMainThread() { return gMainThreadBytes.load(); }

void frameToRGB32(const cv::Mat& frame, int width, int height, uchar* out, size_t outStride)
{
    const int W = std::max(0, width), H = std::max(0, height);
    const size_t pixels = size_t(W) * size_t(H);
    const size_t len = frame.total() * frame.elemSize();
    for (int y = 0; y < H; ++y) {
        uchar* row = out + size_t(y) * outStride;
        // The case is chosen by frame size. For a 4x2 image, a continuous 32-byte frame is copied,
        // an 8-byte one is widened from grey, and anything else is blacked out; only W*4 bytes of
        // each outStride row are written.
        if (pixels > 0 && len == pixels * 4 && frame.isContinuous())
            std::memcpy(row, frame.data + size_t(y) * size_t(W) * 4, size_t(W) * 4);
        else if (pixels > 0 && len == pixels && frame.isContinuous())
            Gray2RGBA(frame.data + size_t(y) * size_t(W), row, W, 1);
        else
            std::memset(row, 0, size_t(W) * 4);
    }
}

void composeResultImage(const ResultImageSketch& sketch, uchar* out)
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object nothing is counted; a 640x480 sketch adds 1,228,800.
    if (app && QThread::currentThread() == app->thread())
        gMainThreadBytes += (long long)std::max(0, sketch.width) * std::max(0, sketch.height) * 4;
    frameToRGB32(sketch.frame, sketch.width, sketch.height, out, size_t(std::max(0, sketch.width)) * 4);
    drawOnResultImage(sketch.decor, out, sketch.width, sketch.height);
}

void drawOnResultImage(const ViewDecor& decor, uchar* rgb32, int width, int height)
{
    if (!rgb32 || width <= 0 || height <= 0)
        return;
    // Wrapped, not copied: the painting lands in the caller's buffer.
    QImage img(rgb32, width, height, width * 4, QImage::Format_RGB32);
    QPainter p(&img);
    decor.play(p);
}
