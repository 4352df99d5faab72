#include "netlink/screenframe.h"
#include "platform/threadpriority.h"

#include "netlink/sharedvideo.h"
#include "platform/background.h"

#include <algorithm>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <pthread.h>

namespace screenframe {

bool copyArea(const QImage& shown, const QPoint& topLeft, int width, int height, ShownPixels* into)
{
    // 8-bit indexed or 1-bit pictures would need their colour table; a
    // window's composed picture is never one.
    if (shown.isNull() || width <= 0 || height <= 0 || shown.depth() % 8 != 0 || shown.colorCount() > 0)
        return false;
    const QRect wanted(topLeft, QSize(width, height));
    const QRect part = wanted.intersected(shown.rect());
    if (part.isEmpty())
        return false;
    const int pixelBytes = shown.depth() / 8;
    const int stride = width * pixelBytes;
    const size_t total = size_t(stride) * size_t(height);
    if (into->bytes.size() != total)
        into->bytes.assign(total, 0);
    else if (part != wanted)
        std::fill(into->bytes.begin(), into->bytes.end(), 0);
    into->format = shown.format();
    into->width = width;
    into->height = height;
    into->stride = stride;
    // Read through the const picture only: a write access would detach the
    // window's own picture from the screen it is shown on.
    const size_t rowBytes = size_t(part.width()) * size_t(pixelBytes);
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uchar* from = shown.constScanLine(y) + size_t(part.left()) * size_t(pixelBytes);
        uchar* to = into->bytes.data() + size_t(y - wanted.top()) * size_t(stride)
            + size_t(part.left() - wanted.left()) * size_t(pixelBytes);
        std::memcpy(to, from, rowBytes);
    }
    return true;
}

} // namespace screenframe

ScreenFrameWriter::ScreenFrameWriter(std::function<void(Outcome, const QString&)> report)
    : report_(std::move(report))
{
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "screenvideo");
}

ScreenFrameWriter::~ScreenFrameWriter()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

ShownPixels* ScreenFrameWriter::idleBuffer()
{
    std::lock_guard<std::mutex> hold(lock_);
    return busy_ || stopping_ ? nullptr : &pixels_;
}

void ScreenFrameWriter::submit(const Target& target, quint64 epoch)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (busy_ || stopping_)
            return;
        target_ = target;
        jobEpoch_ = epoch;
        busy_ = true;
    }
    wake_.notify_all();
}

void ScreenFrameWriter::waitIdle()
{
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [this] { return !busy_; });
}

std::unique_lock<std::mutex> ScreenFrameWriter::newConnection()
{
    std::unique_lock<std::mutex> hold(frameLock_);
    ++epoch_;
    return hold;
}

void ScreenFrameWriter::run()
{
    platform::becomeBackgroundThread("screenvideo");
    for (;;) {
        Target target;
        quint64 epoch = 0;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return busy_ || stopping_; });
            if (!busy_)
                return; // stopping with nothing handed over
            target = target_;
            epoch = jobEpoch_;
        }
        QString why;
        Outcome outcome = Outcome::Failed;
        // Nothing may leave the thread: the process would end with the
        // board's outputs as they are. A throw is this frame's failure.
        try {
            outcome = write(target, epoch, &why);
        } catch (...) {
            outcome = Outcome::Failed;
            why = platform::detail::describeCurrentException();
        }
        if (outcome == Outcome::Written)
            ++written_;
        if (report_)
            report_(outcome, why);
        {
            std::lock_guard<std::mutex> hold(lock_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

ScreenFrameWriter::Outcome ScreenFrameWriter::write(const Target& t, quint64 epoch, QString* why)
{
    const ShownPixels& p = pixels_;
    if (!t.addr || !t.sem || p.width != t.width || p.height != t.height || t.size != t.width * t.height * 3 / 2) {
        *why = QStringLiteral("%1 x %2 shown for a frame of %3 x %4").arg(p.width).arg(p.height).arg(t.width).arg(t.height);
        return Outcome::Failed;
    }
    QImage converted;
    cv::Mat bgra;
    switch (p.format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // Blue, green, red, alpha in memory: what the I420 conversion reads.
        bgra = cv::Mat(p.height, p.width, CV_8UC4, const_cast<uchar*>(p.bytes.data()), size_t(p.stride));
        break;
    default:
        converted = QImage(p.bytes.data(), p.width, p.height, p.stride, p.format).convertToFormat(QImage::Format_RGB32);
        if (converted.isNull()) {
            *why = QStringLiteral("pixels of format %1 not converted").arg(int(p.format));
            return Outcome::Failed;
        }
        bgra = cv::Mat(p.height, p.width, CV_8UC4, const_cast<uchar*>(converted.constBits()),
                       size_t(converted.bytesPerLine()));
        break;
    }
    i420_.resize(size_t(t.size));
    cv::Mat out(t.height * 3 / 2, t.width, CV_8UC1, i420_.data());
    cv::cvtColor(bgra, out, cv::COLOR_BGRA2YUV_I420);
    if (out.data != i420_.data()) {
        *why = QStringLiteral("conversion to I420 gave another size");
        return Outcome::Failed;
    }
    // Only the copy runs under the semaphore, so the client waits for a
    // memory copy at most; and only while the connection is the one the
    // picture was taken for.
    std::lock_guard<std::mutex> hold(frameLock_);
    if (epoch != epoch_.load())
        return Outcome::Stale;
    if (!t.sem->P_sem(CNT_Semaphore::kWaitMs))
        return Outcome::Held;
    std::memcpy(t.addr, i420_.data(), size_t(t.size));
    t.sem->V_sem();
    return Outcome::Written;
}
