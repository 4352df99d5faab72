// Hikvision cameras on a misconfigured network, on the wire: the simulated
// library lists, moves and opens its GigE cameras with GVCP inside network
// namespaces the test makes, where a stand-in device answers by unicast and,
// as real cameras do, goes quiet for a while after a force-IP before it
// answers at its new address.
#include "camerafixture.h"
#include "netns.h"

#include "cameradriver/camerahost.h"
#include "cameradriver/cameraloss.h"
#include "cameradriver/cameratexts.h"
#include "cameradriver/checkcamera.h"
#include "cameradriver/gvcp.h"
#include "cameradriver/ipconfig.h"
#include "params/lanstr.h"
#include "platform/host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using camsdk::Vendor;

namespace {

uint32_t hostOrder(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

QByteArray dotted(uint32_t h)
{
    return QByteArray::number(h >> 24) + '.' + QByteArray::number((h >> 16) & 0xFF) + '.'
        + QByteArray::number((h >> 8) & 0xFF) + '.' + QByteArray::number(h & 0xFF);
}

uint16_t be16(const char* d) { return uint16_t((uint8_t(d[0]) << 8) | uint8_t(d[1])); }
uint32_t be32(const char* d) { return (uint32_t(be16(d)) << 16) | be16(d + 2); }
void put32(QByteArray& d, int at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        d[at + k] = char(v >> (24 - 8 * k));
}

// A GigE camera on the link "vb" of its namespace. Its link carries a
// hidden address in the host's subnet so that its unicast answers find the
// host; the address it reports (its identity) is what the host must reach.
// A force-IP (the standard or the vendor command) is acknowledged at once;
// then it answers nothing for settleMs (never, when negative) and comes back
// with the new address on its link (or, staying put, at its old one).
class GigeDevice {
public:
    QByteArray mac = QByteArray::fromHex("001122aabbcc");
    QByteArray serial = "HK-WIRE-01";
    std::atomic<uint32_t> identity{hostOrder("192.168.5.7")};
    uint32_t mask = 0xFFFFFF00u;
    int settleMs = 2000;
    bool staysPut = false;
    std::atomic<int> forceIps{0};

    void start()
    {
        stop_ = false;
        forceIps = 0;
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(gvcp::kPort);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        thread_ = std::thread([this] { loop(); });
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    QByteArray discoveryAnswer(uint16_t id) const
    {
        QByteArray d(256, '\0');
        d[3] = 0x03;
        d[5] = char(248);
        d[6] = char(id >> 8);
        d[7] = char(id & 0xFF);
        d.replace(18, 6, mac);
        put32(d, 44, identity);
        put32(d, 60, mask);
        d.replace(80, 3, "SIM");
        d.replace(112, 5, "SIM-M");
        d.replace(176, 4, "F622");
        d[184] = 'I';
        d[185] = 'C';
        d.replace(224, serial.size(), serial);
        return d;
    }
    static QByteArray ack(uint16_t answer, uint16_t id, const QByteArray& payload = QByteArray())
    {
        QByteArray d(8, '\0');
        d[2] = char(answer >> 8);
        d[3] = char(answer & 0xFF);
        d[5] = char(payload.size());
        d[6] = char(id >> 8);
        d[7] = char(id & 0xFF);
        return d + payload;
    }
    void loop()
    {
        using Clock = std::chrono::steady_clock;
        bool quiet = false;
        Clock::time_point back;
        uint32_t next = 0;
        while (!stop_) {
            if (quiet && settleMs >= 0 && Clock::now() >= back) {
                if (!staysPut) {
                    netns::setAddress("vb", dotted(next).constData(), dotted(mask).constData());
                    identity = next;
                }
                quiet = false;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[600];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 8 || quiet)
                continue;
            const uint16_t command = be16(buf + 2), id = be16(buf + 6);
            QByteArray answer;
            if (command == gvcp::kDiscoveryCommand) {
                answer = discoveryAnswer(id);
            } else if (command == 0x0080 && n >= 12) { // read register
                answer = ack(0x0081, id, QByteArray(4, '\0'));
            } else if ((command == gvcp::kForceIpCommand || command == gvcp::kVendorForceIpCommand) && n >= 64) {
                const bool standard = command == gvcp::kForceIpCommand;
                if (QByteArray(buf + (standard ? 10 : 8), 6) != mac)
                    continue;
                ++forceIps;
                next = be32(buf + (standard ? 28 : 14));
                answer = ack(standard ? gvcp::kForceIpAnswer : gvcp::kVendorForceIpAnswer, id);
                quiet = true;
                back = Clock::now() + std::chrono::milliseconds(settleMs);
            }
            if (!answer.isEmpty())
                ::sendto(fd_, answer.constData(), size_t(answer.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Every address is free: no ping gets an answer. Anything else fails.
class NobodyAnswersPings : public platform::CommandRunner {
public:
    platform::CommandResult run(const QString& program, const QStringList&, int) override
    {
        return program == QLatin1String("ping") ? platform::CommandResult{true, 1, {}, {}}
                                                : platform::CommandResult{false, -1, {}, {}};
    }
    bool startDetached(const QString&, const QStringList&, const QString&) override { return false; }
};

// The host "va" 10.77.0.1/24 in one namespace, the camera's link "vb"
// 10.77.0.2/24 in another; the simulated library on the wire, its camera's
// frames from the simulated camera of the device's serial.
class HikWire : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        QString why;
        if (!host.start(&why) || !cam.start(&why))
            GTEST_SKIP() << why.toStdString();
        bool ok = false;
        host.run([&] { ok = netns::createVethPair("va", "vb", cam.namespaceFd()) && netns::setUp("va"); });
        if (!ok)
            GTEST_SKIP() << "cannot create a veth pair in a private namespace here";
        cam.run([&] { ok = netns::setUp("vb") && netns::waitCarrying("vb"); });
        ASSERT_TRUE(ok);
        host.run([&] { ok = netns::waitCarrying("va") && netns::setAddress("va", "10.77.0.1", "255.255.255.0"); });
        ASSERT_TRUE(ok);
        cam.run([&] { ok = netns::setAddress("vb", "10.77.0.2", "255.255.255.0"); });
        ASSERT_TRUE(ok);
        platform::CommandRunner::setInstance(&pings);
        camera = addCamera(Vendor::Hikvision, device.serial, 64, 48, false, true);
        camsdk::simBus(Vendor::Hikvision).setOnWire(true);
        camerahost::Hooks c = camerahost::hooks();
        c.keepAlive = [this] {
            keptAlive.fetch_add(1);
            std::lock_guard<std::mutex> l(m);
            keepAliveThreads.insert(QThread::currentThread());
            longestKeepAliveGap = std::max(longestKeepAliveGap, keepAliveGap.restart());
        };
        camerahost::install(c);
        started = true;
    }
    void TearDown() override
    {
        if (started)
            cam.run([&] { device.stop(); });
        setRepairTimeLimits(kRepairDeadlineMs, 2000);
        platform::CommandRunner::setInstance(&testenv::commands());
        CameraTest::TearDown();
    }
    // The start as the main window runs it, on the host's side: the probe,
    // then slot 0 opened and grabbing. How long the probe took.
    qint64 startAndOpen()
    {
        qint64 took = 0;
        host.run([&] {
            QElapsedTimer t;
            t.start();
            keepAliveGap.restart();
            CheckCameraID();
            took = t.elapsed();
            if (gCameraID == kCameraHik)
                openAndStart(1);
        });
        return took;
    }
    QString moved(const char* to) const
    {
        return LanStr(cameratext::kRepairMoved).arg("00-11-22-AA-BB-CC", "va", "192.168.5.7", to);
    }

    netns::IsolatedThread host;
    netns::IsolatedThread cam;
    GigeDevice device;
    camsdk::SimCameraPtr camera;
    NobodyAnswersPings pings;
    bool started = false;
    std::atomic<int> keptAlive{0};
    std::mutex m;
    QSet<QThread*> keepAliveThreads;
    testenv::OwnTime keepAliveGap;
    qint64 longestKeepAliveGap = 0;
};

} // namespace

namespace {

// A GigE address repair that takes this long of the start's deadline.
std::atomic<int> gRepairTakesMs{0};
RepairReport repairTakingItsTime(int)
{
    QThread::msleep(ulong(gRepairTakesMs.load()));
    return RepairReport();
}

} // namespace

// A camera the start moves answers at its new address only after a while:
// the start waits for it (no longer) and opens it; the move is journaled;
// the screen is kept alive all along. One that never comes back there, or
// acknowledges its move and comes back at its old address, is journaled as
// not answering and the start ends by the deadline, also when the GigE
// repair before took half of it; one already in its subnet only gets the
// access query.
TEST_F(HikWire, ACameraMovedAtTheStartIsWaitedForAndOpenedInTheSameStart)
{
    struct Case {
        const char* name;
        const char* identity;
        int settleMs;
        bool staysPut;
        int deadlineMs;
        int repairMs; // what the GigE repair takes first
        bool moves;
        bool opens;
    };
    const Case cases[] = {
        {"answers 2 s after its move", "192.168.5.7", 2000, false, kRepairDeadlineMs, 0, true, true},
        {"never answers at its new address", "192.168.5.7", -1, false, 3000, 0, true, false},
        {"acknowledges its move and stays at its old address", "192.168.5.7", 300, true, 3000, 0, true, false},
        {"never answers, after a GigE repair that took half the deadline", "192.168.5.7", -1, false, 3000, 1500,
         true, false},
        {"already in its subnet", "10.77.0.2", 0, false, kRepairDeadlineMs, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam.run([&] {
            device.stop();
            netns::setAddress("vb", "10.77.0.2", "255.255.255.0");
            device.identity = hostOrder(c.identity);
            device.settleMs = c.settleMs;
            device.staysPut = c.staysPut;
            device.start();
        });
        closeAll();
        numCamera = 0;
        records.clear();
        camera->clearLog();
        keptAlive = 0;
        longestKeepAliveGap = 0;
        keepAliveThreads.clear();
        setRepairTimeLimits(c.deadlineMs, 1000);
        gRepairTakesMs = c.repairMs;
        gRepairCameraAddresses = c.repairMs > 0 ? &repairTakingItsTime : nullptr;

        const qint64 took = startAndOpen();
        gRepairCameraAddresses = nullptr;
        EXPECT_EQ(device.forceIps, c.moves ? 1 : 0);
        QStringList journal;
        if (c.moves)
            journal << moved("10.77.0.7");
        if (c.moves && !c.opens)
            journal << LanStr(cameratext::kRepairNotAnswering)
                           .arg("00-11-22-AA-BB-CC", "va", "10.77.0.7", QString::number(c.deadlineMs / 1000));
        EXPECT_EQ(records.join(" | ").toStdString(), journal.join(" | ").toStdString());
        EXPECT_EQ(camera->log().contains("MV_CC_IsDeviceAccessible 1"), !c.moves);
        if (c.opens) {
            EXPECT_EQ(gCameraID, kCameraHik);
            EXPECT_EQ(gFindCamera, 1);
            ASSERT_EQ(numCamera, 1) << "opened in the same start";
            EXPECT_TRUE(waitUntil([&] { return drivers[0]->framesDelivered() > 0; }));
        } else {
            EXPECT_EQ(gCameraID, kCameraNone);
            EXPECT_LT(took, c.deadlineMs + 1000) << "by the deadline";
        }
        if (c.moves) {
            EXPECT_GE(took, 2000) << "the camera was waited for";
            // Painted beside the pass, on the thread that started it.
            EXPECT_GE(keptAlive, 10);
            EXPECT_EQ(keepAliveThreads.size(), 1);
            EXPECT_LT(longestKeepAliveGap, 300) << "the screen stood still for " << longestKeepAliveGap << " ms";
        }
        if (c.moves && c.opens) {
            EXPECT_LT(took, c.settleMs + 2000) << "no longer than the camera needed";
        }
        // Nothing of the start is left inside the library for the next case.
        EXPECT_TRUE(waitUntil([] { return !HikLibraryHeld(); }, 10000));
        closeAll();
    }
}

// A loss publishes the clamp prohibit before anything else; the library's
// listing (a discovery on the wire, a fifth of a second) runs on the
// recovery's worker, so no pass waits for it, and the camera comes back.
TEST_F(HikWire, ALossProhibitsFirstAndNoPassWaitsForTheListing)
{
    cam.run([&] {
        device.identity = hostOrder("10.77.0.2");
        device.start();
    });
    startAndOpen();
    ASSERT_EQ(numCamera, 1);
    ASSERT_TRUE(waitUntil([&] { return drivers[0]->framesDelivered() > 0; }));

    std::mutex lock;
    QStringList events;
    auto note = [&](const QString& e) {
        std::lock_guard<std::mutex> l(lock);
        events << e;
    };
    host::Hooks h;
    h.insertRecord = [&](const QString& t) { note("record " + t); };
    h.showWarning = [&](const QString&) { note("warning"); };
    h.setOutput = [&](int o, int v) { note(QStringLiteral("output %1 %2").arg(o).arg(v)); };
    h.flashOutputs = [&] { note("flash"); };
    host::install(h);
    QList<QThread*> listedOn;
    camsdk::simBus(Vendor::Hikvision).setCallObserver([&](const QString& call) {
        if (call == "MV_CC_EnumDevices") {
            std::lock_guard<std::mutex> l(lock);
            listedOn << QThread::currentThread();
        }
    });

    camera->setStalled(true);
    QThread::msleep(60);
    qint64 longest = 0;
    QThread* gui = nullptr;
    host.run([&] {
        gui = QThread::currentThread();
        CameraWatch& w = CameraWatch::instance();
        w.SlotFPS(); // the frames counted so far
        w.stallSeconds[0] = 5;
        QElapsedTimer since;
        since.start();
        testenv::OwnTime gap;
        w.SlotFPS(); // the sixth second without a frame: the loss
        camera->setStalled(false);
        auto back = [&] {
            std::lock_guard<std::mutex> l(lock);
            return !gisLost && !events.filter("Camera Restart").isEmpty();
        };
        while (!back() && since.elapsed() < 10000) {
            longest = std::max(longest, gap.restart());
            w.runStep();
            QThread::msleep(3);
        }
    });
    // Nothing calls into this test's lists after it.
    CameraRecovery::instance().wait();
    camsdk::simBus(Vendor::Hikvision).setCallObserver(nullptr);
    host::install({});
    std::lock_guard<std::mutex> l(lock);
    ASSERT_GE(events.size(), 3) << events.join(" | ").toStdString();
    EXPECT_EQ(events.mid(0, 2).join(" | ").toStdString(), "output 0 1 | flash") << events.join(" | ").toStdString();
    EXPECT_TRUE(events.contains("record The 1th Camera Lost, 1"));
    EXPECT_TRUE(events.contains("record Camera Restart")) << "it came back";
    EXPECT_EQ(gisLost, 0);
    ASSERT_FALSE(listedOn.isEmpty());
    EXPECT_FALSE(listedOn.contains(gui)) << "a listing on the thread of the passes";
    EXPECT_LT(longest, 50) << "a pass waited " << longest << " ms";
}

// The GigE repair of the start journals every camera it moved.
TEST_F(HikWire, TheGigeRepairJournalsEachMove)
{
    cam.run([&] { device.start(); });
    RepairReport report;
    for (int round = 0; round < 3 && report.moved.isEmpty(); ++round) // a discovery a starved machine missed
        host.run([&] { report = RepairCameraAddresses(kRepairDeadlineMs); });
    ASSERT_EQ(report.moved.size(), 1);
    const MovedCamera& m = report.moved[0];
    EXPECT_EQ(m.camera, "00-11-22-AA-BB-CC");
    EXPECT_EQ(m.interfaceName, "va");
    EXPECT_EQ(m.oldAddress, "192.168.5.7");
    EXPECT_TRUE(m.newAddress.startsWith("10.77.0.")) << m.newAddress.toStdString();
    EXPECT_EQ(RepairRecords(report),
              QStringList{LanStr(cameratext::kRepairMoved).arg(m.camera, "va", "192.168.5.7", m.newAddress)});
}

TEST(GvcpVendorRequests, BootloaderAndAgingTestDatagrams)
{
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const QByteArray boot = gvcp::bootloaderCommand(0x0102, mac, true);
    ASSERT_EQ(boot.size(), 48);
    EXPECT_EQ(boot.left(8).toHex(' '), QByteArray("42 11 f0 0a 00 28 01 02"));
    EXPECT_EQ(boot.mid(8, 6), QByteArray(reinterpret_cast<const char*>(mac), 6));
    EXPECT_EQ(boot.mid(14, 26), QByteArray(gvcp::kBootloaderPhrase));
    EXPECT_EQ(boot.mid(40), QByteArray(8, '\0'));
    EXPECT_EQ(uint8_t(gvcp::bootloaderCommand(1, mac, false)[1]), 0x10);

    const QByteArray aging = gvcp::agingTestCommand(0x0304);
    ASSERT_EQ(aging.size(), 72);
    EXPECT_EQ(aging.left(8).toHex(' '), QByteArray("42 10 f0 0c 00 40 03 04")) << "never acknowledged";
    EXPECT_EQ(aging.mid(8, 36), QByteArray(gvcp::kAgingTestPhrase));
    EXPECT_EQ(aging.mid(44), QByteArray(28, '\0'));
}
