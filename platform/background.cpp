#include "platform/background.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>
#include <vector>

namespace platform {

namespace {
std::atomic<int> gPending{0};
std::function<void(const QString&)>& failureReport()
{
    static std::function<void(const QString&)> report;
    return report;
}
} // namespace

int backgroundPending() { return gPending.load(); }

void setBackgroundFailureReport(std::function<void(const QString& what)> report) { failureReport() = std::move(report); }

namespace detail {
void backgroundStarted() { ++gPending; }
void backgroundEnded() { --gPending; }

void reportBackgroundFailure(const QString& what)
{
    qWarning().noquote() << "background work failed:" << what;
    if (failureReport())
        failureReport()(what);
}

QString describeCurrentException()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}
} // namespace detail

namespace {

// A worker waits for a job handed to it alone; the starting thread only
// moves a pointer under the lock, so it never waits long for a worker
// (which runs below it) holding that lock.
struct Worker {
    std::condition_variable wake;
    std::unique_ptr<detail::BackgroundJob> job;
};

struct Workers {
    // Room ahead: a worker going idle does not allocate under the lock.
    Workers() { idle.reserve(64); }
    std::mutex lock;
    std::vector<Worker*> idle;
    // For a start that waits for its workers.
    std::condition_variable idleMore;
};

// Never destroyed: a destructor at the process's end would have to wait
// for a job under way, and could hang the end of the program.
Workers& workers()
{
    static Workers* const all = new Workers;
    return *all;
}

void runJob(std::unique_ptr<detail::BackgroundJob> job)
{
    // The job frees itself on its starting thread once it has answered.
    detail::BackgroundJob* const mine = job.release();
    try {
        mine->run();
    } catch (...) {
        // Only the hand-back itself can throw here (out of memory).
        qWarning().noquote() << "background work not answered:" << detail::describeCurrentException();
    }
    // What the job left for deletion goes now, as at a thread's end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void serve(Worker* self, std::unique_ptr<detail::BackgroundJob> first)
{
    std::unique_ptr<detail::BackgroundJob> job = std::move(first);
    for (;;) {
        if (job) {
            runJob(std::move(job));
            // A job may have lowered its thread: the next one starts as
            // batch work again, or on another worker when this one cannot
            // take its priority back.
            if (!returnToBatchWork("background")) {
                qWarning().noquote() << "a background worker ends: it cannot take its priority back";
                delete self;
                return;
            }
        }
        Workers& all = workers();
        std::unique_lock<std::mutex> hold(all.lock);
        all.idle.push_back(self);
        all.idleMore.notify_all();
        self->wake.wait(hold, [self] { return self->job != nullptr; });
        job = std::move(self->job);
    }
}

void startWorker(std::unique_ptr<detail::BackgroundJob> first)
{
    auto* self = new Worker;
    detail::BackgroundJob* const job = first.release();
    QThread* thread = QThread::create([self, job] { serve(self, std::unique_ptr<detail::BackgroundJob>(job)); });
    // Only a worker that retires ends; its thread object goes with it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    if (thread->isRunning() || thread->isFinished())
        return;
    // The system made no thread (memory or threads ran out): the job is
    // answered as its failure instead of never.
    delete thread;
    delete self;
    qWarning().noquote() << "background work not started: no thread could be made";
    if (job)
        job->notRun(QStringLiteral("Resource temporarily unavailable: no thread could be made for the work"));
}

} // namespace

namespace detail {
int idleWorkers()
{
    Workers& all = workers();
    const std::lock_guard<std::mutex> hold(all.lock);
    return int(all.idle.size());
}

void startBackgroundJob(std::unique_ptr<BackgroundJob> job)
{
    Workers& all = workers();
    {
        const std::lock_guard<std::mutex> hold(all.lock);
        if (!all.idle.empty()) {
            Worker* w = all.idle.back();
            all.idle.pop_back();
            w->job = std::move(job);
            w->wake.notify_one();
            return;
        }
    }
    startWorker(std::move(job));
}
} // namespace detail

void prepareBackgroundWorkers(int n)
{
    Workers& all = workers();
    size_t idle = 0;
    {
        const std::lock_guard<std::mutex> hold(all.lock);
        idle = all.idle.size();
    }
    for (size_t i = idle; i < size_t(std::max(0, n)); ++i)
        startWorker(nullptr);
    // Ready before the first cycle; bounded, so that a slow start of a
    // thread never holds the monitor's start.
    std::unique_lock<std::mutex> hold(all.lock);
    if (!all.idleMore.wait_for(hold, std::chrono::seconds(2), [&] { return all.idle.size() >= size_t(n); }))
        qWarning().noquote() << "background workers not all ready:" << all.idle.size() << "of" << n;
}

void runCommandInBackground(QObject* context, const QString& program, const QStringList& args, int timeoutMs,
                            std::function<void(const CommandResult&)> done)
{
    runInBackground<CommandResult>(
        context, [program, args, timeoutMs] { return runCommand(program, args, timeoutMs); },
        [done](CommandResult r) {
            if (done)
                done(r);
        });
}

} // namespace platform
