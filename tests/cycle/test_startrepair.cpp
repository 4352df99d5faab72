// A start after a power cut that fell between the moves of a parameter-group
// backup: the group is whole under its name before anything else runs.
#include "cyclefixture.h"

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
