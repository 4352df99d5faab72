// Built into the test programs of a build with -fsanitize=thread only.
// Qt's mutexes and semaphores hand over on futexes inside Qt, which the
// thread sanitizer does not see: a lock taken after a wait would look
// unordered with the unlock that ended the wait, and every access it guards
// would look like a race. The calls our code makes into Qt for them are
// defined here once more (the program's own definition comes first): each
// calls Qt's and announces the hand-over to the sanitizer on the object's
// address, the address the inline fast path's atomics use as well.
//
// Qt binds its own calls inside the library directly, so only calls that
// come from outside it (ours, and Qt's other libraries') land here. Posted
// events and a thread's end are announced the same way:
// - an event posted with QCoreApplication::postEvent releases on the event;
// - a function or lambda given to QMetaObject::invokeMethod is relayed: its
//   run and its freeing are ordered after the call and each other;
// - a signal (QMetaObject::activate, what moc's signals call) releases on
//   its sender;
// - the application's notify (tests/support/testmain.cpp) acquires on the
//   event, and for a queued signal on its sender,
//   before the receiver sees it. A sender's address stands for
//   all of its posts: an event may look ordered after a later post of the
//   same object, never the other way;
// - a QThread started from here releases on itself when its finished signal
//   is emitted (on the thread, after run), and QThread::wait acquires on it
//   when the thread has ended.
#include "tsanqt.h"

#include <QEvent>
#include <QObject>
#include <QThread>
#include <QVariant>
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

// A queued call's event (Qt 5's QAbstractMetaCallEvent) keeps its sender
// right after QEvent's data and its signal's index: checked on this Qt.
const QObject* metaCallSender(const QEvent* e)
{
    static_assert(sizeof(QEvent) == 24, "QEvent's layout differs from Qt 5 on 64 bits");
    return *reinterpret_cast<const QObject* const*>(reinterpret_cast<const char*>(e) + 24);
}

// Stands for a function object handed to Qt (see invokeMethodImpl below).
// Each thread releases before Qt drops its reference; the run and the
// freeing acquire.
class Relay : public QtPrivate::QSlotObjectBase
{
public:
    explicit Relay(QtPrivate::QSlotObjectBase* inner) : QSlotObjectBase(&impl), inner_(inner) {}

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret)
    {
        auto* relay = static_cast<Relay*>(self);
        switch (which) {
        case Destroy:
            __tsan_acquire(relay);
            relay->inner_->destroyIfLastRef();
            delete relay;
            break;
        case Call:
            __tsan_acquire(relay);
            relay->inner_->call(receiver, args);
            __tsan_release(relay);
            break;
        case Compare:
            *ret = false;
            break;
        }
    }

    QtPrivate::QSlotObjectBase* inner_;
};

} // namespace

void tsanqt::delivering(QObject*, QEvent* event)
{
    __tsan_acquire(event);
    if (event->type() == QEvent::MetaCall) {
        if (const QObject* sender = metaCallSender(event))
            __tsan_acquire(const_cast<QObject*>(sender));
    }
}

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

// QCoreApplication::postEvent(QObject*, QEvent*, int).
void _ZN16QCoreApplication9postEventEP7QObjectP6QEventi(QObject* receiver, QEvent* event, int priority)
{
    using F = void (*)(QObject*, QEvent*, int);
    static const F f = real<F>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(event);
    f(receiver, event, priority);
}

// QMetaObject::invokeMethodImpl(QObject*, QSlotObjectBase*, ConnectionType,
// void*): invokeMethod with a function or lambda. Qt shares the function
// object by a reference count the sanitizer does not see, and whichever
// thread drops the last reference frees it: the call is handed to Qt in a
// relay that announces the post, the run and each reference dropped.
bool _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, int type, void* ret)
{
    using F = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, int, void*);
    static const F f = real<F>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    auto* relay = new Relay(slot);
    __tsan_release(relay);
    return f(object, relay, type, ret);
}

// QMetaObject::activate's three forms: a signal emitted.
void _ZN11QMetaObject8activateEP7QObjectPKS_iPPv(QObject* sender, const void* m, int index, void** argv)
{
    using F = void (*)(QObject*, const void*, int, void**);
    static const F f = real<F>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(sender);
    f(sender, m, index, argv);
}

void _ZN11QMetaObject8activateEP7QObjectiPPv(QObject* sender, int index, void** argv)
{
    using F = void (*)(QObject*, int, void**);
    static const F f = real<F>("_ZN11QMetaObject8activateEP7QObjectiPPv");
    __tsan_release(sender);
    f(sender, index, argv);
}

void _ZN11QMetaObject8activateEP7QObjectiiPPv(QObject* sender, int offset, int index, void** argv)
{
    using F = void (*)(QObject*, int, int, void**);
    static const F f = real<F>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    __tsan_release(sender);
    f(sender, offset, index, argv);
}

// QThread::start(Priority): the thread's end announced once per thread.
void _ZN7QThread5startENS_8PriorityE(QThread* thread, int priority)
{
    using F = void (*)(QThread*, int);
    static const F f = real<F>("_ZN7QThread5startENS_8PriorityE");
    static const char* const kMark = "_tsanqt_end";
    if (!thread->property(kMark).toBool()) {
        thread->setProperty(kMark, true);
        // Nothing captured: Qt frees the connection's function object on
        // another thread, unseen, and the call must read nothing of it.
        QObject::connect(
            thread, &QThread::finished, thread, [] { __tsan_release(QThread::currentThread()); },
            Qt::DirectConnection);
    }
    f(thread, priority);
}

// QThread::wait(QDeadlineTimer) and wait(unsigned long).
struct DeadlineTimer
{
    long long t1;
    unsigned t2;
    int type;
};

bool _ZN7QThread4waitE14QDeadlineTimer(QThread* thread, DeadlineTimer deadline)
{
    using F = bool (*)(QThread*, DeadlineTimer);
    static const F f = real<F>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = f(thread, deadline);
    if (ended)
        __tsan_acquire(thread);
    return ended;
}

bool _ZN7QThread4waitEm(QThread* thread, unsigned long ms)
{
    using F = bool (*)(QThread*, unsigned long);
    static const F f = real<F>("_ZN7QThread4waitEm");
    const bool ended = f(thread, ms);
    if (ended)
        __tsan_acquire(thread);
    return ended;
}

} // extern "C"
