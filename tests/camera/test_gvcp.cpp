// GigE Vision discovery and force-IP: datagrams byte by byte, the listing
// rules, the address candidates, and real exchanges with a fake camera inside
// network namespaces the test makes.
#include "camerafixture.h"
#include "netns.h"

#include "cameradriver/gvcp.h"
#include "cameradriver/ipconfig.h"
#include "params/lanstr.h"
#include "platform/clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <thread>

namespace {

// A fixed MAC shared by the helpers and tests. The fake camera answers a force-IP only when the
// command carries these six bytes, and the discovery listing tests compare against it.
const uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Turns dotted text into an IPv4 address in the byte order `inet_pton` stores, so the result can
// be copied straight into datagrams and `sockaddr_in`. Text that does not parse leaves the
// zero-initialised address, so the result is 0.
uint32_t ip4(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr; // network order
}

// Space-separated lower-case hex, so a failed comparison shows the differing bytes one by one.
QByteArray hex(const QByteArray& d) { return d.toHex(' '); }

// A 256-byte discovery answer of a camera.
QByteArray discoveryAnswer(uint16_t ackId, const uint8_t mac[6], const char* ip, const char* mask,
                           const char* prefix = "F622", uint16_t status = 0)
{
    // Builds the whole 256-byte answer as zeros, then writes only the fields the listing and
    // description code read. Status goes in bytes 0-1 and the answer kind in byte 3; ListingRules
    // shows that changing byte 3 gets the answer refused. Bytes 4-5 hold 248, the length after the
    // 8-byte header, and the acknowledgement id goes in bytes 6-7. The MAC sits at 18, the address
    // at 44, the mask at 60 and the model at 112. The maker prefix sits at 176, the device text at
    // 188 and the serial at 224. The gateway field stays zero.
    QByteArray d(256, '\0');
    d[0] = char(status >> 8);
    d[1] = char(status & 0xFF);
    d[3] = 0x03;
    d[4] = 0x00;
    d[5] = char(248);
    d[6] = char(ackId >> 8);
    d[7] = char(ackId & 0xFF);
    std::memcpy(d.data() + 18, mac, 6);
    const uint32_t a = ip4(ip), m = ip4(mask);
    std::memcpy(d.data() + 44, &a, 4);
    std::memcpy(d.data() + 60, &m, 4);
    std::memcpy(d.data() + 112, "CAM-MODEL-X", 11);
    std::memcpy(d.data() + 176, prefix, strlen(prefix));
    d[184] = 'I';
    d[185] = 'C';
    std::memcpy(d.data() + 188, "device text", 11);
    std::memcpy(d.data() + 224, "SN12345678", 10);
    return d;
}

} // namespace

TEST(Gvcp, DatagramsByteForByte)
{
    // The last two bytes carry the request id, 1 here.
    EXPECT_EQ(hex(gvcp::discoveryCommand(1)), QByteArray("42 11 00 02 00 00 00 01"));

    // The 0x1234 id shows up in the last two header bytes of the expected datagram. The MAC starts
    // at byte 8, the address at 14 and the mask at 18, and every other byte is zero apart from
    // byte 27.
    const QByteArray v = gvcp::vendorForceIpCommand(0x1234, kMac, ip4("192.168.1.77"), ip4("255.255.255.0"), 0, 0, 1, true);
    ASSERT_EQ(v.size(), 64);
    QByteArray want(64, '\0');
    want.replace(0, 8, QByteArray::fromHex("4211f00800381234"));
    want.replace(8, 6, QByteArray(reinterpret_cast<const char*>(kMac), 6));
    want.replace(14, 4, QByteArray::fromHex("c0a8014d"));
    want.replace(18, 4, QByteArray::fromHex("ffffff00"));
    want[27] = 1;
    EXPECT_EQ(hex(v), hex(want));
    // Without an acknowledgement only the broadcast flag.
    EXPECT_EQ(uint8_t(gvcp::vendorForceIpCommand(1, kMac, 0, 0, 0, 0, 1, false)[1]), 0x10);

    // The standard force-IP layout differs from the vendor one: the MAC sits at 10, the address at
    // 28, the mask at 44 and the gateway at 60.
    const QByteArray s = gvcp::forceIpCommand(7, kMac, ip4("10.0.0.9"), ip4("255.0.0.0"), ip4("10.0.0.1"), true);
    ASSERT_EQ(s.size(), 64);
    EXPECT_EQ(hex(s.left(8)), QByteArray("42 11 00 04 00 38 00 07"));
    EXPECT_EQ(s.mid(10, 6), QByteArray(reinterpret_cast<const char*>(kMac), 6));
    EXPECT_EQ(hex(s.mid(28, 4)), QByteArray("0a 00 00 09"));
    EXPECT_EQ(hex(s.mid(44, 4)), QByteArray("ff 00 00 00"));
    EXPECT_EQ(hex(s.mid(60, 4)), QByteArray("0a 00 00 01"));
    // Zeroes the header and every field already checked. If any other byte were set, the copy
    // would no longer equal 64 zero bytes.
    QByteArray rest = s;
    for (auto [at, n] : {std::pair{0, 8}, {10, 6}, {28, 4}, {44, 4}, {60, 4}})
        rest.replace(at, n, QByteArray(n, '\0'));
    EXPECT_EQ(rest, QByteArray(64, '\0')); // nothing else is set

    // A parsed acknowledgement exposes status from bytes 0-1, the answer code from bytes 2-3 and
    // the id from bytes 6-7. Bytes 4-5 are not checked here.
    gvcp::AckHeader h{};
    const QByteArray ack = QByteArray::fromHex("8001f009000012ab");
    ASSERT_TRUE(gvcp::parseAck(reinterpret_cast<const uint8_t*>(ack.constData()), ack.size(), &h));
    EXPECT_EQ(h.status, 0x8001);
    EXPECT_EQ(h.answer, 0xF009);
    EXPECT_EQ(h.ackId, 0x12AB);
    // Seven bytes are one short of the 8-byte header, so the parse fails.
    EXPECT_FALSE(gvcp::parseAck(reinterpret_cast<const uint8_t*>(ack.constData()), 7, &h));
}

