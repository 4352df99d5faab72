#pragma once
// Camera frames are large blocks (20 MB for a 5 MP colour camera) that the
// cycle hands around at every frame. Each new block or freed one is a map or
// an unmap of the process's memory, which takes the address-space lock that
// every other thread's maps and unmaps take too: the GUI thread, which
// answers the machine, was seen waiting 10-20 ms for it. So frame blocks come
// from this allocator: a freed block is kept a short while for the next frame
// of its size, and a thread marked as the cycle's never frees one itself (a
// background thread does), nor maps one while a kept block fits; when it
// takes the last kept block of a size, the background thread makes the next.
#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <mutex>

namespace frameblocks {

// The allocator of frame blocks: a Mat made with it (or copied from one)
// gives its block back here when its last reference goes.
cv::MatAllocator* allocator();

// A frame block of this geometry, its content undefined (a kept block holds
// an old frame), unless `zero`.
cv::Mat make(cv::Size size, int type, bool zero = false);

// A kept block of this geometry, or an empty Mat when none is kept (the
// background thread then makes some): for a thread that would rather take
// another block it has than map one.
cv::Mat makeKept(cv::Size size, int type);

// The calling thread never maps or unmaps memory for a frame block: a block
// whose last reference ends here is freed on a background thread.
void keepMemoryCallsOffThisThread();
bool memoryCallsKeptOff();

// Drops `m` on the background thread, so that if it held the last reference
// its memory is freed there.
void releaseElsewhere(cv::Mat m);

// The bytes of an image of this shape, with the steps of its rows as
// OpenCV's own allocator lays them out (or those given with `data`, an
// image's own memory): for an allocator of images.
inline size_t layOutSteps(int dims, const int* sizes, int type, const void* data, size_t* step)
{
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; i--) {
        if (step) {
            if (data && step[i] != cv::Mat::AUTO_STEP) {
                CV_Assert(total <= step[i]);
                total = step[i];
            } else {
                step[i] = total;
            }
        }
        total *= size_t(sizes[i]);
    }
    return total;
}

// Tests: every block's memory is really freed through this (default: free).
void setReleaseHook(std::function<void(void* block, size_t bytes)> hook);
// Tests: until the background thread freed what was handed to it (false
// when timeoutMs passed first).
bool waitReleased(int timeoutMs);
// Tests: the keeper's lock, held by the caller as the background thread
// holds it while it works (a thread that frees none then parks what it lets
// go on its own lists).
std::unique_lock<std::mutex> busyKeeper();
// Tests: the kept blocks freed now, as if unused for long.
void giveBackKept();
// Blocks kept for reuse now, and blocks the calling thread made anew.
int keptBlocks();
long blocksMadeHere();

} // namespace frameblocks
