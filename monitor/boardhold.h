#pragma once
// The board's hold after the monitor has ended, whatever ended it (a kill
// and the out-of-memory killer included): a small program of the monitor's
// own link code ("inmold-boardhold <program folder>") only sends the board
// the clamp and the ejector prohibited, by the folder's output polarity and
// with the output that output 3 backs up, and ends. The service runs it after every
// end of the monitor, before the next start. It takes the board's port as
// any monitor does, waiting a bounded time for the claim a dying monitor may
// still hold, and never writes to a board another monitor drives.
#include <QString>

class WizardPara;

namespace boardhold {

// The outputs prohibited: the clamp and the ejector (a part that no verdict
// judged is neither closed on nor ejected).
constexpr int kHeldOutputs = 0x3;

// The word sent: what the board reported it drives (`reported`, -1 when it
// did not say), else every output inactive, with the held outputs
// prohibited. It only ever prohibits: an alarm the board shows stays.
int heldWord(int reported, const WizardPara& p);

struct Bounds {
    int claimWaitMs = 2000;  // for the port's claim left by a monitor ending
    int reportWaitMs = 100;  // for the board's report of what it drives
    int confirmMs = 1000;    // for the board's echo of the held word
};

struct Result {
    enum Outcome {
        Held,         // the board echoes the held word
        NotConfirmed, // sent, but the board did not echo it in time
        PortHeld,     // another process kept the port: nothing sent
        PortFailed,   // the port could not be opened: nothing sent
    };
    Outcome outcome = PortFailed;
    int word = -1;         // the word sent (-1 none)
    qint64 holder = 0;     // PortHeld: the holding process (-1 unknown)
    QString error;         // PortFailed: the system's words
    qint64 elapsedMs = 0;  // from the start of the hold to its end
};

// The parameters stored in the folder's "PARAM.db", read without changing
// the folder: a save that the monitor's end cut (its journal left hot beside
// the file) is rolled back in a copy, as the next start rolls it back in
// place. False when they cannot be read.
bool readParams(const QString& folder, WizardPara* p);

// Sends the held word to the board on portPath.
Result hold(const QString& portPath, const WizardPara& p, const Bounds& bounds = {});

// The hold as a program, in the program folder given as its argument (the
// working directory without one): its parameters read from "PARAM.db"
// without changing anything (the
// factory's when it cannot be read, which is said), the outcome said on
// the standard error. Status 0 held, 1 not confirmed or the port failed,
// 4 (as a refused start) the port held by another process.
int main(int argc, char** argv);

} // namespace boardhold
