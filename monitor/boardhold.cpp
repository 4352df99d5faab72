/*
 * A standalone tool that reads the monitor's saved record, reopens the I/O board's serial port and
 * sends an output word in which the held outputs are prohibited. hold first checks that the port
 * path still leads to the recorded device. It then waits for an ending monitor to release the port
 * and checks the device number again once the port is open. Next it reads one board report to
 * build the word, then sends the word until the board echoes it or the time runs out. main turns
 * the outcome into a line on stderr and an exit code.
 */
#include "monitor/boardhold.h"

#include "monitor/ioframes.h"
#include "monitor/ioserial.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace boardhold {

namespace {

constexpr int kPassMs = 5;       // as the monitor's polling thread
constexpr int kResendMs = 20;    // a poll the board did not answer goes again
// A held word the board does not echo within this goes again: the line may
// have lost it.
constexpr int kEchoWaitMs = 4 * kResendMs;

bool send(IoSerialPort& port, int cmd, int value)
{
    const QByteArray f = ioframe::hostFrame(cmd, value);
    return port.write(f.constData(), f.size());
}

// The outputs of the board's next input report, or -1 when none came
// before the deadline. Polls as the monitor does.
int nextReport(IoSerialPort& port, ioframe::FrameDecoder& decoder, const QElapsedTimer& clock, qint64 untilMs)
{
    // Starting at -kResendMs makes the first pass poll at once.
    qint64 polledAt = -kResendMs;
    while (clock.elapsed() < untilMs) {
        if (clock.elapsed() - polledAt >= kResendMs) {
            send(port, ioframe::CmdPoll, 0);
            polledAt = clock.elapsed();
        }
        char chunk[ioframe::FrameDecoder::kCapacity];
        // Reading no more than the decoder's free space means no byte read is dropped.
        const qint64 n = port.read(chunk, decoder.freeSpace());
        // A read error ends the wait just as a timeout does.
        if (n < 0)
            return -1;
        decoder.append(chunk, int(n));
        ioframe::BoardFrame frame;
        int outputs = -1;
        // Every decoded frame is drained; the last poll answer in the batch is the one returned.
        while (decoder.next(frame))
            if (frame.cmd == ioframe::CmdPoll)
                outputs = frame.outputs();
        if (outputs >= 0)
            return outputs;
        QThread::msleep(kPassMs);
    }
    return -1;
}

Result untrusted(const QString& why, const QElapsedTimer& clock)
{
    Result r;
    r.outcome = Result::Untrusted;
    r.error = why;
    r.elapsedMs = clock.elapsed();
    return r;
}

} // namespace

int heldWord(int reported, const WizardPara& p)
{
    int word = reported & ioframe::kWordMask;
    // With no report, the word is built from nothing: each output's bit goes through setOutputBit
    // with p, and only kAlarmOutput is on.
    if (reported < 0) {
        word = 0;
        for (int n = 0; n < ioframe::kOutputs; ++n)
            word = ioframe::setOutputBit(word, n, n == kAlarmOutput, p);
    }
    // Either way, the held outputs are prohibited, and the result is cut to the word's width.
    return ioframe::prohibitOutputs(word, kHeldOutputs, p) & ioframe::kWordMask;
}

int heldWord(int reported, const holdrecord::Record& r)
{
    const int word = heldWord(reported, holdrecord::paramsOf(r.drive));
    // While the record shows a change of drive, the old and new parameters must give the same
    // word; otherwise -1 is returned and nothing is sent.
    if (r.changingTo && heldWord(reported, holdrecord::paramsOf(*r.changingTo)) != word)
        return -1;
    return word;
}