TEST(Gvcp, ListingRules)
{
    // The list keeps only answers whose prefix field matches the one given here.
    gvcp::DeviceList list("F622");
    auto offer = [&](const QByteArray& d, uint32_t now) {
        return list.offer(reinterpret_cast<const uint8_t*>(d.constData()), d.size(), now);
    };
    // Differs from kMac in its last byte only, so it names a separate camera.
    const uint8_t other[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x66};
    // The first offer is at time 0 with a nonzero status byte. It is still listed, so the status
    // is ignored.
    EXPECT_TRUE(offer(discoveryAnswer(1, kMac, "10.0.0.7", "255.255.255.0", "F622", 0x8005), 0)); // status not looked at
    EXPECT_TRUE(offer(discoveryAnswer(1, kMac, "10.0.0.7", "255.255.255.0"), 10));                // same camera: refreshed
    EXPECT_TRUE(offer(discoveryAnswer(1, kMac, "10.0.0.8", "255.255.255.0"), 20));                // new address: listed again
    EXPECT_FALSE(offer(discoveryAnswer(1, other, "10.0.0.9", "255.255.255.0", "ABCD"), 30));      // foreign maker
    EXPECT_FALSE(offer(discoveryAnswer(1, other, "10.0.0.9", "255.255.255.0").left(255), 30));     // not complete
    QByteArray wrongAnswer = discoveryAnswer(1, other, "10.0.0.9", "255.255.255.0");
    wrongAnswer[3] = 0x05;
    EXPECT_FALSE(offer(wrongAnswer, 30));
    // Two entries result: kMac at .7, refreshed at 10 ms, and kMac at .8, added at 20 ms. The
    // foreign, truncated and wrong-kind answers add nothing.
    EXPECT_EQ(list.validCount(), 2);
    // Every complete answer tells a camera is there, whoever made it.
    EXPECT_EQ(list.answersSeen(), 4);

    // `copyValid` returns entries in the order they were first listed, which lets index 0 and
    // index 1 be checked by address.
    gvcp::DiscoveryRecord r[gvcp::kMaxDevices];
    ASSERT_EQ(list.copyValid(r, gvcp::kMaxDevices), 2);
    EXPECT_EQ(r[0].ip(), ip4("10.0.0.7"));
    EXPECT_EQ(r[1].ip(), ip4("10.0.0.8"));
    EXPECT_EQ(r[0].model(), QByteArray("CAM-MODEL-X"));
    EXPECT_STREQ(r[0].linkSpeed(), "1000M");

    // Last seen at 10 and 20 ms: both count up to 3000 ms later, then the first expires.
    list.expire(3010);
    EXPECT_EQ(list.validCount(), 2);
    list.expire(3011);
    EXPECT_EQ(list.validCount(), 1);

    // The 251st device is dropped; the list still works afterwards.
    list.clear();
    // The last two MAC bytes come from i, so every one of the 251 answers names a different
    // camera.
    for (int i = 0; i < 251; ++i) {
        uint8_t mac[6] = {1, 2, 3, 4, uint8_t(i >> 8), uint8_t(i)};
        offer(discoveryAnswer(1, mac, "10.0.0.7", "255.255.255.0"), 0);
    }
    EXPECT_EQ(list.validCount(), 250);
    // With the list full, even a new MAC is refused rather than replacing an entry.
    EXPECT_TRUE(offer(discoveryAnswer(1, kMac, "10.0.0.7", "255.255.255.0"), 0) == false);
    EXPECT_EQ(list.copyValid(r, gvcp::kMaxDevices), 250);
}

TEST(Gvcp, DeviceDescriptionTexts)
{
    // The record is copied straight into the configuration's device table, so no network is
    // involved. `GetDevInfo` formats the stored bytes into text fields.
    CIpConfig config;
    const QByteArray d = discoveryAnswer(1, kMac, "192.168.5.7", "255.255.0.0");
    std::memcpy(config.deviceRecords[0].bytes, d.constData(), 256);
    config.deviceRecordCount = 1;
    MV_GE_DEV_INF_ info;
    ASSERT_TRUE(config.GetDevInfo(0, &info));
    EXPECT_STREQ(info.ip, "192.168.5.7");
    EXPECT_STREQ(info.mask, "255.255.0.0");
    // The answer leaves the gateway bytes zero, which shows as 0.0.0.0. The MAC is printed with
    // dashes.
    EXPECT_STREQ(info.gateway, "0.0.0.0");
    EXPECT_STREQ(info.mac, "00-11-22-33-44-55");
    EXPECT_STREQ(info.model, "CAM-MODEL-X");
    EXPECT_STREQ(info.serial, "SN12345678");
    EXPECT_STREQ(info.deviceText, "device text");
    EXPECT_STREQ(info.linkSpeed, "1000M");
    EXPECT_STREQ(info.state, "IDLE");
    // Only one record is held, so index 1 and the negative index are both refused.
    EXPECT_FALSE(config.GetDevInfo(1, &info));
    EXPECT_FALSE(config.IsDevIPValid(1));
    EXPECT_FALSE(config.AutoSetIpAddr(-1));
}

