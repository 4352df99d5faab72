// A parameter database that refuses writes: the operator is told, memory,
// disk and journal stay as they were, the edits are kept for another try,
// and nothing that needs the saved record (a restart, leaving, a group copy)
// goes on.
#include "maintfixture.h"
#include "sqlfaults.h"

#include "settings/advancefuncwidget.h"
#include "settings/advanceparamwidget.h"
#include "settings/maintenance.h"
#include "settings/systemfunctionswidget.h"
#include "widgets/keyboards.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <memory>

using maintenance::kRowParamsNotSaved;

// Checks what happens when the parameter database refuses writes. The live parameters (gpWPara),
// the stored rows and the journal must stay as they were, while the edits stay in gpWParaBak and
// the window stays open for another try. Commands that need the saved record must stop: power off,
// leaving, changing the language, a group copy and the raw-image switch. Each test starts with
// startMaintenance, queues its dialog answers in answers or answer, and sets refuseParamWrites.
// Looping tests undo the refusal and call nextCase before the next case.
TEST_F(Maintenance, ARefusedSaveChangesNothingAndKeepsTheEdits)
{
    startMaintenance();
    // The value before the edit; the edit adds 7, so with an area of 20 the saved row must later
    // end in " 27".
    const int area = gpWPara->minimum_area;
    const QStringList rows = paramRows();
    const int journal = records().size();
    edit([&](WizardPara& p) { p.minimum_area = area + 7; });
    refuseParamWrites(true);
    // One acceptance for the save question that exitSetup asks.
    answers = {QDialog::Accepted};
    exitSetup();
    EXPECT_TRUE(shown(kRowParamsNotSaved));
    EXPECT_TRUE(settingsShown()) << "the window stays for another try";
    // The live parameters keep the old value, and the working copy keeps the edit for the retry.
    EXPECT_EQ(gpWPara->minimum_area, area);
    EXPECT_EQ(gpWParaBak->minimum_area, area + 7) << "the edits are kept";
    EXPECT_EQ(paramRows(), rows);
    // Compared with the count taken before the edit: the refused save added no journal line.
    EXPECT_EQ(records().size(), journal) << "no change is journaled that did not happen";

    // Same edit, writes allowed again: the window closes, and the value reaches memory, the
    // system4 row and the last journal line.
    refuseParamWrites(false);
    answers = {QDialog::Accepted};
    exitSetup();
    EXPECT_FALSE(settingsShown());
    EXPECT_EQ(gpWPara->minimum_area, area + 7);
    EXPECT_TRUE(paramValue("system4").endsWith(' ' + QString::number(area + 7)));
    EXPECT_TRUE(records().last().contains(QString::number(area + 7)));
}

TEST_F(Maintenance, CommandsThatNeedTheSavedRecordStopWhenItIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(SystemSettingWidget&)> command;
        QList<int> answers;
        int journalRow; // the record the command would write
    };
    const Case cases[] = {
        {"power off", [](SystemSettingWidget& w) { emit w.systemFunctions->shutDownButton->clicked(); },
         {QDialog::Accepted, QDialog::Accepted}, 292},
        {"leaving", [](SystemSettingWidget& w) { w.SlotExit(); }, {QDialog::Accepted}, 295},
        {"language on the page", [](SystemSettingWidget& w) { w.systemFunctions->languageGroup->button(0)->click(); },
         {QDialog::Accepted}, 319},
        {"language", [](SystemSettingWidget& w) { w.SlotChangeLan(2); }, {QDialog::Accepted}, 319},
    };
    for (const Case& c : cases) {
        // Each command runs once with nothing to save and once with a pending edit, which adds a
        // save question.
        for (bool pending : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pending ? ", with edits" : ""));
            startMaintenance();
            // Reset per case, so the expectations below count only what this command did.
            watchdogStops = 0;
            exits.clear();
            const int area = gpWPara->minimum_area;
            const QStringList rows = paramRows();
            if (pending)
                edit([&](WizardPara& p) { p.minimum_area = area + 1; });
            refuseParamWrites(true);
            answers = c.answers;
            if (pending)
                answers.insert(1, QDialog::Accepted); // the save question
            c.command(settings());
            EXPECT_TRUE(shown(kRowParamsNotSaved));
            EXPECT_TRUE(testenv::commands().lines().isEmpty());
            EXPECT_TRUE(exits.isEmpty());
            EXPECT_EQ(watchdogStops, 0);
            // The run starts in language 1 and two commands ask for 0 or 2, so both checks show
            // the change did not take effect.
            EXPECT_EQ(gLan, 1);
            EXPECT_EQ(settings().systemFunctions->languageGroup->checkedId(), 1);
            EXPECT_EQ(gpWPara->minimum_area, area);
            EXPECT_EQ(paramRows(), rows);
            EXPECT_FALSE(records().contains(LanStr(c.journalRow, 1)));
            if (pending) {
                EXPECT_EQ(gpWParaBak->minimum_area, area + 1);
            }
            // Writes are allowed again before the next case starts its own maintenance session.
            refuseParamWrites(false);
            nextCase();
        }
    }
}

