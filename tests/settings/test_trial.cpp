// The trial the README's run command starts (INMOLD_TRIAL, no recorder:
// the real command runner): Shut Down, a language switch and a confirmed
// renumbering do on the screen and in the journal what they do on a panel,
// every command they give is listed in the trial's record, none runs, and
// the restart or power-off they end in becomes the monitor starting again
// or ending.
#include "maintfixture.h"

#include "settings/cameraparamswidget.h"
#include "settings/maintenance.h"
#include "settings/systemfunctionswidget.h"
#include "settings/widgetchangecamera.h"
#include "widgets/basewidgets.h"
#include "widgets/busycover.h"

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

constexpr int kCameraPage = 3;

// Programs that leave a mark when they run, first on the search path.
const char* const kStubbed[] = {"reboot", "init", "poweroff", "shutdown", "halt", "date", "hwclock", "ip",
                                "ifup", "ifdown", "sync", "mount", "umount", "blkid", "ping", "cp", "mv",
                                "python3", "kill", "tsc"};

class Trial : public Maintenance {
protected:
    void SetUp() override
    {
        Maintenance::SetUp();
        const QString stubs = folder() + "/stubs";
        QDir().mkpath(stubs);
        for (const char* name : kStubbed) {
            const QString path = stubs + '/' + name;
            putFile(path, QStringLiteral("#!/bin/sh\ntouch '%1/ran-%2'\n").arg(folder(), name).toUtf8());
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        previousPath = qgetenv("PATH");
        qputenv("PATH", stubs.toUtf8() + ':' + previousPath);
        qputenv("INMOLD_TRIAL", "1");
        // The real runner: what the product runs with, no recorder.
        platform::CommandRunner::setInstance(nullptr);
        platform::ProcessCommandRunner::setTrialEnd([this](platform::TrialEnd end) { ends << end; });
    }
    void TearDown() override
    {
        platform::ProcessCommandRunner::setTrialEnd({});
        platform::CommandRunner::setInstance(&testenv::commands());
        qunsetenv("INMOLD_TRIAL");
        qputenv("PATH", previousPath);
        Maintenance::TearDown();
    }
    // The commands of the trial's record, without their times.
    static QStringList recorded()
    {
        QStringList lines;
        QFile f(platform::ProcessCommandRunner::trialRecordPath());
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    lines << QString::fromUtf8(line).section('\t', 1);
        return lines;
    }
    QStringList ran() const
    {
        return QDir(folder()).entryList({"ran-*"}, QDir::Files);
    }
    // The end the trial makes of the restart or power-off, once it comes
    // (shortly after the answer, from the event loop).
    bool ended()
    {
        QElapsedTimer t;
        t.start();
        while (ends.isEmpty() && t.elapsed() < 5000)
            QTest::qWait(20);
        return !ends.isEmpty();
    }

    QByteArray previousPath;
    QList<platform::TrialEnd> ends;
};

} // namespace

TEST_F(Trial, TheOperatorsWaysOutAreRecordedAndEndInPlace)
{
    using platform::TrialEnd;
    struct Case {
        const char* name;
        std::function<void()> press;
        QList<int> answers;
        QStringList commands;
        TrialEnd end;
        int journaled; // the row the panel journals for it
    };
    const Case cases[] = {
        {"Shut Down, restart", [this] { emit settings().systemFunctions->shutDownButton->clicked(); },
         {QDialog::Accepted, QDialog::Accepted}, {"reboot"}, TrialEnd::Restart, 292},
        {"Shut Down, power off", [this] { emit settings().systemFunctions->shutDownButton->clicked(); },
         {QDialog::Accepted, QDialog::Rejected}, {"init 0"}, TrialEnd::PowerOff, 292},
        {"language", [this] { settings().systemFunctions->languageGroup->button(0)->click(); },
         {QDialog::Accepted}, {"reboot"}, TrialEnd::Restart, 319},
        {"renumbering",
         [this] {
             settings().tabButtons()[kCameraPage]->click();
             emit settings().cameraParams->subWidget->tuneButton->clicked();
             WidgetChangeCamera& dialog = *window->cameraOrderDialog;
             dialog.combos[0]->setCurrentIndex(1);
             dialog.combos[1]->setCurrentIndex(0);
             emit dialog.okButton->clicked();
         },
         {QDialog::Accepted, QDialog::Rejected}, {"init 0"}, TrialEnd::PowerOff, 292},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMaintenance(1);
        QFile::remove(platform::ProcessCommandRunner::trialRecordPath());
        answers = c.answers;
        c.press();
        ASSERT_TRUE(settle());
        EXPECT_EQ(recorded(), c.commands) << "listed in the trial's record";
        ASSERT_TRUE(ended()) << "the trial's end of it";
        EXPECT_EQ(ends, QList<TrialEnd>{c.end});
        EXPECT_TRUE(ran().isEmpty()) << ran().join(' ').toStdString();
        EXPECT_TRUE(testenv::commands().lines().isEmpty()) << "no recorder in the way";
        // As on the panel: journaled, detection stopped for the restart, the
        // databases closed, the window covered until the end.
        const QStringList journal = storedRecords();
        EXPECT_TRUE(journal.contains(LanStr(c.journaled, 1))) << journal.join(" / ").toStdString();
        EXPECT_TRUE(journal.contains(LanStr(maintenance::haltedForRow(c.end == TrialEnd::PowerOff), 1)));
        EXPECT_FALSE(dbOpen("dbIn"));
        EXPECT_TRUE(BusyCover::shown(&settings()));
        ends.clear();
        nextCase();
    }
}

// A command that is no restart nor power-off is only listed and answered as
// done, as the panel would answer it; a process started for the program
// gives no process to stop later.
using TrialRunner = InTempFolder;

TEST_F(TrialRunner, ListsOtherCommandsAndAnswersThemDone)
{
    qputenv("INMOLD_TRIAL", "1");
    platform::ProcessCommandRunner runner;
    QList<platform::TrialEnd> ends;
    platform::ProcessCommandRunner::setTrialEnd([&](platform::TrialEnd e) { ends << e; });
    QFile::remove(platform::ProcessCommandRunner::trialRecordPath());
    EXPECT_TRUE(runner.run("date", {"-s", "2026-01-02 03:04:05"}, 1000).ok());
    EXPECT_TRUE(runner.startDetached("ip", {"link", "set", "eth0", "down"}, {}));
    qint64 pid = -1;
    EXPECT_TRUE(runner.startTracked("python3", {"runNetClient.py"}, {}, &pid));
    EXPECT_EQ(pid, 0);
    QTest::qWait(700);
    EXPECT_TRUE(ends.isEmpty()) << "neither a restart nor a power-off";
    const QString text = QString::fromUtf8(testenv::readFile(platform::ProcessCommandRunner::trialRecordPath()));
    EXPECT_TRUE(text.contains("\tdate -s '2026-01-02 03:04:05'\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\tip link set eth0 down\n"));
    EXPECT_TRUE(text.contains("\tpython3 runNetClient.py\n"));
    platform::ProcessCommandRunner::setTrialEnd({});
    qunsetenv("INMOLD_TRIAL");
}
