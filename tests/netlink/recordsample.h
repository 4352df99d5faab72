#pragma once
// A complete statistics record as the link stores it, with one camera, step
// and region; `change` sets values of it. Shared by the record tests and the
// sanitizer's program.
#include <QJsonArray>
#include <QJsonObject>
#include <functional>

namespace recordsample {

inline QJsonObject statistics(
    const std::function<void(QJsonObject& top, QJsonObject& camera, QJsonObject& step, QJsonObject& region)>& change,
    double startUtc = 1.7e12)
{
    QJsonObject top{{"product_name", "p"}, {"product_serial", "1"}, {"products_num", 10}, {"start_utc", startUtc},
                    {"real_produce", 0}, {"utc_watch_total", 0}, {"total_stop_alarm_timelen", 0},
                    {"watch_count_total", 0}, {"ng_count_total", 0}, {"ng_notification_rate", 0}, {"watch_circle", 0}};
    QJsonObject camera{{"camera_id", "2"}, {"disalarm_timeout_time", 1}, {"last_monitor_period", 0},
                       {"now_monitor_period", 0}, {"average_monitor_period", 0}};
    QJsonObject step{{"time", 2}, {"ng_sum", 0}, {"produce", 0}, {"monitor_times", 0},
                     {"ok_num", 0}, {"ok_rate", 0}, {"not_ok_num", 0}, {"not_ok_rate", 0}};
    QJsonObject region{{"alarm_area_num", 7}, {"alarm_algorithm_type", "x"}, {"alarm_result", 3}};
    change(top, camera, step, region);
    step["alarm"] = QJsonArray{region};
    camera["ng_monitors"] = QJsonArray{step};
    top["camera"] = QJsonObject{{"ng", QJsonArray{camera}}};
    return top;
}

} // namespace recordsample
