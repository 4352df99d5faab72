/*
 * Turns a Record into its text form and back, reads and writes the record file, and keeps this
 * run's copy for two writing threads. encode writes header, port, device, drive and an optional
 * changing line, then a SHA-256 line over them; decode checks that hash before reading any field,
 * so a torn or edited file comes back Damaged rather than half-read. write fills a temporary and
 * has filesync rename it over the record. recordAtStart runs once at the start; RunRecord then
 * lets one write run at a time under writing_ and guards its copy with state_.
 */
#include "monitor/holdrecord.h"

#include "params/wizardpara.h"
#include "platform/filesync.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace holdrecord {

namespace {

constexpr char kHeader[] = "inmold board hold record 1";

// Nine polarity digits then the backup output: all 0 except output 1, with backup 2, gives "0 1 0
// 0 0 0 0 0 0 backup 2".
QByteArray numbers(const Drive& d)
{
    QByteArray s;
    for (int n = 0; n < ioframe::kOutputs; ++n)
        s += (n ? " " : "") + QByteArray::number(d.polarity[n]);
    return s + " backup " + QByteArray::number(d.moldBackup);
}

// Needs exactly 11 words: each polarity the single character 0 or 1, the tenth "backup", the last
// 0..3 printing back to the same text, so "02" fails; *d may be partly filled on false.
bool parseDrive(const QByteArray& text, Drive* d)
{
    const QList<QByteArray> w = text.split(' ');
    if (w.size() != ioframe::kOutputs + 2 || w[ioframe::kOutputs] != "backup")
        return false;
    for (int n = 0; n < ioframe::kOutputs; ++n) {
        if (w[n] != "0" && w[n] != "1")
            return false;
        d->polarity[n] = w[n].toInt();
    }
    bool ok = false;
    d->moldBackup = w.last().toInt(&ok);
    return ok && d->moldBackup >= 0 && d->moldBackup <= 3 && QByteArray::number(d->moldBackup) == w.last();
}

// 64 lowercase hex digits, the length decode checks for.
QByteArray hashOf(const QByteArray& body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

Loaded damaged(const QString& why)
{
    Loaded l;
    l.state = Loaded::Damaged;
    l.why = why;
    return l;
}

} // namespace

bool Drive::operator==(const Drive& o) const
{
    return std::equal(polarity, polarity + ioframe::kOutputs, o.polarity) && moldBackup == o.moldBackup;
}

Drive driveOf(const WizardPara& p)
{
    Drive d;
    for (int n = 0; n < ioframe::kOutputs; ++n)
        d.polarity[n] = p.output_initial_state[n] != 0 ? 1 : 0;
    d.moldBackup = p.enable_mold_backup;
    return d;
}

void putDrive(const Drive& d, WizardPara* p)
{
    for (int n = 0; n < ioframe::kOutputs; ++n)
        p->output_initial_state[n] = d.polarity[n];
    p->enable_mold_backup = d.moldBackup;
}

WizardPara paramsOf(const Drive& d)
{
    WizardPara p;
    putDrive(d, &p);
    return p;
}

Device deviceOf(const QString& port)
{
    Device d;
    struct stat st {};
    // An empty port, a failed stat or anything but a character device gives an invalid Device
    // (empty path, number 0); stat follows links, so the number is the target's.
    if (port.isEmpty() || ::stat(QFile::encodeName(port).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return d;
    d.path = QFileInfo(port).canonicalFilePath();
    d.number = quint64(st.st_rdev);
    return d;
}

QByteArray encode(const Record& r)
{
    QByteArray body = QByteArray(kHeader) + '\n';
    body += "port " + QFile::encodeName(r.port).toPercentEncoding("/") + '\n';
    // Percent-encoding keeps '/' but encodes spaces, so a path cannot split the device line; no
    // device is written as "device - 0".
    body += "device " + (r.device.valid() ? QFile::encodeName(r.device.path).toPercentEncoding("/") : QByteArray("-"))
        + ' ' + QByteArray::number(r.device.number) + '\n';
    body += "drive " + numbers(r.drive) + '\n';
    if (r.changingTo)
        body += "changing " + numbers(*r.changingTo) + '\n';
    return body + "sha256 " + hashOf(body) + '\n';
}

Loaded decode(const QByteArray& bytes)
{
    const int hashAt = bytes.lastIndexOf("sha256 ");
    if (hashAt < 0 || !bytes.endsWith('\n') || (hashAt > 0 && bytes[hashAt - 1] != '\n'))
        return damaged(QStringLiteral("it is torn"));
    const QByteArray body = bytes.left(hashAt);
    // After "sha256 " (7 bytes) must come exactly 64 hex digits and one line feed, so any extra or
    // missing byte counts as damage.
    if (bytes.size() != hashAt + 7 + 64 + 1 || bytes.mid(hashAt + 7, 64) != hashOf(body))
        return damaged(QStringLiteral("its hash does not match"));
    QList<QByteArray> lines = body.split('\n');
    lines.removeLast(); // after the last line feed
    // Four lines are a settled record, five one with a change under way.
    const bool changing = lines.size() == 5;
    if ((lines.size() != 4 && !changing) || lines[0] != kHeader || !lines[1].startsWith("port ")
        || !lines[2].startsWith("device ") || !lines[3].startsWith("drive ")
        || (changing && !lines[4].startsWith("changing ")))
        return damaged(QStringLiteral("it is of another form"));
    Loaded l;
    Record& r = l.record;
    r.port = QFile::decodeName(QByteArray::fromPercentEncoding(lines[1].mid(5)));
    const QList<QByteArray> device = lines[2].mid(7).split(' ');
    bool numbered = false;
    // Without exactly two words numbered stays false and the record is rejected below.
    if (device.size() == 2) {
        r.device.number = device[1].toULongLong(&numbered);
        if (device[0] != "-")
            r.device.path = QFile::decodeName(QByteArray::fromPercentEncoding(device[0]));
    }
    Drive next;
    if (r.port.isEmpty() || !numbered || !parseDrive(lines[3].mid(6), &r.drive)
        || (changing && !parseDrive(lines[4].mid(9), &next)))
        return damaged(QStringLiteral("it is of another form"));
    if (changing)
        r.changingTo = next;
    l.state = Loaded::Found;
    return l;
}

QString pathIn(const QString& folder) { return QDir(folder).absoluteFilePath(QLatin1String(kFile)); }

Loaded load(const QString& folder)
{
    const QString path = pathIn(folder);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Loaded l;
        // errno is taken before QFileInfo::exists can overwrite it; a missing file returns the
        // default, state Missing.
        const int error = errno;
        if (!QFileInfo::exists(path))
            return l;
        l.state = Loaded::Unreadable;
        l.why = f.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : f.errorString();
        return l;
    }
    // Only the first 64 KiB are decoded.
    const QByteArray bytes = f.read(64 * 1024);
    if (f.error() != QFile::NoError) {
        Loaded l;
        l.state = Loaded::Unreadable;
        l.why = f.errorString();
        return l;
    }
    return decode(bytes);
}

bool write(const QString& folder, const Record& r, QString* error)
{
    const QString path = pathIn(folder);
    const QString temp = filesync::temporaryOf(path);
    const QByteArray name = QFile::encodeName(temp);
    // The temporary is removed once created, so a failed write leaves the old record as it was.
    auto fail = [&](int code, bool made) {
        const QString why = QString::fromLocal8Bit(std::strerror(code));
        if (made)
            ::unlink(name.constData());
        if (error)
            *error = why;
        qWarning().noquote() << QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    };
    const QByteArray bytes = encode(r);
    // Not through a link: the temporary's name is the program's own.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail(errno, false);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return is reported as EIO so the loop cannot spin; EINTR is retried above.
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(code, true);
        }
        done += n;
    }
    if (::close(fd) != 0)
        return fail(errno, true);
    // Synced, renamed over the record, and the folder synced.
    if (!filesync::rename(temp, path))
        return fail(errno, true);
    return true;
}

