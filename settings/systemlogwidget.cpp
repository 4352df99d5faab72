/*
 * Reads one day's journal from an SQLite file into string rows, shows them one line per row, and
 * pages the table through its vertical scroll bar. ReadRecordFile opens the file read-only under a
 * connection name of its own and returns the rows, newest first, with an outcome. RecordTableModel
 * serves those rows, and ComputePaging turns the row height, viewport height and scroll range into
 * rows per page, a page count and a scroll step. SystemLogWidget recomputes paging when it is
 * shown and in modelChange, which must follow each new model so that scrolling checks the matching
 * page button. The page methods move the scroll bar by scrollStep.
 */
#include "settings/systemlogwidget.h"

#include "widgets/pagecontrolbar.h"

#include <QAbstractItemModel>
#include <QDebug>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <atomic>

// Replaces each run of line breaks (CRLF, LF, CR, U+2028, U+2029), together with the spaces and
// tabs around it, by one space, then trims. For example, "a \r\n\n b" becomes "a b" and "x\n"
// becomes "x".
QString RecordLine(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("(?:[ \\t]*(?:\\r\\n|[\\n\\r\\x{2028}\\x{2029}])[ \\t]*)+"));
    QString line = text;
    return line.replace(breaks, QStringLiteral(" ")).trimmed();
}

namespace {

// The rows are one line high: a second line would be cut off.
class RecordTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // Only string values are flattened; anything else keeps the default formatting.
        if (value.userType() == QMetaType::QString)
            return RecordLine(value.toString());
        return QStyledItemDelegate::displayText(value, locale);
    }
};

} // namespace

RecordRows ReadRecordFile(const QString& path)
{
    RecordRows answer;
    // A missing journal stays missing (opening would make an empty one).
    if (!QFileInfo(path).isFile()) {
        answer.outcome = RecordRows::Outcome::Missing;
        return answer;
    }
    // The counter gives each read a distinct connection name, such as recordread-1 and
    // recordread-2, so reads on different threads do not share a connection.
    static std::atomic<int> reads{0};
    const QString name = QStringLiteral("recordread-%1").arg(++reads);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // Newest first by the first column; rows that tie there come in reverse insertion
            // order.
            if (q.exec(QStringLiteral("select * from RECORD order by 1 desc, rowid desc"))) {
                const int columns = q.record().count();
                while (q.next()) {
                    QStringList row;
                    row.reserve(columns);
                    for (int c = 0; c < columns; ++c)
                        row << q.value(c).toString();
                    answer.rows.push_back(std::move(row));
                }
                // A read cut short by an error is no day's record.
                answer.outcome = q.lastError().isValid() ? RecordRows::Outcome::Unreadable : RecordRows::Outcome::Read;
            }
            // A failed or interrupted query keeps no partial rows, so callers see all of the day
            // or none of it.
            if (answer.outcome != RecordRows::Outcome::Read) {
                qWarning().noquote() << "cannot read the journal" << path << ":" << q.lastError().text();
                answer.rows.clear();
            }
        } else {
            qWarning().noquote() << "cannot open the journal" << path << ":" << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return answer;
}

RecordTableModel::RecordTableModel(QVector<QStringList> rows, QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)), headers_(std::move(headers))
{
    // Every row is taken to be as wide as the first one; with no rows, the header count sets the
    // width. data returns an empty value for a column a short row lacks.
    columns_ = rows_.isEmpty() ? headers_.size() : rows_.front().size();
}

// A flat table: children of any valid index have no rows or columns.
int RecordTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

int RecordTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant RecordTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return rows_[index.row()].value(index.column());
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers_.size())
        return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

RecordPaging ComputePaging(int rows, int rowHeight, int viewportHeight, int scrollMax)
{
    RecordPaging p;
    if (rows <= 0 || rowHeight <= 0)
        return p;
    // One row less than fits is taken as a page.
    p.rowsPerPage = viewportHeight / rowHeight - 1;
    // A viewport lower than two rows holds no page at all.
    if (p.rowsPerPage <= 0 || rows == p.rowsPerPage)
        return p;
    // For example, 100 rows at height 30 in an 810 viewport gives 26 rows per page and 100/26 + 1
    // + 1 = 5 pages. With a scroll maximum of 500, the step is 100. When rows equal rowsPerPage,
    // pages and step keep their defaults.
    p.pages = rows / p.rowsPerPage + 1 + (rows % p.rowsPerPage ? 1 : 0);
    p.step = scrollMax / p.pages;
    return p;
}

int PageButtonFor(int value, int scrollMax, int pages)
{
    if (pages <= 0 || scrollMax <= 0)
        return -1;
    // With scrollMax 100 and 5 pages, the step is 20: value 45 selects button 2, and value 85
    // (page 5) gives -1. A step of 0, or a value past pages * step, also gives -1.
    const int step = scrollMax / pages;
    if (value < 0)
        return 0;
    // -1 leaves the checked button as it is.
    if (value == 0)
        return -1;
    // Page i (from 1) is the button "i", at position i - 1.
    for (int i = 1; i <= pages; ++i)
        if (value <= i * step)
            return i <= 4 ? i - 1 : -1;
    return -1;
}

