#pragma once
// A power cut in the middle of a SQLite write, as the disk keeps it: a
// process that ends inside a write transaction leaves its rollback journal
// hot beside the file, and the file already holds some of the pages that
// were never committed.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <algorithm>
#include <cstdio>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace powercut {

inline QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline int inChild(const std::function<int()>& body);

// In a forked child: the threads it starts get stacks of their own. The C
// library gives a new thread of the child the stack of one of the parent's
// threads, which the thread sanitizer still counts as running there ("dup
// thread with used id", the child's end); a larger default size than any of
// the parent's threads took matches none of those stacks.
inline void threadsOfTheirOwn()
{
#if defined(__SANITIZE_THREAD__)
    pthread_attr_t attr;
    size_t size = 0;
    if (::pthread_getattr_default_np(&attr) != 0)
        return;
    if (::pthread_attr_getstacksize(&attr, &size) == 0)
        ::pthread_attr_setstacksize(&attr, std::max<size_t>(size, 8u << 20) + (1u << 20));
    ::pthread_setattr_default_np(&attr);
    ::pthread_attr_destroy(&attr);
#endif
}

// Runs `statements` in one write transaction of a forked child, which ends
// (_exit) before the commit. The page cache of the child is kept small and
// some hundred pages are written after the statements, so SQLite spills
// their pages into the file itself. True when the child got there, the
// journal stays and the file holds uncommitted pages.
inline bool cutInsideTransaction(const QString& file, const QStringList& statements)
{
    const QByteArray before = bytesOf(file);
    const int code = inChild([&file, &statements] {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("powercut"));
        db.setDatabaseName(file);
        if (!db.open())
            return 2;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA cache_size=10")) || !q.exec(QStringLiteral("begin")))
            return 3;
        for (const QString& s : statements)
            if (!q.exec(s))
                return 4;
        if (!q.exec(QStringLiteral("create table powercut_spill(x blob)"))
            || !q.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
                                      "insert into powercut_spill select randomblob(2000) from n")))
            return 5;
        return 0; // the power goes here
    });
    return code == 0 && QFileInfo(file + QStringLiteral("-journal")).isFile() && bytesOf(file) != before;
}

// Runs `body` in a forked child, its three standard streams open, and gives
// its exit code: -1 when it ended otherwise, or was killed after a minute (a
// child that hangs, on a lock another thread held at the fork, fails the
// test instead of holding it). What the child changes in memory stays
// there; what it writes stays. It ends with _exit: nothing is flushed or
// closed on its way out, as a power cut leaves it.
inline int inChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        for (int fd = 0; fd < 3; ++fd)
            if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd)
                ::_exit(125);
        threadsOfTheirOwn();
        ::_exit(body());
    }
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; (done = ::waitpid(pid, &status, WNOHANG)) == 0 && waited < 60000; waited += 10)
        ::usleep(10000);
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// From here on the process can open no file (nor folder) any more: the
// standard streams take every number the limit leaves. As a system out of
// descriptors makes it, the syncs of folders fail.
inline bool openNoMoreFiles()
{
    const struct rlimit none {3, 3};
    return ::setrlimit(RLIMIT_NOFILE, &none) == 0;
}

} // namespace powercut
