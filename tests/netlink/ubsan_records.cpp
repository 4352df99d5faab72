// The link's stored records under the undefined-behaviour sanitizer (built
// into a small program of its own, any report ends it): every number of
// each record, and every camera id, set in turn to the extremes a file may
// hold, then loaded and used as the link uses a record (an alarm counted,
// the statistics updated with the stopped minutes, a stop closed, printed).
#include "netlink/linkrecords.h"
#include "recordsample.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cjson/cJSON.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

const double kExtremes[] = {1e308,  -1e308,         9.3e18,        -9.3e18, 9223372036854775807.0,
                            -9223372036854775808.0, 2147483648.0,  -2147483649.0,
                            2147483647.0,           -2147483648.0, 1e15,    -1e15, 253402300799999.0,
                            0.5,                    -0.5,          0,       8,     51};

const qint64 kNow = 1'700'000'000'000;

QJsonObject statistics(const std::function<void(QJsonObject&, QJsonObject&, QJsonObject&, QJsonObject&)>& change)
{
    return recordsample::statistics(change, 1.6e12);
}

QJsonObject manualStop()
{
    return {{"utc", 1.6e12}, {"stop_check_timeslot", "09:58---:--"}, {"stop_check_timelen", 43}, {"timeout_time", 0},
            {"operator_id", "--"}, {"disalarm_operator_id", "--"}, {"stop_check_reason", "--"}};
}

// Loads both records and uses them as the link does.
void useRecords(const QByteArray& statisticsFile, const QByteArray& stopFile)
{
    CNT_Path_ManualStop stop;
    stop.load(stopFile);
    stop.restarted(QDateTime::fromMSecsSinceEpoch(kNow));
    stop.stopped(QDateTime::fromMSecsSinceEpoch(kNow));
    stop.restarted(QDateTime::fromMSecsSinceEpoch(kNow + 3600000));
    cJSON_Delete(stop.toJson("d", 0));

    CNT_Path_Statistics s(kNow);
    s.load(statisticsFile);
    for (const auto& [camera, cam] : CNT_Path_Statistics(s).cameras)
        for (const auto& [step, det] : cam.detects)
            for (const auto& [region, alarm] : det.alarms)
                s.countAlarm(camera, step, region);
    s.total_stop_alarm_timelen += 5000;
    StatisticsInputs in;
    in.nowMs = kNow;
    in.stopMinutes = stop.stop_check_timelen;
    in.cameras = {1, 7};
    in.all[1] = in.all[7] = 100;
    in.fail[1] = in.fail[7] = 3;
    in.cavities = 4;
    if (s.update(in, 5000, 4000)) {
        EXPECT_GE(s.utc_watch_total, 0);
    }
    cJSON_Delete(s.toJson("d", 0, kNow, "null"));
}

} // namespace

TEST(LinkRecordsUnderTheSanitizer, ExtremeNumbersNeitherOverflowNorConvertOutOfRange)
{
    const QByteArray goodStop = QJsonDocument(manualStop()).toJson();
    const QByteArray goodStatistics = QJsonDocument(statistics([](auto&, auto&, auto&, auto&) {})).toJson();
    int refused = 0, cases = 0;
    for (const double v : kExtremes) {
        SCOPED_TRACE(v);
        // Every number of every level of the statistics.
        for (int level = 0; level < 4; ++level) {
            const QStringList keys = [&] {
                switch (level) {
                case 0: return QStringList{"products_num", "start_utc", "real_produce", "utc_watch_total",
                                           "total_stop_alarm_timelen", "watch_count_total", "ng_count_total",
                                           "ng_notification_rate", "watch_circle"};
                case 1: return QStringList{"disalarm_timeout_time", "last_monitor_period", "now_monitor_period",
                                           "average_monitor_period"};
                case 2: return QStringList{"time", "ng_sum", "produce", "monitor_times", "ok_num", "ok_rate",
                                           "not_ok_num", "not_ok_rate"};
                default: return QStringList{"alarm_area_num", "alarm_result"};
                }
            }();
            for (const QString& key : keys) {
                const QByteArray file = QJsonDocument(statistics([&](QJsonObject& t, QJsonObject& c, QJsonObject& s,
                                                                     QJsonObject& r) {
                                            QJsonObject* levels[] = {&t, &c, &s, &r};
                                            (*levels[level])[key] = v;
                                        })).toJson();
                CNT_Path_Statistics probe(kNow);
                refused += probe.load(file) == linkrecord::Load::OutOfRange;
                ++cases;
                useRecords(file, goodStop);
            }
        }
        // The camera id, a text.
        const QByteArray camera = QJsonDocument(statistics([&](auto&, QJsonObject& c, auto&, auto&) {
                                      c["camera_id"] = QString::number(v, 'f', 0);
                                  })).toJson();
        useRecords(camera, goodStop);
        // Every number of the manual stop.
        for (const char* key : {"utc", "stop_check_timelen", "timeout_time"}) {
            QJsonObject o = manualStop();
            o[key] = v;
            const QByteArray file = QJsonDocument(o).toJson();
            CNT_Path_ManualStop probe;
            refused += probe.load(file) == linkrecord::Load::OutOfRange;
            ++cases;
            useRecords(goodStatistics, file);
        }
        // A reminder deleted by a time given in the file.
        bool ok = false;
        linkrecord::deleteReminder(QJsonDocument(QJsonObject{{"remind", QJsonArray{QJsonObject{{"utc", v}}}}}).toJson(),
                                   kNow, &ok);
    }
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, cases) << "values within the ranges load";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
