// The IO board link against the simulated board over a real pseudo-terminal.
// Most tests drive the polling thread's pass by hand and let the board answer
// in lockstep, so nothing depends on timing.
#include "boardsim.h"
#include "hostpauses.h"
#include "platform/threadpriority.h"
#include "monitor/controlport.h"
#include "monitor/cycletexts.h"
#include "monitor/logmanager.h"
#include "monitor/ioserial.h"
#include "monitor/stopsignals.h"
#include "params/lanstr.h"
#include "params/procedures.h"
#include "params/wizardpara.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/processclaim.h"
#include "platform/sysroot.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QElapsedTimer>
#include <QStringList>
#include <cstring>
#include <functional>
#include <memory>
#include <algorithm>
#include <array>
#include <csignal>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    return true;
}

quint32 bitsOf(float v)
{
    quint32 w;
    std::memcpy(&w, &v, sizeof w);
    return w;
}

class IoLink : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        LoadTextTable();
        gLan = 1;
        savedParams_ = gpWPara;
        gpWPara = &params_;
        host::Hooks hooks;
        hooks.insertRecord = [this](const QString& t) { records_ << t; };
        hooks.showWarning = [this](const QString& t) { warnings_ << t; };
        host::install(hooks);
        newBoard();
    }
    // A fresh board on a fresh line, for a test that tries several set-ups.
    void newBoard()
    {
        port_.reset();
        sim_ = std::make_unique<BoardSim>();
        ASSERT_TRUE(sim_->open()) << sim_->error().toStdString();
    }
    void TearDown() override
    {
        port_.reset();
        sim_.reset();
        host::install(host::Hooks());
        gpWPara = savedParams_;
        gDataIn = gDataOut = 0;
        gisSafeDoorOpen = false;
        for (auto& t : gFTemp)
            t = 0.0f;
        gLan = 0;
        platform::Clock::setInstance(nullptr);
        InTempFolder::TearDown();
    }

    // The control port on the simulator's line, the pass driven by the test;
    // unless `asMade`, its outputs all inactive before the first pass, as the
    // board starts (the link's own first word prohibits the clamp).
    void connect(bool asMade = false)
    {
        port_ = std::make_unique<ControlPort>(sim_->slavePath(), false);
        if (asMade)
            return;
        port_->IOResetAllOut();
        port_->IOFlashOut();
    }
    IOThread* io() { return port_->thread(); }

    // One pass; the board answers everything sent so far and its answer is
    // waiting at the host end for the next pass.
    void cycle()
    {
        io()->pass();
        ASSERT_TRUE(sim_->waitHostFrames(io()->framesSent())) << "the board did not get every frame";
        ASSERT_TRUE(waitUntil([&] { return io()->bytesRead() + gpCom->bytesAvailable() >= sim_->bytesWritten(); }));
    }
    // The board's inputs become what the next IOInTrigger call sees.
    void boardInputs(int bits)
    {
        sim_->setInputs(bits);
        cycle();
        cycle();
        ASSERT_EQ(gDataIn, bits);
    }
    std::vector<int> commands() const
    {
        std::vector<int> c;
        for (const auto& f : sim_->hostFrames())
            c.push_back(f.cmd);
        return c;
    }

    WizardPara params_;
    WizardPara* savedParams_ = nullptr;
    std::unique_ptr<BoardSim> sim_;
    std::unique_ptr<ControlPort> port_;
    QStringList records_;
    QStringList warnings_;
};

TEST_F(IoLink, PollsEveryPassAndReadsTemperaturesOnSchedule)
{
    connect();
    for (int i = 0; i < 420; ++i)
        cycle();
    std::vector<int> want;
    for (int round = 0; round < 2; ++round) {
        want.insert(want.end(), 199, 2);
        want.push_back(3);
        want.insert(want.end(), 9, 2);
        want.push_back(4);
    }
    EXPECT_EQ(commands(), want);
    EXPECT_EQ(sim_->badHostBytes(), 0u);
    // Every poll answered: only the first pass and the passes after the four
    // temperature reads find no input report.
    EXPECT_EQ(io()->inputReports(), 420u - 1 - 3);
}

TEST_F(IoLink, FindsAFrameAfterGarbage)
{
    connect();
    sim_->injectGarbage(QByteArray::fromHex("00f55f5f0213ff5f"));
    boardInputs(0x005);
    EXPECT_EQ(io()->skippedBytes(), 8u);
}

TEST_F(IoLink, SkipsSpoiledFramesAndGoesOnAtTheNextByte)
{
    for (auto fault : {BoardSim::Fault::WrongSum, BoardSim::Fault::MissingEnd}) {
        SCOPED_TRACE(int(fault));
        newBoard();
        gDataIn = 0;
        connect();
        sim_->setInputs(0x001);
        sim_->corruptNextReply(fault);
        cycle(); // the poll is answered with the spoiled frame
        cycle(); // ... which is read and not taken
        EXPECT_EQ(gDataIn, 0);
        EXPECT_EQ(io()->inputReports(), 0u);
        cycle(); // the next answer is whole
        EXPECT_EQ(gDataIn, 0x001);
        EXPECT_EQ(io()->inputReports(), 1u);
        EXPECT_EQ(io()->skippedBytes(), 8u);
    }
}

TEST_F(IoLink, IgnoresFramesOfOtherCommands)
{
    connect();
    const uchar data[4] = {0xFF, 0x03, 0xFF, 0x03};
    cycle();
    sim_->writeRaw(BoardSim::boardFrame(1, data) + BoardSim::boardFrame(9, data));
    sim_->setInputs(0x040);
    cycle();
    cycle();
    EXPECT_EQ(gDataIn, 0x040);
    EXPECT_EQ(io()->skippedBytes(), 0u);
    EXPECT_EQ(sim_->countCommand(1), 0);
}

TEST_F(IoLink, HandlesTwoFramesInOneRead)
{
    connect();
    sim_->mergeNextReplies(2);
    cycle(); // answer held back
    cycle(); // both answers written at once
    const quint64 before = io()->inputReports();
    io()->pass();
    EXPECT_EQ(io()->inputReports(), before + 2);
}

