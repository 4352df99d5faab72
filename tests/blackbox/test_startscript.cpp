// The script run.sh ends in (scripts/start-monitor.sh) decides between a
// trial and a panel: a trial lays the demonstration's set-up and runs with
// INMOLD_TRIAL, a panel (--panel) lays none and runs without. The script is
// run with a build folder whose mkprogramdir and monitor are recorders, so
// nothing acts on this machine. Then the real mkprogramdir: it lays the
// demonstration only when asked, and otherwise removes what a trial laid.
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

class StartScript : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        // Each writes its arguments (one a line), its environment's INMOLD
        // names and its folder, and ends.
        recorder("build/tools/mkprogramdir", "mkprogramdir");
        recorder("build/monitor/inmold-monitor", "monitor");
        ASSERT_TRUE(QDir().mkpath("program"));
    }
    // With `awaits`, it ends only once that file is in the records folder
    // (within a minute), as a program that runs on would give the script's
    // other programs the time to start.
    void recorder(const QString& path, const QString& name, int exitCode = 0, const QString& awaits = {})
    {
        const QString wait = awaits.isEmpty() ? QString()
                                              : QStringLiteral("for i in $(seq 600); do [ -e \"$RECORDS/%1\" ] && break; "
                                                               "sleep 0.1; done\n")
                                                    .arg(awaits);
        testenv::writeFile(path, QStringLiteral("#!/bin/sh\n"
                                                "printf '%s\\n' \"$@\" >\"$RECORDS/%1.args\"\n"
                                                "env | grep '^INMOLD_' | sort >\"$RECORDS/%1.env\"\n"
                                                "pwd >\"$RECORDS/%1.pwd\"\n"
                                                "%3"
                                                "exit %2\n")
                                     .arg(name)
                                     .arg(exitCode)
                                     .arg(wait)
                                     .toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList lines(const QString& file) const
    {
        return QString::fromUtf8(testenv::readFile(file)).split('\n', QString::SkipEmptyParts);
    }
    // Without `display` none at all, and the virtual screen's programs are
    // recorders first on the search path (they wait to be ended).
    int runScript(const QStringList& args, bool display = true)
    {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"INMOLD_TRIAL", "INMOLD_SYSROOT", "INMOLD_TEST_MODE", "DISPLAY", "WAYLAND_DISPLAY",
                                 "QT_QPA_PLATFORM"})
            env.remove(name);
        if (display)
            env.insert("QT_QPA_PLATFORM", "offscreen"); // the monitor is started at once
        else
            env.insert("PATH", folder() + "/stubs:" + env.value("PATH"));
        env.insert("INMOLD_BUILD_DIR", folder() + "/build");
        env.insert("INMOLD_PROGRAM_DIR", folder() + "/program");
        env.insert("RECORDS", folder());
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start("bash", QStringList{testenv::sourceDir() + "/scripts/start-monitor.sh"} + args);
        const bool ended = script.waitForFinished(60000);
        said = QString::fromLocal8Bit(script.readAll());
        if (!ended)
            return -1;
        return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    }
    QString said; // what the script wrote
};

// Runs the built mkprogramdir; its exit code.
int mkprogramdir(const QStringList& args)
{
    QProcess tool;
    tool.start(QStringLiteral(INMOLD_BUILD_DIR "/tools/mkprogramdir"), args);
    if (!tool.waitForFinished(60000))
        return -1;
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QStringList demonstrationLeft(const QString& dir)
{
    QStringList left;
    for (const char* t : {"cammer11", "cammer12", "cammer21", "cammer22"})
        if (QFile::exists(dir + '/' + t + "/template0.bmp"))
            left << QString(t) + "/template0.bmp";
    for (int c : {0, 1})
        left << testenv::sqlColumn(dir + "/PARAM.db", QString("select name from cammer%1 where name like 'ROI%'").arg(c));
    return left;
}

} // namespace

