#pragma once
// The thread that talks to the IO board: every 5 ms it takes the board's
// reports, hands the input bits to the GUI thread, sends the wanted outputs
// when the board echoes different ones, and polls again.
#include "monitor/ioframes.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>

class IoSerialPort;

// Input bits as last reported by the board and the output word published by
// the GUI thread, both under pMutexIO.
extern QMutex* pMutexIO;
extern int gDataIn;
extern int gDataOut;
// The raw input bits seen 0 and seen 1 in some report since the GUI thread
// last took them (under pMutexIO): a level that came and went between two
// passes of the cycle is not lost with it.
extern int gDataInSeenLow;
extern int gDataInSeenHigh;
// The raw input bits that rose (0 in one report, 1 in a later one) and fell
// since the GUI thread last took them (under pMutexIO): a pulse that came
// and went between two passes is an edge all the same.
extern int gDataInRose;
extern int gDataInFell;
// The prohibit of a trigger edge, set by the link's thread as it takes the
// report (under pMutexIO): gEdgeRule, published by the GUI thread, says
// which outputs an edge of each input prohibits; the output bits forced
// since the GUI thread last published (gEdgeHoldMask, at the levels of
// gEdgeHoldBits) go to the board with the published word. The GUI thread's
// next word holds them itself (the edge waits for a pass, or the pass
// answered it) and clears them. It never frees anything.
extern ioframe::EdgeHold gEdgeRule;
extern int gEdgeHoldMask;
extern int gEdgeHoldBits;
// The same hold, mask and levels in one word (edgeHoldPacked), stored with
// them and read without the lock: what the word of a crash or a stop keeps.
extern std::atomic<int> gEdgeHoldNow;
constexpr int edgeHoldPacked(int mask, int bits) { return mask << 16 | bits; }
// One input report of the board, as the link's thread takes it: gDataIn,
// the notes above and the prohibit of a trigger edge. Takes pMutexIO.
void noteInputReport(int raw);
// The word for the board: `word` with the prohibit of the edges not yet
// taken (the caller holds pMutexIO).
int withEdgeHold(int word);
// No report seen yet, nothing noted or held (a new link). Takes pMutexIO.
void clearInputNotes();
// The same word with the clamp prohibited (by the polarity in force),
// published with it; read without the lock.
extern std::atomic<int> gDataOutHeld;
// What the board is sent after a crash or a stop by signal: gDataOutHeld
// with the prohibit of the edges not yet taken. Lock-free.
int crashHoldWord();
// Set by the crash handler before anything else (a lock-free store, safe in
// a signal handler): from then on the polling thread sends gDataOutHeld,
// whatever the GUI thread publishes afterwards, and sets gCrashHoldSent once
// it sent it.
extern std::atomic<bool> gCrashClampHold;
extern std::atomic<bool> gCrashHoldSent;
// The polling thread's id (as the kernel names it; 0 before it runs): a
// crash in that thread sends its hold itself.
extern std::atomic<int> gIoThreadId;
// The crash handler's own way to the board, for when the polling thread
// is the one that crashed or does not send: crashHoldWord() as one host
// frame written to the port's descriptor, only while that descriptor is
// still the port (one closed and reused for another file meanwhile is not
// written to). Only calls safe in a signal handler; true when written.
bool sendCrashHoldFromHandler();
// Temperature words of the board (reports to commands 3 and 4), each stored
// and read whole.
extern std::atomic<float> gFTemp[ioframe::kTemperatures];
// The board's port; used only by the IO thread once it runs.
extern IoSerialPort* gpCom;
// Port setting of the board, copied from serial_port by the start-up.
extern int gisCOM;

// "/dev/ttyS%1" of a port setting (0 -> ttyS0, n -> ttyS(n+1)), under the
// system root.
QString comPortPath(int setting);
// Opens the board's port into gpCom: the setting of gisCOM, or the path
// given. On failure the fault is logged, journaled and shown once; the link
// then runs without a port and the polling thread tries to open it again.
// An empty path opens nothing and tells nothing: the link runs without a
// port for good (the start found the board must not be driven, and said so).
bool ComInit();
bool ComInit(const QString& path);
void ComClose();
// Writes one host frame; false when the port is closed or the line refused it.
bool ComSend(int cmd, int value);

