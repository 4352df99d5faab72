#pragma once
// What every test runs in: a temporary program folder as the working
// directory, a temporary system root, a recording command runner.
#include "platform/commandrunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace testenv {

// The system root prefix of this test process (a temporary folder).
QString sysRoot();
// The recorder that replaced the command runner.
platform::RecordingCommandRunner& commands();
// The source tree (for fixtures shipped with the tests).
QString sourceDir();
// Runs the event loop until the background work (and what each answer
// starts) is over; false when it did not end within `timeoutMs`.
bool settleBackground(int timeoutMs = 20000);
// A file with this content, its folders made; "<missing>" for a file that
// cannot be read.
void writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);
// A statement run on an SQLite file through a connection of its own: the
// first column of every row it gives, or {"<unreadable>"} when it cannot run
// or the file is missing (a read never makes the file).
QStringList sqlColumn(const QString& file, const QString& sql);
// The first of those values, or empty.
QString sqlValue(const QString& file, const QString& sql);
// Whether the statement ran (it makes the file when it is missing).
bool sqlExec(const QString& file, const QString& statement);
// The value of a key of table sysparam.
QString paramValue(const QString& file, const QString& key);

// Time on the calling thread by the wall clock, less the time it waited for
// a processor (what a machine busy with other programs takes is not the
// program's) or the host held the whole process (hostpauses.h), whichever is
// longer: a wait of the program's own is counted in full.
class OwnTime {
public:
    OwnTime() { restart(); }
    // The time since the last restart; starts again.
    qint64 restart();
    qint64 elapsed() const;

private:
    qint64 startNs_ = 0;
    qint64 startQueuedNs_ = 0;
    int startCpu_ = -1;
};

} // namespace testenv

// A fixture that gives each test its own empty program folder as working
// directory and clears the recorded commands.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString folder() const { return folder_; }
    QString file(const QString& rel) const { return folder_ + '/' + rel; }

private:
    QString previous_;
    QString folder_;
    void* dir_ = nullptr;
};
