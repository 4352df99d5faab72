#include "monitor/resultimagecomposer.h"

#include "monitor/savefialimagethread.h"
#include "params/geometry.h"
#include "platform/background.h"
#include "platform/threadpriority.h"
#include "platform/tsanhandover.h"

#include <QDebug>
#include <chrono>
#include <cstdio>

namespace {

bool validSlot(int camera, int step, int kind)
{
    return camera >= 0 && camera < 8 && step >= 0 && step < 8 && kind >= 0 && kind < 2;
}

} // namespace

ResultImageComposer::ResultImageComposer() = default;

ResultImageComposer::~ResultImageComposer() { stop(); }

void ResultImageComposer::compose(int camera, int step, int kind, ResultImageSketch sketch)
{
    Job job;
    job.what = What::Compose;
    job.step = step;
    job.kind = kind;
    job.width = sketch.width;
    job.height = sketch.height;
    job.sketch = std::move(sketch);
    enqueue(camera, std::move(job));
}

void ResultImageComposer::draw(int camera, int step, int kind, ViewDecor decor)
{
    Job job;
    job.what = What::Draw;
    job.step = step;
    job.kind = kind;
    job.decor = std::move(decor);
    enqueue(camera, std::move(job));
}

void ResultImageComposer::request(int camera, int step, int kind)
{
    Job job;
    job.what = What::Request;
    job.step = step;
    job.kind = kind;
    enqueue(camera, std::move(job));
}

void ResultImageComposer::enqueue(int camera, Job job)
{
    if (!validSlot(camera, job.step, job.kind))
        return;
    // The buffer the image is meant for: the GUI thread alone changes it.
    job.generation = FailImageGeneration(camera, job.step, job.kind);
    if (job.what != What::Compose) {
        job.width = gImageW;
        job.height = gImageH;
    }
    parked_.emplace_back(camera, std::move(job));
    ++parkedCount_;
    flushParked(false);
}

bool ResultImageComposer::flushParked(bool wait)
{
    if (parked_.empty())
        return true;
    // The GUI thread never waits for a lane that holds the lock while it is
    // off the processor (it runs below the cycle): what it asks waits here,
    // in order, until the next pass finds the lock free.
    std::unique_lock<std::mutex> l(m_, std::defer_lock);
    if (wait)
        l.lock();
    else if (!l.try_lock())
        return false;
    stop_ = false;
    unsigned woken = 0;
    for (auto& [camera, job] : parked_) {
        Lane& lane = lanes_[camera];
        lane.queue.push_back(std::move(job));
        if (!lane.thread.joinable()) {
            const int c = camera;
            lane.thread = std::thread([this, c] { run(c); });
        }
        woken |= 1u << camera;
    }
    parked_.clear();
    parkedCount_ = 0;
    l.unlock();
    for (int c = 0; c < 8; ++c)
        if (woken & (1u << c))
            lanes_[c].wake.notify_one();
    return true;
}

bool ResultImageComposer::holds(const uchar* data) const
{
    if (!data)
        return false;
    // Asked on the cycle's thread, which never waits for a lane (a
    // background thread that may be off the processor while it holds the
    // lock): when the lock is busy the frame counts as read, so the cycle
    // takes another block.
    for (const auto& parked : parked_)
        if (parked.second.sketch.frame.data == data)
            return true;
    std::unique_lock<std::mutex> l(m_, std::try_to_lock);
    if (!l.owns_lock())
        return true;
    for (const Lane& lane : lanes_) {
        if (lane.reading.data == data)
            return true;
        for (const Job& j : lane.queue)
            if (j.sketch.frame.data == data)
                return true;
    }
    return false;
}

bool ResultImageComposer::idleLocked() const
{
    for (const Lane& lane : lanes_)
        if (lane.busy || !lane.queue.empty())
            return false;
    return true;
}

bool ResultImageComposer::waitIdle(int timeoutMs)
{
    if (std::this_thread::get_id() == owner_)
        flushParked(true);
    std::unique_lock<std::mutex> l(m_);
    return idle_.wait_for(l, std::chrono::milliseconds(std::max(0, timeoutMs)),
                          [this] { return idleLocked() && parkedCount_ == 0; });
}

int ResultImageComposer::finish(int timeoutMs)
{
    if (std::this_thread::get_id() == owner_)
        flushParked(true);
    std::unique_lock<std::mutex> l(m_);
    if (idle_.wait_for(l, std::chrono::milliseconds(std::max(0, timeoutMs)),
                       [this] { return idleLocked() && parkedCount_ == 0; }))
        return 0;
    // What is still parked is the GUI thread's: not made within the bound.
    int left = parkedCount_;
    for (Lane& lane : lanes_) {
        left += int(lane.queue.size()) + (lane.busy ? 1 : 0);
        lane.queue.clear();
    }
    return left;
}

