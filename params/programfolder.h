#pragma once
// Lays out a program folder: the databases, text files and folders that the
// monitor expects at its first start. What is already there is left as it
// is, so laying out again never loses data.
#include <QList>
#include <QString>
#include <functional>

// The first start of a monitor as a panel marks its folder with this file:
// from then on the folder is the panel's, and a trial refuses it (its
// demonstration set-up, counts and journal would mix with the panel's).
constexpr const char* kPanelMark = "panel-folder.txt";
bool IsPanelsFolder(const QString& dir);
// Writes the mark (synced); false when the disk refused, logged.
bool MarkPanelFolder(const QString& dir);

// Exit statuses of a start or a lay-out that refuses the folder: it (or the
// board's port) is held by another running monitor, or a trial was asked
// for in a panel's folder. Nothing was touched.
constexpr int kExitHeld = 4;
constexpr int kExitPanelsFolder = 5;

// "/dev/ttyS%1" of the port setting serial_port, under the system root:
// setting 0 is ttyS0, setting n > 0 is ttyS(n+1) (port number 1 is never used).
QString BoardPortPath(int setting);

// dir: the program folder; filesDir: a folder whose files are copied in at
// the same relative places (may be empty). False when anything could not be
// made; the reason is logged.
bool LayOutProgramFolder(const QString& dir, const QString& filesDir = QString());

// Gives the demonstration's two cameras (slots 1 and 2) the templates and
// regions that "cammer15/demonstration.txt" of the folder names, so that the
// monitor without cameras judges its pictures as they look. Only a trial
// lays them. A camera that already has a template of those steps (other
// than the layout's picture) or any region keeps its own set-up untouched.
// What is laid is first added to the trial's record (kDemonstrationRecord),
// so that a panel finds it even after a cut in the middle. False, logged,
// when the layout or the record cannot be read or anything cannot be
// written: the camera's rows are then not written, and the next run lays
// what is missing.
bool LayOutDemonstration(const QString& dir);

// The trial's record of what it laid: each template with its contents' hash
// and each region row with its camera and step; after a panel's removal,
// what was removed and kept until the monitor journals it, then nothing (the
// removal is settled: the layout never stands in for it again). Read as
// untrusted input: anything but the regular file itself (a link, a pipe), a
// line of any other form, a line said twice or one that contradicts another
// makes the whole record unreadable, and nothing is removed.
constexpr const char* kDemonstrationRecord = "demonstration-laid.txt";

// A camera step, both counted from 1 as in the folder name "cammer<camera><step>".
struct CameraStep {
    int camera = 0;
    int step = 0;
    bool operator==(const CameraStep& o) const { return camera == o.camera && step == o.step; }
};

struct DemonstrationRemoval {
    bool ok = true;          // nothing of the trial's set-up is left as laid; the record says what was removed
    int templates = 0;       // templates removed
    int steps = 0;           // camera steps emptied: their templates and regions removed together
    int kept = 0;            // camera steps changed since they were laid: the operator's, kept whole
    QList<CameraStep> emptied; // which steps were emptied (they need templates and regions again)
    QList<CameraStep> keptSteps; // which were kept (a note written before they were listed has none)
    QString error;           // why not ok, in the system's words
    // The note's own key, new with each note written: its journal row stores
    // it in the same commit (kJournaledNotes), so that a note whose drop a
    // power cut stopped is known as journaled. Empty in a note an earlier
    // version wrote.
    QString key;
};

// The table of "RECORD.db" that holds the keys of the notes journaled.
constexpr const char* kJournaledNotes = "journaled_notes";

// A panel never judges with a trial's demonstration set-up. Each camera
// step the trial's record names is removed or kept as one: when its laid
// templates are still byte for byte as laid (or gone), no other template or
// ignore point was added, and its region rows are exactly the rows laid (or
// gone), its templates and rows are removed and the step is as a fresh
// folder has it; when the operator changed any of them, the whole step
// stays. The regions go in one transaction, then the templates (their
// folders synced), then the record is replaced by the note of what was
// removed (added to a note not yet journaled), so that a cut anywhere leaves
// the record for the next removal to complete and the removal is noted
// once. A folder laid before trials kept a record is checked against its
// layout file: a step counts as the trial's when something of it is still
// as laid.
DemonstrationRemoval RemoveDemonstration(const QString& dir);

// The note of removals not yet journaled: false when there is none (or the
// record cannot be read, logged). DropDemonstrationRemovedNote takes it out
// of the record once journaled: when `key` is given, only the note of that
// key.
bool ReadDemonstrationRemovedNote(const QString& dir, DemonstrationRemoval* removal);
bool DropDemonstrationRemovedNote(const QString& dir, const QString& key = QString());
// Gives a note without a key one (the record rewritten, synced); false,
// logged, when the disk refused.
bool KeyDemonstrationRemovedNote(const QString& dir, DemonstrationRemoval* removal);
// A note whose key the folder's journal ("RECORD.db") holds was journaled
// before a power cut stopped its drop: dropped now (logged), never
// journaled again. True when there is no such note left.
bool DropJournaledDemonstrationNote(const QString& dir);

// The points of a lay-out and a removal where tests stand in for a power
// cut: false from the interrupt ends the work there, leaving what a cut
// leaves (the disk as it is at that point).
enum class DemonstrationStep { RecordWritten, TemplatesLaid, RegionsRemoved, TemplatesRemoved };
using DemonstrationInterrupt = std::function<bool(DemonstrationStep)>;
void setDemonstrationInterrupt(DemonstrationInterrupt interrupt);
