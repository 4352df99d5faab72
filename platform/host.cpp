/*
 * Passes the lower layers' journal entries, warnings, questions and board outputs to the functions
 * installed, and falls back to a log line or to nothing when none is installed. All hooks live in
 * one function-local static, so install replaces them all together. A per-thread depth counts the
 * open PassScopes. While one is open on the calling thread, showWarning posts the box to the
 * application's event loop, so the pass returns before any box waits.
 */
#include "platform/host.h"

#include <QCoreApplication>
#include <QDebug>

namespace host {

namespace {
Hooks& store()
{
    static Hooks h;
    return h;
}

// Per thread: only a scope opened on the calling thread defers that thread's warnings.
thread_local int passDepth = 0;

void showNow(const QString& text)
{
    if (store().showWarning)
        store().showWarning(text);
    else
        qWarning() << "warning:" << text;
}
} // namespace

PassScope::PassScope() { ++passDepth; }
PassScope::~PassScope() { --passDepth; }
bool PassScope::active() { return passDepth > 0; }

void install(const Hooks& hooks) { store() = hooks; }

const Hooks& hooks() { return store(); }

void insertRecord(const QString& text)
{
    if (store().insertRecord)
        store().insertRecord(text);
    else
        qInfo() << "record:" << text;
}

void showWarning(const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (PassScope::active() && app) {
        // Queued to the application object, so the box opens from its event loop once the pass has
        // returned. The text is captured by value.
        QMetaObject::invokeMethod(app, [text] { showNow(text); }, Qt::QueuedConnection);
        return;
    }
    showNow(text);
}

void showWarningLater(const QString& text)
{
    // Without an application there is no loop to post to, so the warning goes straight to
    // showWarning.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [text] { showWarning(text); }, Qt::QueuedConnection);
    else
        showWarning(text);
}

void showWarningAndWait(const QString& text)
{
    if (store().showWarningAndWait)
        store().showWarningAndWait(text);
    else
        showNow(text);
}

namespace {
std::function<void(const QString&)>& startupShown()
{
    static std::function<void(const QString&)> f;
    return f;
}
} // namespace

void setStartupStatusShown(std::function<void(const QString&)> show) { startupShown() = std::move(show); }

void startupStatus(const QString& text)
{
    qInfo().noquote() << "start-up:" << text;
    if (startupShown())
        startupShown()(text);
}

bool askChoice(const QString& text)
{
    if (store().askChoice)
        return store().askChoice(text);
    qWarning() << "question without anyone to answer:" << text;
    // Nobody to answer counts as a refusal.
    return false;
}

void setOutput(int output, int value)
{
    // With no setOutput installed the request is dropped without a log line.
    if (store().setOutput)
        store().setOutput(output, value);
}

void flashOutputs()
{
    if (store().flashOutputs)
        store().flashOutputs();
}

} // namespace host
