// Test entry point: makes the process harmless before anything else runs.
#include "testenv.h"

#include "platform/commandrunner.h"
#include "platform/sysroot.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#if defined(INMOLD_TSAN)
#include "tsanqt.h"

#include <sanitizer/common_interface_defs.h>

namespace {
// Every event, posted or sent, on every thread passes here before its
// receiver: the posting's hand-over is announced to the thread sanitizer.
class Application : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const tsanqt::Delivery delivery(receiver, event);
        return QApplication::notify(receiver, event);
    }
};
} // namespace
#else
using Application = QApplication;
#endif

int main(int argc, char** argv)
{
    // Also when the binary is started by hand rather than through CTest.
    qputenv("INMOLD_TEST_MODE", "1");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

#if defined(INMOLD_TSAN)
    // The sanitizer reads the program's debug information (the libraries'
    // compressed sections inflated) at the first race it reports or
    // suppresses, holding the other threads for most of a second: read here,
    // before any test times a thread.
    char where[256];
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(&testenv::sysRoot), "%f", where, sizeof where);
#endif
    Application app(argc, argv);
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/inmold-run-XXXXXX"));
    if (!base.isValid())
        return 1;
    QDir(base.path()).mkpath(QStringLiteral("root"));
    QDir(base.path()).mkpath(QStringLiteral("program"));
    platform::setSysRoot(base.path() + QStringLiteral("/root"));
    platform::CommandRunner::setInstance(&testenv::commands());
    QDir::setCurrent(base.path() + QStringLiteral("/program"));

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
