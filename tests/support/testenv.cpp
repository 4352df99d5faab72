#include "testenv.h"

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
    static platform::RecordingCommandRunner recorder;
    return recorder;
}

QString sourceDir() { return qEnvironmentVariable("INMOLD_SOURCE_DIR", QStringLiteral(".")); }

QStringList sqlColumn(const QString& file, const QString& sql)
{
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testenv-sql"));
        db.setDatabaseName(file);
        QSqlQuery q(db);
        if (!db.open() || !q.exec(sql))
            values << QStringLiteral("<unreadable>");
        while (q.next())
            values << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testenv-sql"));
    return values;
}

QString sqlValue(const QString& file, const QString& sql)
{
    const QStringList values = sqlColumn(file, sql);
    return values.isEmpty() || values.first() == QLatin1String("<unreadable>") ? QString() : values.first();
}

bool sqlExec(const QString& file, const QString& statement)
{
    return sqlColumn(file, statement) != QStringList{QStringLiteral("<unreadable>")};
}

QString paramValue(const QString& file, const QString& key)
{
    return sqlValue(file, QStringLiteral("select value from sysparam where name='%1'").arg(key));
}

namespace {

qint64 wallNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The time the calling thread waited on the run queue so far.
qint64 queuedNs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].trimmed().toLongLong() : 0;
}

} // namespace

qint64 OwnTime::restart()
{
    const qint64 was = elapsed();
    wallNs_ = wallNs();
    queuedNs_ = queuedNs();
    return was;
}

qint64 OwnTime::elapsed() const
{
    if (wallNs_ == 0)
        return 0;
    return std::max<qint64>(0, (wallNs() - wallNs_) - (queuedNs() - queuedNs_)) / 1000000;
}

bool keptInOneOf(int tries, const std::function<bool()>& run, const std::function<void()>& again)
{
    for (int attempt = 1;; ++attempt) {
        if (run())
            return true;
        if (attempt >= tries)
            return false;
        again();
    }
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
    auto* dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/inmold-test-XXXXXX"));
    ASSERT_TRUE(dir->isValid());
    dir_ = dir;
    folder_ = dir->path();
    ASSERT_TRUE(QDir::setCurrent(folder_));
    testenv::commands().clear();
}

void InTempFolder::TearDown()
{
    QDir::setCurrent(previous_);
    delete static_cast<QTemporaryDir*>(dir_);
    dir_ = nullptr;
}

bool testenv::settleBackground(int timeoutMs)
{
    // Quiet for 50 ms: an answer may start the next piece a little later.
    QElapsedTimer t;
    t.start();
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
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
