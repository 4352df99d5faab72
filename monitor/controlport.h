#pragma once
// The GUI thread's side of the IO board: input edges and levels, and the
// output shadow word that IOFlashOut publishes to the polling thread. Nothing
// here touches the serial port.
#include "monitor/iothread.h"

#include <functional>

class ControlPort {
public:
    // Opens "/dev/ttyS%1" of gisCOM, publishes all outputs inactive but the
    // clamp prohibited (in a trial, and after holdEjectorAtStart, the ejector
    // too), and starts the polling thread.
    ControlPort();
    // The same on the port given; without startThread the caller drives
    // thread()->pass() itself.
    explicit ControlPort(const QString& portPath, bool startThread = true);
    // Stops the thread and closes the port (the panel never does this).
    ~ControlPort();
    ControlPort(const ControlPort&) = delete;
    ControlPort& operator=(const ControlPort&) = delete;

    // Output n (0..8) on (nonzero) or off in the shadow word, polarity and
    // the output-3 backup applied; reaches the board at the next IOFlashOut.
    void IOSetOut(int n, int on);
    void IOResetAllOut();
    // Publishes the shadow word to the polling thread. While the board does
    // not answer or the clamp hold says so, output 0 (clamp prohibited) is
    // switched on first: no word published then shows the clamp free, and
    // it stays prohibited afterwards until the cycle releases it again.
    // So are the outputs the polling thread prohibited at a trigger edge
    // meanwhile (what the board got), and those of every edge no pass took
    // yet (setEdgeProhibits): a word published while such an edge waits,
    // a verdict's included, frees none of them.
    void IOFlashOut();
    // kind nonzero: bit n of the shadow word with the start's hold (the
    // electrical level); kind 0: input n as seen by the last IOInTrigger call.
    bool IOState(int kind, int n) const;
    // What the screens show, each function's state with its polarity
    // applied: kind 0 whether input n is active as the board reports it now
    // (the cycle reads no input while a step counts down; the icons follow
    // the machine throughout); kind nonzero whether output n is active (the
    // alarm of an active-low output is on while its wire is low).
    bool IOActive(int kind, int n) const;
    // True once per change of input n to active since the previous call for
    // n: its level then was inactive, or the board reported it inactive
    // since (a low that came and went while no pass ran), or active after
    // inactive (a pulse that came and went while no pass ran).
    bool IOInTrigger(int n);
    // The end of a pass of the cycle. Unless keepUnread, the inputs it did
    // not read forget the reports seen meanwhile, as their levels stay
    // unread; a pass on time thus finds the same edges as by the levels
    // alone. With keepUnread (a step under way, whose passes read no input)
    // their edges wait for the pass that reads them.
    void IOPassDone(bool keepUnread = false);
    // Fills, per input, the outputs (bit o for output o) an edge of it
    // prohibits at the pass that takes it, in the cycle's state now (0 where
    // that pass would not act on it at once). Asked at every IOFlashOut and
    // published with the word: the polling thread then prohibits them itself
    // at such an edge, before any pass, and never frees anything.
    void setEdgeProhibits(std::function<void(int* outputs)> rule) { edgeRule_ = std::move(rule); }
    // Inputs (bit n for input n) with an edge no pass took yet, as the
    // reports seen so far tell.
    int edgesWaiting();

    // The next link made (the start after an end without leaving: a crash,
    // a kill, a power cut) holds the ejector prohibited with the clamp from
    // its first word until releaseStartHold(): the mold may hold anything.
    static void holdEjectorAtStart();
    // The ejector held since the start; every word published meanwhile
    // prohibits it, whatever the cycle sets it to.
    bool ejectorHeldSinceStart() const { return startHoldsEjector_; }
    // That hold's end (the start's first verdict): from the next word on the
    // ejector is what the cycle set it to since.
    void releaseStartHold();

    IOThread* thread() const { return thread_; }
    // True while the board answers the polls (until about a second of
    // silence, and again from its first answer).
    bool boardAnswering() const { return thread_->boardAnswering(); }
    // The main window holds the clamp while a camera is lost.
    void setClampHold(std::function<bool()> hold) { clampHold_ = std::move(hold); }
    // The same for the ejector (output 1).
    void setEjectorHold(std::function<bool()> hold) { ejectorHold_ = std::move(hold); }
    // Called with every word published (tests follow the outputs with it).
    void setPublishRecorder(std::function<void(int word)> recorder) { recorder_ = std::move(recorder); }

private:
    void init(const QString& portPath, bool startThread);

    // The IO thread's notes since they were last taken, into inactiveSeen_
    // and risen_; the caller holds pMutexIO.
    void takeInputNotesLocked(int* raw);
    void takeInputNotes(int* raw);
    // The edges waiting by the notes taken and the input bits `raw`.
    int edgesWaiting(int raw) const;
    // The word with the start's hold applied: what the board is sent.
    int withStartHold(int word) const;

    bool inputLevel_[ioframe::kInputs] = {};
    int inactiveSeen_ = 0; // inputs reported inactive since their last read
    int risen_ = 0;        // inputs reported inactive, then active, since their last read
    int edgeProhibits_[ioframe::kInputs] = {};
    int readInPass_ = 0;   // inputs read since the last IOPassDone
    int outputWord_ = 0;
    bool startHoldsEjector_ = false;
    int inputWord_ = 0;
    IOThread* thread_ = nullptr;
    std::function<bool()> clampHold_;
    std::function<bool()> ejectorHold_;
    std::function<void(int)> recorder_;
    std::function<void(int*)> edgeRule_;
};

extern ControlPort* gpControlIO;
// Set when an opening safety door switched the alarm off; the cycle clears it
// at every cycle start.
extern bool gisSafeDoorOpen;
