// One monitor per program folder, per board's port and per screen: a claim
// held by a living process refuses another and names it; the kernel gives
// it back when that process dies, however it dies. A screen is one however
// its name is written.
#include "platform/processclaim.h"
#include "platform/sysroot.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process that takes the claim (whether it could is told) and lives
// until it is killed.
pid_t holdInChild(const std::function<platform::Claim()>& claim, bool* taken)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Not this process's claims, shared through the fork: its own.
        platform::releaseClaims();
        const char taken = claim().state == platform::Claim::Taken ? 't' : 'n';
        (void)!::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char told = 0;
    *taken = ::read(ready[0], &told, 1) == 1 && told == 't';
    ::close(ready[0]);
    return pid;
}

void end(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

TEST_F(InTempFolder, AClaimHeldByALivingProcessRefusesAndNamesItAndEndsWithIt)
{
    // The kernel's list of locks, as on the panel; only for this test (the
    // others read their own files under the test's root).
    ASSERT_TRUE(QFile::link("/proc", platform::sysPath("/proc")));
    struct Unlink {
        ~Unlink() { QFile::remove(platform::sysPath("/proc")); }
    } unlink;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const QString port = QString::fromLocal8Bit(::ttyname(slave));
    ASSERT_TRUE(QFile::link(port, "ttyS0")) << "the port reached through a link, as under a trial's root";
    ASSERT_TRUE(QDir().mkpath("program"));
    // A screen of this test alone: the kernel's names are shared by every process.
    const QString screen = QStringLiteral("x11 test-%1:0.0").arg(::getpid());
    const struct {
        const char* name;
        std::function<platform::Claim()> claim;
        std::function<platform::Claim()> probe;
    } cases[] = {
        {"folder", [] { return platform::claimFolder("program"); }, [] { return platform::probeFolder("program"); }},
        {"port", [] { return platform::claimDevice("ttyS0"); }, [&] { return platform::probeDevice(port); }},
        {"screen", [&] { return platform::claimScreen(screen); }, [&] { return platform::probeScreen(screen); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool taken = false;
        const pid_t holder = holdInChild(c.claim, &taken);
        ASSERT_GT(holder, 0);
        struct Reap {
            pid_t pid;
            ~Reap() { end(pid); } // whatever fails below, once
        } reap{holder};
        ASSERT_TRUE(taken);
        for (const platform::Claim& refused : {c.claim(), c.probe()}) {
            EXPECT_EQ(refused.state, platform::Claim::Held);
            EXPECT_EQ(refused.holder, holder);
        }
        end(holder);
        reap.pid = 0;
        EXPECT_EQ(c.probe().state, platform::Claim::Taken) << "free once its holder died";
        EXPECT_EQ(c.claim().state, platform::Claim::Taken);
        EXPECT_EQ(c.claim().state, platform::Claim::Taken) << "this process's own, taken again";
        const pid_t later = holdInChild(c.claim, &taken);
        EXPECT_FALSE(taken) << "held by this process now";
        end(later);
        platform::releaseClaims();
    }
    EXPECT_EQ(platform::claimDevice("no-such-port").state, platform::Claim::Absent);
    EXPECT_EQ(platform::claimScreen(QString()).state, platform::Claim::Absent) << "nothing shown";
    ::close(slave);
    ::close(master);
}

// The same screen named in the ways X, the framebuffer and the other
// platforms allow is one identity (over TCP too, by an address or a name of
// this machine); another screen another; nothing shown, none.
TEST(ScreenIdentity, OneScreenHowEverItIsNamed)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // A name of this machine only its hosts file gives, as Debian writes it.
    const QString hosts = platform::sysPath("/etc/hosts");
    testenv::writeFile(hosts, "127.0.0.1 localhost\n127.0.1.1 panel-own.example panel-own # this machine\n"
                              "192.0.2.7 panel-2.example\n");
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{hosts};
    const struct {
        QString platform, display, framebuffer;
        QString identity;
    } cases[] = {
        {"", ":0", "", "x11 :0.0"},
        {"xcb", ":0.0", "", "x11 :0.0"},
        {"xcb", "unix:0", "", "x11 :0.0"},
        {"xcb", "localhost:0.0", "", "x11 :0.0"},
        {"xcb", QString::fromLocal8Bit(host) + ":0", "", "x11 :0.0"},
        {"xcb", " :00 ", "", "x11 :0.0"},
        {"", "/tmp/.X11-unix/X0", "", "x11 :0.0"},
        {"xcb", ":1", "", "x11 :1.0"},
        {"xcb", ":0.1", "", "x11 :0.1"},
        {"xcb", "127.0.1.1:7", "", "x11 :7.0"},
        {"xcb", "tcp/127.0.0.1:7.1", "", "x11 :7.1"},
        {"xcb", "Panel-Own.example:7", "", "x11 :7.0"},
        {"xcb", "panel-own:7", "", "x11 :7.0"},
        {"xcb", "panel-2.example:7", "", "x11 panel-2.example:7.0"},
        {"xcb", "192.0.2.7:7", "", "x11 192.0.2.7:7.0"},
        {"xcb", "Panel-2:0", "", "x11 panel-2:0.0"},
        {"xcb", "tcp/panel-2:0", "", "x11 panel-2:0.0"},
        {"wayland;xcb", "wayland-1", "", "wayland wayland-1"},
        {"linuxfb", "", "", "framebuffer /dev/fb0"},
        {"linuxfb:fb=/dev/fb0:size=1920x1080", ":5", "", "framebuffer /dev/fb0"},
        {"linuxfb:fb=/dev//fb1", "", "", "framebuffer /dev/fb1"},
        {"eglfs", "", "", "framebuffer /dev/fb0"},
        {"eglfs", "", "/dev/fb1", "framebuffer /dev/fb1"},
        {"vnc:port=5901", "", "", "vnc 5901"},
        {"offscreen", ":0", "", ""},
        {"minimal", ":0", "", ""},
        {"xcb", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.platform + " | " + c.display + " | " + c.framebuffer).toStdString());
        EXPECT_EQ(platform::screenIdentity(c.platform, c.display, c.framebuffer), c.identity);
    }
}
