/*
 * Reads and writes the link's JSON records (path statistics, manual stop, reminders) through
 * cJSON. Each record type has one table of key, member and numeric range, and readFields and
 * writeFields walk that same table, so keys load and save under the same names and in the same
 * order. A load parses into a copy and adopts it unless a number is refused, so a damaged file
 * never leaves half its values behind. A missing top-level key, however, is adopted with the
 * values read up to it and complete false. update and countAlarm fill the statistics from the
 * machine's counts, toJson builds the message tree, and printAndDelete turns any built tree into
 * bytes and frees it.
 */
#include "netlink/linkrecords.h"

#include "inspection/cammersingleton.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <variant>

void ccJSON_AddItemToObject(cJSON* object, const char* name, const char* value)
{
    // A null text is written as an empty string.
    cJSON_AddItemToObject(object, name, cJSON_CreateString(value ? value : ""));
}

void ccJSON_AddItemToObject(cJSON* object, const char* name, const qint64& value)
{
    // Stored as a double, which is exact only up to 2^53, the bound that kCount keeps.
    cJSON_AddItemToObject(object, name, cJSON_CreateNumber(double(value)));
}

void ccJSON_AddItemToObject(cJSON* object, const char* name, const QString& value)
{
    ccJSON_AddItemToObject(object, name, value.toUtf8().constData());
}

void ccJSON_AddItemToObject(cJSON* object, const char* name, const std::string& value)
{
    ccJSON_AddItemToObject(object, name, value.c_str());
}

namespace linkrecord {

// An empty result means missing, unreadable or empty. exists, when given, tells the first case
// apart.
QByteArray readFile(const QString& path, bool* exists)
{
    QFile f(path);
    const bool there = f.exists();
    if (exists)
        *exists = there;
    if (!there || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray printAndDelete(cJSON* root)
{
    // Takes ownership of root and frees it. cJSON_Print gives indented text, and a failed print
    // gives empty bytes.
    char* text = cJSON_Print(root);
    const QByteArray out(text ? text : "");
    cJSON_free(text);
    cJSON_Delete(root);
    return out;
}

} // namespace linkrecord

namespace {

cJSON* parse(const QByteArray& bytes)
{
    // qstrnlen stops at the first NUL byte, so anything after one is ignored: {} followed by a NUL
    // and more bytes parses as {}. A null result means the text is not JSON.
    const int len = int(qstrnlen(bytes.constData(), uint(bytes.size())));
    return cJSON_ParseWithLength(bytes.constData(), size_t(len));
}

// What a stored number may hold: the range of its field. A number outside
// it, or not finite, is refused like a damaged record: the arithmetic on the
// record (and the conversion to an integer itself) would go wrong with it.
struct Range {
    double lo;
    double hi;
};

// Times: milliseconds since 1970 within the years 1 to 9999.
constexpr double kFirstMs = -62135596800000.0;
constexpr double kLastMs = 253402300799999.0;
constexpr Range kTime{kFirstMs, kLastMs};
// Durations in milliseconds (either sign: a clock set back gives a negative
// one) and minutes: at most the span of those times.
constexpr Range kSpan{-(kLastMs - kFirstMs), kLastMs - kFirstMs};
constexpr Range kMinutes{kSpan.lo / 60000, kSpan.hi / 60000};
// Counts and rates: the whole numbers a JSON number holds exactly.
constexpr Range kCount{-9007199254740992.0, 9007199254740992.0};
// Cameras and steps counted from 1, and the regions of a step.
constexpr Range kSlot{1, 8};
constexpr Range kRegion{1, double(kRegionCount)};
constexpr Range kAnyText{0, 0}; // unused for texts

enum class Got { Ok, Missing, Refused };

// A key holding another type is not refused but read as 0. The range is checked before rounding:
// for kSlot, 7.6 passes and becomes 8, while 8.4 is refused.
Got number(const cJSON* object, const char* key, Range range, qint64* out)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!item)
        return Got::Missing;
    if (!cJSON_IsNumber(item)) {
        *out = 0; // a value of another type counts as 0
        return Got::Ok;
    }
    const double v = item->valuedouble;
    if (!std::isfinite(v) || v < range.lo || v > range.hi)
        return Got::Refused;
    *out = qint64(std::llround(v));
    return Got::Ok;
}

Got number(const cJSON* object, const char* key, Range range, int* out)
{
    qint64 v = 0;
    const Got got = number(object, key, range, &v);
    if (got == Got::Ok)
        *out = int(v); // every int field's range lies within int
    return got;
}

// A value that is not a string reads as empty text, never as Missing.
Got text(const cJSON* object, const char* key, std::string* out)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!item)
        return Got::Missing;
    *out = cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
    return Got::Ok;
}

