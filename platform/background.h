#pragma once
// Work that may take longer than a pass (commands, copies, hashes, disks)
// runs on a thread of its own; its answer comes back to the GUI thread as a
// call of `done`, so the 3 ms monitoring pass never waits for it. The
// commands inside go through the one command runner as always.
#include "platform/commandrunner.h"
#include "platform/threadpriority.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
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

// Runs `work` on a new thread, then `done(answer)` on the thread of
// `context` (the GUI thread) unless `context` is gone by then.
// An exception out of `work` ends only that job: it is answered on the GUI
// thread by `failed(what)` when given, else reported (see above) and
// answered by `done` with a default answer, which every caller takes as
// the job's failure (false, empty, not started).
template <typename T>
void runInBackground(QObject* context, std::function<T()> work, std::function<void(T)> done,
                     std::function<void(const QString& what)> failed = nullptr)
{
    // The answer passes between the threads under a lock: the finished
    // signal orders them too, but through Qt, which a thread checker
    // cannot see into.
    struct Answer {
        std::mutex lock;
        T value{};
        bool threw = false;
        QString what;
    };
    auto answer = std::make_shared<Answer>();
    QThread* thread = QThread::create([work, answer] {
        // Its answer may be awaited (a training holds its step's verdict).
        becomeBatchThread("background");
        // Nothing may leave a thread's function: the process would end with
        // the outputs as they are.
        try {
            T value = work();
            const std::lock_guard<std::mutex> hold(answer->lock);
            answer->value = std::move(value);
        } catch (...) {
            const QString what = detail::describeCurrentException();
            const std::lock_guard<std::mutex> hold(answer->lock);
            answer->threw = true;
            answer->what = what;
        }
    });
    QPointer<QObject> guard(context);
    detail::backgroundStarted();
    // The thread object lives on the starting thread: its finished signal
    // reaches that thread's event loop once the work is over.
    QObject::connect(thread, &QThread::finished, thread, [thread, guard, answer, done, failed] {
        thread->deleteLater();
        detail::backgroundEnded();
        T value;
        bool threw = false;
        QString what;
        {
            const std::lock_guard<std::mutex> hold(answer->lock);
            value = std::move(answer->value);
            threw = answer->threw;
            what = answer->what;
        }
        if (!guard) {
            if (threw)
                detail::reportBackgroundFailure(what); // nobody is left to answer
            return;
        }
        if (threw) {
            if (failed) {
                failed(what);
                return;
            }
            detail::reportBackgroundFailure(what);
            if (done)
                done(T{});
            return;
        }
        if (done)
            done(std::move(value));
    });
    thread->start();
}

// A command through the installed runner, answered on the GUI thread.
void runCommandInBackground(QObject* context, const QString& program, const QStringList& args, int timeoutMs,
                            std::function<void(const CommandResult&)> done);

} // namespace platform
