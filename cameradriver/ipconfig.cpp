/*
 * Finds GigE cameras on every IPv4 interface and moves each one that sits outside its interface's
 * subnet to an address that an ARP probe found free. DeviceEnumeInit fills the interface table,
 * each interface's route gateways and one discovery object per interface. RefreshDevList then
 * collects the records, together with a parallel array that names the interface each record came
 * from, and every per-device call indexes both arrays. AutoSetIpAddr picks an address with
 * ChooseFreeAddress, which probes candidates through the replaceable prober (arpping by default),
 * and hands it to forceAddress, which records why a move failed in lastFailure, lastOffered and
 * lastStatus. RepairCameraAddresses runs all of this under one shared deadline, and RepairRecords
 * turns its report into journal lines.
 */
#include "cameradriver/ipconfig.h"

#include "cameradriver/cameraglobals.h"
#include "cameradriver/cameratexts.h"
#include "params/lanstr.h"
#include "params/systemcause.h"
#include "platform/clock.h"
#include "platform/sysroot.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <random>

// ---------------------------------------------------------------- ARP

int arpping(uint32_t target, uint32_t sender, const uint8_t* senderMac, const char* interfaceName, int waitMs)
{
    // Both pointers are read to build the frame; without either, no probe is made and the result
    // is kArpFailed, never kArpFree.
    if (!interfaceName || !senderMac)
        return kArpFailed;
    // The kernel knows interfaces by names of at most IFNAMSIZ - 1
    // characters; a cut name would probe another interface or none.
    const size_t length = strnlen(interfaceName, IFNAMSIZ);
    if (length == 0 || length > IFNAMSIZ - 1) {
        qWarning().noquote() << QStringLiteral("ARP probe refused: the interface name \"%1\" is longer than %2 characters")
                                    .arg(QString::fromLocal8Bit(interfaceName))
                                    .arg(IFNAMSIZ - 1);
        return kArpFailed;
    }
    // if_nametoindex gives 0 for a name the kernel does not know, and the packet socket needs the
    // index to choose the interface it sends on.
    const unsigned index = if_nametoindex(interfaceName);
    if (index == 0) {
        qWarning().noquote() << QStringLiteral("ARP probe: no interface \"%1\"").arg(QString::fromLocal8Bit(interfaceName));
        return kArpFailed;
    }
    // A raw packet socket for the ARP ethertype sends a hand-built Ethernet frame and receives
    // only ARP frames; if it cannot be created, the result is kArpFailed.
    const int s = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
    if (s < 0)
        return kArpFailed;
    const int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ::close(s);
        return kArpFailed;
    }
    // This is the link-layer destination for sendto: the interface index picks the port, and the
    // six 0xFF bytes are the broadcast hardware address.
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = int(index);
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xFF, 6);

    // 60 bytes is the smallest Ethernet frame without checksum; the 14 header bytes and 28 ARP
    // bytes fill 42, and the remaining 18 stay zero as padding.
    uint8_t frame[60] = {};
    std::memset(frame, 0xFF, 6);          // destination: broadcast
    std::memcpy(frame + 6, senderMac, 6); // source
    // The ethertype is 0x0806, which is ARP.
    frame[12] = 0x08;
    frame[13] = 0x06;
    // The ARP body holds hardware type 1, protocol 0x0800, address lengths 6 and 4 and operation 1
    // (request), then the sender MAC at 8, the sender IP at 14, the target MAC at 18 (left zero)
    // and the target IP at 24.
    uint8_t* arp = frame + 14;
    arp[0] = 0;
    arp[1] = 1; // Ethernet
    arp[2] = 0x08;
    arp[3] = 0x00; // IPv4
    arp[4] = 6;
    arp[5] = 4;
    arp[6] = 0;
    arp[7] = 1; // request
    std::memcpy(arp + 8, senderMac, 6);
    // sender and target are already in network order, so copying their memory writes the bytes in
    // wire order.
    std::memcpy(arp + 14, &sender, 4);
    std::memcpy(arp + 24, &target, 4);

    // A request that did not go out tells nothing about the address.
    if (::sendto(s, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != ssize_t(sizeof frame)) {
        qWarning().noquote() << QStringLiteral("ARP probe on %1 not sent: %2")
                                    .arg(QString::fromLocal8Bit(interfaceName), QString::fromLocal8Bit(strerror(errno)));
        ::close(s);
        return kArpFailed;
    }
    // If nothing answers until waitMs ends, nobody claimed the address; each branch below can only
    // change this to in use or failed.
    int result = kArpFree;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < waitMs) {
        pollfd p{s, POLLIN, 0};
        // Poll waits only for the time still left, so retried EINTRs and unrelated frames do not
        // stretch the total past waitMs; with waitMs 1000 and 700 ms elapsed, the poll waits 300
        // ms.
        const int r = ::poll(&p, 1, int(qMax<qint64>(0, waitMs - waited.elapsed())));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            result = kArpFailed;
            break;
        }
        // A poll timeout ends the wait with the address still counted as free.
        if (r == 0)
            break;
        uint8_t in[60] = {};
        const ssize_t n = ::recv(s, in, sizeof in, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = kArpFailed;
            break;
        }
        const uint8_t* a = in + 14;
        // A frame counts as an answer only if it is at least 42 bytes (header plus ARP body),
        // carries ARP, has operation 2 (reply), is addressed to our MAC and comes from the probed
        // IP. Any other frame, such as another host's request, is dropped and the wait goes on.
        if (n >= 42 && in[12] == 0x08 && in[13] == 0x06 && a[6] == 0 && a[7] == 2
            && std::memcmp(a + 18, senderMac, 6) == 0 && std::memcmp(a + 14, &target, 4) == 0) {
            result = kArpInUse;
            break;
        }
    }
    ::close(s);
    return result;
}

