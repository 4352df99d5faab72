// A parameter-group backup cut by a power cut at any of its moves: the next
// start (or the next backup) finds the group whole, old or new, never lost.
#include "settings/maintenance.h"
#include "../platform/syncrecorder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace maintenance;

namespace {

void put(const QString& path, const QByteArray& content) { testenv::writeFile(path, content); }
QByteArray read(const QString& path) { return testenv::readFile(path); }

class GroupBackupCut : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        put("PARAM.db", "new params");
        put("cammer11/template0.bmp", "new 11");
    }
    // The group as the program's folders make it, and as it was before.
    void reset()
    {
        ASSERT_TRUE(QDir("paraGroup").removeRecursively());
        put("paraGroup/default/PARAM.db", "factory params");
        put("paraGroup/Mold1/PARAM.db", "old params");
        put("paraGroup/Mold1/cammer11/template0.bmp", "old 11");
    }
    // "old", "new", or what else the group's folder holds.
    static QString state(const QString& group)
    {
        const QByteArray db = read("paraGroup/" + group + "/PARAM.db");
        const QByteArray bmp = read("paraGroup/" + group + "/cammer11/template0.bmp");
        if (db == "old params" && bmp == "old 11")
            return "old";
        if (db == "new params" && bmp == "new 11")
            return "new";
        return QString::fromLatin1(db + " / " + bmp);
    }
};

} // namespace

TEST_F(GroupBackupCut, ACutAtAnyMoveLosesNoGroup)
{
    struct Case {
        const char* name;
        const char* group;
        // After the cut: a start repairs, or the next backup (of another group) comes first.
        bool byNextBackup;
    };
    const Case cases[] = {
        {"replacing, then a start", "mold1", false},
        {"replacing under another spelling, then a start", "MOLD1", false},
        {"replacing, then another backup", "Mold1", true},
        {"a new group, then a start", "Mold3", false},
        {"a new group, then another backup", "Mold3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.group);
        const QString group = QString(c.group).compare("mold1", Qt::CaseInsensitive) == 0 ? "Mold1" : c.group;
        int cuts = 0;
        for (int cutAt = 0;; ++cutAt) {
            SCOPED_TRACE(cutAt);
            reset();
            int points = 0;
            bool cut = false;
            const bool saved = backupGroup(folder(), "paraGroup", c.group, 1, [&] {
                cut = points++ >= cutAt;
                return !cut;
            });
            if (!cut) {
                EXPECT_TRUE(saved);
                EXPECT_EQ(state(group), "new");
                EXPECT_TRUE(repairGroupBackups("paraGroup"));
                break;
            }
            ++cuts;
            if (c.byNextBackup) {
                ASSERT_TRUE(backupGroup(folder(), "paraGroup", "Mold2", 1));
                EXPECT_EQ(state("Mold2"), "new");
            } else {
                EXPECT_TRUE(repairGroupBackups("paraGroup"));
            }
            const QString after = state(group);
            if (saved)
                EXPECT_EQ(after, "new") << "told saved only once the copy is in place";
            if (group == "Mold1")
                EXPECT_TRUE(after == "old" || after == "new") << after.toStdString();
            else
                EXPECT_TRUE(after == "new" || !QFileInfo::exists("paraGroup/" + group)) << after.toStdString();
            EXPECT_EQ(state("Mold1"), group == "Mold1" ? after : "old");
            EXPECT_EQ(read("paraGroup/default/PARAM.db"), "factory params");
            EXPECT_EQ(QDir("paraGroup").entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      listGroups("paraGroup"))
                << "no work folder left";
            EXPECT_TRUE(listGroups("paraGroup").contains("Mold1"));
        }
        EXPECT_GE(cuts, group == "Mold1" ? 3 : 2) << "every move was cut once";
    }
}

// A group kept aside whose new copy never came (a move the disk refused at
// the time) comes back at the next start rather than being taken for a
// leftover.
TEST_F(GroupBackupCut, AGroupKeptAsideComesBackWhenItsCopyIsMissing)
{
    reset();
    ASSERT_TRUE(QDir("paraGroup").rename("Mold1", ".replaced-Mold1"));
    ASSERT_TRUE(listGroups("paraGroup").size() == 1);
    EXPECT_TRUE(repairGroupBackups("paraGroup"));
    EXPECT_EQ(state("Mold1"), "old");
}

TEST_F(GroupBackupCut, TheMovesReachTheDisk)
{
    reset();
    SyncRecorder rec;
    ASSERT_TRUE(backupGroup(folder(), "paraGroup", "Mold1", 1));
    EXPECT_TRUE(rec.durable("paraGroup/Mold1")) << rec.steps().join("\n").toStdString();
    const QStringList steps = rec.steps();
    const int copySynced = steps.indexOf("file " + QFileInfo("paraGroup/.new-group/cammer11/template0.bmp").absoluteFilePath());
    const int oldAside = steps.indexOf(QRegularExpression("rename .*/paraGroup/.replaced-Mold1 <- .*"));
    EXPECT_GE(copySynced, 0);
    EXPECT_GT(oldAside, copySynced) << "the copy is on the disk before anything moves";
}

// An update package waits for the restart under its name only once it and
// its name are on the disk.
TEST_F(GroupBackupCut, AnInstalledPackageReachesTheDisk)
{
    SyncRecorder rec;
    ASSERT_TRUE(copyChecked("PARAM.db", "newupdate.tar.gz"));
    EXPECT_TRUE(rec.durable("newupdate.tar.gz")) << rec.steps().join("\n").toStdString();
}
