// Built into the test programs of a build with -fsanitize=thread only.
// Qt's mutexes and semaphores hand over on futexes inside Qt, which the
// thread sanitizer does not see: a lock taken after a wait would look
// unordered with the unlock that ended the wait, and every access it guards
// would look like a race. The calls our code makes into Qt for them are
// defined here once more (the program's own definition comes first): each
// calls Qt's and announces the hand-over to the sanitizer on the object's
// address, the address the inline fast path's atomics use as well.
#include <dlfcn.h>

extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}

namespace {

template <typename F>
F real(const char* name)
{
    void* f = dlvsym(RTLD_NEXT, name, "Qt_5");
    if (!f)
        f = dlsym(RTLD_NEXT, name);
    return reinterpret_cast<F>(f);
}

using Fn = void (*)(void*);
using FnInt = void (*)(void*, int);
using BoolInt = bool (*)(void*, int);
using BoolIntInt = bool (*)(void*, int, int);

} // namespace

extern "C" {

// QBasicMutex::lockInternal(), lockInternal(int), unlockInternal(): the slow
// paths of the inline lock and unlock (a QMutexLocker's).
void _ZN11QBasicMutex12lockInternalEv(void* m)
{
    static const Fn f = real<Fn>("_ZN11QBasicMutex12lockInternalEv");
    f(m);
    __tsan_acquire(m);
}

bool _ZN11QBasicMutex12lockInternalEi(void* m, int timeout)
{
    static const BoolInt f = real<BoolInt>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = f(m, timeout);
    if (locked)
        __tsan_acquire(m);
    return locked;
}

void _ZN11QBasicMutex14unlockInternalEv(void* m)
{
    static const Fn f = real<Fn>("_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(m);
    f(m);
}

// QMutex::lock(), tryLock(int), unlock().
void _ZN6QMutex4lockEv(void* m)
{
    static const Fn f = real<Fn>("_ZN6QMutex4lockEv");
    f(m);
    __tsan_acquire(m);
}

bool _ZN6QMutex7tryLockEi(void* m, int timeout)
{
    static const BoolInt f = real<BoolInt>("_ZN6QMutex7tryLockEi");
    const bool locked = f(m, timeout);
    if (locked)
        __tsan_acquire(m);
    return locked;
}

void _ZN6QMutex6unlockEv(void* m)
{
    static const Fn f = real<Fn>("_ZN6QMutex6unlockEv");
    __tsan_release(m);
    f(m);
}

// QSemaphore::acquire(int), tryAcquire(int), tryAcquire(int, int),
// release(int).
void _ZN10QSemaphore7acquireEi(void* s, int n)
{
    static const FnInt f = real<FnInt>("_ZN10QSemaphore7acquireEi");
    f(s, n);
    __tsan_acquire(s);
}

bool _ZN10QSemaphore10tryAcquireEi(void* s, int n)
{
    static const BoolInt f = real<BoolInt>("_ZN10QSemaphore10tryAcquireEi");
    const bool got = f(s, n);
    if (got)
        __tsan_acquire(s);
    return got;
}

bool _ZN10QSemaphore10tryAcquireEii(void* s, int n, int timeout)
{
    static const BoolIntInt f = real<BoolIntInt>("_ZN10QSemaphore10tryAcquireEii");
    const bool got = f(s, n, timeout);
    if (got)
        __tsan_acquire(s);
    return got;
}

void _ZN10QSemaphore7releaseEi(void* s, int n)
{
    static const FnInt f = real<FnInt>("_ZN10QSemaphore7releaseEi");
    __tsan_release(s);
    f(s, n);
}

} // extern "C"