Started recordAtStart(const QString& folder, const QString& port, const WizardPara& p)
{
    Started s;
    s.record.port = port;
    s.record.device = deviceOf(port);
    s.record.drive = driveOf(p);
    const QByteArray bytes = encode(s.record);
    const QString path = pathIn(folder);
    const Loaded before = load(folder);
    // Encoded bytes, hash included, are compared, so an identical record already on disk counts as
    // recorded without a write.
    if (before.state == Loaded::Found && encode(before.record) == bytes) {
        s.recorded = true;
        return s;
    }
    if (write(folder, s.record, &s.error)) {
        s.recorded = true;
        return s;
    }
    // Only a whole record of another run could mislead the hold; it goes.
    if (load(folder).state == Loaded::Found)
        s.drive = filesync::remove(path) && filesync::folderToDisk(path);
    // When the failed write leaves no whole record (missing, unreadable or damaged), drive stays
    // true; it is false only if removal or the folder sync fails.
    return s;
}

RunRecord::RunRecord(const QString& folder, const Started& started)
    : folder_(folder), current_(started.record), onDisk_(started.recorded)
{
}

Record RunRecord::current(bool* onDisk) const
{
    // Only state_ is taken, so a reader never waits for a write holding writing_.
    std::lock_guard<std::mutex> lock(state_);
    if (onDisk)
        *onDisk = onDisk_;
    return current_;
}

RunRecord::Written RunRecord::namePort(const QString& port, quint64 deviceNumber)
{
    // writing_ is held from reading current() to the write, so a writeDrive cannot slip in between
    // and be undone.
    std::lock_guard<std::mutex> writing(writing_);
    Written w;
    w.record = current();
    w.record.port = port;
    w.record.device = deviceOf(port);
    // Pointed elsewhere since it was opened: that device is not the one to name.
    if (!w.record.device.valid() || w.record.device.number != deviceNumber) {
        w.outcome = Written::Moved;
        return w;
    }
    return put(w.record);
}

RunRecord::Written RunRecord::writeDrive(const Drive& drive, const std::optional<Drive>& changingTo)
{
    std::lock_guard<std::mutex> writing(writing_);
    // Port and device come from current(), so the IO thread's last naming survives.
    Record next = current();
    next.drive = drive;
    next.changingTo = changingTo;
    return put(next);
}

RunRecord::Written RunRecord::put(Record next)
{
    Written w;
    w.record = next;
    bool onDisk = false;
    const Record now = current(&onDisk);
    // Already on disk with the same bytes: Done, wrote false, no disk access.
    if (onDisk && encode(now) == encode(next))
        return w;
    if (!write(folder_, next, &w.error)) {
        w.outcome = Written::Refused;
        return w;
    }
    w.wrote = true;
    // current_ changes only after a successful write; on refusal it keeps the record last on disk.
    std::lock_guard<std::mutex> lock(state_);
    current_ = std::move(next);
    onDisk_ = true;
    return w;
}

} // namespace holdrecord
