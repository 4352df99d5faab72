#include "platform/runmark.h"

#include "platform/filesync.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace platform::runmark {

namespace {

// A mark kept from growing without end by a journal that never stores.
constexpr int kMostUntold = 100;

std::mutex gMutex;
QString gMarked; // the mark this process made, until it is removed
QByteArray gRunLine; // its first line, this run's
QList<Untold> gUntold; // the ends it keeps, until told
bool gAtExit = false;
std::atomic<bool> gCrashed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "stored in a signal handler");

// Tells this process's marks from an earlier run's (a process number
// comes again after a reboot: the service is often given the same one) and
// from a forked child's.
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

QByteArray stamp(const QDateTime& t)
{
    return t.isValid() ? t.toString(Qt::ISODate).toLatin1() : QByteArray("?");
}

// "<token> <start>" on the first line (none once the run left in order),
// then "untold <key> <start>" for each end not told yet.
QByteArray markText()
{
    QByteArray text = gRunLine;
    for (const Untold& u : gUntold)
        text += "untold " + u.key.toLatin1() + ' ' + stamp(u.started) + '\n';
    return text;
}

bool writeMark(QString* error)
{
    return filesync::writeAtomically(gMarked, markText(), error);
}

void leftAtExit() { leftInOrder(); }

} // namespace

Begun begin(const QString& folder)
{
    Begun b;
    const QString path = QDir(folder).absoluteFilePath(QLatin1String(kFile));
    std::lock_guard<std::mutex> lock(gMutex);
    QList<Untold> untold;
    Untold last;
    bool own = false;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = old.readAll().split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QList<QByteArray> words = lines[i].simplified().split(' ');
            if (words.value(0).isEmpty())
                continue;
            if (words.value(0) == "untold") {
                if (!words.value(1).isEmpty())
                    untold << Untold{QString::fromLatin1(words.value(1)),
                                     QDateTime::fromString(QString::fromLatin1(words.value(2)), Qt::ISODate)};
                continue;
            }
            if (i > 0)
                continue;
            if (words.value(0) == ownToken()) {
                own = true;
                continue;
            }
            b.lastUnfinished = true;
            b.lastStarted = QDateTime::fromString(QString::fromLatin1(words.value(1)), Qt::ISODate);
            if (!b.lastStarted.isValid())
                b.lastStarted = QFileInfo(path).lastModified();
            last = Untold{QLatin1String("run-end-") + QString::fromLatin1(words.value(0)), b.lastStarted};
        }
    }
    if (b.lastUnfinished)
        untold << last; // the newest
    while (untold.size() > kMostUntold)
        untold.removeFirst();
    // This process tells its ends already: a second start of it keeps them
    // without telling them again.
    if (!own)
        b.untold = untold;
    const QString before = gMarked;
    const QByteArray runLineBefore = gRunLine;
    const QList<Untold> untoldBefore = gUntold;
    gMarked = path;
    gRunLine = ownToken() + ' ' + stamp(QDateTime::currentDateTime()) + '\n';
    gUntold = untold;
    b.marked = writeMark(&b.error);
    if (!b.marked) {
        gMarked = before;
        gRunLine = runLineBefore;
        gUntold = untoldBefore;
        return b;
    }
    if (!gAtExit) {
        gAtExit = true;
        std::atexit(leftAtExit); // the end from main or exit()
    }
    return b;
}

bool told(const QString& key)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gMarked.isEmpty())
        return false;
    const QList<Untold> before = gUntold;
    for (int i = gUntold.size() - 1; i >= 0; --i)
        if (gUntold[i].key == key)
            gUntold.removeAt(i);
    if (gUntold.size() == before.size())
        return true;
    QString error;
    if (writeMark(&error))
        return true;
    gUntold = before; // the disk still has it: the journal's key keeps it from a second row
    return false;
}

void crashed() { gCrashed.store(true); }

void leftInOrder()
{
    if (gCrashed.load())
        return;
    std::lock_guard<std::mutex> lock(gMutex);
    if (gMarked.isEmpty())
        return;
    gRunLine.clear();
    // Not synced: a cut right after an orderly end at worst tells an end
    // without leaving that was one. Ends not told yet stay, synced (when
    // the disk refuses, the mark stays as it was: this end is told too).
    if (gUntold.isEmpty())
        filesync::remove(gMarked);
    else
        writeMark(nullptr);
    gMarked.clear();
    gUntold.clear();
}

} // namespace platform::runmark
