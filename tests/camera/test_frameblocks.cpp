// Frame blocks: the cycle's thread never gives one back to the system (an
// unmap waits for the process's address-space lock), and a block let go is
// the next block of its size instead of a new map.
#include "cameradriver/frameblocks.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Released {
    std::mutex m;
    std::vector<std::pair<void*, std::thread::id>> blocks;
};

class FrameBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        frameblocks::giveBackKept();
        ASSERT_TRUE(frameblocks::waitReleased(5000));
        frameblocks::setReleaseHook([this](void* p, size_t) {
            {
                std::lock_guard<std::mutex> l(released.m);
                released.blocks.emplace_back(p, std::this_thread::get_id());
            }
            std::free(p);
        });
    }
    void TearDown() override
    {
        frameblocks::giveBackKept();
        frameblocks::waitReleased(5000);
        frameblocks::setReleaseHook(nullptr);
    }
    std::vector<std::pair<void*, std::thread::id>> releasedBlocks()
    {
        std::lock_guard<std::mutex> l(released.m);
        return released.blocks;
    }
    Released released;
};

} // namespace

// Frames let go on the cycle's thread, more than are kept and by the last
// reference of a shared frame: none is freed there, every one is freed or
// kept elsewhere, and whatever the cycle's thread drops by hand follows.
TEST_F(FrameBlocks, TheCyclesThreadFreesNoneTheBackgroundFreesWhatIsNotKept)
{
    const cv::Size size(640, 480);
    std::set<void*> made;
    std::thread::id cycle;
    std::thread t([&] {
        cycle = std::this_thread::get_id();
        frameblocks::keepMemoryCallsOffThisThread();
        std::vector<cv::Mat> frames;
        for (int i = 0; i < 20; ++i) {
            frames.push_back(frameblocks::make(size, CV_8UC4));
            made.insert(frames.back().data);
        }
        cv::Mat shared = frames.back(); // the last of its references ends here too
        frames.clear();
        shared.release();
        // Dropped by hand: a frame another block copied (not a frame block).
        cv::Mat other(size, CV_8UC1, cv::Scalar(1));
        frameblocks::releaseElsewhere(other);
        other.release();
    });
    t.join();
    ASSERT_TRUE(frameblocks::waitReleased(5000));
    const auto freed = releasedBlocks();
    EXPECT_LE(frameblocks::keptBlocks(), 8);
    std::set<void*> seen;
    for (const auto& [p, thread] : freed) {
        EXPECT_NE(thread, cycle) << "freed on the cycle's thread";
        EXPECT_TRUE(seen.insert(p).second) << "freed twice";
    }
    EXPECT_GE(seen.size() + size_t(frameblocks::keptBlocks()), made.size()) << "every block freed or kept";
}

