// A start frees nothing: the monitor may come back (a power cut of the
// panel, a crash, its own restart) with a part stuck in the mold, so the
// clamp stays prohibited until a cycle is judged on frames taken after the
// start. Pulse mode and the operator's own start keep their outputs. And an
// input low that came and went between two passes, as the board reported
// it, is still the edge of its cycle.
#include "../ioboard/boardsim.h"
#include "cyclefixture.h"

#include "monitor/cycletexts.h"
#include "monitor/ioserial.h"
#include "monitor/titlebar.h"
#include "platform/sysroot.h"

#include <QElapsedTimer>

namespace {

class StartHeld : public CycleWindow {
protected:
    QString row(int c) const { return window->titleBar->cameraRows[c]->messageLabel->text(); }
    int heldRecords() { return records().filter(LanStr(cycletext::kClampHeldSinceStart)).size(); }

    // The board simulator as the IO board; its exchanges are driven here,
    // as the link's thread would run them.
    void startWithBoard()
    {
        ASSERT_TRUE(board.open()) << qPrintable(board.error());
        ASSERT_TRUE(board.link(platform::sysPath("/dev/ttyS0")));
        para.serial_port = 0;
        start();
    }
    // One exchange; the board's answer waits at the host end for the next.
    void boardPass()
    {
        IOThread* io = gpControlIO->thread();
        io->pass();
        ASSERT_TRUE(board.waitHostFrames(io->framesSent()));
        QElapsedTimer t;
        t.start();
        while (io->bytesRead() + gpCom->bytesAvailable() < board.bytesWritten() && t.elapsed() < 2000)
            QThread::usleep(100);
    }
    // The board reports input k at the new level (no pass of the cycle meanwhile).
    void boardInput(int k, bool on)
    {
        board.setInput(k, on);
        boardPass();
        boardPass();
    }

    BoardSim board;
};

} // namespace

