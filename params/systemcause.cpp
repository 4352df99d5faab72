#include "params/systemcause.h"

#include "params/lanstr.h"

namespace systemcause {

int row(const QString& systemWords)
{
    // The words of strerror, QFile, QSerialPort-like ports, SQLite and the
    // standard exceptions, as the C locale gives them; the first that
    // matches names the cause (a message may quote a path after its own).
    struct Cause {
        const char* words;
        int row;
    };
    static const Cause causes[] = {
        {"No such file or directory", kMissing},
        {"unable to open database file", kMissing},
        {"does not exist", kMissing},
        {"Permission denied", kNoPermission},
        {"Operation not permitted", kNoPermission},
        {"No space left on device", kDiskFull},
        {"Disk quota exceeded", kDiskFull},
        {"database or disk is full", kDiskFull},
        {"File too large", kDiskFull},
        {"Read-only file system", kReadOnly},
        {"readonly database", kReadOnly},
        {"Input/output error", kDeviceFault},
        {"disk I/O error", kDeviceFault},
        {"Device or resource busy", kBusy},
        {"Text file busy", kBusy},
        {"database is locked", kBusy},
        {"database table is locked", kBusy},
        {"No such device", kNoDevice},
        {"Is a directory", kWrongKind},
        {"Not a directory", kWrongKind},
        {"Cannot allocate memory", kNoResources},
        {"Resource temporarily unavailable", kNoResources},
        {"out of memory", kNoResources},
        {"bad_alloc", kNoResources},
        {"Too many open files", kNoResources},
        {"malformed", kDamaged},
        {"file is not a database", kDamaged},
        {"file is encrypted or is not a database", kDamaged},
        {"timed out", kTimedOut},
    };
    for (const Cause& c : causes)
        if (systemWords.contains(QLatin1String(c.words), Qt::CaseInsensitive))
            return c.row;
    return kOther;
}

QString text(const QString& systemWords) { return LanStr(row(systemWords)); }

} // namespace systemcause
