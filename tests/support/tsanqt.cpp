// Built into the test programs of a build with -fsanitize=thread only.
// Qt's mutexes and semaphores hand over on futexes inside Qt, which the
// thread sanitizer does not see: a lock taken after a wait would look
// unordered with the unlock that ended the wait, and every access it guards
// would look like a race. The calls our code makes into Qt for them are
// defined here once more (the program's own definition comes first): each
// calls Qt's and announces the hand-over to the sanitizer on the object's
// address, the address the inline fast path's atomics use as well.
//
// Qt binds most of its own calls inside the library directly, so only calls
// that come from outside it (ours, and Qt's other libraries') land here.
// Posted events, signals and a thread's end are announced the same way:
// - an event posted with QCoreApplication::postEvent releases on the event;
// - a function or lambda given to QMetaObject::invokeMethod is relayed: its
//   run is ordered after the call, its freeing after the run;
// - a signal (QMetaObject::activate, what moc's signals call) releases on
//   each call it queues for a receiver on another thread: on the event Qt
//   makes for it, which the allocator names to a hook of ours while the
//   signal is being emitted. So does a QThread's finished signal, emitted
//   inside Qt, from a connection made with the thread on. Each call is
//   announced on its own, never on its sender (a later signal of the same
//   sender would order a call after what came before that later signal);
// - the application's notify (tests/support/testmain.cpp) acquires on the
//   event before the receiver sees it;
// - a QThread started from here releases on itself at the end of its
//   finished signal, and QThread::wait acquires on it when the thread has
//   ended.
// Qt's own work on its own memory under its own locks goes unchecked: a
// posting (postEvent, invokeMethod, deleteLater, a signal's calls queued for
// other threads, a thread's finished signal) and the event loop between
// deliveries. What the program runs inside it is checked as ever: a
// connection's slot and a function given to invokeMethod (relayed), and each
// delivery (tsanqt::Delivery). The program's own thread pools run their tasks
// on their threads, the hand-over announced; the tasks Qt's image library
// gives Qt's global pool run on the thread that gives them.
#include "tsanqt.h"

#include <QEvent>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QVariant>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <pthread.h>

extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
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

// A signal being emitted on this thread: each event Qt makes meanwhile for
// a call it queues (Qt 5's QMetaCallEvent, about 120 bytes on 64 bits)
// releases on its own address as it is made, so that its delivery, which
// acquires on the event, comes after what the thread did before that
// emission and nothing after it. Blocks of other sizes are never events;
// the program's own code run in place meanwhile (a slot called directly)
// does not count.
thread_local int gEmitting = 0;
constexpr size_t kSmallestCallEvent = sizeof(QEvent) + 2 * sizeof(void*);
constexpr size_t kLargestCallEvent = 512;

void madeWhileEmitting(const volatile void* block, size_t bytes)
{
    if (gEmitting > 0 && bytes >= kSmallestCallEvent && bytes <= kLargestCallEvent)
        __tsan_release(const_cast<void*>(block));
}

void freed(const volatile void*) {}

const int gHooked = __sanitizer_install_malloc_and_free_hooks(madeWhileEmitting, freed);

struct Emitting {
    Emitting() { ++gEmitting; }
    ~Emitting() { --gEmitting; }
};

// Qt's own work on its own memory, under locks of Qt's the sanitizer does
// not see, goes unchecked: the event a posting makes and the receiver's list
// of posted events it grows and moves, on the posting thread; the event
// loop's work between deliveries (that list taken apart, the events freed),
// on the receiving thread. What the program runs meanwhile (a delivery, a
// function run in place) is checked as ever.
thread_local int gQtWork = 0;

struct QtWork {
    QtWork()
    {
        ++gQtWork;
        __tsan_ignore_thread_begin();
    }
    ~QtWork()
    {
        __tsan_ignore_thread_end();
        --gQtWork;
    }
};

