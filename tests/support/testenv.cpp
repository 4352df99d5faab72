/*
 * Helpers behind every test: sysRoot forwards to the platform, and commands hands out one
 * process-wide recorder. The SQL helpers open a connection under one fixed name for each call and
 * remove it afterwards. OwnTime turns hostpauses marks into milliseconds. InTempFolder moves each
 * case into a fresh temporary folder and back. settleBackground pumps the event loop until no
 * background work has been pending for 50 ms.
 */
#include "testenv.h"
#include "hostpauses.h"

#include "platform/background.h"
#include "platform/host.h"
#include "platform/sysroot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <QVariant>

namespace testenv {

QString sysRoot() { return platform::sysRoot(); }

platform::RecordingCommandRunner& commands()
{
    // A function-local static, made on first call and shared by the whole process, so clearing it
    // in SetUp affects every later caller.
    static platform::RecordingCommandRunner recorder;
    return recorder;
}

QString sourceDir() { return qEnvironmentVariable("INMOLD_SOURCE_DIR", QStringLiteral(".")); }

namespace {
QStringList runSql(const QString& file, const QString& sql)
{
    QStringList values;
    {
        // The inner scope destroys db and q before removeDatabase, which would otherwise find the
        // named connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testenv-sql"));
        db.setDatabaseName(file);
        QSqlQuery q(db);
        // On a failed open or exec the list holds only the marker; next() then yields no rows.
        if (!db.open() || !q.exec(sql))
            values << QStringLiteral("<unreadable>");
        while (q.next())
            values << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testenv-sql"));
    return values;
}
} // namespace

QStringList sqlColumn(const QString& file, const QString& sql)
{
    // Opening a missing file would make it: a test that watches a journal
    // the monitor is about to put in place would take the name from it.
    if (!QFileInfo::exists(file))
        return {QStringLiteral("<unreadable>")};
    return runSql(file, sql);
}

QString sqlValue(const QString& file, const QString& sql)
{
    const QStringList values = sqlColumn(file, sql);
    // No rows and the unreadable marker both give an empty string.
    return values.isEmpty() || values.first() == QLatin1String("<unreadable>") ? QString() : values.first();
}

bool sqlExec(const QString& file, const QString& statement)
{
    // This calls runSql directly, skipping sqlColumn's existence check, so a missing file gets
    // created; a statement returning no rows counts as success.
    return runSql(file, statement) != QStringList{QStringLiteral("<unreadable>")};
}

QString paramValue(const QString& file, const QString& key)
{
    return sqlValue(file, QStringLiteral("select value from sysparam where name='%1'").arg(key));
}

qint64 OwnTime::restart()
{
    // The old span is measured before the new mark replaces the start.
    const qint64 was = elapsed();
    hostpauses::start();
    const hostpauses::Mark now = hostpauses::Mark::now();
    startNs_ = now.wallNs;
    startQueuedNs_ = now.queuedNs;
    startCpu_ = now.cpu;
    return was;
}

qint64 OwnTime::elapsed() const
{
    // Zero only before the first restart, so the constructor's restart returns 0.
    if (startNs_ == 0)
        return 0;
    // Nanoseconds truncated to milliseconds, for example 1,999,999 becomes 1.
    return hostpauses::ownNs({startNs_, startQueuedNs_, startCpu_}, hostpauses::Mark::now()) / 1000000;
}

} // namespace testenv

void InTempFolder::SetUp()
{
    // What earlier cases left for the event loop (a warning shown later) is
    // delivered now, to no hooks: it must not land in this case's boxes or
    // journal.
    host::install({});
    QCoreApplication::sendPostedEvents();
    previous_ = QDir::currentPath();
    // Kept as void* and cast back in TearDown.
    auto* dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/inmold-test-XXXXXX"));
    ASSERT_TRUE(dir->isValid());
    dir_ = dir;
    folder_ = dir->path();
    ASSERT_TRUE(QDir::setCurrent(folder_));
    testenv::commands().clear();
}

void InTempFolder::TearDown()
{
    // The working directory is restored before the folder is deleted.
    QDir::setCurrent(previous_);
    delete static_cast<QTemporaryDir*>(dir_);
    dir_ = nullptr;
}

bool testenv::settleBackground(int timeoutMs)
{
    // Quiet for 50 ms: an answer may start the next piece a little later.
    QElapsedTimer t;
    t.start();
    // For example, nothing is pending from 10 ms on, so quietSince becomes 10 and the loop returns
    // true at 60 ms; any pending work in between resets quietSince to -1.
    for (qint64 quietSince = -1; t.elapsed() < timeoutMs;) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
        if (platform::backgroundPending() > 0)
            quietSince = -1;
        else if (quietSince < 0)
            quietSince = t.elapsed();
        else if (t.elapsed() - quietSince >= 50)
            return true;
    }
    // On timeout, the result reflects only this last moment.
    return platform::backgroundPending() == 0;
}

void testenv::writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size()) << path.toStdString();
}

QByteArray testenv::readFile(const QString& path)
{
    QFile f(path);
    // A file holding exactly "<missing>" reads the same as an absent one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
