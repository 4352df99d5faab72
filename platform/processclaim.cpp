#include "platform/processclaim.h"

#include "platform/sysroot.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct Kept {
    dev_t device;
    ino_t inode;
    int fd;
    std::string screen; // the socket's name, for a screen
};

std::mutex gMutex;
// Never destroyed: a port's owner made static gives its claim back from the
// process's exit handlers, which may run after this file's would have.
std::vector<Kept>& gKept = *new std::vector<Kept>;

QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool keptHere(const struct stat& st)
{
    for (const Kept& k : gKept)
        if (k.device == st.st_dev && k.inode == st.st_ino)
            return true;
    return false;
}

// Opens, locks and keeps (or only asks). A folder is opened as a folder; a
// device without becoming its controlling terminal and without waiting for
// a carrier.
Claim take(const QString& path, bool folder, bool keep)
{
    Claim c;
    const QByteArray name = QFile::encodeName(path);
    std::lock_guard<std::mutex> lock(gMutex);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        c.state = errno == ENOENT ? Claim::Absent : Claim::Failed;
        c.error = lastError();
        return c;
    }
    c.device = st.st_dev;
    c.inode = st.st_ino;
    if (keptHere(st)) {
        c.state = Claim::Taken;
        return c;
    }
    const int flags = O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOCTTY | O_NONBLOCK);
    const int fd = ::open(name.constData(), flags);
    if (fd < 0) {
        c.state = errno == ENOENT ? Claim::Absent : Claim::Failed;
        c.error = lastError();
        return c;
    }
    if (::fstat(fd, &st) != 0) {
        c.error = lastError();
        ::close(fd);
        return c;
    }
    c.device = st.st_dev;
    c.inode = st.st_ino;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            c.state = Claim::Held;
            c.holder = lockHolder(st.st_dev, st.st_ino);
        }
        c.error = lastError();
        ::close(fd);
        return c;
    }
    c.state = Claim::Taken;
    if (keep)
        gKept.push_back({st.st_dev, st.st_ino, fd});
    else
        ::close(fd);
    return c;
}

// An address of this machine: a loopback one (127.0.0.0/8, ::1) or one of
// its interfaces'. False for anything that is no address.
bool ownAddress(const QString& text)
{
    const QByteArray a = text.toLatin1();
    in_addr v4{};
    in6_addr v6{};
    const bool isV4 = ::inet_pton(AF_INET, a.constData(), &v4) == 1;
    if (!isV4 && ::inet_pton(AF_INET6, a.constData(), &v6) != 1)
        return false;
    const bool loopback = isV4 ? (ntohl(v4.s_addr) >> 24) == 127
                               : IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    if (loopback)
        return true;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool own = false;
    for (const ifaddrs* i = list; i && !own; i = i->ifa_next) {
        if (!i->ifa_addr)
            continue;
        if (isV4 && i->ifa_addr->sa_family == AF_INET)
            own = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == v4.s_addr;
        else if (!isV4 && i->ifa_addr->sa_family == AF_INET6)
            own = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, &v6, sizeof v6) == 0;
    }
    ::freeifaddrs(list);
    return own;
}

// This machine: the X display of any of these names is served here, over
// its socket or over TCP alike. A name counts when it is the machine's own
// or "/etc/hosts" maps it to one of its addresses (Debian maps its own
// name to 127.0.1.1); what only a name server would say is not asked (no
// wait at the start).
bool localHost(const QString& host)
{
    static const QStringList local{QString(), QStringLiteral("unix"), QStringLiteral("localhost")};
    if (local.contains(host) || ownAddress(host))
        return true;
    char own[256] = {};
    if (::gethostname(own, sizeof own - 1) == 0 && host == QString::fromLocal8Bit(own).toLower())
        return true;
    QFile hosts(sysPath(QStringLiteral("/etc/hosts")));
    if (!hosts.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : hosts.readAll().split('\n')) {
        const QList<QByteArray> words = line.left(line.indexOf('#')).simplified().split(' ');
        for (int i = 1; i < words.size(); ++i)
            if (QString::fromLatin1(words[i]).toLower() == host && ownAddress(QString::fromLatin1(words[0])))
                return true;
    }
    return false;
}