bool GetIpFromString(const char* text, uint8_t out[4])
{
    int a[4];
    char tail = 0;
    if (!text || std::sscanf(text, "%d.%d.%d.%d%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4)
        return false;
    for (int v : a)
        if (v < 0 || v > 255)
            return false;
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(a[i]);
    return true;
}

bool IsAddressValid(uint32_t interfaceAddress, uint32_t interfaceMask, uint32_t deviceAddress, uint32_t deviceMask)
{
    return (interfaceAddress & interfaceMask) == (deviceAddress & deviceMask) && deviceAddress != interfaceAddress;
}

QVector<uint32_t> RouteGateways(const QByteArray& procNetRoute, const QString& interfaceName)
{
    constexpr uint kRouteGateway = 0x2; // RTF_GATEWAY
    QVector<uint32_t> out;
    for (const QByteArray& line : procNetRoute.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // After simplified(), the fields are interface, destination, gateway and flags; the header
        // line begins with "Iface" and is skipped unless that is the name asked for.
        if (f.size() < 4 || QString::fromLocal8Bit(f[0]) != interfaceName)
            continue;
        bool gatewayRead = false, flagsRead = false;
        // The kernel prints the address as the number its network-order
        // bytes make on this machine: read back, it is those bytes again.
        const uint32_t gateway = f[2].toUInt(&gatewayRead, 16);
        const uint flags = f[3].toUInt(&flagsRead, 16);
        // Direct routes, which lack the gateway flag or have gateway 0, add nothing, and a gateway
        // used by several routes is kept once. For example, "eth0 00000000 0101A8C0 0003" has
        // flags 0x3 with the gateway bit set, and 0x0101A8C0 stored on a little-endian machine is
        // the bytes 192.168.1.1.
        if (gatewayRead && flagsRead && (flags & kRouteGateway) && gateway != 0 && !out.contains(gateway))
            out << gateway;
    }
    return out;
}

FreeAddress ChooseFreeAddress(uint32_t host, uint32_t mask, const QVector<uint32_t>& excluded,
                              const AddressProber& probe, const std::function<uint32_t()>& random,
                              const gvcp::Deadline& deadline)
{
    const uint32_t hostBits = ~ntohl(mask);
    const uint32_t network = ntohl(host) & ~hostBits;
    // Nobody answers ARP for the network or broadcast address: they would
    // pass for free, and a camera moved there is out of reach.
    auto giveable = [&](uint32_t c) {
        const uint32_t part = ntohl(c) & hostBits;
        return part != 0 && part != hostBits && c != host && !excluded.contains(c);
    };
    if (hostBits < 256) { // a small subnet may have none left to give
        // When there are at most 255 host values, every one is checked. A /31 has hostBits 1 and a
        // /32 has hostBits 0, so the loop never runs and the result is NoHostAddress. A /30 whose
        // two hosts are the interface and an excluded gateway has none left either.
        bool any = false;
        for (uint32_t part = 1; part < hostBits && !any; ++part)
            any = giveable(htonl(network | part));
        if (!any)
            return {0, RepairFailure::NoHostAddress};
    }
    int inUse = 0;
    bool drawn = false;
    // There are five attempts, and each draws one candidate and probes it once; an attempt whose
    // 100 draws all miss still uses up an attempt.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The deadline is checked before each attempt, so a deadline that passes midway returns
        // OutOfTime even after failed or in-use probes.
        if (deadline.passed())
            return {0, RepairFailure::OutOfTime};
        uint32_t candidate = 0;
        for (int draw = 0; draw < 100 && candidate == 0; ++draw) {
            const uint32_t r = random();
            uint8_t b[4];
            for (int i = 0; i < 4; ++i)
                b[i] = uint8_t(((r >> (8 * i)) & 0xFF) % 245 + 10);
            uint32_t value;
            std::memcpy(&value, b, 4);
            // The network part comes from host and the host part from the drawn bytes; on a /16,
            // both of the last two bytes come from the draw.
            const uint32_t c = (host & mask) | (value & ~mask);
            if (giveable(c))
                candidate = c;
        }
        if (candidate == 0)
            continue;
        drawn = true;
        // Only an address nobody answered for is free; a failed probe is not.
        const int answer = probe(candidate);
        if (answer == kArpFree)
            return {candidate, RepairFailure::None};
        if (answer == kArpInUse)
            ++inUse;
    }
    // If no attempt drew a giveable address, the subnet counts as having none to give. Otherwise
    // any in-use answer gives AllInUse, and only probes that all failed give ProbeFailed.
    if (!drawn)
        return {0, RepairFailure::NoHostAddress};
    return {0, inUse > 0 ? RepairFailure::AllInUse : RepairFailure::ProbeFailed};
}

// ---------------------------------------------------------------- CIpConfig

CIpConfig::CIpConfig() : deviceRecords(kMaxRecords), deviceInterface(kMaxRecords, 0)
{
    // The table is zeroed so that names stay terminated and MACs read as zero until
    // DeviceEnumeInit fills the first interfaceCount entries.
    std::memset(interfaces, 0, sizeof interfaces);
}

CIpConfig::~CIpConfig()
{
    // All receive threads end together, not one after the other.
    for (auto& d : discoveries)
        if (d)
            d->requestStop();
}

// This is true only when at least one usable IPv4 interface was found.
bool CIpConfig::Init() { return DeviceEnumeInit() > 0; }

int CIpConfig::DeviceEnumeInit()
{
    // The earlier table and discovery objects are dropped, so each call rebuilds everything from
    // the interfaces present now.
    interfaceCount = 0;
    for (auto& d : discoveries)
        d.reset();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0 || !list)
        return 0;
    // Once kMaxInterfaces interfaces have been accepted, the remaining entries are ignored.
    for (ifaddrs* it = list; it && interfaceCount < kMaxInterfaces; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_netmask)
            continue;
        // The entry is filled in the next free slot but counted only if accepted below, so a
        // rejected entry is overwritten by the next one.
        InterfaceEntry& e = interfaces[interfaceCount];
        std::memset(&e, 0, sizeof e);
        std::strncpy(e.name, it->ifa_name, sizeof e.name - 1);
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s >= 0) {
            ifreq rq{};
            std::strncpy(rq.ifr_name, it->ifa_name, IFNAMSIZ - 1);
            // SIOCGIFHWADDR reads the interface's hardware address; if it fails, the MAC stays all
            // zero.
            if (::ioctl(s, SIOCGIFHWADDR, &rq) == 0)
                std::memcpy(e.mac, rq.ifr_hwaddr.sa_data, 6);
            ::close(s);
        }
        const in_addr addr = reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr;
        const in_addr mask = reinterpret_cast<sockaddr_in*>(it->ifa_netmask)->sin_addr;
        std::memcpy(e.address, &addr.s_addr, 4);
        std::memcpy(e.mask, &mask.s_addr, 4);
        const uint32_t host = ntohl(addr.s_addr);
        if (e.address[0] != 0 && e.address[0] != 255 && host != 0x7F000001u && host != 0xE0000001u)
            ++interfaceCount;
    }
    freeifaddrs(list);
    // An unreadable route file gives an empty text, and then no interface has gateways to exclude.
    QFile routes(platform::sysPath(QStringLiteral("/proc/net/route")));
    const QByteArray routeText = routes.open(QIODevice::ReadOnly) ? routes.readAll() : QByteArray();
    for (int i = 0; i < interfaceCount; ++i)
        interfaceGateways[i] = RouteGateways(routeText, QString::fromLocal8Bit(interfaces[i].name));
    for (int i = 0; i < interfaceCount; ++i) {
        uint32_t a;
        std::memcpy(&a, interfaces[i].address, 4);
        // Each accepted interface gets one discovery object at the same index as in interfaces[],
        // given the interface address in host order.
        discoveries[i] = std::make_unique<CGevDiscovery>("F622", ntohl(a), false);
    }
    return interfaceCount;
}

