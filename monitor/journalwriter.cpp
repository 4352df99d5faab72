/*
 * One background thread carries out journal requests, in the order they were asked for, from any
 * thread. `ask` queues an `Op` under `mutex_` and wakes `run`. `run` takes one request at a time
 * and sets `busy_`. It calls `doOp` with the lock released, then copies the journal's date and
 * open state back under the lock and signals `idle_`. `flush`, `clear` and `settle` wait on
 * `idle_` for their own conditions. Requests can be queued before `start`, but none runs until
 * `started_` is set.
 */
#include "monitor/journalwriter.h"
#include "platform/threadpriority.h"

#include "params/paramdb.h"
#include "platform/background.h"
#include "platform/clock.h"

#include <QDebug>
#include <QSqlDatabase>
#include <chrono>

// `journal_` is used only by `run` and `doOp`, so only on the writer thread; other threads read
// the copies `recordDate_` and `open_`.
JournalWriter::JournalWriter() : journal_(std::make_unique<OperationJournal>()) {}

JournalWriter::~JournalWriter()
{
    // The `Close` is queued behind whatever still waits. Setting `started_` as well as `stop_`
    // lets a writer that was never started drain its queue before `run` ends.
    close();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void JournalWriter::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
        // A thread may already exist from an earlier `ask`; here it is only allowed to begin
        // working.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void JournalWriter::setAnswers(std::function<void(bool)> rows, std::function<void(const DayAnswer&)> day)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rowsAnswer_ = std::move(rows);
    dayAnswer_ = std::move(day);
}

// False only for rows refused after a last row; every other kind is always queued.
bool JournalWriter::ask(Op op, bool last)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (op.kind == Kind::Rows) {
            if (sealed_)
                return false;
            // Once a row is asked for with `last` true, every later row is refused.
            sealed_ = last;
        }
        // Rows asked for while others still wait join them: one commit.
        if (op.kind == Kind::Rows && !queue_.empty() && queue_.back().kind == Kind::Rows) {
            for (JournalRow& row : op.rows)
                queue_.back().rows.push_back(std::move(row));
        } else {
            queue_.push_back(std::move(op));
        }
        // The thread is made on the first request, even before `start`, and waits for `started_`.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return true;
}

void JournalWriter::insert(const QString& text, int userLevel)
{
    insertRow(JournalRow{platform::now(), OperationJournal::LevelText(userLevel), text});
}

void JournalWriter::insertRow(JournalRow row, bool last)
{
    // These are copied before the row is moved, and the hook is told only when the request was
    // accepted.
    const QDateTime when = row.when;
    const QString level = row.level, text = row.text;
    Op op;
    op.rows.push_back(std::move(row));
    // The link hears of it as it is asked for, as before a commit.
    if (ask(std::move(op), last))
        reportRecord(when, level, text);
}

void JournalWriter::insertLast(const QString& text, int userLevel)
{
    insertRow(JournalRow{platform::now(), OperationJournal::LevelText(userLevel), text}, true);
}

void JournalWriter::insertThen(const QString& text, int userLevel, std::function<void(bool stored)> after,
                               const QString& key)
{
    insertRow(JournalRow{platform::now(), OperationJournal::LevelText(userLevel), text, key});
    // Rows asked for together share one commit: the work after them sees
    // that commit's outcome.
    onWriterThread([this, after = std::move(after)] { after(lastRowsStored_); });
}

void JournalWriter::initDate() { ask(Op{Kind::InitDate, {}, nullptr, nullptr}); }

void JournalWriter::checkDate() { ask(Op{Kind::CheckDate, {}, nullptr, nullptr}); }

void JournalWriter::close() { ask(Op{Kind::Close, {}, nullptr, nullptr}); }

void JournalWriter::onWriterThread(std::function<void()> work) { ask(Op{Kind::Work, {}, nullptr, std::move(work)}); }

bool JournalWriter::clear(int timeoutMs)
{
    auto state = std::make_shared<ClearState>();
    ask(Op{Kind::Clear, {}, state, nullptr});
    std::unique_lock<std::mutex> lock(mutex_);
    // A negative timeout means no wait. `dropped` is set under the same lock that `run` holds when
    // it checks it, so the clear either has begun or is skipped. Once begun, it is waited for
    // without a limit.
    if (!idle_.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [&] { return state->begun; })) {
        // Not begun: taken back, so that "not cleared" stays true.
        state->dropped = true;
        return false;
    }
    idle_.wait(lock, [&] { return state->done; });
    return state->cleared;
}

