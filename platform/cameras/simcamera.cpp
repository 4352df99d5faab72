/*
 * Simulated cameras and per-vendor buses that tests script and vendor layers query in place of
 * real libraries. Each SimCamera keeps all scripted and driver-set state under one mutex, and its
 * condition variable wakes a waiting nextFrame whenever that state changes. The camera's clock is
 * derived from a process-wide time source, so frame stamps follow virtual time when a test
 * installs one. Frame bytes come from a small ring under a second mutex, which keeps buffer fills
 * apart from script calls. SimBus holds a vendor's camera list, failures, delays and observers,
 * and its Inside guard counts the threads inside a layer call at once.
 */
#include "platform/cameras/simcamera.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace camsdk {

using Clock = std::chrono::steady_clock;

namespace {
// Guards gTimeSource, which every SimCamera in the process shares.
std::mutex gTimeMutex;
std::function<int64_t()> gTimeSource;
} // namespace

void SimCamera::setTimeSource(std::function<int64_t()> nowUs)
{
    std::lock_guard<std::mutex> l(gTimeMutex);
    gTimeSource = std::move(nowUs);
}

// Calls an installed source while gTimeMutex is held; with none installed it falls back to the
// steady clock's count since its epoch.
int64_t SimCamera::timeUs()
{
    {
        std::lock_guard<std::mutex> l(gTimeMutex);
        if (gTimeSource)
            return gTimeSource();
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The camera's clock reads 0 at construction, because clockAtRefUs_ starts at 0 and clockRefUs_ is
// taken now. The output size starts at the sensor size.
SimCamera::SimCamera(const SimSpec& spec)
    : spec_(spec), outW_(spec.sensorWidth), outH_(spec.sensorHeight), clockRefUs_(timeUs())
{
}

double SimCamera::clockUs(int64_t atUs) const
{
    std::lock_guard<std::mutex> l(m_);
    // Linear in source time from the last setting. For example, at 100 ppm drift, 1,000,000 us
    // after the reference, the result is clockAtRefUs_ + 1,000,100.
    return clockAtRefUs_ + double(atUs - clockRefUs_) * (1.0 + driftPpm_ / 1e6);
}

void SimCamera::setClockUs(double us)
{
    // The time is read before m_ is taken, for the same reason nextFrame gives.
    const int64_t now = timeUs();
    std::lock_guard<std::mutex> l(m_);
    clockRefUs_ = now;
    clockAtRefUs_ = us;
}

void SimCamera::restartClock() { setClockUs(0); }

void SimCamera::setClockDriftPpm(double ppm)
{
    const int64_t now = timeUs();
    std::lock_guard<std::mutex> l(m_);
    // Folds the time elapsed at the old drift into the reference reading, so the new rate applies
    // only from now and the clock does not jump. For example, 2,000,000 us at 50 ppm adds
    // 2,000,100.
    clockAtRefUs_ += double(now - clockRefUs_) * (1.0 + driftPpm_ / 1e6);
    clockRefUs_ = now;
    driftPpm_ = ppm;
}

void SimCamera::setStampsAbsent(bool on)
{
    std::lock_guard<std::mutex> l(m_);
    stampsAbsent_ = on;
}

bool SimCamera::stampsAbsent() const
{
    std::lock_guard<std::mutex> l(m_);
    return stampsAbsent_;
}

uint64_t SimCamera::stampTicks(const Frame& f, double ticksPerSecond) const
{
    if (stampsAbsent())
        return 0;
    // Negative clock readings clamp to 0. For example, a clock of 2,500 us at 1e9 ticks a second
    // gives 2,500,000 ticks.
    return uint64_t(std::max(0.0, clockUs(f.takenUs)) * ticksPerSecond / 1e6);
}

void SimCamera::bufferNextFrame(int ms)
{
    std::lock_guard<std::mutex> l(m_);
    // Negative values count as 0. nextFrame consumes the value with the next frame it returns.
    bufferedMs_ = std::max(0, ms);
}

void SimCamera::allowFrames(int n)
{
    std::lock_guard<std::mutex> l(m_);
    // Allowances accumulate across calls, and the notify lets a waiting nextFrame pick one up at
    // once.
    allowed_ += std::max(0, n);
    cv_.notify_all();
}

void SimCamera::setStalled(bool on)
{
    std::lock_guard<std::mutex> l(m_);
    stalled_ = on;
    cv_.notify_all();
}

bool SimCamera::stalled() const
{
    std::lock_guard<std::mutex> l(m_);
    return stalled_;
}

void SimCamera::setVanished(bool on)
{
    bool left = false;
    {
        std::lock_guard<std::mutex> l(m_);
        // Listeners fire only on a change from present to vanished, so repeated setVanished(true)
        // calls notify once. They run outside m_ but under listenersMutex_, so
        // removeVanishListener waits for any listener that is running.
        left = on && !vanished_;
        vanished_ = on;
        cv_.notify_all();
    }
    if (!left)
        return;
    std::lock_guard<std::mutex> l(listenersMutex_);
    for (auto& entry : vanishListeners_)
        entry.second();
}

int SimCamera::addVanishListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> l(listenersMutex_);
    // Ids start at 1 and only increase, so a removed id is never handed out again.
    const int id = nextListener_++;
    vanishListeners_[id] = std::move(listener);
    return id;
}

void SimCamera::removeVanishListener(int id)
{
    std::lock_guard<std::mutex> l(listenersMutex_);
    vanishListeners_.erase(id);
}

bool SimCamera::vanished() const
{
    std::lock_guard<std::mutex> l(m_);
    return vanished_;
}

void SimCamera::setFrameSize(int width, int height)
{
    std::lock_guard<std::mutex> l(m_);
    frameW_ = width;
    frameH_ = height;
}

void SimCamera::setFramePeriodMs(int ms)
{
    std::lock_guard<std::mutex> l(m_);
    // The period is clamped to at least 1 ms.
    periodMs_ = std::max(1, ms);
}

void SimCamera::setFailure(const QString& call, int status)
{
    std::lock_guard<std::mutex> l(m_);
    // A status of 0 drops the entry, so failure() then reports 0 for that call.
    if (status == 0)
        failures_.remove(call);
    else
        failures_[call] = status;
}

int SimCamera::failure(const QString& call) const
{
    std::lock_guard<std::mutex> l(m_);
    return failures_.value(call, 0);
}

void SimCamera::setRange(const QString& feature, double min, double max)
{
    std::lock_guard<std::mutex> l(m_);
    ranges_[feature] = qMakePair(min, max);
}

// When the feature has no range, *min and *max are left untouched.
bool SimCamera::range(const QString& feature, double* min, double* max) const
{
    std::lock_guard<std::mutex> l(m_);
    auto it = ranges_.constFind(feature);
    if (it == ranges_.constEnd())
        return false;
    *min = it->first;
    *max = it->second;
    return true;
}

void SimCamera::setIp(uint32_t ip)
{
    std::lock_guard<std::mutex> l(m_);
    spec_.ip = ip;
}

void SimCamera::setPresets(const QVector<QRect>& presets)
{
    std::lock_guard<std::mutex> l(m_);
    presets_ = presets;
    presetsSet_ = true;
}

bool SimCamera::hasPresets() const
{
    std::lock_guard<std::mutex> l(m_);
    return presetsSet_;
}

QVector<QRect> SimCamera::presets() const
{
    std::lock_guard<std::mutex> l(m_);
    return presets_;
}

void SimCamera::setMediaTypes(const QVector<uint32_t>& codes)
{
    std::lock_guard<std::mutex> l(m_);
    mediaTypes_ = codes;
}

QVector<uint32_t> SimCamera::mediaTypes() const
{
    std::lock_guard<std::mutex> l(m_);
    return mediaTypes_;
}

void SimCamera::setMidFramePauseMs(int ms)
{
    std::lock_guard<std::mutex> l(m_);
    midFramePauseMs_ = std::max(0, ms);
}

int SimCamera::midFramePauseMs() const
{
    std::lock_guard<std::mutex> l(m_);
    return midFramePauseMs_;
}

void SimCamera::setValue(const QString& feature, double value)
{
    std::lock_guard<std::mutex> l(m_);
    values_[feature] = value;
    // Formats with up to 12 significant digits, for example "Gain=2.5". The entry is also checked
    // for overlap with a delayed call.
    log_ << feature + '=' + QString::number(value, 'g', 12);
    noteOverlap(log_.last());
}

// Sets the value without a log entry or an overlap check.
void SimCamera::presetValue(const QString& feature, double value)
{
    std::lock_guard<std::mutex> l(m_);
    values_[feature] = value;
}

double SimCamera::value(const QString& feature, double fallback) const
{
    std::lock_guard<std::mutex> l(m_);
    return values_.value(feature, fallback);
}

bool SimCamera::has(const QString& feature) const
{
    std::lock_guard<std::mutex> l(m_);
    return values_.contains(feature);
}

void SimCamera::record(const QString& entry)
{
    std::lock_guard<std::mutex> l(m_);
    log_ << entry;
    noteOverlap(entry);
}

// Requires m_ to be held. Only entries made by threads other than the one sleeping in delayCall
// count as overlaps.
void SimCamera::noteOverlap(const QString& entry)
{
    if (!slowCall_.isEmpty() && std::this_thread::get_id() != slowThread_)
        overlaps_ << entry + QStringLiteral(" during ") + slowCall_;
}

void SimCamera::setCallDelayMs(const QString& call, int ms)
{
    std::lock_guard<std::mutex> l(m_);
    if (ms > 0)
        callDelays_[call] = ms;
    else
        callDelays_.remove(call);
}

// The name and thread are set under m_ before the sleep and cleared after it. Any record or
// setValue from another thread in between adds an "X during Y" entry.
void SimCamera::delayCall(const QString& call)
{
    int ms = 0;
    {
        std::lock_guard<std::mutex> l(m_);
        ms = callDelays_.value(call, 0);
        if (ms <= 0)
            return;
        slowCall_ = call;
        slowThread_ = std::this_thread::get_id();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::lock_guard<std::mutex> l(m_);
    slowCall_.clear();
}

QStringList SimCamera::overlaps() const
{
    std::lock_guard<std::mutex> l(m_);
    return overlaps_;
}

QStringList SimCamera::log() const
{
    std::lock_guard<std::mutex> l(m_);
    return log_;
}

void SimCamera::clearLog()
{
    std::lock_guard<std::mutex> l(m_);
    log_.clear();
}

bool SimCamera::isOpen() const
{
    std::lock_guard<std::mutex> l(m_);
    return open_;
}

bool SimCamera::tryOpen()
{
    std::lock_guard<std::mutex> l(m_);
    // A second open fails while the camera is open, and a vanished camera cannot be opened.
    if (open_ || vanished_)
        return false;
    open_ = true; // the camera keeps the window it was given last, as cameras do
    return true;
}

void SimCamera::close()
{
    std::lock_guard<std::mutex> l(m_);
    open_ = false;
    // Closing also ends acquisition and wakes waiters. stops_ is not bumped here, so a waiting
    // nextFrame runs on to its deadline.
    acquiring_ = false;
    cv_.notify_all();
}

bool SimCamera::openLogged()
{
    // A failed open leaves nothing in the log.
    if (!tryOpen())
        return false;
    record(QStringLiteral("open"));
    return true;
}

void SimCamera::closeLogged()
{
    record(QStringLiteral("close"));
    close();
}

void SimCamera::setAcquiring(bool on)
{
    std::lock_guard<std::mutex> l(m_);
    // stops_ counts only changes from acquiring to stopped, and nextFrame compares it to notice a
    // stop during its wait. Resetting nextDue_ makes the first frame after a start due at once.
    if (acquiring_ && !on)
        ++stops_;
    acquiring_ = on;
    nextDue_ = Clock::now();
    cv_.notify_all();
}

uint32_t SimCamera::stops() const
{
    std::lock_guard<std::mutex> l(m_);
    return stops_;
}

bool SimCamera::acquiring() const
{
    std::lock_guard<std::mutex> l(m_);
    return acquiring_;
}

void SimCamera::setOutputSize(int width, int height)
{
    std::lock_guard<std::mutex> l(m_);
    outW_ = width;
    outH_ = height;
}

int SimCamera::outputWidth() const
{
    std::lock_guard<std::mutex> l(m_);
    return outW_;
}

int SimCamera::outputHeight() const
{
    std::lock_guard<std::mutex> l(m_);
    return outH_;
}

int SimCamera::frameWidth() const
{
    std::lock_guard<std::mutex> l(m_);
    // A scripted size of 0 means the configured output size.
    return frameW_ > 0 ? frameW_ : outW_;
}

int SimCamera::frameHeight() const
{
    std::lock_guard<std::mutex> l(m_);
    return frameH_ > 0 ? frameH_ : outH_;
}

void SimCamera::setHangMs(int ms)
{
    std::lock_guard<std::mutex> l(m_);
    // A positive value arms the next nextFrame call. Setting 0 while a hang is under way sets
    // hangEnded_ and releases it early.
    hangMs_ = std::max(0, ms);
    if (hangMs_ == 0 && hanging_) {
        hangEnded_ = true;
        cv_.notify_all();
    }
}

bool SimCamera::hanging() const
{
    std::lock_guard<std::mutex> l(m_);
    return hanging_;
}

// The hang branch consumes hangMs_, so only one call hangs, and that call returns false whatever
// the camera state. Otherwise the loop produces a frame once the camera is open, acquiring and
// present, and either unstalled or holding an allowance.
bool SimCamera::nextFrame(int timeoutMs, Frame* frame, const std::atomic<bool>* cancel)
{
    std::unique_lock<std::mutex> l(m_);
    if (hangMs_ > 0) {
        const auto until = Clock::now() + std::chrono::milliseconds(hangMs_);
        hangMs_ = 0;
        hanging_ = true;
        hangEnded_ = false;
        cv_.wait_until(l, until, [this] { return hangEnded_; });
        hanging_ = false;
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    // A snapshot of stops_: if acquisition stops during the wait, the call returns false even if
    // acquisition has restarted meanwhile.
    const uint32_t stops = stops_;
    for (;;) {
        if ((cancel && cancel->load()) || stops_ != stops)
            return false; // cancelled, or the stream closed under the call: no frame
        const bool flowing = open_ && acquiring_ && (!stalled_ || allowed_ > 0) && !vanished_;
        const auto now = Clock::now();
        // While stalled, an allowed frame comes at once and ignores the period.
        if (flowing && (now >= nextDue_ || stalled_)) {
            if (stalled_)
                --allowed_;
            // The next frame is due one period after this hand-over, not after the old due time,
            // so a late caller gets no burst of catch-up frames.
            nextDue_ = now + std::chrono::milliseconds(periodMs_);
            frame->width = frameW_ > 0 ? frameW_ : outW_;
            frame->height = frameH_ > 0 ? frameH_ : outH_;
            // Counters start at 1 for the first frame of the camera.
            frame->counter = ++counter_;
            frame->grey = grey_;
            // The time source may wait for this lock (a test's clock), so it
            // is read with the lock let go.
            const int buffered = bufferedMs_;
            bufferedMs_ = 0;
            l.unlock();
            // Backdated by the buffered time. For example, after bufferNextFrame(40) the frame's
            // takenUs is 40,000 us before now.
            frame->takenUs = timeUs() - int64_t(buffered) * 1000;
            return true;
        }
        // A timeout of 0 or less checks once and then returns false.
        if (now >= deadline)
            return false;
        // While flowing, the wait wakes at the next due time; otherwise it wakes at the deadline
        // or when a script call notifies.
        cv_.wait_until(l, flowing ? std::min(deadline, nextDue_) : deadline);
    }
}

void SimCamera::setGrey(int value)
{
    std::lock_guard<std::mutex> l(m_);
    grey_ = value;
}

uint32_t SimCamera::framesProduced() const
{
    std::lock_guard<std::mutex> l(m_);
    return counter_;
}

void SimCamera::wake()
{
    std::lock_guard<std::mutex> l(m_);
    cv_.notify_all();
}

void SimCamera::fill(const Frame& f, bool rgb, uint8_t* out, size_t capacity)
{
    // With no scripted grey, the value comes from the counter. For example, frame 2 gives
    // pixelValue 15.
    const uint8_t v = f.grey >= 0 ? uint8_t(f.grey) : pixelValue(f.counter);
    const size_t pixels = size_t(std::max(0, f.width)) * size_t(std::max(0, f.height));
    // An empty frame has no buffer to write (its pointer may be null).
    if (pixels == 0 || capacity == 0)
        return;
    if (!rgb) {
        // Grey frames are written one byte a pixel, cut off at capacity.
        std::memset(out, v, std::min(pixels, capacity));
        return;
    }
    uint8_t c[3];
    colourOf(v, c);
    const size_t n = std::min(pixels * 3, capacity);
    // One RGB pixel is written first, then the filled prefix is copied after itself. For example,
    // with n = 12, done goes 3 to 6 to 12; with capacity 10 it goes 3 to 6 to 10. With a capacity
    // below 3, only part of one pixel is written.
    size_t done = std::min<size_t>(n, 3);
    std::memcpy(out, c, done);
    // The pattern doubled from its own start: whole copies of it, never a
    // byte at a time.
    while (done < n) {
        // k never exceeds done, so each copy reads only bytes already written and never overlaps
        // its destination, as memcpy requires.
        const size_t k = std::min(done, n - done);
        std::memcpy(out + done, out, k);
        done += k;
    }
}

SimCamera::FrameBytes SimCamera::frameBytes(const Frame& f, bool rgb)
{
    // The value is computed as fill computes it, then set as scene.grey, so fill writes exactly
    // the value the ring buffer is keyed by.
    const int value = f.grey >= 0 ? uint8_t(f.grey) : pixelValue(f.counter);
    const int w = std::max(0, f.width), h = std::max(0, f.height);
    std::lock_guard<std::mutex> l(ringMutex_);
    // Increases with every hand-over and serves as the recency stamp for choosing a buffer.
    ++handedOver_;
    for (RingBuffer& b : ring_) {
        // A matching buffer is handed over again even while others hold it, since holders only
        // read it.
        if (b.bytes && b.value == value && b.width == w && b.height == h && b.rgb == rgb) {
            b.used = handedOver_;
            return b.bytes;
        }
    }
    // The least recently used buffer nobody holds; with every one held,
    // the oldest is replaced and its holder keeps what it has.
    RingBuffer* pick = nullptr;
    for (RingBuffer& b : ring_) {
        // A use count of 1 means only the ring holds the buffer. Empty slots have used 0, so they
        // are picked before any filled one.
        const bool free = !b.bytes || b.bytes.use_count() == 1;
        if (free && (!pick || b.used < pick->used))
            pick = &b;
    }
    // When every buffer is held, the slot is given a fresh vector, and the previous holder keeps
    // the old one through its own pointer.
    if (!pick) {
        pick = &ring_[0];
        for (RingBuffer& b : ring_)
            if (b.used < pick->used)
                pick = &b;
        pick->bytes.reset();
    }
    if (!pick->bytes)
        pick->bytes = std::make_shared<std::vector<uint8_t>>();
    // One byte a pixel for grey, three for RGB. For example, 640 x 480 RGB gives 921,600 bytes.
    pick->bytes->resize(size_t(w) * size_t(h) * (rgb ? 3 : 1));
    Frame scene = f;
    scene.grey = value;
    fill(scene, rgb, pick->bytes->data(), pick->bytes->size());
    pick->value = value;
    pick->width = w;
    pick->height = h;
    pick->rgb = rgb;
    pick->used = handedOver_;
    // Counts fills only, not hand-overs of a buffer the ring already held.
    ++buffersFilled_;
    return pick->bytes;
}

uint32_t SimCamera::buffersFilled() const
{
    std::lock_guard<std::mutex> l(ringMutex_);
    return buffersFilled_;
}

// active_ is atomic, so these two calls do not take m_.
void SimBus::setActive(bool on) { active_ = on; }

bool SimBus::active() const { return active_; }

SimCameraPtr SimBus::add(const SimSpec& spec)
{
    auto cam = std::make_shared<SimCamera>(spec);
    std::lock_guard<std::mutex> l(m_);
    cameras_ << cam;
    // Adding a camera also switches the bus on.
    active_ = true;
    return cam;
}

QList<SimCameraPtr> SimBus::all() const
{
    std::lock_guard<std::mutex> l(m_);
    return cameras_;
}

QList<SimCameraPtr> SimBus::listed() const
{
    QList<SimCameraPtr> out;
    // all() copies the list under the bus lock, and vanished() is called after that lock is
    // released, so a camera's lock is never taken inside the bus lock.
    for (const SimCameraPtr& c : all())
        if (!c->vanished())
            out << c;
    return out;
}

SimCameraPtr SimBus::bySerial(const QByteArray& serial) const
{
    // Returns the first listed camera with the serial, or nullptr when there is none or it has
    // vanished.
    for (const SimCameraPtr& c : listed())
        if (c->spec().serial == serial)
            return c;
    return nullptr;
}

void SimBus::setFailure(const QString& call, int status)
{
    std::lock_guard<std::mutex> l(m_);
    if (status == 0)
        failures_.remove(call);
    else
        failures_[call] = status;
}

int SimBus::failure(const QString& call) const
{
    std::lock_guard<std::mutex> l(m_);
    return failures_.value(call, 0);
}

void SimBus::setLacking(const QString& call, bool lacking)
{
    std::lock_guard<std::mutex> l(m_);
    // Removing before appending keeps at most one entry per call.
    lacking_.removeAll(call);
    if (lacking)
        lacking_ << call;
}

bool SimBus::lacks(const QString& call) const
{
    std::lock_guard<std::mutex> l(m_);
    return lacking_.contains(call);
}

void SimBus::setVersion(const QByteArray& text)
{
    std::lock_guard<std::mutex> l(m_);
    version_ = text;
}

QByteArray SimBus::version() const
{
    std::lock_guard<std::mutex> l(m_);
    return version_;
}

void SimBus::setOnWire(bool on)
{
    std::lock_guard<std::mutex> l(m_);
    onWire_ = on;
}

bool SimBus::onWire() const
{
    std::lock_guard<std::mutex> l(m_);
    return onWire_;
}

void SimBus::setCallObserver(std::function<void(const QString&)> observer)
{
    std::lock_guard<std::mutex> l(m_);
    observer_ = std::move(observer);
}

void SimBus::setReturnObserver(std::function<void(const QString&)> observer)
{
    std::lock_guard<std::mutex> l(m_);
    returnObserver_ = std::move(observer);
}

// The observer is copied under m_ and run after the lock is released, so an observer can call back
// into the bus.
void SimBus::called(const QString& call) const
{
    std::function<void(const QString&)> o;
    {
        std::lock_guard<std::mutex> l(m_);
        o = observer_;
    }
    if (o)
        o(call);
}

void SimBus::setCallDelayMs(const QString& call, int ms)
{
    std::lock_guard<std::mutex> l(m_);
    if (ms > 0)
        callDelays_[call] = ms;
    else
        callDelays_.remove(call);
}

void SimBus::delayCall(const QString& call) const
{
    int ms = 0;
    {
        std::lock_guard<std::mutex> l(m_);
        ms = callDelays_.value(call, 0);
    }
    // Sleeps without holding m_.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Counts per thread, so nested guards on one thread count that thread once; mostInside_ keeps the
// high-water mark. The observer is told after the count is updated.
SimBus::Inside::Inside(const SimBus& bus, const QString& call)
    : bus_(bus), call_(call)
{
    {
        std::lock_guard<std::mutex> l(bus_.m_);
        ++bus_.inside_[std::this_thread::get_id()];
        bus_.mostInside_ = std::max(bus_.mostInside_, int(bus_.inside_.size()));
    }
    bus_.called(call);
}

SimBus::Inside::~Inside()
{
    std::function<void(const QString&)> returned;
    {
        std::lock_guard<std::mutex> l(bus_.m_);
        const auto it = bus_.inside_.find(std::this_thread::get_id());
        // A thread's entry is erased when its count reaches 0, and a thread with no entry is
        // ignored.
        if (it != bus_.inside_.end() && --it->second <= 0)
            bus_.inside_.erase(it);
        // Copied under the lock and run outside it, as in called().
        returned = bus_.returnObserver_;
    }
    if (returned)
        returned(call_);
}

int SimBus::mostThreadsInside() const
{
    std::lock_guard<std::mutex> l(m_);
    return mostInside_;
}

int SimBus::threadsInside() const
{
    std::lock_guard<std::mutex> l(m_);
    return int(inside_.size());
}

void SimBus::reset()
{
    std::lock_guard<std::mutex> l(m_);
    // Calls still inside stay counted: a reset does not take a thread out.
    mostInside_ = int(inside_.size());
    active_ = false;
    onWire_ = false;
    observer_ = nullptr;
    returnObserver_ = nullptr;
    callDelays_.clear();
    lacking_.clear();
    version_ = "2.1.0.sim";
    // Handles may still point at these; keep them alive until exit.
    retired_ << cameras_;
    cameras_.clear();
    failures_.clear();
}

SimBus& simBus(Vendor vendor)
{
    // One bus per Vendor value, indexed in declaration order.
    static SimBus buses[4];
    return buses[int(vendor)];
}

void resetSimulators()
{
    // Resets each of the four buses.
    for (Vendor v : {Vendor::Daheng, Vendor::Ids, Vendor::MindVision, Vendor::Hikvision})
        simBus(v).reset();
}

} // namespace camsdk