int CIpConfig::GetDeviceList(gvcp::DiscoveryRecord* out, int* interfaceOfRecord, int capacity)
{
    // Discovery goes out on every interface before a single wait, so answers from all interfaces
    // collect during the same wait.
    for (int i = 0; i < interfaceCount; ++i)
        discoveries[i]->SendDiscovery();
    // The sleep length is whatever the shared deadline grants for a 200 ms wait.
    QThread::msleep(ulong(deadline.remainingMs(200)));
    int total = 0;
    // Records are appended interface by interface, and interfaceOfRecord runs parallel to out, so
    // record k came from interfaces[interfaceOfRecord[k]]. Once capacity is reached, later
    // interfaces are not read.
    for (int i = 0; i < interfaceCount && total < capacity; ++i) {
        const int n = discoveries[i]->GetDiscoveryList(out + total, capacity - total);
        for (int k = 0; k < n; ++k)
            interfaceOfRecord[total + k] = i;
        total += n;
    }
    return total;
}

int CIpConfig::RefreshDevList()
{
    // This replaces the earlier list; the device indexes used by the other methods refer to it and
    // can change with each refresh.
    deviceRecordCount = GetDeviceList(deviceRecords.data(), deviceInterface.data(), kMaxRecords);
    return deviceRecordCount;
}

