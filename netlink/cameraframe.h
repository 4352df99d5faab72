#pragma once
// The camera images of the shared video. The GUI thread, which runs the
// machine cycle, only hands over each camera's newest frame (by reference,
// or one copy of a buffer it keeps writing) with the few marks shown over
// it; the date stamp, the widening to 32 bits, the marks, the conversion to
// I420 and the copy into the segment run on the link's video thread. A frame
// that comes while the camera's last one is still being written, or while
// the client holds the frame, is dropped, never waited for.
#include "netlink/screenframe.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

// What a camera's shared frame shows.
struct CameraPicture {
    // Grey (CV_8UC1) or 32-bit blue, green, red, x (CV_8UC4), at least the
    // frame's size; only read.
    cv::Mat frame;
    // Pixels of `box` (frame coordinates) whose byte in `mask` (box-sized)
    // is set take `colour` (0xAARRGGBB), in this order.
    struct Mark {
        cv::Rect box;
        cv::Mat mask;
        quint32 colour = 0;
    };
    std::vector<Mark> marks;
    QString stamp; // the time, right-aligned in the bottom 100 rows
};

class CameraFrameWriter {
public:
    using Outcome = ScreenFrameWriter::Outcome;
    using Target = ScreenFrameWriter::Target;

    // `report` is told of every frame handed over, on the writer's thread.
    explicit CameraFrameWriter(std::function<void(int id, Outcome, const QString& why)> report);
    // Finishes the frames being written and ends the thread.
    ~CameraFrameWriter();
    CameraFrameWriter(const CameraFrameWriter&) = delete;
    CameraFrameWriter& operator=(const CameraFrameWriter&) = delete;

    // The picture of frame id to fill, or nullptr while its last one is
    // still being written (the tick then drops it).
    CameraPicture* idlePicture(int id);
    // A buffer of the frame id that the GUI thread may copy a frame into
    // (kept from tick to tick, so no allocation per frame); only while
    // idlePicture(id) is not null.
    cv::Mat& copyBuffer(int id);
    // Hands the filled picture of id over, for the connection `epoch`.
    void submit(int id, const Target& target, quint64 epoch);
    // Until every frame handed over is done.
    void waitIdle();

    // As ScreenFrameWriter::newConnection.
    std::unique_lock<std::mutex> newConnection();
    quint64 epoch() const { return epoch_.load(); }

    // A frame buffer handed over and not read yet: the cycle must not write
    // its next frame into it.
    bool holds(const uchar* data) const;

    quint64 written() const { return written_.load(); }
    quint64 dropped() const { return dropped_.load(); }
    void countDropped() { ++dropped_; }

private:
    struct Slot {
        bool busy = false; // handed over and not yet done
        CameraPicture picture;
        Target target;
        quint64 epoch = 0;
        cv::Mat copy;  // the GUI thread's copy buffer
        cv::Mat bgra;  // the writer's
        cv::Mat i420;  // the writer's
    };
    void run();
    Outcome write(Slot& slot, QString* why);
    // A grey frame into slot.i420; why is set on a failure.
    void writeGrey(Slot& slot, QString* why);
    // The marks and the stamp over rows top .. of a frame frameHeight high.
    static void drawOver(const CameraPicture& p, cv::Mat& bgra, int top, int frameHeight);

    std::function<void(int, Outcome, const QString&)> report_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool stopping_ = false;
    std::map<int, Slot> slots_; // made on the GUI thread, under lock_
    std::mutex frameLock_;      // a semaphore's take to its give
    std::atomic<quint64> epoch_{0};
    std::atomic<quint64> written_{0};
    std::atomic<quint64> dropped_{0};
    cv::Mat lut_;      // the writer's: Y of each grey
    uchar neutral_ = 128; // U and V of a grey
    std::thread thread_;
};