SystemLogWidget::SystemLogWidget(QWidget* parent) : BWidget(parent)
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(15);
    dayList = new QListWidget(this);
    dayList->setFixedSize(200, 810);
    dayList->setFont(font);
    table = new QTableView(this);
    // 1170 wide where the page has the room; narrower beside a wide tab
    // column, so that the scroll bar stays on the screen.
    table->setFixedHeight(810);
    table->setMaximumWidth(1170);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setItemDelegate(new RecordTextDelegate(table));
    table->setFont(font);
    table->setStyleSheet(QStringLiteral("QHeaderView::section{font: max_datapt}"));
    label = new QLabel(this);
    label->setStyleSheet(QStringLiteral("font-size:20px;color:#656263;"));
    pageBar = new PageControlBar(this);

    auto* lists = new QHBoxLayout;
    lists->setSpacing(0);
    lists->setContentsMargins(0, 0, 0, 0);
    lists->addWidget(dayList);
    lists->addWidget(table);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->addLayout(lists);
    root->addWidget(label);
    root->addWidget(pageBar);
    setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:30px;background:transparent;background-color:rgb(246, 248, 248);"
        "margin:2px,2px,2px,2px;padding-top:0px;padding-bottom:0px;}"
        "QScrollBar:horizontal{height:30px;background:transparent;background-color:rgb(248, 248, 248);"
        "padding-left:30px;padding-right:30px;}"
        "QScrollBar::handle{height:30px;background:lightgray; border:2px solid transparent; border-radius:5px;}"));
}

// Also refreshes recordCount, rowHeight, viewportHeight, rowsPerPage and scrollStep. The first
// row's height stands for every row, and a missing view gives -1.
int SystemLogWidget::pageCount(QTableView* view)
{
    if (!view)
        return -1;
    QAbstractItemModel* model = view->model();
    recordCount = model ? model->rowCount() : 0;
    if (recordCount == 0) {
        pages = 0;
        return 0;
    }
    rowHeight = view->rowHeight(0);
    viewportHeight = view->viewport()->height();
    const RecordPaging p = ComputePaging(recordCount, rowHeight, viewportHeight, view->verticalScrollBar()->maximum());
    rowsPerPage = p.rowsPerPage;
    scrollStep = p.step;
    return p.pages;
}

void SystemLogWidget::modelChange()
{
    // UniqueConnection keeps repeated calls from stacking connections. Resetting the bar to 0
    // afterwards re-checks the buttons when the value changes.
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &SystemLogWidget::slotQSliderValue,
            Qt::UniqueConnection);
    pages = pageCount(table);
    table->verticalScrollBar()->setValue(0);
}

void SystemLogWidget::showEvent(QShowEvent* event)
{
    // Recomputed here because the viewport has its real height once the widget is shown.
    pages = pageCount(table);
    BWidget::showEvent(event);
}

void SystemLogWidget::hideEvent(QHideEvent* event)
{
    BWidget::hideEvent(event);
    emit left();
}

void SystemLogWidget::slotQSliderValue(int)
{
    QScrollBar* bar = table->verticalScrollBar();
    const int button = PageButtonFor(bar->value(), bar->maximum(), pages);
    if (button >= 0)
        pageBar->pageButton(button)->setChecked(true);
}

bool SystemLogWidget::pagingReady() const { return table && pages > 0; }

int SystemLogWidget::pageHome()
{
    if (!pagingReady())
        return 0;
    table->verticalScrollBar()->setValue(0);
    return pages;
}

int SystemLogWidget::pageTo(int page)
{
    // Refreshes scrollStep first; page 1 goes to 0, and page 3 with step 20 goes to 40.
    if (!pagingReady() || page > pageCount(table))
        return 0;
    table->verticalScrollBar()->setValue((page - 1) * scrollStep);
    return page;
}

int SystemLogWidget::pageUp()
{
    if (!pagingReady() || pageCount(table) == 0 || table->verticalScrollBar()->maximum() == 0)
        return 0;
    QScrollBar* bar = table->verticalScrollBar();
    // QScrollBar clamps a value below its minimum, so a step past the top lands on 0.
    bar->setValue(bar->value() < 1 ? 0 : bar->value() - scrollStep);
    return pages;
}

int SystemLogWidget::pageDown()
{
    if (!pagingReady() || pageCount(table) == 0 || table->verticalScrollBar()->maximum() == 0)
        return 0;
    QScrollBar* bar = table->verticalScrollBar();
    // A step past the bottom is clamped to the maximum, the same position pageEnd sets.
    bar->setValue(bar->value() >= bar->maximum() ? bar->maximum() : bar->value() + scrollStep);
    return pages;
}

int SystemLogWidget::pageEnd()
{
    if (!pagingReady())
        return 0;
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    return pages;
}