// The old language is back on the disk before the box that tells of the
// refusal opens: its advice is to switch the power off.
TEST_F(Maintenance, ARefusedLanguageRestartKeepsTheOldLanguage)
{
    startMaintenance();
    const QString before = paramValue("system2");
    // The reboot command fails, but it is still recorded in testenv::commands.
    refuse("reboot");
    QStringList atBoxes; // the stored value as each box opened, then its texts
    // For every dialog, store the system2 value as it opened, a tab, then its label texts joined
    // by "|"; the hook returns -1 as the dialog's result.
    onDialog = [&](QDialog& d) {
        QStringList texts;
        for (QLabel* l : d.findChildren<QLabel*>())
            texts << l->text();
        atBoxes << paramValue("system2") + '\t' + texts.join('|');
        return -1;
    };
    settings().systemFunctions->languageGroup->button(0)->click();
    ASSERT_TRUE(settle());
    onDialog = nullptr;
    EXPECT_EQ(testenv::commands().lines(), QStringList{"reboot"});
    EXPECT_TRUE(shown(maintenance::kRowRestartFailed));
    // The refusal box is picked out by the first 20 characters of its English text; exactly one
    // such box must have opened.
    const QStringList refusal = atBoxes.filter(LanStr(maintenance::kRowRestartFailed, 1).left(20));
    ASSERT_EQ(refusal.size(), 1) << atBoxes.join('\n').toStdString();
    // The entry must start with the old value, so the old language was back on the disk while the
    // box was open.
    EXPECT_TRUE(refusal[0].startsWith(before + '\t')) << "the new language was on the disk while the box was open";
    EXPECT_EQ(gLan, 1);
    EXPECT_EQ(settings().systemFunctions->languageGroup->checkedId(), 1);
    EXPECT_EQ(paramValue("system2"), before) << "the next start comes up in the language on the screen";
    EXPECT_FALSE(shown(maintenance::kRowLanguageNotPutBack));
}

// The old language cannot be put back (another program holds the database's
// lock): the operator and the journal are told the next start comes up in
// the other language.
TEST_F(Maintenance, ALanguageThatCannotBePutBackIsTold)
{
    startMaintenance();
    // A 50 ms busy timeout makes writes fail quickly, instead of waiting, once the other lock is
    // held.
    ASSERT_TRUE(sqlfaults::reopenWithBusyTimeout(kParamConnection, QDir::current().filePath("PARAM.db"), 50));
    refuse("reboot");
    std::unique_ptr<sqlfaults::Lock> lock;
    settingshost::Hooks h = settingshost::hooks();
    // Runs when the writes finish and takes a shared lock on PARAM.db, so putting back the old
    // language finds the database locked.
    h.finishWrites = [&] {
        lock.reset(new sqlfaults::Lock(QDir::current().filePath("PARAM.db"), sqlfaults::Lock::Shared));
        return 0;
    };
    settingshost::install(h);
    settings().systemFunctions->languageGroup->button(0)->click();
    ASSERT_TRUE(settle());
    // Proves that the hook ran and that the lock was in place during the put-back.
    ASSERT_TRUE(lock && lock->held());
    EXPECT_TRUE(shown(maintenance::kRowLanguageNotPutBack));
    EXPECT_TRUE(shown(maintenance::kRowRestartFailed));
    EXPECT_TRUE(storedRecords().contains(LanStr(maintenance::kRowLanguageNotPutBack, 1)));
    EXPECT_EQ(gLan, 1) << "the screens keep their language until a restart";
    // The lock is released before the fixture tears down.
    lock.reset();
}

