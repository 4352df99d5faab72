#include "monitor/holdrecord.h"

#include "params/wizardpara.h"
#include "platform/filesync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace holdrecord {

namespace {

constexpr char kHeader[] = "inmold board hold record 1";

QByteArray numbers(const Drive& d)
{
    QByteArray s;
    for (int n = 0; n < ioframe::kOutputs; ++n)
        s += (n ? " " : "") + QByteArray::number(d.polarity[n]);
    return s + " backup " + QByteArray::number(d.moldBackup);
}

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
    if (bytes.size() != hashAt + 7 + 64 + 1 || bytes.mid(hashAt + 7, 64) != hashOf(body))
        return damaged(QStringLiteral("its hash does not match"));
    QList<QByteArray> lines = body.split('\n');
    lines.removeLast(); // after the last line feed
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
        const int error = errno;
        if (!QFileInfo::exists(path))
            return l;
        l.state = Loaded::Unreadable;
        l.why = f.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : f.errorString();
        return l;
    }
    const QByteArray bytes = f.read(64 * 1024);
    if (f.error() != QFile::NoError) {
        Loaded l;
        l.state = Loaded::Unreadable;
        l.why = f.errorString();
        return l;
    }
    return decode(bytes);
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
    if (before.state == Loaded::Found && encode(before.record) == bytes) {
        s.recorded = true;
        return s;
    }
    if (filesync::writeAtomically(path, bytes, &s.error)) {
        s.recorded = true;
        return s;
    }
    // Only a whole record of another run could mislead the hold; it goes.
    if (load(folder).state == Loaded::Found)
        s.drive = filesync::remove(path) && filesync::folderToDisk(path);
    return s;
}

} // namespace holdrecord
