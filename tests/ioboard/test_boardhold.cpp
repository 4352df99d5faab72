// The board's hold after the monitor's end against the simulated board on a
// real pseudo-terminal: the word it sends by each polarity and back-up, a
// silent board, a noisy line and a board that takes no word, a port that
// another process holds, a record that does not say how to hold the board;
// then the hold program itself on program folders whose parameters a kill,
// a restore or another process left in every state.
#include "boardsim.h"
#include "hostpauses.h"
#include "monitor/boardhold.h"
#include "monitor/holdrecord.h"
#include "monitor/ioframes.h"
#include "monitor/ioserial.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"
#include "settings/maintenance.h"
#include "sqlfaults.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <unistd.h>

namespace {

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// The factory's parameters as a monitor's load leaves them (the procedure's
// outputs derived).
WizardPara factory()
{
    const int steps = gDNum;
    WizardPara p = FactoryParams();
    p.RepairRanges();
    p.DeriveProcedure();
    gDNum = steps;
    return p;
}

// The record of a monitor that opened `port` with the drive of `p`.
holdrecord::Record recordFor(const QString& port, const WizardPara& p)
{
    holdrecord::Record r;
    r.port = port;
    r.device = holdrecord::deviceOf(port);
    r.drive = holdrecord::driveOf(p);
    return r;
}

// The word of a board whose monitor freed the clamp and the ejector.
int freedWord(const WizardPara& p)
{
    return ioframe::setOutputBit(ioframe::setOutputBit(boardhold::heldWord(-1, p), 0, 0, p), 1, 0, p);
}

bool holds(int word, const WizardPara& p)
{
    return ioframe::outputActive(word, 0, p) && ioframe::outputActive(word, 1, p);
}

class BoardHold : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        para = factory();
        ASSERT_TRUE(sim.open()) << sim.error().toStdString();
        sim.start();
    }
    void TearDown() override
    {
        sim.stop();
        InTempFolder::TearDown();
    }
    // What a monitor left on the board (its last word), through a port of
    // its own that is closed and given back afterwards.
    static void boardDrives(BoardSim& board, int word)
    {
        {
            IoSerialPort port;
            ASSERT_TRUE(port.open(board.slavePath())) << port.errorString().toStdString();
            const size_t seen = board.hostFrameCount();
            const QByteArray f = ioframe::hostFrame(ioframe::CmdSetOutputs, word);
            ASSERT_TRUE(port.write(f.constData(), f.size()));
            ASSERT_TRUE(waitUntil([&] { return board.hostFrameCount() > seen && board.outputs() == word; }));
        }
        board.clearLog();
    }

    BoardSim sim;
    WizardPara para;
};

} // namespace

// By every polarity and back-up: the clamp and the ejector prohibited at
// their terminals, and the rest as the board drove it (an alarm stays on),
// or, when the board did not say what it drives, inactive but the alarm,
// which is on.
TEST_F(BoardHold, TheWordProhibitsTheClampAndTheEjectorAndKeepsTheRest)
{
    const struct {
        const char* name;
        int polarity;    // bit n: output n active-low
        int moldBackup;  // output 3 carries output moldBackup - 1
    } setups[] = {
        {"factory polarity", -1, 0},
        {"every output active-high", 0x000, 0},
        {"clamp and ejector active-low", 0x003, 0},
        {"output 3 backs up the clamp", -1, 1},
        {"output 3 backs up the ejector, active-low", 0x00a, 2},
        {"output 3 backs up the alarm, active-low", 0x004, 3},
    };
    for (const auto& s : setups) {
        SCOPED_TRACE(s.name);
        WizardPara p = factory();
        if (s.polarity >= 0)
            for (int n = 0; n < ioframe::kOutputs; ++n)
                p.output_initial_state[n] = (s.polarity >> n) & 1;
        p.enable_mold_backup = s.moldBackup;
        // What the board drove: every function active, the clamp and the
        // ejector freed (output 3's own first, as the one it backs up takes its bit).
        int freed = ioframe::setOutputBit(0, 3, 1, p);
        for (int n = 0; n < ioframe::kOutputs; ++n)
            if (n != 3)
                freed = ioframe::setOutputBit(freed, n, n > 1, p);
        for (const int reported : {-1, freed}) {
            SCOPED_TRACE(reported);
            const int word = boardhold::heldWord(reported, p);
            for (int n = 0; n < ioframe::kOutputs; ++n) {
                const int function = n == 3 && s.moldBackup > 0 ? s.moldBackup - 1 : n;
                const bool on = function < 2 || (reported >= 0 || function == boardhold::kAlarmOutput);
                EXPECT_EQ(ioframe::terminalActive(word, n, p), on) << "terminal " << n << " of word " << word;
            }
        }
    }
}

