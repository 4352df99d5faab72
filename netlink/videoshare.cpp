// The link's shared video: registration of the frames, their description,
// and the frame timer that converts each picture to I420 and copies it into
// its segment while the client is attached.
#include "netlink/network.h"
#include "params/geometry.h"
#include "params/wizardpara.h"
#include "platform/clock.h"

#include <QDebug>
#include <QFont>
#include <QPainter>
#include <cjson/cJSON.h>
#include <cstring>
#include <exception>
#include <opencv2/imgproc.hpp>
#include <sys/sem.h>
#include <sys/shm.h>

// Registers one shared frame under `id`. The writers are first waited idle, then a System V
// segment sized for I420 is opened and attached, along with a semaphore keyed by the same id. The
// entry replaces any earlier one for the id. A non-null `source` is remembered only when the
// segment opened.
void CNT_Net::CNT_AddUseMemory(int id, int width, int height, void* source)
{
    // The writers may be writing into the entry replaced here.
    if (screenWriter_)
        screenWriter_->waitIdle();
    if (cameraWriter_)
        cameraWriter_->waitIdle();
    VideoShareInfo v;
    v.cameraid = id;
    // I420 subsamples chroma by two in each direction, so both sides are rounded down to even: 641
    // x 481 gives 640 x 480, and size is 640*480*3/2 = 460800 bytes.
    v.width = width & ~1;
    v.height = height & ~1;
    v.size = v.width * v.height * 3 / 2;
    // The source row length comes from the unrounded width: a 641-pixel BGRA row is 2564 bytes.
    v.sourceStride = width * 4;
    // A width or height of 1 rounds to 0 and lands here, as does any zero or negative size.
    // Nothing is opened for it.
    if (v.width <= 0 || v.height <= 0) {
        qWarning().noquote() << QStringLiteral("reporting link: shared frame %1 of %2 x %3 not registered").arg(id).arg(width).arg(height);
        return;
    }
    v.shmid = sharedvideo::openSegment(sharedvideo::ipcKey(sharedvideo::kSegmentProject + id), v.size);
    if (v.shmid >= 0) {
        void* addr = shmat(v.shmid, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            qWarning().noquote() << QStringLiteral("reporting link: shared frame %1 not attached").arg(id);
            // A shmid of -1 makes copyFrame, shareScreen and shareCameras skip this entry.
            v.shmid = -1;
        } else {
            v.addr = addr;
        }
    }
    v.sem = new CNT_Semaphore(sharedvideo::ipcKey(sharedvideo::kSemaphoreProject + id));
    // When no semaphore key could be made, semid stays -1, which every frame path checks before
    // writing.
    v.semid = v.sem->key == -1 ? -1 : v.sem->create_sem(1);
    v.fps = gpWPara ? sharedvideo::announcedFps(gpWPara->video_fps) : 0;

    // The old entry's mapping is detached unless the new attach returned the same address, and its
    // semaphore object is deleted. The old segment itself is not removed here.
    auto old = videoShares.find(id);
    if (old != videoShares.end()) {
        if (old->addr && old->addr != v.addr)
            shmdt(old->addr);
        delete old->sem;
    }
    videoShares.insert(id, v);
    // Each registration appends a description, including a repeated id. CNT_SendMemoryInfo lists
    // exactly these.
    descriptions_.append(v);
    memRegistered = true;
    if (v.shmid != -1 && source)
        frameSources.insert(id, static_cast<uchar*>(source));
}

void CNT_Net::addCameraFrame(int id, int width, int height)
{
    // A null entry in frameSources means shareCameras asks `sources.camera` for each picture
    // instead of reading a buffer.
    CNT_AddUseMemory(id, width, height, nullptr);
    const auto it = videoShares.constFind(id);
    if (it != videoShares.constEnd() && it->shmid != -1 && it->sourceStride > 0)
        frameSources.insert(id, nullptr);
}

void CNT_Net::CNT_FirstInit()
{
    if (gpWPara && gpWPara->video_type == 1)
        CNT_AddUseMemory(0, gShowW, gShowH, nullptr);
    // The values are searched so that repeated calls start the 50 ms timer only once.
    if (memRegistered && !timerNames.values().contains(QStringLiteral("send_timer")))
        timerNames.insert(startTimer(50, Qt::CoarseTimer), QStringLiteral("send_timer"));
}

