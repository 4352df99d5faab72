#pragma once
// A refusal by the operating system or a library (an errno text, a file or
// port error string, an SQLite message, an exception's words) told to the
// operator: the cause in
// the operator's language from the text table. The system's own words are
// English and say more than the operator needs: they go to the log only.
#include <QString>

namespace systemcause {

// The text rows of the causes.
constexpr int kMissing = 2120;      // the file, folder or port does not exist
constexpr int kNoPermission = 2121;
constexpr int kDiskFull = 2122;
constexpr int kReadOnly = 2123;
constexpr int kDeviceFault = 2124;  // an input/output error of the device
constexpr int kBusy = 2125;         // in use by another program, or locked
constexpr int kNoDevice = 2126;
constexpr int kWrongKind = 2127;    // a folder where a file is expected, or the reverse
constexpr int kNoResources = 2128;  // memory or file handles ran out
constexpr int kDamaged = 2129;      // a database file that is damaged or none
constexpr int kTimedOut = 2130;
constexpr int kOther = 2131;        // anything else: the log has the details

// The row for the system's words (kOther when none of the known causes).
int row(const QString& systemWords);
// The cause in the current language.
QString text(const QString& systemWords);

} // namespace systemcause
