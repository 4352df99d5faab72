// A restart the system accepted, on the real main window: until the process
// ends detection stays stopped with the clamp prohibited, the whole window
// stays covered, Start is refused and told, nothing is journaled into the
// closed databases, and every text stays in the language the program started
// with. A refused restart leaves the program as it was.
#include "maintfixture.h"

#include "monitor/cycletexts.h"
#include "monitor/optionbar.h"
#include "settings/advanceparamwidget.h"
#include "settings/maintenance.h"
#include "settings/systemfunctionswidget.h"
#include "widgets/busycover.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QSet>

namespace {

class RestartPending : public Maintenance {
protected:
    void startDetecting(int lan = 1)
    {
        moldOnly();
        startMaintenance(lan);
        watchStep(1);
        moldCycle(true);
        ASSERT_FALSE(out(0)) << "released by an OK cycle";
    }
    // Sampled pixels of the grabbed window that are not the cover's
    // background (the band of the cover's text left out).
    int uncovered()
    {
        const QImage img = window->grab().toImage();
        const QRgb bg = BusyCover::background().rgb() & 0xffffff;
        int n = 0;
        for (int y = 0; y < img.height(); y += 9) {
            if (y > img.height() / 3 && y < 2 * img.height() / 3)
                continue;
            for (int x = 0; x < img.width(); x += 9)
                n += (img.pixel(x, y) & 0xffffff) != bg;
        }
        return n;
    }
    // The texts of every label and button of the window.
    QStringList windowTexts()
    {
        QStringList texts;
        for (QLabel* l : window->findChildren<QLabel*>())
            texts << l->text();
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            texts << b->text();
        return texts;
    }
};

QString storedLanguage()
{
    OpenSqlite("lancheck", "PARAM.db");
    QString value;
    {
        QSqlQuery q(QSqlDatabase::database("lancheck"));
        q.exec("select value from sysparam where name='system2'");
        if (q.next())
            value = q.value(0).toString().section(' ', 12, 12);
    }
    CloseSqlite("lancheck");
    return value;
}

} // namespace

