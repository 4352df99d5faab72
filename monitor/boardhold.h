#pragma once
// The board's hold after the monitor has ended, whatever ended it (a kill
// and the out-of-memory killer included): a small program of the monitor's
// own link code ("inmold-boardhold <program folder>") sends the board the
// dead monitor drove the clamp and the ejector prohibited, by the drive the
// monitor recorded for it (monitor/holdrecord.h: its port and device, the
// outputs' polarity, the output that output 3 backs up), and ends. The
// service runs it after every end of the monitor, before the next start.
// It reads nothing else of the folder. Where the record cannot be trusted
// it sends nothing at all: a word by a guessed polarity could free the
// clamp. It takes the board's port as any monitor does, waiting a bounded
// time for the claim a dying monitor may still hold, and never writes to a
// board another process drives.
#include "monitor/holdrecord.h"

#include <QString>

class WizardPara;

namespace boardhold {

// The outputs prohibited: the clamp and the ejector (a part that no verdict
// judged is neither closed on nor ejected).
constexpr int kHeldOutputs = 0x3;
constexpr int kAlarmOutput = 2;

// Statuses of the program besides 0 (held) and 1 (not confirmed, or the
// port could not be opened): nothing was sent, as the record is missing or
// cannot be trusted; 4 (kExitHeld, as a refused start): another process
// holds the port.
constexpr int kExitUntrusted = 3;

// The word sent: what the board reported it drives (`reported`, -1 when it
// did not say) with the held outputs prohibited, by the polarity and the
// back-up of `p`. It only ever prohibits: an alarm the board shows stays on.
// A board that did not say gets every output inactive but the alarm, which
// is on (the monitor that drove it is gone), and the held ones prohibited.
int heldWord(int reported, const WizardPara& p);
// The same by a record's drive; while it says a change was under way, the
// word both drives give, or -1 when they give different words (either may
// be the one the board's outputs were set by).
int heldWord(int reported, const holdrecord::Record& r);

struct Bounds {
    int claimWaitMs = 2000;  // for the port's claim left by a monitor ending
    int reportWaitMs = 100;  // for the board's report of what it drives
    int confirmMs = 1000;    // for the board's echo of the held word
};

struct Result {
    enum Outcome {
        Held,         // the board echoes the held word
        NotConfirmed, // sent again and again, but the board never echoed it in time
        PortHeld,     // another process kept the port: nothing sent
        PortFailed,   // the port could not be opened: nothing sent
        Untrusted,    // the record does not say how to hold this board: nothing sent
    };
    Outcome outcome = PortFailed;
    int word = -1;         // the word sent (-1 none)
    qint64 holder = 0;     // PortHeld: the holding process (-1 unknown)
    QString error;         // PortFailed: the system's words; Untrusted: why
    qint64 elapsedMs = 0;  // from the start of the hold to its end
};

// Holds the board the record names.
Result hold(const holdrecord::Record& record, const Bounds& bounds = {});

// The hold as a program, in the program folder given as its argument (the
// working directory without one): its record read, the outcome said on the
// standard error, the status as above.
int main(int argc, char** argv);

} // namespace boardhold
