// A start after a power cut that fell between the moves of a parameter-group
// backup: the group is whole under its name before anything else runs.
#include "cyclefixture.h"
#include "settings/maintenance.h"

TEST_F(CycleWindow, AStartFinishesAGroupBackupCutBetweenItsMoves)
{
    auto put = [](const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    beforeWindow = [&] {
        // The old group kept aside, the complete copy not yet in its place.
        put("paraGroup/.replaced-Mold1/PARAM.db", "old");
        put("paraGroup/.replace-Mold1/PARAM.db", "new");
    };
    start();
    QFile f("paraGroup/Mold1/PARAM.db");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new"));
    EXPECT_EQ(QDir("paraGroup").entryList({".replace*"}, QDir::Dirs | QDir::Hidden), QStringList());
}

// A replacement the start cannot finish (the group and both of its work
// folders there at once) moves nothing and is journaled and shown.
TEST_F(CycleWindow, AGroupBackupTheStartCannotFinishIsToldAndKept)
{
    beforeWindow = [] {
        for (const char* f : {"paraGroup/Mold1", "paraGroup/.replace-Mold1", "paraGroup/.replaced-Mold1"}) {
            QDir().mkpath(f);
            QFile db(QString(f) + "/PARAM.db");
            ASSERT_TRUE(db.open(QIODevice::WriteOnly));
            db.write(f);
        }
    };
    start();
    const QString text = LanStr(maintenance::kRowGroupBackupStuck).arg(QFileInfo("paraGroup").absoluteFilePath());
    EXPECT_TRUE(records().contains(text)) << records().join(" | ").toStdString();
    for (const char* f : {"paraGroup/Mold1", "paraGroup/.replace-Mold1", "paraGroup/.replaced-Mold1"}) {
        QFile db(QString(f) + "/PARAM.db");
        ASSERT_TRUE(db.open(QIODevice::ReadOnly));
        EXPECT_EQ(db.readAll(), QByteArray(f)) << "nothing moved";
    }
}
