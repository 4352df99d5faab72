#include "monitor/savefialimagethread.h"
#include "platform/threadpriority.h"

#include "camera/cammerwidget.h"
#include "cameradriver/cameraglobals.h"
#include "monitor/mainwindow.h"
#include "netlink/network.h"
#include "params/geometry.h"
#include "platform/clock.h"
#include "platform/filesync.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

bool gisSaveFail[8][8][2] = {};
unsigned char* gpFailImage[8][8][2] = {};
int gFailIndex[8][8] = {};
namespace {
QMutex gSaveFailMutex;
// Left uninitialised: a buffer costs memory only once an image is rendered
// into it.
std::unique_ptr<unsigned char[]> gFailStore[8][8][2];
size_t gFailStoreLen = 0;
unsigned gFailGeneration[8][8][2] = {};
// Which slots have a buffer, as the GUI thread (which alone gives and takes
// them) last made them: read there without the writer's lock, which the
// writer holds for a whole image's copy at background priority.
bool gFailHeld[8][8] = {};
} // namespace
QMutex* pMutexSaveFail = &gSaveFailMutex;

namespace {
QMutex gReportMutex;
FailImageReport gReport;
FailImageCleanupReport gCleanupReport;

void report(const QString& path, const QString& error)
{
    QMutexLocker lock(&gReportMutex);
    if (gReport)
        gReport(path, error);
}

void reportCleanup(int removed)
{
    QMutexLocker lock(&gReportMutex);
    if (gCleanupReport)
        gCleanupReport(removed);
}
} // namespace

void setFailImageReport(FailImageReport r)
{
    QMutexLocker lock(&gReportMutex);
    gReport = std::move(r);
}

void setFailImageCleanupReport(FailImageCleanupReport r)
{
    QMutexLocker lock(&gReportMutex);
    gCleanupReport = std::move(r);
}
SaveFialImageThread* gpSaveFialImageThread = nullptr;

void AllocateFailImages()
{
    const size_t len = size_t(std::max(0, gImageLen)) * 4;
    QList<QPair<int, int>> refused;
    {
        QMutexLocker lock(pMutexSaveFail);
        const bool resized = len != gFailStoreLen;
        for (int c = 0; c < 8; ++c)
            for (int s = 0; s < 8; ++s)
                for (int k = 0; k < 2; ++k) {
                    std::unique_ptr<unsigned char[]>& store = gFailStore[c][s][k];
                    // Only cameras and steps in use have images to keep.
                    const bool used = slotInUse(c) && StepInUse(s);
                    if (store && (resized || !used)) {
                        store.reset();
                        gisSaveFail[c][s][k] = false; // nothing left to write
                        ++gFailGeneration[c][s][k];
                    }
                    if (used && !store && len > 0) {
                        store.reset(new (std::nothrow) unsigned char[len]);
                        gisSaveFail[c][s][k] = false;
                        ++gFailGeneration[c][s][k];
                        if (!store && !refused.contains(qMakePair(c, s)))
                            refused << qMakePair(c, s);
                    }
                    gpFailImage[c][s][k] = store.get();
                }
        gFailStoreLen = len;
        for (int c = 0; c < 8; ++c)
            for (int s = 0; s < 8; ++s)
                gFailHeld[c][s] = gpFailImage[c][s][0] != nullptr;
    }
    // A step whose images do not fit is refused (warned, judged NG), not the start-up.
    for (const auto& r : refused) {
        CammerWidget* v = gpWin ? gpWin->cameraViews[r.first] : nullptr;
        if (v)
            v->RefuseStep(r.second);
    }
}

bool FailImagesFollowSteps()
{
    bool same = true;
    for (int c = 0; c < 8 && same; ++c)
        for (int s = 0; s < 8 && same; ++s)
            same = gFailHeld[c][s] == (slotInUse(c) && StepInUse(s));
    if (same)
        return false;
    AllocateFailImages();
    return true;
}

namespace {
bool validFailSlot(int camera, int step, int kind)
{
    return camera >= 0 && camera < 8 && step >= 0 && step < 8 && kind >= 0 && kind < 2;
}
} // namespace

unsigned FailImageGeneration(int camera, int step, int kind)
{
    return validFailSlot(camera, step, kind) ? gFailGeneration[camera][step][kind] : 0;
}

