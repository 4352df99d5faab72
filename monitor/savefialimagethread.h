#pragma once
// Writes the annotated NG and OK result images. The result-image composer
// (monitor/resultimagecomposer.h) puts each image into gpFailImage and then
// sets its request flag, in the order the verdicts asked; this thread takes the
// image under pMutexSaveFail and does the JPEG encoding, the synced write and
// the folder pruning outside the lock, so the cycle never waits for the disk.
// An image is encoded in memory and written whole beside its name, synced,
// renamed and its folder synced: a power cut leaves it whole or not at all.
#include <QImage>
#include <QMutex>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

// Per camera, step and kind (0 NG image, 1 OK image), all under pMutexSaveFail.
extern bool gisSaveFail[8][8][2];
extern unsigned char* gpFailImage[8][8][2]; // gImageLen * 4 bytes each (RGB32)
extern int gFailIndex[8][8]; // first failing region of the rendered NG image, from 1; 0 none
extern QMutex* pMutexSaveFail;

class SaveFialImageThread;
extern SaveFialImageThread* gpSaveFialImageThread;

// The image buffers of the slots and steps in use (usedSlots(), StepInUse()),
// for the current image geometry; buffers of slots or steps out of use are
// given back with their requests. Called again when the steps in use change.
// A step whose buffers cannot be had is refused (RefuseStep).
void AllocateFailImages();
// Makes the buffers follow the steps in use when they no longer match (a
// step the settings enabled); true when something changed. The GUI thread:
// it takes the writer's lock only when something changed.
bool FailImagesFollowSteps();

// Which buffer a slot has: changed whenever AllocateFailImages gives a slot's
// buffer back or makes a new one. A composition taken for one generation
// goes only into the buffer of that generation. Read on the GUI thread
// (which alone changes it), elsewhere under pMutexSaveFail (the calls below).
unsigned FailImageGeneration(int camera, int step, int kind);
// Under the lock, when the slot still has a buffer of that generation and of
// len bytes: the composed image takes its place, and `image` gets the
// buffer it replaced (no copy). False, nothing changed, otherwise.
bool ExchangeFailImage(int camera, int step, int kind, unsigned generation, std::unique_ptr<unsigned char[]>& image,
                       size_t len);
// Under the lock, when the slot still has its buffer of that generation:
// `draw` on it (width x height RGB32). False otherwise.
bool DrawOnFailImage(int camera, int step, int kind, unsigned generation,
                     const std::function<void(unsigned char* rgb32)>& draw);
// Under the lock, when the slot still has its buffer of that generation:
// the image writer is asked to write it. False otherwise.
bool RequestFailImage(int camera, int step, int kind, unsigned generation);
// The start-up's image step: every request cleared, the buffers above, then
// the writer thread made and started (a writer left from an earlier window
// is ended first).
void StartFailImageWriter();
// Told, on the writer's thread, of every image it tried: its path and why it
// was not written (empty when it was); a pass that ended in an exception has
// no path. Set by the window, cleared with an empty function.
using FailImageReport = std::function<void(const QString& path, const QString& error)>;
void setFailImageReport(FailImageReport report);
// Told once, on the writer's thread, when its start removed images that a
// power cut left empty or torn: how many. Set by the window.
using FailImageCleanupReport = std::function<void(int removed)>;
void setFailImageCleanupReport(FailImageCleanupReport report);
// The journal's text for them: %1 the number removed.
constexpr int kDamagedResultImagesText = 2050;

class SaveFialImageThread : public QThread {
    Q_OBJECT
public:
    // Takes the folders (the main window's alarmImageDirs, or the same layout
    // under "./alarmimage" without a window), the NG and OK limits and the
    // image size once: they do not change while the thread runs.
    SaveFialImageThread();

    // One look at every camera and step; returns the images written.
    int pass();

    // The pauses between images and passes (tests replace it).
    std::function<void(int ms)> sleep;

    QString folder(int camera, int step, int kind) const { return folders_[camera][step][kind]; }

    // The name of a new image in folder: the time, after the first failing
    // region when there is one, made distinct from the files already there.
    static QString imageName(const QString& folder, int failIndex);
    // Deletes the oldest "*.jpg" files so that the folder holds at most
    // limit - 1 of them before a new one is added.
    static void prune(const QString& folder, int limit);
    // What a power cut leaves in the folders, removed before anything is
    // written: the temporaries of images not yet renamed (not counted) and
    // images that are empty or torn (no JPEG start, or no end). The number
    // of images removed.
    int removeCutImages();
    // Whether the file is a JPEG from its start marker to its end marker.
    static bool wholeJpeg(const QString& path);

protected:
    void run() override;

private:
    QString folders_[8][8][2];
    int limitNG_ = 0;
    int limitOK_ = 0;
    QImage work_;
};
