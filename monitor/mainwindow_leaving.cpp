// The end of the program's run: the clamp held, the counts and every writer
// finished within one bound, and what could not be written journaled. The
// operator's quit, a restart, a power-off, a stop by signal and the display
// going away all come through here.
#include "monitor/controlport.h"
#include "monitor/cycletexts.h"
#include "monitor/holdkeeper.h"
#include "monitor/journal.h"
#include "monitor/mainwindow.h"
#include "params/lanstr.h"
#include "platform/latestfilewriter.h"

#include <QDebug>
#include <algorithm>

namespace {

int msLeft(const QDeadlineTimer& deadline) { return int(std::max<qint64>(0, deadline.remainingTime())); }

} // namespace

void MainWindow::holdClampForLeaving(bool leaving)
{
    leavingProgram = leaving;
    if (holdKeeper)
        holdKeeper->setLeaving(leaving);
    if (!leaving) {
        recordsClosed = false; // the program goes on with its databases open again
        return;
    }
    templatesMovedOn(); // nothing answered late is written on the way out
    // What the screen shows is what the next start reads.
    writeCountsIfChanged();
    if (gpControlIO) {
        gpControlIO->IOSetOut(0, 1);
        gpControlIO->IOFlashOut();
    }
}

void MainWindow::writeCountsIfChanged()
{
    bool same = countsWrittenOnce_;
    for (int c = 0; c < 8 && same; ++c)
        same = countsWritten_[c][0] == gAllNum[c] && countsWritten_[c][1] == gFailNum[c];
    if (same)
        return;
    for (int c = 0; c < 8; ++c) {
        countsWritten_[c][0] = gAllNum[c];
        countsWritten_[c][1] = gFailNum[c];
    }
    countsWrittenOnce_ = true;
    CountWrite();
}

bool MainWindow::endRun(const QString& why)
{
    if (ended_)
        return false;
    ended_ = true;
    holdClampForLeaving(true);
    if (!why.isEmpty()) {
        qWarning().noquote() << why;
        InsertRecord(why);
    }
    finishRawFrames(leaveWriteMs);
    return true;
}

void MainWindow::finishRawFrames(int boundMs)
{
    // The program ends with the clamp held and the IO thread sending it: a
    // bounded wait here stops no machine, and a frame the operator asked to
    // keep is not lost without a word. The process ends without its
    // destructors: the journal's last records (the leaving's own) are
    // waited for within the same bound.
    journalDroppedFrames(finishWrites(boundMs));
}

int MainWindow::finishWrites(int boundMs)
{
    // One bound for all: the writers work side by side on threads of their
    // own, so waiting for each in turn until the same deadline takes no
    // longer than the slowest of them. The last part is kept for the
    // journal's note of what they left undone.
    const QDeadlineTimer end(std::max(0, boundMs));
    leaveEnd_ = end;
    const QDeadlineTimer writers(std::max(0, boundMs - std::min(kLeaveNoteMs, boundMs / 2)));
    // The verdicts' result images on their way are made (the image writer's
    // thread takes them as it can).
    if (const int unmade = resultComposer.finish(msLeft(writers)))
        qWarning().noquote() << unmade << "result images not made before leaving";
    const int dropped = rawWriter.finish(msLeft(writers));
    const bool files = platform::LatestFileWriter::flushEvery(msLeft(writers));
    filesNotWritten_ = !files;
    if (!files)
        qWarning() << "small files or bitmaps not all written before leaving";
    if (!journal_.flush(msLeft(writers)))
        qWarning() << "journal not all written before leaving";
    return dropped;
}

void MainWindow::journalDroppedFrames(int dropped)
{
    QStringList texts;
    if (dropped != 0) {
        qWarning().noquote() << dropped << "raw frames not written before leaving";
        texts << LanStr(cycletext::kRawFramesDroppedAtExit).arg(dropped);
    }
    if (filesNotWritten_.exchange(false))
        texts << LanStr(cycletext::kFilesNotWrittenAtExit);
    if (!texts.isEmpty()) {
        // The restart may have closed the journal before the writers were
        // given up: the lines go in, and the journal is closed again before
        // the system goes down (detection is halted, the clamp held).
        for (const QString& text : texts)
            journal_.insert(text, userLevel);
        if (recordsClosed)
            journal_.close();
    }
    // Whatever is left of the leaving's bound: the process ends next.
    if (!journal_.flush(msLeft(leaveEnd_)))
        qWarning() << "journal not all written before leaving";
}