// A process that ends from inside the event loop (a slot that calls exit)
// ends inside Qt's work: its levels are taken up before the sanitizer's own
// end of the process (registered before ours, so run after it), which
// reports a thread that ends with its accesses unchecked.
void endQtWorkAtExit()
{
    for (; gQtWork > 0; --gQtWork)
        __tsan_ignore_thread_end();
}
const int gEndsAtExit = std::atexit(endQtWorkAtExit);

// The program's own code inside Qt's work: checked until it returns, when
// the levels of Qt's work around it are taken up again.
struct Checked {
    const int levels = gQtWork;
    const int emitting = gEmitting;
    Checked()
    {
        gQtWork = 0;
        gEmitting = 0;
        for (int i = 0; i < levels; ++i)
            __tsan_ignore_thread_end();
    }
    ~Checked()
    {
        for (int i = 0; i < levels; ++i)
            __tsan_ignore_thread_begin();
        gQtWork = levels;
        gEmitting = emitting;
    }
};

// Stands for a function object handed to Qt: a function or lambda given to
// invokeMethod, or the slot of a connection. The program's code in it is
// checked even inside Qt's work (a direct call from a signal). For
// invokeMethod it announces too: each thread releases before Qt drops its
// reference; the run and the freeing acquire.
class Relay : public QtPrivate::QSlotObjectBase
{
public:
    Relay(QtPrivate::QSlotObjectBase* inner, bool announces)
        : QSlotObjectBase(&impl), inner_(inner), announces_(announces)
    {
        __tsan_release(&inner_); // made whole before any thread uses it
    }

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret)
    {
        auto* relay = static_cast<Relay*>(self);
        __tsan_acquire(&relay->inner_);
        const Checked program;
        switch (which) {
        case Destroy:
            __tsan_acquire(relay); // after every call
            relay->inner_->destroyIfLastRef();
            delete relay;
            break;
        case Call:
            // A connection's calls on different threads stay unordered
            // with each other; invokeMethod's one call comes after the
            // call to it.
            if (relay->announces_)
                __tsan_acquire(relay);
            relay->inner_->call(receiver, args);
            __tsan_release(relay);
            break;
        case Compare:
            // A disconnection by the slot finds its connection.
            *ret = relay->inner_->compare(args);
            break;
        }
    }

    QtPrivate::QSlotObjectBase* inner_;
    const bool announces_;
};

// The connections made here are not relayed: they run at the edges of Qt's
// work, which they begin and end.
thread_local int gOwnConnection = 0;

const char* const kEndAnnounced = "_tsanqt_end";

// A thread's end, its finished signal emitted on the thread: Qt's work in it
// (the calls it queues for receivers on other threads) is Qt's own, from the
// signal's first connection (made with the thread) to its last (made when
// the thread starts, see QThread::start below). A connection made after the
// start is not covered. The signal is emitted inside Qt, unannounced: from
// the first connection on, each call it queues is announced on its event,
// as a signal's are, and the thread's end on the thread, for QThread::wait
// (after its own look at the thread, which a receiver may delete next).
thread_local bool gEnding = false;

void endingBegins()
{
    QThread* thread = QThread::currentThread();
    const bool lastConnected = thread->property(kEndAnnounced).toBool();
    __tsan_release(thread);
    if (!lastConnected)
        return;
    gEnding = true;
    ++gEmitting;
    ++gQtWork;
    __tsan_ignore_thread_begin();
}

void endingEnds()
{
    if (!gEnding)
        return;
    gEnding = false;
    __tsan_ignore_thread_end();
    --gQtWork;
    --gEmitting;
}

} // namespace

tsanqt::Delivery::Delivery(QObject*, QEvent* event) : levels_(gQtWork)
{
    // The receiver's code is checked, also inside the event loop's work.
    gQtWork = 0;
    for (int i = 0; i < levels_; ++i)
        __tsan_ignore_thread_end();
    __tsan_acquire(event);
}

tsanqt::Delivery::~Delivery()
{
    for (int i = 0; i < levels_; ++i)
        __tsan_ignore_thread_begin();
    gQtWork = levels_;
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
    const QtWork work;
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
    auto* relay = new Relay(slot, true);
    __tsan_release(relay);
    const QtWork work;
    return f(object, relay, type, ret);
}

