#include "monitor/iothread.h"
#include "platform/threadpriority.h"

#include "monitor/cycletexts.h"
#include "monitor/ioserial.h"
#include "monitor/logmanager.h"
#include "params/lanstr.h"
#include "params/programfolder.h"
#include "params/systemcause.h"
#include "platform/clock.h"
#include "platform/host.h"

#include <QDebug>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <functional>
#include <memory>

namespace {
QMutex gIoMutex;
// Never destroyed: the IO thread holds the clamp until the process ends and
// goes on using the port while the exit handlers run; the kernel closes it.
std::unique_ptr<IoSerialPort>& gPort = *new std::unique_ptr<IoSerialPort>;

static_assert(std::atomic<float>::is_always_lock_free, "temperature words must not tear");

// The main window's journal and warning box belong to the GUI thread.
void inGuiThread(QObject* context, std::function<void()> f)
{
    if (QThread::currentThread() == context->thread())
        f();
    else
        QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

void reportFault(const QString& text, bool warn)
{
    host::insertRecord(text);
    if (warn)
        host::showWarning(text);
}

qint64 nowMs() { return platform::Clock::instance().monotonicMs(); }
} // namespace

QMutex* pMutexIO = &gIoMutex;
int gDataIn = 0;
int gDataOut = 0;
int gDataInSeenLow = 0;
int gDataInSeenHigh = 0;
int gDataInRose = 0;
int gDataInFell = 0;
ioframe::EdgeHold gEdgeRule;
int gEdgeHoldMask = 0;
int gEdgeHoldBits = 0;
std::atomic<int> gEdgeHoldNow{0};

std::atomic<int> gDataOutHeld{0};
std::atomic<bool> gCrashClampHold{false};
std::atomic<bool> gCrashHoldSent{false};
std::atomic<int> gIoThreadId{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the crash handler may only store lock-free atomics");
std::atomic<float> gFTemp[ioframe::kTemperatures];
IoSerialPort* gpCom = nullptr;
int gisCOM = 0;

namespace {
// The port as the crash handler finds it: its descriptor (-1 while closed)
// and the file it was opened on.
std::atomic<int> gCrashPortFd{-1};
std::atomic<unsigned long long> gCrashPortDev{0};
std::atomic<unsigned long long> gCrashPortIno{0};
static_assert(std::atomic<unsigned long long>::is_always_lock_free, "read in a signal handler");

// After the port opened, and before it closes.
void notePortForCrash()
{
    gCrashPortFd.store(-1);
    const int fd = gpCom && gpCom->isOpen() ? gpCom->descriptor() : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return;
    gCrashPortDev.store(st.st_dev);
    gCrashPortIno.store(st.st_ino);
    gCrashPortFd.store(fd);
}
void forgetPortForCrash() { gCrashPortFd.store(-1); }

int gLastReport = -1; // the raw bits of the last report (-1 before the first), under pMutexIO

QMutex gClearanceMutex;
PortClearance gClearance; // under gClearanceMutex
} // namespace

void setPortClearance(PortClearance clearance)
{
    QMutexLocker lock(&gClearanceMutex);
    gClearance = std::move(clearance);
}

void noteInputReport(int raw)
{
    QMutexLocker lock(pMutexIO);
    raw &= ioframe::kWordMask;
    gDataIn = raw;
    gDataInSeenLow |= ~raw & ioframe::kWordMask;
    gDataInSeenHigh |= raw;
    // Before the first report every input counts as at rest: an input
    // active in it has become active.
    const int rose = gLastReport < 0 ? raw : (~gLastReport & raw);
    const int fell = gLastReport < 0 ? (~raw & ioframe::kWordMask) : (gLastReport & ~raw);
    gLastReport = raw;
    gDataInRose |= rose;
    gDataInFell |= fell;
    int mask = 0, bits = 0;
    ioframe::edgeHoldForce(gEdgeRule, rose, fell, &mask, &bits);
    if (mask == 0)
        return;
    gEdgeHoldBits = (gEdgeHoldBits & ~mask) | bits;
    gEdgeHoldMask |= mask;
    gEdgeHoldNow.store(edgeHoldPacked(gEdgeHoldMask, gEdgeHoldBits));
}

void clearInputNotes()
{
    QMutexLocker lock(pMutexIO);
    gLastReport = -1;
    gDataInSeenLow = gDataInSeenHigh = gDataInRose = gDataInFell = 0;
    gEdgeRule = ioframe::EdgeHold();
    gEdgeHoldMask = gEdgeHoldBits = 0;
    gEdgeHoldNow.store(0);
}

int withEdgeHold(int word)
{
    return (word & ~gEdgeHoldMask) | gEdgeHoldBits;
}

int crashHoldWord()
{
    // The hold first: a word published meanwhile stores the word before it
    // clears the hold, so an edge's prohibit is in one of the two read.
    const int hold = gEdgeHoldNow.load();
    const int mask = hold >> 16, bits = hold & 0xFFFF;
    return (gDataOutHeld.load() & ~mask) | bits;
}

bool sendCrashHoldFromHandler()
{
    const int fd = gCrashPortFd.load();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != gCrashPortDev.load() || st.st_ino != gCrashPortIno.load())
        return false;
    uchar frame[ioframe::kHostFrameLen];
    ioframe::hostFrameInto(frame, ioframe::CmdSetOutputs, crashHoldWord());
    size_t done = 0;
    // The line takes six bytes at once unless its buffer is full: then it
    // is given a few milliseconds, as the polling thread gives it.
    for (int tries = 0; done < sizeof frame && tries < 20; ++tries) {
        const ssize_t n = ::write(fd, frame + done, sizeof frame - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const timespec pause{0, 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    if (done < sizeof frame)
        return false;
    gCrashHoldSent.store(true);
    return true;
}

QString comPortPath(int setting) { return BoardPortPath(setting); }

bool ComInit() { return ComInit(comPortPath(gisCOM)); }

bool ComInit(const QString& path)
{
    ComClose();
    if (path.isEmpty())
        return false;
    gPort = std::make_unique<IoSerialPort>();
    gpCom = gPort.get();
    if (gPort->open(path)) {
        qInfo().noquote() << "IO board port" << path << "open";
        return true;
    }
    // Without the port no output, clamp prohibited included, reaches the
    // machine; the operator has to know.
    qWarning().noquote() << "IO board port" << path << "cannot be opened:" << gPort->errorString();
    if (const qint64 holder = gPort->heldBy()) {
        const QString process = holder > 0 ? QString::number(holder) : LanStr(cycletext::kUnknownProcess);
        reportFault(LanStr(cycletext::kBoardPortHeld).arg(path, process), true);
        return false;
    }
    reportFault(LanStr(cycletext::kBoardPortFailed).arg(path, systemcause::text(gPort->errorString())), true);
    return false;
}

void ComClose()
{
    forgetPortForCrash();
    gpCom = nullptr;
    gPort.reset();
}

bool ComSend(int cmd, int value)
{
    if (!gpCom || !gpCom->isOpen())
        return false;
    const QByteArray f = ioframe::hostFrame(cmd, value);
    return gpCom->write(f.constData(), f.size());
}

IOThread::IOThread(QObject* parent) : QThread(parent) {}

void IOThread::run()
{
    // It answers the machine's edge: real-time where the system allows it,
    // else at least the normal priority.
    if (!platform::becomeRealTimeThread("IOThread"))
        platform::keepNormalPriority();
    gIoThreadId.store(int(::syscall(SYS_gettid)));
    // A stack overflow here is a crash whose hold this thread owes.
    LogManager::giveThreadCrashStack();
    while (!isInterruptionRequested()) {
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(passPeriodMs_);
        pass();
        awaitNextPoll(due);
    }
    gIoThreadId.store(0);
}

void IOThread::awaitNextPoll(std::chrono::steady_clock::time_point due)
{
    using namespace std::chrono;
    auto leftUs = [due] { return std::max<qint64>(0, duration_cast<microseconds>(due - steady_clock::now()).count()); };
    while (leftUs() > 0 && !isInterruptionRequested()) {
        const IoSerialPort::Wait wait =
            gpCom && gpCom->isOpen() ? gpCom->waitReadable(leftUs()) : IoSerialPort::Wait::Failed;
        if (wait == IoSerialPort::Wait::TimedOut)
            return;
        // A line that is closed, fails the wait or says it is readable and
        // gives nothing (a hang-up) is not asked again before the next
        // poll: this thread is real-time and must not spin.
        if (wait == IoSerialPort::Wait::Failed || !takeReports()) {
            QThread::usleep(quint64(leftUs()));
            return;
        }
    }
}

void IOThread::pass()
{
    reopenWhenDue();
    // A port opened since the last pass gets no word before it is cleared.
    if (gpCom && gpCom->isOpen() && !cleared_)
        clearPort();

    // After a crash the lock may be held by the thread that crashed.
    if (gCrashClampHold.load() && !gCrashHoldSent.load()) {
        send(ioframe::CmdSetOutputs, crashHoldWord()); // at once, not after the board's next report
        gCrashHoldSent.store(true);
    }

    takeReports();

    int tempIndex = tempIndex_;
    const int cmd = schedule_.next(&tempIndex);
    tempIndex_ = tempIndex;
    send(cmd, 0);

    // The reports since the last poll: taken while waiting for this one, or
    // in this pass.
    noteSilence(inputReports_ != reportsAtPoll_);
    reportsAtPoll_ = inputReports_;
    ++passes_;
}

bool IOThread::takeReports()
{
    bool resend = false;
    qint64 n = 0;
    if (gpCom && gpCom->isOpen()) {
        lineWasUp_ = true;
        char chunk[ioframe::FrameDecoder::kCapacity];
        // Only what fits: the rest stays on the line for the next read.
        n = gpCom->read(chunk, decoder_.freeSpace());
        if (n < 0) {
            qWarning().noquote() << "IO board line" << gpCom->path() << "failed:" << gpCom->errorString();
            closeLine();
        } else if (n > 0) {
            decoder_.append(chunk, int(n));
            bytesRead_ += quint64(n);
        }
        ioframe::BoardFrame frame;
        while (decoder_.next(frame))
            handle(frame, &resend);
        skippedBytes_ = decoder_.skippedBytes();
    }
    if (resend)
        send(ioframe::CmdSetOutputs, heldWord());
    return n > 0;
}

void IOThread::clearPort()
{
    PortClearance clearance;
    {
        QMutexLocker lock(&gClearanceMutex);
        clearance = gClearance;
    }
    if (clearance && !clearance(*gpCom)) {
        closeLine();
        return;
    }
    cleared_ = true;
    notePortForCrash();
}

void IOThread::closeLine()
{
    cleared_ = false;
    forgetPortForCrash();
    if (gpCom)
        gpCom->close();
    decoder_.clear(); // a frame cut by the close never completes
    reopenAtMs_ = nowMs() + backoffMs_;
}

void IOThread::reopenWhenDue()
{
    if (!gpCom || gpCom->isOpen() || reopenAtMs_ < 0 || nowMs() < reopenAtMs_)
        return;
    ++reopenAttempts_;
    const bool opened = gpCom->open(gpCom->path());
    cleared_ = false;
    qInfo().noquote() << "IO board port" << gpCom->path() << (opened ? "opened again" : "still cannot be opened:")
                      << (opened ? QString() : gpCom->errorString());
    // Each attempt that does not bring the board back waits twice as long.
    backoffMs_ = qMin(2 * backoffMs_, int(kReopenMaxMs));
    if (opened) {
        silentRun_ = 0; // the board gets its second of polls again
        reopenAtMs_ = -1;
    } else {
        reopenAtMs_ = nowMs() + backoffMs_;
    }
}

void IOThread::handle(const ioframe::BoardFrame& frame, bool* resend)
{
    switch (frame.cmd) {
    case ioframe::CmdPoll: {
        noteInputReport(frame.inputs());
        // A trigger edge in this report is prohibited now, not after the
        // cycle's next pass.
        if (frame.outputs() != heldWord())
            *resend = true;
        ++inputReports_;
        break;
    }
    case ioframe::CmdTemp0to7:
    case ioframe::CmdTemp8to15:
        if (tempIndex_ < ioframe::kTemperatures) {
            const quint32 word = frame.word();
            float value;
            std::memcpy(&value, &word, sizeof value);
            gFTemp[tempIndex_].store(value);
            ++tempIndex_;
        }
        break;
    default:
        break;
    }
}

int IOThread::heldWord() const
{
    // After a crash the word is the crash's hold, and the lock may be held
    // by the thread that crashed.
    if (gCrashClampHold.load())
        return crashHoldWord();
    // The newest word published, should the GUI thread have published
    // since the pass began (it then holds the edge's prohibit itself).
    QMutexLocker lock(pMutexIO);
    return withEdgeHold(gDataOut);
}

void IOThread::send(int cmd, int value)
{
    // Nothing to a port before it is cleared.
    if (cleared_ && ComSend(cmd, value))
        ++framesSent_;
}

void IOThread::noteSilence(bool reported)
{
    if (reported) {
        silentRun_ = 0;
        backoffMs_ = kReopenFirstMs;
        reopenAtMs_ = -1;
        if (silent_.exchange(false)) {
            // The board may have lost or never had the outputs of the silence.
            send(ioframe::CmdSetOutputs, heldWord());
            const QString path = gpCom->path();
            qInfo().noquote() << "IO board on" << path << "answers again";
            inGuiThread(this, [path] { reportFault(LanStr(cycletext::kBoardAnswersAgain).arg(path), false); });
        }
        return;
    }
    ++missedReports_;
    if (silentRun_ < kSilentPasses)
        ++silentRun_;
    if (silentRun_ < kSilentPasses)
        return;
    if (gpCom && gpCom->isOpen())
        closeLine();
    else if (reopenAtMs_ < 0 && gpCom)
        reopenAtMs_ = nowMs() + backoffMs_; // a port that never opened
    if (silent_)
        return;
    // A port that failed to open was reported when it failed. The warning is
    // on its way before the silence shows: what waits for the board's first
    // word (the start-up's question) comes after it.
    if (lineWasUp_) {
        const QString path = gpCom->path();
        qWarning().noquote() << "IO board on" << path << "does not answer: outputs cannot reach the machine";
        inGuiThread(this, [path] { reportFault(LanStr(cycletext::kBoardSilent).arg(path), true); });
    }
    silent_ = true;
}
