#pragma once
// A panel's start settles what a trial laid for the demonstration: it is
// removed (params/programfolder.h), and the note of what was removed is
// journaled exactly once, whatever write a power cut stops: the row is
// stored with the note's key in one commit, so that a note whose drop was
// cut is known as journaled at the next start and dropped without a row.
#include "params/programfolder.h"

#include <QString>

class JournalWriter;

struct DemonstrationSettled {
    bool removalFailed = false; // the trial's set-up could not be removed: `removal` says why
    DemonstrationRemoval removal;
    bool noted = false;         // a note was journaled now: `note`
    DemonstrationRemoval note;
    QString text;               // the note's journal row
    QString emptied, kept;      // the steps emptied and kept, for the operator's box
};

// In `folder`: a panel (`trial` false) removes the trial's set-up; then a
// note not yet journaled is handed to `journal` with its key, and dropped
// once its row is stored (on the journal's thread). A trial only journals
// a note left there. Texts in the operator's language.
DemonstrationSettled SettleDemonstration(const QString& folder, bool trial, JournalWriter& journal, int userLevel);
