#pragma once
// Hand-overs the thread sanitizer cannot see, announced to it; nothing
// outside a build with -fsanitize=thread. A frame block is handed from
// thread to thread by OpenCV's count of its references, kept by atomics
// inside OpenCV's library: its holders let it go there (the test programs
// announce each reference let go as a release on the block's shared data,
// tests/support/tsancv.cpp), and a block taken again for a new frame because
// its count says nobody else holds it acquires on the same address. What a
// thread does with a block inside OpenCV or Qt is unseen too: each thread
// that reads or writes a block there announces it as an access of the whole
// block before it makes it (a judgement, its reads again after them), so
// that a block taken while a judgement, a view, a writer or the reporting
// link still reads it is reported.
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define INMOLD_TSAN_HANDOVERS 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define INMOLD_TSAN_HANDOVERS 1
#endif

#if defined(INMOLD_TSAN_HANDOVERS)
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void __tsan_read_range(void* addr, unsigned long size);
void __tsan_write_range(void* addr, unsigned long size);
}
#define TSAN_HANDOVER_ACQUIRE(addr) __tsan_acquire((void*)(addr))
#define TSAN_HANDOVER_RELEASE(addr) __tsan_release((void*)(addr))
#define TSAN_HANDOVER_READS(p, n) __tsan_read_range((void*)(p), (unsigned long)(n))
#define TSAN_HANDOVER_WRITES(p, n) __tsan_write_range((void*)(p), (unsigned long)(n))
// The whole block of a cv::Mat (nothing for an empty one).
#define TSAN_HANDOVER_READS_BLOCK(m)                                                                              \
    do {                                                                                                         \
        if ((m).data)                                                                                            \
            __tsan_read_range((void*)(m).datastart, (unsigned long)((m).dataend - (m).datastart));               \
    } while (0)
#define TSAN_HANDOVER_WRITES_BLOCK(m)                                                                             \
    do {                                                                                                         \
        if ((m).data)                                                                                            \
            __tsan_write_range((void*)(m).datastart, (unsigned long)((m).dataend - (m).datastart));              \
    } while (0)
#else
#define TSAN_HANDOVER_ACQUIRE(addr) ((void)0)
#define TSAN_HANDOVER_RELEASE(addr) ((void)0)
#define TSAN_HANDOVER_READS(p, n) ((void)0)
#define TSAN_HANDOVER_WRITES(p, n) ((void)0)
#define TSAN_HANDOVER_READS_BLOCK(m) ((void)0)
#define TSAN_HANDOVER_WRITES_BLOCK(m) ((void)0)
#endif