TEST_F(IoLink, HandlesAFrameSplitAcrossReads)
{
    connect();
    sim_->setInputs(0x003);
    sim_->splitNextReply(3);
    cycle(); // three bytes of the answer arrive
    const quint64 before = io()->inputReports();
    cycle(); // they are read; the rest comes with the next answer
    EXPECT_EQ(io()->inputReports(), before);
    EXPECT_EQ(gDataIn, 0);
    io()->pass();
    EXPECT_EQ(io()->inputReports(), before + 2);
    EXPECT_EQ(gDataIn, 0x003);
    EXPECT_EQ(io()->skippedBytes(), 0u);
}

TEST_F(IoLink, SendsOutputsOnlyWhenTheEchoDiffers)
{
    connect();
    for (int i = 0; i < 5; ++i)
        cycle();
    EXPECT_EQ(sim_->countCommand(1), 0) << "the board already echoes the wanted outputs";

    port_->IOSetOut(2, 1);
    port_->IOSetOut(8, 1);
    port_->IOFlashOut();
    for (int i = 0; i < 5; ++i)
        cycle();
    EXPECT_EQ(sim_->countCommand(1), 1);
    EXPECT_EQ(sim_->outputs(), 0x104);
    // The outputs go out before the poll of the same pass.
    const auto frames = sim_->hostFrames();
    const auto set = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.cmd == 1; });
    ASSERT_NE(set + 1, frames.end());
    EXPECT_EQ(set->value, 0x104);
    EXPECT_EQ((set + 1)->cmd, 2);

    port_->IOSetOut(2, 0);
    port_->IOFlashOut();
    for (int i = 0; i < 5; ++i)
        cycle();
    EXPECT_EQ(sim_->countCommand(1), 2);
    EXPECT_EQ(sim_->outputs(), 0x100);
}

// The thread may send the link's first word before anyone sets one: it
// prohibits the clamp, whatever the board held; in a trial the ejector too,
// as a demonstration is known only after the cameras are looked for.
TEST_F(IoLink, TheLinkStartsWithTheClampProhibitedAndInATrialTheEjector)
{
    const struct {
        const char* name;
        bool trial;
        int word;
    } cases[] = {{"panel", false, 0x001}, {"trial", true, 0x003}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newBoard();
        if (c.trial)
            qputenv("INMOLD_TRIAL", "1");
        connect(true);
        qunsetenv("INMOLD_TRIAL");
        EXPECT_EQ(gDataOut, c.word);
        cycle();
        cycle();
        EXPECT_EQ(sim_->countCommand(1), 1);
        EXPECT_EQ(sim_->outputs(), c.word);
    }
}

TEST_F(IoLink, PolarityAndBackupReachTheBoard)
{
    // Active-low NG outputs and output 3 standing in for the ejector output.
    for (int n = 4; n < 8; ++n)
        params_.output_initial_state[n] = 1;
    params_.enable_mold_backup = 2;
    connect();
    EXPECT_EQ(gDataOut, 0x0F0) << "all outputs reset to their inactive level";
    port_->IOSetOut(1, 1);
    port_->IOSetOut(5, 1);
    port_->IOFlashOut();
    EXPECT_TRUE(port_->IOState(1, 3));
    EXPECT_FALSE(port_->IOState(1, 1));
    EXPECT_FALSE(port_->IOState(1, 5));
    for (int i = 0; i < 4; ++i)
        cycle();
    EXPECT_EQ(sim_->outputs(), 0x0D8);
    EXPECT_EQ(sim_->countCommand(1), 1);
}

