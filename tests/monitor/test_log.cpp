#include "monitor/logmanager.h"
#include "params/wizardpara.h"
#include "platform/clock.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QRegularExpression>
#include <QThread>
#include <QElapsedTimer>
#include <csignal>
#include <fcntl.h>
#include <hostpauses.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(INMOLD_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Logging : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        platform::Clock::setInstance(&clock);
        gpWPara = &params;
        previous = qInstallMessageHandler(nullptr);
    }
    void TearDown() override
    {
        delete manager;
        qInstallMessageHandler(previous);
        for (int s : LogManager::kCrashSignals)
            std::signal(s, SIG_DFL);
        gpWPara = nullptr;
        platform::Clock::setInstance(nullptr);
        InTempFolder::TearDown();
    }
    void start() { manager = new LogManager(nullptr, folder()); }
    QString logPath() const { return folder() + "/cnt_net/cnt_log_app/log.txt"; }

    platform::ManualClock clock{QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 78))};
    WizardPara params;
    LogManager* manager = nullptr;
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST(LogFormat, LinesPerLevel)
{
    QMessageLogContext ctx("/src/monitor/mainwindow.cpp", 42, "f", "default");
    QMessageLogContext none;
    const QString t = "2026/02/03-04:05:06.078";
    EXPECT_EQ(LogManager::FormatLine(QtWarningMsg, ctx, "w", t), "[W 2026/02/03-04:05:06.078 mainwindow.cpp:42] w");
    EXPECT_EQ(LogManager::FormatLine(QtCriticalMsg, none, "c", t), "[E 2026/02/03-04:05:06.078 :0] c");
    EXPECT_EQ(LogManager::FormatLine(QtFatalMsg, none, "f", t), "[F 2026/02/03-04:05:06.078 :0] f");
    EXPECT_EQ(LogManager::FormatLine(QtInfoMsg, none, "i", t), "[I 2026/02/03-04:05:06.078 :0] i");
    EXPECT_EQ(LogManager::FormatLine(QtDebugMsg, none, "d", t), "[Info 2026/02/03-04:05:06.078 :0] d");
}

TEST_F(Logging, NothingIsWrittenWhileTheSwitchIsOff)
{
    start();
    qWarning("dropped");
    qInfo("dropped too");
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(Logging, NewLogStartsWithItsVersionLineAndIsRecreatedWhenDeleted)
{
    params.enable_log = 1;
    start();
    qWarning("first");
    qInfo("second");
    EXPECT_EQ(readAll(logPath()),
              QByteArray("create newlog version 16.0.1.9 2026/02/03-04:05:06.078\n"
                         "[W 2026/02/03-04:05:06.078 :0] first\n"
                         "[I 2026/02/03-04:05:06.078 :0] second\n"));
    QFile::remove(logPath());
    clock.advanceMs(1000);
    qCritical("third");
    EXPECT_EQ(readAll(logPath()),
              QByteArray("create newlog version 16.0.1.9 2026/02/03-04:05:07.078\n"
                         "[E 2026/02/03-04:05:07.078 :0] third\n"));
}

TEST_F(Logging, FatalMessageMovesTheLogAsideThroughTheRunner)
{
    params.enable_log = 1;
    start();
    QMessageLogContext none;
    LogManager::outputMessage(QtFatalMsg, none, "end");
    const auto calls = testenv::commands().calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].program, "mv");
    EXPECT_EQ(calls[0].args,
              (QStringList{"-f", logPath(), folder() + "/cnt_net/cnt_log_app/logFatal2026-02-03_04-05-06-078.txt"}));
    EXPECT_TRUE(readAll(logPath()).endsWith("[F 2026/02/03-04:05:06.078 :0] end\n"));
}