TEST_F(Maintenance, NoGroupIsCopiedFromARefusedSave)
{
    startMaintenance();
    // A pending edit makes the backup save first; that save is refused, so no group M2 may be
    // copied.
    edit([](WizardPara& p) { p.minimum_area = 432; });
    refuseParamWrites(true);
    settings().advanceParams->groupName->setText("M2");
    answer = QDialog::Accepted;
    emit settings().advanceParams->backupButton->clicked();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(shown(kRowParamsNotSaved));
    EXPECT_FALSE(maintenance::listGroups("paraGroup").contains("M2"));
    // The edit survives in the working copy for another try.
    EXPECT_EQ(gpWParaBak->minimum_area, 432);
}

TEST_F(Maintenance, AGroupNumberThatCannotBeWrittenIsNotKept)
{
    startMaintenance();
    const int group = gpWPara->para_group;
    // A directory named sysadd.txt makes writing the group number fail, while the group itself is
    // still copied.
    QFile::remove("sysadd.txt");
    ASSERT_TRUE(QDir().mkdir("sysadd.txt"));
    settings().advanceParams->groupName->setText("M2");
    answer = QDialog::Accepted;
    emit settings().advanceParams->backupButton->clicked();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(maintenance::listGroups("paraGroup").contains("M2"));
    EXPECT_TRUE(shown(maintenance::kRowGroupIndexNotSaved));
    // The group number in memory stays as it was, because it could not be written.
    EXPECT_EQ(gpWPara->para_group, group);
    // The directory is removed so that later tests can write the file.
    QDir("sysadd.txt").removeRecursively();
}

// The raw-image switch follows the save it came with: declined, it is not in
// force and the switch shows so; refused by the disk, it waits in the
// window with the other edits for another try.
TEST_F(Maintenance, TheRawImageSwitchFollowsTheSave)
{
    struct Case {
        const char* name;
        bool otherEdit;
        bool refused;
        int answer; // to the save question
        bool inForce;
    };
    // Together with the check on the box below: a declined save also unchecks the switch, while a
    // refused one leaves it checked for the retry.
    const Case cases[] = {
        {"alone: nothing to save", false, false, QDialog::Rejected, true},
        {"with an edit, saved", true, false, QDialog::Accepted, true},
        {"with an edit, declined", true, false, QDialog::Rejected, false},
        {"with an edit, refused by the disk", true, true, QDialog::Accepted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMaintenance();
        // Every case starts with the raw-image switch off.
        ASSERT_FALSE(settingshost::saveOriginalImages());
        if (c.otherEdit)
            edit([](WizardPara& p) { p.minimum_area += 1; });
        settings().advanceFunctions->rawImagesBox->setChecked(true);
        refuseParamWrites(c.refused);
        answers = {c.answer};
        exitSetup();
        EXPECT_EQ(settingshost::saveOriginalImages(), c.inForce);
        EXPECT_EQ(settings().advanceFunctions->rawImagesBox->isChecked(), c.inForce || c.refused);
        // The refused case is retried with writes allowed, and the switch then comes into force
        // with that save.
        if (c.refused) {
            refuseParamWrites(false);
            answers = {QDialog::Accepted};
            exitSetup();
            EXPECT_TRUE(settingshost::saveOriginalImages()) << "taken with the save that went through";
        }
        // Turned off again so that the next case's starting check holds.
        settingshost::setSaveOriginalImages(false);
        nextCase();
    }
}
