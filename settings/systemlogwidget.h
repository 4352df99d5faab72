#pragma once
// "system log": the days of the operation journal on the left (today, then
// the archived days newest first) and the chosen day's records on the right,
// newest first. The window fills the day list and the table model; the page
// lays them out and keeps the paging numbers of the table.
#include "widgets/basewidgets.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

class PageControlBar;
class QLabel;
class QListWidget;
class QTableView;

// Paging of a table of `rows` rows of `rowHeight` pixels in a viewport of
// `viewportHeight`: pages (0 when everything fits one page exactly or there
// is no row) and the scroll step per page.
struct RecordPaging {
    int rowsPerPage = 0;
    int pages = 0;
    int step = 0;
};
RecordPaging ComputePaging(int rows, int rowHeight, int viewportHeight, int scrollMax);
// The number button (0..3, showing "1" to "4") of the page the scroll
// position lies in; -1 to leave them (at the top, or past page 4).
int PageButtonFor(int value, int scrollMax, int pages);

// A record's text as its one-line row shows it: the lines of a text journaled
// with line breaks (a warning as it was shown) side by side.
QString RecordLine(const QString& text);

// What the page says while a day is read, and when it could not be.
constexpr int kRowRecordReading = 1822;
constexpr int kRowRecordUnreadable = 1823;

// One day's records as read from its file, newest first (by time of day,
// then by the order they were written).
struct RecordRows {
    enum class Outcome { Read, Missing, Unreadable };
    Outcome outcome = Outcome::Unreadable;
    QVector<QStringList> rows; // the columns of each row: time, level, text
};
// Reads the table "RECORD" of the journal file at `path` on a read-only
// connection of the calling thread's own, which it closes. Any thread.
RecordRows ReadRecordFile(const QString& path);

// The rows read, as the table shows them: read only.
class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordTableModel(QVector<QStringList> rows, QStringList headers, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<QStringList> rows_;
    QStringList headers_;
    int columns_ = 0;
};

class SystemLogWidget : public BWidget {
    Q_OBJECT
public:
    explicit SystemLogWidget(QWidget* parent = nullptr);

    int pageCount(QTableView* view);
    int pageTo(int page);
    int pageUp();
    int pageDown();
    int pageHome();
    int pageEnd();

    QListWidget* dayList;
    QTableView* table;
    QLabel* label;
    PageControlBar* pageBar;
    int recordCount = 0;
    int rowHeight = 0;
    int viewportHeight = 0;
    int rowsPerPage = 0;
    int pages = 0;
    int scrollStep = 0;

signals:
    // The page is no longer shown (another page, the window left).
    void left();

public slots:
    void modelChange();
    void slotQSliderValue(int);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool pagingReady() const;
};