void add(cJSON* o, const char* key, qint64 v) { ccJSON_AddItemToObject(o, key, v); }
void add(cJSON* o, const char* key, int v) { ccJSON_AddItemToObject(o, key, qint64(v)); }
void add(cJSON* o, const char* key, const std::string& v) { ccJSON_AddItemToObject(o, key, v); }
void add(cJSON* o, const char* key, const QString& v) { ccJSON_AddItemToObject(o, key, v); }

Got read(const cJSON* o, const char* key, Range range, qint64* out) { return number(o, key, range, out); }
Got read(const cJSON* o, const char* key, Range range, int* out) { return number(o, key, range, out); }
// Text fields have no range, so the argument is ignored.
Got read(const cJSON* o, const char* key, Range, std::string* out) { return text(o, key, out); }

// A key of a record, the member that keeps it and the range of its
// numbers: one table both reads and writes the record, so the file and the
// message cannot drift apart.
template <typename R>
struct Field {
    const char* key;
    // The variant's alternative selects the read and add overloads that match the member's type.
    std::variant<int R::*, qint64 R::*, std::string R::*> member;
    Range range = kAnyText;
};

// Every key, in order, up to the first one missing or refused.
template <typename R, size_t N>
Got readFields(const cJSON* o, R* r, const Field<R> (&fields)[N])
{
    // Keys before the one that stops the loop are already stored in r, which is why the loads read
    // into a copy.
    for (const Field<R>& f : fields) {
        const Got got = std::visit([&](auto m) { return read(o, f.key, f.range, &(r->*m)); }, f.member);
        if (got != Got::Ok)
            return got;
    }
    return Got::Ok;
}

// A camera's number from 1, kept as text: a number outside the cameras is
// refused; a text that is no number counts as 0 (a camera outside the
// eight, which the next update discards).
Got cameraNumber(const std::string& id, int* out)
{
    bool isNumber = false;
    const qlonglong n = QString::fromStdString(id).toLongLong(&isNumber);
    if (!isNumber) {
        *out = 0;
        return Got::Ok;
    }
    // Example: "3" gives 3 and "9" is refused, while "x" gives 0. The caller stores the camera
    // under number - 1.
    if (n < qlonglong(kSlot.lo) || n > qlonglong(kSlot.hi))
        return Got::Refused;
    *out = int(n);
    return Got::Ok;
}

template <typename R, size_t N>
void writeFields(cJSON* o, const R& r, const Field<R> (&fields)[N])
{
    // Keys are added in table order, and cJSON keeps that order in the printed text.
    for (const Field<R>& f : fields)
        std::visit([&](auto m) { add(o, f.key, r.*m); }, f.member);
}

using Statistics = CNT_Path_Statistics;
// Table order is also the read order: a missing key ends the read there, and the fields after it
// keep their old values.
const Field<Statistics> kStatisticsFields[] = {
    {"product_name", &Statistics::product_name},
    {"product_serial", &Statistics::product_serial},
    {"products_num", &Statistics::products_num, kCount},
    {"start_utc", &Statistics::start_utc, kTime},
    {"real_produce", &Statistics::real_produce, kCount},
    {"utc_watch_total", &Statistics::utc_watch_total, kSpan},
    {"total_stop_alarm_timelen", &Statistics::total_stop_alarm_timelen, kSpan},
    {"watch_count_total", &Statistics::watch_count_total, kCount},
    {"ng_count_total", &Statistics::ng_count_total, kCount},
    {"ng_notification_rate", &Statistics::ng_notification_rate, kCount},
    {"watch_circle", &Statistics::watch_circle, kSpan},
};