bool ExchangeFailImage(int camera, int step, int kind, unsigned generation, std::unique_ptr<unsigned char[]>& image,
                       size_t len)
{
    if (!validFailSlot(camera, step, kind) || !image)
        return false;
    QMutexLocker lock(pMutexSaveFail);
    std::unique_ptr<unsigned char[]>& store = gFailStore[camera][step][kind];
    if (!store || gFailGeneration[camera][step][kind] != generation || len != gFailStoreLen)
        return false;
    store.swap(image);
    gpFailImage[camera][step][kind] = store.get();
    return true;
}

bool DrawOnFailImage(int camera, int step, int kind, unsigned generation,
                     const std::function<void(unsigned char* rgb32)>& draw)
{
    if (!validFailSlot(camera, step, kind))
        return false;
    QMutexLocker lock(pMutexSaveFail);
    unsigned char* image = gpFailImage[camera][step][kind];
    if (!image || gFailGeneration[camera][step][kind] != generation)
        return false;
    draw(image);
    return true;
}

bool RequestFailImage(int camera, int step, int kind, unsigned generation)
{
    if (!validFailSlot(camera, step, kind))
        return false;
    QMutexLocker lock(pMutexSaveFail);
    if (!gpFailImage[camera][step][kind] || gFailGeneration[camera][step][kind] != generation)
        return false;
    gisSaveFail[camera][step][kind] = true;
    return true;
}

void StartFailImageWriter()
{
    if (gpSaveFialImageThread) {
        gpSaveFialImageThread->requestInterruption();
        gpSaveFialImageThread->wait();
        delete gpSaveFialImageThread;
    }
    {
        QMutexLocker lock(pMutexSaveFail);
        for (auto& c : gisSaveFail)
            for (auto& s : c)
                s[0] = s[1] = false;
        std::memset(gFailIndex, 0, sizeof gFailIndex);
    }
    AllocateFailImages();
    gpSaveFialImageThread = new SaveFialImageThread;
    gpSaveFialImageThread->start(QThread::InheritPriority);
}

SaveFialImageThread::SaveFialImageThread()
    : limitNG_(gPicNumNG), limitOK_(gPicNumOK), work_(gImageW, gImageH, QImage::Format_RGB32)
{
    // In slices, so that ending an old writer never waits a whole second.
    sleep = [this](int ms) {
        for (int t = 0; t < ms && !isInterruptionRequested(); t += 10)
            QThread::msleep(10);
    };
    for (int c = 0; c < 8; ++c)
        for (int s = 0; s < 8; ++s)
            for (int k = 0; k < 2; ++k) {
                const QString made = QStringLiteral("%1//camera%2//detect%3//%4")
                                         .arg(QStringLiteral("./alarmimage"))
                                         .arg(c + 1)
                                         .arg(s + 1)
                                         .arg(k ? QStringLiteral("OK") : QStringLiteral("NG"));
                const QDir dir = gpWin ? gpWin->alarmImageDirs[c][s][k] : QDir(made);
                folders_[c][s][k] = dir.absolutePath();
            }
}