bool CIpConfig::IsDevIPValid(int device) const
{
    // An index outside the last refresh counts as not valid.
    if (device < 0 || device >= deviceRecordCount)
        return false;
    const InterfaceEntry& e = interfaces[deviceInterface[size_t(device)]];
    uint32_t a, m;
    std::memcpy(&a, e.address, 4);
    std::memcpy(&m, e.mask, 4);
    const gvcp::DiscoveryRecord& r = deviceRecords[size_t(device)];
    return IsAddressValid(a, m, r.ip(), r.mask());
}

bool CIpConfig::forceAddress(int device, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    // There is no range check here; both callers check device before calling.
    const InterfaceEntry& e = interfaces[deviceInterface[size_t(device)]];
    uint32_t a;
    std::memcpy(&a, e.address, 4);
    // The address is set before sending, so a failure still reports which address was offered.
    lastOffered = ip;
    // Each call makes a new force-IP object that sends from the camera's interface address (host
    // order) and is bounded by the shared deadline.
    forceIp = std::make_unique<CGevForceIp>(ntohl(a));
    forceIp->setDeadline(deadline);
    if (forceIp->GevSetForceIpCustom(deviceRecords[size_t(device)].mac(), ip, mask, gateway, 0, 1, true))
        return true;
    // The outcome is mapped to a RepairFailure. The camera's status is kept only for a refusal,
    // and any other outcome counts as no acknowledgement.
    switch (forceIp->lastOutcome()) {
    case gvcp::ForceIpOutcome::Refused:
        lastFailure = RepairFailure::Refused;
        lastStatus = forceIp->lastStatus();
        break;
    case gvcp::ForceIpOutcome::SendFailed:
        lastFailure = RepairFailure::SendFailed;
        break;
    case gvcp::ForceIpOutcome::OutOfTime:
        lastFailure = RepairFailure::OutOfTime;
        break;
    default:
        lastFailure = RepairFailure::NoAcknowledgement;
        break;
    }
    return false;
}