TEST(Gvcp, AddressTextsAndValidity)
{
    uint8_t b[4];
    EXPECT_TRUE(GetIpFromString("192.168.1.254", b));
    EXPECT_EQ(b[3], 254);
    // Rejected in turn: too few parts, a part above 255, a sign, letters, trailing characters, and
    // empty text.
    for (const char* bad : {"192.168.1", "256.1.1.1", "1.2.3.-4", "a.b.c.d", "1.2.3.4x", ""})
        EXPECT_FALSE(GetIpFromString(bad, b)) << bad;

    struct Row {
        const char *ifAddr, *ifMask, *devAddr, *devMask;
        bool valid;
    };
    const Row rows[] = {
        {"10.0.0.5", "255.255.255.0", "10.0.0.9", "255.255.255.0", true},
        {"10.0.0.5", "255.255.255.0", "10.0.0.5", "255.255.255.0", false}, // the interface's own address
        {"10.0.0.5", "255.255.255.0", "10.0.0.9", "255.255.0.0", true},    // other mask, same masked network
        {"10.0.0.5", "255.255.0.0", "10.0.1.9", "255.255.0.0", true},
        {"10.0.0.5", "255.255.255.0", "192.168.5.7", "255.255.255.0", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsAddressValid(ip4(r.ifAddr), ip4(r.ifMask), ip4(r.devAddr), ip4(r.devMask)), r.valid)
            << r.devAddr << '/' << r.devMask;
}

TEST(Gvcp, FreeAddressesAreHostAddressesOfTheSubnetButNeverTheHostsOrItsGateways)
{
    struct Row {
        const char *host, *mask, *gateway;
        int giveable; // host addresses left to give; -1: the /24 draw of .10 to .254
    };
    // Worked counts: a /25 has 126 host addresses, .129 to .254, and removing the host .130 and
    // the gateway .129 leaves 124. A /30 has .5 and .6, so the host leaves .6, and naming .6 as
    // gateway leaves nothing. A /31 or /32 has no host address at all.
    const Row rows[] = {
        {"10.0.0.5", "255.255.255.0", "10.0.0.1", -1},
        {"10.0.0.130", "255.255.255.128", "10.0.0.129", 124}, // /25: .129 to .254 less host and gateway
        {"10.0.0.70", "255.255.255.192", "10.0.0.65", 60},
        {"10.0.0.37", "255.255.255.224", "10.0.0.33", 28},
        {"10.0.0.20", "255.255.255.240", "10.0.0.17", 12},
        {"10.0.0.10", "255.255.255.248", "10.0.0.9", 4},
        {"10.0.0.5", "255.255.255.252", nullptr, 1},    // /30: .6 only
        {"10.0.0.5", "255.255.255.252", "10.0.0.6", 0}, // /30 with its gateway: nothing left
        {"10.0.0.4", "255.255.255.254", nullptr, 0},
        {"10.0.0.4", "255.255.255.255", nullptr, 0},
    };
    // A fixed seed makes the 2000 draws per row repeat from run to run, so the count of distinct
    // addresses is stable.
    std::mt19937 rng(7);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.host) + "/" + r.mask);
        const uint32_t host = ip4(r.host), mask = ip4(r.mask);
        QVector<uint32_t> gateways;
        if (r.gateway)
            gateways << ip4(r.gateway);
        // Converted to host order so the range checks below compare addresses numerically.
        const uint32_t network = ntohl(host & mask), broadcast = ntohl(host | ~mask);
        std::set<uint32_t> seen;
        for (int i = 0; i < 2000; ++i) {
            int probes = 0;
            // The prober counts its calls and always reports the address free, so each call must
            // draw one acceptable address and probe it exactly once.
            const FreeAddress f = ChooseFreeAddress(
                host, mask, gateways, [&](uint32_t) { return ++probes, kArpFree; }, [&] { return uint32_t(rng()); });
            // With nothing to give, the choice fails before any probe is made. One attempt proves
            // this, so the row's loop stops.
            if (r.giveable == 0) {
                EXPECT_EQ(f.address, 0u);
                EXPECT_EQ(f.failure, RepairFailure::NoHostAddress);
                EXPECT_EQ(probes, 0);
                break;
            }
            ASSERT_EQ(probes, 1);
            const uint32_t a = ntohl(f.address);
            ASSERT_GT(a, network);
            ASSERT_LT(a, broadcast);
            ASSERT_NE(f.address, host);
            ASSERT_FALSE(gateways.contains(f.address));
            seen.insert(a);
        }
        if (r.giveable > 0)
            EXPECT_EQ(int(seen.size()), r.giveable) << "every host address left can be drawn";
        if (r.giveable < 0) {
            // For the /24 row, the draws must reach both ends of the .10 to .254 range, and
            // nothing outside it.
            EXPECT_EQ(*seen.begin() & 0xFF, 10u);
            EXPECT_EQ(*seen.rbegin() & 0xFF, 254u);
        }
    }
}

