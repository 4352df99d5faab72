#include "cameradriver/frameblocks.h"

#include "platform/threadpriority.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// Under the address sanitizer a kept block is poisoned until it is taken
// again, so that a frame read or written after it was given back is
// reported.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRAMEBLOCKS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FRAMEBLOCKS_ASAN 1
#endif
#if defined(FRAMEBLOCKS_ASAN)
#include <sanitizer/asan_interface.h>
#define FRAMEBLOCKS_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define FRAMEBLOCKS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define FRAMEBLOCKS_POISON(p, n) ((void)(p), (void)(n))
#define FRAMEBLOCKS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace frameblocks {

namespace {

using Clock = std::chrono::steady_clock;

// Of each size, enough for the frames of eight cameras that change hands at
// once (frames, and the judgements' working planes beside them); a kept
// block nobody took for a second goes back to the system.
constexpr size_t kKeptOfASize = 8;
constexpr size_t kKeptMax = 3 * kKeptOfASize;
constexpr auto kKeptFor = std::chrono::milliseconds(1000);
constexpr auto kAgeingEvery = std::chrono::milliseconds(250);
constexpr int kMadeAhead = 4;

struct Block {
    void* p = nullptr;
    size_t bytes = 0;
    Clock::time_point keptAt;
};

// Never destroyed: a frame may be let go during the process's exit.
struct Keeper {
    std::mutex m;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<Block> kept;       // for the next block of their size
    std::vector<Block> toFree;     // handed over by a thread that frees none
    std::vector<cv::Mat> toDrop;   // releaseElsewhere
    bool freeing = false;
    std::function<void(void*, size_t)> hook;
    std::once_flag started;
    // A size the cycle's thread took the last kept block of, or found none
    // of: one is made beside it for the next frame.
    size_t wanted = 0;
    std::atomic<int> keptCount{0};

