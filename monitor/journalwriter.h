#pragma once
// The operation journal written beside the cycle. Its rows, its date, the
// clearing and the change of day are done on a thread of their own, in the
// order they were asked for; that thread holds the journal's connection
// (connection "dbRecord" belongs to it). A commit waits for the disk, which
// on a panel's flash card takes hundreds of milliseconds: the GUI thread,
// running the cycle, only hands the row over. Rows that wait together are
// committed together.
//
// The order is the guarantee: a row asked for after an output was published
// is written after it, a change of day archives every row asked for before
// it, and a reader that flushes first sees every row asked for before.
#include "monitor/journal.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class JournalWriter {
public:
    // What a change of day asked for came to (told on the writer's thread).
    struct DayAnswer {
        OperationJournal::DayCheck check = OperationJournal::DayCheck::SameDay;
        QString day;           // the day the journal held when the check began
        bool unsynced = false; // made, but the disk did not confirm a rename
    };

    JournalWriter();
    // Does everything asked, closes the journal and ends the thread.
    ~JournalWriter();
    // What is asked waits until this: the start-up checks "RECORD.db" on
    // its own connection of that name first, and closes it.
    void start();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Told on the writer's thread: whether rows could be stored (once per
    // commit), and the answer of each change of day.
    void setAnswers(std::function<void(bool stored)> rows, std::function<void(const DayAnswer&)> day);

    // A row: its time, the level text of userLevel and the record hook are
    // taken now, on the calling thread.
    void insert(const QString& text, int userLevel);
    // The same, then `after` on the writer's thread with whether the commit
    // that held the row was stored: for what may only follow its record.
    // A `key`, when given, is stored in that commit too (JournalRow::key).
    void insertThen(const QString& text, int userLevel, std::function<void(bool stored)> after,
                    const QString& key = QString());
    // The process's last row (a stop during the start, which ends the
    // process while the start's thread may still run): the rows asked for
    // after it are neither stored nor told, as nothing after the stop ran.
    void insertLast(const QString& text, int userLevel);
    // Reads "time.txt" (made with today's date when missing).
    void initDate();
    // The change of day when the date changed (answered through setAnswers).
    void checkDate();
    // The journal's connection closed (opened again by the next row).
    void close();
    // Deletes the rows stored so far and asked for before, and waits for
    // that: false when they stay. When the writer has not begun it within
    // timeoutMs (a disk that hangs), it is not done at all.
    bool clear(int timeoutMs);
    // Waits until everything asked is done; false when that did not happen
    // within timeoutMs (negative: no bound). Any thread.
    bool flush(int timeoutMs = -1);

    // A reader of the journal (the operator's page, an export): `read` runs
    // on the writer's thread once every row asked for before it is stored
    // and before any row asked for after it, so that it sees exactly those.
    // No commit is under way then: a connection of the reader's own waits
    // for no lock. Nothing waits here; `read` hands its answer on itself.
    void readAfterRows(std::function<void()> read);
    // Waits until the rows asked for before this call are stored (rows
    // asked for meanwhile are not waited for); false when that did not
    // happen within timeoutMs. Any thread but the one that runs the cycle.
    bool settle(int timeoutMs);

    // The day "RECORD.db" holds, as the writer last read or changed it.
    QString recordDate() const;
    // Whether the writer's connection is open (after a flush: for tests).
    bool isOpen() const;

    // Tests: runs on the writer's thread, in order with the rows (to make
    // the connection refuse writes, say).
    void onWriterThread(std::function<void()> work);

private:
    enum class Kind { Rows, InitDate, CheckDate, Close, Clear, Work };
    struct ClearState {
        bool begun = false;
        bool done = false;
        bool cleared = false;
        bool dropped = false; // taken back before it began
    };
    struct Op {
        Kind kind = Kind::Rows;
        std::vector<JournalRow> rows;
        std::shared_ptr<ClearState> clear;
        std::function<void()> work;
    };
    // False for rows asked for after the last one (nothing asked).
    bool ask(Op op, bool last = false);
    void insertRow(JournalRow row, bool last = false);
    void run();
    void doOp(Op& op);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Op> queue_;
    bool busy_ = false;
    bool started_ = false;
    bool stop_ = false;
    bool sealed_ = false; // the last row was asked for
    std::thread thread_; // started with the first request
    // The journal's own state, on the writer's thread only.
    std::unique_ptr<OperationJournal> journal_;
    bool lastRowsStored_ = false;
    // Copies the other threads read, under mutex_.
    QString recordDate_;
    bool open_ = false;
    std::function<void(bool)> rowsAnswer_;
    std::function<void(const DayAnswer&)> dayAnswer_;
};
