#pragma once
// A file written beside its final name reaches the disk before the rename
// that puts it in place, and the rename reaches the disk with its folder: a
// power cut at any moment leaves the old file or the new one under the
// name, never an empty or torn one, and never an older one after a restart
// that followed the rename. Every write that must survive a cut goes
// through here.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QSaveFile;

namespace filesync {

// fsync of the file (or folder) at path; false when it cannot be opened or
// the disk refuses.
bool toDisk(const QString& path);
// fsync of the folder that holds path (its name, a rename into it).
bool folderToDisk(const QString& path);
// Every file and folder under path, then path itself.
bool treeToDisk(const QString& path);

// rename(2) of a file or a folder, with `from` on the disk before and the
// folders of both names after; false (errno set) when the rename failed or
// the disk refused a sync.
bool rename(const QString& from, const QString& to);

// QSaveFile::commit with its data synced first (commit ignores a failed
// sync) and its folder after (commit never syncs it). Not for the program
// folder: QSaveFile names its temporary "<name>.XXXXXX", which a person
// could have chosen (writeAtomically names its own). False, with the
// temporary file dropped, when any step failed.
bool commit(QSaveFile& file);

// The bytes written under a temporary name beside path, synced, renamed over
// path and the folder synced. On failure path is as it was and `error` (if
// given) says why (a full disk, a file-size limit).
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The first step of writeAtomically: the bytes in a synced temporary file
// beside path. Its name, or empty (nothing left behind, `error` set).
QString syncedTemp(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Every file the program writes under a temporary name before renaming it
// into place is named "." + the final name + kTemporaryMark, then "-" and
// six letters or digits when several writers may write beside the same
// name at once (syncedTemp), or nothing more for a writer that writes one
// at a time (temporaryOf). Nobody names a file of their own so: a start
// removes these, and only these, as what a cut write left.
constexpr const char* kTemporaryMark = ".inmold-temp";
// The temporary of the one-at-a-time writer beside path.
QString temporaryOf(const QString& path);
// Whether a file name is one of the program's temporaries (of any name).
bool isTemporary(const QString& fileName);
// What syncedTemp leaves beside `finalName` when a cut comes before the
// rename.
bool isSyncedTempOf(const QString& fileName, const QString& finalName);
// Removes those temporaries of `finalNames` from `folder`, to be called
// before anything writes them; the number removed (failures logged).
int removeSyncedTemps(const QString& folder, const QStringList& finalNames);

// The bytes of `from` written into `to` (made or emptied first) and synced;
// false with `error` (if given) saying why. Instead of QFile::copy, whose
// own temporary ("qt_temp.*") a cut would leave under a name a person
// could have chosen.
bool copyContents(const QString& from, const QString& to, QString* error = nullptr);
// `from` copied to `to` through its temporary (temporaryOf), synced,
// renamed over `to` and the folder synced: a cut leaves the old `to` or the
// new one. On failure `to` is as it was and no temporary is left.
bool copyAtomically(const QString& from, const QString& to, QString* error = nullptr);

// A write past the file-size limit (RLIMIT_FSIZE) fails with EFBIG like any
// failed write, instead of ending the process with SIGXFSZ. Called once at
// process start.
void ignoreFileSizeSignal();

// rename(2) alone, for a caller that synced `from` and syncs the folder
// later on a thread that may wait for the disk.
bool renameOnly(const QString& from, const QString& to);

// unlink(2) of a file; false with `error` (if given) saying why.
bool remove(const QString& path, QString* error = nullptr);
// Tests stand in for a disk that refuses a removal (as root one rarely
// does): a non-zero errno from the refusal fails remove() with it.
using RemoveRefusal = std::function<int(const QString& absolutePath)>;
void setRemoveRefusal(RemoveRefusal refusal);

// Tests see every sync the disk confirmed (told after it, never for one that
// failed) and every rename made, in order (any thread); `from` is the old
// name of a rename when known (a QSaveFile's temporary name is not).
enum class Step { File, Folder, Rename };
using Observer = std::function<void(Step step, const QString& absolutePath, const QString& from)>;
void setObserver(Observer observer);

} // namespace filesync