Result hold(const holdrecord::Record& record, const Bounds& bounds)
{
    QElapsedTimer clock;
    clock.start();
    const QString& path = record.port;
    // A record without a valid device is refused before the port is touched.
    if (!record.device.valid())
        return untrusted(QStringLiteral("%1 led to no device when the monitor started").arg(path), clock);
    const holdrecord::Device now = holdrecord::deviceOf(path);
    // If the path now leads to another device, or to none, nothing is sent.
    if (now != record.device)
        return untrusted(QStringLiteral("%1 leads to %2, not to the device %3 the monitor drove")
                             .arg(path, now.valid() ? now.path : QStringLiteral("no device"), record.device.path),
                         clock);
    Result r;
    IoSerialPort port;
    // A monitor that is ending still holds the port until its last file is
    // closed (its crash handler's child included).
    while (!port.open(path) && port.heldBy() != 0 && clock.elapsed() < bounds.claimWaitMs)
        QThread::msleep(kPassMs);
    // If the port is still closed, the outcome is PortHeld when another process holds it, and
    // PortFailed otherwise.
    if (!port.isOpen()) {
        r.outcome = port.heldBy() != 0 ? Result::PortHeld : Result::PortFailed;
        r.holder = port.heldBy();
        r.error = port.errorString();
        r.elapsedMs = clock.elapsed();
        return r;
    }
    // The path may have been pointed elsewhere since it was looked at.
    if (port.deviceNumber() != record.device.number)
        return untrusted(QStringLiteral("%1 no longer leads to the device the monitor drove").arg(path), clock);
    // One decoder serves both waits, so a frame split across reads is still decoded whole.
    ioframe::FrameDecoder decoder;
    // reported is -1 when no report comes within reportWaitMs, and heldWord then builds the word
    // from nothing.
    const int reported = nextReport(port, decoder, clock, clock.elapsed() + bounds.reportWaitMs);
    r.word = heldWord(reported, record);
    if (r.word < 0)
        return untrusted(QStringLiteral("the monitor was changing the outputs' polarity, and the two polarities "
                                        "prohibit the clamp or the ejector by different words"),
                         clock);
    // Sent until the board echoes exactly this word: a frame the line lost
    // goes again, and a board that reports other outputs holds nothing.
    r.outcome = Result::NotConfirmed;
    // Each send waits at most kEchoWaitMs (80 ms) for its echo, and never past confirmUntil.
    const qint64 confirmUntil = clock.elapsed() + bounds.confirmMs;
    while (clock.elapsed() < confirmUntil) {
        send(port, ioframe::CmdSetOutputs, r.word);
        // A report of any other word does not end the loop; the word is sent again until the
        // deadline, and the outcome stays NotConfirmed.
        if (nextReport(port, decoder, clock, std::min(confirmUntil, clock.elapsed() + kEchoWaitMs)) == r.word) {
            r.outcome = Result::Held;
            break;
        }
    }
    r.elapsedMs = clock.elapsed();
    return r;
}

int main(int argc, char** argv)
{
    // The record is looked for in the folder given as the first argument, or in the current
    // directory.
    const QString folder = argc > 1 ? QFile::decodeName(argv[1]) : QDir::currentPath();
    const QByteArray recordPath = QFile::encodeName(holdrecord::pathIn(folder));
    const holdrecord::Loaded loaded = holdrecord::load(folder);
    // A missing or unusable record sends nothing and exits with kExitUntrusted.
    if (loaded.state != holdrecord::Loaded::Found) {
        const QString why = loaded.state == holdrecord::Loaded::Missing ? QStringLiteral("it does not exist")
                                                                        : loaded.why;
        std::fprintf(stderr,
                     "inmold-monitor: board hold: the monitor's record %s cannot be used (%s): nothing sent, "
                     "the board keeps what the monitor last drove\n",
                     recordPath.constData(), why.toLocal8Bit().constData());
        return kExitUntrusted;
    }
    const Result r = hold(loaded.record);
    const QByteArray port = QFile::encodeName(loaded.record.port);
    switch (r.outcome) {
    case Result::Held:
        std::fprintf(stderr, "inmold-monitor: board hold: clamp and ejector prohibited at %s (word 0x%03x) in %lld ms\n",
                     port.constData(), unsigned(r.word), static_cast<long long>(r.elapsedMs));
        return 0;
    case Result::NotConfirmed:
        std::fprintf(stderr,
                     "inmold-monitor: board hold: the board at %s did not confirm the clamp and ejector prohibited "
                     "(word 0x%03x sent) within %lld ms\n",
                     port.constData(), unsigned(r.word), static_cast<long long>(r.elapsedMs));
        return 1;
    case Result::PortHeld:
        std::fprintf(stderr, "inmold-monitor: board hold: %s is held by another process (%lld): nothing sent\n",
                     port.constData(), static_cast<long long>(r.holder));
        return kExitHeld;
    case Result::Untrusted:
        std::fprintf(stderr,
                     "inmold-monitor: board hold: %s: nothing sent, the board keeps what the monitor last drove\n",
                     r.error.toLocal8Bit().constData());
        return kExitUntrusted;
    case Result::PortFailed:
        // PortFailed goes on to the message below and exits with 1, the same code as NotConfirmed.
        break;
    }
    std::fprintf(stderr, "inmold-monitor: board hold: %s cannot be opened: %s\n", port.constData(),
                 r.error.toLocal8Bit().constData());
    return 1;
}

} // namespace boardhold
