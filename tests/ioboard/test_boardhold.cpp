// The board's hold after the monitor's end against the simulated board on a
// real pseudo-terminal: the word it sends by each polarity and back-up, what
// the board already drives kept but the clamp and the ejector, a silent
// board, and a port that another process holds for a while or for good.
#include "boardsim.h"
#include "monitor/boardhold.h"
#include "monitor/ioframes.h"
#include "monitor/ioserial.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "powercut.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <functional>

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
    void boardDrives(int word)
    {
        {
            IoSerialPort port;
            ASSERT_TRUE(port.open(sim.slavePath())) << port.errorString().toStdString();
            const QByteArray f = ioframe::hostFrame(ioframe::CmdSetOutputs, word);
            ASSERT_TRUE(port.write(f.constData(), f.size()));
            ASSERT_TRUE(waitUntil([&] { return sim.outputs() == word; }));
        }
        sim.clearLog();
    }

    BoardSim sim;
    WizardPara para;
};

} // namespace

// By every polarity and back-up: the clamp and the ejector prohibited at
// their terminals, and the rest as the board drove it (an alarm stays on),
// or inactive when the board did not say what it drives.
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
    };
    for (const auto& s : setups) {
        SCOPED_TRACE(s.name);
        WizardPara p = factory();
        if (s.polarity >= 0)
            for (int n = 0; n < ioframe::kOutputs; ++n)
                p.output_initial_state[n] = (s.polarity >> n) & 1;
        p.enable_mold_backup = s.moldBackup;
        // What the board drove: everything active, the clamp and the ejector freed.
        int freed = 0;
        for (int n = 0; n < ioframe::kOutputs; ++n)
            freed = ioframe::setOutputBit(freed, n, n > 1, p);
        for (const int reported : {-1, freed}) {
            SCOPED_TRACE(reported);
            const int word = boardhold::heldWord(reported, p);
            for (int n = 0; n < ioframe::kOutputs; ++n) {
                const bool prohibited = n < 2;
                const bool carriedByOutput3 = n == 3 && s.moldBackup > 0;
                const bool wasActive = reported >= 0 && n > 1;
                EXPECT_EQ(ioframe::terminalActive(word, n, p),
                          prohibited || (carriedByOutput3 ? s.moldBackup - 1 < 2 : wasActive))
                    << "terminal " << n << " of word " << word;
            }
        }
    }
    EXPECT_EQ(boardhold::heldWord(-1, factory()), 0x0f7) << "as a trial's first word at factory polarity";
}

// The board freed the clamp and the ejector and shows the alarm: the hold
// leaves it with both prohibited and the alarm on, confirmed by its echo;
// a board already holding them gets the same word again.
TEST_F(BoardHold, TheBoardEchoesTheHeldWord)
{
    const int freedWithAlarm = ioframe::setOutputBit(ioframe::setOutputBit(boardhold::heldWord(-1, para), 0, 0, para),
                                                     1, 0, para);
    for (const int before : {ioframe::setOutputBit(freedWithAlarm, 2, 1, para), boardhold::heldWord(-1, para)}) {
        SCOPED_TRACE(before);
        ASSERT_NO_FATAL_FAILURE(boardDrives(before));
        const boardhold::Result r = boardhold::hold(sim.slavePath(), para);
        EXPECT_EQ(r.outcome, boardhold::Result::Held);
        EXPECT_EQ(sim.outputs(), r.word);
        EXPECT_TRUE(ioframe::outputActive(sim.outputs(), 0, para)) << "clamp prohibited";
        EXPECT_TRUE(ioframe::outputActive(sim.outputs(), 1, para)) << "ejector prohibited";
        EXPECT_EQ(ioframe::outputActive(sim.outputs(), 2, para), ioframe::outputActive(before, 2, para)) << "alarm";
        const std::vector<int> sent = sim.storedOutputs();
        EXPECT_FALSE(sent.empty());
        EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [&](int w) { return w == r.word; })) << "no other word";
        EXPECT_LT(r.elapsedMs, 500);
    }
}

