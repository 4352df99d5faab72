#include "monitor/controlport.h"

#include "params/procedures.h"
#include "params/wizardpara.h"
#include "platform/commandrunner.h"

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
} // namespace

ControlPort::ControlPort() { init(comPortPath(gisCOM), true); }

ControlPort::ControlPort(const QString& portPath, bool startThread) { init(portPath, startThread); }

void ControlPort::init(const QString& portPath, bool startThread)
{
    thread_ = new IOThread;
    inputWord_ = 0;
    ComInit(portPath);
    // The thread may send this word before its owner sets any: the clamp
    // starts prohibited, the rest inactive. A trial may turn out to be a
    // demonstration, which holds the ejector too, only once the cameras are
    // looked for: until then it is held as well.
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
    {
        QMutexLocker lock(pMutexIO);
        gDataOut = outputWord_;
        gDataOutHeld.store(ioframe::setOutputBit(outputWord_, 0, 1, params()));
    }
    if (recorder_)
        recorder_(outputWord_);
}

bool ControlPort::IOState(int kind, int n) const
{
    if (n < 0 || n >= (kind ? ioframe::kOutputs : ioframe::kInputs))
        return false;
    return ((kind ? outputWord_ : inputWord_) >> n) & 1;
}

bool ControlPort::IOActive(int kind, int n) const
{
    if (kind)
        return ioframe::terminalActive(outputWord_, n, params());
    if (n < 0 || n >= ioframe::kInputs)
        return false;
    int raw = 0;
    {
        QMutexLocker lock(pMutexIO);
        raw = gDataIn;
    }
    return (ioframe::effectiveInputs(raw, params()) >> n) & 1;
}

void ControlPort::takeInputNotes(int* raw)
{
    int low, high;
    {
        QMutexLocker lock(pMutexIO);
        if (raw)
            *raw = gDataIn;
        low = gDataInSeenLow;
        high = gDataInSeenHigh;
        gDataInSeenLow = gDataInSeenHigh = 0;
    }
    inactiveSeen_ |= ioframe::inactiveSeen(low, high, params());
}

void ControlPort::IOPassDone()
{
    takeInputNotes(nullptr);
    inactiveSeen_ &= readInPass_;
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
    const bool edge = wasInactive && now;
    inactiveSeen_ &= ~(1 << n);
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
