// What the link counts as delivered, with real clients on 127.0.0.1: an
// answer acknowledges only the copy it answers, a frame's time-out starts
// once it has left, and the heartbeat is timed on the monotonic clock.
#include "linkfixture.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>

namespace {

QStringList bodies(const StandInClient& c)
{
    QStringList out;
    for (const auto& f : c.frames())
        out << QString::fromUtf8(f.body.left(40));
    return out;
}

} // namespace

// The client rightly answers both copies of a frame written twice; the late
// answer must not acknowledge the frame after it, which the client never
// read. When that client goes, the frame is still queued for the next one.
TEST_F(LinkTest, ALateAnswerToADuplicateAcknowledgesNoOtherFrame)
{
    ackMs = 1000;
    makeLink();
    StandInClient& first = connectClient(false);
    for (const char* r : {"r1", "r2", "r3"})
        link->enqueueFrame(linkframe::KindRecord, r);
    ASSERT_TRUE(waitFor([&] { return first.frameCount() == 2; }, 10000));
    EXPECT_EQ(bodies(first), (QStringList{"r1", "r1"})) << "written again after its time-out";

    const quint64 read = link->sendThread->repliesRead();
    ASSERT_TRUE(first.send("/back/\r\n\r\n/back/\r\n\r\n"));
    ASSERT_TRUE(waitFor([&] { return link->sendThread->repliesRead() == read + 2 && link->sendThread->writes() >= 3; }));
    EXPECT_EQ(link->sendThread->acknowledged(), 1u) << "two answers to one frame acknowledge it once";
    first.disconnect();
    ASSERT_TRUE(waitFor([&] { return link->currentConnection() == 0; }));
    EXPECT_EQ(link->sendQueue.kinds(), (QList<int>{linkframe::KindRecord, linkframe::KindRecord}));

    StandInClient& second = connectClient();
    ASSERT_TRUE(waitFor([&] { return link->sendThread->acknowledged() == 3; }));
    EXPECT_EQ(bodies(second), (QStringList{"r2", "r3"}));
    EXPECT_EQ(link->sendThread->unacknowledgedDrops(), 0u);
}

// A frame far larger than the socket's buffers, read slowly: it is still
// leaving long after its time-out would have run out had it started at the
// write. It is answered, acknowledged and not dropped, and its answer does
// not acknowledge the frame after it.
TEST_F(LinkTest, ALargeFrameReadSlowlyIsNotDropped)
{
    ackMs = 800; // the whole frame takes about three times as long to read
    makeLink();
    clients.push_back(std::make_unique<StandInClient>(link->serverPort()));
    StandInClient& c = *clients.back();
    c.setReceiveBuffer(64 * 1024);
    c.setReadPace(64 * 1024, 20);
    ASSERT_TRUE(c.connectToServer());
    ASSERT_TRUE(waitFor([&] { return link->currentConnection() != 0 && link->clientAlive; }));

    QByteArray big(8 * 1024 * 1024, 's');
    big.prepend("big");
    link->enqueueFrame(linkframe::KindStatistics, big);
    ASSERT_TRUE(waitFor([&] { return link->sendThread->writes() == 1; }));
    link->enqueueFrame(linkframe::KindRecord, "after");
    ASSERT_TRUE(waitFor([&] { return link->sendThread->acknowledged() == 2; }, 30000));
    EXPECT_EQ(link->sendThread->unacknowledgedDrops(), 0u);
    EXPECT_FALSE(linktest::warnings().join('\n').contains("not acknowledged"));
    // Read whole, then the frame after it, once. (A machine loaded enough to
    // slow the reader past the time-out after the last byte left may send
    // the large frame twice; that is no loss.)
    const QStringList got = bodies(c);
    ASSERT_GE(got.size(), 2);
    EXPECT_EQ(got.first(), QString::fromUtf8(big.left(40)));
    EXPECT_EQ(got.last(), "after");
    EXPECT_EQ(got.count("after"), 1);
}

// The operator sets the clock: an hour forward keeps a client alive whose
// heartbeat is fresh; an hour back does not keep a silent one alive.
TEST_F(LinkTest, TheHeartbeatIgnoresTheClockBeingSet)
{
    platform::ManualClock clock;
    platform::Clock::setInstance(&clock);
    QDir().mkpath("cnt_net");
    {
        QFile script("cnt_net/runNetClient.py");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    }
    makeLink();
    StandInClient& c = connectClient();
    auto& rec = testenv::commands();
    auto starts = [&] {
        int n = 0;
        for (const auto& call : rec.calls())
            n += call.args == QStringList{"./cnt_net/runNetClient.py"};
        return n;
    };
    struct Case {
        const char* name;
        qint64 setByMs;  // the wall clock set by this much
        qint64 elapsedMs; // real time since the heartbeat
        bool heartbeat;
        bool alive;
    } cases[] = {
        {"set forward an hour, heartbeat fresh", 3600 * 1000, 2000, true, true},
        {"set back an hour, client silent", -3600 * 1000, 60000, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clock.advanceMs(link->restartGapMs);
        link->heartbeatTick(); // the tick before: alive, the tick's own time noted
        rec.clear();
        if (k.heartbeat) {
            clock.advanceMs(1);
            c.sendHeartbeat();
            ASSERT_TRUE(waitFor([&] { return link->lastHeart == clock.now(); }));
        }
        clock.setNow(clock.now().addMSecs(k.setByMs));
        clock.advanceMs(k.elapsedMs);
        link->heartbeatTick();
        EXPECT_EQ(link->clientAlive.load(), k.alive);
        EXPECT_EQ(starts(), k.alive ? 0 : 1) << "the client script restarted";
        if (!k.alive) {
            // Alive again for the next case.
            c.sendHeartbeat();
            ASSERT_TRUE(waitFor([&] { return link->clientAlive.load(); }));
        }
    }
    platform::Clock::setInstance(nullptr);
}