// QObject::connectImpl: a connection to a function, lambda or member. Its
// slot is relayed, so that a direct call from the signal's Qt work (below)
// is checked.
QMetaObject::Connection
_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
    const QObject* sender, void** signal, const QObject* receiver, void** slotPtr, QtPrivate::QSlotObjectBase* slot,
    Qt::ConnectionType type, const int* types, const QMetaObject* senderMetaObject)
{
    using F = QMetaObject::Connection (*)(const QObject*, void**, const QObject*, void**, QtPrivate::QSlotObjectBase*,
                                          Qt::ConnectionType, const int*, const QMetaObject*);
    static const F f = real<F>(
        "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    if (slot && !gOwnConnection)
        slot = new Relay(slot, false);
    return f(sender, signal, receiver, slotPtr, slot, type, types, senderMetaObject);
}

// QMetaObject::activate's three forms: a signal emitted. Qt's work in it
// (queuing the call for a receiver on another thread) is its own, each call
// it queues announced on its event (madeWhileEmitting); a slot it calls in
// place is checked (Relay).
void _ZN11QMetaObject8activateEP7QObjectPKS_iPPv(QObject* sender, const void* m, int index, void** argv)
{
    using F = void (*)(QObject*, const void*, int, void**);
    static const F f = real<F>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    const Emitting emitting;
    const QtWork work;
    f(sender, m, index, argv);
}

void _ZN11QMetaObject8activateEP7QObjectiPPv(QObject* sender, int index, void** argv)
{
    using F = void (*)(QObject*, int, void**);
    static const F f = real<F>("_ZN11QMetaObject8activateEP7QObjectiPPv");
    const Emitting emitting;
    const QtWork work;
    f(sender, index, argv);
}

void _ZN11QMetaObject8activateEP7QObjectiiPPv(QObject* sender, int offset, int index, void** argv)
{
    using F = void (*)(QObject*, int, int, void**);
    static const F f = real<F>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    const Emitting emitting;
    const QtWork work;
    f(sender, offset, index, argv);
}

// The event loop's entries: Qt's work in them is its own but for the
// deliveries (Application::notify in testmain.cpp, a Delivery each).
void _ZN16QCoreApplication13processEventsE6QFlagsIN10QEventLoop17ProcessEventsFlagEE(int flags)
{
    using F = void (*)(int);
    static const F f = real<F>("_ZN16QCoreApplication13processEventsE6QFlagsIN10QEventLoop17ProcessEventsFlagEE");
    const QtWork work;
    f(flags);
}

void _ZN16QCoreApplication13processEventsE6QFlagsIN10QEventLoop17ProcessEventsFlagEEi(int flags, int ms)
{
    using F = void (*)(int, int);
    static const F f = real<F>("_ZN16QCoreApplication13processEventsE6QFlagsIN10QEventLoop17ProcessEventsFlagEEi");
    const QtWork work;
    f(flags, ms);
}

void _ZN16QCoreApplication16sendPostedEventsEP7QObjecti(QObject* receiver, int type)
{
    using F = void (*)(QObject*, int);
    static const F f = real<F>("_ZN16QCoreApplication16sendPostedEventsEP7QObjecti");
    const QtWork work;
    f(receiver, type);
}

void _ZN23QCoreApplicationPrivate16sendPostedEventsEP7QObjectiP11QThreadData(QObject* receiver, int type, void* data)
{
    using F = void (*)(QObject*, int, void*);
    static const F f = real<F>("_ZN23QCoreApplicationPrivate16sendPostedEventsEP7QObjectiP11QThreadData");
    const QtWork work;
    f(receiver, type, data);
}

// Posted events dropped (an object going takes its own with it).
void _ZN16QCoreApplication18removePostedEventsEP7QObjecti(QObject* receiver, int type)
{
    using F = void (*)(QObject*, int);
    static const F f = real<F>("_ZN16QCoreApplication18removePostedEventsEP7QObjecti");
    const QtWork work;
    f(receiver, type);
}

int _ZN16QCoreApplication4execEv()
{
    using F = int (*)();
    static const F f = real<F>("_ZN16QCoreApplication4execEv");
    const QtWork work;
    return f();
}

int _ZN10QEventLoop4execE6QFlagsINS_17ProcessEventsFlagEE(void* loop, int flags)
{
    using F = int (*)(void*, int);
    static const F f = real<F>("_ZN10QEventLoop4execE6QFlagsINS_17ProcessEventsFlagEE");
    const QtWork work;
    return f(loop, flags);
}

bool _ZN10QEventLoop13processEventsE6QFlagsINS_17ProcessEventsFlagEE(void* loop, int flags)
{
    using F = bool (*)(void*, int);
    static const F f = real<F>("_ZN10QEventLoop13processEventsE6QFlagsINS_17ProcessEventsFlagEE");
    const QtWork work;
    return f(loop, flags);
}

void _ZN10QEventLoop13processEventsE6QFlagsINS_17ProcessEventsFlagEEi(void* loop, int flags, int ms)
{
    using F = void (*)(void*, int, int);
    static const F f = real<F>("_ZN10QEventLoop13processEventsE6QFlagsINS_17ProcessEventsFlagEEi");
    const QtWork work;
    f(loop, flags, ms);
}

int _ZN7QThread4execEv(void* thread)
{
    using F = int (*)(void*);
    static const F f = real<F>("_ZN7QThread4execEv");
    const QtWork work;
    return f(thread);
}

} // extern "C"

