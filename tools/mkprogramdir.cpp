// Lays out a program folder for the monitor.
//   mkprogramdir [--demonstration] <program folder> [<folder whose files are copied in>]
// With --demonstration (a trial without cameras) the demonstration's two
// cameras also get the templates and regions that judge its pictures.
// Without it (a panel) what a trial laid there and nobody changed since is
// removed: a panel's camera is never judged against a drawn picture.
// Exit codes: 0 done, 1 the folder is incomplete, 3 only that removal failed
// (the monitor's start tries it again, tells the operator and holds the
// clamp, so a panel's start script goes on).
#include "params/programfolder.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    const bool demonstration = args.removeAll(QStringLiteral("--demonstration")) > 0;
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: mkprogramdir [--demonstration] <program folder> [<files to copy in>]\n");
        return 2;
    }
    if (!LayOutProgramFolder(args.at(0), args.value(1))) {
        std::fprintf(stderr, "mkprogramdir: the program folder is incomplete (see the messages above)\n");
        return 1;
    }
    if (demonstration) {
        if (!LayOutDemonstration(args.at(0))) {
            std::fprintf(stderr, "mkprogramdir: the demonstration's templates and regions are incomplete "
                                 "(see the messages above)\n");
            return 1;
        }
        return 0;
    }
    const DemonstrationRemoval removal = RemoveDemonstration(args.at(0));
    if (!removal.ok) {
        std::fprintf(stderr, "mkprogramdir: the demonstration set-up a trial laid could not be removed: %s\n",
                     qPrintable(removal.error));
        return 3;
    }
    if (removal.steps > 0 || removal.kept > 0) {
        QStringList steps;
        for (const CameraStep& cs : removal.emptied)
            steps << QStringLiteral("camera %1 step %2").arg(cs.camera).arg(cs.step);
        std::printf("mkprogramdir: emptied %d camera steps a trial set up for the demonstration (%d templates "
                    "removed with their regions): %s; %d camera steps changed since are kept whole\n",
                    removal.steps, removal.templates, qPrintable(steps.join(QStringLiteral(", "))), removal.kept);
    }
    return 0;
}
