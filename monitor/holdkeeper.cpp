/*
 * Keeps the board's hold record in step with the drive the live parameters use, so that the hold
 * program run after the monitor ends finds the drive the board's words were last set by. A change
 * is made in two writes: the record first says the drive in force is changing to the wanted one,
 * only then is the link switched and the change closed. Each write runs in the background, and its
 * answer moves the change on through advance(). A refused write stalls further changes until
 * follow() is called again. The IO thread asks the last keeper made, through the port clearance,
 * to name the port in the record before the port is driven.
 */
#include "monitor/holdkeeper.h"

#include "monitor/controlport.h"
#include "monitor/ioserial.h"
#include "params/lanstr.h"
#include "params/systemcause.h"
#include "params/wizardpara.h"
#include "platform/background.h"
#include "platform/host.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

using holdrecord::Drive;
using holdrecord::Record;

namespace {
// The keeper whose clearance the IO thread asks (the last made).
HoldKeeper* gClearing = nullptr;
} // namespace

HoldKeeper::HoldKeeper(const QString& folder, const holdrecord::Started& started, QObject* parent)
    : QObject(parent),
      path_(holdrecord::pathIn(folder)),
      record_(std::make_shared<holdrecord::RunRecord>(folder, started)),
      portRefusalTold_(std::make_shared<std::atomic<bool>>(!started.recorded)),
      startDrives_(started.drive)
{
    // apply can be replaced; by default it switches the open link.
    apply = &HoldKeeper::applyToLink;
    tell = [](const QString& text) {
        host::insertRecord(text);
        host::showWarning(text);
    };
    inForce_ = wanted_ = started.record.drive;
    // When the start's record was not written, port refusals stay untold until a write succeeds;
    // the start's own row has already said it.
    if (!started.recorded) {
        qWarning().noquote() << "the board's hold record" << path_ << "was not written:" << started.error;
        tell(LanStr(started.drive ? kRowStartNotRecorded : kRowStartStaleStays)
                 .arg(path_, systemcause::text(started.error), started.record.port));
    }
    // Runs on the IO thread: what it tells goes to this one's thread.
    const std::shared_ptr<holdrecord::RunRecord> record = record_;
    const std::shared_ptr<std::atomic<bool>> told = portRefusalTold_;
    const QPointer<HoldKeeper> self(this);
    // Runs on the IO thread, so it captures only the shared record, the flag and a guarded
    // pointer. A keeper destroyed meanwhile is then never touched.
    setPortClearance([record, told, self](const IoSerialPort& port) {
        const holdrecord::RunRecord::Written w = record->namePort(port.path(), port.deviceNumber());
        switch (w.outcome) {
        case holdrecord::RunRecord::Written::Done:
            if (w.wrote)
                qInfo().noquote() << "IO board port" << port.path() << "leads to" << w.record.device.path
                                  << ": the board's hold record names it";
            // A port named re-arms the flag, so a later refusal is told again.
            told->store(false);
            return true;
        case holdrecord::RunRecord::Written::Moved:
            qWarning().noquote() << "IO board port" << port.path() << "no longer leads to the device opened";
            return false;
        case holdrecord::RunRecord::Written::Refused:
            break;
        }
        qWarning().noquote() << "IO board port" << port.path() << "not driven: the board's hold record"
                             << record->path() << "naming" << w.record.device.path << "was not written:" << w.error;
        // exchange lets only the first refusal since the last success reach the operator.
        if (!told->exchange(true)) {
            const QString path = port.path(), device = w.record.device.path, file = record->path(), error = w.error;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, path, device, file, error] {
                    if (self)
                        self->tell(LanStr(kRowPortNotRecorded).arg(path, device, file, systemcause::text(error)));
                },
                Qt::QueuedConnection);
        }
        return false;
    });
    gClearing = this;
}

HoldKeeper::~HoldKeeper()
{
    // Only the last keeper made removes the clearance; an older keeper destroyed later leaves its
    // successor's in place.
    if (gClearing != this)
        return;
    gClearing = nullptr;
    setPortClearance(nullptr);
}

bool HoldKeeper::enabled() const
{
    bool onDisk = false;
    record_->current(&onDisk);
    return startDrives_ || onDisk;
}

bool HoldKeeper::busy() const
{
    if (!enabled())
        return false;
    bool onDisk = false;
    const Record disk = record_->current(&onDisk);
    // Pending means a write is out, or, unless stalled, a wanted drive is not yet in force or the
    // record still shows a change.
    return writing_ || (!stalled_ && (wanted_ != inForce_ || (onDisk && disk.changingTo)));
}

