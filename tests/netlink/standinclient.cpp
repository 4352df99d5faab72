/*
 * Runs a loopback TCP client whose own thread reads the socket, gathers bytes in buf_ and cuts
 * them into frames whose head is "kind:len" followed by the marker ":..!" and then len body bytes.
 * connectToServer resets the per-connection state and starts that thread. disconnect sets stop_,
 * joins the thread, then closes the socket under sendMutex_, so a send from the test or an
 * acknowledgement from the loop never writes to a closed descriptor. frames_ is shared with the
 * test under mutex_. buf_ is only touched by the reading thread while it runs. Pace, pause,
 * reading and hang-up settings are atomics read on every pass, so a test may change them while
 * connected.
 */
#include "standinclient.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

StandInClient::StandInClient(quint16 port) : port_(port) {}

StandInClient::~StandInClient() { disconnect(); }

// A steady clock, so frame arrival times and connect deadlines do not move when the wall clock is
// set.
qint64 StandInClient::steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Drops any earlier connection first, then retries connect every 10 ms, so a test may start the
// client before the server listens.
bool StandInClient::connectToServer(int timeoutMs)
{
    disconnect();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Set before connect, as the header asks; 0 keeps the system's size.
    if (receiveBuffer_ > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // timeoutMs 3000 gives a deadline 3,000,000 µs after now.
    const qint64 until = steadyUs() + qint64(timeoutMs) * 1000;
    while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (steadyUs() > until) {
            ::close(fd);
            return false;
        }
        ::usleep(10000);
    }
    // Without Nagle's delay the short acknowledgements leave at once, so the server's time-outs
    // measure the client's answer and not the batching.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Cleared before the thread exists because the loop reads buf_ and these flags without a lock.
    buf_.clear();
    stop_ = false;
    hungUp_ = false;
    fd_ = fd;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void StandInClient::disconnect()
{
    // The thread is stopped and joined before the socket closes, so the loop never polls a closed
    // descriptor; exchange(-1) makes a second call, such as the destructor after an explicit
    // disconnect, close nothing.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(sendMutex_);
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

// Holds sendMutex_ for the whole frame so bytes from the test and from automatic acknowledgements
// never interleave; ::send may write only part of the rest, hence the loop. MSG_NOSIGNAL turns a
// peer that has gone into a false return instead of SIGPIPE.
bool StandInClient::send(const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(sendMutex_);
    const int fd = fd_.load();
    if (fd < 0)
        return false;
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

// The 20 ms poll lets stop_ be noticed within about that time. While reading_ is off the socket is
// left unread, so the kernel buffers fill and the server's writes back up.
void StandInClient::loop()
{
    char tmp[65536];
    while (!stop_) {
        const int fd = fd_.load();
        if (fd < 0)
            return;
        if (!reading_) {
            ::usleep(5000);
            continue;
        }
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        // With pace 1000 a read takes at most 1000 bytes; pace 0, or 65536 and above, reads up to
        // the whole 65536-byte buffer.
        const int pace = paceBytes_.load();
        const ssize_t n = ::recv(fd, tmp, pace > 0 && size_t(pace) < sizeof tmp ? size_t(pace) : sizeof tmp, 0);
        // Zero or an error means the server closed the connection; the descriptor stays open until
        // disconnect.
        if (n <= 0) {
            hungUp_ = true;
            return;
        }
        if (pauseMs_.load() > 0)
            ::usleep(useconds_t(pauseMs_.load()) * 1000);
        received_ += quint64(n);
        buf_.append(tmp, int(n));
        cutFrames();
        if (fd_.load() < 0)
            return; // hung up in a body
    }
}

// Cuts every complete frame buf_ holds. With "2:5:..!hello3:" the marker is at 3, the head splits
// into "2" and "5", the body starts at 7, "hello" becomes a kind-2 frame, 12 bytes are removed and
// "3:" waits for more.
void StandInClient::cutFrames()
{
    for (;;) {
        const int headEnd = buf_.indexOf(":..!");
        if (headEnd < 0)
            return;
        const QList<QByteArray> parts = buf_.left(headEnd).split(':');
        bool okKind = false, okLen = false;
        const int kind = parts.size() == 2 ? parts[0].toInt(&okKind) : 0;
        const int len = parts.size() == 2 ? parts[1].toInt(&okLen) : 0;
        // The whole buffer becomes one kind -1 frame and is dropped, so parsing starts over with
        // the next bytes.
        if (!okKind || !okLen || len < 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.append({-1, buf_, steadyUs()}); // a broken head: the test sees it
            buf_.clear();
            return;
        }
        const int bodyStart = headEnd + 4;
        const int have = buf_.size() - bodyStart;
        // With hangUpInBody(100) and a 1000-byte body, the socket closes once at least 100 body
        // bytes have arrived; hangUpAt_ returns to -1, so it fires once.
        if (have < len) {
            const int at = hangUpAt_.load();
            if (at >= 0 && have >= at) {
                hangUpAt_ = -1;
                // Closed under sendMutex_ so a concurrent send does not write to this descriptor
                // while it closes.
                std::lock_guard<std::mutex> lock(sendMutex_);
                const int fd = fd_.exchange(-1);
                if (fd >= 0)
                    ::close(fd);
            }
            return;
        }
        Frame f;
        f.kind = kind;
        f.body = buf_.mid(bodyStart, len);
        f.atUs = steadyUs();
        buf_.remove(0, bodyStart + len);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.append(f);
        }
        // One acknowledgement per frame, sent only after the frame is visible in frames_.
        if (autoAck_)
            sendAck();
    }
}

QList<StandInClient::Frame> StandInClient::frames() const
{
    // A copy of its own, made under the lock: one sharing the list's data
    // would give its share back on the test's thread, unordered with the
    // next frame the loop appends.
    std::lock_guard<std::mutex> lock(mutex_);
    QList<Frame> copy = frames_;
    copy.detach();
    return copy;
}

int StandInClient::frameCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

void StandInClient::clearFrames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}

// fromPercentEncoding decodes only %XX sequences, so a '+' stays a '+'.
QString StandInClient::percentDecode(const QByteArray& value)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

// Splits on '&' before decoding, so an encoded "%26" stays inside its value. An empty body yields
// no pairs rather than one empty pair, and a part without '=' gets an empty value.
QList<QPair<QString, QString>> StandInClient::decodeForm(const QByteArray& body)
{
    QList<QPair<QString, QString>> pairs;
    if (body.isEmpty())
        return pairs;
    for (const QByteArray& pair : body.split('&')) {
        const int eq = pair.indexOf('=');
        if (eq < 0)
            pairs.append({percentDecode(pair), QString()});
        else
            pairs.append({percentDecode(pair.left(eq)), percentDecode(pair.mid(eq + 1))});
    }
    return pairs;
}
