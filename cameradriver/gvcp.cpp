/*
 * Builds and reads GVCP datagrams and runs the sockets that carry them. The command builders write
 * an 8-byte big-endian header (a fixed first byte, flags, command, payload length, request id)
 * into a zeroed buffer and then copy addresses in at fixed offsets; parseAck reads the four header
 * words of an answer back. CBroadcastSocket binds a sender and a receiver on one random port above
 * 10000, and each recv takes one datagram from either socket. CGevDiscovery's receive thread feeds
 * every datagram into its DeviceList, while in continuous mode one thread broadcasts discovery
 * about once a second and another expires stale entries. CGevForceIp sends a command, resends it,
 * and matches the acknowledgement by answer code and request id, all within one Deadline.
 */
#include "cameradriver/gvcp.h"

#include "platform/clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <cstring>
#include <random>

namespace gvcp {

namespace {

// Writes v big-endian: 0x1234 at 2 gives d[2] = 0x12 and d[3] = 0x34; at + 1 must lie inside d.
void put16(QByteArray& d, int at, uint16_t v)
{
    d[at] = char(v >> 8);
    d[at + 1] = char(v & 0xFF);
}

uint16_t get16(const uint8_t* d) { return uint16_t((d[0] << 8) | d[1]); }

// The buffer is 8 + payload zero bytes, so every field a builder leaves unwritten goes out as
// zero; a 56-byte payload gives a 64-byte datagram.
QByteArray header(uint8_t flags, uint16_t command, int payload, uint16_t requestId)
{
    QByteArray d(8 + payload, '\0');
    d[0] = char(0x42);
    d[1] = char(flags);
    put16(d, 2, command);
    put16(d, 4, uint16_t(payload));
    put16(d, 6, requestId);
    return d;
}

// Copies the bytes unchanged, so an address already in network order goes out as it is; the caller
// keeps at + n within d.
void putBytes(QByteArray& d, int at, const void* src, int n) { std::memcpy(d.data() + at, src, size_t(n)); }

// The broadcast-ack flag is always set; the ack flag only when an answer is wanted.
uint8_t ackFlags(bool ackRequired) { return uint8_t(kFlagBroadcastAck | (ackRequired ? kFlagAck : 0)); }

} // namespace

QByteArray discoveryCommand(uint16_t requestId)
{
    // Discovery always asks for an answer and has no payload: an 8-byte datagram.
    return header(kFlagAck | kFlagBroadcastAck, kDiscoveryCommand, 0, requestId);
}

QByteArray forceIpCommand(uint16_t requestId, const uint8_t mac[6], uint32_t ip, uint32_t mask, uint32_t gateway,
                          bool ackRequired)
{
    // 64 bytes in all: MAC at 10..15, ip at 28..31, mask at 44..47, gateway at 60..63, the last
    // ending exactly at the end.
    QByteArray d = header(ackFlags(ackRequired), kForceIpCommand, 56, requestId);
    putBytes(d, 10, mac, 6);
    putBytes(d, 28, &ip, 4);
    putBytes(d, 44, &mask, 4);
    putBytes(d, 60, &gateway, 4);
    return d;
}

QByteArray vendorForceIpCommand(uint16_t requestId, const uint8_t mac[6], uint32_t ip, uint32_t mask,
                                uint32_t gateway, uint8_t option1, uint8_t option2, bool ackRequired)
{
    // The same 64-byte size, but the fields are packed right after the header, from byte 8 to byte
    // 27, and the rest stays zero.
    QByteArray d = header(ackFlags(ackRequired), kVendorForceIpCommand, 56, requestId);
    putBytes(d, 8, mac, 6);
    putBytes(d, 14, &ip, 4);
    putBytes(d, 18, &mask, 4);
    putBytes(d, 22, &gateway, 4);
    d[26] = char(option1);
    d[27] = char(option2);
    return d;
}

QByteArray bootloaderCommand(uint16_t requestId, const uint8_t mac[6], bool ackRequired)
{
    // MAC at 8..13 and the 26 phrase characters at 14..39 fill the 48 bytes exactly; the
    // terminating NUL is not copied.
    QByteArray d = header(ackFlags(ackRequired), kBootloaderCommand, 40, requestId);
    putBytes(d, 8, mac, 6);
    putBytes(d, 14, kBootloaderPhrase, 26);
    return d;
}

QByteArray agingTestCommand(uint16_t requestId)
{
    // 72 bytes with the phrase at 8..43; this request never asks for an acknowledgement.
    QByteArray d = header(ackFlags(false), kAgingTestCommand, 64, requestId);
    putBytes(d, 8, kAgingTestPhrase, 36);
    return d;
}

bool parseAck(const uint8_t* data, int length, AckHeader* h)
{
    // Fewer than 8 bytes cannot hold the header; on false, h is left untouched.
    if (!data || length < 8)
        return false;
    h->status = get16(data);
    h->answer = get16(data + 2);
    h->length = get16(data + 4);
    h->ackId = get16(data + 6);
    return true;
}

Deadline Deadline::in(qint64 ms)
{
    Deadline d;
    // A negative ms counts as 0, so in(-5) has passed at once; at_ of -1 is the never deadline.
    d.at_ = platform::Clock::instance().monotonicMs() + qMax<qint64>(0, ms);
    return d;
}

Deadline Deadline::before(qint64 ms) const
{
    // A never deadline stays never; otherwise the moment is clamped at 0: at 1000, before(300)
    // gives 700 and before(1500) gives 0.
    Deadline d = *this;
    if (d.at_ >= 0)
        d.at_ = qMax<qint64>(0, d.at_ - ms);
    return d;
}

// A never deadline (at_ < 0) never passes.
bool Deadline::passed() const { return at_ >= 0 && platform::Clock::instance().monotonicMs() >= at_; }

int Deadline::remainingMs(int cap) const
{
    if (at_ < 0)
        return cap;
    // Clamped to 0..cap: at 1000, now 900 and cap 200 give 100; now 1100 gives 0.
    return int(qBound<qint64>(0, at_ - platform::Clock::instance().monotonicMs(), cap));
}

uint32_t DiscoveryRecord::word(int at) const
{
    uint32_t v;
    // memcpy reads an unaligned word and keeps the record's byte order, so network-order fields
    // come out as stored.
    std::memcpy(&v, bytes + at, 4);
    return v;
}

QByteArray DiscoveryRecord::text(int at, int size) const
{
    const char* p = reinterpret_cast<const char*>(bytes + at);
    // Stops at the first NUL or after size bytes, so a field that fills its whole width needs no
    // terminator.
    return QByteArray(p, int(strnlen(p, size_t(size))));
}

const char* DiscoveryRecord::linkSpeed() const
{
    // Any byte other than these two letters reports "10M".
    if (bytes[185] == 'C')
        return "1000M";
    if (bytes[185] == 'B')
        return "100M";
    return "10M";
}

DeviceList::DeviceList(const QByteArray& manufacturerPrefix) : prefix_(manufacturerPrefix) {}

bool DeviceList::offer(const uint8_t* data, int length, uint32_t nowMs)
{
    // Only a complete answer: a shorter one would leave the address and
    // serial fields of the record unfilled.
    if (!data || length < kRecordSize || get16(data + 2) != kDiscoveryAnswer)
        return false;
    // The lock is taken only after the size and answer-code checks, so answers_ counts complete
    // discovery answers, including those the prefix check then rejects.
    std::lock_guard<std::recursive_mutex> l(lock_);
    ++answers_;
    if (std::memcmp(data + 176, prefix_.constData(), size_t(prefix_.size())) != 0)
        return false;
    // A valid entry is the same device only when both its MAC (18..23) and its IP (44..47) match,
    // so a device with a new IP gets a new entry and its old one expires.
    for (int i = 0; i < count_; ++i) {
        const uint8_t* r = records_[i].bytes;
        if (valid_[i] && std::memcmp(r + 18, data + 18, 6) == 0 && std::memcmp(r + 44, data + 44, 4) == 0) {
            lastSeen_[i] = nowMs;
            return true;
        }
    }
    // Slots are never reused before clear(): expired entries keep theirs, so a full list drops new
    // devices but still refreshes listed ones.
    if (count_ >= kMaxDevices)
        return false;
    std::memcpy(records_[count_].bytes, data, kRecordSize);
    valid_[count_] = true;
    lastSeen_[count_] = nowMs;
    ++count_;
    return true;
}

int DeviceList::answersSeen() const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    return answers_;
}