bool CIpConfig::AutoSetIpAddr(int device)
{
    // The previous outcome is cleared so these fields describe only this call, even when it
    // returns early.
    lastFailure = RepairFailure::None;
    lastOffered = 0;
    lastStatus = 0;
    if (device < 0 || device >= deviceRecordCount)
        return false;
    const int at = deviceInterface[size_t(device)];
    const InterfaceEntry& e = interfaces[at];
    uint32_t host, mask;
    std::memcpy(&host, e.address, 4);
    std::memcpy(&mask, e.mask, 4);
    // The generator is seeded from the monotonic clock, so repeated repairs draw different
    // candidates.
    std::minstd_rand rng(uint32_t(platform::Clock::instance().monotonicMs()));
    constexpr int kProbeMs = 1000;
    // A probe starts only while its whole wait fits before the deadline: a
    // shorter wait would call an address free that answers a little late.
    const FreeAddress chosen = ChooseFreeAddress(
        host, mask, interfaceGateways[at], [&](uint32_t c) { return prober(c, host, e.mac, e.name, kProbeMs); },
        [&] { return uint32_t(rng()) ^ (uint32_t(rng()) << 16); }, deadline.before(kProbeMs));
    // Never move a camera onto an address that may belong to someone else.
    if (chosen.address == 0) {
        // This is the reason from ChooseFreeAddress; lastOffered stays 0 because no address was
        // sent.
        lastFailure = chosen.failure;
        return false;
    }
    // The camera gets the interface's own mask and gateway 0.
    return forceAddress(device, chosen.address, mask, 0);
}

bool CIpConfig::SetIpAddr(int device, const char* ip, const char* mask, const char* gateway)
{
    lastFailure = RepairFailure::None;
    lastOffered = 0;
    lastStatus = 0;
    uint8_t a[4], m[4], g[4];
    // Unparsable text or a device outside the list fails with lastFailure still None.
    if (device < 0 || device >= deviceRecordCount || !GetIpFromString(ip, a) || !GetIpFromString(mask, m)
        || !GetIpFromString(gateway, g))
        return false;
    uint32_t ia, im, ig;
    // The parsed bytes are in dotted order, so copying them gives the network-order values that
    // forceAddress expects.
    std::memcpy(&ia, a, 4);
    std::memcpy(&im, m, 4);
    std::memcpy(&ig, g, 4);
    return forceAddress(device, ia, im, ig);
}