// What the title bar's icons show: each input's and output's function
// active or not, its polarity applied, and the output that stands in for
// another showing that one's state; the inputs as the board reports them
// now, also before any pass of the cycle read them.
TEST_F(IoLink, TheIconsShowEachFunctionsStateWithItsPolarity)
{
    struct Case {
        const char* name;
        std::array<int, 4> polarity; // of outputs 0..3
        int backup;                  // enable_mold_backup
        int invertedInput;           // or -1
        int standIn;                 // enable_output_thimble_pulse
        int on;                      // the outputs set active
        int raw;                     // the board's input bits
        int inputsShown, outputsShown;
    } cases[] = {
        {"active-high outputs, plain inputs", {0, 0, 0, 0}, 0, -1, 0, 0b0101, 0b0110, 0b0110, 0b0101},
        {"an active-low alarm on, its wire low", {0, 0, 1, 0}, 0, -1, 0, 0b0100, 0, 0, 0b0100},
        {"an active-low clamp off, its wire high", {1, 0, 0, 0}, 0, -1, 0, 0b0000, 0, 0, 0b0000},
        {"output 3 carries the ejector", {0, 0, 0, 0}, 2, -1, 0, 0b0010, 0, 0, 0b1010},
        {"output 3 carries an active-low ejector, off", {0, 1, 0, 0}, 2, -1, 0, 0b0000, 0, 0, 0b0000},
        {"output 3 carries an active-low ejector, on", {0, 1, 0, 0}, 2, -1, 0, 0b0010, 0, 0, 0b1010},
        {"an inverted input low", {0, 0, 0, 0}, 0, 1, 0, 0, 0b0000, 0b0010, 0},
        {"an inverted input high", {0, 0, 0, 0}, 0, 1, 0, 0, 0b0010, 0b0000, 0},
        {"input 3 stands in for input 0", {0, 0, 0, 0}, 0, -1, 1, 0, 0b1000, 0b1001, 0},
        {"input 3 stands in for input 2, input 2 high", {0, 0, 0, 0}, 0, -1, 3, 0, 0b0100, 0b0000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newBoard();
        gDataIn = 0;
        params_ = WizardPara();
        std::copy(c.polarity.begin(), c.polarity.end(), params_.output_initial_state);
        params_.enable_mold_backup = c.backup;
        if (c.invertedInput >= 0)
            params_.input_inverted[c.invertedInput] = 1;
        params_.enable_output_thimble_pulse = c.standIn;
        connect();
        boardInputs(c.raw);
        for (int n = 0; n < 3; ++n)
            port_->IOSetOut(n, (c.on >> n) & 1);
        int inputs = 0, outputs = 0;
        for (int k = 0; k < 4; ++k) {
            inputs |= int(port_->IOActive(0, k)) << k;
            outputs |= int(port_->IOActive(1, k)) << k;
        }
        EXPECT_EQ(inputs, c.inputsShown);
        EXPECT_EQ(outputs, c.outputsShown);
    }
}

TEST_F(IoLink, ReportsAnEdgeOnce)
{
    connect();
    boardInputs(0x001);
    EXPECT_TRUE(port_->IOInTrigger(0));
    EXPECT_FALSE(port_->IOInTrigger(0));
    EXPECT_FALSE(port_->IOInTrigger(2)) << "another input has no edge";
    EXPECT_TRUE(port_->IOState(0, 0));
    boardInputs(0x000);
    EXPECT_FALSE(port_->IOInTrigger(0));
    EXPECT_FALSE(port_->IOState(0, 0));
    boardInputs(0x001);
    EXPECT_TRUE(port_->IOInTrigger(0));
    EXPECT_FALSE(port_->IOInTrigger(8)) << "no ninth input";
}

// An input is an edge at a read when the board reported it inactive and
// then active since the last read, however short either level: a late pass
// loses no cycle, and a pulse of one poll between two reads is answered.
// Held active, it is no edge again. A pass that ended without reading it
// forgets what was reported before that pass, as it leaves its level (a
// pass on time finds no other edges); what was reported after it waits for
// the next read.
TEST_F(IoLink, AnInactiveReportBetweenTwoReadsIsAnEdge)
{
    struct Case {
        const char* name;
        bool inverted;
        int standIn; // enable_output_thimble_pulse
        int rawBit;  // the board's bit of input 0
        bool startActive; // the level of the first read
        // In order: 'A' the board reports the input active, 'I' inactive
        // (one report each); 'P' a pass ends (the first one the pass that
        // made the first read).
        const char* events;
        bool edge;
    } cases[] = {
        {"low and high again between two reads", false, 0, 0, true, "IIA", true},
        {"the pass that read it ended after the low", false, 0, 0, true, "IIPA", true},
        {"a pass that did not read it ended after the low and the high", false, 0, 0, true, "PIIAP", false},
        {"a pass that did not read it ended during the low", false, 0, 0, true, "PIIPA", true},
        {"an inverted input high and low again", true, 0, 0, true, "IIA", true},
        {"input 3 standing in for input 0", false, 1, 3, true, "IIA", true},
        {"a pulse of one poll between two reads", false, 0, 0, false, "AI", true},
        {"an inverted input's pulse of one poll", true, 0, 0, false, "AI", true},
        {"input 3's pulse standing in for input 0", false, 1, 3, false, "AI", true},
        {"a pulse before a pass that did not read it", false, 0, 0, false, "PAIP", false},
        {"a pulse after a pass that did not read it", false, 0, 0, false, "PPAI", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newBoard();
        gDataIn = 0;
        params_ = WizardPara();
        params_.input_inverted[c.rawBit] = c.inverted;
        params_.enable_output_thimble_pulse = c.standIn;
        connect();
        const int active = c.inverted ? 0 : 1 << c.rawBit;
        const int inactive = c.inverted ? 1 << c.rawBit : 0;
        boardInputs(c.startActive ? active : inactive);
        ASSERT_EQ(port_->IOInTrigger(0), c.startActive);
        // The board answers each poll with the inputs it has then: a level
        // set before a pass is reported at the pass after it.
        int last = c.startActive ? active : inactive;
        for (const char* e = c.events; *e; ++e) {
            if (*e == 'P') {
                cycle(); // what was reported before the pass is read
                port_->IOPassDone();
                continue;
            }
            last = *e == 'A' ? active : inactive;
            sim_->setInputs(last);
            cycle();
        }
        cycle();
        ASSERT_EQ(gDataIn, last);
        EXPECT_EQ(port_->IOInTrigger(0), c.edge);
        // Held at its level over further polls: no edge again (a stand-in
        // input's own bit stays low all the while, and that is no report of it).
        cycle();
        cycle();
        EXPECT_FALSE(port_->IOInTrigger(0)) << "once";
    }
}

// At a trigger edge the link's thread prohibits, in the pass that takes the
// board's report, what the cycle published that an edge of that input
// prohibits, with the outputs' polarity and the output that output 3 backs
// up; nothing else changes. The GUI thread's next word holds it too (the
// shadow word and the icons tell what the board got), and so does every
// word it publishes until a read takes the edge: only then can the cycle
// free it.
TEST_F(IoLink, TheLinkProhibitsAtATriggerEdgeItself)
{
    struct Case {
        const char* name;
        int prohibits; // outputs an edge of input 0 prohibits (bit o for output o)
        int clampPolarity; // output_initial_state[0]
        int backup;        // enable_mold_backup
        bool inverted;     // input 0 active when its bit is 0
        int standIn;       // enable_output_thimble_pulse
        int rawEdge;       // the board's bits at rest and at the edge
        int rawRest;
        int before; // the board's outputs before the edge: the alarm on, the rest inactive
        int held;   // and after it
    } cases[] = {
        {"clamp and ejector", 0x3, 0, 0, false, 0, 0x001, 0x000, 0x004, 0x007},
        {"the clamp alone", 0x1, 0, 0, false, 0, 0x001, 0x000, 0x004, 0x005},
        {"the clamp active-low", 0x3, 1, 0, false, 0, 0x001, 0x000, 0x005, 0x006},
        {"output 3 backs up the clamp", 0x3, 0, 1, false, 0, 0x001, 0x000, 0x004, 0x00E},
        {"an inverted input", 0x3, 0, 0, true, 0, 0x000, 0x001, 0x004, 0x007},
        {"input 3 standing in for input 0", 0x3, 0, 0, false, 1, 0x008, 0x000, 0x004, 0x007},
        {"input 0's own bit while input 3 stands in", 0x3, 0, 0, false, 1, 0x001, 0x000, 0x004, 0x004},
        {"an edge that prohibits nothing", 0x0, 0, 0, false, 0, 0x001, 0x000, 0x004, 0x004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newBoard();
        gDataIn = 0;
        params_ = WizardPara();
        params_.output_initial_state[0] = c.clampPolarity;
        params_.enable_mold_backup = c.backup;
        params_.input_inverted[0] = c.inverted;
        params_.enable_output_thimble_pulse = c.standIn;
        connect();
        boardInputs(c.rawRest);
        port_->IOInTrigger(0);
        port_->IOPassDone();
        port_->setEdgeProhibits([&](int* outputs) { outputs[0] = c.prohibits; });
        port_->IOSetOut(2, 1);
        port_->IOFlashOut();
        cycle();
        cycle();
        ASSERT_EQ(sim_->outputs(), c.before);

        sim_->setInputs(c.rawEdge);
        cycle(); // the board answers this poll with the edge
        cycle(); // which this pass takes: it sends the prohibit at once
        EXPECT_EQ(sim_->outputs(), c.held) << "at the board, before any pass of the cycle";
        EXPECT_EQ(gDataOut, c.before) << "the cycle published nothing meanwhile";

        port_->IOFlashOut();
        EXPECT_EQ(gDataOut, c.held) << "the cycle's word holds what the board got";
        const bool edgeSeen = c.held != c.before;
        EXPECT_EQ(port_->IOActive(1, 0), edgeSeen && (c.prohibits & 1) != 0) << "the clamp's icon";
        EXPECT_EQ(port_->IOActive(1, 1), edgeSeen && (c.prohibits & 2) != 0) << "the ejector's icon";
        // A word published before a read took the edge (a verdict's) frees
        // none of it.
        port_->IOSetOut(0, 0);
        port_->IOSetOut(1, 0);
        port_->IOFlashOut();
        cycle();
        cycle();
        EXPECT_EQ(sim_->outputs(), c.held) << "freed while the edge waits";
        // A pass that did not read it (a countdown's) forgets the reports,
        // not the edge: its level was inactive at its last read.
        port_->IOPassDone();
        port_->IOSetOut(0, 0);
        port_->IOSetOut(1, 0);
        port_->IOFlashOut();
        cycle();
        cycle();
        EXPECT_EQ(sim_->outputs(), c.held) << "freed after a pass that did not read it";
        EXPECT_EQ(port_->IOInTrigger(0), c.standIn == 0 || c.rawEdge == 0x008);
        port_->IOPassDone();
        // Taken, the edge is the cycle's: what it publishes reaches the board.
        port_->IOSetOut(0, 0);
        port_->IOSetOut(1, 0);
        port_->IOFlashOut();
        cycle();
        cycle();
        EXPECT_EQ(sim_->outputs(), c.before) << "the cycle frees what it decides to";
    }
}

// Edges of two inputs before any pass: the board holds what each of them
// prohibits, the first one's too, whatever the outputs' polarity.
TEST_F(IoLink, TheLinkHoldsTheEdgesOfTwoInputsBeforeAnyPass)
{
    for (int clampPolarity : {0, 1}) {
        SCOPED_TRACE(clampPolarity ? "the clamp active-low" : "the clamp active-high");
        newBoard();
        gDataIn = 0;
        params_ = WizardPara();
        params_.output_initial_state[0] = clampPolarity;
        connect();
        boardInputs(0x000);
        port_->IOInTrigger(0);
        port_->IOInTrigger(2);
        port_->IOPassDone();
        port_->setEdgeProhibits([](int* outputs) {
            outputs[0] = 0x1; // input 0: the clamp
            outputs[2] = 0x2; // input 2: the ejector
        });
        port_->IOFlashOut();
        cycle();
        cycle();
        ASSERT_FALSE(ioframe::outputActive(sim_->outputs(), 0, params_));
        ASSERT_FALSE(ioframe::outputActive(sim_->outputs(), 1, params_));

        boardInputs(0x001);
        EXPECT_TRUE(ioframe::outputActive(sim_->outputs(), 0, params_)) << "the first edge's clamp";
        boardInputs(0x005);
        EXPECT_TRUE(ioframe::outputActive(sim_->outputs(), 0, params_)) << "the first edge's clamp after the second edge";
        EXPECT_TRUE(ioframe::outputActive(sim_->outputs(), 1, params_)) << "the second edge's ejector";
    }
}

TEST_F(IoLink, InputThreeStandsInForTheConfiguredInput)
{
    for (int use : {1, 2, 3}) {
        SCOPED_TRACE(use);
        newBoard();
        params_.enable_output_thimble_pulse = use;
        connect();
        boardInputs(0x008);
        const int target = use - 1;
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(port_->IOInTrigger(n), n == target) << "input " << n;
        EXPECT_TRUE(port_->IOState(0, target));
    }
}

TEST_F(IoLink, OpeningTheSafetyDoorReleasesTheAlarm)
{
    struct Case {
        int procedure;
        int polarity; // of the alarm output
        int backup;
        bool released;
    };
    const Case cases[] = {
        {ProcStandard, 0, 0, true},  {ProcAutoParts, 0, 0, true},  {ProcMultiDetect, 0, 0, true},
        {ProcStandardNoRecheck, 0, 0, true}, {ProcTwoColor, 0, 0, false}, {ProcTurntable, 0, 0, false},
        {ProcStandard, 1, 0, true},  {ProcStandard, 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "procedure " << c.procedure << " polarity " << c.polarity
                                        << " backup " << c.backup);
        newBoard();
        gDataIn = 0;
        params_ = WizardPara();
        params_.procedure = c.procedure;
        params_.output_initial_state[2] = c.polarity;
        params_.enable_mold_backup = c.backup;
        gisSafeDoorOpen = false;
        connect();
        port_->IOSetOut(2, 1);
        port_->IOFlashOut();
        const int alarmOn = gDataOut;

        boardInputs(0x002); // door closed
        port_->IOInTrigger(1);
        boardInputs(0x000); // door opens; the rule holds whatever input is asked
        port_->IOInTrigger(0);

        QMutexLocker lock(pMutexIO);
        if (c.released) {
            EXPECT_TRUE(gisSafeDoorOpen);
            EXPECT_NE(gDataOut, alarmOn) << "published at once";
            EXPECT_FALSE(ioframe::outputActive(gDataOut, 2, params_));
        } else {
            EXPECT_FALSE(gisSafeDoorOpen);
            EXPECT_EQ(gDataOut, alarmOn);
        }
    }
}

TEST_F(IoLink, StoresTemperaturesInOrderAndIgnoresReportsPastSixteen)
{
    const quint32 extra = 0x7FC0DEAD;
    for (int i = 0; i < 16; ++i)
        sim_->setTemperature(i, 20.5f + i);
    sim_->setExtraTemperatureReports(3, extra);
    connect();
    for (int i = 0; i < 200; ++i)
        cycle();
    io()->pass(); // reads the eight reports to command 3 and three more
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(gFTemp[i].load(), 20.5f + i) << i;
    for (int i = 8; i < 11; ++i)
        EXPECT_EQ(bitsOf(gFTemp[i].load()), extra) << "the index runs on: " << i;

    for (int i = 0; i < 10; ++i)
        cycle();
    io()->pass(); // the reports to command 4 fill 8..15; three more find no room
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(gFTemp[i].load(), 20.5f + i) << i;
}

// The operator reads the cause in the language chosen; the system's own
// words go to the log.
TEST_F(IoLink, APortThatCannotOpenIsReportedOnce)
{
    const QString path = testenv::sysRoot() + QStringLiteral("/dev/ttyS7");
    platform::ManualClock clock;
    platform::Clock::setInstance(&clock);
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { logged << m; });
    gLan = 0;
    port_ = std::make_unique<ControlPort>(path, false);
    gLan = 1;
    qInstallMessageHandler(previous);
    ASSERT_EQ(records_.size(), 1);
    ASSERT_EQ(warnings_.size(), 1);
    EXPECT_EQ(records_[0], QString("IO板端口%1无法打开：不存在").arg(path));
    EXPECT_EQ(warnings_[0], records_[0]);
    EXPECT_EQ(logged.filter(path).filter("No such file or directory").size(), 1) << qPrintable(logged.join('\n'));
    for (int i = 0; i < 2 * IOThread::kSilentPasses; ++i)
        io()->pass();
    EXPECT_EQ(records_.size(), 1) << "the silence has the same cause";
    EXPECT_EQ(warnings_.size(), 1);
    EXPECT_EQ(io()->missedReports(), quint64(2 * IOThread::kSilentPasses));
    EXPECT_FALSE(io()->boardAnswering());
    EXPECT_EQ(io()->framesSent(), 0u);

    // The port is tried again quietly; once the board is there it is found.
    clock.advanceMs(1000);
    io()->pass();
    EXPECT_EQ(io()->reopenAttempts(), 1u);
    EXPECT_EQ(records_.size(), 1);
    EXPECT_EQ(warnings_.size(), 1);
    ASSERT_TRUE(sim_->link(path));
    sim_->start();
    port_->IOSetOut(2, 1);
    port_->IOFlashOut();
    clock.advanceMs(2000);
    ASSERT_TRUE(waitUntil([&] {
        io()->pass();
        return io()->boardAnswering();
    }));
    EXPECT_EQ(records_.size(), 2);
    EXPECT_EQ(records_.last(), LanStr(602).arg(path));
    EXPECT_TRUE(waitUntil([&] { return sim_->outputs() == 0x005; })) << "the wanted outputs reach the board";
}

// One monitor per board: a port another process holds is never opened or
// written, also when the link tries it again later; the operator is told
// once, with the process that holds it. Once that process is gone, the port
// is opened at the next try and the board gets its first word.
TEST_F(IoLink, APortAnotherProcessHoldsIsNeverWrittenAndIsTold)
{
    QFile::link("/proc", platform::sysPath("/proc")); // the kernel's list of locks
    struct Unlink {
        ~Unlink() { QFile::remove(platform::sysPath("/proc")); }
    } unlink;
    const QString path = sim_->slavePath();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        platform::releaseClaims();
        const char taken = platform::claimDevice(path).state == platform::Claim::Taken ? 't' : 'n';
        (void)!::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    // Ended whatever fails below.
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            if (pid <= 0)
                return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{holder};
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(taken, 't');
    platform::ManualClock clock;
    platform::Clock::setInstance(&clock);
    sim_->start();
    connect(true);
    ASSERT_EQ(records_.size(), 1);
    EXPECT_EQ(records_[0], LanStr(cycletext::kBoardPortHeld).arg(path).arg(holder));
    EXPECT_EQ(warnings_, records_);
    for (int i = 0; i < 2 * IOThread::kSilentPasses; ++i) {
        io()->pass();
        clock.advanceMs(100);
    }
    EXPECT_GT(io()->reopenAttempts(), 0u);
    EXPECT_EQ(sim_->hostFrameCount(), 0u) << "nothing reached the held port";
    EXPECT_EQ(records_.size(), 1) << "told once";

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    reap.pid = 0;
    ASSERT_TRUE(waitUntil([&] {
        clock.advanceMs(1000);
        io()->pass();
        return io()->boardAnswering() && sim_->countCommand(ioframe::CmdSetOutputs) > 0;
    }, 30000));
    EXPECT_TRUE(ioframe::outputActive(sim_->outputs(), 0, params_)) << "its first word: the clamp prohibited";
}

// A silent board: journaled and shown once, the port closed and opened again
// after 1 s, then twice as long each time the board stays silent, at most
// 10 s apart; its first answer is journaled and gets the outputs at once.
TEST_F(IoLink, ABoardThatStopsAnsweringIsReopenedWithBackOffAndGetsItsOutputsBack)
{
    platform::ManualClock clock;
    platform::Clock::setInstance(&clock);
    connect();
    port_->IOSetOut(0, 1);
    port_->IOFlashOut();
    for (int i = 0; i < 3; ++i)
        cycle();
    ASSERT_TRUE(io()->boardAnswering());
    ASSERT_EQ(sim_->outputs(), 0x001);
    const quint64 missedBefore = io()->missedReports();

    sim_->setSilent(true);
    cycle(); // the last answer before the silence is still read here
    for (int i = 1; i < IOThread::kSilentPasses; ++i)
        cycle();
    EXPECT_TRUE(warnings_.isEmpty());
    EXPECT_TRUE(port_->boardAnswering());
    cycle();
    EXPECT_FALSE(port_->boardAnswering());
    EXPECT_FALSE(gpCom->isOpen()) << "the line is closed";
    ASSERT_EQ(warnings_.size(), 1);
    ASSERT_EQ(records_.size(), 1);
    EXPECT_EQ(records_[0], LanStr(601).arg(sim_->slavePath()));
    EXPECT_EQ(warnings_[0], records_[0]);

    // Attempts 1, 2, 4, 8, 10 and 10 s apart, each given its second of polls.
    QList<int> gaps;
    qint64 last = clock.monotonicMs();
    for (int attempt = 0; attempt < 6; ++attempt) {
        const quint64 before = io()->reopenAttempts();
        int waited = 0;
        while (io()->reopenAttempts() == before && waited < 20000) {
            clock.advanceMs(100);
            waited += 100;
            io()->pass();
        }
        ASSERT_TRUE(gpCom->isOpen()) << attempt;
        gaps << int(clock.monotonicMs() - last);
        for (int i = 0; i < IOThread::kSilentPasses; ++i)
            cycle();
        EXPECT_FALSE(gpCom->isOpen()) << "closed again after a silent second";
        last = clock.monotonicMs();
    }
    EXPECT_EQ(gaps, (QList<int>{1000, 2000, 4000, 8000, 10000, 10000}));
    EXPECT_EQ(records_.size(), 1) << "one record per change, not per attempt";
    EXPECT_EQ(warnings_.size(), 1);
    EXPECT_GE(io()->missedReports(), missedBefore + 7 * IOThread::kSilentPasses);

    // The board comes back: the next attempt finds it answering.
    sim_->setSilent(false);
    const int setOutputsBefore = sim_->countCommand(1);
    while (!gpCom->isOpen()) {
        clock.advanceMs(100);
        io()->pass();
    }
    cycle();
    cycle();
    EXPECT_TRUE(port_->boardAnswering());
    ASSERT_EQ(records_.size(), 2);
    EXPECT_EQ(records_[1], LanStr(602).arg(sim_->slavePath()));
    EXPECT_EQ(warnings_.size(), 1);
    EXPECT_EQ(sim_->countCommand(1), setOutputsBefore + 1)
        << "the wanted outputs are sent at once, even where the echo agrees";
    EXPECT_EQ(sim_->outputs(), 0x001);
    EXPECT_EQ(io()->reopenDelayMs(), IOThread::kReopenFirstMs) << "the back-off starts again";

    sim_->setSilent(true);
    for (int i = 0; i <= IOThread::kSilentPasses; ++i)
        cycle();
    EXPECT_EQ(warnings_.size(), 2) << "a new outage is a new warning";
}

// One monitor per board while the line is closed for a silence's back-off
// too: another process cannot claim the port then.
TEST_F(IoLink, TheBoardStaysClaimedWhileItsLineIsClosedAfterASilence)
{
    // What another process gets when it claims the port now.
    auto claimElsewhere = [&]() {
        int answer[2];
        if (::pipe(answer) != 0)
            return 'e';
        const pid_t child = ::fork();
        if (child == 0) {
            platform::releaseClaims(); // this copy's descriptors, not the lock of the parent's
            const platform::Claim::State s = platform::claimDevice(sim_->slavePath()).state;
            const char c = s == platform::Claim::Held ? 'h' : s == platform::Claim::Taken ? 't' : 'f';
            (void)!::write(answer[1], &c, 1);
            ::_exit(0);
        }
        char c = 'e';
        if (child > 0) {
            if (::read(answer[0], &c, 1) != 1)
                c = 'e';
            ::waitpid(child, nullptr, 0);
        }
        ::close(answer[0]);
        ::close(answer[1]);
        return c;
    };
    platform::ManualClock clock;
    platform::Clock::setInstance(&clock);
    connect();
    cycle();
    ASSERT_TRUE(gpCom->isOpen());
    EXPECT_EQ(claimElsewhere(), 'h') << "while the line is open";
    sim_->setSilent(true);
    for (int i = 0; i <= IOThread::kSilentPasses; ++i)
        cycle();
    ASSERT_FALSE(gpCom->isOpen());
    EXPECT_EQ(claimElsewhere(), 'h') << "while the line is closed until it is opened again";
}

// The GUI thread may publish while a pass of the link runs: what that pass
// sends is the newest word, not the one it began with. The log line of the
// line's reopening, written inside the pass, stands for that moment; the
// board's first answer after its silence is on the line by then.
TEST_F(IoLink, AWordPublishedWhileAPassRunsIsTheOneItSends)
{
    platform::ManualClock clock;
    platform::Clock::setInstance(&clock);
    connect();
    port_->IOSetOut(0, 1);
    port_->IOFlashOut();
    cycle();
    cycle();
    ASSERT_EQ(sim_->outputs(), 0x001);
    sim_->setSilent(true);
    for (int i = 0; i <= IOThread::kSilentPasses; ++i)
        cycle();
    ASSERT_FALSE(gpCom->isOpen());
    sim_->setSilent(false);
    clock.advanceMs(IOThread::kReopenFirstMs);

    static std::function<void()> inPass;
    bool published = false;
    inPass = [&] {
        if (published || !gpCom->isOpen())
            return;
        published = true;
        const QByteArray report = BoardSim::inputReport(0, sim_->outputs());
        sim_->writeRaw(report);
        QElapsedTimer t;
        t.start();
        while (gpCom->bytesAvailable() < report.size() && t.elapsed() < 3000)
            QThread::usleep(100);
        port_->IOSetOut(2, 1);
        port_->IOFlashOut();
    };
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { inPass(); });
    io()->pass();
    qInstallMessageHandler(previous);
    inPass = nullptr;
    ASSERT_TRUE(published) << "the pass opened the line again";
    ASSERT_TRUE(sim_->waitHostFrames(io()->framesSent()));
    EXPECT_TRUE(port_->boardAnswering());
    EXPECT_EQ(sim_->outputs(), 0x005) << "the word published during the pass";
}

// While the board does not answer, no published word shows the clamp free,
// and it stays prohibited after the board is back until the cycle frees it.
TEST_F(IoLink, NoWordPublishedWhileTheBoardIsSilentFreesTheClamp)
{
    connect();
    QList<int> published;
    port_->setPublishRecorder([&](int word) { published << word; });
    cycle();
    port_->IOResetAllOut();
    port_->IOFlashOut();
    EXPECT_EQ(published.last(), 0);
    sim_->setSilent(true);
    for (int i = 0; i <= IOThread::kSilentPasses; ++i)
        cycle();
    ASSERT_FALSE(port_->boardAnswering());
    port_->IOSetOut(2, 1);
    port_->IOFlashOut();
    EXPECT_EQ(published.last(), 0x005) << "the clamp is prohibited with the next word";
    EXPECT_EQ(gDataOut, 0x005);
    EXPECT_TRUE(port_->IOState(1, 0)) << "in the shadow word too";
}

// A clamp hold (the main window's camera loss) works the same way.
TEST_F(IoLink, TheClampHoldKeepsTheClampProhibitedInEveryWord)
{
    connect();
    bool hold = true;
    port_->setClampHold([&] { return hold; });
    port_->IOResetAllOut();
    port_->IOFlashOut();
    EXPECT_EQ(gDataOut, 0x001);
    hold = false;
    port_->IOFlashOut();
    EXPECT_EQ(gDataOut, 0x001) << "no release by the end of the hold alone";
    port_->IOSetOut(0, 0);
    port_->IOFlashOut();
    EXPECT_EQ(gDataOut, 0);
}

// A crash, whatever thread it comes in and whatever its signal, has the
// board sent the clamp prohibited first, and no word the GUI thread goes on
// publishing meanwhile frees it again. When the polling thread is the one
// that crashed, the handler writes the word to the port itself.
TEST_F(IoLink, ACrashProhibitsTheClampAtTheBoardFirst)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer cannot follow threads made in a forked child of a
    // threaded process ("dup thread with used id"); the plain build runs it.
    GTEST_SKIP() << "threads in a forked child under the thread sanitizer";
#endif
    params_.enable_log = 1; // the trace goes to the log, not into the test output
    const struct Case {
        const char* name;
        int signo;
        bool inThePollingThread;
    } cases[] = {
        {"SIGSEGV in another thread", SIGSEGV, false},
        {"SIGSEGV in the polling thread", SIGSEGV, true},
        {"SIGABRT in the polling thread", SIGABRT, true},
        {"SIGBUS in another thread", SIGBUS, false},
        {"SIGFPE in the polling thread", SIGFPE, true},
        {"SIGILL in another thread", SIGILL, false},
        {"SIGTRAP in the polling thread", SIGTRAP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newBoard();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            new LogManager(nullptr, folder()); // the crash handler
            ControlPort port(sim_->slavePath(), true);
            port.IOSetOut(0, 0);
            port.IOSetOut(2, 1); // a word the board must be sent, the clamp free in it
            port.IOFlashOut();
            QElapsedTimer t;
            t.start();
            while (port.thread()->inputReports() < 10 || gIoThreadId.load() == 0) { // the board has the clamp free
                if (t.elapsed() > 5000)
                    _exit(3);
                QThread::usleep(500);
            }
            const int signo = c.signo;
            if (c.inThePollingThread)
                ::syscall(SYS_tgkill, ::getpid(), gIoThreadId.load(), signo);
            else
                std::thread([signo] { ::raise(signo); }).detach();
            for (;;) { // the GUI thread keeps freeing the clamp
                port.IOSetOut(0, 0);
                port.IOFlashOut();
                QThread::usleep(100);
            }
        }
        sim_->start();
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        sim_->stop();
        EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signo) << "the crash's own end";

        std::vector<int> words = sim_->storedOutputs(); // the outputs the board was told, in order
        const auto freed = std::find_if(words.begin(), words.end(),
                                        [&](int w) { return !ioframe::outputActive(w, 0, params_); });
        ASSERT_NE(freed, words.end()) << "the board had the clamp free before the crash";
        const auto held = std::find_if(freed, words.end(), [&](int w) { return ioframe::outputActive(w, 0, params_); });
        ASSERT_NE(held, words.end()) << "the board was sent the clamp prohibited";
        EXPECT_TRUE(std::all_of(held, words.end(), [&](int w) { return ioframe::outputActive(w, 0, params_); }))
            << "never free again";
        EXPECT_TRUE(ioframe::outputActive(sim_->outputs(), 0, params_));
    }
}