void HoldKeeper::follow(WizardPara& live)
{
    // Until the record covers both drives, the live parameters keep the drive in force; clearing
    // stalled_ retries after a refusal.
    wanted_ = holdrecord::driveOf(live);
    if (!enabled()) { // no board driven: nothing to record
        inForce_ = wanted_;
        return;
    }
    // The words go on by the drive in force until the record covers both.
    holdrecord::putDrive(inForce_, &live);
    stalled_ = false;
    advance();
}

void HoldKeeper::setLeaving(bool leaving)
{
    leaving_ = leaving;
    advance();
}

// Example: A is in force and B is wanted. With the disk at (A, none), (A→B) is written. Once that
// is stored, the disk is (A, B), so B is applied and (B, none) is written. After that, wanted
// equals in force and the disk has no change, so advance stops.
void HoldKeeper::advance()
{
    if (writing_ || stalled_ || leaving_ || !enabled())
        return;
    bool onDisk = false;
    const Record disk = record_->current(&onDisk);
    if (wanted_ == inForce_) {
        if (onDisk && disk.changingTo) // a change given up: the record says so no longer
            write(inForce_, std::nullopt);
        return;
    }
    if (onDisk && disk.drive == inForce_ && disk.changingTo == wanted_) {
        apply(wanted_);
        inForce_ = wanted_;
        write(inForce_, std::nullopt);
        return;
    }
    write(inForce_, wanted_);
}

void HoldKeeper::write(const Drive& drive, const std::optional<Drive>& changingTo)
{
    writing_ = true;
    using Written = holdrecord::RunRecord::Written;
    const std::shared_ptr<holdrecord::RunRecord> record = record_;
    platform::runInBackground<Written>(
        this, [record, drive, changingTo] { return record->writeDrive(drive, changingTo); },
        [this](Written w) { answered(w); },
        [this, changingTo](const QString& what) {
            // A failure to run the write counts as a refusal. changingTo is kept so that answered
            // picks the right row.
            Written w;
            w.outcome = Written::Refused;
            w.error = what;
            w.record.changingTo = changingTo;
            answered(w);
        });
}

void HoldKeeper::answered(const holdrecord::RunRecord::Written& w)
{
    writing_ = false;
    if (w.outcome == holdrecord::RunRecord::Written::Done) {
        portRefusalTold_->store(false);
    } else {
        stalled_ = true;
        qWarning().noquote() << "the board's hold record" << path_ << "was not written:" << w.error;
        // A refused opening write drops the change. A refused closing write leaves B in force, but
        // the record still says A→B.
        if (w.record.changingTo) {
            wanted_ = inForce_; // the change stays out of force
            tell(LanStr(kRowChangeNotRecorded).arg(path_, systemcause::text(w.error)));
        } else {
            tell(LanStr(kRowChangeNotClosed).arg(path_, systemcause::text(w.error)));
        }
    }
    emit recordAnswered();
    advance();
}

// In backup modes 1 to 3, output 3 counts as inactive: its bit comes from the output it backs up.
void HoldKeeper::outputStates(int word, const WizardPara& p, bool active[ioframe::kOutputs])
{
    for (int n = 0; n < ioframe::kOutputs; ++n)
        active[n] = !(n == 3 && p.enable_mold_backup >= 1 && p.enable_mold_backup <= 3)
            && ioframe::outputActive(word, n, p);
}

void HoldKeeper::applyToLink(const Drive& to)
{
    if (!gpWPara)
        return;
    if (!gpControlIO) {
        holdrecord::putDrive(to, gpWPara);
        return;
    }
    // The word is read as sent, start hold included. Each output's active state under the old
    // polarity is then set again under the new one, so no function changes state by the switch.
    int word = 0;
    for (int n = 0; n < ioframe::kOutputs; ++n)
        word |= gpControlIO->IOState(1, n) ? 1 << n : 0;
    bool active[ioframe::kOutputs];
    outputStates(word, *gpWPara, active);
    holdrecord::putDrive(to, gpWPara);
    // Output 3's own state first: the output it backs up, set after it,
    // takes its bit.
    gpControlIO->IOSetOut(3, active[3]);
    for (int n = 0; n < ioframe::kOutputs; ++n)
        if (n != 3)
            gpControlIO->IOSetOut(n, active[n]);
    gpControlIO->IOFlashOut();
}
