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

} // namespace journalrows