bool CIpConfig::GetDevInfo(int device, MV_GE_DEV_INF_* out) const
{
    if (device < 0 || device >= deviceRecordCount || !out)
        return false;
    const gvcp::DiscoveryRecord& r = deviceRecords[size_t(device)];
    // Zeroing first and copying at most 63 bytes into each 64-byte field keeps every field
    // terminated.
    std::memset(out, 0, sizeof *out);
    // The value's bytes are printed in memory order, which for a network-order address is dotted
    // order.
    auto dotted = [](char* dst, uint32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        std::snprintf(dst, 64, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    };
    dotted(out->ip, r.ip());
    dotted(out->mask, r.mask());
    dotted(out->gateway, r.gateway());
    const uint8_t* m = r.mac();
    std::snprintf(out->mac, 64, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    // The texts are cut to 35, 31 and 15 characters before copying.
    std::strncpy(out->deviceText, r.deviceText().left(35).constData(), 63);
    std::strncpy(out->model, r.model().left(31).constData(), 63);
    std::strncpy(out->serial, r.serial().left(15).constData(), 63);
    std::strncpy(out->linkSpeed, r.linkSpeed(), 63);
    std::strncpy(out->state, r.idle() ? "IDLE" : "BUSY", 63);
    return true;
}

QStringList CIpConfig::interfacesWithDevices() const
{
    QStringList names;
    auto add = [&](int i) {
        const QString n = QString::fromLocal8Bit(interfaces[i].name);
        if (!names.contains(n))
            names << n;
    };
    // The interfaces of listed records come first, in record order, followed by the interfaces
    // whose discovery saw any answer; each name appears once.
    for (int i = 0; i < deviceRecordCount; ++i)
        add(deviceInterface[size_t(i)]);
    for (int i = 0; i < interfaceCount; ++i)
        if (discoveries[i] && discoveries[i]->devices.answersSeen() > 0)
            add(i);
    return names;
}

namespace {

QString dotted(uint32_t networkOrder)
{
    uint8_t b[4];
    std::memcpy(b, &networkOrder, 4);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

QString reasonText(const UnrepairedCamera& u, int deadlineMs)
{
    using namespace cameratext;
    // Each failure has its own text; NoAcknowledgement and None both fall through to the
    // no-acknowledgement text below.
    switch (u.why) {
    case RepairFailure::NoHostAddress:
        return LanStr(kRepairNoHostAddress);
    case RepairFailure::AllInUse:
        return LanStr(kRepairAllInUse);
    case RepairFailure::ProbeFailed:
        return LanStr(kRepairProbeFailed);
    case RepairFailure::OutOfTime:
        // The deadline is shown in seconds with three significant digits, so 15000 ms gives "15"
        // and 2500 gives "2.5".
        return LanStr(kRepairOutOfTime).arg(QString::number(deadlineMs / 1000.0, 'g', 3));
    case RepairFailure::Refused:
        // A refusal status is shown as four hex digits (0x8006 stays "0x8006"), while the library
        // status below takes eight, so -1 gives "0xffffffff".
        return LanStr(kRepairRefused).arg(u.newAddress, QStringLiteral("0x%1").arg(u.status, 4, 16, QLatin1Char('0')));
    case RepairFailure::SendFailed:
        return LanStr(kRepairNotSent).arg(u.newAddress);
    case RepairFailure::LibraryFailed:
        return LanStr(kRepairLibraryFailed).arg(u.newAddress, QStringLiteral("0x%1").arg(uint(u.status), 8, 16, QLatin1Char('0')));
    case RepairFailure::NoAcknowledgement:
    case RepairFailure::None:
        break;
    }
    return LanStr(kRepairNoAcknowledgement).arg(u.newAddress);
}

} // namespace

QStringList RepairRecords(const RepairReport& report)
{
    using namespace cameratext;
    constexpr int kNamed = 8; // as many as the system has camera slots
    QStringList out;
    // The records come in this order: failure, unfinished, moved, not answering, left behind.
    if (!report.failure.isEmpty()) {
        qWarning().noquote() << "GigE address repair failed:" << report.failure;
        out << LanStr(kRepairFailed).arg(systemcause::text(report.failure));
    }
    if (report.unfinished)
        out << LanStr(kRepairUnfinished).arg(QString::number(report.deadlineMs / 1000.0, 'g', 3));
    // At most eight moved cameras are named; with 11 moved, 8 lines follow and one more line says
    // 3 more.
    const int moved = qMin(int(report.moved.size()), kNamed);
    for (int i = 0; i < moved; ++i) {
        const MovedCamera& m = report.moved[i];
        out << LanStr(kRepairMoved).arg(m.camera, m.interfaceName, m.oldAddress, m.newAddress);
    }
    if (report.moved.size() > moved)
        out << LanStr(kRepairMoreMoved).arg(report.moved.size() - moved);
    // Cameras that did not answer at their new address are all listed, with no cap.
    for (const MovedCamera& m : report.notAnswering)
        out << LanStr(kRepairNotAnswering)
                   .arg(m.camera, m.interfaceName, m.newAddress, QString::number(report.deadlineMs / 1000.0, 'g', 3));
    const int named = qMin(int(report.unrepaired.size()), kNamed);
    for (int i = 0; i < named; ++i) {
        const UnrepairedCamera& u = report.unrepaired[i];
        out << LanStr(kRepairLeft).arg(u.mac, u.address, u.interfaceName, reasonText(u, report.deadlineMs));
    }
    if (report.unrepaired.size() > named)
        out << LanStr(kRepairMoreLeft).arg(report.unrepaired.size() - named);
    return out;
}

RepairReport RepairCameraAddresses(int deadlineMs)
{
    RepairReport report;
    report.deadlineMs = deadlineMs;
    auto config = std::make_unique<CIpConfig>();
    config->deadline = gvcp::Deadline::in(deadlineMs);
    if (!config->Init())
        return report; // -1: no usable interface
    const int listed = config->RefreshDevList();
    // The interfaces are taken right after discovery, before any repair, from both the records and
    // every discovery's answers.
    report.interfaces = config->interfacesWithDevices();
    report.result = 0;
    // Cameras already reachable from their interface are left alone, and every other camera gets
    // one AutoSetIpAddr try.
    for (int i = 0; i < listed; ++i) {
        if (config->IsDevIPValid(i))
            continue;
        MV_GE_DEV_INF_ info;
        // The info is read before the repair, so the report keeps the camera's old address.
        config->GetDevInfo(i, &info);
        if (config->AutoSetIpAddr(i)) {
            ++report.result;
            report.moved << MovedCamera{QString::fromLatin1(info.mac),
                                        QString::fromLocal8Bit(config->interfaces[config->deviceInterface[size_t(i)]].name),
                                        QString::fromLatin1(info.ip), dotted(config->lastOffered)};
            continue;
        }
        UnrepairedCamera u;
        u.mac = QString::fromLatin1(info.mac);
        u.address = QString::fromLatin1(info.ip);
        u.interfaceName = QString::fromLocal8Bit(config->interfaces[config->deviceInterface[size_t(i)]].name);
        u.why = config->lastFailure;
        u.newAddress = config->lastOffered ? dotted(config->lastOffered) : QString();
        u.status = config->lastStatus;
        report.unrepaired << u;
    }
    // config is destroyed on return, which asks every discovery to stop.
    return report;
}

int RepairAllCameraIP()
{
    // The interfaces are passed on even when no camera was moved.
    const RepairReport report = RepairCameraAddresses(kRepairDeadlineMs);
    addCameraInterfaces(report.interfaces);
    return report.result;
}

QStringList DiscoverCameraInterfaces()
{
    // This uses the same setup and discovery round as a repair but changes no address.
    auto config = std::make_unique<CIpConfig>();
    config->deadline = gvcp::Deadline::in(kRepairDeadlineMs);
    if (!config->Init())
        return {};
    config->RefreshDevList();
    return config->interfacesWithDevices();
}
