// Built into the test programs of a build with -fsanitize=thread only.
// OpenCV counts a frame's references with atomics inside its library, which
// the thread sanitizer does not see: the thread that lets the last reference
// go frees the frame (or gives its block back), unordered, as far as the
// sanitizer sees, with what the other holders did with it before they let
// theirs go. The two calls that do it are defined here once more (the
// library's own calls go through them too, it binds them through its
// procedure table): each reference let go releases on the frame's shared
// data before it goes, and the freeing, once the last one went, acquires on
// it first. A thread that reads a frame it holds no reference to is still
// unordered with the freeing, and reported.
#include <opencv2/core/mat.hpp>

#include <dlfcn.h>

extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}

namespace {

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using MatCall = void (*)(cv::Mat*);

} // namespace

extern "C" {

// cv::Mat::release()
void _ZN2cv3Mat7releaseEv(cv::Mat* m)
{
    static const MatCall f = real<MatCall>("_ZN2cv3Mat7releaseEv");
    if (m->u)
        __tsan_release(m->u);
    f(m);
}

// cv::Mat::deallocate(): the last reference went.
void _ZN2cv3Mat10deallocateEv(cv::Mat* m)
{
    static const MatCall f = real<MatCall>("_ZN2cv3Mat10deallocateEv");
    if (m->u)
        __tsan_acquire(m->u);
    f(m);
}

} // extern "C"
