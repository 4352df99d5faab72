/*
 * Turns a reminder-list reply into rows of column texts and shows them in a read-only five-column
 * table. reminderRows parses the JSON, looks members up without regard to case and checks times
 * and durations against their ranges before they are formatted. The widget registers a receiver on
 * gpNet that forwards each reply to cnt_reset_remind through a QPointer, so a destroyed widget is
 * never called. cnt_reset_remind clears gpNet->remindList, parses the reply, and rebuilds the
 * model only for a non-empty result while the page is visible.
 */
#include "settings/memorandumwidget.h"

#include "netlink/network.h"
#include "params/lanstr.h"
#include "widgets/kitstyle.h"
#include "widgets/pagecontrolbar.h"

#include <QDateTime>
#include <QDebug>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

namespace memorandum {

namespace {

// The order is the column order: 1 and 2 are times, 3 is the duration, and 0 and 4 are texts.
const char* const kMembers[5] = {"operator", "create_utc", "notify_utc", "duration", "reminder_name"};

// Member names are matched without regard to case, first match wins.
std::optional<QJsonValue> member(const QJsonObject& o, const char* name)
{
    // When two keys differ only in case, the object's own iteration order decides which value is
    // taken.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return it.value();
    return std::nullopt;
}

// The ranges of the numbers: a time is in milliseconds since 1970 within
// the years 1 to 9999, a duration a whole number that a JSON number holds
// exactly. A number outside them refuses the reply, as any malformed one.
constexpr double kFirstMs = -62135596800000.0;
constexpr double kLastMs = 253402300799999.0;
constexpr double kExact = 9007199254740992.0; // 2^53

// Times are compared as they are, while other numbers are compared after truncation, so a duration
// of 1.5 counts as 1.
bool inRange(int column, double v)
{
    if (column == 1 || column == 2)
        return v >= kFirstMs && v <= kLastMs;
    return std::trunc(v) >= -kExact && std::trunc(v) <= kExact;
}

QString cellText(int column, const QJsonValue& v)
{
    switch (column) {
    case 1:
    case 2: {
        // A value of another type counts as 0.
        const qint64 ms = v.isDouble() ? qint64(v.toDouble()) : 0;
        return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yy-MM-dd hh:mm:ss"));
    }
    case 3:
        // Truncation toward zero: -2.7 is shown as "-2".
        return QString::number(v.isDouble() ? qint64(std::trunc(v.toDouble())) : 0);
    default:
        // A non-string operator or name shows as an empty cell rather than refusing the reply.
        return v.isString() ? v.toString() : QString();
    }
}

} // namespace

std::optional<QList<QStringList>> reminderRows(const QByteArray& body, QString* why)
{
    // Returns std::nullopt_t, which converts to the empty optional of the function's result.
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return refuse(error.errorString());
    if (!doc.isObject())
        return refuse(QStringLiteral("not an object"));
    const auto result = member(doc.object(), "result");
    if (!result)
        return refuse(QStringLiteral("no \"result\""));
    QList<QStringList> rows;
    // A "result" that is not an array reads as an empty array, so the reply gives no rows instead
    // of being refused.
    for (const QJsonValue& element : result->toArray()) {
        // The row is appended before its element is checked, so a non-object element leaves an
        // empty row last and ends the fill.
        rows << QStringList();
        if (!element.isObject())
            return rows;
        for (int c = 0; c < 5; ++c) {
            const auto v = member(element.toObject(), kMembers[c]);
            if (!v)
                return rows;
            // Checked before any conversion: out of its range the number
            // has no integer, and no date to show.
            if (v->isDouble() && (c >= 1 && c <= 3) && !inRange(c, v->toDouble()))
                return refuse(QStringLiteral("\"%1\" of reminder %2 out of range: %3")
                                  .arg(QLatin1String(kMembers[c]))
                                  .arg(rows.size())
                                  .arg(v->toDouble(), 0, 'g', 17));
            rows.last() << cellText(c, *v);
        }
    }
    return rows;
}

} // namespace memorandum

namespace {
// LanStr rows for the five column headings, in kMembers order.
const int kHeaderRows[5] = {1224, 1225, 1226, 1227, 1228};
// Column widths in pixels, 1100 in all, inside the 1370-pixel table.
const int kWidths[5] = {150, 200, 200, 150, 400};
} // namespace

MemorandumWidget::MemorandumWidget(QWidget* parent) : BWidget(parent)
{
    table = new QTableView(this);
    table->setFixedSize(1370, 810);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model = new QStandardItemModel(0, 5, this);
    for (int c = 0; c < 5; ++c)
        model->setHeaderData(c, Qt::Horizontal, LanStr(kHeaderRows[c]));
    table->setModel(model);
    for (int c = 0; c < 5; ++c)
        table->setColumnWidth(c, kWidths[c]);
    pageBar = new PageControlBar(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the table and the page bar to the bottom of the page.
    v->addStretch();
    v->addWidget(table);
    v->addWidget(pageBar);

    if (gpNet) {
        QPointer<MemorandumWidget> self(this);
        // Replaces any receiver set before. gpNet can outlive the widget, hence the QPointer
        // check.
        gpNet->remindListReceiver = [self](const QString& body) {
            if (self)
                self->cnt_reset_remind(body);
        };
    }
}

void MemorandumWidget::cnt_reset_remind(const QString& body)
{
    // Cleared on every reply, including a refused or an empty one.
    if (gpNet)
        gpNet->remindList.clear();
    QString why;
    const auto rows = memorandum::reminderRows(body.toUtf8(), &why);
    if (!rows) {
        qWarning().noquote() << QStringLiteral("reporting link: reminder list ignored: %1").arg(why);
        return;
    }
    // An empty result leaves the rows already shown in place.
    if (rows->isEmpty())
        return;
    // A reply that comes while another page is shown is not kept: the next
    // choice of the tab asks again.
    if (!isVisible())
        return;
    model->removeRows(0, model->rowCount());
    const QFont font = kitPointFont(QStringLiteral("wqy-microhei"), 15);
    for (int r = 0; r < rows->size(); ++r) {
        model->insertRow(r);
        const QStringList& cells = rows->at(r);
        // A row cut short by a missing member has fewer than five cells, and its later columns
        // stay empty.
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QStandardItem(cells[c]);
            item->setFont(font);
            item->setTextAlignment(Qt::AlignCenter);
            model->setItem(r, c, item);
        }
    }
    table->viewport()->update();
}
