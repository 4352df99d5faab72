/*
 * Simulates the IO board on a pseudo-terminal. Bytes the host writes to the slave end are read
 * from the master end, split into 6-byte host frames, logged and answered with 8-byte board
 * frames. A host frame is head 0x5F, the command, the value's low and high bytes, the sum of those
 * first four bytes, and tail 0xF5. A board frame carries four data bytes, with its sum taken over
 * the first six bytes. One recursive mutex guards all state, so setters called from a test thread
 * cannot race the answering thread, and a hook run under the lock can still call the simulator.
 * Requested faults are applied in emitReply to the next answer only, then reset.
 */
#include "boardsim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr uchar kHead = 0x5F;
constexpr uchar kTail = 0xF5;

// The byte sum is taken modulo 256: 0x5F + 0x01 + 0xFF + 0x03 = 0x162, which gives 0x62.
uchar sum(const char* p, int n)
{
    unsigned s = 0;
    for (int i = 0; i < n; ++i)
        s += uchar(p[i]);
    return uchar(s & 0xFF);
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }
} // namespace

BoardSim::BoardSim() = default;

BoardSim::~BoardSim()
{
    // The answering thread is stopped before the descriptors it polls are closed. The link is
    // removed only if link() succeeded.
    stop();
    if (!linkPath_.isEmpty())
        ::unlink(QFile::encodeName(linkPath_).constData());
    for (int fd : {master_, slave_, wake_})
        if (fd >= 0)
            ::close(fd);
}

bool BoardSim::open()
{
    // The slave name from ptsname can only be opened after grantpt and unlockpt. On any failure
    // the descriptors opened so far stay set, and the destructor closes them.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error_ = errnoText();
        return false;
    }
    const char* name = ::ptsname(master_);
    if (!name) {
        error_ = errnoText();
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // Holding the slave open keeps the pair alive between users, and a raw
    // slave never echoes our answers back to us or mangles bytes.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error_ = errnoText();
        return false;
    }
    termios tio;
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // The eventfd exists only to wake a poll in serve when stop() is called.
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return true;
}

bool BoardSim::link(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray p = QFile::encodeName(path);
    ::unlink(p.constData());
    if (::symlink(QFile::encodeName(slavePath_).constData(), p.constData()) != 0) {
        error_ = errnoText();
        return false;
    }
    linkPath_ = path;
    return true;
}

bool BoardSim::waitHostFrames(size_t count, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The count is the total number of logged frames, including frames logged before this call, so
    // callers pass an absolute number. Dropped frames are never logged and never count. Each serve
    // gets only the time that is left.
    while (hostFrameCount() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        serve(int(left));
    }
    return true;
}

int BoardSim::serve(int timeoutMs)
{
    pollfd p[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // Returns 0 on time-out, on a poll error, or when only the wake descriptor fired.
    if (::poll(p, 2, timeoutMs) <= 0 || !(p[0].revents & POLLIN))
        return 0;
    return readAndAnswer();
}

void BoardSim::start()
{
    // exchange makes a second start() do nothing while the thread runs.
    if (running_.exchange(true))
        return;
    thread_ = std::thread([this] {
        threadId_.store(hostpauses::threadId());
        while (running_)
            serve(100);
    });
}

void BoardSim::followThreads(std::vector<int> tids)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    followed_ = std::move(tids);
}

void BoardSim::stop()
{
    if (!running_.exchange(false))
        return;
    // Writing 1 to the eventfd ends a poll in progress at once, instead of after its 100 ms. The
    // read afterwards resets the counter to zero, so a later serve() is not woken straight away.
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    uint64_t drain;
    (void)!::read(wake_, &drain, sizeof drain);
}