void ResultImageComposer::stop()
{
    parked_.clear();
    parkedCount_ = 0;
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
        for (Lane& lane : lanes_) {
            lane.queue.clear();
            lane.wake.notify_all();
        }
    }
    for (Lane& lane : lanes_)
        if (lane.thread.joinable())
            lane.thread.join();
    idle_.notify_all();
}

void ResultImageComposer::setFailureReport(Failure report)
{
    std::lock_guard<std::mutex> l(m_);
    failure_ = std::move(report);
}

void ResultImageComposer::run(int camera)
{
    char name[16];
    std::snprintf(name, sizeof name, "resultimage%u", unsigned(static_cast<unsigned char>(camera + 1)));
    // Batch work at the normal share, not lowered: a lane holds locks the
    // GUI thread takes too (the toolkit's font lock while it draws text), and
    // a lowered lane that loses its processor there holds the cycle.
    platform::becomeBatchThread(name);
    Lane& lane = lanes_[camera];
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> l(m_);
            lane.wake.wait(l, [&] { return stop_ || !lane.queue.empty(); });
            if (stop_)
                return;
            if (takingJob)
                takingJob(camera);
            job = std::move(lane.queue.front());
            lane.queue.pop_front();
            lane.busy = true;
            lane.reading = job.sketch.frame;
        }
        // An exception is that image's failure: the monitor goes on, and
        // neither the verdict nor the outputs (published before) change.
        TSAN_HANDOVER_READS_BLOCK(job.sketch.frame); // read inside Qt and OpenCV
        try {
            work(camera, lane, job);
        } catch (...) {
            fail(camera, lane, job, platform::detail::describeCurrentException());
        }
        // Held until here: a block taken meanwhile is reported, whatever
        // this thread synchronised with since its reads began.
        TSAN_HANDOVER_READS_BLOCK(job.sketch.frame);
        // The last reference may free the frame: never while holding the
        // lock the GUI thread asks for.
        cv::Mat read;
        {
            std::lock_guard<std::mutex> l(m_);
            std::swap(read, lane.reading);
            lane.busy = false;
            if (idleLocked())
                idle_.notify_all();
        }
    }
}

void ResultImageComposer::fail(int camera, Lane& lane, const Job& job, const QString& why)
{
    const int s = job.step, k = job.kind;
    lane.made[s][k] = false; // nothing of it is requested or drawn on
    qWarning().noquote() << QStringLiteral("result image of camera %1, step %2, kind %3 not made: %4")
                                .arg(camera + 1)
                                .arg(s + 1)
                                .arg(k)
                                .arg(why);
    if (lane.failed[s][k])
        return;
    lane.failed[s][k] = true;
    Failure report;
    {
        std::lock_guard<std::mutex> l(m_);
        report = failure_;
    }
    if (report)
        report(camera, s, k, why);
}

void ResultImageComposer::work(int camera, Lane& lane, Job& job)
{
    const int s = job.step, k = job.kind;
    switch (job.what) {
    case What::Compose: {
        lane.made[s][k] = false; // the slot no longer holds the image last asked for
        if (!job.sketch.unusable.isEmpty() || job.width <= 0 || job.height <= 0) {
            fail(camera, lane, job, job.sketch.unusable.isEmpty() ? QStringLiteral("no image size") : job.sketch.unusable);
            return;
        }
        const size_t len = size_t(job.width) * size_t(job.height) * 4;
        if (!lane.spare || lane.spareLen != len) {
            lane.spare.reset();
            lane.spareLen = 0;
            lane.spare.reset(new unsigned char[len]); // its pages cost memory once written
            lane.spareLen = len;
        }
        composeResultImage(job.sketch, lane.spare.get());
        if (beforeStore)
            beforeStore(camera, s, k);
        // The replaced buffer is the next image's: no copy, and the writer
        // takes the old image or the new one whole.
        if (!ExchangeFailImage(camera, s, k, job.generation, lane.spare, len)) {
            qInfo().noquote() << QStringLiteral("result image of camera %1, step %2 dropped: its buffer changed")
                                     .arg(camera + 1)
                                     .arg(s + 1);
            return;
        }
        lane.made[s][k] = true;
        lane.madeGeneration[s][k] = job.generation;
        lane.failed[s][k] = false;
        return;
    }
    case What::Draw:
        if (!lane.made[s][k] || lane.madeGeneration[s][k] != job.generation)
            return; // no image of it here: never drawn on another
        if (beforeDraw)
            beforeDraw(camera, s, k);
        DrawOnFailImage(camera, s, k, job.generation,
                        [&](unsigned char* rgb32) { drawOnResultImage(job.decor, rgb32, job.width, job.height); });
        return;
    case What::Request:
        if (lane.made[s][k] && lane.madeGeneration[s][k] == job.generation)
            RequestFailImage(camera, s, k, job.generation);
        return;
    }
}
