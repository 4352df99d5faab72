#pragma once
// A SQLite file travels with the files SQLite keeps beside it: the rollback
// journal a cut write leaves belongs to that file alone (applied to another
// it brings back old pages or damages it), and a write-ahead log holds
// committed transactions. Every move, replacement or removal of a database
// goes through here, so that no journal is ever applied to another file.
#include <QString>
#include <QStringList>

namespace dbfiles {

// The names SQLite keeps beside a database: "-journal", "-wal", "-shm".
QStringList companions(const QString& file);
// Those of them that exist.
QStringList presentCompanions(const QString& file);
// Neither the file nor any companion exists under this name.
bool nameFree(const QString& file);

// Lets SQLite finish what a cut left, by a read-write open and a read: a hot
// journal is rolled back, a log is written into the file. A journal SQLite
// would never apply (empty, or its header cleared) is removed. True when no
// "-journal" and no "-wal" is left beside the file. The file must be closed
// by every connection of this process.
bool settle(const QString& file);
// Whether a settle() of this process rolled back a journal of the file (a
// write a power cut left), told once: whoever opens it later can still say so.
bool takeRolledBack(const QString& file);

// Renames the database with its companions, the companions first: a cut in
// between leaves the file without its journal rather than a journal beside
// a file that is not its own. Refused when `to` is not free; what moved is
// moved back on failure. Within one file system.
bool move(const QString& from, const QString& to);

// Removes the database and its companions; false when any is left.
bool remove(const QString& file);

// Copies a database whole to a free name: `from` is settled first (a copy
// without its journal would be a write half done), the copy is written
// beside `to` and reaches the disk before the rename that puts it in place.
// False, with nothing under `to`, when any step fails. The folder of `to`
// is left for the caller to sync, as after a move.
bool copy(const QString& from, const QString& to);

} // namespace dbfiles