// The word a crash or a stop by signal has sent holds the clamp by the
// polarity in force, and, from its first frame on, what a trigger edge no
// pass took yet prohibits (the ejector of the product step), on outputs
// driven plain or inverted, and on output 3 standing in for another.
TEST_F(IoLink, TheWordOfACrashOrAStopHoldsWhatAnEdgeProhibitsByThePolarityInForce)
{
    struct SignalFlagsBack {
        ~SignalFlagsBack() { gCrashClampHold = gCrashHoldSent = false; }
    } back;
    const struct Polarity {
        const char* name;
        std::array<int, 4> inverted; // clamp, ejector, alarm, output 3
        int backup;                  // enable_mold_backup
    } polarities[] = {
        {"the factory's", {0, 0, 0, 0}, 0},
        {"clamp and ejector inverted", {1, 1, 0, 0}, 0},
        {"all three inverted", {1, 1, 1, 0}, 0},
        {"the ejector inverted on output 3", {0, 1, 0, 1}, 2},
        {"the clamp inverted on output 3", {1, 0, 0, 1}, 1},
    };
    for (const Polarity& pol : polarities) {
        for (const bool crash : {true, false}) {
            SCOPED_TRACE(std::string(pol.name) + (crash ? ", a crash" : ", a stop by signal"));
            params_ = WizardPara();
            for (int n = 0; n < 4; ++n)
                params_.output_initial_state[n] = pol.inverted[size_t(n)];
            params_.enable_mold_backup = pol.backup;
            newBoard();
            gDataIn = 0;
            gCrashClampHold = gCrashHoldSent = false;
            connect();
            boardInputs(0);
            port_->IOInTrigger(0);
            port_->IOPassDone();
            port_->setEdgeProhibits([](int* outputs) { outputs[0] = 0x3; }); // clamp and ejector
            port_->IOSetOut(2, 1);
            port_->IOFlashOut();
            cycle();
            cycle();
            ASSERT_FALSE(ioframe::outputActive(sim_->outputs(), 0, params_));
            ASSERT_FALSE(ioframe::outputActive(sim_->outputs(), 1, params_));
            sim_->setInputs(0x001); // the mold opens; no pass takes the edge
            cycle();
            cycle();

            const size_t from = sim_->hostFrameCount();
            std::unique_ptr<StopSignals> stops;
            if (crash) {
                gCrashClampHold = true; // what the crash handler sets first
            } else {
                stops = std::make_unique<StopSignals>([](int) {});
                ::raise(SIGTERM);
            }
            ASSERT_TRUE(gCrashClampHold.load());
            cycle();
            const std::vector<int> sent = sim_->storedOutputs(from);
            ASSERT_FALSE(sent.empty()) << "the held word is sent at once";
            for (int n : {0, 1})
                EXPECT_TRUE(ioframe::outputActive(sent.front(), n, params_)) << "output " << n << " free in the first word";
            EXPECT_TRUE(ioframe::outputActive(sent.front(), 2, params_)) << "the alarm as published";
            EXPECT_EQ(sent.front(), crashHoldWord());
        }
    }
}

