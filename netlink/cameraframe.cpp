#include "netlink/cameraframe.h"

#include "netlink/sharedvideo.h"
#include "platform/background.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <pthread.h>

CameraFrameWriter::CameraFrameWriter(std::function<void(int, Outcome, const QString&)> report)
    : report_(std::move(report))
{
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "cameravideo");
}

CameraFrameWriter::~CameraFrameWriter()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

CameraPicture* CameraFrameWriter::idlePicture(int id)
{
    std::lock_guard<std::mutex> hold(lock_);
    Slot& s = slots_[id];
    return s.busy || stopping_ ? nullptr : &s.picture;
}

cv::Mat& CameraFrameWriter::copyBuffer(int id)
{
    std::lock_guard<std::mutex> hold(lock_);
    return slots_[id].copy;
}

void CameraFrameWriter::submit(int id, const Target& target, quint64 epoch)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        Slot& s = slots_[id];
        if (s.busy || stopping_)
            return;
        s.target = target;
        s.epoch = epoch;
        s.busy = true;
    }
    wake_.notify_all();
}

void CameraFrameWriter::waitIdle()
{
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [this] {
        for (const auto& s : slots_)
            if (s.second.busy)
                return false;
        return true;
    });
}

std::unique_lock<std::mutex> CameraFrameWriter::newConnection()
{
    std::unique_lock<std::mutex> hold(frameLock_);
    ++epoch_;
    return hold;
}

bool CameraFrameWriter::holds(const uchar* data) const
{
    if (!data)
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& s : slots_)
        if (s.second.busy && s.second.picture.frame.data == data)
            return true;
    return false;
}

void CameraFrameWriter::run()
{
    for (;;) {
        int id = 0;
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] {
                for (auto& s : slots_)
                    if (s.second.busy) {
                        id = s.first;
                        slot = &s.second;
                        return true;
                    }
                return stopping_;
            });
            if (!slot)
                return; // stopping with nothing handed over
        }
        QString why;
        Outcome outcome = Outcome::Failed;
        // Nothing may leave the thread: the process would end with the
        // board's outputs as they are. A throw is this frame's failure.
        try {
            outcome = write(*slot, &why);
        } catch (...) {
            outcome = Outcome::Failed;
            why = platform::detail::describeCurrentException();
        }
        if (outcome == Outcome::Written)
            ++written_;
        if (report_)
            report_(id, outcome, why);
        {
            std::lock_guard<std::mutex> hold(lock_);
            slot->picture.frame.release();
            slot->picture.marks.clear();
            slot->busy = false;
        }
        idle_.notify_all();
    }
}

CameraFrameWriter::Outcome CameraFrameWriter::write(Slot& s, QString* why)
{
    const Target& t = s.target;
    CameraPicture& p = s.picture;
    const int type = p.frame.type();
    if (!t.addr || !t.sem || t.width <= 0 || t.height <= 0 || t.size != t.width * t.height * 3 / 2 ||
        p.frame.cols < t.width || p.frame.rows < t.height || (type != CV_8UC1 && type != CV_8UC4)) {
        *why = QStringLiteral("a picture of %1 x %2 for a frame of %3 x %4")
                   .arg(p.frame.cols).arg(p.frame.rows).arg(t.width).arg(t.height);
        return Outcome::Failed;
    }
    const cv::Rect whole(0, 0, t.width, t.height);
    if (type == CV_8UC1)
        cv::cvtColor(p.frame(whole), s.bgra, cv::COLOR_GRAY2BGRA);
    else
        p.frame(whole).copyTo(s.bgra);
    {
        // Read: the cycle may write its next frame into that buffer again.
        std::lock_guard<std::mutex> hold(lock_);
        p.frame.release();
    }
    for (const CameraPicture::Mark& m : p.marks) {
        const cv::Rect box = m.box & whole;
        if (box.empty() || m.mask.type() != CV_8UC1 || m.mask.cols != m.box.width || m.mask.rows != m.box.height)
            continue;
        for (int y = box.y; y < box.y + box.height; ++y) {
            const uchar* on = m.mask.ptr(y - m.box.y) + (box.x - m.box.x);
            auto* px = s.bgra.ptr<quint32>(y) + box.x;
            for (int x = 0; x < box.width; ++x)
                if (on[x])
                    px[x] = m.colour;
        }
    }
    if (!p.stamp.isEmpty()) {
        QImage picture(s.bgra.data, t.width, t.height, int(s.bgra.step), QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.setPen(Qt::green);
        QFont font(QStringLiteral("wqy-microhei"));
        font.setPointSize(50);
        painter.setFont(font);
        painter.drawText(QRect(QPoint(0, t.height - 100), QPoint(t.width - 1, t.height - 1)),
                         Qt::AlignRight | Qt::AlignVCenter, p.stamp);
    }
    s.i420.create(t.height * 3 / 2, t.width, CV_8UC1);
    uchar* const i420 = s.i420.data;
    cv::cvtColor(s.bgra, s.i420, cv::COLOR_BGRA2YUV_I420);
    if (s.i420.data != i420 || s.i420.total() != size_t(t.size)) {
        *why = QStringLiteral("conversion to I420 gave another size");
        return Outcome::Failed;
    }
    // Only the copy runs under the semaphore, and only while the connection
    // is the one the picture was taken for.
    std::lock_guard<std::mutex> hold(frameLock_);
    if (s.epoch != epoch_.load())
        return Outcome::Stale;
    if (!t.sem->P_sem(CNT_Semaphore::kWaitMs))
        return Outcome::Held;
    std::memcpy(t.addr, s.i420.data, size_t(t.size));
    t.sem->V_sem();
    return Outcome::Written;
}