namespace {

// QThreadPool::start(std::function<void()>, int) and tryStart: a pool's
// task. Qt hands a task to its pool's threads and back, makes and frees its
// memory, under its own locks the sanitizer does not see.
// - The program's own pools (the cameras judged side by side) run their
//   tasks for real, on the pool's threads: the hand-over is announced, the
//   task's run ordered after its start and the pool's waitForDone after
//   every task's end. Qt's work of handing the task over is unchecked: the
//   posting on the starting thread (as any posting), and on a pool thread
//   everything between its tasks (taking the next one, waiting for it), up
//   to the thread's end. The task itself is checked.
// - Qt's image library gives Qt's global pool its parallel conversions and
//   scaling and waits for them: those run at once on the thread that gives
//   them (what they read and write is still checked).
struct PoolTask {
    std::function<void()> task;
    void* pool;
    pthread_t starter;
};

// A pool thread between its tasks, in Qt's work; taken up again at the
// thread's end, before the sanitizer takes its leave of the thread.
struct PoolThread {
    bool between = false;
    void leaveQtWork()
    {
        if (!between)
            return;
        between = false;
        __tsan_ignore_thread_end();
        --gQtWork;
    }
    ~PoolThread() { leaveQtWork(); }
};
thread_local PoolThread gPoolThread;

void runPoolTask(PoolTask* handed)
{
    gPoolThread.leaveQtWork();
    __tsan_acquire(handed);
    void* const pool = handed->pool;
    const bool onPoolThread = !pthread_equal(handed->starter, pthread_self());
    handed->task();
    delete handed;
    __tsan_release(pool);
    if (onPoolThread) {
        gPoolThread.between = true;
        ++gQtWork;
        __tsan_ignore_thread_begin();
    }
}

// The task as the program's pool is given it, to run on a pool thread.
PoolTask* handOver(void* pool, std::function<void()>* task, std::function<void()>* given)
{
    auto* handed = new PoolTask{std::move(*task), pool, pthread_self()};
    __tsan_release(handed);
    *given = [handed] { runPoolTask(handed); };
    return handed;
}

bool ownPool(void* pool) { return pool != static_cast<void*>(QThreadPool::globalInstance()); }

} // namespace

