// The line over a browsed NG or OK record picture counts what it shows: with
// no picture it shows none of none, never "the first of 0".
#include "camera/cammerwidget.h"
#include "camera/viewhost.h"
#include "inspection/changelog.h"
#include "params/lanstr.h"

#include <gtest/gtest.h>

TEST(RecordPictureLine, CountsOnlyPicturesThatExistInEveryLanguage)
{
    LoadTextTable();
    const int source = gSource;
    const int lan = gLan;
    struct Case {
        int count, index;
        const char* shown;
    };
    const Case cases[] = {{0, 0, "0"}, {3, 0, "1"}, {3, 2, "3"}};
    for (int l : {0, 1, 2}) {
        gLan = l;
        for (int src : {3, 4}) {
            gSource = src;
            for (const Case& c : cases) {
                ViewState st;
                st.pictureCamera = 1;
                st.pictureCount = c.count;
                st.pictureIndex = c.index;
                st.pictureName = QStringLiteral("12-30-05.jpg");
                const QString expected = LanStr(218).arg(QStringLiteral("2"), StepText(0),
                                                         LanStr(src == 3 ? 216 : 217), QString::number(c.count),
                                                         QString::fromLatin1(c.shown), QStringLiteral("12-30-05"));
                EXPECT_EQ(CammerWidget::RecordPictureLine(st), expected) << l << " " << c.count << " " << c.index;
            }
        }
    }
    gSource = source;
    gLan = lan;
}
