// The system's own words, as the C library, Qt, SQLite and the standard
// exceptions give them, told to the operator as a cause from the text table.
#include "params/lanstr.h"
#include "params/systemcause.h"

#include <gtest/gtest.h>

namespace {

using namespace systemcause;

TEST(SystemCause, TheSystemsWordsBecomeACauseInTheOperatorsLanguage)
{
    LoadTextTable();
    const struct {
        const char* words;
        int row;
    } cases[] = {
        {"No such file or directory", kMissing},
        {"cannot write /x/RECORD.db: Permission denied", kNoPermission},
        {"No space left on device", kDiskFull},
        {"database or disk is full Unable to commit transaction", kDiskFull},
        {"attempt to write a readonly database", kReadOnly},
        {"Read-only file system", kReadOnly},
        {"disk I/O error", kDeviceFault},
        {"database is locked Unable to fetch row", kBusy},
        {"Device or resource busy", kBusy},
        {"No such device", kNoDevice},
        {"Is a directory", kWrongKind},
        {"std::bad_alloc", kNoResources},
        {"out of memory", kNoResources},
        {"Resource temporarily unavailable: no thread could be made for the work", kNoResources},
        {"database disk image is malformed", kDamaged},
        {"file is not a database", kDamaged},
        {"unable to open database file", kMissing},
        {"Connection timed out", kTimedOut},
        {"no interface table", kOther},
        {"", kOther},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(row(QString::fromUtf8(c.words)), c.row) << c.words;
        for (int lan = 0; lan < kLanCols; ++lan) {
            gLan = lan;
            EXPECT_FALSE(text(QString::fromUtf8(c.words)).isEmpty()) << c.words << " language " << lan;
        }
    }
    gLan = 0;
    // The example: the Chinese text holds no English words.
    EXPECT_EQ(text("No such file or directory"), QString("不存在"));
}

} // namespace