void SaveFialImageThread::run()
{
    platform::becomeBackgroundThread("imagewriter");
    // Before the first image: what the last cut left is not counted or kept.
    try {
        const int removed = removeCutImages();
        if (removed > 0)
            reportCleanup(removed);
    } catch (const std::exception& e) {
        qWarning().noquote() << "result image folders not checked:" << e.what();
    } catch (...) {
        qWarning() << "result image folders not checked: unknown exception";
    }
    while (!isInterruptionRequested()) {
        // An exception here would end the monitor with the clamp as it is:
        // it is that pass's failure, and the writer goes on.
        try {
            pass();
        } catch (const std::exception& e) {
            qWarning().noquote() << "result images not written:" << e.what();
            report(QString(), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            qWarning() << "result images not written: unknown exception";
            report(QString(), QStringLiteral("unknown exception"));
        }
        sleep(100);
    }
}

int SaveFialImageThread::pass()
{
    int written = 0;
    const size_t len = size_t(work_.sizeInBytes());
    // Every slot is looked at: requests exist only for cameras and steps in
    // use, so nothing the GUI thread may change is read here.
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            bool asked[2];
            {
                QMutexLocker lock(pMutexSaveFail);
                asked[0] = gisSaveFail[i][j][0];
                asked[1] = gisSaveFail[i][j][1];
            }
            if (!asked[0] && !asked[1])
                continue;
            int failIndex = 0;
            for (int k = 0; k < 2; ++k) {
                bool have = false;
                {
                    QMutexLocker lock(pMutexSaveFail);
                    if (!gisSaveFail[i][j][k])
                        continue;
                    have = gpFailImage[i][j][k] && !work_.isNull();
                    if (have)
                        std::memcpy(work_.bits(), gpFailImage[i][j][k], len);
                    gisSaveFail[i][j][k] = false;
                    // Taken together with its image, so a newer NG image
                    // rendered while this one is written keeps its own index.
                    if (k == 0) {
                        failIndex = gFailIndex[i][j];
                        gFailIndex[i][j] = 0;
                    }
                }
                const bool toNG = k == 0 || asked[0];
                const int limit = toNG ? limitNG_ : limitOK_;
                if (limit <= 0 || !have)
                    continue; // no images are kept in this folder (or none was rendered: never an old one)
                const QString dir = folders_[i][j][toNG ? 0 : 1];
                prune(dir, limit);
                const QString path = QStringLiteral("%1/%2.jpg").arg(dir, imageName(dir, failIndex));
                QString error;
                QByteArray jpeg;
                QBuffer buffer(&jpeg);
                if (!QDir().mkpath(dir)) {
                    error = QStringLiteral("no folder %1").arg(dir);
                } else if (!buffer.open(QIODevice::WriteOnly) || !work_.save(&buffer, "JPG")) {
                    error = QStringLiteral("cannot encode %1").arg(path);
                } else {
                    // On the disk whole before its name, its name before the
                    // next image: on this thread, never the cycle's.
                    QString why;
                    if (!filesync::writeAtomically(path, jpeg, &why))
                        error = QStringLiteral("cannot write %1: %2").arg(path, why);
                }
                if (!error.isEmpty())
                    qWarning().noquote() << "result image not written:" << error;
                report(path, error);
                if (error.isEmpty()) {
                    if (gpNet && gpNet->canSend()) {
                        gpNet->CNT_SendAlarmPic(path);
                        gpNet->CNT_SendStatistics(QLatin1Char('.') + QString(path).remove(QDir::currentPath()));
                    }
                    ++written;
                }
                sleep(k == 0 && asked[0] && asked[1] ? 1000 : 200);
            }
        }
    }
    return written;
}

QString SaveFialImageThread::imageName(const QString& folder, int failIndex)
{
    QString base = platform::now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    if (failIndex > 0)
        base = QStringLiteral("%1_%2").arg(failIndex).arg(base);
    QString name = base;
    for (int n = 2; QFileInfo::exists(QStringLiteral("%1/%2.jpg").arg(folder, name)); ++n)
        name = QStringLiteral("%1_%2").arg(base).arg(n);
    return name;
}

bool SaveFialImageThread::wholeJpeg(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 4)
        return false;
    // A cut leaves the file empty, or of its size with the blocks never
    // written (zeros), or without its last blocks.
    const QByteArray head = f.read(3);
    if (!f.seek(f.size() - 2))
        return false;
    const QByteArray tail = f.read(2);
    return head == QByteArray("\xFF\xD8\xFF", 3) && tail == QByteArray("\xFF\xD9", 2);
}

int SaveFialImageThread::removeCutImages()
{
    auto remove = [](const QFileInfo& f) {
        if (QFile::remove(f.filePath()))
            return true;
        qWarning().noquote() << "cannot remove what a cut left:" << f.filePath();
        return false;
    };
    int removed = 0;
    for (int c = 0; c < 8; ++c)
        for (int s = 0; s < 8; ++s)
            for (int k = 0; k < 2; ++k) {
                const QDir dir(folders_[c][s][k]);
                // The images as the pruning counts them, then the temporaries beside them.
                for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files))
                    if (!wholeJpeg(f.filePath()) && remove(f))
                        ++removed;
                for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
                    if (filesync::isTemporary(f.fileName()))
                        remove(f);
            }
    if (removed > 0)
        qInfo().noquote() << removed << "result images left empty or torn by a cut removed";
    return removed;
}

void SaveFialImageThread::prune(const QString& folder, int limit)
{
    QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files);
    // Newest first; files of the same instant by their (time-stamped) names.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        return ta != tb ? ta > tb : a.fileName() > b.fileName();
    });
    for (int n = files.size() - 1; n >= limit - 1 && n >= 0; --n)
        QFile::remove(files[n].absoluteFilePath());
}
