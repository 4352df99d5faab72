#pragma once
// The screen image of the shared video. The GUI thread, which runs the
// machine cycle, only copies the pixels the window already shows (its
// composed picture, never painted again for this); the conversion to I420
// and the copy into the shared segment run on a thread of their own. A frame
// comes while the last one is still being written, or while the client holds
// the frame: it is dropped, never waited for.
#include <QImage>
#include <QRect>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CNT_Semaphore;

// Pixels as shown, copied row by row in the picture's own format.
struct ShownPixels {
    QImage::Format format = QImage::Format_Invalid;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row in `bytes`
    std::vector<uchar> bytes; // kept from frame to frame: no allocation per tick
};

namespace screenframe {

// Copies width x height pixels of `shown` from `topLeft` on (device pixels)
// into `into`; what lies outside the picture stays black. False when the
// picture is empty or nothing of that area lies in it.
bool copyArea(const QImage& shown, const QPoint& topLeft, int width, int height, ShownPixels* into);

} // namespace screenframe

class ScreenFrameWriter {
public:
    enum class Outcome { Written, Held, Stale, Failed };

    // Where a frame goes: the segment of width x height in I420 (size bytes)
    // and its semaphore.
    struct Target {
        void* addr = nullptr;
        CNT_Semaphore* sem = nullptr;
        int width = 0;
        int height = 0;
        int size = 0;
    };

    // `report` is told of every frame handed over, on the writer's thread.
    explicit ScreenFrameWriter(std::function<void(Outcome, const QString& why)> report);
    // Finishes the frame being written and ends the thread.
    ~ScreenFrameWriter();
    ScreenFrameWriter(const ScreenFrameWriter&) = delete;
    ScreenFrameWriter& operator=(const ScreenFrameWriter&) = delete;

    // The buffer to fill, or nullptr while the last frame is still being
    // written (the tick then drops its frame).
    ShownPixels* idleBuffer();
    // Hands the filled buffer over, for the connection `epoch`.
    void submit(const Target& target, quint64 epoch);
    // Until the frame being written is done (registration and release of
    // the segments, which the writer must not be using).
    void waitIdle();

    // A new connection, or none: a frame taken for the one before is not
    // written. Returns the lock under which the frame semaphores may be
    // reset: the writer holds it from its take of a semaphore to its give.
    std::unique_lock<std::mutex> newConnection();
    quint64 epoch() const { return epoch_.load(); }

    // Frames written, dropped while the last was being written (counted by
    // the caller), dropped as held, failed.
    quint64 written() const { return written_.load(); }
    quint64 dropped() const { return dropped_.load(); }
    void countDropped() { ++dropped_; }

private:
    void run();
    Outcome write(const Target& target, quint64 epoch, QString* why);

    std::function<void(Outcome, const QString&)> report_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool busy_ = false;    // a frame is handed over and not yet done
    bool stopping_ = false;
    Target target_;
    quint64 jobEpoch_ = 0;
    ShownPixels pixels_;   // the GUI thread's while idle, the writer's while busy
    std::vector<uchar> i420_;
    std::mutex frameLock_; // a semaphore's take to its give
    std::atomic<quint64> epoch_{0};
    std::atomic<quint64> written_{0};
    std::atomic<quint64> dropped_{0};
    std::thread thread_;
};
