// The IO status panel: the states it passes to the title bar (in
// multi-detection only the inputs in use), the alarm lamp it draws, the
// logout on a press, and the board's silence shown in the title bar, with
// the board simulator on a pseudo-terminal as the IO board.
#include "../ioboard/boardsim.h"
#include "screenfixture.h"

#include "params/procedures.h"
#include "params/skin.h"
#include "platform/sysroot.h"

#include <QTest>

namespace {

class IoStatus : public MainScreen {
protected:
    void SetUp() override
    {
        MainScreen::SetUp();
        // Every output active-high: the tests of polarity set their own.
        std::fill(para.output_initial_state, para.output_initial_state + 9, 0);
    }
    // Input bits as the board reports them, seen by the next pass.
    void inputs(int bits)
    {
        {
            QMutexLocker lock(pMutexIO);
            gDataIn = bits;
        }
        window->Run();
    }
    QString icon(int entry) { return title()->ioIconShown(entry); }
    // The title bar's icon of input (kind 0) or output k when shown active or not.
    static QString iconOf(int kind, int k, bool active)
    {
        return QStringLiteral(":/img/icons/%1.png").arg((kind ? 26 : 18) + 2 * k + (active ? 0 : 1));
    }
    // Whether the band draws the active alarm lamp at its place.
    bool lampShownActive()
    {
        const QImage img = window->ioStatusWidget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor at = img.pixelColor(472 + 35, 95 + 40);
        auto centre = [](int entry) {
            const QImage lamp = gpPixmapOUT[entry]->scaled(70, 80).toImage();
            return lamp.convertToFormat(QImage::Format_ARGB32).pixelColor(35, 40);
        };
        EXPECT_NE(centre(0), centre(1));
        EXPECT_TRUE(at == centre(0) || at == centre(1)) << "no lamp drawn";
        return at == centre(1);
    }
};

} // namespace

TEST_F(IoStatus, InputsAndOutputsReachTheTitleBarIcons)
{
    startShown();
    inputs(0b1010);
    gpControlIO->IOSetOut(0, 0); // as a judged cycle leaves it
    gpControlIO->IOSetOut(1, 1);
    gpControlIO->IOSetOut(3, 1);
    window->ioStatusWidget->pushStates();
    const char* expected[8] = {"19", "20", "23", "24", "27", "28", "31", "32"};
    for (int e = 0; e < 8; ++e)
        EXPECT_EQ(icon(e), QStringLiteral(":/img/icons/%1.png").arg(expected[e])) << e;
    // A repaint does the same.
    inputs(0);
    window->ioStatusWidget->grab();
    EXPECT_EQ(icon(1), ":/img/icons/21.png");
    EXPECT_EQ(icon(3), ":/img/icons/25.png");
    // The editing screen hides the band; the cycle's passes keep the icons going.
    window->ioStatusWidget->hide();
    inputs(0b0010);
    EXPECT_EQ(icon(1), ":/img/icons/20.png");
}

// The icons and the alarm lamp show whether each function is on, whatever
// the wire's polarity; the board still gets the electrical bits.
TEST_F(IoStatus, IconsShowTheFunctionWithItsPolarityApplied)
{
    struct Case {
        const char* name;
        int outputLow[4]; // output_initial_state: 1 = active-low
        int inputLow[4];  // input_inverted
        int backup;       // enable_mold_backup: output 3 carries output backup - 1
    };
    const Case cases[] = {
        {"all active-high", {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"factory: the alarm active-low", {0, 0, 1, 0}, {0, 0, 0, 0}, 0},
        {"every wire inverted", {1, 1, 1, 1}, {1, 1, 1, 1}, 0},
        {"mixed", {1, 0, 0, 1}, {0, 1, 0, 1}, 0},
        {"the alarm, active-low, on output 3", {0, 0, 1, 0}, {0, 0, 0, 0}, 3},
        {"the clamp on output 3 of another polarity", {1, 0, 0, 0}, {0, 0, 0, 0}, 1},
    };
    startShown();
    const int patterns[] = {0b0101, 0b1010, 0b0000, 0b1111};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::copy(c.outputLow, c.outputLow + 4, gpWPara->output_initial_state);
        std::copy(c.inputLow, c.inputLow + 4, gpWPara->input_inverted);
        gpWPara->enable_mold_backup = c.backup;
        for (int on : patterns) {
            SCOPED_TRACE(on);
            // Inputs as wired: the raw bit is the function's state through its polarity.
            int raw = 0;
            for (int k = 0; k < 4; ++k)
                raw |= ((((on >> k) & 1) != 0) != (c.inputLow[k] != 0)) << k;
            inputs(raw);
            // Output 3 has no function of its own while it carries another's.
            for (int n = 0; n < (c.backup ? 3 : 4); ++n)
                gpControlIO->IOSetOut(n, (on >> n) & 1);
            gpControlIO->IOFlashOut();
            window->ioStatusWidget->pushStates();
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(icon(k), iconOf(0, k, (on >> k) & 1)) << "input " << k;
            const int carried = c.backup ? c.backup - 1 : 3;
            for (int n = 0; n < 4; ++n) {
                const bool active = ((on >> (n == 3 ? carried : n)) & 1) != 0;
                EXPECT_EQ(icon(4 + n), iconOf(1, n, active)) << "output " << n;
            }
            EXPECT_EQ(lampShownActive(), ((on >> 2) & 1) != 0);
            // The wires: each function's bit through its polarity, on its carrier.
            QMutexLocker lock(pMutexIO);
            for (int n = 0; n < 4; ++n) {
                if (c.backup && n == c.backup - 1)
                    continue; // its function went to output 3: its wire is left alone
                const int function = n == 3 ? carried : n;
                const bool level = (((on >> function) & 1) != 0) != (c.outputLow[function] != 0);
                EXPECT_EQ((gDataOut >> n) & 1, int(level)) << "wire " << n;
            }
        }
    }
}

