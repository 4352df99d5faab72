/*
 * Wraps the IO board's serial device as a non-blocking raw line. open() first asks
 * platform::claimDevice, refusing a port another process holds, then opens the device, sets it to
 * 8 data bits, no parity, 1 stop bit, no flow control at 115200 baud, and drops anything queued.
 * fd_ is -1 while closed, and every method checks it before touching the line. read() returns only
 * what is already there, and write() waits at most kWriteWaitMs for each stall. close() keeps a
 * taken claim; only the destructor releases it.
 */
#include "monitor/ioserial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
// How long a write may wait for room on the line (a 6-byte frame takes about
// 0.5 ms at 115200 baud).
constexpr int kWriteWaitMs = 20;

QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }
} // namespace

IoSerialPort::~IoSerialPort()
{
    close();
    if (claim_.state == platform::Claim::Taken)
        platform::releaseClaim(claim_);
}

bool IoSerialPort::open(const QString& path)
{
    close();
    path_ = path;
    heldBy_ = 0;
    const platform::Claim claim = platform::claimDevice(path);
    if (claim.state == platform::Claim::Held) {
        // A holder the claim does not name becomes -1, so any refusal leaves heldBy_ nonzero and 0
        // keeps meaning "not held".
        heldBy_ = claim.holder > 0 ? claim.holder : -1;
        error_ = QStringLiteral("held by another process (%1)").arg(heldBy_);
        return false;
    }
    if (claim.state == platform::Claim::Taken)
        claim_ = claim;
    const QByteArray name = path.toLocal8Bit();
    // O_NONBLOCK makes an empty read fail with EAGAIN instead of blocking, and O_NOCTTY keeps the
    // port from becoming the process's controlling terminal.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = lastError();
        return false;
    }
    termios tio;
    if (::tcgetattr(fd, &tio) != 0) {
        error_ = lastError();
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both 0, a read returns at once with whatever bytes are there.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error_ = lastError();
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    error_.clear();
    return true;
}

void IoSerialPort::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

quint64 IoSerialPort::deviceNumber() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return quint64(st.st_rdev);
}

qint64 IoSerialPort::bytesAvailable() const
{
    int n = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0)
        return 0;
    return n;
}

IoSerialPort::Wait IoSerialPort::waitReadable(qint64 timeoutUs) const
{
    if (fd_ < 0)
        return Wait::Failed;
    pollfd p{fd_, POLLIN, 0};
    const qint64 us = std::max<qint64>(0, timeoutUs);
    // Splits microseconds for ppoll: 1500000 us gives {1 s, 500000000 ns}.
    const timespec t{time_t(us / 1000000), long(us % 1000000) * 1000};
    const int n = ::ppoll(&p, 1, &t, nullptr);
    // ppoll counts an fd whose revents are nonzero, so a hang-up or error also comes back as
    // Readable; the next read reports it.
    return n > 0 ? Wait::Readable : n == 0 ? Wait::TimedOut : Wait::Failed;
}

qint64 IoSerialPort::read(char* data, qint64 max)
{
    if (fd_ < 0)
        return -1;
    if (max <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, data, size_t(max));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        // No bytes waiting reads as 0, the same as an empty line, not as an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        error_ = lastError();
        return -1;
    }
}

bool IoSerialPort::write(const char* data, qint64 count)
{
    if (fd_ < 0)
        return false;
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, data + done, size_t(count - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // A zero-byte write or EAGAIN falls through to the poll below; each stall gets its own
        // kWriteWaitMs, so a long write can take longer than that in total.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = lastError();
            return false;
        }
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, kWriteWaitMs) <= 0) {
            error_ = QStringLiteral("line does not take more bytes");
            return false;
        }
    }
    return true;
}
