/*
 * Runs one background thread that turns each camera's handed-over picture into an I420 frame and
 * copies it into the shared video segment. The GUI thread asks idlePicture for a slot's picture
 * and fills it; submit then marks the slot busy and wakes the thread. While a slot is busy,
 * idlePicture returns null and submit ignores the call, so the slot's fields belong to the writer
 * alone. run takes the lowest busy id, calls write, reports the outcome and empties the slot. The
 * source frame is released under lock_ as soon as it has been read, and from then on holds no
 * longer names that buffer; newConnection's epoch and frameLock_ keep a frame meant for an earlier
 * connection out of the segment.
 */
#include "netlink/cameraframe.h"
#include "platform/threadpriority.h"

#include "netlink/sharedvideo.h"
#include "platform/background.h"
#include "platform/tsanhandover.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <pthread.h>

CameraFrameWriter::CameraFrameWriter(std::function<void(int, Outcome, const QString&)> report)
    : report_(std::move(report))
{
    // thread_ is started last, after report_ and every other member are set up, since run reads
    // them at once.
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "cameravideo");
}

// Frames already busy are still written: run's wait picks a busy slot before it looks at
// stopping_, and returns only when none is left. From here on idlePicture and submit refuse new
// frames.
CameraFrameWriter::~CameraFrameWriter()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// slots_[id] makes the slot on first use, under lock_. A nullptr for a busy slot is the drop: the
// GUI thread fills nothing and waits for nothing.
CameraPicture* CameraFrameWriter::idlePicture(int id)
{
    std::lock_guard<std::mutex> hold(lock_);
    Slot& s = slots_[id];
    return s.busy || stopping_ ? nullptr : &s.picture;
}

// There is no busy check here; the caller writes into copy only while idlePicture(id) is not null,
// and the writer never touches copy.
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
        // A submit for a busy slot, or during stopping, is ignored without a report, so the
        // picture is neither written nor counted.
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
    // run notifies idle_ after each frame. This returns at once when no slot is busy.
    idle_.wait(hold, [this] {
        for (const auto& s : slots_)
            if (s.second.busy)
                return false;
        return true;
    });
}

std::unique_lock<std::mutex> CameraFrameWriter::newConnection()
{
    // The caller holds frameLock_ until it releases the returned lock, so no copy into the segment
    // runs meanwhile. The raised epoch_ makes every frame submitted before it come back Stale.
    std::unique_lock<std::mutex> hold(frameLock_);
    ++epoch_;
    return hold;
}

bool CameraFrameWriter::holds(const uchar* data) const
{
    if (!data)
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    // After write releases the picture's frame its data is null, so the buffer stops being held
    // even while the slot is still busy converting.
    for (const auto& s : slots_)
        if (s.second.busy && s.second.picture.frame.data == data)
            return true;
    return false;
}

void CameraFrameWriter::run()
{
    platform::becomeBackgroundThread("cameravideo");
    for (;;) {
        int id = 0;
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            // Takes the first busy slot in map order, which is the lowest id. stopping_ ends the
            // wait only when nothing is busy.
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
        // why starts empty for each frame; writeGrey's failure test in write depends on that.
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
            // The picture is cleared under lock_ before busy drops, so idlePicture never hands out
            // a picture that is still being emptied.
            std::lock_guard<std::mutex> hold(lock_);
            slot->picture.frame.release();
            slot->picture.marks.clear();
            slot->busy = false;
        }
        idle_.notify_all();
    }
}

