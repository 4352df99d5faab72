#pragma once
// Simulated cameras standing behind the vendor layers. A test switches a
// vendor's bus on, adds cameras and scripts them: serial, sensor, mono or
// colour, GigE or USB, frames carrying a counter, a stall, vanishing from the
// bus, frames of the wrong size, failing calls. Every write the driver makes
// is logged and kept as a value, so conversions can be checked.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRect>
#include <QVector>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace camsdk {

enum class Vendor { Daheng, Ids, MindVision, Hikvision };

struct SimSpec {
    QByteArray serial;
    int sensorWidth = 1280;
    int sensorHeight = 1024;
    bool colour = false;
    bool gige = false;
    QByteArray model = "SIM";
    QByteArray driverVersion = "2.1.0.sim"; // as a MindVision device list reports it
    // IDS: the device id the library gives the camera; 0 is its place on the bus, from 1.
    uint32_t deviceId = 0;
    // GigE addressing, host order; hostIp is the address of the host
    // interface the camera answers on.
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    uint32_t hostIp = 0;
    // Ticks a second of the frames' stamps where the vendor's stamp counts
    // at a rate the camera gives (Daheng; Hikvision GigE cameras).
    int64_t timestampHz = 1000000000;
};

class SimCamera {
public:
    explicit SimCamera(const SimSpec& spec);

    const SimSpec& spec() const { return spec_; }

    // --- script
    void setStalled(bool on);
    bool stalled() const;
    void setVanished(bool on); // off the bus: not listed, not openable, no frames
    bool vanished() const;
    // Called (on the thread of setVanished) each time the camera leaves the
    // bus; a listener removed is never called after removeVanishListener returns.
    int addVanishListener(std::function<void()> listener);
    void removeVanishListener(int id);
    // Frames of this size whatever the driver configured; 0 x 0 = configured size.
    void setFrameSize(int width, int height);
    void setFramePeriodMs(int ms);
    // Every frame has this grey value from now on; -1 returns to pixelValue(counter).
    void setGrey(int value);
    void setFailure(const QString& call, int status); // the call returns status
    int failure(const QString& call) const;
    void setRange(const QString& feature, double min, double max);
    bool range(const QString& feature, double* min, double* max) const;
    void setIp(uint32_t ip);
    // A vendor's list of resolution presets: each a window of the sensor,
    // delivered at the window's size. Unset, the vendor layer makes its own.
    void setPresets(const QVector<QRect>& presets);
    bool hasPresets() const;
    QVector<QRect> presets() const;
    // The media types the camera lists (MindVision format codes, in list
    // order). Unset, the vendor layer makes its own.
    void setMediaTypes(const QVector<uint32_t>& codes);
    QVector<uint32_t> mediaTypes() const;
    // IDS: the camera pauses this long halfway through writing each frame
    // into its image memory; 0 writes frames at once.
    void setMidFramePauseMs(int ms);
    int midFramePauseMs() const;
    // The next frame call does not return for this long, whatever its
    // time-out (a library call that hangs); 0 ends it, also a hang under way.
    void setHangMs(int ms);
    // A frame call hangs now.
    bool hanging() const;
    // A call of the layer (by its name, e.g. "CameraLoadParameter") answers
    // only after this long, as a camera busy with its own memory does; 0 at
    // once. Another thread's call into the camera meanwhile is an overlap.
    void setCallDelayMs(const QString& call, int ms);
    // The layers, at the start of a call: waits the call's delay.
    void delayCall(const QString& call);
    // Calls (their log entries) made by another thread while a delayed call
    // was waiting, each with the call it overlapped.
    QStringList overlaps() const;

    // --- the camera's clock, which stamps its frames. It counts
    // microseconds from when the camera was made, at the pace of the time
    // source (below) unless drifting; each vendor layer gives it in its
    // library's units and width.
    void setClockUs(double us);      // reads this now
    void restartClock();             // counts from 0 again now (a reset)
    void setClockDriftPpm(double ppm); // faster (positive) than the time source
    double clockUs(int64_t atUs) const; // what it read at atUs of the time source
    void setStampsAbsent(bool on);   // the library gives 0 for a stamp
    bool stampsAbsent() const;
    // The next frame handed over is one the library buffered: taken this
    // long before the call that returns it.
    void bufferNextFrame(int ms);
    // While stalled, this many more frames still come (one at a time, as
    // the driver asks).
    void allowFrames(int n);

