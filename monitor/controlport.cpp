#include "monitor/controlport.h"

#include "params/procedures.h"
#include "params/wizardpara.h"
#include "platform/commandrunner.h"

#include <algorithm>

ControlPort* gpControlIO = nullptr;
bool gisSafeDoorOpen = false;

namespace {
constexpr int kSafetyDoorInput = 1;
constexpr int kAlarmOutput = 2;

const WizardPara& params()
{
    static const WizardPara defaults;
    return gpWPara ? *gpWPara : defaults;
}

bool gHoldEjectorAtStart = false; // taken by the next link made
} // namespace

void ControlPort::holdEjectorAtStart() { gHoldEjectorAtStart = true; }

void ControlPort::releaseStartHold() { startHoldsEjector_ = false; }

int ControlPort::withStartHold(int word) const
{
    return startHoldsEjector_ ? ioframe::setOutputBit(word, 1, 1, params()) : word;
}

ControlPort::ControlPort() { init(comPortPath(gisCOM), true); }

ControlPort::ControlPort(const QString& portPath, bool startThread) { init(portPath, startThread); }

void ControlPort::init(const QString& portPath, bool startThread)
{
    thread_ = new IOThread;
    inputWord_ = 0;
    clearInputNotes(); // no report of this link seen yet
    ComInit(portPath);
    // The thread may send this word before its owner sets any: the clamp
    // starts prohibited, the rest inactive. A trial may turn out to be a
    // demonstration, which holds the ejector too, only once the cameras are
    // looked for: until then it is held as well. After an end without
    // leaving it is held until the start's first verdict.
    startHoldsEjector_ = gHoldEjectorAtStart;
    gHoldEjectorAtStart = false;
    IOResetAllOut();
    IOSetOut(0, 1);
    if (platform::ProcessCommandRunner::trial())
        IOSetOut(1, 1);
    IOFlashOut();
    if (startThread)
        thread_->start(QThread::InheritPriority);
}

ControlPort::~ControlPort()
{
    thread_->requestInterruption();
    thread_->wait();
    delete thread_;
    ComClose();
}

void ControlPort::IOSetOut(int n, int on)
{
    outputWord_ = ioframe::setOutputBit(outputWord_, n, on, params());
}

void ControlPort::IOResetAllOut()
{
    for (int n = 0; n < ioframe::kOutputs; ++n)
        IOSetOut(n, 0);
}

void ControlPort::IOFlashOut()
{
    if (!boardAnswering() || (clampHold_ && clampHold_()))
        IOSetOut(0, 1);
    if (ejectorHold_ && ejectorHold_())
        IOSetOut(1, 1);
    const WizardPara& p = params();
    std::fill(edgeProhibits_, edgeProhibits_ + ioframe::kInputs, 0);
    if (edgeRule_)
        edgeRule_(edgeProhibits_);
    const ioframe::EdgeHold rule = ioframe::edgeHoldRule(edgeProhibits_, p);
    int published = 0;
    {
        QMutexLocker lock(pMutexIO);
        // Every edge no pass took yet, those the polling thread prohibited
        // included: this word holds what they prohibit, so the polling
        // thread's own hold ends with it.
        int raw = 0;
        takeInputNotesLocked(&raw);
        const int waiting = edgesWaiting(raw);
        for (int n = 0; n < ioframe::kInputs; ++n)
            if ((waiting >> n) & 1)
                outputWord_ = ioframe::prohibitOutputs(outputWord_, edgeProhibits_[n], p);
        // Not into the shadow word: the ejector is the cycle's again at
        // the hold's end.
        published = withStartHold(outputWord_);
        gEdgeHoldMask = gEdgeHoldBits = 0;
        gEdgeRule = rule;
        gDataOut = published;
        // The word before the hold's end, as the crash's word reads them.
        gDataOutHeld.store(ioframe::setOutputBit(published, 0, 1, p));
        gEdgeHoldNow.store(0);
    }
    if (recorder_)
        recorder_(published);
}

int ControlPort::edgesWaiting(int raw) const
{
    const int now = ioframe::effectiveInputs(raw, params());
    int waiting = risen_;
    for (int n = 0; n < ioframe::kInputs; ++n)
        if ((!inputLevel_[n] || ((inactiveSeen_ >> n) & 1)) && ((now >> n) & 1))
            waiting |= 1 << n;
    return waiting & ((1 << ioframe::kInputs) - 1);
}

int ControlPort::edgesWaiting()
{
    int raw = 0;
    takeInputNotes(&raw);
    return edgesWaiting(raw);
}

bool ControlPort::IOState(int kind, int n) const
{
    if (n < 0 || n >= (kind ? ioframe::kOutputs : ioframe::kInputs))
        return false;
    return ((kind ? withStartHold(outputWord_) : inputWord_) >> n) & 1;
}

bool ControlPort::IOActive(int kind, int n) const
{
    if (kind)
        return ioframe::terminalActive(withStartHold(outputWord_), n, params());
    if (n < 0 || n >= ioframe::kInputs)
        return false;
    int raw = 0;
    {
        QMutexLocker lock(pMutexIO);
        raw = gDataIn;
    }
    return (ioframe::effectiveInputs(raw, params()) >> n) & 1;
}

void ControlPort::takeInputNotesLocked(int* raw)
{
    if (raw)
        *raw = gDataIn;
    const WizardPara& p = params();
    inactiveSeen_ |= ioframe::inactiveSeen(gDataInSeenLow, gDataInSeenHigh, p);
    risen_ |= ioframe::risenInputs(gDataInRose, gDataInFell, p);
    gDataInSeenLow = gDataInSeenHigh = gDataInRose = gDataInFell = 0;
}

void ControlPort::takeInputNotes(int* raw)
{
    QMutexLocker lock(pMutexIO);
    takeInputNotesLocked(raw);
}

void ControlPort::IOPassDone(bool keepUnread)
{
    takeInputNotes(nullptr);
    if (!keepUnread) {
        inactiveSeen_ &= readInPass_;
        risen_ &= readInPass_;
    }
    readInPass_ = 0;
}

bool ControlPort::IOInTrigger(int n)
{
    int raw = 0;
    takeInputNotes(&raw);
    const WizardPara& p = params();
    inputWord_ = ioframe::effectiveInputs(raw, p);
    if (n < 0 || n >= ioframe::kInputs)
        return false;

    const bool now = (inputWord_ >> n) & 1;
    const bool wasInactive = !inputLevel_[n] || ((inactiveSeen_ >> n) & 1);
    const bool edge = (wasInactive && now) || ((risen_ >> n) & 1);
    inactiveSeen_ &= ~(1 << n);
    risen_ &= ~(1 << n);
    readInPass_ |= 1 << n;

    // The two-mold procedures use input 1 otherwise.
    if (p.procedure != ProcTwoColor && p.procedure != ProcTurntable) {
        const bool doorOpened = inputLevel_[kSafetyDoorInput] && !((inputWord_ >> kSafetyDoorInput) & 1);
        // Asked of the alarm's own bit and polarity, so an active-low or
        // backed-up alarm is released too.
        if (doorOpened && ioframe::outputActive(outputWord_, kAlarmOutput, p)) {
            IOSetOut(kAlarmOutput, 0);
            IOFlashOut();
            gisSafeDoorOpen = true;
        }
    }

    inputLevel_[n] = now;
    return edge;
}