// "[protocol/][host]:display[.screen]", or the path of the server's socket.
QString x11Identity(const QString& name)
{
    const QString d = name.trimmed();
    if (d.isEmpty())
        return {};
    static const QRegularExpression socketPath(QStringLiteral("^/.*/\\.X11-unix/X(\\d+)(?:\\.(\\d+))?$"));
    static const QRegularExpression number(QStringLiteral("^(\\d+)(?:\\.(\\d+))?$"));
    QString host;
    QRegularExpressionMatch m;
    if (d.startsWith('/')) {
        m = socketPath.match(d);
        if (!m.hasMatch())
            return QStringLiteral("x11 ") + QDir::cleanPath(d);
    } else {
        const int colon = d.lastIndexOf(':');
        if (colon < 0)
            return QStringLiteral("x11 ") + d;
        host = d.left(colon).section('/', -1).toLower();
        if (host.endsWith(':')) // DECnet's "host::0"
            host.chop(1);
        m = number.match(d.mid(colon + 1));
        if (!m.hasMatch())
            return QStringLiteral("x11 ") + d;
        if (localHost(host))
            host.clear();
    }
    return QStringLiteral("x11 %1:%2.%3").arg(host).arg(m.captured(1).toULongLong()).arg(m.captured(2).toULongLong());
}

// The abstract socket's name (a leading 0 byte: no file), within the room an
// address has.
std::string screenSocketName(const QString& identity)
{
    QByteArray name = "inmold-monitor screen " + identity.toUtf8();
    if (name.size() > int(sizeof(sockaddr_un::sun_path)) - 2)
        name = "inmold-monitor screen " + QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex();
    return std::string(1, '\0') + name.toStdString();
}

// A panel's monitor on this computer, whatever its folder, board or screen.
const std::string kPanelSocketName = std::string(1, '\0') + "inmold-monitor panel";

socklen_t screenAddress(const std::string& name, sockaddr_un* address)
{
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, name.data(), name.size());
    return socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
}

// The process that listens on the name (the kernel gives a connection the
// listener's credentials before it is accepted), or 0; -1 when nobody does.
qint64 screenListener(const std::string& name)
{
    sockaddr_un address;
    const socklen_t length = screenAddress(name, &address);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return 0;
    qint64 pid = 0;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
            pid = peer.pid;
    } else if (errno == ECONNREFUSED || errno == ENOENT) {
        pid = -1;
    }
    ::close(probe);
    return pid;
}

Claim takeName(const std::string& name, bool keep);

Claim takeScreen(const QString& identity, bool keep)
{
    if (identity.isEmpty()) {
        Claim c;
        c.state = Claim::Absent;
        return c;
    }
    return takeName(screenSocketName(identity), keep);
}

Claim takeName(const std::string& name, bool keep)
{
    Claim c;
    std::lock_guard<std::mutex> lock(gMutex);
    for (const Kept& k : gKept)
        if (k.screen == name) {
            c.state = Claim::Taken;
            c.device = k.device;
            c.inode = k.inode;
            return c;
        }
    if (!keep) {
        const qint64 listener = screenListener(name);
        c.state = listener < 0 ? Claim::Taken : Claim::Held;
        c.holder = qMax<qint64>(0, listener);
        return c;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        c.error = lastError();
        return c;
    }
    sockaddr_un address;
    const socklen_t length = screenAddress(name, &address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int err = errno;
        c.error = lastError();
        ::close(fd);
        if (err == EADDRINUSE) {
            c.state = Claim::Held;
            c.holder = qMax<qint64>(0, screenListener(name));
        }
        return c;
    }
    // Listening, so that a refused start learns who holds the screen.
    struct stat st {};
    if (::listen(fd, SOMAXCONN) != 0 || ::fstat(fd, &st) != 0) {
        c.error = lastError();
        ::close(fd);
        return c;
    }
    c.state = Claim::Taken;
    c.device = st.st_dev;
    c.inode = st.st_ino;
    gKept.push_back({st.st_dev, st.st_ino, fd, name});
    return c;
}

} // namespace