    // The time the simulated cameras live in (microseconds, any origin):
    // the steady clock, unless a test sets another (virtual time).
    static void setTimeSource(std::function<int64_t()> nowUs);
    static int64_t timeUs();

    // --- what the driver did
    void setValue(const QString& feature, double value); // records a write
    void presetValue(const QString& feature, double value); // no record
    double value(const QString& feature, double fallback = 0) const;
    bool has(const QString& feature) const;
    void record(const QString& entry);
    QStringList log() const;
    void clearLog();

    // --- device state kept by the layers
    bool isOpen() const;
    bool tryOpen();  // false when already open or vanished
    void close();
    // As a layer opens and closes the camera for the driver: noted in the log.
    bool openLogged();
    void closeLogged();
    void setAcquiring(bool on);
    bool acquiring() const;
    uint32_t stops() const; // acquisitions stopped so far
    void setOutputSize(int width, int height);
    int outputWidth() const;
    int outputHeight() const;
    // Size of the frames the camera sends now (the scripted size or the output size).
    int frameWidth() const;
    int frameHeight() const;

    // --- frames
    struct Frame {
        int width = 0;
        int height = 0;
        uint32_t counter = 0;
        int grey = -1; // the scripted grey value, or -1
        int64_t takenUs = 0; // when it was taken, by the time source
    };
    // Waits up to timeoutMs for the next frame while acquiring and neither
    // stalled nor vanished; false on timeout or when cancelled.
    bool nextFrame(int timeoutMs, Frame* frame, const std::atomic<bool>* cancel = nullptr);
    uint32_t framesProduced() const;
    // A frame's stamp in ticks of the given rate (the vendor layer keeps
    // the width its library gives); 0 while stamps are absent.
    uint64_t stampTicks(const Frame& f, double ticksPerSecond) const;
    void wake(); // ends a wait early (cancellation)

    // Frame content: every pixel of frame n has the grey value pixelValue(n);
    // colour sensors give colourOf(that value).
    static uint8_t pixelValue(uint32_t counter) { return uint8_t(counter * 7 + 1); }
    static void colourOf(uint8_t v, uint8_t rgb[3])
    {
        rgb[0] = v;
        rgb[1] = uint8_t(v + 85);
        rgb[2] = uint8_t(v + 170);
    }
    // Writes the frame as 1 (grey) or 3 (RGB) bytes per pixel, at most capacity bytes.
    static void fill(const Frame& f, bool rgb, uint8_t* out, size_t capacity);

    // A frame's bytes as a camera's driver hands them over: a buffer of the
    // camera's small ring. A buffer is filled once for a scene (its grey
    // value, size and layout) and handed over again while the scene stays,
    // as a buffer the camera filled by DMA costs the host nothing. Holders
    // only read it; a buffer still held is never filled again.
    using FrameBytes = std::shared_ptr<const std::vector<uint8_t>>;
    FrameBytes frameBytes(const Frame& f, bool rgb);
    // Buffers of the ring filled so far (each a scene the ring did not hold).
    uint32_t buffersFilled() const;
    static constexpr int kRingSize = 3;

private:
    SimSpec spec_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stalled_ = false;
    bool vanished_ = false;
    bool open_ = false;
    bool acquiring_ = false;
    uint32_t stops_ = 0;
    int frameW_ = 0, frameH_ = 0;
    int outW_ = 0, outH_ = 0;
    int periodMs_ = 5;
    int grey_ = -1;
    int hangMs_ = 0;
    bool hanging_ = false;
    bool hangEnded_ = false;
    QMap<QString, int> callDelays_;
    QString slowCall_;            // the delayed call waiting now
    std::thread::id slowThread_;  // its thread
    QStringList overlaps_;
    void noteOverlap(const QString& entry); // under m_
    uint32_t counter_ = 0;
    std::chrono::steady_clock::time_point nextDue_{};
    int64_t clockRefUs_ = 0;    // the time source at the clock's last setting
    double clockAtRefUs_ = 0;   // what the camera's clock read then
    double driftPpm_ = 0;
    bool stampsAbsent_ = false;
    int bufferedMs_ = 0;
    int allowed_ = 0;           // frames that come while stalled
    QMap<QString, int> failures_;
    QMap<QString, QPair<double, double>> ranges_;
    QMap<QString, double> values_;
    QStringList log_;
    QVector<QRect> presets_;
    bool presetsSet_ = false;
    QVector<uint32_t> mediaTypes_;
    int midFramePauseMs_ = 0;
    std::mutex listenersMutex_;
    struct RingBuffer {
        std::shared_ptr<std::vector<uint8_t>> bytes;
        int value = -1, width = 0, height = 0;
        bool rgb = false;
        uint64_t used = 0; // when last handed over
    };
    mutable std::mutex ringMutex_; // apart from m_: a fill never holds up the script
    RingBuffer ring_[kRingSize];
    uint64_t handedOver_ = 0;
    uint32_t buffersFilled_ = 0;
    std::map<int, std::function<void()>> vanishListeners_;
    int nextListener_ = 1;
};