// "camera_id" comes first, apart: it is written from the camera's slot.
using Camera = CNT_Path_Statistics_Camera;
const Field<Camera> kCameraFields[] = {
    {"disalarm_timeout_time", &Camera::disalarm_timeout_time, kSpan},
    {"last_monitor_period", &Camera::last_monitor_period, kSpan},
    {"now_monitor_period", &Camera::now_monitor_period, kSpan},
    {"average_monitor_period", &Camera::average_monitor_period, kSpan},
};

using Detect = CNT_Path_Statistics_Detect;
// time here and alarm_area_num below become map keys less one in loadFrom; their ranges keep those
// keys within 0..7 and 0..kRegionCount-1.
const Field<Detect> kDetectFields[] = {
    {"time", &Detect::time, kSlot},
    {"ng_sum", &Detect::ng_sum, kCount},
    {"produce", &Detect::produce, kCount},
    {"monitor_times", &Detect::monitor_times, kCount},
    {"ok_num", &Detect::ok_num, kCount},
    {"ok_rate", &Detect::ok_rate, kCount},
    {"not_ok_num", &Detect::not_ok_num, kCount},
    {"not_ok_rate", &Detect::not_ok_rate, kCount},
};

using Alarm = CNT_Path_Statistics_Alarm;
const Field<Alarm> kAlarmFields[] = {
    {"alarm_area_num", &Alarm::alarm_area_num, kRegion},
    {"alarm_algorithm_type", &Alarm::alarm_algorithm_type},
    {"alarm_result", &Alarm::alarm_result, kCount},
};

using ManualStop = CNT_Path_ManualStop;
const Field<ManualStop> kManualStopFields[] = {
    {"utc", &ManualStop::utc, kTime},
    {"stop_check_timeslot", &ManualStop::stop_check_timeslot},
    {"stop_check_timelen", &ManualStop::stop_check_timelen, kMinutes},
    {"timeout_time", &ManualStop::timeout_time, kSpan},
    {"operator_id", &ManualStop::operator_id},
    {"disalarm_operator_id", &ManualStop::disalarm_operator_id},
    {"stop_check_reason", &ManualStop::stop_check_reason},
};

using Remind = CNT_Path_Remind;
const Field<Remind> kRemindFields[] = {
    {"utc", &Remind::utc, kTime},
    {"notification_utc", &Remind::notification_utc, kTime},
    {"duration", &Remind::duration, kSpan},
    {"description", &Remind::description},
    {"operator_id", &Remind::operator_id},
};

// Gives hundredths of a percent, truncated: 3 of 40 gives 750, i.e. 7.50%. A whole of zero or less
// gives 0.
qint64 rate(qint64 part, qint64 whole) { return whole > 0 ? part * 10000 / whole : 0; }

} // namespace

// ---- statistics ---------------------------------------------------------------

CNT_Path_Statistics::CNT_Path_Statistics(qint64 nowMs) { reset(nowMs); }

void CNT_Path_Statistics::reset(qint64 nowMs)
{
    // complete is set true, so a freshly reset record counts as whole.
    complete = true;
    product_name = "no set";
    product_serial = "1";
    products_num = 10000;
    start_utc = nowMs;
    real_produce = 0;
    utc_watch_total = 0;
    total_stop_alarm_timelen = 0;
    watch_count_total = 0;
    ng_count_total = 0;
    ng_notification_rate = 0;
    watch_circle = 0;
    cameras.clear();
}

linkrecord::Load CNT_Path_Statistics::load(const QByteArray& json)
{
    cJSON* root = parse(json);
    if (!root)
        return linkrecord::Load::Unparsable;
    // Read into a copy: a refused record leaves this one as it was.
    CNT_Path_Statistics read = *this;
    read.complete = false;
    const linkrecord::Load loaded = read.loadFrom(root);
    cJSON_Delete(root);
    if (loaded != linkrecord::Load::OutOfRange)
        *this = read;
    return loaded;
}