bool JournalWriter::flush(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Before `start`, the answer is only whether nothing is queued.
    if (!started_)
        return queue_.empty(); // nothing will be done before the start
    const auto quiet = [this] { return queue_.empty() && !busy_; };
    // A negative timeout waits until the queue is empty and no request is running.
    if (timeoutMs < 0) {
        idle_.wait(lock, quiet);
        return true;
    }
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), quiet);
}

void JournalWriter::readAfterRows(std::function<void()> read) { ask(Op{Kind::Work, {}, nullptr, std::move(read)}); }

bool JournalWriter::settle(int timeoutMs)
{
    auto done = std::make_shared<bool>(false);
    readAfterRows([this, done] {
        std::lock_guard<std::mutex> lock(mutex_);
        *done = true; // told by the writer's loop after this work
    });
    std::unique_lock<std::mutex> lock(mutex_);
    // False on timeout; the queued work still runs later.
    return idle_.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [&] { return *done; });
}

QString JournalWriter::recordDate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recordDate_;
}

bool JournalWriter::isOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

void JournalWriter::run()
{
    platform::becomeBackgroundThread("journal");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (started_ && !queue_.empty()); });
        // Reached empty only when stopping, so every queued request runs before the thread ends.
        if (queue_.empty())
            break; // stopping, everything done
        Op op = std::move(queue_.front());
        queue_.pop_front();
        if (op.kind == Kind::Clear) {
            if (op.clear->dropped)
                continue;
            op.clear->begun = true;
            idle_.notify_all();
        }
        busy_ = true;
        lock.unlock();
        doOp(op);
        lock.lock();
        busy_ = false;
        recordDate_ = journal_->recordDate();
        // Read on this thread, because the connection belongs to it.
        open_ = QSqlDatabase::database(QLatin1String(OperationJournal::kConnection), false).isOpen();
        if (op.kind == Kind::Clear)
            op.clear->done = true;
        idle_.notify_all();
    }
    lock.unlock();
    // The connection belongs to this thread: it goes with it.
    CloseSqlite(QLatin1String(OperationJournal::kConnection));
}

void JournalWriter::doOp(Op& op)
{
    auto answerRows = [this](bool stored) {
        std::function<void(bool)> answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The answer is copied under the lock and called outside it. A callback that asks the
            // writer for more would otherwise deadlock on the non-recursive mutex.
            answer = rowsAnswer_;
        }
        if (answer)
            answer(stored);
    };
    // An exception is this request's failure: the writer goes on.
    try {
        switch (op.kind) {
        case Kind::Rows:
            lastRowsStored_ = journal_->InsertRows(op.rows);
            answerRows(lastRowsStored_);
            break;
        case Kind::InitDate:
            journal_->InitDate();
            break;
        case Kind::CheckDate: {
            DayAnswer day;
            day.day = journal_->recordDate();
            day.check = journal_->SlotCheckDate();
            day.unsynced = journal_->dayChangeUnsynced();
            // A check that finds the same day gives no answer.
            if (day.check == OperationJournal::DayCheck::SameDay)
                break;
            std::function<void(const DayAnswer&)> answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answer = dayAnswer_;
            }
            if (answer)
                answer(day);
            break;
        }
        case Kind::Close:
            CloseSqlite(QLatin1String(OperationJournal::kConnection));
            break;
        case Kind::Clear: {
            const bool cleared = journal_->ClearRecord();
            std::lock_guard<std::mutex> lock(mutex_);
            op.clear->cleared = cleared;
            break;
        }
        case Kind::Work:
            if (op.work)
                op.work();
            break;
        }
    } catch (...) {
        qWarning().noquote() << "journal:" << platform::detail::describeCurrentException();
        // Only a Rows request reports its failure, as not stored. For other kinds the exception is
        // only logged.
        if (op.kind == Kind::Rows) {
            lastRowsStored_ = false;
            answerRows(false);
        }
    }
}