// While the keeper is busy, a thread that frees none parks what it lets go
// (frames, and a frame it drops elsewhere); when that thread ends they are
// handed on and freed by the background, never lost.
TEST_F(FrameBlocks, WhatAThreadParkedIsHandedOnWhenItEnds)
{
    const cv::Size size(320, 240);
    cv::Mat dropped = frameblocks::make({160, 120}, CV_8UC1);
    std::set<void*> parked{dropped.data};
    std::thread::id ending;
    std::atomic<bool> letGo{false};
    std::unique_lock<std::mutex> busy = frameblocks::busyKeeper();
    std::thread t([&] {
        ending = std::this_thread::get_id();
        frameblocks::keepMemoryCallsOffThisThread();
        std::vector<cv::Mat> frames;
        for (int i = 0; i < 3; ++i) {
            frames.push_back(frameblocks::make(size, CV_8UC4));
            parked.insert(frames.back().data);
        }
        frames.clear();
        frameblocks::releaseElsewhere(std::move(dropped));
        letGo = true;
    });
    while (!letGo.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    busy.unlock();
    t.join();
    // What was kept (the dropped frame's block) goes too.
    frameblocks::giveBackKept();
    ASSERT_TRUE(frameblocks::waitReleased(5000));
    std::set<void*> freed;
    for (const auto& [p, thread] : releasedBlocks()) {
        EXPECT_NE(thread, ending) << "freed on the thread that frees none";
        freed.insert(p);
    }
    for (void* p : parked)
        EXPECT_TRUE(freed.count(p)) << "a block parked on the ended thread was never handed on";
}

namespace {

// The state the system shows of a thread of this process ('R', 'S', ...),
// or 0 once it is gone.
char threadState(int tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return 0;
    char line[512] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(line, ')');
    return n > 0 && close && close[1] == ' ' ? close[2] : 0;
}

// Waits (bounded) until the condition holds; no clock or ordering is
// implied, so the thread sanitizer still sees what the threads did unordered.
bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// A frame a thread holds to its very end: made before the thread's parked
// lists, so destroyed after them.
struct HeldToTheEnd {
    cv::Mat frame;
};

} // namespace

// A frame let go at a thread's end after its parked lists went, while the
// keeper is busy: it waits for the keeper's lock and is then kept or freed,
// never parked into the lists that are gone, nor put among the kept ones
// without that lock.
TEST_F(FrameBlocks, AFrameLetGoAfterTheThreadsParkedListsWentIsHandedOn)
{
    std::atomic<void*> block{nullptr};
    std::atomic<int> tid{0};
    std::unique_lock<std::mutex> busy = frameblocks::busyKeeper();
    std::thread ending([&] {
        thread_local HeldToTheEnd held;
        frameblocks::keepMemoryCallsOffThisThread();
        held.frame = frameblocks::make({320, 240}, CV_8UC4);
        block = held.frame.data;
        tid = int(syscall(SYS_gettid));
    });
    ASSERT_TRUE(waitFor([&] { return tid.load() != 0; }));
    // Until it waits for the keeper's lock (asleep, the lock contended), or
    // ended without waiting.
    pthread_mutex_t* lock = busy.mutex()->native_handle();
    EXPECT_TRUE(waitFor([&] {
        const char state = threadState(tid);
        return state == 0 || (state == 'S' && __atomic_load_n(&lock->__data.__lock, __ATOMIC_RELAXED) > 1);
    }));
    busy.unlock();
    // Not joined yet: a join would order its end before what follows, and
    // hide from the thread sanitizer a kept list changed without the lock.
    ASSERT_TRUE(waitFor([&] { return threadState(tid) == 0; }));
    frameblocks::giveBackKept();
    ASSERT_TRUE(frameblocks::waitReleased(5000));
    ending.join();
    bool freed = false;
    for (const auto& [p, thread] : releasedBlocks())
        freed = freed || p == block.load();
    EXPECT_TRUE(freed) << "the block let go at the thread's end was lost";
}

// A block let go is the next block of its size, on any thread, with no
// memory made anew; another size is made anew; one nobody takes for a
// second goes back to the system.
TEST_F(FrameBlocks, ABlockLetGoIsTheNextOfItsSizeUntilItAges)
{
    struct Case {
        const char* name;
        bool cycleThread; // the second block made on the cycle's thread
        cv::Size second;
        bool reused;
    } cases[] = {
        {"same size, another thread", false, {320, 240}, true},
        {"same size, the cycle's thread", true, {320, 240}, true},
        {"another size", true, {321, 240}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frameblocks::giveBackKept();
        ASSERT_TRUE(frameblocks::waitReleased(5000));
        const uchar* first = nullptr;
        std::thread([&] {
            cv::Mat m = frameblocks::make({320, 240}, CV_8UC4);
            first = m.data;
        }).join();
        EXPECT_EQ(frameblocks::keptBlocks(), 1);
        const uchar* second = nullptr;
        long madeHere = -1;
        std::thread([&] {
            if (c.cycleThread)
                frameblocks::keepMemoryCallsOffThisThread();
            cv::Mat m = frameblocks::make(c.second, CV_8UC4, true);
            madeHere = frameblocks::blocksMadeHere();
            second = m.data;
            EXPECT_EQ(cv::countNonZero(m.reshape(1)), 0) << "asked zeroed";
            frameblocks::releaseElsewhere(m); // kept until the background thread lets it go
        }).join();
        EXPECT_EQ(second == first, c.reused);
        EXPECT_EQ(madeHere, c.reused ? 0 : 1);
    }
    // The cycle's thread took the last kept block of its size: the next is
    // made beside it, and its next frame maps nothing.
    frameblocks::giveBackKept();
    ASSERT_TRUE(frameblocks::waitReleased(5000));
    std::thread([] { cv::Mat m = frameblocks::make({320, 240}, CV_8UC4); }).join();
    ASSERT_EQ(frameblocks::keptBlocks(), 1);
    cv::Mat taken;
    std::thread([&] {
        frameblocks::keepMemoryCallsOffThisThread();
        taken = frameblocks::make({320, 240}, CV_8UC4);
    }).join();
    ASSERT_TRUE(frameblocks::waitReleased(5000));
    std::thread([&] {
        frameblocks::keepMemoryCallsOffThisThread();
        cv::Mat next = frameblocks::make({320, 240}, CV_8UC4);
        EXPECT_NE(next.data, taken.data);
        EXPECT_EQ(frameblocks::blocksMadeHere(), 0) << "made on the cycle's thread";
        frameblocks::releaseElsewhere(next);
    }).join();
    taken.release();

    // A thread that must not map asks for a kept block: none yet of this
    // size, so none is made there; one is made beside for its next pass.
    frameblocks::giveBackKept();
    ASSERT_TRUE(frameblocks::waitReleased(5000));
    std::thread([] {
        frameblocks::keepMemoryCallsOffThisThread();
        EXPECT_TRUE(frameblocks::makeKept({400, 300}, CV_8UC4).empty());
        ASSERT_TRUE(frameblocks::waitReleased(5000));
        cv::Mat next = frameblocks::makeKept({400, 300}, CV_8UC4);
        EXPECT_FALSE(next.empty());
        EXPECT_EQ(next.size(), cv::Size(400, 300));
        EXPECT_EQ(frameblocks::blocksMadeHere(), 0) << "made on the cycle's thread";
        frameblocks::releaseElsewhere(next);
    }).join();
    // Ageing: what is kept goes back to the system after a second unused.
    ASSERT_TRUE(frameblocks::waitReleased(5000));
    ASSERT_GT(frameblocks::keptBlocks(), 0);
    const size_t freedBefore = releasedBlocks().size();
    QElapsedTimer t;
    t.start();
    while (frameblocks::keptBlocks() > 0 && t.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(frameblocks::keptBlocks(), 0);
    EXPECT_GT(releasedBlocks().size(), freedBefore);
}

// Frames and the judgements' working planes change hands together: a stock
// of one size leaves room for the other's, and both are reused.
TEST_F(FrameBlocks, EachSizeKeepsAStockOfItsOwn)
{
    const cv::Size frame(640, 480), plane(160, 120);
    std::thread([&] {
        std::vector<cv::Mat> frames, planes;
        for (int i = 0; i < 8; ++i) {
            frames.push_back(frameblocks::make(frame, CV_8UC4));
            planes.push_back(frameblocks::make(plane, CV_8UC1));
        }
    }).join();
    EXPECT_EQ(frameblocks::keptBlocks(), 16);
    std::thread([&] {
        std::vector<cv::Mat> again;
        for (int i = 0; i < 8; ++i) {
            again.push_back(frameblocks::make(frame, CV_8UC4));
            again.push_back(frameblocks::make(plane, CV_8UC1));
        }
        EXPECT_EQ(frameblocks::blocksMadeHere(), 0) << "every one a kept block";
    }).join();
}