void CNT_Net::CNT_SendMemoryInfo()
{
    // This is sent at most once. memInfoSent then opens every copy path, since the client only
    // learns the segment ids from this message.
    if (!sendSwitch(linkframe::KindMemoryInfo) || memInfoSent || !memRegistered)
        return;
    cJSON* root = cJSON_CreateObject();
    cJSON* list = cJSON_AddArrayToObject(root, "memoryinfo");
    for (const VideoShareInfo& v : descriptions_) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddItemToArray(list, o);
        // Each field goes out as a JSON number.
        for (const auto& [key, value] : {std::pair<const char*, int>{"shmid", v.shmid},
                                         {"semid", v.semid},
                                         {"cameraid", v.cameraid},
                                         {"size", v.size},
                                         {"width", v.width},
                                         {"height", v.height},
                                         {"fps", v.fps}})
            ccJSON_AddItemToObject(o, key, qint64(value));
    }
    enqueueFrame(linkframe::KindMemoryInfo, linkrecord::printAndDelete(root));
    memInfoSent = true;
}

bool CNT_Net::CNT_UpdateMemory(int id, const uchar* source, int stride)
{
    return copyFrame(id, [&](int* rowBytes) {
        *rowBytes = stride;
        return source ? source : frameSources.value(id);
    });
}