linkrecord::Load CNT_Path_Statistics::loadFrom(const cJSON* root)
{
    const Got top = readFields(root, this, kStatisticsFields);
    if (top == Got::Refused)
        return linkrecord::Load::OutOfRange;
    if (top == Got::Missing)
        return linkrecord::Load::MissingKey;
    // A missing camera or ng is no error: cJSON_ArrayForEach over null runs no iteration.
    const cJSON* camera = cJSON_GetObjectItemCaseSensitive(root, "camera");
    const cJSON* ng = camera ? cJSON_GetObjectItemCaseSensitive(camera, "ng") : nullptr;
    const cJSON* c = nullptr;
    // An element that lacks a key ends its list; one out of range refuses
    // the whole record.
    cJSON_ArrayForEach(c, ng)
    {
        CNT_Path_Statistics_Camera cam;
        int number = 0;
        Got got = text(c, "camera_id", &cam.camera_id);
        if (got == Got::Ok)
            got = cameraNumber(cam.camera_id, &number);
        if (got == Got::Ok)
            got = readFields(c, &cam, kCameraFields);
        if (got == Got::Refused)
            return linkrecord::Load::OutOfRange;
        if (got == Got::Missing)
            break;
        const cJSON* d = nullptr;
        cJSON_ArrayForEach(d, cJSON_GetObjectItemCaseSensitive(c, "ng_monitors"))
        {
            CNT_Path_Statistics_Detect det;
            got = readFields(d, &det, kDetectFields);
            if (got == Got::Refused)
                return linkrecord::Load::OutOfRange;
            if (got == Got::Missing)
                break;
            const cJSON* a = nullptr;
            cJSON_ArrayForEach(a, cJSON_GetObjectItemCaseSensitive(d, "alarm"))
            {
                CNT_Path_Statistics_Alarm alarm;
                got = readFields(a, &alarm, kAlarmFields);
                if (got == Got::Refused)
                    return linkrecord::Load::OutOfRange;
                if (got == Got::Missing)
                    break;
                // A later alarm with the same area replaces an earlier one; the same holds for
                // steps and cameras below.
                det.alarms[alarm.alarm_area_num - 1] = alarm;
            }
            cam.detects[det.time - 1] = det;
        }
        cameras[number - 1] = cam;
    }
    // The record is still complete when a list was cut short by a missing key.
    complete = true;
    return linkrecord::Load::Complete;
}

// camera, step and region count from 0, the stored ids from 1. Example: countAlarm(2, 0, 4) on an
// empty record makes camera "3", step time 1 and area 5, then adds one to that alarm's result.
void CNT_Path_Statistics::countAlarm(int camera, int step, int region)
{
    auto cam = cameras.find(camera);
    if (cam == cameras.end()) {
        CNT_Path_Statistics_Camera fresh;
        fresh.camera_id = std::to_string(camera + 1);
        cam = cameras.emplace(camera, fresh).first;
    }
    auto det = cam->second.detects.find(step);
    if (det == cam->second.detects.end()) {
        CNT_Path_Statistics_Detect fresh;
        fresh.time = step + 1;
        det = cam->second.detects.emplace(step, fresh).first;
    }
    auto alarm = det->second.alarms.find(region);
    if (alarm == det->second.alarms.end()) {
        CNT_Path_Statistics_Alarm fresh;
        fresh.alarm_area_num = region + 1;
        alarm = det->second.alarms.emplace(region, fresh).first;
    }
    ++alarm->second.alarm_result;
}