int BoardSim::readAndAnswer()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    char buf[512];
    // Everything readable is appended to rx_ first. An incomplete frame stays in rx_ until the
    // next call brings the rest.
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        rx_.append(buf, int(n));
    }
    int handled = 0;
    // The board resynchronises byte by byte as the host does.
    while (rx_.size() >= 6) {
        const char* f = rx_.constData();
        if (uchar(f[0]) == kHead && uchar(f[5]) == kTail && uchar(f[4]) == sum(f, 4)) {
            const int cmd = uchar(f[1]);
            // The value is little-endian: the bytes 0x34 and 0x12 give 0x1234.
            const int value = uchar(f[2]) | uchar(f[3]) << 8;
            rx_.remove(0, 6);
            // A dropped frame is removed before the hook, the log and the answer, so it is as if
            // it never arrived.
            if (cmd == dropCmd_ && dropLeft_ > 0) {
                --dropLeft_;
                ++dropped_;
                continue;
            }
            if (onHostFrame_)
                onHostFrame_(cmd, value);
            // The log entry must exist before answer(), because command 2 records its reported
            // inputs in log_.back().
            log_.push_back({cmd, value, Clock::now(), -1, {}});
            if (!followed_.empty())
                log_.back().threads = hostpauses::Snapshot::of(followed_);
            answer(cmd, value);
            ++handled;
        } else {
            rx_.remove(0, 1);
            ++badHostBytes_;
        }
    }
    return handled;
}

void BoardSim::answer(int cmd, int value)
{
    // Command 1 stores the low 10 bits of the value and sends no reply. Command 2 replies with one
    // input report. Commands 3 and 4 send eight reports, from slots 0 to 7 or 8 to 15, then the
    // extra reports, all in one write. Any other command gets no answer.
    switch (cmd) {
    case 1:
        if (ignoringOutputs_)
            break;
        outputs_ = value & 0x3FF;
        if (onOutputs_)
            onOutputs_(outputs_);
        break;
    case 2:
        log_.back().inputsAnswered = inputs_;
        emitReply(inputReport(inputs_, outputs_));
        break;
    case 3:
    case 4: {
        QByteArray reply;
        const int base = cmd == 3 ? 0 : 8;
        for (int i = 0; i < 8; ++i)
            reply += temperatureReport(cmd, temps_[base + i]);
        for (int i = 0; i < extraTemps_; ++i)
            reply += temperatureReport(cmd, extraWord_);
        emitReply(reply);
        break;
    }
    default:
        break;
    }
}

void BoardSim::emitReply(QByteArray reply)
{
    if (silent_)
        return;
    // A fault spoils byte 6 (the sum) or byte 7 (the tail) of the reply, which is its first frame
    // when the reply holds several. The fault is then cleared.
    if (fault_ != Fault::None) {
        if (fault_ == Fault::WrongSum)
            reply[6] = char(uchar(reply[6]) ^ 0x01);
        else
            reply[7] = char(0x00);
        fault_ = Fault::None;
    }
    // Held-back bytes go out first, then any injected garbage, then the new reply.
    QByteArray out = held_ + garbage_ + reply;
    held_.clear();
    garbage_.clear();
    // mergeNextReplies(3) holds the first two replies while mergeLeft_ goes from 3 to 2 to 1. The
    // third reply finds 1, writes all three together and resets the count to 0.
    if (mergeLeft_ > 1) {
        --mergeLeft_;
        held_ = out;
        return;
    }
    mergeLeft_ = 0;
    if (splitAt_ > 0) {
        // The cut is counted within the reply, after the held bytes and the garbage. With 2 bytes
        // of garbage, an 8-byte reply and splitAt_ = 3, cut = 10 - 8 + 3 = 5. Five bytes go out
        // now and five are held. A split point past the reply's end holds nothing.
        const int cut = out.size() - reply.size() + qMin(splitAt_, reply.size());
        held_ = out.mid(cut);
        out.truncate(cut);
        splitAt_ = 0;
    }
    writeLocked(out);
}

void BoardSim::writeLocked(const QByteArray& bytes)
{
    int done = 0;
    // Partial writes continue where they stopped. When the line is full, the loop waits up to 100
    // ms for room and then gives up, and the rest is lost.
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += int(n);
            bytesWritten_ += quint64(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nobody reads the line: a real board's bytes would be lost as well.
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0)
            return;
    }
}

void BoardSim::setInputs(int bits)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    inputs_ = bits & 0x3FF;
}

void BoardSim::setInput(int bit, bool on)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    inputs_ = on ? (inputs_ | (1 << bit)) : (inputs_ & ~(1 << bit));
}

int BoardSim::inputs() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return inputs_;
}

int BoardSim::outputs() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return outputs_;
}

void BoardSim::setTemperature(int index, float value)
{
    quint32 word;
    // memcpy copies the float's bits into the word without breaking aliasing rules.
    std::memcpy(&word, &value, sizeof word);
    setTemperatureWord(index, word);
}