// A silent board: the word goes anyway and the hold ends within its bounds,
// saying it was not confirmed.
TEST_F(BoardHold, ASilentBoardIsSentTheWordAndTheHoldEndsUnconfirmed)
{
    sim.setSilent(true);
    boardhold::Bounds bounds;
    bounds.confirmMs = 300;
    const boardhold::Result r = boardhold::hold(sim.slavePath(), para, bounds);
    EXPECT_EQ(r.outcome, boardhold::Result::NotConfirmed);
    EXPECT_EQ(r.word, boardhold::heldWord(-1, para));
    EXPECT_GE(sim.countCommand(ioframe::CmdSetOutputs), 1);
    EXPECT_LT(r.elapsedMs, bounds.reportWaitMs + bounds.confirmMs + 1000);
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
        const boardhold::Result r = boardhold::hold(sim.slavePath(), para, bounds);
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

// The parameters the hold reads from the folder's "PARAM.db": as a load
// gets them (repaired, the procedure's outputs derived), nothing written,
// the language left as it was.
TEST_F(BoardHold, TheParametersAreReadAsALoadGetsThemWithoutWriting)
{
    WizardPara stored = FactoryParams();
    stored.serial_port = 3;
    stored.enable_mold_backup = 2;
    for (int n = 0; n < ioframe::kOutputs; ++n)
        stored.output_initial_state[n] = n % 2;
    ASSERT_TRUE(CreateParamDatabase("PARAM.db", stored));
    const QByteArray file = testenv::readFile("PARAM.db");
    const int language = gLan;
    WizardPara expected = stored;
    expected.RepairRanges();
    expected.DeriveProcedure();

    WizardPara read;
    ASSERT_TRUE(PeekParams("PARAM.db", &read));
    EXPECT_EQ(read.serial_port, 3);
    EXPECT_EQ(read.enable_mold_backup, 2);
    for (int n = 0; n < ioframe::kOutputs; ++n)
        EXPECT_EQ(read.output_initial_state[n], expected.output_initial_state[n]) << "output " << n;
    EXPECT_EQ(testenv::readFile("PARAM.db"), file) << "nothing written";
    EXPECT_EQ(gLan, language);
    WizardPara none;
    EXPECT_FALSE(PeekParams("missing.db", &none));
}

// The monitor killed inside a save of its parameters: the journal is hot
// beside the file, which a reader that changes nothing cannot read. The
// hold reads them as the next start will have them (the save rolled back),
// from a copy: the folder stays as the kill left it.
TEST_F(BoardHold, AParameterSaveCutByTheEndIsReadRolledBackWithoutTouchingTheFolder)
{
    WizardPara stored = factory();
    stored.output_initial_state[0] = 1; // the clamp active-low
    ASSERT_TRUE(CreateParamDatabase("PARAM.db", stored));
    WizardPara saved = stored;
    saved.output_initial_state[0] = 0;
    ASSERT_TRUE(CreateParamDatabase("saved.db", saved));
    const QString row = testenv::paramValue("saved.db", "system7");
    ASSERT_NE(row, testenv::paramValue("PARAM.db", "system7"));
    ASSERT_TRUE(powercut::cutInsideTransaction(
        "PARAM.db", {QStringLiteral("update sysparam set value='%1' where name='system7'").arg(row)}));
    const QByteArray file = testenv::readFile("PARAM.db");
    const QByteArray journal = testenv::readFile("PARAM.db-journal");

    WizardPara peeked;
    EXPECT_FALSE(PeekParams("PARAM.db", &peeked)) << "a reader that changes nothing cannot read it";
    WizardPara read;
    ASSERT_TRUE(boardhold::readParams(folder(), &read));
    EXPECT_EQ(read.output_initial_state[0], 1) << "the save rolled back";
    EXPECT_EQ(testenv::readFile("PARAM.db"), file);
    EXPECT_EQ(testenv::readFile("PARAM.db-journal"), journal) << "the journal left for the next start";
}