TEST_F(Logging, StartPrunesOnlyTheOldestOfAFullFolder)
{
    const QString dir = folder() + "/cnt_net/cnt_log_app/";
    QDir().mkpath(dir);
    for (int i = 0; i < 120; ++i) {
        QFile f(dir + QString("old%1.txt").arg(i, 3, 10, QChar('0')));
        f.open(QIODevice::WriteOnly);
        f.write("x");
        f.close();
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i), QFileDevice::FileModificationTime);
    }
    start();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 119);
    EXPECT_FALSE(QFile::exists(dir + "old000.txt"));
}

TEST_F(InTempFolder, FileListingAndTimeOrder)
{
    QDir().mkpath("a/b");
    const QDateTime base(QDate(2025, 6, 1), QTime(0, 0));
    const QList<QPair<QString, int>> files{{"a/3.bmp", 30}, {"a/b/1.bmp", 10}, {"a/2.bmp", 20}, {"a/b/2b.bmp", 20}};
    for (const auto& f : files) {
        QFile file(f.first);
        file.open(QIODevice::WriteOnly);
        file.setFileTime(base.addSecs(f.second), QFileDevice::FileModificationTime);
    }
    QList<QFileInfo> list;
    FoundAllFile(list, "a");
    EXPECT_EQ(list.size(), 4);
    SortFileByTime(list);
    EXPECT_EQ(list.first().fileName(), "1.bmp");
    EXPECT_EQ(list.last().fileName(), "3.bmp");
    // equal times keep their listed order
    QList<QFileInfo> twins{QFileInfo("a/2.bmp"), QFileInfo("a/b/2b.bmp")};
    SortFileByTime(twins);
    EXPECT_EQ(twins[0].fileName(), "2.bmp");
    QList<QFileInfo> reversed{QFileInfo("a/b/2b.bmp"), QFileInfo("a/2.bmp")};
    SortFileByTime(reversed);
    EXPECT_EQ(reversed[0].fileName(), "2b.bmp");
}

