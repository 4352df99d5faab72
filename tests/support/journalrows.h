#pragma once
// The operation journal as a test reads it: its writer's thread holds the
// journal's connection, so the rows are read through a connection of the
// test's own once the writer has stored everything asked for before, and a
// refusal is planted on the writer's connection, on its thread.
#include "monitor/journalwriter.h"
#include "params/paramdb.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace journalrows {

// The remarks of "RECORD.db" in the working folder (never made when missing).
inline QStringList remarks(JournalWriter& writer)
{
    writer.flush();
    QStringList out;
    if (!QFileInfo("RECORD.db").isFile())
        return out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journalrows");
        db.setDatabaseName("RECORD.db");
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("select remarks from RECORD");
            while (q.next())
                out << q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase("journalrows");
    return out;
}

// The writer's connection refuses writes (a read-only disk), or takes them
// again; in order with the records asked for before and after.
inline void refuseWrites(JournalWriter& writer, bool refuse)
{
    writer.onWriterThread([refuse] {
        const QString name = QLatin1String(OperationJournal::kConnection);
        if (!QSqlDatabase::database(name, false).isOpen())
            OpenSqlite(name, "RECORD.db");
        QSqlQuery(QSqlDatabase::database(name)).exec(refuse ? "PRAGMA query_only=1" : "PRAGMA query_only=0");
    });
    writer.flush();
}

// The writer held on its thread, in order with the records, until released
// (as a commit on a slow disk holds it): a record asked for after the hold
// is not stored meanwhile. Released at the latest when it goes.
class WriterHeld {
public:
    explicit WriterHeld(JournalWriter& writer)
    {
        writer.onWriterThread([state = state_] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&] { return state->released; });
        });
    }
    ~WriterHeld() { release(); }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->released = true;
        }
        state_->wake.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace journalrows
