#pragma once
// Keeps the record the board's hold drives by (monitor/holdrecord.h) true
// while the monitor runs. The outputs' polarity and the output that output 3
// backs up change only by the settings' apply (a restored group or a
// factory reset waits for its restart, whose start writes the record anew).
// A change comes into force in three steps, none of which waits for the
// disk on the GUI thread:
//   1. the record "driving by the old, changing to the new" is written on
//      a background worker; the outputs stay driven by the old drive;
//   2. once it is on the disk, the new drive comes into force: the live
//      record takes it, every output keeps its state by the new polarity,
//      and the word is published;
//   3. the record "driving by the new" is written.
// A hold between 1 and 3 finds either drive possible and holds only by a
// word both give; before 1 lands or after 3 it holds by the one in force.
// A record that cannot be written is journaled and shown; the change then
// stays out of force (step 1) or the record stays "changing" (step 3).
//
// It also has the IO thread drive a board only on a device the record on
// the disk names (monitor/iothread.h, setPortClearance): a port that opens
// after the start, or that leads to another device when it is opened again,
// gets no word before the record naming that device is on the disk. The IO
// thread writes it itself then, before its first poll there, so no report
// of that board can wait meanwhile; a record the disk refuses leaves the
// board there undriven (the port closed and tried again later), told once.
// The two writers share one record (holdrecord::RunRecord): each write
// carries the device and the drive both recorded last.
#include "monitor/holdrecord.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class WizardPara;

class HoldKeeper : public QObject {
    Q_OBJECT
public:
    // Text rows of what the operator is told.
    static constexpr int kRowStartNotRecorded = 2140; // %1 the record, %2 the cause, %3 the port
    static constexpr int kRowStartStaleStays = 2141;  // %1 the record, %2 the cause, %3 the port
    static constexpr int kRowChangeNotRecorded = 2142; // %1 the record, %2 the cause
    static constexpr int kRowChangeNotClosed = 2143;   // %1 the record, %2 the cause
    static constexpr int kRowPortNotRecorded = 2144;   // %1 the port, %2 its device, %3 the record, %4 the cause

    // `started`: what the start wrote (holdrecord::recordAtStart). Without
    // its record on the disk nothing is written while this run lasts when
    // the board is not driven (an earlier run's record stays, and it is that
    // run's drive the board keeps); otherwise the IO thread writes it before
    // it drives the board, and the next change does. Installs the IO
    // thread's clearance of the ports it opens until it is destroyed.
    HoldKeeper(const QString& folder, const holdrecord::Started& started, QObject* parent = nullptr);
    ~HoldKeeper() override;

    // The live record has just taken new values (the settings' apply). When
    // its drive differs from the one in force, the one in force is put back
    // in it, and the new one follows as above.
    void follow(WizardPara& live);
    // While the program leaves, a record that lands brings nothing into force.
    void setLeaving(bool leaving);

    holdrecord::Drive inForce() const { return inForce_; }
    // A change asked for and not in force yet, or a record still to close.
    bool busy() const;

    // Brings a drive into force: by default the live record (gpWPara) takes
    // it and the board's link (gpControlIO) keeps every output's state.
    std::function<void(const holdrecord::Drive& to)> apply;
    // What the operator is told (journal and warning by default).
    std::function<void(const QString& text)> tell;

    // Each output's state (active or not) in `word` by `p`; an output whose
    // bit carries another one's function (output 3 backing one up) is off.
    static void outputStates(int word, const WizardPara& p, bool active[ioframe::kOutputs]);
    // The default of `apply`.
    static void applyToLink(const holdrecord::Drive& to);

signals:
    // A record was written or refused (tests wait for it).
    void recordAnswered();

private:
    // Whether records are written: the board is driven, or this run's record is on the disk.
    bool enabled() const;
    void advance();
    void write(const holdrecord::Drive& drive, const std::optional<holdrecord::Drive>& changingTo);
    void answered(const holdrecord::RunRecord::Written& w);

    const QString path_;
    const std::shared_ptr<holdrecord::RunRecord> record_;
    // The IO thread's refusal was told (or the start's): not again until a record is written.
    const std::shared_ptr<std::atomic<bool>> portRefusalTold_;
    const bool startDrives_; // the start let the board be driven
    holdrecord::Drive inForce_;
    holdrecord::Drive wanted_;
    bool writing_ = false;
    bool stalled_ = false; // a write failed: nothing more until the next change
    bool leaving_ = false;
};