// Converts one frame synchronously on the calling thread. The BGRA picture is read through
// `picture` and converted straight into the attached segment while the semaphore is held.
bool CNT_Net::copyFrame(int id, const std::function<const uchar*(int* stride)>& picture)
{
    if (!clientAlive.load() || !memInfoSent)
        return false; // nobody was told where to look
    auto it = videoShares.constFind(id);
    if (it == videoShares.constEnd() || it->shmid == -1 || it->semid == -1 || !it->addr || !it->sem)
        return false;
    const VideoShareInfo& v = *it;
    // Tried before any work: a frame the client holds costs the GUI thread
    // one system call, neither a wait nor a conversion it would throw away.
    if (!v.sem->P_sem(CNT_Semaphore::kWaitMs)) {
        // The warning is given once per id. The flag is cleared at the first acquire that follows.
        if (!skipWarned_.value(id)) {
            skipWarned_.insert(id, true);
            qWarning().noquote() << QStringLiteral("reporting link: shared frame %1 held by the client, frames skipped").arg(id);
        }
        return false;
    }
    bool copied = false;
    try {
        int stride = 0;
        const uchar* from = picture(&stride);
        if (from) {
            // The Mat only wraps the caller's pixels; no copy is made.
            const cv::Mat bgra(v.height, v.width, CV_8UC4, const_cast<uchar*>(from),
                               size_t(stride > 0 ? stride : v.sourceStride));
            // Straight into the segment, which has exactly the I420 size.
            cv::Mat i420(v.height * 3 / 2, v.width, CV_8UC1, v.addr);
            cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
            // cvtColor reallocates the destination when the size or type differ. Comparing the
            // data pointer makes such a reallocation count as not copied.
            copied = i420.data == v.addr;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("reporting link: shared frame %1 not converted: %2").arg(id).arg(QString::fromLocal8Bit(e.what()));
    }
    // Released on every path after the acquire, including after an exception from the conversion.
    v.sem->V_sem();
    skipWarned_.remove(id);
    return copied;
}

void CNT_Net::frameTick()
{
    if (!gpWPara || !gpWPara->video_type || !gpWPara->cntnet_enable || !clientAlive.load())
        return;
    // A user name of "null" turns sharing off.
    if (std::strncmp(gpWPara->CntNet_UseName, "null", WizardPara::TextLen) == 0)
        return;
    if (gpWPara->video_type == 2) {
        shareCameras();
    } else if (gpWPara->video_type == 1) {
        shareScreen();
    }
}

// Hands the screen frame (id 0) to a ScreenFrameWriter, which writes it into the segment off this
// thread. Here the frame is only captured into an idle buffer and submitted.
bool CNT_Net::shareScreen()
{
    if (!clientAlive.load() || !memInfoSent || !sources.screen)
        return false;
    const auto it = videoShares.constFind(0);
    if (it == videoShares.constEnd() || it->shmid == -1 || it->semid == -1 || !it->addr || !it->sem)
        return false;
    const VideoShareInfo& v = *it;
    if (!screenWriter_) {
        screenWriter_ = std::make_unique<ScreenFrameWriter>([this](ScreenFrameWriter::Outcome outcome, const QString& why) {
            // Told on the GUI thread, where the warnings are kept.
            QMetaObject::invokeMethod(this, [this, outcome, why] {
                switch (outcome) {
                case ScreenFrameWriter::Outcome::Written:
                    // Clearing the warning lets the next problem be reported again. Stale outcomes
                    // are ignored.
                    frameWarned_.remove(0);
                    break;
                case ScreenFrameWriter::Outcome::Held:
                    warnOnce(0, QStringLiteral("held by the client, frames skipped"));
                    break;
                case ScreenFrameWriter::Outcome::Failed:
                    warnOnce(0, QStringLiteral("not written: %1").arg(why));
                    break;
                case ScreenFrameWriter::Outcome::Stale:
                    break;
                }
            }, Qt::QueuedConnection);
        });
    }
    // The last frame is still being written: this one is dropped.
    ShownPixels* into = screenWriter_->idleBuffer();
    if (!into) {
        // Counted instead of queued, so a slow writer never builds a backlog.
        screenWriter_->countDropped();
        return false;
    }
    // Tried before any copy: a frame the client holds costs one system call.
    if (v.sem->held()) {
        warnOnce(0, QStringLiteral("held by the client, frames skipped"));
        return false;
    }
    if (!sources.screen(v.width, v.height, into)) {
        warnOnce(0, QStringLiteral("not shown on the screen, frames skipped"));
        return false;
    }
    screenWriter_->submit({v.addr, v.sem, v.width, v.height, v.size}, screenWriter_->epoch());
    return true;
}

// Shares every registered camera frame through one CameraFrameWriter. A single timestamp, taken
// once per tick, is stamped on every camera's picture.
void CNT_Net::shareCameras()
{
    if (!clientAlive.load() || !memInfoSent)
        return;
    const QString stamp = platform::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "));
    for (auto it = frameSources.constBegin(); it != frameSources.constEnd(); ++it) {
        const int id = it.key();
        const auto share = videoShares.constFind(id);
        if (share == videoShares.constEnd() || share->shmid == -1 || share->semid == -1 || !share->addr ||
            !share->sem || share->sourceStride <= 0)
            continue;
        const VideoShareInfo& v = *share;
        // A camera without a buffer of its own needs the camera callback.
        if (!it.value() && !sources.camera)
            continue;
        if (!cameraWriter_) {
            cameraWriter_ = std::make_unique<CameraFrameWriter>(
                [this](int frame, CameraFrameWriter::Outcome outcome, const QString& why) {
                    // Told on the GUI thread, where the warnings are kept.
                    QMetaObject::invokeMethod(this, [this, frame, outcome, why] {
                        switch (outcome) {
                        case CameraFrameWriter::Outcome::Written:
                            frameWarned_.remove(frame);
                            break;
                        case CameraFrameWriter::Outcome::Held:
                            warnOnce(frame, QStringLiteral("held by the client, frames skipped"));
                            break;
                        case CameraFrameWriter::Outcome::Failed:
                            warnOnce(frame, QStringLiteral("not written: %1").arg(why));
                            break;
                        case CameraFrameWriter::Outcome::Stale:
                            break;
                        }
                    }, Qt::QueuedConnection);
                });
        }
        // The camera's last frame is still being written: this one is dropped.
        CameraPicture* into = cameraWriter_->idlePicture(id);
        if (!into) {
            cameraWriter_->countDropped();
            continue;
        }
        // Tried before any copy: a frame the client holds costs one system call.
        if (v.sem->held()) {
            warnOnce(id, QStringLiteral("held by the client, frames skipped"));
            continue;
        }
        into->marks.clear();
        into->stamp = stamp;
        if (it.value()) {
            // A buffer its owner keeps writing: one copy, into a buffer kept
            // from tick to tick.
            cv::Mat& copy = cameraWriter_->copyBuffer(id);
            // The width is the source's own, sourceStride / 4 (641 for a 641-pixel source), not
            // the even v.width. copyTo reuses the kept buffer while the size stays the same.
            cv::Mat(v.height, v.sourceStride / 4, CV_8UC4, it.value(), size_t(v.sourceStride)).copyTo(copy);
            into->frame = copy;
        } else if (!sources.camera(id, into) || into->frame.empty()) {
            // Cleared so that a failed fetch leaves no earlier picture in the idle slot.
            into->frame.release();
            into->marks.clear();
            continue;
        }
        cameraWriter_->submit(id, {v.addr, v.sem, v.width, v.height, v.size}, cameraWriter_->epoch());
    }
}

// The same message for the same id is logged once. A different message replaces it and is logged,
// and a Written outcome clears it.
void CNT_Net::warnOnce(int id, const QString& what)
{
    if (frameWarned_.value(id) == what)
        return;
    frameWarned_.insert(id, what);
    qWarning().noquote() << QStringLiteral("reporting link: shared frame %1 %2").arg(id).arg(what);
}

void CNT_Net::CNT_FreeShareMemory()
{
    // They write into the segments.
    screenWriter_.reset();
    // Both writers go first: they write into the segments detached and removed below.
    cameraWriter_.reset();
    for (VideoShareInfo& v : videoShares) {
        if (v.addr)
            shmdt(v.addr);
        if (v.shmid != -1)
            shmctl(v.shmid, IPC_RMID, nullptr);
        if (v.sem && v.sem->semId != -1)
            semctl(v.sem->semId, 0, IPC_RMID);
        delete v.sem;
        // Reset so that no detached address or deleted semaphore pointer stays in the entry.
        v = VideoShareInfo();
    }
    videoShares.clear();
    frameSources.clear();
}