// A stop by signal has the board sent the clamp prohibited and keeps with it
// what a trigger edge no pass took yet prohibits (a mold-open edge's
// ejector), whether the edge came before the signal or while the leaving
// runs; the leaving's word, the edge still waiting, frees none of it.
TEST_F(IoLink, AStopBySignalKeepsWhatAnEdgeNoPassTookProhibits)
{
    struct SignalFlagsBack {
        ~SignalFlagsBack() { gCrashClampHold = gCrashHoldSent = false; }
    } back;
    const struct Case {
        const char* name;
        bool edgeFirst;
    } cases[] = {
        {"the edge before the signal", true},
        {"the edge after the signal", false},
    };
    auto atBoard = [&](int n) { return ioframe::outputActive(sim_->outputs(), n, params_); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newBoard();
        gDataIn = 0;
        gCrashClampHold = gCrashHoldSent = false;
        connect();
        boardInputs(0);
        port_->IOInTrigger(0);
        port_->IOPassDone();
        port_->setEdgeProhibits([](int* outputs) { outputs[0] = 0x3; }); // clamp and ejector
        port_->IOFlashOut();
        cycle();
        cycle();
        ASSERT_FALSE(atBoard(0));
        ASSERT_FALSE(atBoard(1));
        if (c.edgeFirst) {
            sim_->setInputs(0x001);
            cycle();
            cycle();
            ASSERT_TRUE(atBoard(1)) << "the link prohibits at the edge";
        }

        StopSignals stops([](int) {});
        ::raise(SIGTERM);
        ASSERT_TRUE(gCrashClampHold.load());
        cycle();
        cycle();
        EXPECT_TRUE(atBoard(0)) << "the clamp prohibited once the signal came";
        if (!c.edgeFirst) {
            EXPECT_FALSE(atBoard(1));
            sim_->setInputs(0x001);
            cycle();
            cycle();
        }
        EXPECT_TRUE(atBoard(1)) << "the signal's hold frees the ejector";
        port_->IOSetOut(0, 1); // the leaving's word
        port_->IOFlashOut();
        cycle();
        cycle();
        EXPECT_TRUE(atBoard(0));
        EXPECT_TRUE(atBoard(1)) << "the leaving's word frees the ejector";
    }
}