bool CNT_Path_Statistics::update(const StatisticsInputs& in, qint64 latestMs, qint64 averageMs)
{
    // The totals are the largest count among in.cameras, not a sum; slots outside 0..7 are
    // skipped.
    watch_count_total = 0;
    ng_count_total = 0;
    // A clock set back before the period's start counts no time, never less.
    utc_watch_total = std::max<qint64>(0, in.nowMs - start_utc - in.stopMinutes * 60000);
    for (int slot : in.cameras) {
        if (slot < 0 || slot > 7)
            continue;
        watch_count_total = std::max(watch_count_total, in.all[slot]);
        ng_count_total = std::max(ng_count_total, in.fail[slot]);
    }
    ng_notification_rate = rate(ng_count_total, watch_count_total);
    // Example: 40 watched, 3 NG and 2 cavities give (40 - 3) * 2 = 74.
    real_produce = (watch_count_total - ng_count_total) * in.cavities;
    // Example: cycleTenths 25 gives 2500.
    watch_circle = in.cycleTenths * 100;
    product_name = in.productName;
    product_serial = std::to_string(in.productSerial);
    products_num = in.capacity;
    for (auto& [k, cam] : cameras) {
        // Returns false at the first camera or step key outside 0..7, with the totals and the
        // cameras before it already changed.
        if (k < 0 || k > 7)
            return false;
        cam.disalarm_timeout_time = 1;
        cam.last_monitor_period = total_stop_alarm_timelen;
        cam.now_monitor_period = latestMs;
        cam.average_monitor_period = averageMs;
        const qint64 all = in.all[k];
        const qint64 fail = in.fail[k];
        // Every step of a camera gets the same numbers, those of the camera's slot.
        for (auto& [d, det] : cam.detects) {
            if (d < 0 || d > 7)
                return false;
            det.ng_sum = fail;
            det.produce = in.capacity;
            det.monitor_times = all;
            det.ok_num = all - fail;
            det.ok_rate = rate(all - fail, all);
            det.not_ok_num = fail;
            det.not_ok_rate = rate(fail, all);
        }
    }
    return true;
}

cJSON* CNT_Path_Statistics::toJson(const QString& deviceId, int state, qint64 utcMs, const QString& ngImage) const
{
    // The caller owns the returned tree, e.g. to hand it to printAndDelete. camera_id is written
    // from the map key, not from the stored camera_id text.
    cJSON* root = cJSON_CreateObject();
    add(root, "device_id", deviceId);
    add(root, "state", qint64(state));
    writeFields(root, *this, kStatisticsFields);
    add(root, "utc", utcMs);
    add(root, "ng_image", ngImage);
    cJSON* camera = cJSON_AddObjectToObject(root, "camera");
    cJSON* ng = cJSON_AddArrayToObject(camera, "ng");
    for (const auto& [k, cam] : cameras) {
        cJSON* c = cJSON_CreateObject();
        cJSON_AddItemToArray(ng, c);
        add(c, "camera_id", std::to_string(k + 1));
        writeFields(c, cam, kCameraFields);
        cJSON* monitors = cJSON_AddArrayToObject(c, "ng_monitors");
        for (const auto& [d, det] : cam.detects) {
            cJSON* m = cJSON_CreateObject();
            cJSON_AddItemToArray(monitors, m);
            writeFields(m, det, kDetectFields);
            cJSON* alarms = cJSON_AddArrayToObject(m, "alarm");
            for (const auto& [r, alarm] : det.alarms) {
                cJSON* a = cJSON_CreateObject();
                cJSON_AddItemToArray(alarms, a);
                writeFields(a, alarm, kAlarmFields);
            }
        }
    }
    return root;
}

qint64 MeanAlarmDuration(QVector<qint64>& ngTimes)
{
    // Drops at most one element per call, so a list that grows by one per call stays at 100
    // afterwards. The mean is truncated, and an empty list gives 0.
    if (ngTimes.size() > 100)
        ngTimes.removeFirst();
    if (ngTimes.isEmpty())
        return 0;
    qint64 sum = 0;
    for (qint64 ms : ngTimes)
        sum += ms;
    return sum / ngTimes.size();
}

// ---- manual stop ---------------------------------------------------------------

CNT_Path_ManualStop::CNT_Path_ManualStop() { reset(); }

qint64 CNT_Path_ManualStop::defaultUtc()
{
    // The text carries no zone and is read as local time, so the milliseconds depend on the
    // machine's time zone.
    return QDateTime::fromString(QStringLiteral("1970-11-12 13:14:15"), QStringLiteral("yyyy-MM-dd hh:mm:ss"))
        .toMSecsSinceEpoch();
}