TEST_F(StartScript, ATrialLaysTheDemonstrationAndAPanelNever)
{
    const struct {
        const char* name;
        QStringList args;
        bool trial;
        QStringList port; // passed to the lay-out, not to the monitor
    } cases[] = {{"trial", {"-x"}, true, {}},
                 {"panel", {"--panel", "-x"}, false, {}},
                 {"a second panel, its port named", {"--panel", "--port", "/dev/ttyS2", "-x"}, false,
                  {"--port", "/dev/ttyS2"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runScript(c.args), 0);
        const QString program = QDir("program").absolutePath();
        QStringList laid = c.port + QStringList{program, testenv::sourceDir() + "/resources/programdir"};
        if (c.trial)
            laid.prepend("--demonstration");
        EXPECT_EQ(lines("mkprogramdir.args"), laid);
        const QStringList env = lines("monitor.env");
        EXPECT_EQ(env.contains("INMOLD_TRIAL=1"), c.trial) << env.join(' ').toStdString();
        EXPECT_EQ(env.contains("INMOLD_SYSROOT=" + folder() + "/trial-root"), c.trial) << env.join(' ').toStdString();
        EXPECT_EQ(lines("monitor.args"), QStringList{"-x"}) << "--panel is the script's own";
        EXPECT_EQ(lines("monitor.pwd"), QStringList{program});
    }
}

// mkprogramdir's 3 says only the removal of a trial's set-up failed: a panel
// starts the monitor anyway (its start tries again, tells the operator and
// holds the clamp); any other failure, or a trial, stops the script.
TEST_F(StartScript, OnlyAPanelGoesOnWhenTheTrialsSetUpCouldNotBeRemoved)
{
    const struct {
        const char* name;
        QStringList args;
        int laid;
        bool started;
    } cases[] = {{"panel, removal failed", {"--panel"}, 3, true},
                 {"panel, folder incomplete", {"--panel"}, 1, false},
                 {"trial, lay-out failed", {}, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("monitor.args");
        recorder("build/tools/mkprogramdir", "mkprogramdir", c.laid);
        EXPECT_EQ(runScript(c.args), c.started ? 0 : c.laid);
        EXPECT_EQ(QFile::exists("monitor.args"), c.started);
    }
}

// Without any display a trial runs on a virtual X screen served over VNC; a
// panel, started by a service at boot, would monitor with nothing on its own
// screen: it refuses, says why, and lays out and starts nothing.
TEST_F(StartScript, WithoutADisplayOnlyATrialTakesAVirtualScreen)
{
    ASSERT_TRUE(QDir().mkpath("stubs"));
    for (const char* name : {"Xvfb", "x11vnc"}) {
        // Xvfb tells its display number on the descriptor it is given (1).
        testenv::writeFile(QStringLiteral("stubs/%1").arg(name),
                           QStringLiteral("#!/bin/sh\ntouch \"$RECORDS/ran-%1\"\necho 99\nexec sleep 60\n")
                               .arg(name)
                               .toUtf8());
        QFile::setPermissions(QStringLiteral("stubs/%1").arg(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const struct {
        const char* name;
        QStringList args;
        int status;
    } cases[] = {{"panel", {"--panel"}, 2}, {"trial", {}, 0}};
    // The script ends the virtual screen's programs when the monitor ends:
    // the monitor runs on until the VNC server started, however busy the
    // machine.
    recorder("build/monitor/inmold-monitor", "monitor", 0, "ran-x11vnc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"mkprogramdir.args", "monitor.args", "ran-Xvfb", "ran-x11vnc"})
            QFile::remove(f);
        const bool panel = c.status != 0;
        EXPECT_EQ(runScript(c.args, false), c.status) << said.toStdString();
        EXPECT_EQ(said.contains("no display to show the monitor on"), panel) << said.toStdString();
        EXPECT_EQ(said.contains("QT_QPA_PLATFORM=eglfs or linuxfb"), panel) << said.toStdString();
        EXPECT_EQ(QFile::exists("mkprogramdir.args"), !panel) << "laid out";
        EXPECT_EQ(QFile::exists("monitor.args"), !panel) << "started";
        EXPECT_EQ(QFile::exists("ran-Xvfb"), !panel);
        EXPECT_EQ(QFile::exists("ran-x11vnc"), !panel);
    }
}

TEST_F(InTempFolder, MkprogramdirLaysTheDemonstrationOnlyWhenAskedAndRemovesItOtherwise)
{
    const QString files = testenv::sourceDir() + "/resources/programdir";
    ASSERT_EQ(mkprogramdir({"prog", files}), 0);
    EXPECT_EQ(demonstrationLeft("prog"), QStringList{}) << "a panel's lay-out";
    EXPECT_FALSE(QFile::exists(QString("prog/") + kDemonstrationRecord));

    ASSERT_EQ(mkprogramdir({"--demonstration", "prog", files}), 0);
    EXPECT_EQ(demonstrationLeft("prog").size(), 12) << "four templates and eight regions";

    ASSERT_EQ(mkprogramdir({"prog", files}), 0);
    EXPECT_EQ(demonstrationLeft("prog"), QStringList{}) << "removed by the panel's lay-out";
    DemonstrationRemoval noted;
    ASSERT_TRUE(ReadDemonstrationRemovedNote("prog", &noted)) << "for the monitor's journal";
    EXPECT_EQ(noted.templates, 4);

    // A record naming a file out of the folder is unreadable: nothing goes,
    // and the panel's lay-out says it failed.
    ASSERT_EQ(mkprogramdir({"--demonstration", "laid", files}), 0);
    testenv::writeFile("outside.txt", "kept");
    const QByteArray hash = QCryptographicHash::hash("kept", QCryptographicHash::Sha1).toHex();
    const QString record = "laid/" + QString(kDemonstrationRecord);
    testenv::writeFile(record, testenv::readFile(record) + "file\t../outside.txt\t" + hash + '\n');
    EXPECT_EQ(mkprogramdir({"laid", files}), 3);
    EXPECT_EQ(testenv::readFile("outside.txt"), "kept");
    EXPECT_EQ(demonstrationLeft("laid").size(), 12);
}
