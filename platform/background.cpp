#include "platform/background.h"

#include <QDebug>
#include <atomic>
#include <new>

namespace platform {

namespace {
std::atomic<int> gPending{0};
std::function<void(const QString&)>& failureReport()
{
    static std::function<void(const QString&)> report;
    return report;
}
} // namespace

int backgroundPending() { return gPending.load(); }

void setBackgroundFailureReport(std::function<void(const QString& what)> report) { failureReport() = std::move(report); }

namespace detail {
void backgroundStarted() { ++gPending; }
void backgroundEnded() { --gPending; }

void reportBackgroundFailure(const QString& what)
{
    qWarning().noquote() << "background work failed:" << what;
    if (failureReport())
        failureReport()(what);
}

QString describeCurrentException()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}
} // namespace detail

void runCommandInBackground(QObject* context, const QString& program, const QStringList& args, int timeoutMs,
                            std::function<void(const CommandResult&)> done)
{
    runInBackground<CommandResult>(
        context, [program, args, timeoutMs] { return runCommand(program, args, timeoutMs); },
        [done](CommandResult r) {
            if (done)
                done(r);
        });
}

} // namespace platform
