// Built into the test programs of a build with -fsanitize=address only.
// OpenCV's own allocator pads each image (its start aligned, room after its
// end), so the address sanitizer sees an overrun past an image only from
// some bytes on. Here every image OpenCV makes is exactly its size (its
// start still aligned as OpenCV's), and a read one byte past a frame is
// reported as one past a frame block is.
#include "cameradriver/frameblocks.h"

#include <opencv2/core/mat.hpp>

#include <cstdlib>
#include <new>

namespace {

class ExactAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override
    {
        const size_t total = frameblocks::layOutSteps(dims, sizes, type, data0, step);
        void* data = data0;
        if (!data && posix_memalign(&data, 64, total == 0 ? 1 : total) != 0)
            throw std::bad_alloc();
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = static_cast<uchar*>(data);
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
        if (!(u->flags & cv::UMatData::USER_ALLOCATED))
            std::free(u->origdata);
        u->origdata = nullptr;
        delete u;
    }
};

// Before main: every image of the program is made here. Never destroyed, as
// an image may go during the process's exit.
const bool gExact = [] {
    cv::Mat::setDefaultAllocator(new ExactAllocator);
    return true;
}();

} // namespace