// A change of the drive was under way: the board may have words by either.
// A word both drives give holds the board by both; where they differ,
// nothing is sent.
TEST_F(BoardHold, WhileTheDriveWasChangingOnlyAWordBothGiveIsSent)
{
    WizardPara other = para;
    const struct {
        const char* name;
        std::function<void(WizardPara&)> change;
        bool reported;
        bool held;
    } cases[] = {
        {"an NG output's polarity, the board reporting", [](WizardPara& p) { p.output_initial_state[5] ^= 1; }, true, true},
        {"an NG output's polarity, a silent board", [](WizardPara& p) { p.output_initial_state[5] ^= 1; }, false, false},
        {"the clamp's polarity", [](WizardPara& p) { p.output_initial_state[0] ^= 1; }, true, false},
        {"output 3 takes over the ejector", [](WizardPara& p) { p.enable_mold_backup = 2; }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        other = para;
        c.change(other);
        ASSERT_NO_FATAL_FAILURE(boardDrives(sim, freedWord(para)));
        sim.setSilent(!c.reported);
        holdrecord::Record r = recordFor(sim.slavePath(), para);
        r.changingTo = holdrecord::driveOf(other);
        boardhold::Bounds bounds;
        bounds.confirmMs = 300;
        const boardhold::Result result = boardhold::hold(r, bounds);
        sim.setSilent(false);
        if (c.held) {
            EXPECT_EQ(result.outcome, boardhold::Result::Held);
            EXPECT_TRUE(holds(sim.outputs(), para) && holds(sim.outputs(), other)) << sim.outputs();
        } else {
            EXPECT_EQ(result.outcome, boardhold::Result::Untrusted);
            EXPECT_EQ(sim.countCommand(ioframe::CmdSetOutputs), 0) << "nothing sent";
            EXPECT_EQ(sim.outputs(), freedWord(para));
        }
    }
}

// The board freed the clamp and the ejector and shows the alarm: the hold
// leaves it with both prohibited and the alarm on, confirmed by its echo;
// a board already holding them gets the same word again.
TEST_F(BoardHold, TheBoardEchoesTheHeldWord)
{
    for (const int before : {ioframe::setOutputBit(freedWord(para), 2, 1, para), boardhold::heldWord(-1, para)}) {
        SCOPED_TRACE(before);
        ASSERT_NO_FATAL_FAILURE(boardDrives(sim, before));
        const boardhold::Result r = boardhold::hold(recordFor(sim.slavePath(), para));
        EXPECT_EQ(r.outcome, boardhold::Result::Held);
        EXPECT_EQ(sim.outputs(), r.word);
        EXPECT_TRUE(holds(sim.outputs(), para));
        EXPECT_EQ(ioframe::outputActive(sim.outputs(), 2, para), ioframe::outputActive(before, 2, para)) << "alarm";
        const std::vector<int> sent = sim.storedOutputs();
        EXPECT_FALSE(sent.empty());
        EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [&](int w) { return w == r.word; })) << "no other word";
    }
}