// With the factory parameters (the alarm output active-low) an NG raises
// the alarm: its icon and lamp turn active then, and only then; the input
// icons follow the machine during a countdown too.
TEST_F(IoStatus, TheAlarmIconFollowsAnNgWithTheFactoryPolarity)
{
    para = defaults();
    ASSERT_NE(para.output_initial_state[2], 0);
    moldOnly();
    startShown();
    watchStep(1);
    setInput(0, false);
    edge(0);
    ASSERT_TRUE(counting(1));
    // The cycle reads no input while the step counts down: the icons follow
    // the board all the same.
    for (bool door : {true, false}) {
        setInput(1, door);
        window->Run();
        EXPECT_EQ(icon(1), iconOf(0, 1, door));
    }
    frames(true);
    tick();
    window->ioStatusWidget->pushStates();
    EXPECT_EQ(icon(6), iconOf(1, 2, false));
    EXPECT_FALSE(lampShownActive());
    moldCycle(false);
    ASSERT_EQ(window->displayState, 2) << "the alarm";
    ASSERT_TRUE(out(2));
    {
        QMutexLocker lock(pMutexIO);
        EXPECT_EQ(gDataOut & 0b100, 0) << "an active-low alarm's wire is low";
    }
    window->ioStatusWidget->pushStates();
    EXPECT_EQ(icon(6), iconOf(1, 2, true));
    EXPECT_EQ(icon(4), iconOf(1, 0, true)) << "the clamp prohibited";
    EXPECT_TRUE(lampShownActive());
}

TEST_F(IoStatus, InMultiDetectionOnlyTheSafetyDoorAndTheTriggerInputsAreReported)
{
    startShown();
    gpWPara->procedure = ProcMultiDetect;
    const int triggers[8] = {0, 5, -1, -1, -1, -1, -1, -1};
    std::copy(triggers, triggers + 8, gpWPara->step_trigger_input);
    title()->promptSwitching_State(0, 2, 1);
    title()->promptSwitching_State(0, 3, 1);
    inputs(0b0011);
    window->ioStatusWidget->pushStates();
    EXPECT_EQ(icon(0), ":/img/icons/18.png");
    EXPECT_EQ(icon(1), ":/img/icons/20.png");
    EXPECT_EQ(icon(2), ":/img/icons/22.png") << "left as it was";
    EXPECT_EQ(icon(3), ":/img/icons/24.png") << "left as it was";
}

TEST_F(IoStatus, TheAlarmLampShowsOutputTwo)
{
    startShown();
    IOStatusWidget* band = window->ioStatusWidget;
    EXPECT_EQ(band->geometry(), QRect(0, 982 - 180, 1725, 180));
    for (bool on : {true, false}) {
        gpControlIO->IOSetOut(2, on);
        const QImage img = band->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage lamp =
            gpPixmapOUT[on ? 1 : 0]->scaled(70, 80).toImage().convertToFormat(QImage::Format_ARGB32);
        // The lamp's centre as drawn at (472, 95), 70 x 80.
        EXPECT_EQ(img.pixelColor(472 + 35, 95 + 40), lamp.pixelColor(35, 40)) << on;
        EXPECT_EQ(icon(6), on ? ":/img/icons/30.png" : ":/img/icons/31.png");
    }
}

TEST_F(IoStatus, APressLogsOut)
{
    startShown();
    for (int level : {2, 0}) {
        window->userLevel = level;
        QTest::mouseClick(window->ioStatusWidget, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(window->userLevel, 0);
    }
}

TEST_F(IoStatus, TheBoardsSilenceShowsInTheTitleBar)
{
    BoardSim board;
    ASSERT_TRUE(board.open()) << qPrintable(board.error());
    ASSERT_TRUE(board.link(platform::sysPath("/dev/ttyS0")));
    para.serial_port = 0;
    startShown();
    auto answering = [this] {
        window->ioStatusWidget->pushStates();
        return title()->boardAnswering();
    };
    ASSERT_TRUE(runBoardUntil(board, [&] { return gpControlIO->thread()->inputReports() > 0; }));
    EXPECT_TRUE(answering());
    EXPECT_TRUE(title()->boardNote->isHidden());

    // The board's inputs reach the icons through the link.
    board.setInput(2, true);
    ASSERT_TRUE(runBoardUntil(board, [&] { return (window->ioStatusWidget->pushStates(), icon(2) == ":/img/icons/22.png"); }));

    board.setSilent(true);
    ASSERT_TRUE(runBoardUntil(board, [&] { return !answering(); }));
    EXPECT_TRUE(title()->boardNote->isVisible());
    board.setSilent(false);
    ASSERT_TRUE(runBoardUntil(board, [&] { return answering(); }));
    EXPECT_FALSE(title()->boardNote->isVisible());
    cycletest::endWindow(window);
}