TEST(Gvcp, OnlyAnAddressNobodyAnsweredForIsFree)
{
    const uint32_t host = ip4("10.0.0.5"), mask = ip4("255.255.255.0");
    std::mt19937 rng(7);
    auto draw = [&] { return uint32_t(rng()); };
    struct Case {
        const char* name;
        std::function<int(int probe)> answer; // by probe number from 1
        int probes;
        RepairFailure failure;
    };
    // At most five addresses are probed per choice. Any in-use answer makes the failure AllInUse,
    // even when the other probes failed, as the last case shows. Only five failed probes give
    // ProbeFailed.
    const Case cases[] = {
        {"four in use, the fifth free", [](int n) { return n == 5 ? kArpFree : kArpInUse; }, 5, RepairFailure::None},
        {"all five in use", [](int) { return kArpInUse; }, 5, RepairFailure::AllInUse},
        {"no probe could be made", [](int) { return kArpFailed; }, 5, RepairFailure::ProbeFailed},
        {"failed probes among used ones", [](int n) { return n % 2 ? kArpFailed : kArpInUse; }, 5,
         RepairFailure::AllInUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int probes = 0;
        const FreeAddress f = ChooseFreeAddress(host, mask, {}, [&](uint32_t) { return c.answer(++probes); }, draw);
        EXPECT_EQ(probes, c.probes);
        EXPECT_EQ(f.failure, c.failure);
        // An address is returned exactly when the failure is None.
        EXPECT_EQ(f.address != 0, c.failure == RepairFailure::None);
    }
    // Draws that only ever give the host's own address are never probed.
    int probes = 0;
    // The draw returns the same value every time, so no acceptable address is ever found. The
    // probe counter stays at 0, which the deadline check below relies on.
    EXPECT_EQ(ChooseFreeAddress(ip4("10.0.0.20"), mask, {}, [&](uint32_t) { return ++probes, kArpFree; },
                                [] { return uint32_t(10) << 24; })
                  .failure,
              RepairFailure::NoHostAddress);
    // Past the deadline no probe starts.
    const FreeAddress late =
        ChooseFreeAddress(host, mask, {}, [&](uint32_t) { return ++probes, kArpFree; }, draw, gvcp::Deadline::in(0));
    // A deadline of 0 ms has already passed before the first probe, so the result is OutOfTime and
    // the counter is still 0.
    EXPECT_EQ(late.failure, RepairFailure::OutOfTime);
    EXPECT_EQ(probes, 0);
}

// The repair's one deadline and the ARP probe's second: a probe starts only
// while its whole wait fits before the deadline (a shorter one would call an
// address free that answers a little late). The probes here get their
// answer late in their wait, in the test's own time.
TEST(Gvcp, AProbeStartsOnlyWhileItsWholeWaitFitsBeforeTheDeadline)
{
    // Both the deadline and the prober's clock checks read this clock, and only the prober moves
    // it.
    platform::ManualClock clock;
    platform::Clock::setInstance(&clock);
    struct Case {
        qint64 deadlineMs;
        int probes;
        RepairFailure failure;
    } cases[] = {
        {500, 0, RepairFailure::OutOfTime},
        {2500, 2, RepairFailure::OutOfTime},
        {10000, 5, RepairFailure::AllInUse},
    };
    // Traced with a probe wait of one second and 900 ms per answer. At 500 ms no wait fits. At
    // 2500 ms probes start at 0 and 900, and the one at 1800 would end at 2800, so there are two.
    // At 10000 ms the five-probe limit is reached first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deadlineMs);
        // One camera of a foreign subnet on the one interface.
        CIpConfig config;
        InterfaceEntry& e = config.interfaces[0];
        std::strcpy(e.name, "va");
        const uint8_t address[4] = {10, 77, 0, 1}, mask[4] = {255, 255, 255, 0};
        std::memcpy(e.address, address, 4);
        std::memcpy(e.mask, mask, 4);
        config.interfaceCount = 1;
        const QByteArray d = discoveryAnswer(1, kMac, "192.168.5.7", "255.255.255.0");
        std::memcpy(config.deviceRecords[0].bytes, d.constData(), 256);
        config.deviceInterface[0] = 0;
        config.deviceRecordCount = 1;
        // The clock is never reset between cases, so each deadline is taken from the clock's
        // current time.
        const qint64 deadline = clock.monotonicMs() + c.deadlineMs;
        config.deadline = gvcp::Deadline::in(c.deadlineMs);
        int probes = 0;
        // Checks that the probe's whole wait ends by the deadline, then spends 900 ms of test time
        // and reports the address in use.
        config.prober = [&](uint32_t, uint32_t, const uint8_t*, const char*, int waitMs) {
            ++probes;
            EXPECT_LE(clock.monotonicMs() + waitMs, deadline) << "probe " << probes << " would outlast the deadline";
            clock.advanceMs(900); // answered late in its second
            return kArpInUse;
        };
        EXPECT_FALSE(config.AutoSetIpAddr(0));
        EXPECT_EQ(probes, c.probes);
        EXPECT_EQ(config.lastFailure, c.failure);
        EXPECT_EQ(config.lastOffered, 0u) << "no camera moved";
    }
    platform::Clock::setInstance(nullptr);
}

TEST(Gvcp, GatewaysOfTheInterfacesRoutes)
{
    // The routing text is laid out as Linux's route table: hexadecimal addresses written as
    // host-order words, so 0101A8C0 reads as 192.168.1.1. Rows whose gateway is 00000000 add
    // nothing.
    const QByteArray routes = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                              "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                              "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                              "eth0\t0000100A\tFE01A8C0\t0003\t0\t0\t100\t0000FFFF\t0\t0\t0\n"
                              "eth1\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    // Both gateways of eth0 come back, in row order, and none of eth1's.
    EXPECT_EQ(RouteGateways(routes, "eth0"), (QVector<uint32_t>{ip4("192.168.1.1"), ip4("192.168.1.254")}));
    EXPECT_EQ(RouteGateways(routes, "eth1"), QVector<uint32_t>{ip4("10.0.0.1")});
    EXPECT_TRUE(RouteGateways(routes, "eth2").isEmpty());
}

TEST(Gvcp, WhatTheRepairLeftIsJournaledCameraByCamera)
{
    LoadTextTable();
    // With gLan set to 1, the records come out in the English texts compared below.
    gLan = 1;
    auto camera = [](RepairFailure why, const char* offered = "", int status = 0) {
        UnrepairedCamera u;
        u.mac = "00-11-22-33-44-55";
        u.address = "192.168.5.7";
        u.interfaceName = "enx021a2b3c4d61";
        u.why = why;
        u.newAddress = offered;
        u.status = status;
        return u;
    };
    struct Case {
        UnrepairedCamera camera;
        const char* reason;
    };
    const Case cases[] = {
        {camera(RepairFailure::NoAcknowledgement, "10.77.0.40"), "it did not acknowledge the new address 10.77.0.40"},
        {camera(RepairFailure::Refused, "10.77.0.40", 0x8006), "it refused the new address 10.77.0.40 (status 0x8006)"},
        {camera(RepairFailure::SendFailed, "10.77.0.40"), "the command giving it the address 10.77.0.40 could not be sent"},
        {camera(RepairFailure::AllInUse), "no address tried in the interface's network was free"},
        {camera(RepairFailure::ProbeFailed), "the address probe could not be made on the interface"},
        {camera(RepairFailure::NoHostAddress), "the interface's network has no address to give it"},
        {camera(RepairFailure::OutOfTime), "the address repair's 15 s ran out"},
    };
    for (const Case& c : cases) {
        RepairReport r;
        r.result = 0;
        r.unrepaired << c.camera;
        // Each record names the camera's MAC, its address and its interface, followed by the
        // reason for its failure kind.
        EXPECT_EQ(RepairRecords(r), QStringList{QStringLiteral("GigE camera 00-11-22-33-44-55 at 192.168.5.7 "
                                                               "(interface enx021a2b3c4d61) was left at its address: ")
                                                + c.reason});
    }
    // Eight cameras by name, then how many more.
    RepairReport many;
    many.result = 1;
    for (int i = 0; i < 11; ++i)
        many.unrepaired << camera(RepairFailure::OutOfTime);
    const QStringList records = RepairRecords(many);
    // Eleven cameras give eight named records plus one summary, which counts the remaining three.
    ASSERT_EQ(records.size(), 9);
    EXPECT_EQ(records.last(), "3 more GigE cameras were left at their addresses");
    // A repair that threw, or that did not end: said so.
    RepairReport failed;
    failed.failure = "bad_alloc";
    EXPECT_EQ(RepairRecords(failed),
              QStringList{"The GigE address repair failed: the system ran out of memory or file handles"});
    RepairReport unfinished;
    unfinished.unfinished = true;
    // The deadline is printed in seconds, so 500 ms shows as 0.5 s.
    unfinished.deadlineMs = 500;
    EXPECT_EQ(RepairRecords(unfinished),
              QStringList{"The GigE address repair did not end within 0.5 s: the start goes on without it"});
    // A default report, with nothing unrepaired, no failure and nothing unfinished, produces no
    // record.
    EXPECT_TRUE(RepairRecords(RepairReport()).isEmpty());
}