QString screenIdentity(const QString& platform, const QString& display, const QString& framebuffer)
{
    // Of a list ("wayland;xcb") the first is the one tried first.
    const QString spec = platform.section(';', 0, 0).trimmed();
    const QString name = spec.section(':', 0, 0).toLower();
    const QStringList options = spec.section(':', 1).split(':', Qt::SkipEmptyParts);
    auto option = [&options](const QString& key, const QString& otherwise) {
        for (const QString& o : options)
            if (o.startsWith(key + '='))
                return o.mid(key.size() + 1);
        return otherwise;
    };
    if (name == QLatin1String("offscreen") || name == QLatin1String("minimal"))
        return {};
    if (name.isEmpty() || name == QLatin1String("xcb"))
        return x11Identity(display);
    if (name == QLatin1String("linuxfb"))
        return QStringLiteral("framebuffer ") + QDir::cleanPath(option(QStringLiteral("fb"), QStringLiteral("/dev/fb0")));
    if (name.startsWith(QLatin1String("eglfs")))
        return QStringLiteral("framebuffer ")
            + QDir::cleanPath(framebuffer.trimmed().isEmpty() ? QStringLiteral("/dev/fb0") : framebuffer.trimmed());
    if (name.startsWith(QLatin1String("wayland")))
        return QStringLiteral("wayland ") + (display.trimmed().isEmpty() ? QStringLiteral("wayland-0") : display.trimmed());
    if (name == QLatin1String("vnc"))
        return QStringLiteral("vnc ") + option(QStringLiteral("port"), QStringLiteral("5900"));
    return QStringLiteral("platform ") + spec;
}

Claim claimScreen(const QString& identity) { return takeScreen(identity, true); }
Claim probeScreen(const QString& identity) { return takeScreen(identity, false); }
Claim claimPanel() { return takeName(kPanelSocketName, true); }
Claim probePanel() { return takeName(kPanelSocketName, false); }

Claim claimFolder(const QString& dir) { return take(dir, true, true); }
Claim claimDevice(const QString& path) { return take(path, false, true); }
Claim probeFolder(const QString& dir) { return take(dir, true, false); }
Claim probeDevice(const QString& path) { return take(path, false, false); }

qint64 lockHolder(quint64 device, quint64 inode)
{
    // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:247066 0 EOF"; a waiter's line
    // has "->" after the number.
    // A root without a /proc of its own (a trial's before its first start
    // links the kernel's there) sees the kernel's.
    QFile locks(QFileInfo::exists(sysPath(QStringLiteral("/proc"))) ? sysPath(QStringLiteral("/proc/locks"))
                                                                     : QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 6 || words.value(1) == "->")
            continue;
        const QList<QByteArray> id = words[5].split(':');
        bool ok[4] = {};
        if (id.size() != 3)
            continue;
        const uint major = id[0].toUInt(&ok[0], 16);
        const uint minor = id[1].toUInt(&ok[1], 16);
        const qulonglong ino = id[2].toULongLong(&ok[2]);
        const qint64 pid = words[4].toLongLong(&ok[3]);
        if (ok[0] && ok[1] && ok[2] && ok[3] && pid > 0 && ino == inode && major == ::major(dev_t(device))
            && minor == ::minor(dev_t(device)))
            return pid;
    }
    return 0;
}

void releaseClaim(const Claim& claim)
{
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto it = gKept.begin(); it != gKept.end(); ++it)
        if (quint64(it->device) == claim.device && quint64(it->inode) == claim.inode) {
            ::close(it->fd);
            gKept.erase(it);
            return;
        }
}

void releaseClaims()
{
    std::lock_guard<std::mutex> lock(gMutex);
    for (const Kept& k : gKept)
        ::close(k.fd);
    gKept.clear();
}

} // namespace platform
