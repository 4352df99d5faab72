#pragma once
// A virtual X screen (Xvfb) of 1920 x 1080 for the built monitor, seen and
// driven as an operator sees and touches it: the windows on it (xdotool),
// pointer clicks, the boxes' buttons where the box puts them, screenshots.
// Skipped where Xvfb or xdotool is missing.
#include "../ioboard/boardsim.h"
#include "monitor/startup.h"
#include "params/lanstr.h"
#include "platform/sysroot.h"
#include "testenv.h"
#include "widgets/msgbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <functional>

namespace xscreen {

struct Window {
    QString id;
    QRect geometry;
};

inline QString run(const QString& program, const QStringList& args, const QString& display)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Under a sanitizer the monitor runs several times slower (its start under
// the thread sanitizer, preparing the demonstration pictures, took over 40 s
// on a loaded machine): a wait is multiplied as the tests' time limits are.
#if defined(INMOLD_TSAN)
constexpr int kSanitizerSlowdown = 6;
#elif defined(INMOLD_SANITIZED)
constexpr int kSanitizerSlowdown = 3;
#else
constexpr int kSanitizerSlowdown = 1;
#endif

inline bool waitFor(const std::function<bool()>& ready, int timeoutMs)
{
    const qint64 limitMs = qint64(timeoutMs) * kSanitizerSlowdown;
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > limitMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace xscreen

class XScreen : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
        ASSERT_TRUE(startServer()) << "the virtual X screen " << qPrintable(display) << " takes no client";
        // A monitor a test starts stands for the service's, which says so
        // (its own tests start it by the unit's environment instead).
        qputenv("INMOLD_UNIT", QByteArray::number(startup::kUnitVersion));
    }
    // The board simulator on the serial line a monitor opens (/dev/ttyS0
    // under the root prefix), answering.
    static void startBoard(BoardSim& board)
    {
        ASSERT_TRUE(board.open()) << qPrintable(board.error());
        ASSERT_TRUE(board.link(platform::sysPath("/dev/ttyS0")));
        board.start();
    }
    bool startServer()
    {
        display.clear();
        xserver.setProgram("Xvfb");
        // -noreset: by default the server resets when its last client
        // leaves, and refuses connections meanwhile: a monitor started just
        // after the previous one (or after a screen grab) ended could not
        // connect.
        xserver.setArguments({"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
        xserver.start();
        if (!xserver.waitForStarted(5000))
            return false;
        const bool numbered = xscreen::waitFor(
            [this] {
                xserver.waitForReadyRead(100);
                display += QString::fromLatin1(xserver.readAllStandardOutput());
                return display.contains('\n');
            },
            10000);
        display = ':' + display.trimmed();
        return numbered && xscreen::waitFor([this] { return serverAnswers(); }, 10000);
    }
    // A client of the screen is served: its size is read.
    bool serverAnswers()
    {
        return xserver.state() == QProcess::Running
            && xscreen::run("xdotool", {"getdisplaygeometry"}, display).trimmed() == QLatin1String("1920 1080");
    }
    void TearDown() override
    {
        for (QProcess* p : {&monitor, &xserver}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished();
            }
        }
        InTempFolder::TearDown();
    }
    void stopMonitor()
    {
        monitor.terminate();
        if (!monitor.waitForFinished(5000)) {
            monitor.kill();
            monitor.waitForFinished();
        }
    }

    // The monitor's windows on the screen.
    QList<xscreen::Window> windows()
    {
        QList<xscreen::Window> list;
        const QStringList ids =
            xscreen::run("xdotool", {"search", "--onlyvisible", "--classname", "inmold-monitor"}, display)
                .split('\n', Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            QMap<QString, int> v;
            for (const QString& line : xscreen::run("xdotool", {"getwindowgeometry", "--shell", id}, display).split('\n')) {
                const int eq = line.indexOf('=');
                if (eq > 0)
                    v[line.left(eq)] = line.mid(eq + 1).toInt();
            }
            list << xscreen::Window{id, QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"])};
        }
        return list;
    }
    // The boxes on the screen (680 wide; a long text makes them taller),
    // each its own window: a box that follows another in the same place is
    // told apart by its window.
    QList<xscreen::Window> boxWindows()
    {
        QList<xscreen::Window> boxes;
        for (const xscreen::Window& w : windows())
            if (w.geometry.width() == 680)
                boxes << w;
        return boxes;
    }
    QList<QRect> boxesShown()
    {
        QList<QRect> boxes;
        for (const xscreen::Window& w : boxWindows())
            boxes << w.geometry;
        return boxes;
    }
    bool boxShown(const QString& id)
    {
        for (const xscreen::Window& w : boxWindows())
            if (w.id == id)
                return true;
        return false;
    }
    bool questionShown(QRect* where = nullptr)
    {
        const QList<QRect> boxes = boxesShown();
        if (!boxes.isEmpty() && where)
            *where = boxes.first();
        return !boxes.isEmpty();
    }
    void click(QPoint p)
    {
        xscreen::run("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"}, display);
    }
    // Where a box of this size puts its buttons: laid out here the same way.
    static QPoint questionButton(QRect box, bool yes)
    {
        ChooseBox layout(QString{});
        layout.setText(QStringLiteral("?"));
        layout.show();
        layout.setGeometry(QRect(QPoint(), box.size()));
        QPushButton* b = yes ? layout.yesButton() : layout.noButton();
        return box.topLeft() + b->geometry().center();
    }
    static QPoint warningButton(QRect box)
    {
        WarnBox layout(QString{});
        layout.setText(QStringLiteral("?"));
        layout.show();
        layout.setGeometry(QRect(QPoint(), box.size()));
        return box.topLeft() + layout.confirmButton()->geometry().center();
    }
    // The monitor's output goes to a file: a pipe nobody reads while the
    // test waits would fill and hold the monitor in its next write.
    void logOutput()
    {
        monitor.setProcessChannelMode(QProcess::MergedChannels);
        monitor.setStandardOutputFile(folder() + QStringLiteral("/monitor-output.txt"));
    }
    QByteArray output()
    {
        QFile f(folder() + QStringLiteral("/monitor-output.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The monitor and what it said, for a failure's message.
    std::string said()
    {
        // Without an event loop the process's end is noticed only in a wait.
        monitor.waitForFinished(100);
        return "the monitor " + std::string(monitor.state() == QProcess::Running ? "runs" : "ended")
            + " (the X screen " + (serverAnswers() ? "answers" : "does not answer")
            + ", its windows " + windowList() + ") and said: " + QString::fromLocal8Bit(output()).toStdString()
            + stacks();
    }
    // Where a running monitor's threads are, when gdb is at hand.
    std::string stacks()
    {
        if (monitor.state() != QProcess::Running || QStandardPaths::findExecutable("gdb").isEmpty())
            return {};
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start("gdb", {"-batch", "-p", QString::number(monitor.processId()), "-ex", "thread apply all bt 12"});
        if (!gdb.waitForFinished(30000))
            gdb.kill();
        return "\nits threads:\n" + QString::fromLocal8Bit(gdb.readAll()).toStdString();
    }
    std::string windowList()
    {
        QStringList list;
        for (const xscreen::Window& w : windows())
            list << QStringLiteral("%1x%2+%3+%4").arg(w.geometry.width()).arg(w.geometry.height()).arg(w.geometry.x()).arg(w.geometry.y());
        return list.isEmpty() ? std::string("none") : list.join(' ').toStdString();
    }
    // Answers the question on the screen with YES or NO.
    void answer(bool yes)
    {
        QRect box;
        const bool shown = xscreen::waitFor([&] { return questionShown(&box); }, 40000);
        if (!shown)
            shot(BLACKBOX_SHOT_DIR, QStringLiteral("no-question"));
        ASSERT_TRUE(shown) << "no question on " << qPrintable(display) << " (screen in no-question.png); " << said();
        click(questionButton(box, yes));
        ASSERT_TRUE(xscreen::waitFor([&] { return !questionShown(); }, 10000)) << "the question stays";
    }
    // Confirms the warning on the screen (the first box) and waits until it
    // is gone; the screen saved first as `picture` when named.
    void confirmWarning(const QString& picture = QString())
    {
        QList<xscreen::Window> boxes;
        ASSERT_TRUE(xscreen::waitFor([&] { return !(boxes = boxWindows()).isEmpty(); }, 40000)) << "no warning; " << said();
        if (!picture.isEmpty())
            shot(BLACKBOX_SHOT_DIR, picture);
        click(warningButton(boxes.first().geometry));
        ASSERT_TRUE(xscreen::waitFor([&] { return !boxShown(boxes.first().id); }, 10000)) << "the warning stays";
    }
    void shot(const QString& dir, const QString& name)
    {
        QDir().mkpath(dir);
        xscreen::run(SCREENGRAB_BIN, {QStringLiteral("%1/%2.png").arg(dir, name)}, display);
    }
    // The colour of the title bar, as the screen shows it, where nothing is
    // drawn on it: the main window's run state once it is up (the splash
    // screen is grey there, and takes the first click for itself).
    QRgb titleBar()
    {
        const QString file = folder() + QStringLiteral("/title.png");
        QFile::remove(file);
        xscreen::run(SCREENGRAB_BIN, {file}, display);
        const QImage screen(file);
        return screen.isNull() ? 0 : screen.pixel(1450, 4) & 0xffffff;
    }
    bool waitTitleBar(QRgb colour) { return xscreen::waitFor([&] { return titleBar() == colour; }, 40000); }
    static constexpr QRgb kDetectingTitle = 0x1f3f8d;
    static constexpr QRgb kStoppedTitle = 0xee2329;

    // Journal rows holding the text `row` in any language, up to its first
    // argument.
    static int rowsWith(const QStringList& rows, int row)
    {
        int n = 0;
        for (const QString& r : rows)
            for (int lan = 0; lan < 3; ++lan)
                if (r.contains(LanStr(row, lan).section('%', 0, 0))) {
                    ++n;
                    break;
                }
        return n;
    }

    QProcess xserver;
    QProcess monitor;
    QString display;
};