void CNT_Path_ManualStop::reset()
{
    complete = true;
    utc = defaultUtc();
    stop_check_timeslot.clear();
    stop_check_timelen = 0;
    timeout_time = 0;
    operator_id = "--";
    disalarm_operator_id = "--";
    stop_check_reason = "--";
}

linkrecord::Load CNT_Path_ManualStop::load(const QByteArray& json)
{
    cJSON* root = parse(json);
    if (!root)
        return linkrecord::Load::Unparsable;
    // Read into a copy: a refused record leaves this one as it was.
    CNT_Path_ManualStop read = *this;
    read.complete = false;
    const Got got = readFields(root, &read, kManualStopFields);
    cJSON_Delete(root);
    if (got == Got::Refused)
        return linkrecord::Load::OutOfRange;
    // A missing key keeps the values read before it and marks the record incomplete; a refused
    // number has already returned above with this record untouched.
    read.complete = got == Got::Ok;
    *this = read;
    return got == Got::Ok ? linkrecord::Load::Complete : linkrecord::Load::MissingKey;
}

void CNT_Path_ManualStop::stopped(const QDateTime& now)
{
    utc = now.toMSecsSinceEpoch();
    // Example: a stop at 08:30 gives "08:30---:--", and restarted fills in the end time.
    stop_check_timeslot = (now.toString(QStringLiteral("hh:mm")) + QStringLiteral("---:--")).toStdString();
}

void CNT_Path_ManualStop::restarted(const QDateTime& now)
{
    if (!open())
        return;
    // A clock set back while stopped counts no time rather than a negative one.
    stop_check_timelen += std::max<qint64>(0, now.toMSecsSinceEpoch() - utc) / 60000;
    stop_check_timeslot = (QDateTime::fromMSecsSinceEpoch(utc).toString(QStringLiteral("hh:mm")) + QLatin1Char('-')
                           + now.toString(QStringLiteral("hh:mm")))
                              .toStdString();
}

cJSON* CNT_Path_ManualStop::toJson(const QString& deviceId, int state) const
{
    cJSON* root = cJSON_CreateObject();
    add(root, "device_id", deviceId);
    add(root, "state", qint64(state));
    writeFields(root, *this, kManualStopFields);
    return root;
}

// ---- reminders ---------------------------------------------------------------------

cJSON* CNT_Path_Remind::toJson(const QString& deviceId) const
{
    cJSON* root = cJSON_CreateObject();
    add(root, "device_id", deviceId);
    writeFields(root, *this, kRemindFields);
    return root;
}

namespace linkrecord {

QByteArray appendReminder(const QByteArray& file, const QByteArray& reminder)
{
    cJSON* root = parse(file);
    cJSON* list = root ? cJSON_GetObjectItemCaseSensitive(root, "remind") : nullptr;
    // A file that is not JSON, or has no remind array, is replaced by a new object holding only
    // the array, so its other content is lost.
    if (!list || !cJSON_IsArray(list)) {
        cJSON_Delete(root);
        root = cJSON_CreateObject();
        list = cJSON_AddArrayToObject(root, "remind");
    }
    // A reminder that does not parse is left out, but the file is still rewritten.
    if (cJSON* item = parse(reminder))
        cJSON_AddItemToArray(list, item);
    return printAndDelete(root);
}

QByteArray deleteReminder(const QByteArray& file, qint64 utc, bool* ok)
{
    cJSON* root = parse(file);
    *ok = root != nullptr;
    // An unparsable file comes back unchanged, with ok false.
    if (!root)
        return file;
    cJSON* list = cJSON_GetObjectItemCaseSensitive(root, "remind");
    int index = 0;
    const cJSON* item = nullptr;
    // Only the first reminder with that utc is removed. A missing remind list removes nothing, yet
    // the file is still reprinted with ok true. A utc that is not a number reads as 0, so it
    // matches a utc of 0.
    cJSON_ArrayForEach(item, list)
    {
        qint64 v = 0;
        if (number(item, "utc", kTime, &v) == Got::Ok && v == utc) {
            // The loop ends right after the delete, since the delete frees item's node.
            cJSON_DeleteItemFromArray(list, index);
            break;
        }
        ++index;
    }
    return printAndDelete(root);
}

} // namespace linkrecord
