#pragma once
// Keeps the record the board's hold drives by (monitor/holdrecord.h) true
// while the monitor runs. The outputs' polarity and the output that output 3
// backs up change only by the settings' apply (a restored group or a
// factory reset waits for its restart, whose start writes the record anew).
// A change comes into force in three steps, none of which waits for the
// disk on the GUI thread:
//   1. the record "driving by the old, changing to the new" is written on
//      the small files' writer; the outputs stay driven by the old drive;
//   2. once it is on the disk, the new drive comes into force: the live
//      record takes it, every output keeps its state by the new polarity,
//      and the word is published;
//   3. the record "driving by the new" is written.
// A hold between 1 and 3 finds either drive possible and holds only by a
// word both give; before 1 lands or after 3 it holds by the one in force.
// A record that cannot be written is journaled and shown; the change then
// stays out of force (step 1) or the record stays "changing" (step 3).
#include "monitor/holdrecord.h"

#include <QObject>
#include <QString>
#include <functional>

class WizardPara;

class HoldKeeper : public QObject {
    Q_OBJECT
public:
    // Text rows of what the operator is told.
    static constexpr int kRowStartNotRecorded = 2140; // %1 the record, %2 the cause
    static constexpr int kRowStartStaleStays = 2141;  // %1 the record, %2 the cause
    static constexpr int kRowChangeNotRecorded = 2142;
    static constexpr int kRowChangeNotClosed = 2143;

    // `started`: what the start wrote (holdrecord::recordAtStart). Without
    // its record on the disk nothing is written while this run lasts when
    // the board is not driven (an earlier run's record stays, and it is that
    // run's drive the board keeps); otherwise the next change writes it.
    HoldKeeper(const QString& folder, const holdrecord::Started& started, QObject* parent = nullptr);

    // The live record has just taken new values (the settings' apply). When
    // its drive differs from the one in force, the one in force is put back
    // in it, and the new one follows as above.
    void follow(WizardPara& live);
    // While the program leaves, a record that lands brings nothing into force.
    void setLeaving(bool leaving);

    holdrecord::Drive inForce() const { return inForce_; }
    // A change asked for and not in force yet, or a record still to close.
    bool busy() const
    {
        return enabled_ && (writing_ || (!stalled_ && (wanted_ != inForce_ || (diskKnown_ && disk_.changingTo))));
    }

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
    void advance();
    void write(const holdrecord::Record& r);
    void answered(const holdrecord::Record& r, int outcome, const QString& error);

    const QString path_;
    holdrecord::Record disk_; // what is on the disk (as far as this run wrote it)
    bool diskKnown_ = false;  // this run's record is there
    bool enabled_ = true;     // false: nothing is written while this run lasts
    holdrecord::Drive inForce_;
    holdrecord::Drive wanted_;
    bool writing_ = false;
    bool stalled_ = false; // a write failed: nothing more until the next change
    bool leaving_ = false;
};