TEST_F(Logging, ACrashLeavesItsBackTraceInAFatalLog)
{
    params.enable_log = 1;
    // The crash runs in a fresh start of this program (a death test that
    // starts it again), writing into this test's folder: a child forked from
    // a program with threads is checked only in part by a sanitizer.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!qEnvironmentVariableIsSet("INMOLD_CRASH_FOLDER"))
        qputenv("INMOLD_CRASH_FOLDER", QFile::encodeName(folder()));
    const QByteArray crashFolder = qgetenv("INMOLD_CRASH_FOLDER");
    EXPECT_EXIT(
        {
#if defined(INMOLD_SANITIZED)
            // What a sanitizer reports in the crash, or in the handler's own
            // child, goes to files the test reads: the crash ends the program
            // by its signal, so no exit code could tell of a report.
            __sanitizer_set_report_path((crashFolder + "/sanitizer-report").constData());
#endif
            // This start's own folders go first: the crash leaves no
            // destructor to remove them.
            QDir(folder()).removeRecursively();
            const QString base = QFileInfo(testenv::sysRoot()).path();
            if (QFileInfo(base).fileName().startsWith("inmold-run-"))
                QDir(base).removeRecursively();
            manager = new LogManager(nullptr, QFile::decodeName(crashFolder));
            qWarning("before the crash");
            // The crash itself inside a frame of the toolkit whose name is
            // exported.
            auto* object = new QObject;
            QObject::connect(object, &QObject::destroyed, [] { ::raise(SIGSEGV); });
            delete object;
            _exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "")
        << "the crash still ends the process";
    GTEST_FLAG_SET(death_test_style, style);
    qunsetenv("INMOLD_CRASH_FOLDER");
    for (const QString& report : QDir(folder()).entryList({"sanitizer-report.*"}, QDir::Files))
        ADD_FAILURE() << "a sanitizer reported in the crash:\n" << readAll(folder() + '/' + report).constData();

    const QDir dir(folder() + "/cnt_net/cnt_log_app");
    const QStringList fatal = dir.entryList({"logFatal*.txt"}, QDir::Files);
    ASSERT_EQ(fatal.size(), 1);
    EXPECT_TRUE(QRegularExpression("^logFatal\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d-\\d{3}\\.txt$")
                    .match(fatal.first())
                    .hasMatch())
        << qPrintable(fatal.first());
    const QByteArray log = readAll(dir.filePath(fatal.first()));
    EXPECT_TRUE(log.contains("before the crash"));
    EXPECT_TRUE(log.contains("] crashed!!!\n"));
    EXPECT_TRUE(log.contains(QByteArray(105, '*')));
    // Numbered, demangled critical lines; no raw frame texts.
    EXPECT_TRUE(QRegularExpression("\\n\\[E [^\\]]*\\] #\\d+ QObject::~QObject\\(\\)\\n").match(QString::fromUtf8(log)).hasMatch())
        << log.constData();
    EXPECT_FALSE(log.contains("libQt5Core.so")) << log.constData();
    EXPECT_TRUE(log.trimmed().endsWith(QByteArray(105, '*')));
    EXPECT_FALSE(QFile::exists(logPath())) << "the next message starts a fresh log";
}

namespace {

// The trace's child blocks for good, named so that the test finds it.
void blockTheTraceChild()
{
    ::prctl(PR_SET_NAME, "blocked-trace");
    for (;;)
        ::pause();
}

// The process whose parent is `parent` and whose name is `name`; 0 when none.
pid_t childNamed(pid_t parent, const QByteArray& name)
{
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QByteArray stat = readAll(QString("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1) != name)
            continue;
        if (stat.mid(close + 2).split(' ').value(1).toInt() == parent)
            return pid;
    }
    return 0;
}

char stateOf(pid_t pid)
{
    const QByteArray stat = readAll(QString("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close < 0 ? 'X' : stat.at(close + 2);
}

} // namespace

// The trace's child, blocked for good (as one forked from a process whose
// crash left the allocator's lock held), keeps none of the monitor's files
// but its pipe (the claims on the folder and the board's port), and is
// bounded by its own alarm even while the monitor cannot end it (here: the
// monitor stopped).
TEST_F(Logging, ABlockedTraceChildKeepsNoFileAndEndsByItsOwnAlarm)
{
    params.enable_log = 1;
    const int held = ::open(QFile::encodeName(folder() + "/claimed").constData(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0) << "a file of the monitor's, as its claims are";
    const pid_t monitor = fork();
    ASSERT_GE(monitor, 0);
    if (monitor == 0) {
        start();
        LogManager::setTraceChildForTests(blockTheTraceChild, 1);
        ::raise(SIGSEGV);
        _exit(0);
    }
    ::close(held);
    struct Reaped { // whatever fails below: no process is left stopped
        pid_t pid;
        int status = 0;
        bool done = false;
        int wait()
        {
            ::kill(pid, SIGCONT);
            if (!done && waitpid(pid, &status, 0) == pid)
                done = true;
            return status;
        }
        ~Reaped()
        {
            if (!done) {
                ::kill(pid, SIGKILL);
                wait();
            }
        }
    } reaped{monitor};
    pid_t child = 0;
    for (int i = 0; i < 1000 && child == 0; ++i) {
        child = childNamed(monitor, "blocked-trace");
        if (child == 0)
            QThread::msleep(5);
    }
    ::kill(monitor, SIGSTOP); // it cannot end its child now
    ASSERT_NE(child, 0) << "no blocked trace child";
    hostpauses::waitUntilStopped(monitor);

    const QStringList fds = QDir(QString("/proc/%1/fd").arg(child)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    QStringList kept;
    for (const QString& fd : fds)
        if (fd.toInt() > 2)
            kept << QFile::symLinkTarget(QString("/proc/%1/fd/%2").arg(child).arg(fd));
    ASSERT_EQ(kept.size(), 1) << kept.join(", ").toStdString();
    EXPECT_TRUE(kept.first().contains("pipe:")) << kept.first().toStdString();

    QElapsedTimer waited;
    waited.start();
    while (stateOf(child) != 'Z' && waited.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(stateOf(child), 'Z') << "the child outlives its alarm";
    const int status = reaped.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;
}