// Each mark is clipped to the band's rows and width, and a mask that is not one byte per pixel of
// its box is skipped. Example: a band with top 100 and 4 rows covers frame rows 100..103; a mark
// with box y 98 and height 4 paints rows 100 and 101 from mask rows 2 and 3.
void CameraFrameWriter::drawOver(const CameraPicture& p, cv::Mat& bgra, int top, int frameHeight)
{
    // bgra holds frame rows top .. top + bgra.rows - 1.
    const cv::Rect rows(0, top, bgra.cols, bgra.rows);
    for (const CameraPicture::Mark& m : p.marks) {
        const cv::Rect box = m.box & rows;
        if (box.empty() || m.mask.type() != CV_8UC1 || m.mask.cols != m.box.width || m.mask.rows != m.box.height)
            continue;
        for (int y = box.y; y < box.y + box.height; ++y) {
            const uchar* on = m.mask.ptr(y - m.box.y) + (box.x - m.box.x);
            auto* px = bgra.ptr<quint32>(y - top) + box.x;
            for (int x = 0; x < box.width; ++x)
                if (on[x])
                    px[x] = m.colour;
        }
    }
    if (p.stamp.isEmpty())
        return;
    // The QImage wraps the band's own bytes, so the text lands in bgra. translate(0, -top) lets
    // the rectangle be given in frame rows, and whatever falls outside the band is clipped.
    QImage picture(bgra.data, bgra.cols, bgra.rows, int(bgra.step), QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.translate(0, -top);
    painter.setPen(Qt::green);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPointSize(50);
    painter.setFont(font);
    painter.drawText(QRect(QPoint(0, frameHeight - 100), QPoint(bgra.cols - 1, frameHeight - 1)),
                     Qt::AlignRight | Qt::AlignVCenter, p.stamp);
}

void CameraFrameWriter::writeGrey(Slot& s, QString* why)
{
    // A grey pixel's Y depends on its grey alone and its U and V are
    // neutral: a table gives the Y plane, and only the rows under a mark or
    // the time stamp are widened and converted whole.
    const Target& t = s.target;
    CameraPicture& p = s.picture;
    // Built once. Each grey fills a 2x2 block so the conversion gives it a whole chroma sample.
    // out has 3 rows of 512: Y in rows 0-1 and U from row 2, so row 0, column 2g holds the Y of
    // grey g.
    if (lut_.empty()) {
        cv::Mat greys(2, 512, CV_8UC4), out;
        for (int g = 0; g < 256; ++g)
            greys(cv::Rect(2 * g, 0, 2, 2)).setTo(cv::Scalar(g, g, g, 255));
        cv::cvtColor(greys, out, cv::COLOR_BGRA2YUV_I420);
        lut_.create(1, 256, CV_8UC1);
        for (int g = 0; g < 256; ++g)
            lut_.at<uchar>(0, g) = out.at<uchar>(0, 2 * g);
        neutral_ = out.at<uchar>(2, 0); // the U of a grey
    }
    const int W = t.width, H = t.height;
    const cv::Mat grey = p.frame(cv::Rect(0, 0, W, H));
    // yPlane points into s.i420, so LUT writes the Y plane in place.
    cv::Mat yPlane(H, W, CV_8UC1, s.i420.data);
    cv::LUT(grey, lut_, yPlane);
    // The U and V planes together take W*H/2 bytes. Every row pair not redrawn below keeps the
    // neutral value.
    std::memset(s.i420.data + size_t(W) * size_t(H), neutral_, size_t(W) * size_t(H) / 2);
    // The row pairs that need colour.
    std::vector<char> coloured(size_t(H / 2), 0);
    // One chroma row covers two frame rows. Example: rows [5, 9) mark pairs 2 to 4, which are rows
    // 4 to 9.
    auto mark = [&](int from, int to) { // rows [from, to)
        for (int pr = std::max(0, from / 2); pr < std::min(H / 2, (to + 1) / 2); ++pr)
            coloured[size_t(pr)] = 1;
    };
    if (!p.stamp.isEmpty())
        mark(H - 100, H);
    for (const CameraPicture::Mark& m : p.marks)
        mark(m.box.y, m.box.y + m.box.height);
    // Adjacent coloured pairs join into one band, so the stamp's rows, marked together, are always
    // drawn in a single band and the text is never split.
    for (int pr = 0; pr < H / 2;) {
        if (!coloured[size_t(pr)]) {
            ++pr;
            continue;
        }
        int end = pr;
        while (end < H / 2 && coloured[size_t(end)])
            ++end;
        const int top = 2 * pr, rows = 2 * (end - pr);
        cv::cvtColor(grey.rowRange(top, top + rows), s.bgra, cv::COLOR_GRAY2BGRA);
        drawOver(p, s.bgra, top, H);
        cv::Mat band;
        cv::cvtColor(s.bgra, band, cv::COLOR_BGRA2YUV_I420);
        if (band.total() != size_t(W) * size_t(rows) * 3 / 2) {
            *why = QStringLiteral("conversion to I420 gave another size");
            return;
        }
        // The band's planes into the frame's: Y rows, then its U and V rows.
        const size_t quarter = size_t(W / 2) * size_t(rows / 2);
        std::memcpy(s.i420.data + size_t(top) * size_t(W), band.data, size_t(W) * size_t(rows));
        std::memcpy(s.i420.data + size_t(W) * size_t(H) + size_t(pr) * size_t(W / 2),
                    band.data + size_t(W) * size_t(rows), quarter);
        std::memcpy(s.i420.data + size_t(W) * size_t(H) * 5 / 4 + size_t(pr) * size_t(W / 2),
                    band.data + size_t(W) * size_t(rows) + quarter, quarter);
        pr = end;
    }
    // Read: the cycle may write its next frame into that buffer again.
    TSAN_HANDOVER_READS_BLOCK(p.frame); // read until here
    // Releasing under lock_ is what makes holds stop reporting this buffer to the GUI thread.
    std::lock_guard<std::mutex> hold(lock_);
    p.frame.release();
}

CameraFrameWriter::Outcome CameraFrameWriter::write(Slot& s, QString* why)
{
    const Target& t = s.target;
    CameraPicture& p = s.picture;
    TSAN_HANDOVER_READS_BLOCK(p.frame); // read inside OpenCV below
    const int type = p.frame.type();
    // I420 needs width*height*3/2 bytes. Example: 640 x 480 needs size 460800 and a picture at
    // least that big; anything else fails with both sizes in why.
    if (!t.addr || !t.sem || t.width <= 0 || t.height <= 0 || t.size != t.width * t.height * 3 / 2 ||
        p.frame.cols < t.width || p.frame.rows < t.height || (type != CV_8UC1 && type != CV_8UC4)) {
        *why = QStringLiteral("a picture of %1 x %2 for a frame of %3 x %4")
                   .arg(p.frame.cols).arg(p.frame.rows).arg(t.width).arg(t.height);
        return Outcome::Failed;
    }
    const cv::Rect whole(0, 0, t.width, t.height);
    // Allocated once per size and then reused. i420 keeps the address so a reallocation by
    // cvtColor can be seen below.
    s.i420.create(t.height * 3 / 2, t.width, CV_8UC1);
    uchar* const i420 = s.i420.data;
    if (type == CV_8UC1) {
        writeGrey(s, why);
        if (!why->isEmpty())
            return Outcome::Failed;
    } else {
        // The colour picture is copied out first, so its buffer is released before the drawing and
        // the conversion run.
        p.frame(whole).copyTo(s.bgra);
        {
            // Read: the cycle may write its next frame into that buffer again.
            TSAN_HANDOVER_READS_BLOCK(p.frame); // read until here
            std::lock_guard<std::mutex> hold(lock_);
            p.frame.release();
        }
        drawOver(p, s.bgra, 0, t.height);
        cv::cvtColor(s.bgra, s.i420, cv::COLOR_BGRA2YUV_I420);
    }
    // A changed address or total means the conversion produced another buffer, whose bytes are not
    // copied into the segment.
    if (s.i420.data != i420 || s.i420.total() != size_t(t.size)) {
        *why = QStringLiteral("conversion to I420 gave another size");
        return Outcome::Failed;
    }
    // Only the copy runs under the semaphore, and only while the connection
    // is the one the picture was taken for.
    std::lock_guard<std::mutex> hold(frameLock_);
    // A frame submitted before the latest newConnection is Stale and is never copied.
    if (s.epoch != epoch_.load())
        return Outcome::Stale;
    // When P_sem(kWaitMs) fails, the frame is reported Held and dropped, not retried.
    if (!t.sem->P_sem(CNT_Semaphore::kWaitMs))
        return Outcome::Held;
    std::memcpy(t.addr, s.i420.data, size_t(t.size));
    t.sem->V_sem();
    return Outcome::Written;
}