    Keeper()
    {
        kept.reserve(kKeptMax);
        toFree.reserve(64);
        toDrop.reserve(64);
    }
};

// Whether a block of this size may be kept.
bool roomFor(const Keeper& k, size_t bytes)
{
    const auto ofSize = std::count_if(k.kept.begin(), k.kept.end(), [&](const Block& b) { return b.bytes == bytes; });
    return k.kept.size() < kKeptMax && size_t(ofSize) < kKeptOfASize;
}

Keeper& keeper()
{
    static Keeper* k = new Keeper;
    return *k;
}

thread_local bool tKeptOff = false;
// A thread that frees none, when the keeper's lock was busy: handed over at
// its next call (it never waits for that lock, which a background thread
// may hold while it is off the processor), or at its end.
struct Parked {
    std::vector<Block> blocks;
    std::vector<cv::Mat> drops;
    ~Parked();
};
thread_local Parked tParked;
// The thread's parked lists are gone (it is ending): whatever it lets go
// from here is handed over at once.
thread_local bool tEnded = false;
thread_local long tMadeHere = 0;
// The block makeKept took for the allocation it is making.
thread_local Block tTaken;

void release(const std::function<void(void*, size_t)>& hook, const Block& b)
{
    FRAMEBLOCKS_UNPOISON(b.p, b.bytes);
    if (hook)
        hook(b.p, b.bytes);
    else
        std::free(b.p);
}

void run()
{
    // Batch work at the normal share, not lowered: its maps and unmaps hold
    // the address-space lock, which a lowered thread that loses its
    // processor would hold from the cameras and the cycle.
    platform::becomeBatchThread("frameblocks");
    Keeper& k = keeper();
    std::unique_lock<std::mutex> l(k.m);
    for (;;) {
        const auto due = [&] { return !k.toFree.empty() || !k.toDrop.empty() || k.wanted != 0; };
        if (k.kept.empty())
            k.wake.wait(l, due);
        else
            k.wake.wait_for(l, kAgeingEvery, due);
        std::vector<Block> freeing;
        freeing.swap(k.toFree);
        std::vector<cv::Mat> dropping;
        dropping.swap(k.toDrop);
        const Clock::time_point old = Clock::now() - kKeptFor;
        for (auto it = k.kept.begin(); it != k.kept.end();) {
            if (it->keptAt < old) {
                freeing.push_back(*it);
                it = k.kept.erase(it);
            } else {
                ++it;
            }
        }
        k.keptCount = int(k.kept.size());
        const size_t wanted = k.wanted && roomFor(k, k.wanted) ? k.wanted : 0;
        k.wanted = 0;
        const auto hook = k.hook;
        k.freeing = true;
        l.unlock();
        for (const Block& b : freeing)
            release(hook, b);
        dropping.clear(); // a last reference frees its block here (or keeps it)
        // Enough of the size wanted for the cameras' frames that come
        // together (a block never written costs no memory).
        void* made[kMadeAhead] = {};
        for (void*& m : made)
            if (wanted && posix_memalign(&m, 64, wanted) != 0)
                m = nullptr; // the cycle's thread makes its own, or waits
        l.lock();
        for (void* m : made) {
            if (!m)
                continue;
            const auto ofSize = std::count_if(k.kept.begin(), k.kept.end(), [&](const Block& b) { return b.bytes == wanted; });
            if (roomFor(k, wanted) && ofSize < kMadeAhead) {
                FRAMEBLOCKS_POISON(m, wanted);
                k.kept.push_back({m, wanted, Clock::now()});
                k.keptCount = int(k.kept.size());
            } else {
                std::free(m); // others were given back meanwhile
            }
        }
        k.freeing = false;
        if (k.toFree.empty() && k.toDrop.empty() && k.wanted == 0)
            k.idle.notify_all();
    }
}

void ensureStarted()
{
    Keeper& k = keeper();
    std::call_once(k.started, [] { std::thread(run).detach(); });
}

// Under the keeper's lock: what the thread could not hand over before.
void flushParkedLocked(Keeper& k, Parked& parked)
{
    if (!parked.blocks.empty()) {
        k.toFree.insert(k.toFree.end(), parked.blocks.begin(), parked.blocks.end());
        parked.blocks.clear();
    }
    if (!parked.drops.empty()) {
        for (cv::Mat& m : parked.drops)
            k.toDrop.push_back(std::move(m));
        parked.drops.clear();
    }
}

void flushPendingLocked(Keeper& k)
{
    if (!tEnded)
        flushParkedLocked(k, tParked);
}

// At the thread's end nothing is left parked: the keeper's lock is waited
// for (the thread answers nothing any more).
Parked::~Parked()
{
    tEnded = true;
    if (blocks.empty() && drops.empty())
        return;
    Keeper& k = keeper();
    {
        std::lock_guard<std::mutex> l(k.m);
        flushParkedLocked(k, *this);
    }
    k.wake.notify_one();
}

// A block parked on this thread, of this size, taken back for use.
bool takeParked(size_t bytes, void** p)
{
    if (tEnded)
        return false;
    for (auto it = tParked.blocks.begin(); it != tParked.blocks.end(); ++it) {
        if (it->bytes == bytes) {
            *p = it->p;
            tParked.blocks.erase(it);
            FRAMEBLOCKS_UNPOISON(*p, bytes);
            return true;
        }
    }
    return false;
}

bool takeKeptLocked(Keeper& k, size_t bytes, void** p)
{
    for (auto it = k.kept.rbegin(); it != k.kept.rend(); ++it) {
        if (it->bytes != bytes)
            continue;
        *p = it->p;
        k.kept.erase(std::next(it).base());
        k.keptCount = int(k.kept.size());
        FRAMEBLOCKS_UNPOISON(*p, bytes);
        return true;
    }
    return false;
}

void* take(size_t bytes)
{
    Keeper& k = keeper();
    if (tTaken.p && tTaken.bytes == bytes) {
        void* p = tTaken.p;
        tTaken = Block{};
        return p;
    }
    if (tKeptOff) {
        // One this thread let go of and could not hand over is the first choice.
        void* parked = nullptr;
        if (takeParked(bytes, &parked))
            return parked;
        std::unique_lock<std::mutex> l(k.m, std::try_to_lock);
        if (l.owns_lock()) {
            void* p = nullptr;
            const bool found = takeKeptLocked(k, bytes, &p);
            const bool more = std::any_of(k.kept.begin(), k.kept.end(), [&](const Block& b) { return b.bytes == bytes; });
            if (!more)
                k.wanted = bytes;
            const bool handed = (!tEnded && (!tParked.blocks.empty() || !tParked.drops.empty())) || !more;
            flushPendingLocked(k);
            l.unlock();
            if (handed)
                k.wake.notify_one();
            if (found)
                return p;
        }
    } else {
        std::lock_guard<std::mutex> l(k.m);
        void* p = nullptr;
        if (takeKeptLocked(k, bytes, &p))
            return p;
    }
    void* p = nullptr;
    if (posix_memalign(&p, 64, bytes) != 0)
        throw std::bad_alloc();
    ++tMadeHere;
    return p;
}

void give(void* p, size_t bytes)
{
    Keeper& k = keeper();
    const Block b{p, bytes, Clock::now()};
    // Given back: nobody may read or write it until it is taken again.
    FRAMEBLOCKS_POISON(p, bytes);
    if (tKeptOff) {
        ensureStarted();
        std::unique_lock<std::mutex> l(k.m, std::try_to_lock);
        if (!l.owns_lock() && !tEnded) {
            tParked.blocks.push_back(b);
            return;
        }
        if (!l.owns_lock())
            l.lock();
        flushPendingLocked(k);
        if (roomFor(k, b.bytes)) {
            k.kept.push_back(b);
            k.keptCount = int(k.kept.size());
        } else {
            k.toFree.push_back(b);
        }
        const bool wake = !k.toFree.empty() || !k.toDrop.empty();
        l.unlock();
        if (wake)
            k.wake.notify_one();
        return;
    }
    std::function<void(void*, size_t)> hook;
    {
        std::lock_guard<std::mutex> l(k.m);
        if (roomFor(k, b.bytes)) {
            ensureStarted(); // it gives back what stays unused
            k.kept.push_back(b);
            k.keptCount = int(k.kept.size());
            return;
        }
        hook = k.hook;
    }
    release(hook, b);
}

class Allocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override
    {
        const size_t total = frameblocks::layOutSteps(dims, sizes, type, data0, step);
        uchar* data = data0 ? static_cast<uchar*>(data0) : static_cast<uchar*>(take(total));
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0);
        CV_Assert(u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED) && u->origdata)
            give(u->origdata, u->size);
        u->origdata = nullptr;
        delete u;
    }
};

} // namespace

