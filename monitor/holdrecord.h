#pragma once
// What the board's hold after the monitor's end (monitor/boardhold.h) drives
// the board by: the port the monitor opened and the device it led to, the
// outputs' polarity and the output that output 3 backs up, as the monitor
// drove them. The monitor writes it durably before a word of its own can
// reach the board, again before its first word to a board on a device the
// record does not name (a port that opened only after the start, or that
// leads elsewhere when it is opened again), and around every change of that
// drive while it runs (monitor/holdkeeper.h); the hold reads nothing else of
// the folder, so
// settings saved but not in force (a port applied at the next start, a
// restored group waiting for its restart) and a parameter database that is
// missing, damaged or locked never mislead it.
//
// One text file in the program folder; every line says what it holds, and
// the last one is a hash of the others, so a torn or damaged record is
// told from a whole one.
#include "monitor/ioframes.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <mutex>
#include <optional>

class WizardPara;

namespace holdrecord {

inline constexpr const char* kFile = "board-hold.txt";

// How the monitor sets the board's output bits.
struct Drive {
    int polarity[ioframe::kOutputs] = {}; // output_initial_state: 1 active-low
    int moldBackup = 0;                   // enable_mold_backup: output 3 carries output moldBackup - 1
    bool operator==(const Drive& o) const;
    bool operator!=(const Drive& o) const { return !(*this == o); }
};
Drive driveOf(const WizardPara& p);
// The drive's fields put into a record (the rest left as it is).
void putDrive(const Drive& d, WizardPara* p);
// A record with only the drive's fields: what the output functions of
// monitor/ioframes.h read.
WizardPara paramsOf(const Drive& d);

// The character device a port's path leads to (links followed).
struct Device {
    QString path;       // its canonical path; empty: none
    quint64 number = 0; // its device number (st_rdev)
    bool valid() const { return !path.isEmpty(); }
    bool operator==(const Device& o) const { return path == o.path && number == o.number; }
    bool operator!=(const Device& o) const { return !(*this == o); }
};
Device deviceOf(const QString& port);

struct Record {
    QString port;  // as the monitor opened it
    Device device; // where it led when the monitor opened it
    Drive drive;   // in force
    // A change under way: the board may have words by either drive.
    std::optional<Drive> changingTo;
};
QByteArray encode(const Record& r);

struct Loaded {
    enum State {
        Found,
        Missing,    // no record
        Unreadable, // the file is there and cannot be read (why says so)
        Damaged,    // torn, changed or of another form
    };
    State state = Missing;
    Record record;
    QString why; // Unreadable, Damaged: what is wrong, in English
};
Loaded decode(const QByteArray& bytes);
QString pathIn(const QString& folder);
Loaded load(const QString& folder);
// The record written durably through its one temporary beside it (one
// writer at a time); false with `error` when the disk refused it, the file
// then as it was.
bool write(const QString& folder, const Record& r, QString* error);

// The monitor's start, before its first word can reach the board (on the
// GUI thread, before the cycle runs): its record written durably, unless
// the one there says the same already.
struct Started {
    bool recorded = false; // this run's record is on the disk
    // False when an earlier run's record that says otherwise stays (it can
    // be neither replaced nor removed): the board must not be driven, or
    // the hold would drive it by that record.
    bool drive = true;
    QString error; // why it is not recorded (the system's words)
    Record record; // what this run drives by
};
Started recordAtStart(const QString& folder, const QString& port, const WizardPara& p);

// This run's record while it runs, kept by two threads: the IO thread has it
// name the device of each port it opens before its first word there
// (namePort), HoldKeeper has it follow the drive (writeDrive, on a worker).
// One write at a time, each of the whole record with what both recorded
// last, so that neither undoes the other's; what is on the disk is read
// without waiting for a write under way.
class RunRecord {
public:
    RunRecord(const QString& folder, const Started& started);
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    struct Written {
        enum Outcome {
            Done,    // on the disk (or there already)
            Refused, // the disk refused it: the record as it was
            Moved,   // the port's path no longer leads to the device opened
        };
        Outcome outcome = Done;
        bool wrote = false; // Done: written now (else it was there)
        QString error;  // Refused: the system's words
        Record record;  // what was to be on the disk
    };
    // The record naming where `port` leads, the device whose number the open
    // port has, with the drive as recorded. Nothing is written when the
    // record on the disk names it already. Waits for the disk, and for a
    // write under way.
    Written namePort(const QString& port, quint64 deviceNumber);
    // The record with this drive and change under way, naming the port and
    // device recorded last. Waits for the disk.
    Written writeDrive(const Drive& drive, const std::optional<Drive>& changingTo);
    // The record as this run last wrote it, or as its start wanted it;
    // *onDisk false when none of this run's is on the disk.
    Record current(bool* onDisk = nullptr) const;
    QString path() const { return pathIn(folder_); }

private:
    Written put(Record next);

    const QString folder_;
    std::mutex writing_;       // held across a write: one at a time
    mutable std::mutex state_; // never held across a write
    Record current_;
    bool onDisk_ = false;
};

} // namespace holdrecord