void DeviceList::clear()
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    answers_ = 0;
    // With count_ at 0 the old records are unreachable and get overwritten as answers arrive.
    count_ = 0;
    std::fill(std::begin(valid_), std::end(valid_), false);
    std::fill(std::begin(lastSeen_), std::end(lastSeen_), 0u);
}

void DeviceList::expire(uint32_t nowMs)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    for (int i = 0; i < count_; ++i)
        if (valid_[i] && nowMs - lastSeen_[i] > 3000)
            valid_[i] = false;
}

int DeviceList::copyValid(DiscoveryRecord* out, int capacity) const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    int n = 0;
    // Stops when out is full, so devices past capacity are left out and list order is kept.
    for (int i = 0; i < count_ && n < capacity; ++i)
        if (valid_[i])
            out[n++] = records_[i];
    return n;
}

int DeviceList::validCount() const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    int n = 0;
    for (int i = 0; i < count_; ++i)
        n += valid_[i] ? 1 : 0;
    return n;
}

} // namespace gvcp

// ---------------------------------------------------------------- sockets

CBroadcastSocket::CBroadcastSocket(uint32_t interfaceAddress, uint16_t remotePort)
    : interfaceAddress(interfaceAddress), remotePort(remotePort)
{
    // Construction goes on whether Init binds or not; after a failure both descriptors are -1 and
    // send and recv return -1.
    Init();
}