TEST(IoPortPath, SettingsMapToTtyNumbers)
{
    const QString root = testenv::sysRoot();
    EXPECT_EQ(comPortPath(0), root + "/dev/ttyS0");
    EXPECT_EQ(comPortPath(1), root + "/dev/ttyS2");
    EXPECT_EQ(comPortPath(2), root + "/dev/ttyS3");
}

// The whole link as the panel runs it: the port found under the system root
// by the setting, the thread polling by itself, the board answering by itself.
TEST_F(IoLink, RunsOnItsOwnThread)
{
    ASSERT_TRUE(sim_->link(testenv::sysRoot() + QStringLiteral("/dev/ttyS2")));
    const int savedCom = gisCOM;
    gisCOM = 1;
    sim_->start();
    port_ = std::make_unique<ControlPort>();
    gisCOM = savedCom;
    ASSERT_TRUE(gpCom && gpCom->isOpen());

    sim_->setInput(0, true);
    EXPECT_TRUE(waitUntil([&] { return port_->IOInTrigger(0); }));
    port_->IOSetOut(0, 1);
    port_->IOFlashOut();
    EXPECT_TRUE(waitUntil([&] { return sim_->outputs() == 0x001; }));
    // The word is sent once, not again at every pass; a first pass before
    // the test's word (a slow start, under a sanitizer) may have sent the
    // start's word, which holds the clamp too.
    const int sent = sim_->countCommand(1);
    EXPECT_LE(sent, 2);
    const quint64 passes = io()->passes();
    EXPECT_TRUE(waitUntil([&] { return io()->passes() > passes + 20; }));
    EXPECT_EQ(sim_->countCommand(1), sent);
    for (const int w : sim_->storedOutputs())
        EXPECT_TRUE(ioframe::outputActive(w, 0, params_)) << "a word that frees the clamp: " << w;
    EXPECT_TRUE(warnings_.isEmpty());
    // It answers the machine's edge whatever else the panel runs: a
    // real-time thread (the tests run with the right to make one).
    const int tid = hostpauses::threadNamed("IOThread");
    ASSERT_NE(tid, 0);
    EXPECT_EQ(platform::threadPriority(tid).policy, SCHED_FIFO);
    // Of the lowest real-time priority: it pre-empts no real-time thread of the panel.
    sched_param param{};
    ASSERT_EQ(sched_getparam(tid, &param), 0);
    EXPECT_EQ(param.sched_priority, sched_get_priority_min(SCHED_FIFO));
}