TEST_F(RestartPending, AnAcceptedRestartKeepsDetectionStoppedUntilTheProcessEnds)
{
    struct Case {
        const char* name;
        QList<int> answers;
        std::function<void(SystemSettingWidget&)> command;
        bool refused;
    };
    const auto restoreGroup = [](SystemSettingWidget& w) {
        // A group made of the set in force, restored.
        QDir().mkpath("paraGroup/A");
        QFile::copy("PARAM.db", "paraGroup/A/PARAM.db");
        w.ParaGroupUpdateList();
        QComboBox* list = w.advanceParams->groupList;
        list->setCurrentIndex(list->findText("A"));
        emit w.advanceParams->restoreButton->clicked();
    };
    const Case cases[] = {
        {"language switch", {QDialog::Accepted}, [](SystemSettingWidget& w) { w.SlotChangeLan(0); }, false},
        {"restart", {QDialog::Accepted, QDialog::Accepted}, [](SystemSettingWidget& w) { w.SlotShutDown(); }, false},
        {"power off", {QDialog::Accepted, QDialog::Rejected}, [](SystemSettingWidget& w) { w.SlotShutDown(); }, false},
        {"group restore", {QDialog::Accepted}, restoreGroup, false},
        {"language switch refused by the system", {QDialog::Accepted},
         [](SystemSettingWidget& w) { w.SlotChangeLan(0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startDetecting();
        if (c.refused) {
            refuse("reboot");
            refuse("init");
        }
        answers = c.answers;
        c.command(settings());
        ASSERT_TRUE(settle());
        ASSERT_EQ(testenv::commands().lines().size(), 1);
        const QStringList journaled = storedRecords();
        EXPECT_EQ(window->runState, 3);
        EXPECT_TRUE(out(0));

        if (c.refused) {
            EXPECT_FALSE(BusyCover::shown(window)) << "the screen works again";
            EXPECT_GT(uncovered(), 1000);
            window->mainStack->setCurrentIndex(0);
            boxes.clear();
            window->SlotStartStop();
            EXPECT_EQ(window->runState, 1) << "the operator starts detection again";
            EXPECT_FALSE(shown(cycletext::kRestartUnderWay));
            EXPECT_EQ(storedRecords().last(), LanStr(142, 1));
            EXPECT_EQ(gLan, 1);
            EXPECT_EQ(storedLanguage(), "1");
            nextCase();
            testenv::commands().script("reboot", platform::CommandResult{true, 0, {}, {}});
            testenv::commands().script("init", platform::CommandResult{true, 0, {}, {}});
            continue;
        }

        // The whole window is covered, the settings window and the main screen alike.
        EXPECT_TRUE(BusyCover::shown(window));
        EXPECT_EQ(uncovered(), 0) << "the cover paints over everything";
        window->mainStack->setCurrentIndex(0);
        EXPECT_TRUE(BusyCover::shown(window->optionBar));
        EXPECT_EQ(uncovered(), 0);

        // Start and resample, were they reached, are refused and told.
        boxes.clear();
        window->SlotStartStop();
        EXPECT_EQ(window->runState, 3);
        EXPECT_TRUE(shown(cycletext::kRestartUnderWay));
        boxes.clear();
        window->SlotReTrain();
        EXPECT_EQ(window->runState, 3);
        EXPECT_TRUE(shown(cycletext::kRestartUnderWay));
        // Nor does any other way start detection.
        window->StartDetect();
        EXPECT_EQ(window->runState, 3);
        EXPECT_TRUE(out(0));

        // Triggers judge nothing; the clamp stays prohibited, the journal closed.
        const int verdicts = window->verdicts;
        const int cycles = gAllNum[0];
        moldCycle(true);
        window->SlotManualTrig(1);
        newFrames();
        EXPECT_EQ(window->verdicts, verdicts);
        EXPECT_EQ(gAllNum[0], cycles);
        EXPECT_TRUE(out(0));
        EXPECT_EQ(storedRecords(), journaled) << "nothing written into the closed journal";
        EXPECT_FALSE(journaled.contains(LanStr(142, 1)));
        EXPECT_TRUE(BusyCover::shown(window)) << "the cover stays until the process ends";
        holdParamSaves(false);
        nextCase();
    }
}

// In each language: after an accepted switch the language on disk is the new
// one, while every text of the window, the boxes and the journal stay in the
// language the program started with.
TEST_F(RestartPending, NothingChangesLanguageBeforeTheRestart)
{
    for (int lan = 0; lan < 3; ++lan) {
        const int next = (lan + 1) % 3;
        SCOPED_TRACE(QString("from %1 to %2").arg(lan).arg(next).toStdString());
        startDetecting(lan);
        const int recordsBefore = storedRecords().size();
        // Texts that read the same in every language (the language buttons' own names).
        const QStringList before = windowTexts();
        answers = {QDialog::Accepted};
        settings().systemFunctions->languageGroup->button(next)->click();
        ASSERT_TRUE(settle());
        ASSERT_EQ(testenv::commands().lines(), QStringList{"reboot"});
        EXPECT_EQ(storedLanguage(), QString::number(next)) << "the restart comes up in the new language";
        EXPECT_EQ(gLan, lan);

        // The main screen after some passes and paints, as the operator would see it.
        window->mainStack->setCurrentIndex(0);
        for (int i = 0; i < 5; ++i) {
            newFrames();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(window->optionBar->startStopButton->text(), LanStr(136, lan));
        EXPECT_EQ(BusyCover::textOf(window), LanStr(maintenance::kRowHaltedForRestart, lan));
        EXPECT_EQ(uncovered(), 0) << "the cover paints over the whole window";
        EXPECT_TRUE(window->grab().save(QString(SETTINGS_SHOT_DIR "/restart-cover-%1.png").arg(lan)));
        boxes.clear();
        window->SlotStartStop();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.last().contains(LanStr(cycletext::kRestartUnderWay, lan)));

        QSet<QString> newOnly;
        QSet<QString> oldTexts;
        for (int r = 0; r < kLanRows; ++r)
            oldTexts << LanStr(r, lan).trimmed();
        for (int r = 0; r < kLanRows; ++r) {
            const QString t = LanStr(r, next).trimmed();
            if (!t.isEmpty() && !oldTexts.contains(t))
                newOnly << t;
        }
        QStringList mixed;
        for (const QString& t : windowTexts())
            if (newOnly.contains(t.trimmed()) && !before.contains(t))
                mixed << t;
        EXPECT_TRUE(mixed.isEmpty()) << mixed.join(" | ").toStdString();
        for (const QString& b : boxes)
            for (const QString& part : b.split('|'))
                EXPECT_FALSE(newOnly.contains(part.trimmed())) << part.toStdString();

        const QStringList recs = storedRecords().mid(recordsBefore);
        ASSERT_FALSE(recs.isEmpty());
        for (const QString& r : recs)
            EXPECT_FALSE(newOnly.contains(r.trimmed())) << r.toStdString();
        EXPECT_TRUE(recs.contains(LanStr(319, lan))) << recs.join(" / ").toStdString() << " <> " << LanStr(319, lan).toStdString();
        EXPECT_EQ(recs.last(), LanStr(maintenance::kRowHaltedForRestart, lan));
        nextCase();
    }
}