// A silent board: the word, the alarm on in it, goes again and again within
// the bounds, and the hold ends saying it was not confirmed.
TEST_F(BoardHold, ASilentBoardIsSentTheAlarmOnAndTheHoldEndsUnconfirmed)
{
    ASSERT_NO_FATAL_FAILURE(boardDrives(sim, freedWord(para)));
    sim.setSilent(true);
    boardhold::Bounds bounds;
    bounds.confirmMs = 300;
    const boardhold::Result r = boardhold::hold(recordFor(sim.slavePath(), para), bounds);
    EXPECT_EQ(r.outcome, boardhold::Result::NotConfirmed);
    EXPECT_TRUE(holds(r.word, para));
    EXPECT_TRUE(ioframe::outputActive(r.word, boardhold::kAlarmOutput, para)) << "alarm switched off: " << r.word;
    EXPECT_EQ(sim.outputs(), r.word) << "a board that takes the word without answering holds";
    EXPECT_GE(sim.countCommand(ioframe::CmdSetOutputs), 2) << "sent again while unconfirmed";
}

// A noisy line loses held words: they go again until the board echoes one.
// A board that keeps reporting its old outputs, whatever it is sent, holds
// nothing and is never reported held.
TEST_F(BoardHold, OnlyTheBoardsEchoOfTheHeldWordCountsAsHeld)
{
    const struct {
        const char* name;
        int lost;
        bool ignoring;
        boardhold::Result::Outcome outcome;
    } cases[] = {
        {"the first two held words lost on the line", 2, false, boardhold::Result::Held},
        {"a board that takes no output word", 0, true, boardhold::Result::NotConfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(boardDrives(sim, freedWord(para)));
        const quint64 droppedBefore = sim.droppedHostFrames();
        sim.dropHostFrames(ioframe::CmdSetOutputs, c.lost);
        sim.setIgnoringOutputs(c.ignoring);
        boardhold::Bounds bounds;
        bounds.confirmMs = 500;
        const boardhold::Result r = boardhold::hold(recordFor(sim.slavePath(), para), bounds);
        sim.setIgnoringOutputs(false);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(sim.droppedHostFrames() - droppedBefore, quint64(c.lost)) << "all lost";
        EXPECT_EQ(holds(sim.outputs(), para), !c.ignoring) << sim.outputs();
        sim.dropHostFrames(ioframe::CmdSetOutputs, 0);
    }
}

// Another process holds the port (a monitor still ending, or one that runs):
// the hold waits for it within its bound and then holds the board; one that
// keeps the port beyond the bound is left alone, nothing sent.
TEST_F(BoardHold, APortHeldByAnotherProcessIsWaitedForWithinTheBoundOnly)
{
    if (QStandardPaths::findExecutable("flock").isEmpty())
        GTEST_SKIP() << "flock is not installed";
    const struct {
        const char* name;
        const char* holdsFor; // seconds
        int claimWaitMs;
        boardhold::Result::Outcome outcome;
    } cases[] = {
        {"given back within the wait", "0.3", 10000, boardhold::Result::Held},
        {"kept beyond the wait", "30", 300, boardhold::Result::PortHeld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess holder;
        holder.start("flock", {"--exclusive", sim.slavePath(), "sh", "-c", QStringLiteral("echo held; sleep %1").arg(c.holdsFor)});
        ASSERT_TRUE(holder.waitForReadyRead(5000)) << "the holder took no lock";
        sim.clearLog();
        boardhold::Bounds bounds;
        bounds.claimWaitMs = c.claimWaitMs;
        const boardhold::Result r = boardhold::hold(recordFor(sim.slavePath(), para), bounds);
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome == boardhold::Result::PortHeld) {
            EXPECT_EQ(sim.hostFrameCount(), 0u) << "nothing sent to a board another process drives";
            EXPECT_GE(r.elapsedMs, c.claimWaitMs);
            EXPECT_LT(r.elapsedMs, c.claimWaitMs + 1000);
        } else {
            EXPECT_GE(r.elapsedMs, 250) << "held only once the holder was gone";
            EXPECT_TRUE(ioframe::outputActive(sim.outputs(), 0, para));
        }
        holder.kill();
        holder.waitForFinished();
    }
}

namespace {

// The hold program on program folders of its own, each with the board its
// monitor drove at the port its parameters name, and a second board.
class HoldProgram : public BoardHold {
protected:
    void SetUp() override
    {
        BoardHold::SetUp();
        ASSERT_TRUE(other.open()) << other.error().toStdString();
        other.start();
    }
    void TearDown() override
    {
        other.stop();
        BoardHold::TearDown();
    }
    // The hold program in `dir`: its status, what it said in `said`, and
    // when the board it drove took a word that holds the clamp and the
    // ejector by `p` (0 never).
    int run(const QString& dir, const WizardPara& p, qint64* heldAtNs = nullptr)
    {
        std::atomic<qint64> heldAt{0};
        sim.setOutputsHook([&](int outputs) {
            if (heldAt.load() == 0 && holds(outputs, p))
                heldAt = hostpauses::nowNs();
        });
        QProcess hold;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("INMOLD_SYSROOT", testenv::sysRoot()); // never a real device
        hold.setProcessEnvironment(env);
        hold.setProcessChannelMode(QProcess::MergedChannels);
        startedNs = hostpauses::nowNs();
        hold.start(QStringLiteral(BOARDHOLD_PROGRAM), {dir});
        const bool ended = hold.waitForFinished(30000);
        sim.setOutputsHook(nullptr);
        said = QString::fromLocal8Bit(hold.readAll());
        if (heldAtNs)
            *heldAtNs = heldAt.load();
        return ended && hold.exitStatus() == QProcess::NormalExit ? hold.exitCode() : -1;
    }
    // A program folder with `p` in its "PARAM.db", whose monitor opened the
    // board at the port they name and recorded so at its start.
    void layOut(const QString& dir, const WizardPara& p)
    {
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(CreateParamDatabase(dir + "/PARAM.db", p));
        const QString port = BoardPortPath(p.serial_port);
        ASSERT_TRUE(sim.link(port)) << sim.error().toStdString();
        const holdrecord::Started started = holdrecord::recordAtStart(dir, port, p);
        ASSERT_TRUE(started.recorded) << started.error.toStdString();
        ASSERT_NO_FATAL_FAILURE(boardDrives(sim, freedWord(p)));
        ASSERT_NO_FATAL_FAILURE(boardDrives(other, freedWord(p)));
    }

    BoardSim other;
    QString said;
    qint64 startedNs = 0;
};

} // namespace

// Whatever became of the parameters after the monitor's end (missing,
// damaged, moved aside by a cut restore, locked by another process, a port
// saved but not yet applied), the board the monitor drove is held by the
// polarity it drove, within a second, and no other board gets a word.
TEST_F(HoldProgram, HoldsTheBoardTheMonitorDroveWhateverBecameOfItsParameters)
{
    hostpauses::start();
    const struct {
        const char* name;
        std::function<void(const QString& dir)> after; // what became of the folder after the end
    } states[] = {
        {"parameters as the monitor left them", [](const QString&) {}},
        {"parameters missing", [](const QString& dir) { ASSERT_TRUE(QFile::remove(dir + "/PARAM.db")); }},
        {"parameters damaged",
         [](const QString& dir) { testenv::writeFile(dir + "/PARAM.db", QByteArray(4096, '\x5a')); }},
        {"parameters moved aside by a cut group restore",
         [](const QString& dir) {
             const QString aside = maintenance::restoreWorkFolder(dir);
             ASSERT_TRUE(QDir().mkpath(aside));
             ASSERT_TRUE(QFile::rename(dir + "/PARAM.db", aside + "/PARAM.db"));
         }},
        {"a port saved that the next start would apply",
         [this](const QString& dir) {
             WizardPara saved = factory();
             saved.serial_port = 2;
             ASSERT_TRUE(QFile::remove(dir + "/PARAM.db") && CreateParamDatabase(dir + "/PARAM.db", saved));
             ASSERT_TRUE(other.link(BoardPortPath(2)));
         }},
        {"parameters locked by another process's transaction", nullptr},
    };
    for (const int clampLow : {0, 1}) {
        WizardPara p = para;
        p.output_initial_state[0] = clampLow;
        for (const auto& s : states) {
            SCOPED_TRACE(std::string(s.name) + (clampLow ? ", clamp active-low" : ", clamp active-high"));
            const QString dir = folder() + QStringLiteral("/f%1-%2").arg(clampLow).arg(int(&s - states));
            ASSERT_NO_FATAL_FAILURE(layOut(dir, p));
            std::unique_ptr<sqlfaults::Lock> lock;
            if (s.after)
                ASSERT_NO_FATAL_FAILURE(s.after(dir));
            else
                lock = std::make_unique<sqlfaults::Lock>(dir + "/PARAM.db", sqlfaults::Lock::Exclusive);
            ASSERT_TRUE(!lock || lock->held());
            qint64 heldAt = 0;
            EXPECT_EQ(run(dir, p, &heldAt), 0) << said.toStdString();
            EXPECT_TRUE(holds(sim.outputs(), p)) << sim.outputs();
            EXPECT_EQ(other.hostFrameCount(), 0u) << "a word to a board the monitor did not drive";
            EXPECT_NE(heldAt, 0) << said.toStdString();
            if (heldAt != 0) {
                const qint64 paused = hostpauses::Watcher::instance().heldNs(startedNs, heldAt);
                EXPECT_LE((heldAt - startedNs - paused) / 1000000, 1000) << said.toStdString();
            }
        }
    }
}

// A record that is missing, torn, damaged, of a monitor whose port led to
// no board, or whose port now leads to another board: nothing is sent to
// any board, the program says why and ends with its own status, and the
// board keeps what the monitor last drove.
TEST_F(HoldProgram, SendsNothingByARecordItCannotTrust)
{
    const QString record = QLatin1String(holdrecord::kFile);
    const struct {
        const char* name;
        std::function<void(const QString& dir)> after;
        const char* says;
    } cases[] = {
        {"no record", [&](const QString& dir) { ASSERT_TRUE(QFile::remove(dir + '/' + record)); }, "does not exist"},
        {"a torn record",
         [&](const QString& dir) {
             const QByteArray bytes = testenv::readFile(dir + '/' + record);
             testenv::writeFile(dir + '/' + record, bytes.left(bytes.size() / 2));
         },
         "torn"},
        {"a damaged record",
         [&](const QString& dir) {
             QByteArray bytes = testenv::readFile(dir + '/' + record);
             bytes.replace("drive 0", "drive 1");
             testenv::writeFile(dir + '/' + record, bytes);
         },
         "hash"},
        {"a port that led to no board at the start",
         [&](const QString& dir) {
             holdrecord::Record r = holdrecord::load(dir).record;
             r.device = holdrecord::Device();
             testenv::writeFile(dir + '/' + record, holdrecord::encode(r));
         },
         "no device"},
        {"a port that now leads to another board",
         [&](const QString&) { ASSERT_TRUE(other.link(BoardPortPath(para.serial_port))); },
         "not to the device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = folder() + QStringLiteral("/u%1").arg(int(&c - cases));
        ASSERT_NO_FATAL_FAILURE(layOut(dir, para));
        ASSERT_NO_FATAL_FAILURE(c.after(dir));
        EXPECT_EQ(run(dir, para), boardhold::kExitUntrusted) << said.toStdString();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_EQ(sim.hostFrameCount(), 0u);
        EXPECT_EQ(other.hostFrameCount(), 0u);
        EXPECT_EQ(sim.outputs(), freedWord(para)) << "as the monitor left it";
    }
}