extern "C" {

void _ZN11QThreadPool5startESt8functionIFvvEEi(void* pool, std::function<void()>* task, int priority)
{
    if (!*task)
        return;
    if (!ownPool(pool)) {
        (*task)();
        return;
    }
    using F = void (*)(void*, std::function<void()>*, int);
    static const F f = real<F>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    std::function<void()> given;
    handOver(pool, task, &given);
    const QtWork work;
    f(pool, &given, priority);
}

bool _ZN11QThreadPool8tryStartESt8functionIFvvEE(void* pool, std::function<void()>* task)
{
    if (!*task)
        return false;
    if (!ownPool(pool)) {
        (*task)();
        return true;
    }
    using F = bool (*)(void*, std::function<void()>*);
    static const F f = real<F>("_ZN11QThreadPool8tryStartESt8functionIFvvEE");
    std::function<void()> given;
    PoolTask* const handed = handOver(pool, task, &given);
    bool started = false;
    {
        const QtWork work;
        started = f(pool, &given);
    }
    if (!started) {
        __tsan_acquire(handed);
        *task = std::move(handed->task); // the caller's, as it gave it
        delete handed;
    }
    return started;
}

// QThreadPool::waitForDone(int): every task's end comes before it returns.
bool _ZN11QThreadPool11waitForDoneEi(void* pool, int ms)
{
    using F = bool (*)(void*, int);
    static const F f = real<F>("_ZN11QThreadPool11waitForDoneEi");
    bool done = false;
    {
        const QtWork work;
        done = f(pool, ms);
    }
    if (done)
        __tsan_acquire(pool);
    return done;
}

// QThread's constructor: the first connection to its finished signal.
void _ZN7QThreadC2EP7QObject(QThread* thread, QObject* parent)
{
    using F = void (*)(QThread*, QObject*);
    static const F f = real<F>("_ZN7QThreadC2EP7QObject");
    f(thread, parent);
    ++gOwnConnection;
    QObject::connect(thread, &QThread::finished, thread, [] { endingBegins(); }, Qt::DirectConnection);
    --gOwnConnection;
}

void _ZN7QThreadC1EP7QObject(QThread* thread, QObject* parent) { _ZN7QThreadC2EP7QObject(thread, parent); }

// QThread::create's thread, made inside Qt.
QThread* _ZN7QThread16createThreadImplEOSt6futureIvE(void* future)
{
    using F = QThread* (*)(void*);
    static const F f = real<F>("_ZN7QThread16createThreadImplEOSt6futureIvE");
    QThread* thread = f(future);
    ++gOwnConnection;
    QObject::connect(thread, &QThread::finished, thread, [] { endingBegins(); }, Qt::DirectConnection);
    --gOwnConnection;
    return thread;
}

// QThread::start(Priority): the thread's end announced once per thread, by
// the last connection to its finished signal.
void _ZN7QThread5startENS_8PriorityE(QThread* thread, int priority)
{
    using F = void (*)(QThread*, int);
    static const F f = real<F>("_ZN7QThread5startENS_8PriorityE");
    if (!thread->property(kEndAnnounced).toBool()) {
        thread->setProperty(kEndAnnounced, true);
        // Nothing captured: Qt frees the connection's function object on
        // another thread, unseen, and the call must read nothing of it.
        ++gOwnConnection;
        QObject::connect(
            thread, &QThread::finished, thread,
            [] {
                __tsan_release(QThread::currentThread());
                endingEnds();
            },
            Qt::DirectConnection);
        if (qstrcmp(thread->metaObject()->className(), "QDBusConnectionManager") == 0
            || thread->objectName() == QLatin1String("QDBusConnection")) {
            // The D-Bus connection's thread, which Qt's D-Bus library starts
            // (the splash asks for the session bus): it runs only Qt's code
            // on Qt's memory, handed to other threads under Qt's locks.
            // Unchecked from its start to its end, as Qt's own work
            // elsewhere; a delivery on it does not take it up again.
            QObject::connect(thread, &QThread::started, thread, [] { __tsan_ignore_thread_begin(); },
                             Qt::DirectConnection);
            QObject::connect(thread, &QThread::finished, thread, [] { __tsan_ignore_thread_end(); },
                             Qt::DirectConnection);
        }
        --gOwnConnection;
    }
    f(thread, priority);
}

// QObject::deleteLater: Qt's own posting.
void _ZN7QObject11deleteLaterEv(QObject* object)
{
    using F = void (*)(QObject*);
    static const F f = real<F>("_ZN7QObject11deleteLaterEv");
    const QtWork work;
    f(object);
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