// Between two polls the thread waits on the line, not in a sleep: the
// board's report of a trigger edge is taken as it comes and the edge
// prohibited before the next poll. Polls 20 s apart show it: the board
// gets one poll, then the prohibit, and no second poll meanwhile.
TEST_F(IoLink, TheRunningThreadTakesTheBoardsAnswerAsItComes)
{
    sim_->start();
    port_ = std::make_unique<ControlPort>(sim_->slavePath(), false);
    port_->IOResetAllOut();
    port_->setEdgeProhibits([](int* outputs) { outputs[0] = 0x3; });
    port_->IOFlashOut();
    sim_->setInput(0, true);
    io()->setPassPeriodMs(20000);
    io()->start();
    EXPECT_TRUE(waitUntil([&] { return sim_->outputs() == 0x003; }, 10000)) << "the edge not prohibited";
    EXPECT_EQ(sim_->countCommand(2), 1) << "a poll since the first one";
    // A byte from the board ends the wait, so the stop need not wait for
    // the next poll.
    io()->requestInterruption();
    sim_->writeRaw(QByteArray(1, '\0'));
    EXPECT_TRUE(io()->wait(10000));
}

} // namespace

namespace {

// The silence is noticed on the polling thread; the journal and the warning
// box are reached in the GUI thread.
TEST_F(IoLink, SilenceOnTheRunningThreadIsReportedInTheGuiThread)
{
    QThread* guiThread = QThread::currentThread();
    QThread* warnedIn = nullptr;
    host::Hooks hooks;
    hooks.insertRecord = [this](const QString& t) { records_ << t; };
    hooks.showWarning = [&](const QString& t) {
        warnings_ << t;
        warnedIn = QThread::currentThread();
    };
    host::install(hooks);
    sim_->setSilent(true);
    sim_->start();
    port_ = std::make_unique<ControlPort>(sim_->slavePath());
    ASSERT_TRUE(waitUntil([&] { return !warnings_.isEmpty(); }, 10000));
    EXPECT_EQ(warnedIn, guiThread);
    EXPECT_EQ(records_.size(), 1);
    EXPECT_GE(io()->missedReports(), quint64(IOThread::kSilentPasses));
}

} // namespace
