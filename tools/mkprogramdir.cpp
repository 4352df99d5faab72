// Lays out a program folder for the monitor.
//   mkprogramdir [--demonstration] <program folder> [<folder whose files are copied in>]
// With --demonstration (a trial without cameras) the demonstration's two
// cameras also get the templates and regions that judge its pictures.
#include "params/programfolder.h"

#include <QCoreApplication>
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
    if (demonstration && !LayOutDemonstration(args.at(0))) {
        std::fprintf(stderr, "mkprogramdir: the demonstration's templates and regions are incomplete "
                             "(see the messages above)\n");
        return 1;
    }
    return 0;
}