void BoardSim::setTemperatureWord(int index, quint32 word)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The index wraps into the 16 slots: index 17 writes slot 1.
    temps_[index & 15] = word;
}

void BoardSim::setExtraTemperatureReports(int count, quint32 word)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    extraTemps_ = count;
    extraWord_ = word;
}

void BoardSim::setSilent(bool silent)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    silent_ = silent;
}

void BoardSim::injectGarbage(const QByteArray& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    garbage_ += bytes;
}

void BoardSim::corruptNextReply(Fault fault)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    fault_ = fault;
}

void BoardSim::splitNextReply(int at)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    splitAt_ = at;
}

void BoardSim::mergeNextReplies(int count)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    mergeLeft_ = count;
}

void BoardSim::flushHeld()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const QByteArray out = held_;
    held_.clear();
    writeLocked(out);
}

void BoardSim::dropHostFrames(int cmd, int count)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dropCmd_ = cmd;
    dropLeft_ = count;
}

quint64 BoardSim::droppedHostFrames() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return dropped_;
}

void BoardSim::setIgnoringOutputs(bool ignoring)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ignoringOutputs_ = ignoring;
}

void BoardSim::writeRaw(const QByteArray& bytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    writeLocked(bytes);
}

std::vector<BoardSim::HostFrame> BoardSim::hostFrames() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log_;
}

size_t BoardSim::hostFrameCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log_.size();
}

int BoardSim::countCommand(int cmd) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int n = 0;
    for (const HostFrame& f : log_)
        n += f.cmd == cmd;
    return n;
}

quint64 BoardSim::badHostBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return badHostBytes_;
}

std::vector<int> BoardSim::storedOutputs(size_t from) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<int> words;
    for (size_t i = from; i < log_.size(); ++i)
        if (log_[i].cmd == 1)
            words.push_back(log_[i].value & 0x3FF); // as command 1 stores them
    return words;
}

void BoardSim::clearLog()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.clear();
}

void BoardSim::setOutputsHook(std::function<void(int outputs)> hook)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    onOutputs_ = std::move(hook);
}

void BoardSim::setHostFrameHook(std::function<void(int cmd, int value)> hook)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    onHostFrame_ = std::move(hook);
}

QByteArray BoardSim::boardFrame(int cmd, const uchar data[4], Fault fault)
{
    QByteArray f(8, '\0');
    f[0] = char(kHead);
    f[1] = char(cmd);
    for (int i = 0; i < 4; ++i)
        f[2 + i] = char(data[i]);
    f[6] = char(sum(f.constData(), 6));
    f[7] = char(kTail);
    // WrongSum flips the lowest bit of the sum, while MissingEnd zeroes the tail. Either way the
    // frame is still 8 bytes long.
    if (fault == Fault::WrongSum)
        f[6] = char(uchar(f[6]) ^ 0x01);
    else if (fault == Fault::MissingEnd)
        f[7] = char(0x00);
    return f;
}

QByteArray BoardSim::inputReport(int inputs, int outputs)
{
    // Inputs and outputs are 10-bit words, each sent as a low byte and two high bits: inputs 0x2A5
    // go out as 0xA5 and 0x02.
    const uchar d[4] = {uchar(inputs & 0xFF), uchar((inputs >> 8) & 0x03), uchar(outputs & 0xFF),
                        uchar((outputs >> 8) & 0x03)};
    return boardFrame(2, d);
}

QByteArray BoardSim::temperatureReport(int cmd, quint32 word)
{
    // The word goes out little-endian, lowest byte first.
    const uchar d[4] = {uchar(word), uchar(word >> 8), uchar(word >> 16), uchar(word >> 24)};
    return boardFrame(cmd, d);
}

QByteArray BoardSim::hostFrameBytes(int cmd, int value)
{
    // This is the exact 6-byte frame readAndAnswer accepts, for tests that write or compare host
    // bytes.
    QByteArray f(6, '\0');
    f[0] = char(kHead);
    f[1] = char(cmd);
    f[2] = char(value & 0xFF);
    f[3] = char((value >> 8) & 0xFF);
    f[4] = char(sum(f.constData(), 4));
    f[5] = char(kTail);
    return f;
}