// ---------------------------------------------------------------- exchanges

namespace {

// A camera answering GVCP on port 3956 of its namespace: by broadcast, by
// unicast to the address and port the command came from (as many devices
// do), or both. It can stand for many cameras at once.
class FakeCamera {
public:
    // Selects where `send` delivers each answer. It is read on the camera's thread and set from
    // the test's thread, hence atomic.
    enum class Answer { Broadcast, Unicast, Both };
    // The address the reply socket binds to, so answers come from the camera's side of the link.
    const char* ownAddress = "127.0.0.1";
    QByteArray mac = QByteArray(reinterpret_cast<const char*>(kMac), 6);
    const char* cameraIp = "192.168.5.7";
    const char* maker = "F622"; // the prefix its main answer carries
    // Answers beyond the first carry MACs built from their index, so the listing sees separate
    // cameras.
    int cameras = 1;            // further ones answer with MACs of their own
    std::atomic<Answer> answer{Answer::Broadcast};
    // When false, force-IP commands are still counted and stored but never acknowledged.
    std::atomic<bool> answerForceIp{true};
    std::atomic<uint16_t> ackStatus{0};
    // Counts every force-IP received, answered or not, so tests can count how many sends the host
    // made.
    std::atomic<int> forceIpSeen{0};
    // Written on the camera's thread under `m`. The tests read it only after `stop` has joined
    // that thread.
    QByteArray lastForceIp;
    std::mutex m;