CBroadcastSocket::~CBroadcastSocket() { closeSockets(); }

void CBroadcastSocket::closeSockets()
{
    if (sendSocket >= 0)
        ::close(sendSocket);
    if (receiveSocket >= 0)
        ::close(receiveSocket);
    sendSocket = receiveSocket = -1;
    localPort_ = 0;
}

bool CBroadcastSocket::Init()
{
    // One generator shared by every socket on every thread, hence the mutex.
    static std::mutex rngMutex;
    static std::minstd_rand rng{std::random_device{}()};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // After a failed receiver bind the same pair is kept; after a failed sender bind
        // closeSockets set both to -1, so a fresh pair is opened.
        if (sendSocket < 0 || receiveSocket < 0) {
            closeSockets();
            sendSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            receiveSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (sendSocket < 0 || receiveSocket < 0) {
                closeSockets();
                return false;
            }
            const int on = 1;
            ::setsockopt(sendSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            ::setsockopt(receiveSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        }
        uint16_t port = 0;
        {
            std::lock_guard<std::mutex> l(rngMutex);
            // Draws until the port is above 10000, so it lies in 10001..65535.
            while (port <= 10000)
                port = uint16_t(rng() & 0xFFFF);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        // Bound to the broadcast address, the receiver gets broadcasts sent to this port; if the
        // port is taken, the next attempt tries another one.
        if (::bind(receiveSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            continue; // same sockets, another port
        a.sin_addr.s_addr = htonl(interfaceAddress);
        // The sender gets the same port on the interface address, so broadcasts leave through that
        // interface and unicast answers reach it.
        if (::bind(sendSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            closeSockets();
            continue;
        }
        localPort_ = port;
        return true;
    }
    closeSockets();
    return false;
}

int CBroadcastSocket::send(const void* data, int length)
{
    if (sendSocket < 0)
        return -1;
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(remotePort);
    d.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const ssize_t n = ::sendto(sendSocket, data, size_t(length), 0, reinterpret_cast<sockaddr*>(&d), sizeof d);
    // A failed sendto gives 0, not -1, so -1 always means no sockets; callers treat only a value
    // above 0 as sent.
    return n < 0 ? 0 : int(n);
}

int CBroadcastSocket::recv(void* buffer, int size, int timeoutMs)
{
    if (receiveSocket < 0 || sendSocket < 0)
        return -1;
    pollfd p[2] = {{receiveSocket, POLLIN, 0}, {sendSocket, POLLIN, 0}};
    // A negative timeout polls without waiting; both a timeout and a poll error return 0.
    if (::poll(p, 2, qMax(0, timeoutMs)) <= 0)
        return 0;
    // One datagram from one socket per call, so each answer is taken once;
    // the socket read first alternates, so a flood on one never hides the other.
    senderFirst_ = !senderFirst_;
    for (int k = 0; k < 2; ++k) {
        // With senderFirst_ true, k = 0 looks at p[1] (the sender) first; otherwise at p[0] (the
        // receiver).
        const pollfd& q = p[(k + (senderFirst_ ? 1 : 0)) % 2];
        if (q.revents & POLLIN) {
            const ssize_t n = ::recvfrom(q.fd, buffer, size_t(size), MSG_DONTWAIT, nullptr, nullptr);
            return n < 0 ? 0 : int(n);
        }
    }
    // A pending socket error would wake every later wait at once: take it.
    for (const pollfd& q : p) {
        if (q.revents & POLLERR) {
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(q.fd, SOL_SOCKET, SO_ERROR, &error, &len);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- discovery

namespace {
// Truncated to 32 bits; the clock wraps there, which DeviceList::expire's unsigned difference
// allows for.
uint32_t nowMs32() { return uint32_t(platform::Clock::instance().monotonicMs()); }
} // namespace

CGevDiscovery::CGevDiscovery(const char* manufacturerPrefix, uint32_t interfaceAddress, bool continuous)
    : CBroadcastSocket(interfaceAddress, gvcp::kPort), devices(QByteArray(manufacturerPrefix)), continuous_(continuous)
{
    // The threads use devices and the sockets; the destructor joins them before those members and
    // the base class close the sockets.
    receiver_ = std::thread([this] { receiveLoop(); });
    if (continuous_) {
        sender_ = std::thread([this] { sendLoop(); });
        checker_ = std::thread([this] { checkLoop(); });
    }
}

CGevDiscovery::~CGevDiscovery()
{
    // Each loop checks stopping_ at least every 100 ms, so the joins end soon after.
    stopping_ = true;
    for (std::thread* t : {&receiver_, &sender_, &checker_})
        if (t->joinable())
            t->join();
}

bool CGevDiscovery::BroadCastSend(const QByteArray& datagram)
{
    return send(datagram.constData(), datagram.size()) > 0;
}

void CGevDiscovery::SendDiscovery()
{
    // In one-shot mode each send starts a fresh list holding only answers to this request;
    // continuous mode keeps entries and lets expire drop them.
    if (!continuous_)
        devices.clear();
    // Pre-increment: the first id is 1, and after 65535 the next is 0.
    BroadCastSend(gvcp::discoveryCommand(++requestId_));
}

int CGevDiscovery::GetDiscoveryList(gvcp::DiscoveryRecord* out, int capacity)
{
    return devices.copyValid(out, capacity);
}

void CGevDiscovery::receiveLoop()
{
    // Longer answers are cut to kRecordSize; shorter ones are rejected by offer.
    uint8_t buf[gvcp::kRecordSize];
    while (!stopping_) {
        // Short waits: the repair's deadline also covers ending this thread.
        const int n = recv(buf, sizeof buf, 50);
        if (n < 0) {
            // -1 means Init found no sockets; the sleep keeps the loop from spinning.
            QThread::msleep(50); // no sockets: nothing will ever arrive
            continue;
        }
        if (n > 0)
            devices.offer(buf, n, nowMs32());
    }
}

void CGevDiscovery::sendLoop()
{
    while (!stopping_) {
        SendDiscovery();
        // 100 ms slices let a stop be seen quickly; one cycle is about a second plus the send.
        for (int i = 0; i < 10 && !stopping_; ++i)
            QThread::msleep(100);
    }
}

void CGevDiscovery::checkLoop()
{
    while (!stopping_) {
        for (int i = 0; i < 10 && !stopping_; ++i)
            QThread::msleep(100);
        // The first expiry comes after the first sleep, about a second after start.
        devices.expire(nowMs32());
    }
}

// ---------------------------------------------------------------- force-IP

namespace {
// Shared by every force-IP sender, so exchanges on different interfaces never reuse an id until
// the counter wraps at 65536.
std::atomic<uint16_t> gForceIpRequestId{0};
std::atomic<int> gAnswerWaitMs{750};
} // namespace

CGevForceIp::CGevForceIp(uint32_t interfaceAddress) : CBroadcastSocket(interfaceAddress, gvcp::kPort) {}

uint16_t CGevForceIp::nextRequestId() { return ++gForceIpRequestId; }

void CGevForceIp::setAnswerWaitMs(int ms) { gAnswerWaitMs = ms; }

bool CGevForceIp::BroadCastSend(const QByteArray& datagram)
{
    return send(datagram.constData(), datagram.size()) > 0;
}

bool CGevForceIp::exchange(const QByteArray& datagram, uint16_t requestId, uint16_t answer, bool ackRequired)
{
    using gvcp::ForceIpOutcome;
    uint8_t buf[576];
    // Reset so lastStatus reports only a refusal from this exchange.
    status_ = 0;
    for (int sends = 0; sends < 4; ++sends) {
        // Checked before each of the up to four sends, so nothing goes out after the deadline.
        if (deadline_.passed()) {
            outcome_ = ForceIpOutcome::OutOfTime;
            return false;
        }
        if (!BroadCastSend(datagram)) {
            outcome_ = ForceIpOutcome::SendFailed;
            return false;
        }
        // Without an acknowledgement, one successful send ends the exchange; there are no resends.
        if (!ackRequired) {
            outcome_ = ForceIpOutcome::Sent;
            return true;
        }
        QElapsedTimer waited;
        waited.start();
        // With the default 750 ms wait, recv is called in slices of 200, 200, 200 and about 150
        // ms, each cut to the time left before the deadline; qMax(1, …) keeps each wait at 1 ms or
        // more.
        for (qint64 left = gAnswerWaitMs; left > 0 && !deadline_.passed(); left = gAnswerWaitMs - waited.elapsed()) {
            const int n = recv(buf, sizeof buf, qMax(1, deadline_.remainingMs(int(qMin<qint64>(200, left)))));
            gvcp::AckHeader h;
            // Discovery answers, other replies and answers to other request ids are skipped, and
            // the wait goes on.
            if (n > 0 && gvcp::parseAck(buf, n, &h) && h.answer == answer && h.ackId == requestId) {
                status_ = h.status;
                // A nonzero status is a refusal and ends the exchange without another send.
                outcome_ = h.status == 0 ? ForceIpOutcome::Acknowledged : ForceIpOutcome::Refused;
                return h.status == 0;
            }
        }
    }
    outcome_ = deadline_.passed() ? ForceIpOutcome::OutOfTime : ForceIpOutcome::NoAnswer;
    return false;
}

bool CGevForceIp::GevSetForceIp(const uint8_t mac[6], uint32_t ip, uint32_t mask, uint32_t gateway, bool ackRequired)
{
    // One id per call, reused by every resend, so an answer to any of them matches.
    const uint16_t id = nextRequestId();
    return exchange(gvcp::forceIpCommand(id, mac, ip, mask, gateway, ackRequired), id, gvcp::kForceIpAnswer,
                    ackRequired);
}

bool CGevForceIp::GevSetForceIpCustom(const uint8_t mac[6], uint32_t ip, uint32_t mask, uint32_t gateway,
                                      uint8_t option1, uint8_t option2, bool ackRequired)
{
    const uint16_t id = nextRequestId();
    return exchange(gvcp::vendorForceIpCommand(id, mac, ip, mask, gateway, option1, option2, ackRequired), id,
                    gvcp::kVendorForceIpAnswer, ackRequired);
}

bool CGevForceIp::DeviceEnterBootloader(const uint8_t mac[6], bool ackRequired)
{
    const uint16_t id = nextRequestId();
    return exchange(gvcp::bootloaderCommand(id, mac, ackRequired), id, gvcp::kBootloaderAnswer, ackRequired);
}

bool CGevForceIp::DeviceEnterAgingTest()
{
    const uint16_t id = nextRequestId();
    // Answer code 0 is never compared: with ackRequired false the exchange returns after the first
    // send.
    return exchange(gvcp::agingTestCommand(id), id, 0, false);
}
