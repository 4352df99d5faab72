#include "platform/runmark.h"

#include "platform/filesync.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace platform::runmark {

namespace {

std::mutex gMutex;
QString gMarked; // the mark this process made, until it is removed
bool gAtExit = false;

// Tells this process's marks from an earlier run's (a process number
// comes again after a reboot) and from a forked child's.
QByteArray ownToken()
{
    static qint64 pid = -1;
    static QByteArray token;
    if (pid != ::getpid()) {
        pid = ::getpid();
        token = QByteArray::number(pid) + '-' + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    }
    return token;
}

void leftAtExit() { leftInOrder(); }

} // namespace

Begun begin(const QString& folder)
{
    Begun b;
    const QString path = QDir(folder).absoluteFilePath(QLatin1String(kFile));
    std::lock_guard<std::mutex> lock(gMutex);
    QFile old(path);
    if (old.open(QIODevice::ReadOnly)) {
        // "<token> <start time, ISO 8601>"
        const QList<QByteArray> words = old.readAll().simplified().split(' ');
        if (words.value(0) != ownToken()) {
            b.lastUnfinished = true;
            b.lastStarted = QDateTime::fromString(QString::fromLatin1(words.value(1)), Qt::ISODate);
            if (!b.lastStarted.isValid())
                b.lastStarted = QFileInfo(path).lastModified();
        }
    }
    const QByteArray text = ownToken() + ' ' + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + '\n';
    b.marked = filesync::writeAtomically(path, text, &b.error);
    if (b.marked) {
        gMarked = path;
        if (!gAtExit) {
            gAtExit = true;
            std::atexit(leftAtExit); // the end from main or exit()
        }
    }
    return b;
}

void leftInOrder()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gMarked.isEmpty())
        return;
    // Not synced: a cut right after an orderly end at worst tells an end
    // without leaving that was one.
    filesync::remove(gMarked);
    gMarked.clear();
}

} // namespace platform::runmark
