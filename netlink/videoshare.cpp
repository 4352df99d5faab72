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

void CNT_Net::CNT_AddUseMemory(int id, int width, int height, void* source)
{
    if (screenWriter_)
        screenWriter_->waitIdle(); // it may be writing into the entry replaced here
    VideoShareInfo v;
    v.cameraid = id;
    v.width = width & ~1;
    v.height = height & ~1;
    v.size = v.width * v.height * 3 / 2;
    v.sourceStride = width * 4;
    if (v.width <= 0 || v.height <= 0) {
        qWarning().noquote() << QStringLiteral("reporting link: shared frame %1 of %2 x %3 not registered").arg(id).arg(width).arg(height);
        return;
    }
    v.shmid = sharedvideo::openSegment(sharedvideo::ipcKey(sharedvideo::kSegmentProject + id), v.size);
    if (v.shmid >= 0) {
        void* addr = shmat(v.shmid, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            qWarning().noquote() << QStringLiteral("reporting link: shared frame %1 not attached").arg(id);
            v.shmid = -1;
        } else {
            v.addr = addr;
        }
    }
    v.sem = new CNT_Semaphore(sharedvideo::ipcKey(sharedvideo::kSemaphoreProject + id));
    v.semid = v.sem->key == -1 ? -1 : v.sem->create_sem(1);
    v.fps = gpWPara ? sharedvideo::announcedFps(gpWPara->video_fps) : 0;

    auto old = videoShares.find(id);
    if (old != videoShares.end()) {
        if (old->addr && old->addr != v.addr)
            shmdt(old->addr);
        delete old->sem;
    }
    videoShares.insert(id, v);
    descriptions_.append(v);
    memRegistered = true;
    if (v.shmid != -1 && source)
        frameSources.insert(id, static_cast<uchar*>(source));
}

void CNT_Net::CNT_FirstInit()
{
    if (gpWPara && gpWPara->video_type == 1)
        CNT_AddUseMemory(0, gShowW, gShowH, nullptr);
    if (memRegistered && !timerNames.values().contains(QStringLiteral("send_timer")))
        timerNames.insert(startTimer(50, Qt::CoarseTimer), QStringLiteral("send_timer"));
}

void CNT_Net::CNT_SendMemoryInfo()
{
    if (!sendSwitch(linkframe::KindMemoryInfo) || memInfoSent || !memRegistered)
        return;
    cJSON* root = cJSON_CreateObject();
    cJSON* list = cJSON_AddArrayToObject(root, "memoryinfo");
    for (const VideoShareInfo& v : descriptions_) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddItemToArray(list, o);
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
            const cv::Mat bgra(v.height, v.width, CV_8UC4, const_cast<uchar*>(from),
                               size_t(stride > 0 ? stride : v.sourceStride));
            // Straight into the segment, which has exactly the I420 size.
            cv::Mat i420(v.height * 3 / 2, v.width, CV_8UC1, v.addr);
            cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
            copied = i420.data == v.addr;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("reporting link: shared frame %1 not converted: %2").arg(id).arg(QString::fromLocal8Bit(e.what()));
    }
    v.sem->V_sem();
    skipWarned_.remove(id);
    return copied;
}

void CNT_Net::frameTick()
{
    if (!gpWPara || !gpWPara->video_type || !gpWPara->cntnet_enable || !clientAlive.load())
        return;
    if (std::strncmp(gpWPara->CntNet_UseName, "null", WizardPara::TextLen) == 0)
        return;
    if (gpWPara->video_type == 2) {
        const QString stamp = platform::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "));
        for (auto it = frameSources.constBegin(); it != frameSources.constEnd(); ++it) {
            const VideoShareInfo& v = videoShares.value(it.key());
            if (!it.value() || v.sourceStride <= 0)
                continue;
            uchar* const view = it.value();
            copyFrame(it.key(), [&](int* stride) {
                // The stamp goes into the view's own display buffer, which the
                // view refills with its next frame.
                QImage picture(view, v.sourceStride / 4, v.height, v.sourceStride, QImage::Format_RGB32);
                {
                    QPainter p(&picture);
                    p.setPen(Qt::green);
                    QFont font(QStringLiteral("wqy-microhei"));
                    font.setPointSize(50);
                    p.setFont(font);
                    p.drawText(QRect(QPoint(0, v.height - 100), QPoint(v.sourceStride / 4 - 1, v.height - 1)),
                               Qt::AlignRight | Qt::AlignVCenter, stamp);
                }
                *stride = v.sourceStride;
                return static_cast<const uchar*>(view);
            });
        }
    } else if (gpWPara->video_type == 1) {
        shareScreen();
    }
}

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
                    screenWarned_.clear();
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

void CNT_Net::warnOnce(int id, const QString& what)
{
    if (screenWarned_ == what)
        return;
    screenWarned_ = what;
    qWarning().noquote() << QStringLiteral("reporting link: shared frame %1 %2").arg(id).arg(what);
}

void CNT_Net::CNT_FreeShareMemory()
{
    screenWriter_.reset(); // it writes into the segments
    for (VideoShareInfo& v : videoShares) {
        if (v.addr)
            shmdt(v.addr);
        if (v.shmid != -1)
            shmctl(v.shmid, IPC_RMID, nullptr);
        if (v.sem && v.sem->semId != -1)
            semctl(v.sem->semId, 0, IPC_RMID);
        delete v.sem;
        v = VideoShareInfo();
    }
    videoShares.clear();
    frameSources.clear();
}
