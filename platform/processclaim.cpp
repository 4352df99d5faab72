#include "platform/processclaim.h"

#include "platform/sysroot.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct Kept {
    dev_t device;
    ino_t inode;
    int fd;
};

std::mutex gMutex;
std::vector<Kept> gKept;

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

} // namespace

Claim claimFolder(const QString& dir) { return take(dir, true, true); }
Claim claimDevice(const QString& path) { return take(path, false, true); }
Claim probeFolder(const QString& dir) { return take(dir, true, false); }
Claim probeDevice(const QString& path) { return take(path, false, false); }

qint64 lockHolder(quint64 device, quint64 inode)
{
    // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:247066 0 EOF"; a waiter's line
    // has "->" after the number.
    QFile locks(sysPath(QStringLiteral("/proc/locks")));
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
