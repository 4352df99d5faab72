#include "monitor/holdkeeper.h"

#include "monitor/controlport.h"
#include "params/lanstr.h"
#include "params/systemcause.h"
#include "params/wizardpara.h"
#include "platform/background.h"
#include "platform/host.h"
#include "platform/latestfilewriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

using holdrecord::Drive;
using holdrecord::Record;
using platform::LatestFileWriter;

HoldKeeper::HoldKeeper(const QString& folder, const holdrecord::Started& started, QObject* parent)
    : QObject(parent), path_(holdrecord::pathIn(folder))
{
    apply = &HoldKeeper::applyToLink;
    tell = [](const QString& text) {
        host::insertRecord(text);
        host::showWarning(text);
    };
    disk_ = started.record;
    diskKnown_ = started.recorded;
    enabled_ = started.recorded || started.drive;
    inForce_ = wanted_ = started.record.drive;
    if (!started.recorded) {
        qWarning().noquote() << "the board's hold record" << path_ << "was not written:" << started.error;
        tell(LanStr(started.drive ? kRowStartNotRecorded : kRowStartStaleStays)
                 .arg(path_, systemcause::text(started.error)));
    }
}

void HoldKeeper::follow(WizardPara& live)
{
    wanted_ = holdrecord::driveOf(live);
    if (!enabled_) { // no board driven: nothing to record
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

void HoldKeeper::advance()
{
    if (writing_ || stalled_ || leaving_ || !enabled_)
        return;
    Record next = disk_;
    next.drive = inForce_;
    next.changingTo.reset();
    if (wanted_ == inForce_) {
        if (diskKnown_ && disk_.changingTo) // a change given up: the record says so no longer
            write(next);
        return;
    }
    if (diskKnown_ && disk_.drive == inForce_ && disk_.changingTo == wanted_) {
        apply(wanted_);
        inForce_ = wanted_;
        next.drive = inForce_;
        write(next);
        return;
    }
    next.changingTo = wanted_;
    write(next);
}

void HoldKeeper::write(const Record& r)
{
    writing_ = true;
    // Counted as background work until answered, as any job beside the cycle.
    platform::detail::backgroundStarted();
    QPointer<HoldKeeper> self(this);
    platform::smallFiles().write(path_, holdrecord::encode(r),
                                 [self, r](LatestFileWriter::Outcome outcome, const QString& error) {
                                     QMetaObject::invokeMethod(
                                         QCoreApplication::instance(),
                                         [self, r, outcome, error] {
                                             platform::detail::backgroundEnded();
                                             if (self)
                                                 self->answered(r, int(outcome), error);
                                         },
                                         Qt::QueuedConnection);
                                 });
}

void HoldKeeper::answered(const Record& r, int outcome, const QString& error)
{
    writing_ = false;
    switch (LatestFileWriter::Outcome(outcome)) {
    case LatestFileWriter::Outcome::Written:
        disk_ = r;
        diskKnown_ = true;
        break;
    case LatestFileWriter::Outcome::Failed:
        stalled_ = true;
        qWarning().noquote() << "the board's hold record" << path_ << "was not written:" << error;
        if (r.changingTo) {
            wanted_ = inForce_; // the change stays out of force
            tell(LanStr(kRowChangeNotRecorded).arg(path_, systemcause::text(error)));
        } else {
            tell(LanStr(kRowChangeNotClosed).arg(path_, systemcause::text(error)));
        }
        break;
    case LatestFileWriter::Outcome::Replaced: // cancelled: the disk is as it was
        stalled_ = true;
        break;
    }
    emit recordAnswered();
    advance();
}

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