using SimCameraPtr = std::shared_ptr<SimCamera>;

// The simulated bus of one vendor. While it is active the vendor layer talks
// to it instead of the vendor library.
class SimBus {
public:
    void setActive(bool on);
    bool active() const;
    SimCameraPtr add(const SimSpec& spec);
    QList<SimCameraPtr> all() const;
    QList<SimCameraPtr> listed() const; // those not vanished, in bus order
    SimCameraPtr bySerial(const QByteArray& serial) const; // listed only
    void setFailure(const QString& call, int status);
    int failure(const QString& call) const;
    // A library without this optional call.
    void setLacking(const QString& call, bool lacking = true);
    bool lacks(const QString& call) const;
    // The version text the library reports.
    void setVersion(const QByteArray& text);
    QByteArray version() const;
    // GigE cameras reached over the network of the calling thread (the
    // Hikvision layer): listed by the devices that answer a discovery, moved
    // by a force-IP on the wire, opened only when they answer at their
    // address; frames still come from the simulated camera of that serial.
    void setOnWire(bool on);
    bool onWire() const;
    // Told of every call of the layer that reaches the bus (its name), on the
    // calling thread.
    void setCallObserver(std::function<void(const QString& call)> observer);
    void called(const QString& call) const;
    // Told of the return of every call the observer above is told of.
    void setReturnObserver(std::function<void(const QString& call)> observer);
    // A call of the layer that reaches the bus (by its name) answers only
    // after this long, as a library's listing on a network does; 0 at once.
    void setCallDelayMs(const QString& call, int ms);
    void delayCall(const QString& call) const;
    // One call of the layer from its entry to its return on the calling
    // thread: the observer is told of it, and the threads inside the layer
    // at once are counted, as a library that takes one caller at a time
    // would have to be.
    class Inside {
    public:
        Inside(const SimBus& bus, const QString& call);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        const SimBus& bus_;
        const QString call_;
    };
    // The most threads that were inside the layer at once since the reset,
    // and how many are inside now.
    int mostThreadsInside() const;
    int threadsInside() const;
    // Off, no cameras, no failures, nothing lacking, not on the wire, no
    // observer (cameras still open stay alive).
    void reset();

private:
    mutable std::mutex m_;
    std::atomic<bool> active_{false};
    QList<SimCameraPtr> cameras_;
    QList<SimCameraPtr> retired_;
    QMap<QString, int> failures_;
    QStringList lacking_;
    QByteArray version_ = "2.1.0.sim";
    bool onWire_ = false;
    std::function<void(const QString&)> observer_;
    std::function<void(const QString&)> returnObserver_;
    QMap<QString, int> callDelays_;
    mutable std::map<std::thread::id, int> inside_; // calls open per thread
    mutable int mostInside_ = 0;
};

SimBus& simBus(Vendor vendor);
void resetSimulators();

} // namespace camsdk
