// Lays out a program folder for the monitor.
//   mkprogramdir [--demonstration] [--port <port>] <program folder> [<folder whose files are copied in>]
// With --demonstration (a trial without cameras) the demonstration's two
// cameras also get the templates and regions that judge its pictures.
// Without it (a panel) what a trial laid there and nobody changed since is
// removed: a panel's camera is never judged against a drawn picture.
// --port names the IO board's port of a new folder (/dev/ttyS0, /dev/ttyS2
// ... or COM1 to COM4 as the settings show them), stored in its settings
// before anything claims the factory's /dev/ttyS0: a second panel beside a
// running one. A folder with settings keeps the port they name (changed on
// the settings' page), which it says when --port names another.
// Exit codes: 0 done, 1 the folder is incomplete, 3 only that removal failed
// (the monitor's start tries it again, tells the operator and holds the
// clamp, so a panel's start script goes on), 4 the folder, the IO board's
// port (by the folder's port setting, under INMOLD_SYSROOT) or the screen
// the monitor would show on (by QT_QPA_PLATFORM and DISPLAY, as the monitor
// started next would take them) is held by a running monitor, 5
// --demonstration in a panel's folder. With 4 and 5
// nothing was laid out or removed.
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "platform/processclaim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

namespace {

// The largest port setting the settings load (0 to 100, /dev/ttyS101).
constexpr int kMaxPortSetting = 100;

QString process(qint64 pid) { return pid > 0 ? QString::number(pid) : QStringLiteral("unknown"); }

// The port setting that opens `port` ("/dev/ttyS<n>", "ttyS<n>" or the
// settings' "COM<k>"); -1 for a port no setting opens (ttyS1, out of range).
int portSetting(const QString& port)
{
    static const QRegularExpression device(QStringLiteral("^(?:/dev/)?ttyS(0|[1-9][0-9]{0,2})$"));
    static const QRegularExpression com(QStringLiteral("^COM([1-4])$"), QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = com.match(port); m.hasMatch())
        return m.captured(1).toInt() - 1;
    const QRegularExpressionMatch m = device.match(port);
    if (!m.hasMatch())
        return -1;
    const int number = m.captured(1).toInt();
    const int setting = number == 0 ? 0 : number - 1;
    return number == 1 || setting > kMaxPortSetting ? -1 : setting;
}

// A folder a running monitor works in (or whose board it drives) is not
// laid out beside it, and a panel's folder gets no trial's set-up. The
// folder stays held while it is laid out.
int refuseTaken(const QString& dir, bool demonstration, int newPort)
{
    int port = newPort >= 0 ? newPort : FactoryParams().serial_port;
    int language = 0;
    const QString params = dir + QStringLiteral("/PARAM.db");
    const bool known = !QFileInfo::exists(params) || PeekStartParams(params, &port, &language);
    if (QFileInfo(dir).isDir()) {
        const platform::Claim own = platform::claimFolder(dir);
        if (own.state == platform::Claim::Held) {
            std::fprintf(stderr,
                         "mkprogramdir: the program folder %s is held by a running monitor (process %s): nothing is "
                         "laid out. Stop that monitor first (on a panel: systemctl stop inmold-monitor).\n",
                         qPrintable(dir), qPrintable(process(own.holder)));
            return kExitHeld;
        }
        if (demonstration && IsPanelsFolder(dir)) {
            std::fprintf(stderr,
                         "mkprogramdir: %s is a panel's program folder (its monitor started there as a panel): a "
                         "trial there would mix into the panel's counts and journal, so nothing is laid out. Try the "
                         "monitor in a folder of its own: INMOLD_PROGRAM_DIR=<another folder> ./scripts/run.sh\n",
                         qPrintable(dir));
            return kExitPanelsFolder;
        }
    }
    if (known) { // else the monitor's board link takes the port when it opens it
        const QString path = BoardPortPath(port);
        const platform::Claim board = platform::probeDevice(path);
        if (board.state == platform::Claim::Held) {
            std::fprintf(stderr,
                         "mkprogramdir: the IO board port %s is held by a running monitor (process %s): nothing is "
                         "laid out. One monitor drives a board; stop that one first (on a panel: systemctl stop "
                         "inmold-monitor).\n",
                         qPrintable(path), qPrintable(process(board.holder)));
            return kExitHeld;
        }
    }
    const QString qpa = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString screen = platform::screenIdentity(
        qpa, qEnvironmentVariable(qpa.startsWith(QLatin1String("wayland")) ? "WAYLAND_DISPLAY" : "DISPLAY"),
        qEnvironmentVariable("QT_QPA_EGLFS_FB"));
    const platform::Claim shown = platform::probeScreen(screen);
    if (shown.state == platform::Claim::Held) {
        std::fprintf(stderr,
                     "mkprogramdir: the screen %s shows a running monitor (process %s): nothing is laid out. One "
                     "monitor per screen; start this one on another display, or stop that one first.\n",
                     qPrintable(screen), qPrintable(process(shown.holder)));
        return kExitHeld;
    }
    if (demonstration) {
        const platform::Claim panel = platform::probePanel();
        if (panel.state == platform::Claim::Held) {
            std::fprintf(stderr,
                         "mkprogramdir: a panel's monitor runs on this computer (process %s): nothing is laid out. "
                         "A trial does not run beside a panel.\n",
                         qPrintable(process(panel.holder)));
            return kExitHeld;
        }
    }
    return 0;
}

// A new folder's settings, and the default set a damaged one is replaced
// by, name the port (the default first: a cut in between leaves the
// settings to be made again, or replaced by it); a folder with its own
// keeps them, as said.
bool storePort(const QString& dir, int setting)
{
    const QString params = dir + QStringLiteral("/PARAM.db");
    if (QFileInfo::exists(params)) {
        int stored = -1;
        int language = 0;
        if (PeekStartParams(params, &stored, &language) && stored != setting)
            std::printf("mkprogramdir: %s has its settings, which name the IO board port %s: --port %s is not "
                        "applied (the port is changed in the monitor's settings)\n",
                        qPrintable(dir), qPrintable(BoardPortPath(stored)), qPrintable(BoardPortPath(setting)));
        return true;
    }
    WizardPara p = FactoryParams();
    p.serial_port = setting;
    const QString group = dir + QStringLiteral("/paraGroup/default");
    const QString groupParams = group + QStringLiteral("/PARAM.db");
    const bool made = QDir().mkpath(group)
        && (QFileInfo::exists(groupParams) || CreateParamDatabase(groupParams, p)) && CreateParamDatabase(params, p);
    if (!made)
        std::fprintf(stderr, "mkprogramdir: the settings naming the IO board port %s could not be written in %s\n",
                     qPrintable(BoardPortPath(setting)), qPrintable(dir));
    return made;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    const bool demonstration = args.removeAll(QStringLiteral("--demonstration")) > 0;
    int newPort = -1;
    if (const int at = args.indexOf(QStringLiteral("--port")); at >= 0) {
        newPort = portSetting(args.value(at + 1));
        if (newPort < 0) {
            std::fprintf(stderr, "mkprogramdir: \"%s\" is no port the IO board can be set to: /dev/ttyS0, /dev/ttyS2 "
                                 "to /dev/ttyS%d, or COM1 to COM4\n",
                         qPrintable(args.value(at + 1)), kMaxPortSetting + 1);
            return 2;
        }
        args.erase(args.begin() + at, args.begin() + qMin(at + 2, args.size()));
    }
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr,
                     "usage: mkprogramdir [--demonstration] [--port <port>] <program folder> [<files to copy in>]\n");
        return 2;
    }
    const QString dir = args.at(0);
    if (const int refused = refuseTaken(dir, demonstration, newPort))
        return refused;
    if (newPort >= 0 && !storePort(dir, newPort))
        return 1;
    if (!LayOutProgramFolder(dir, args.value(1))) {
        std::fprintf(stderr, "mkprogramdir: the program folder is incomplete (see the messages above)\n");
        return 1;
    }
    if (demonstration) {
        if (!LayOutDemonstration(dir)) {
            std::fprintf(stderr, "mkprogramdir: the demonstration's templates and regions are incomplete "
                                 "(see the messages above)\n");
            return 1;
        }
        return 0;
    }
    const DemonstrationRemoval removal = RemoveDemonstration(dir);
    if (!removal.ok) {
        std::fprintf(stderr, "mkprogramdir: the demonstration set-up a trial laid could not be removed: %s\n",
                     qPrintable(removal.error));
        return 3;
    }
    if (removal.steps > 0 || removal.kept > 0) {
        auto list = [](const QList<CameraStep>& steps) {
            QStringList names;
            for (const CameraStep& cs : steps)
                names << QStringLiteral("camera %1 step %2").arg(cs.camera).arg(cs.step);
            return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
        };
        std::printf("mkprogramdir: emptied %d camera steps a trial set up for the demonstration (%d templates "
                    "removed with their regions): %s; kept whole, as changed since: %s\n",
                    removal.steps, removal.templates, qPrintable(list(removal.emptied)),
                    qPrintable(list(removal.keptSteps)));
    }
    return 0;
}
