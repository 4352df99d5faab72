// The outputs' polarity changed through the settings window on the real main
// window: the start recorded the drive for the board's hold, and a new one
// comes into force once its record is on the disk, every output keeping its
// state.
#include "settingsfixture.h"

#include "monitor/holdkeeper.h"
#include "monitor/holdrecord.h"

TEST_F(SettingsWindow, ANewOutputPolarityComesIntoForceWithTheBoardsHoldRecord)
{
    startShown();
    const holdrecord::Loaded atStart = holdrecord::load(folder());
    ASSERT_EQ(atStart.state, holdrecord::Loaded::Found) << "recorded at the start";
    EXPECT_TRUE(atStart.record.drive == holdrecord::driveOf(*gpWPara));
    EXPECT_EQ(atStart.record.port, platform::sysPath("/dev/ttyS0"));
    const QString states = outs();
    const int clampLow = gpWPara->output_initial_state[0];

    open();
    edit([](WizardPara& p) {
        p.output_initial_state[0] ^= 1; // the clamp
        p.output_initial_state[2] ^= 1; // the alarm
    });
    exitSetup();
    EXPECT_EQ(gpWPara->output_initial_state[0], clampLow) << "not in force before its record";
    ASSERT_TRUE(settle());
    EXPECT_EQ(gpWPara->output_initial_state[0], 1 - clampLow);
    EXPECT_EQ(outs(), states) << "every output keeps its state by the new polarity";
    const holdrecord::Loaded after = holdrecord::load(folder());
    ASSERT_EQ(after.state, holdrecord::Loaded::Found);
    EXPECT_TRUE(after.record.drive == holdrecord::driveOf(*gpWPara) && !after.record.changingTo);
}