// Whatever the mold holds, the start prohibits the clamp in every word from
// the link's first on, says why in the camera rows and journals it once;
// the first cycle judged decides: a stuck part brings the alarm back, an
// empty mold frees the clamp.
TEST_F(StartHeld, TheClampWaitsForTheFirstJudgedCycle)
{
    const struct {
        const char* name;
        bool stuck; // a part before every camera
    } cases[] = {{"a part stuck before every camera", true}, {"an empty mold", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        moldOnly();
        start();
        watchStep(1);
        for (int i = 0; i < 20; ++i)
            newFrames(!c.stuck, !c.stuck); // the cameras deliver, nothing triggers
        EXPECT_TRUE(out(0));
        EXPECT_FALSE(anyWordOff(0)) << "no word since the link was made frees the clamp";
        EXPECT_EQ(heldRecords(), 1);
        for (int cam = 0; cam < 2; ++cam)
            EXPECT_TRUE(row(cam).endsWith(LanStr(cycletext::kClampHeldSinceStartStatus))) << row(cam).toStdString();

        edge(0);
        tickStreaming(!c.stuck, !c.stuck);
        window->Run();
        EXPECT_EQ(window->verdicts, 1);
        if (c.stuck) {
            EXPECT_EQ(window->displayState, 2) << "the alarm view is back";
            EXPECT_TRUE(out(2));
            EXPECT_FALSE(anyWordOff(0));
        } else {
            EXPECT_FALSE(out(0)) << "the judged cycle frees it";
        }
        EXPECT_FALSE(row(0).endsWith(LanStr(cycletext::kClampHeldSinceStartStatus))) << "judged: the reason is over";
        EXPECT_EQ(heldRecords(), 1) << "journaled once";
        nextCase();
    }
}

// Pulse mode signals verdicts by pulses: its outputs start idle. The
// operator's start from the stop frees the clamp as it always did. Either
// keeps a clamp cut at fixed time prohibited.
TEST_F(StartHeld, PulseModeAndTheOperatorsStartKeepTheirOutputs)
{
    const struct {
        const char* name;
        bool pulse, cutOnTime, operatorStart;
        bool clamp;
    } cases[] = {
        {"pulse mode", true, false, false, false},
        {"pulse mode, clamp cut at fixed time", true, true, false, true},
        {"the operator's start", false, false, true, false},
        {"the operator's start, clamp cut at fixed time", false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        para.pulse_output = c.pulse;
        para.is_cut_ontime = c.cutOnTime;
        para.mold_pulse = 30;
        para.is_psw_used = 0;
        start();
        if (c.operatorStart) {
            window->SlotStartStop();
            ASSERT_EQ(window->runState, 3);
            window->SlotStartStop();
            ASSERT_EQ(window->runState, 1);
        }
        window->Run();
        EXPECT_EQ(out(0), c.clamp);
        EXPECT_FALSE(out(1));
        EXPECT_FALSE(window->clampHeldSinceStart);
        EXPECT_EQ(heldRecords(), c.pulse ? 0 : 1);
        nextCase();
    }
}

// The mold-open input already high when the board first answers is the
// first cycle's edge.
TEST_F(StartHeld, TheMoldOpenAtTheBoardsFirstAnswerIsAnEdge)
{
    moldOnly();
    board.setInput(0, true);
    startWithBoard();
    watchStep(1);
    window->Run(); // the first pass may come before the board's first answer
    boardPass();
    boardPass();
    window->Run();
    EXPECT_TRUE(counting(1));
    tickStreaming(true, true);
    EXPECT_FALSE(out(0));
    EXPECT_EQ(gAllNum[0], 1);
}

// The board reports the mold-open input low and high again while no pass
// of the cycle runs (the GUI thread was held): the next pass starts the
// cycle. A low within a countdown, when no input is read, starts nothing.
TEST_F(StartHeld, AnInputLowBetweenTwoPassesIsStillAnEdge)
{
    moldOnly();
    startWithBoard();
    watchStep(1);
    boardInput(0, false);
    window->Run();
    boardInput(0, true);
    window->Run();
    ASSERT_TRUE(counting(1));
    tickStreaming(true, true);
    ASSERT_FALSE(out(0));

    boardInput(0, false);
    boardInput(0, true);
    window->Run();
    EXPECT_TRUE(counting(1)) << "the next cycle started";
    EXPECT_TRUE(out(0));

    boardInput(0, false);
    board.setInput(0, true);
    boardPass(); // the last report of the low is read
    boardPass(); // and the first of the high
    window->Run(); // a countdown pass: no input read
    boardPass();
    tickStreaming(true, true);
    EXPECT_EQ(gAllNum[0], 2);
    window->Run();
    EXPECT_FALSE(counting(1)) << "the low during the countdown was not read";
    EXPECT_FALSE(out(0));
}

// After an end without leaving (a crash, a kill, a power cut) the mold may
// hold anything: the start holds the ejector with the clamp from the link's
// first word, through what comes before the first verdict (the operator's
// stop and start, a cycle a camera loss ended, a panel's demonstration and
// the answer to its question), and says so in the camera rows and the
// journal. The first verdict on frames of the mold gives the ejector back
// to the cycle: free where the cycle leaves it free (the mold step alone,
// whatever its verdict, or after the product step's OK). Pulse mode's
// outputs start idle.
TEST_F(StartHeld, AfterAnEndWithoutLeavingTheEjectorWaitsForTheFirstVerdict)
{
    const struct {
        const char* name;
        bool product; // the product step in use: its OK frees the ejector
        bool stuck;   // a part before camera 1: NG, the alarm
        bool pulse;
        bool demonstration; // a panel without cameras: no verdict frees anything
    } cases[] = {
        {"the mold step judged OK", false, false, false, false},
        {"the mold step judged NG", false, true, false, false},
        {"the product step, then the mold step judged OK", true, false, false, false},
        {"pulse mode", false, false, true, false},
        {"a demonstration", false, false, false, true},
    };
    const auto startRows = [this] { return records().filter(LanStr(cycletext::kClampAndEjectorHeldSinceStart)).size(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        moldOnly();
        para.detect_product = c.product;
        para.detect_delay[0] = 5;
        para.pulse_output = c.pulse;
        para.is_psw_used = 0;
        demonstrationRun = c.demonstration;
        ControlPort::holdEjectorAtStart();
        start();
        ASSERT_EQ(window->demonstration, c.demonstration);
        if (c.pulse) {
            EXPECT_FALSE(out(1)) << "idle from the start of detection";
            EXPECT_EQ(startRows(), 0);
            nextCase();
            continue;
        }
        for (int step : {0, 1})
            watchStep(step);
        EXPECT_EQ(startRows(), 1);
        EXPECT_EQ(heldRecords(), 0) << "one row says both";
        window->Run();
        EXPECT_TRUE(row(0).endsWith(LanStr(cycletext::kClampAndEjectorHeldSinceStartStatus))) << row(0).toStdString();

        window->SlotStartStop();
        ASSERT_EQ(window->runState, 3);
        window->SlotStartStop();
        ASSERT_EQ(window->runState, 1);
        window->Run();
        EXPECT_TRUE(row(0).endsWith(LanStr(cycletext::kEjectorHeldSinceStartStatus)))
            << "the operator's start freed the clamp alone: " << row(0).toStdString();
        if (!c.demonstration) {
            edge(0);
            gisLost = 1;
            tickStreaming(true, true);
            window->Run();
            gisLost = 0;
            ASSERT_EQ(window->verdicts, 0);
        }
        EXPECT_FALSE(anyWordOff(1)) << "no word frees the ejector before the first verdict";
        EXPECT_TRUE(gpControlIO->IOActive(1, 1)) << "the screen's icon shows it prohibited";
        if (c.demonstration) {
            nextCase();
            continue;
        }

        edge(0);
        tickStreaming(!c.stuck, true);
        window->Run();
        ASSERT_EQ(window->verdicts, c.product && !c.stuck ? 2 : 1);
        EXPECT_FALSE(out(1)) << "the cycle's own ejector";
        EXPECT_FALSE(gpControlIO->IOActive(1, 1));
        EXPECT_EQ(out(0), c.stuck) << "the clamp as the verdict says";
        EXPECT_EQ(window->displayState == 2, c.stuck);
        EXPECT_FALSE(row(1).endsWith(LanStr(cycletext::kEjectorHeldSinceStartStatus))) << row(1).toStdString();
        EXPECT_EQ(startRows(), 1) << "journaled once";
        nextCase();
    }
}