// Asked on the polling thread before its first word to a port it opened (at
// the start or again later): true when the board on it may be driven. False:
// nothing is sent, and the port is closed and opened again later, as after
// a silence. The board's hold record sets it (monitor/holdkeeper.h); none
// set: every port may be driven.
using PortClearance = std::function<bool(const IoSerialPort& port)>;
void setPortClearance(PortClearance clearance);

// A board that stops answering (or a line that fails) is not trusted to come
// back by itself: the port is closed and opened again after 1 s, then after
// twice as long each time the board stays silent, at most 10 s apart. Each
// change between answering and silent is journaled once, and the first
// answer after a silence gets the wanted outputs at once.
class IOThread : public QThread {
    Q_OBJECT
public:
    // Consecutive passes without an input report after which the board
    // counts as silent (about one second of polls).
    static constexpr int kSilentPasses = 200;
    // From one poll to the next. Between them the thread waits on the line
    // and takes the board's answer as it comes: a trigger edge in it is
    // prohibited at once, not at the next poll.
    static constexpr int kPassPeriodMs = 5;
    static constexpr int kReopenFirstMs = 1000;
    static constexpr int kReopenMaxMs = 10000;

    explicit IOThread(QObject* parent = nullptr);

    // One exchange with the board, without the wait: what run() repeats.
    void pass();
    // The time from one poll to the next (kPassPeriodMs; a test makes it
    // long, to see an answer taken before the next poll). Set before start().
    void setPassPeriodMs(int ms) { passPeriodMs_ = ms; }

    quint64 passes() const { return passes_; }
    quint64 inputReports() const { return inputReports_; }
    // Passes in which no input report came (temperature passes included).
    quint64 missedReports() const { return missedReports_; }
    quint64 framesSent() const { return framesSent_; }
    quint64 bytesRead() const { return bytesRead_; }
    quint64 skippedBytes() const { return skippedBytes_; }
    bool boardAnswering() const { return !silent_; }
    quint64 reopenAttempts() const { return reopenAttempts_; }
    // The wait before the next attempt to open the port again.
    int reopenDelayMs() const { return backoffMs_; }

protected:
    void run() override;

private:
    // Reads what the line holds and handles its frames, sending the wanted
    // outputs at once where a report shows others; false when nothing came.
    bool takeReports();
    // Until the next poll is due (steady clock), taking the board's answers
    // as they come.
    void awaitNextPoll(std::chrono::steady_clock::time_point due);
    void handle(const ioframe::BoardFrame& frame, bool* resend);
    void send(int cmd, int value);
    // The word to send: the one published last, with the prohibit of the
    // trigger edges seen since (after a crash, the crash's hold).
    int heldWord() const;
    void noteSilence(bool reported);
    void closeLine();
    void reopenWhenDue();
    // Asks the clearance of the port open now; closes it when refused.
    void clearPort();

    ioframe::FrameDecoder decoder_;
    ioframe::PollSchedule schedule_;
    int tempIndex_ = 0;
    int passPeriodMs_ = kPassPeriodMs;
    quint64 reportsAtPoll_ = 0; // input reports taken when the last poll went out
    int silentRun_ = 0;
    bool lineWasUp_ = false; // the port was open at some pass
    bool cleared_ = false;   // the port open now may be driven
    int backoffMs_ = kReopenFirstMs;
    qint64 reopenAtMs_ = -1; // monotonic time of the next attempt; -1 none due
    std::atomic<bool> silent_{false};
    std::atomic<quint64> passes_{0};
    std::atomic<quint64> inputReports_{0};
    std::atomic<quint64> missedReports_{0};
    std::atomic<quint64> framesSent_{0};
    std::atomic<quint64> bytesRead_{0};
    std::atomic<quint64> skippedBytes_{0};
    std::atomic<quint64> reopenAttempts_{0};
};