cv::MatAllocator* allocator()
{
    static Allocator* a = new Allocator; // outlives every frame
    return a;
}

cv::Mat make(cv::Size size, int type, bool zero)
{
    cv::Mat m;
    m.allocator = allocator();
    m.create(size, type);
    if (zero)
        m.setTo(cv::Scalar::all(0));
    return m;
}

cv::Mat makeKept(cv::Size size, int type)
{
    Keeper& k = keeper();
    const size_t bytes = size_t(std::max(0, size.width)) * size_t(std::max(0, size.height)) * CV_ELEM_SIZE(type);
    void* p = nullptr;
    if (!takeParked(bytes, &p)) {
        std::unique_lock<std::mutex> l(k.m, std::try_to_lock);
        if (!l.owns_lock())
            return cv::Mat();
        const bool found = takeKeptLocked(k, bytes, &p);
        if (!std::any_of(k.kept.begin(), k.kept.end(), [&](const Block& b) { return b.bytes == bytes; }))
            k.wanted = bytes;
        flushPendingLocked(k);
        l.unlock();
        ensureStarted();
        k.wake.notify_one();
        if (!found)
            return cv::Mat();
    }
    tTaken = Block{p, bytes, Clock::time_point{}};
    cv::Mat m;
    m.allocator = allocator();
    try {
        m.create(size, type);
    } catch (...) {
        tTaken = Block{};
        give(p, bytes);
        throw;
    }
    if (tTaken.p) { // not taken by the allocation (cannot happen for a plain block): given back
        give(tTaken.p, tTaken.bytes);
        tTaken = Block{};
    }
    return m;
}

void keepMemoryCallsOffThisThread()
{
    if (tKeptOff || tEnded)
        return;
    tParked.blocks.reserve(64);
    tParked.drops.reserve(64);
    ensureStarted();
    tKeptOff = true;
}

bool memoryCallsKeptOff() { return tKeptOff; }

void releaseElsewhere(cv::Mat m)
{
    if (m.empty() && !m.u)
        return;
    Keeper& k = keeper();
    ensureStarted();
    std::unique_lock<std::mutex> l(k.m, std::try_to_lock);
    if (!l.owns_lock() && !tEnded) {
        tParked.drops.push_back(std::move(m));
        return;
    }
    if (!l.owns_lock())
        l.lock();
    flushPendingLocked(k);
    k.toDrop.push_back(std::move(m));
    l.unlock();
    k.wake.notify_one();
}

void setReleaseHook(std::function<void(void* block, size_t bytes)> hook)
{
    Keeper& k = keeper();
    std::lock_guard<std::mutex> l(k.m);
    k.hook = std::move(hook);
}

bool waitReleased(int timeoutMs)
{
    Keeper& k = keeper();
    ensureStarted();
    std::unique_lock<std::mutex> l(k.m);
    flushPendingLocked(k);
    k.wake.notify_one();
    return k.idle.wait_for(l, std::chrono::milliseconds(timeoutMs),
                           [&] { return k.toFree.empty() && k.toDrop.empty() && k.wanted == 0 && !k.freeing; });
}

void giveBackKept()
{
    Keeper& k = keeper();
    waitReleased(5000); // a block on its way to the kept ones is in first
    {
        std::lock_guard<std::mutex> l(k.m);
        k.toFree.insert(k.toFree.end(), k.kept.begin(), k.kept.end());
        k.kept.clear();
        k.keptCount = 0;
    }
    k.wake.notify_one();
}

std::unique_lock<std::mutex> busyKeeper()
{
    ensureStarted();
    return std::unique_lock<std::mutex>(keeper().m);
}

int keptBlocks() { return keeper().keptCount.load(); }

long blocksMadeHere() { return tMadeHere; }

} // namespace frameblocks
