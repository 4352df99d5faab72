// A virtual X screen (Xvfb, 1920 x 1080, 24 bits) of the benchmark's own,
// so that a shown window is painted and flushed as on a panel's X server
// rather than into the offscreen platform's memory. Started before the
// application is made; the server ends with the benchmark (also when it
// dies).
#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

class XScreen {
public:
    XScreen() = default;
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;
    ~XScreen() { stop(); }

    // Starts the server and points the application to it (DISPLAY and the
    // xcb platform). False, with the reason, when Xvfb is missing or does
    // not start.
    bool start(QString* why)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            *why = QStringLiteral("no Xvfb (scripts/install-deps.sh installs it)");
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            *why = QStringLiteral("no pipe");
            return false;
        }
        const QByteArray path = program.toLocal8Bit();
        const QByteArray fd = QByteArray::number(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // not left behind by a benchmark that dies
            close(fds[0]);
            std::freopen("/dev/null", "w", stderr);
            execl(path.constData(), "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1920x1080x24", "-nolisten",
                  "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            *why = QStringLiteral("no process");
            return false;
        }
        // The server writes its display number once it takes clients.
        QByteArray number;
        pollfd p{fds[0], POLLIN, 0};
        while (!number.endsWith('\n') && poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.endsWith('\n')) {
            stop();
            *why = QStringLiteral("Xvfb did not start");
            return false;
        }
        display_ = ':' + QString::fromLatin1(number.trimmed());
        qputenv("DISPLAY", display_.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    QString display() const { return display_; }

    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    QString display_;
};

} // namespace bench
