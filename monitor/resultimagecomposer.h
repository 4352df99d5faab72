#pragma once
// Composes the annotated NG and OK result images beside the cycle. The
// verdict takes what an image is made of on the GUI thread (the judged frame,
// shared, and the painter calls as values: ResultImageSketch) and hands it
// over; the frame's conversion, the painting and the store into the image
// writer's buffer (gpFailImage) happen on a thread of the camera's own, as
// batch work. The cameras' images are made side by side, those of
// one camera in the order asked: an image, then the alarm-clear line drawn on
// it, then the image writer's request (gisSaveFail), which is raised only once
// the image of that verdict is in its buffer.
//
// An image goes into its slot only while the slot has the buffer it was asked
// for (FailImageGeneration): one freed or made anew meanwhile (the steps or
// cameras in use changed, a new window) is never written, and the request of
// that image is dropped with it. The store exchanges the buffers under the
// writer's lock (no copy), so the writer always takes a whole image.
#include "camera/resultimage.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <vector>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ResultImageComposer {
public:
    ResultImageComposer();
    // Drops what waits and ends the threads (stop()).
    ~ResultImageComposer();
    ResultImageComposer(const ResultImageComposer&) = delete;
    ResultImageComposer& operator=(const ResultImageComposer&) = delete;

    // On the GUI thread; each is queued behind what the camera was asked before.
    // The image of the slot made of the sketch.
    void compose(int camera, int step, int kind, ResultImageSketch sketch);
    // The decor drawn on the slot's image, when that image was made here.
    void draw(int camera, int step, int kind, ViewDecor decor);
    // The image writer asked for the slot's image, when that image is in.
    void request(int camera, int step, int kind);

    // What was asked and is still on this thread (the lock was busy) goes to
    // the lanes, in order; false when the lock was busy again. Each pass
    // calls it; waitIdle and finish wait for the lock.
    bool flushParked(bool wait);
    // Whether a composition waiting or under way reads this frame buffer;
    // true also while a lane holds the lock (it never waits for one).
    bool holds(const uchar* data) const;
    // Until everything asked is done (tests, benchmarks); false when that
    // did not happen within timeoutMs.
    bool waitIdle(int timeoutMs);
    // Before the process ends: what was asked is done within timeoutMs; the
    // number of jobs that were not (the one under way among them), which
    // are dropped. On another thread than the GUI thread (a restart's
    // writes), what the GUI thread parked is waited for as its passes hand
    // it over, never touched.
    int finish(int timeoutMs);
    // Drops what waits, waits for the job under way and ends the threads;
    // the next job starts them again.
    void stop();

    // Told on a composing thread when an image cannot be made (an exception,
    // no judged frame): camera, step, kind and why, in the system's words.
    // Once per slot until an image of it is made again.
    using Failure = std::function<void(int camera, int step, int kind, const QString& why)>;
    void setFailureReport(Failure report);
    // Tests: called on the composing thread between an image's composition
    // and its store.
    std::function<void(int camera, int step, int kind)> beforeStore;
    // Tests: called on the composing thread before a decor is drawn on a
    // slot's image.
    std::function<void(int camera, int step, int kind)> beforeDraw;
    // Tests: called on the composing thread under the lock as it takes a job.
    std::function<void(int camera)> takingJob;

private:
    enum class What { Compose, Draw, Request };
    struct Job {
        What what = What::Compose;
        int step = 0;
        int kind = 0;
        unsigned generation = 0; // of the slot's buffer when asked
        int width = 0;
        int height = 0;
        ResultImageSketch sketch; // Compose
        ViewDecor decor;          // Draw
    };
    struct Lane {
        std::thread thread;
        std::condition_variable wake;
        std::deque<Job> queue;
        bool busy = false;
        cv::Mat reading; // the frame of the job under way
        // The composing thread's own: the buffer the next image is made in
        // (the one it replaced, after a store), and per step and kind
        // whether the slot holds the image last asked for, of which buffer,
        // and whether its failure was told.
        std::unique_ptr<unsigned char[]> spare;
        size_t spareLen = 0;
        bool made[8][2] = {};
        unsigned madeGeneration[8][2] = {};
        bool failed[8][2] = {};
    };

    void enqueue(int camera, Job job);
    void run(int camera);
    void work(int camera, Lane& lane, Job& job);
    void fail(int camera, Lane& lane, const Job& job, const QString& why);
    bool idleLocked() const;

    // Asked on the GUI thread while a lane held the lock: the GUI thread's own
    // (the thread that made the composer). Their number is read elsewhere
    // under the lock: finish() on another thread waits for them too.
    std::vector<std::pair<int, Job>> parked_;
    std::atomic<int> parkedCount_{0};
    const std::thread::id owner_ = std::this_thread::get_id();
    mutable std::mutex m_;
    std::condition_variable idle_;
    Lane lanes_[8];
    bool stop_ = false;
    Failure failure_;
};