    void start()
    {
        // Two sockets are used: one receives commands on the GVCP port, the other sends answers
        // from the camera's address.
        listen_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        reply_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        ::setsockopt(reply_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Bound to port 3956 on any address, so both broadcast and unicast commands arrive.
        a.sin_port = htons(3956);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // An ephemeral port on `ownAddress`. Answers come from here, not from 3956.
        a.sin_port = 0;
        a.sin_addr.s_addr = ip4(ownAddress);
        ::bind(reply_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        thread_ = std::thread([this] { loop(); });
    }
    void stop()
    {
        // The loop polls for at most 50 ms at a time, so it sees `stop_` within about that long
        // before the join.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
        ::close(reply_);
    }

private:
    void sendTo(const QByteArray& d, uint32_t address, uint16_t port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = address;
        ::sendto(reply_, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Broadcast mode sends only to the broadcast address and Unicast only back to the sender; Both
    // does both. Either way the answer goes to the sender's port.
    void send(const QByteArray& d, const sockaddr_in& from)
    {
        if (answer != Answer::Unicast)
            sendTo(d, htonl(INADDR_BROADCAST), ntohs(from.sin_port));
        if (answer != Answer::Broadcast)
            sendTo(d, from.sin_addr.s_addr, ntohs(from.sin_port));
    }
    void loop()
    {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[600];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(listen_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // Anything shorter than the 8-byte header is ignored.
            if (n < 8)
                continue;
            // The command code is read from bytes 2-3 and the request id from bytes 6-7, both
            // big-endian.
            const uint16_t cmd = uint16_t((uint8_t(buf[2]) << 8) | uint8_t(buf[3]));
            const uint16_t id = uint16_t((uint8_t(buf[6]) << 8) | uint8_t(buf[7]));
            if (cmd == gvcp::kDiscoveryCommand) {
                const auto* m6 = reinterpret_cast<const uint8_t*>(mac.constData());
                // Besides the real answer, each discovery gets a truncated answer and one from
                // another maker, so the host's filters are exercised on every exchange.
                send(discoveryAnswer(id, m6, cameraIp, "255.255.255.0", maker), from);
                send(discoveryAnswer(id, m6, "192.168.5.8", "255.255.255.0").left(200), from); // short
                send(discoveryAnswer(id, m6, "192.168.5.9", "255.255.255.0", "X999"), from);   // other maker
                // The extra cameras reuse the main answer's address and maker, but each has its
                // own MAC.
                for (int i = 1; i < cameras; ++i) {
                    const uint8_t other[6] = {0x00, 0x11, 0x22, 0x77, uint8_t(i >> 8), uint8_t(i)};
                    send(discoveryAnswer(id, other, cameraIp, "255.255.255.0", maker), from);
                }
            } else if (cmd == gvcp::kVendorForceIpCommand) {
                ++forceIpSeen;
                {
                    std::lock_guard<std::mutex> l(m);
                    lastForceIp = QByteArray(buf, int(n));
                }
                // Only a command whose MAC at bytes 8-13 matches this camera is acknowledged,
                // mirroring the vendor force-IP layout checked in DatagramsByteForByte.
                if (!answerForceIp || QByteArray(buf + 8, 6) != mac)
                    continue;
                const uint16_t status = ackStatus;
                // Six header bytes, with the status filled in next. The two id bytes are appended
                // per send to complete the 8-byte acknowledgement.
                QByteArray ack = QByteArray::fromHex("0000f0090000");
                ack[0] = char(status >> 8);
                ack[1] = char(status & 0xFF);
                // An acknowledgement with the wrong id goes first, so the host must match ids and
                // not take the first answer it sees.
                send(ack + char((id + 1) >> 8) + char((id + 1) & 0xFF), from); // someone else's answer
                send(ack + char(id >> 8) + char(id & 0xFF), from);
            }
        }
    }
    int listen_ = -1;
    int reply_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace

TEST(GvcpExchange, DiscoveryAndForceIpOverLoopback)
{
    // Run inside a private network namespace, so the broadcasts touch only its loopback. The test
    // is skipped where one cannot be made.
    netns::IsolatedThread ns;
    QString why;
    if (!ns.start(&why))
        GTEST_SKIP() << why.toStdString();
    FakeCamera camera;
    ns.run([&] { camera.start(); });
    int listed = 0;
    gvcp::DiscoveryRecord records[gvcp::kMaxDevices];
    bool forced = false, silentResult = true;
    qint64 silentMs = 0;
    int silentSends = 0;
    ns.run([&] {
        // Given the interface address in host order; 0x7F000001 is 127.0.0.1.
        CGevDiscovery discovery("F622", 0x7F000001, false);
        ASSERT_GT(discovery.localPort(), 10000);
        discovery.SendDiscovery();
        waitUntil([&] { return discovery.devices.validCount() >= 1; }, 2000);
        // The listing is read only after the short and foreign answers have had time to arrive, so
        // the count of 1 shows they were filtered rather than late.
        QThread::msleep(100); // the short and the foreign answers arrive too
        listed = discovery.GetDiscoveryList(records);

        CGevForceIp force(0x7F000001);
        forced = force.GevSetForceIpCustom(kMac, ip4("127.0.0.9"), ip4("255.0.0.0"), 0, 0, 1, true);

        camera.answerForceIp = false;
        const int before = camera.forceIpSeen;
        // Shortens each wait for an answer so the four unanswered sends finish quickly. It is put
        // back to 750 ms afterwards, because the setting is static.
        CGevForceIp::setAnswerWaitMs(150);
        QElapsedTimer t;
        t.start();
        silentResult = force.GevSetForceIpCustom(kMac, ip4("127.0.0.9"), ip4("255.0.0.0"), 0, 0, 1, true);
        silentMs = t.elapsed();
        CGevForceIp::setAnswerWaitMs(750);
        // Gives the last send time to reach the camera's thread before the count is read.
        QThread::msleep(50);
        silentSends = camera.forceIpSeen - before;
    });
    ns.run([&] { camera.stop(); });

    ASSERT_EQ(listed, 1);
    EXPECT_EQ(records[0].ip(), ip4("192.168.5.7"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(records[0].mac()), 6), camera.mac);
    EXPECT_TRUE(forced);
    EXPECT_EQ(camera.lastForceIp.size(), 64);
    EXPECT_EQ(hex(camera.lastForceIp.mid(14, 4)), QByteArray("7f 00 00 09"));
    // Nobody answers: four sends, then failure, bounded in time.
    EXPECT_FALSE(silentResult);
    EXPECT_EQ(silentSends, 4);
    EXPECT_LT(silentMs, 2000);
}

// A flood of broadcasts (other hosts' discoveries, a camera's events) on
// the receiving socket never holds back a unicast answer to the sending
// one: with both waiting, the answer is among the next two reads, and every
// datagram is still read once.
TEST(GvcpExchange, ABroadcastFloodDoesNotHoldBackAUnicastAnswer)
{
    netns::IsolatedThread ns;
    QString why;
    if (!ns.start(&why))
        GTEST_SKIP() << why.toStdString();
    // The flood is queued in full before the answer. A reader that drained broadcasts first would
    // find the answer only at read 101.
    constexpr int kFlood = 100;
    int answerAt = -1, floodRead = 0, reads = 0;
    ns.run([&] {
        // One object holding a receiving socket and a sending one. Broadcasts to its port land on
        // the receiver; the unicast answer lands on the sender.
        CBroadcastSocket pair(0x7F000001, gvcp::kPort);
        ASSERT_GT(pair.localPort(), 0);
        const int peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(peer, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = ip4("127.0.0.1");
        ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        auto sendTo = [&](uint32_t address, const char* text) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(pair.localPort());
            to.sin_addr.s_addr = address;
            return ::sendto(peer, text, strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
        };
        // Queued before the answer: loopback delivers within sendto.
        for (int i = 0; i < kFlood; ++i)
            ASSERT_TRUE(sendTo(htonl(INADDR_BROADCAST), "flood"));
        ASSERT_TRUE(sendTo(ip4("127.0.0.1"), "answer"));
        ::close(peer);
        char buf[64];
        // Reads until a 100 ms wait brings nothing. The answer at read 1 or 2 and 101 reads in
        // total show the answer was taken early and nothing was read twice.
        for (int n; (n = pair.recv(buf, sizeof buf, 100)) > 0;) {
            ++reads;
            const QByteArray got(buf, n);
            if (got == "answer")
                answerAt = reads;
            floodRead += got == "flood" ? 1 : 0;
        }
    });
    EXPECT_GE(answerAt, 1) << "the answer was read";
    EXPECT_LE(answerAt, 2);
    EXPECT_EQ(floodRead, kFlood);
    EXPECT_EQ(reads, kFlood + 1);
}

namespace {

// The discovery and force-IP objects take interface addresses in host order, whereas ip4 gives
// network order.
uint32_t hostOrder(const char* text) { return ntohl(ip4(text)); }

// Two namespaces joined by a veth pair: the host side (by default "va")
// 10.77.0.1/24 and the camera side "vb" 10.77.0.2/24.
class VethPair : public ::testing::Test {
protected:
    explicit VethPair(const char* hostSide = "va") : hostSide(hostSide) {}
    // Host and camera sides live in separate namespaces joined by the veth pair. Setup is skipped
    // where namespaces or veth pairs are refused, and fails if a link never carries.
    void SetUp() override
    {
        QString why;
        if (!host.start(&why) || !cam.start(&why))
            GTEST_SKIP() << why.toStdString();
        bool ok = false;
        host.run([&] {
            ok = netns::createVethPair(hostSide, "vb", cam.namespaceFd()) && netns::setUp(hostSide)
                && netns::macOf(hostSide, hostMac);
        });
        if (!ok)
            GTEST_SKIP() << "cannot create a veth pair in a private namespace here";
        cam.run([&] { ok = netns::setUp("vb") && netns::waitCarrying("vb"); });
        ASSERT_TRUE(ok) << "vb carries no frames";
        // The end brought up first carries frames only once the kernel got
        // round to it; the addresses follow, so nothing is said before.
        host.run([&] { ok = netns::waitCarrying(hostSide) && netns::setAddress(hostSide, "10.77.0.1", "255.255.255.0"); });
        ASSERT_TRUE(ok) << hostSide << " carries no frames";
        cam.run([&] { ok = netns::setAddress("vb", "10.77.0.2", "255.255.255.0"); });
        ASSERT_TRUE(ok);
    }
    // The repair as the start-up runs it; rounds a starved machine's
    // discovery missed (the camera answering after the 200 ms) are run again.
    int repairUntil(const std::function<bool(int)>& done)
    {
        // Starts at -2 so a `done` that checks the result is false before the first round. At most
        // three rounds run, and the last result is returned.
        int repaired = -2;
        for (int round = 0; round < 3 && !done(repaired); ++round)
            host.run([&] { repaired = RepairAllCameraIP(); });
        return repaired;
    }
    const char* hostSide;
    netns::IsolatedThread host;
    netns::IsolatedThread cam;
    // Filled by `macOf` during setup and used as the sender MAC of every ARP probe.
    unsigned char hostMac[6] = {};
};

// The host side named as Linux names a USB network adapter: "enx" and its
// MAC, the longest name an interface can have.
class LongNamePair : public VethPair {
protected:
    LongNamePair() : VethPair("enx021a2b3c4d61") {}
};

} // namespace

TEST_F(VethPair, ArpProbeTellsUsedFreeAndFailedApart)
{
    struct Case {
        const char* name;
        const char* interfaceName;
        const char* target;
        bool downFirst;
        int expected;
    };
    // The down case comes last because it leaves va down for the rest of the test. Sixteen
    // characters exceed the 15 an interface name can have, so that probe fails rather than being
    // truncated.
    const Case cases[] = {
        {"an address in use", "va", "10.77.0.2", false, kArpInUse},
        {"a free address", "va", "10.77.0.99", false, kArpFree},
        {"a name longer than an interface can have", "enx021a2b3c4d61x", "10.77.0.99", false, kArpFailed},
        {"no such interface", "nosuch0", "10.77.0.99", false, kArpFailed},
        {"a request that cannot be sent (interface down)", "va", "10.77.0.2", true, kArpFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -2;
        host.run([&] {
            if (c.downFirst)
                ASSERT_TRUE(netns::setDown("va"));
            result = arpping(ip4(c.target), ip4("10.77.0.1"), hostMac, c.interfaceName);
        });
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(LongNamePair, AFifteenCharacterInterfaceIsProbedAndItsCameraMoved)
{
    // Both probes are made on the 15-character name before the repair relies on it.
    int used = -2, unused = -2;
    host.run([&] {
        used = arpping(ip4("10.77.0.2"), ip4("10.77.0.1"), hostMac, hostSide);
        unused = arpping(ip4("10.77.0.99"), ip4("10.77.0.1"), hostMac, hostSide);
    });
    EXPECT_EQ(used, kArpInUse);
    EXPECT_EQ(unused, kArpFree);

    FakeCamera camera;
    camera.ownAddress = "10.77.0.2";
    cam.run([&] { camera.start(); });
    gCameraInterfaces.clear();
    const int repaired = repairUntil([](int r) { return r == 1; });
    cam.run([&] { camera.stop(); });
    EXPECT_EQ(repaired, 1);
    // The repair records the interface that carried a camera, here the long name itself.
    EXPECT_EQ(gCameraInterfaces, QStringList{hostSide});
    gCameraInterfaces.clear();
}

// Each answer, by unicast to the sending socket or by broadcast to the
// receiving one, is read, and read once.
TEST_F(VethPair, AnswersByUnicastOrBroadcastAreEachTakenOnce)
{
    using Answer = FakeCamera::Answer;
    struct Case {
        const char* name;
        Answer answer;
        uint16_t status;
        bool forced;
        gvcp::ForceIpOutcome outcome;
    };
    const Case cases[] = {
        {"broadcast", Answer::Broadcast, 0, true, gvcp::ForceIpOutcome::Acknowledged},
        {"unicast to the sender", Answer::Unicast, 0, true, gvcp::ForceIpOutcome::Acknowledged},
        {"unicast and broadcast", Answer::Both, 0, true, gvcp::ForceIpOutcome::Acknowledged},
        {"a refusal by unicast", Answer::Unicast, 0x8006, false, gvcp::ForceIpOutcome::Refused},
    };
    FakeCamera camera;
    camera.ownAddress = "10.77.0.2";
    cam.run([&] { camera.start(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.answer = c.answer;
        camera.ackStatus = c.status;
        // The camera's own answer and another maker's, once or twice each.
        const int sent = c.answer == Answer::Both ? 4 : 2;
        int listed = 0, taken = 0, sends = 0;
        bool forced = !c.forced;
        gvcp::ForceIpOutcome outcome = gvcp::ForceIpOutcome::NoAnswer;
        gvcp::DiscoveryRecord records[gvcp::kMaxDevices];
        host.run([&] {
            CGevDiscovery discovery("F622", hostOrder("10.77.0.1"), false);
            discovery.SendDiscovery();
            waitUntil([&] { return discovery.devices.answersSeen() >= sent; }, 3000);
            const int before = camera.forceIpSeen;
            CGevForceIp force(hostOrder("10.77.0.1"));
            forced = force.GevSetForceIpCustom(kMac, ip4("10.77.0.40"), ip4("255.255.255.0"), 0, 0, 1, true);
            outcome = force.lastOutcome();
            sends = camera.forceIpSeen - before;
            // The camera sent its discovery answers before it saw the
            // force-IP: all of them are in by now.
            listed = discovery.GetDiscoveryList(records);
            // Equal to `sent`: answers arriving on both sockets are each counted once.
            taken = discovery.devices.answersSeen();
        });
        EXPECT_EQ(listed, 1);
        EXPECT_EQ(taken, sent);
        EXPECT_EQ(forced, c.forced);
        EXPECT_EQ(outcome, c.outcome);
        // One send per case shows the acknowledgement was matched at once, despite the wrong-id
        // answer before it.
        EXPECT_EQ(sends, 1) << "answered at the first send";
    }
    cam.run([&] { camera.stop(); });
}

TEST_F(VethPair, CameraInAForeignSubnetIsReaddressedOnItsInterface)
{
    for (FakeCamera::Answer answer : {FakeCamera::Answer::Broadcast, FakeCamera::Answer::Unicast}) {
        SCOPED_TRACE(answer == FakeCamera::Answer::Unicast ? "unicast answers" : "broadcast answers");
        // A fresh camera per mode keeps the force-IP count and the stored command separate from
        // the previous pass.
        FakeCamera camera;
        camera.ownAddress = "10.77.0.2";
        camera.answer = answer;
        cam.run([&] { camera.start(); });
        gCameraInterfaces.clear();
        const int repaired = repairUntil([](int r) { return r == 1; });
        cam.run([&] { camera.stop(); });
        EXPECT_EQ(repaired, 1);
        EXPECT_EQ(camera.forceIpSeen, 1) << "acknowledged at the first send";
        EXPECT_EQ(gCameraInterfaces, QStringList{"va"});
        ASSERT_EQ(camera.lastForceIp.size(), 64);
        const QByteArray address = camera.lastForceIp.mid(14, 4);
        EXPECT_EQ(hex(address.left(3)), QByteArray("0a 4d 00"));
        EXPECT_GE(uint8_t(address[3]), 10);
        EXPECT_EQ(hex(camera.lastForceIp.mid(18, 4)), QByteArray("ff ff ff 00"));
        EXPECT_EQ(uint8_t(camera.lastForceIp[27]), 1);
    }
    gCameraInterfaces.clear();
}

TEST_F(VethPair, ARepairOfManySilentCamerasEndsByItsDeadline)
{
    // A host announcing three hundred cameras in a foreign subnet, none of
    // which acknowledges a new address.
    FakeCamera camera;
    camera.ownAddress = "10.77.0.2";
    // The first answer plus 299 with their own MACs. None of them will acknowledge.
    camera.cameras = 300;
    camera.answerForceIp = false;
    cam.run([&] { camera.start(); });
    constexpr int kDeadlineMs = 2000;
    RepairReport report;
    qint64 took = 0;
    host.run([&] {
        testenv::OwnTime t;
        report = RepairCameraAddresses(kDeadlineMs);
        took = t.elapsed();
    });
    cam.run([&] { camera.stop(); });
    EXPECT_EQ(report.result, 0);
    EXPECT_EQ(report.interfaces, QStringList{"va"});
    // Most of the announced cameras must reach the report, so running out of time is not the same
    // as listing nothing.
    ASSERT_GE(report.unrepaired.size(), 100) << "the cameras were listed";
    int outOfTime = 0;
    for (const UnrepairedCamera& u : report.unrepaired)
        outOfTime += u.why == RepairFailure::OutOfTime ? 1 : 0;
    // Only one camera gets force-IP sends before the deadline; every other one is reported
    // OutOfTime.
    EXPECT_GE(outOfTime, report.unrepaired.size() - 1) << "one was tried, the others had no time left";
    // At most four sends reach the camera: the one camera tried, sent four times unanswered, as in
    // the loopback test.
    EXPECT_LE(camera.forceIpSeen, 4);
    EXPECT_LT(took, kDeadlineMs + 1000) << "the repair took " << took << " ms";
}

TEST_F(VethPair, AnInterfaceWithOnlyAnotherMakersCameraStillCountsAsCarryingCameras)
{
    // Not repaired (not the repair's maker), but its interface is one the
    // recovery must cycle.
    FakeCamera camera;
    camera.ownAddress = "10.77.0.2";
    // Both the main answer and the X999 answer now come from other makers, so nothing matches F622
    // and nothing is repaired.
    camera.maker = "X123";
    cam.run([&] { camera.start(); });
    gCameraInterfaces.clear();
    QStringList found;
    // Discovery rounds a starved machine missed are tried again.
    for (int round = 0; round < 3 && found.isEmpty(); ++round)
        host.run([&] { found = DiscoverCameraInterfaces(); });
    // Repeats rounds only until some interface has been recorded. The result is not what decides
    // when to stop, because 0 is the expected result.
    const int repaired = repairUntil([](int) { return !gCameraInterfaces.isEmpty(); });
    cam.run([&] { camera.stop(); });
    EXPECT_EQ(found, QStringList{"va"});
    EXPECT_EQ(gCameraInterfaces, QStringList{"va"});
    EXPECT_EQ(repaired, 0);
    EXPECT_EQ(camera.forceIpSeen, 0);
    gCameraInterfaces.clear();
}

TEST(GvcpExchange, NoUsableInterfaceBesidesLoopback)
{
    int result = 0;
    // A new namespace holding only its loopback, so the repair finds no interface to work on and
    // returns -1.
    netns::IsolatedThread bare;
    QString why;
    if (!bare.start(&why))
        GTEST_SKIP() << why.toStdString();
    bare.run([&] { result = RepairAllCameraIP(); });
    EXPECT_EQ(result, -1);
}
