#pragma once
// Work that may take longer than a pass (commands, copies, hashes, disks)
// runs on a worker thread beside the passes; its answer comes back to the GUI thread as a
// call of `done`, so the 3 ms monitoring pass never waits for it. The
// commands inside go through the one command runner as always.
#include "platform/commandrunner.h"
#include "platform/threadpriority.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace platform {

// Background work started and not yet answered (screens show they are busy
// while it is above zero; tests wait for it to reach zero).
int backgroundPending();

// Where a job that threw is reported (on the GUI thread) when its starter
// takes no failure of its own: the main window journals it. Empty: logged only.
void setBackgroundFailureReport(std::function<void(const QString& what)> report);

namespace detail {
void backgroundStarted();
void backgroundEnded();
void reportBackgroundFailure(const QString& what);
// What an exception in flight says about itself.
QString describeCurrentException();
} // namespace detail

namespace detail {
// A job as the workers hold it: `run` does the work on a worker and hands
// the job (itself) back to its starting thread, which frees it.
struct BackgroundJob {
    virtual ~BackgroundJob() = default;
    virtual void run() = 0;
    // No thread could be made to run it: answered as its failure, with why.
    virtual void notRun(const QString& why) = 0;
};
// Workers idle now (tests).
int idleWorkers();
// Hands the job to an idle worker, or to a new one when none is idle: a job
// never waits behind another (jobs may wait for each other).
void startBackgroundJob(std::unique_ptr<BackgroundJob> job);
} // namespace detail

// Makes n workers wait idle ahead (starting those missing, and waiting a
// moment for them), so that the first jobs (the cycles' first template
// updates among them) make no thread on the GUI thread: called at the
// monitor's start, before the cycles. Workers wait for jobs and never end;
// more are made only when every one is busy.
void prepareBackgroundWorkers(int n);
// Enough for what a cycle of eight cameras starts at once: a template update
// per camera, what they leave to be freed, the frame pools' fills, commands.
constexpr int kWorkersAhead = 24;

// Runs `work` on a worker thread (as batch work, below its starter), then
// `done(answer)` on the starting thread (the GUI thread) unless `context`
// is gone by then.
// An exception out of `work` ends only that job: it is answered on the GUI
// thread by `failed(what)` when given, else reported (see above) and
// answered by `done` with a default answer, which every caller takes as
// the job's failure (false, empty, not started).
// A job may lower its own thread further (becomeBackgroundThread): the
// worker takes the batch priority back before its next job.
template <typename T>
void runInBackground(QObject* context, std::function<T()> work, std::function<void(T)> done,
                     std::function<void(const QString& what)> failed = nullptr)
{
    struct Job final : detail::BackgroundJob {
        std::function<T()> work;
        std::function<void(T)> done;
        std::function<void(const QString&)> failed;
        QPointer<QObject> guard;
        // Made on the starting thread: the answer is queued to it.
        QObject* receiver = nullptr;
        // The answer passes between the threads under a lock: the queued
        // call orders them too, but through Qt, which a thread checker
        // cannot see into.
        std::mutex lock;
        T value{};
        bool threw = false;
        QString what;

        void run() override
        {
            // Its answer may be awaited (a training holds its step's verdict).
            becomeBatchThread("background");
            T result{};
            bool thrown = false;
            QString thrownWhat;
            // Nothing may leave a worker: the process would end with the
            // outputs as they are.
            try {
                result = work();
            } catch (...) {
                thrown = true;
                thrownWhat = detail::describeCurrentException();
            }
            QObject* to = nullptr;
            {
                const std::lock_guard<std::mutex> hold(lock);
                value = std::move(result);
                threw = thrown;
                what = thrownWhat;
                to = receiver;
            }
            // From here the job belongs to the starting thread: its
            // closures are freed there, as they were made there.
            Job* self = this;
            QMetaObject::invokeMethod(to, [self] { self->answer(); }, Qt::QueuedConnection);
        }
        void notRun(const QString& why) override
        {
            QObject* to = nullptr;
            {
                const std::lock_guard<std::mutex> hold(lock);
                threw = true;
                what = why;
                to = receiver;
            }
            Job* self = this;
            QMetaObject::invokeMethod(to, [self] { self->answer(); }, Qt::QueuedConnection);
        }

        void answer()
        {
            const std::unique_ptr<Job> owned(this);
            receiver->deleteLater();
            detail::backgroundEnded();
            T v;
            bool t = false;
            QString w;
            {
                const std::lock_guard<std::mutex> hold(lock);
                v = std::move(value);
                t = threw;
                w = what;
            }
            if (!guard) {
                if (t)
                    detail::reportBackgroundFailure(w); // nobody is left to answer
                return;
            }
            if (t) {
                if (failed) {
                    failed(w);
                    return;
                }
                detail::reportBackgroundFailure(w);
                if (done)
                    done(T{});
                return;
            }
            if (done)
                done(std::move(v));
        }
    };
    auto job = std::make_unique<Job>();
    job->work = std::move(work);
    job->done = std::move(done);
    job->failed = std::move(failed);
    job->guard = context;
    job->receiver = new QObject;
    detail::backgroundStarted();
    detail::startBackgroundJob(std::move(job));
}

// A command through the installed runner, answered on the GUI thread.
void runCommandInBackground(QObject* context, const QString& program, const QStringList& args, int timeoutMs,
                            std::function<void(const CommandResult&)> done);

} // namespace platform
