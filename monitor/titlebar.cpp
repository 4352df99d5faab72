/*
 * Builds the fixed-height blue title bar: four camera status rows in two columns, eight IO state
 * icons with a board note and a demonstration note, and a clock block. Each CameraInfo row shows
 * an icon, a status text and two counters. setMessage acts only on a change. fitMessage then picks
 * one line, two lines split at a blank or comma (painted by StatusLabel at breakAt), the toolkit's
 * word wrap, or a smaller font set through the label's style sheet. TitleBar sends setCameraInfo
 * to a row by type and keeps each IO entry's active flag and icon path. It redraws an icon only
 * when that entry or the board's answering changes, dimming every icon while the board does not
 * answer.
 */
#include "monitor/titlebar.h"

#include "monitor/cycletexts.h"
#include "monitor/mainscreenrules.h"
#include "params/lanstr.h"
#include "platform/clock.h"
#include "widgets/kitstyle.h"

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kRowCameraInfo = 800; // "%1相机检测信息": a row before its camera reports
constexpr int kSmallestMessagePx = 10;

QPixmap widthScaled(const QString& path, int width)
{
    return QPixmap(path).scaledToWidth(width, Qt::SmoothTransformation);
}

QLabel* smallIcon(const QString& path, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // Forced to 16 by 16 whatever the picture's proportions, unlike widthScaled, which keeps them.
    l->setPixmap(QPixmap(path).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return l;
}

// The state icons change every few passes of the cycle: each picture is
// loaded and scaled once.
const QPixmap& stateIcon(const QString& path, bool dimmed)
{
    // Plain and dimmed versions of a path are kept apart, index 1 dimmed; entries live for the
    // whole process and are shared by every TitleBar.
    static QHash<QString, QPixmap> cache[2];
    QHash<QString, QPixmap>& c = cache[dimmed ? 1 : 0];
    auto it = c.find(path);
    if (it == c.end()) {
        QPixmap pm = QPixmap(path).scaled(38, 38, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A picture that does not load is cached null as well, so it is not tried again; dimming
        // is the QIcon Disabled rendering of the scaled picture.
        if (dimmed && !pm.isNull())
            pm = QIcon(pm).pixmap(pm.size(), QIcon::Disabled);
        it = c.insert(path, pm);
    }
    return *it;
}

// The status label: a status too long for one line is drawn on two, broken
// where the text has a blank or a comma, never inside a word ("合模").
class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Set by fitMessage; 0, -1 or a value past the text's end all fall back to the ordinary QLabel
    // painting.
    int breakAt = -1; // index where the second line starts; -1 as the label lays it out

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QString t = text();
        if (breakAt <= 0 || breakAt >= t.size()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        const QRect r = contentsRect();
        const int line = QFontMetrics(font()).lineSpacing();
        // The two lines are centred as a block: with a 40 px room and a 17 px line spacing the
        // first line starts 3 px below the top.
        const int top = r.top() + (r.height() - 2 * line) / 2;
        // TextSingleLine keeps each half on its own line, so a half never wraps again.
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        p.drawText(QRect(r.left(), top, r.width(), line), flags, t.left(breakAt).trimmed());
        p.drawText(QRect(r.left(), top + line, r.width(), line), flags, t.mid(breakAt).trimmed());
    }
};

// Where a text breaks into two lines of at most `width`: after its last
// blank or comma that leaves both lines short enough; -1 when none does.
int lineBreak(const QFontMetrics& m, const QString& text, int width)
{
    static const QString breakers = QStringLiteral(" ,;:\u3001\uFF0C\uFF1A\uFF1B");
    // Scans from the end, so the first break found leaves the longest first line; i is where the
    // second line starts, so the blank or comma stays at the end of the first.
    for (int i = text.size() - 1; i > 0; --i) {
        if (!breakers.contains(text.at(i - 1)))
            continue;
        // Both halves are trimmed before they are measured, as paintEvent trims them before
        // drawing.
        if (m.horizontalAdvance(text.left(i).trimmed()) <= width
            && m.horizontalAdvance(text.mid(i).trimmed()) <= width)
            return i;
    }
    return -1;
}

QString messageIcon(MessageType icon)
{
    // Every type other than MessageInfo gets the warning picture.
    return icon == MessageInfo ? QStringLiteral(":/img/icons/15.png") : QStringLiteral(":/img/icons/warning2.png");
}

} // namespace

CameraInfo::CameraInfo(int index, QWidget* parent) : QWidget(parent), rowIndex(index)
{
    iconLabel = new QLabel(this);
    iconLabel->setPixmap(widthScaled(QStringLiteral(":/img/icons/15.png"), 16));
    // The camera number counts from 1: row 0 shows "1".
    messageLabel = new StatusLabel(LanStr(kRowCameraInfo).arg(index + 1), this);
    // The row's height, not the text's, sets the label's: a wrapped status
    // never pushes the other row away.
    messageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* ngIcon = new QLabel(this);
    ngIcon->setPixmap(widthScaled(QStringLiteral(":/img/icons/17a.png"), 16));
    ngLabel = new QLabel(QStringLiteral("0"), this);
    ngLabel->setMinimumWidth(70);
    auto* layerIcon = new QLabel(this);
    layerIcon->setPixmap(widthScaled(QStringLiteral(":/img/icons/layer.png"), 16));
    layerLabel = new QLabel(QStringLiteral("0"), this);
    layerLabel->setMinimumWidth(70);

    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(iconLabel);
    box->addSpacing(6); // the icon apart from its text
    box->addWidget(messageLabel, 1);
    box->addWidget(ngIcon, 0, Qt::AlignRight);
    box->addWidget(ngLabel, 0, Qt::AlignRight);
    box->addWidget(layerIcon, 0, Qt::AlignRight);
    box->addWidget(layerLabel, 0, Qt::AlignRight);
}

void CameraInfo::setMessage(const QString& text, MessageType icon)
{
    // Every paint of a view and every pass send the row again: only a change costs.
    if (icon != shownIcon_) {
        // The picture is reloaded only when the message type changes, not on each text.
        shownIcon_ = icon;
        iconLabel->setPixmap(widthScaled(messageIcon(icon), 16));
    }
    // An unchanged text skips the fit; resizeEvent fits it again when the room changes.
    if (text == messageLabel->text())
        return;
    messageLabel->setText(text);
    fitMessage();
}

void CameraInfo::fitMessage()
{
    QLabel* l = messageLabel;
    const QString text = l->text();
    const QRect room = l->contentsRect();
    // The last fit's font-size rule is cleared and the label polished again, so font() below is
    // the base size, not the shrunk one.
    if (l->styleSheet() != QString())
        l->setStyleSheet(QString());
    l->ensurePolished();
    if (text.isEmpty() || room.width() <= 0 || room.height() <= 0)
        return;
    // Smaller only when neither one line nor two at the size of the other
    // rows hold the text: the clamp warning is the status that matters most.
    QFont font = l->font();
    // Measured through QFontInfo, so a font set in points also gives a pixel size.
    const int base = QFontInfo(font).pixelSize();
    int px = base;
    bool wrap = false;
    int at = -1;
    // Sizes from the base down to kSmallestMessagePx + 1 are tried; when none breaks out, px ends
    // at kSmallestMessagePx and the text is set that small on one line, breakAt -1.
    for (; px > kSmallestMessagePx; --px) {
        font.setPixelSize(px);
        const QFontMetrics m(font);
        if (m.horizontalAdvance(text) <= room.width()) {
            wrap = false;
            at = -1;
            break;
        }
        // Two lines taller than the room: only a smaller size can help.
        if (2 * m.lineSpacing() > room.height())
            continue;
        at = lineBreak(m, text, room.width());
        if (at > 0) {
            wrap = true;
            break;
        }
        // No blank or comma to break at: the toolkit's wrap, as a last resort.
        const QRect wrapped = m.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, text);
        // The toolkit's wrap is accepted only at the last size tried (11 px), so a break at a
        // blank or comma at any larger size wins over it.
        if (px == kSmallestMessagePx + 1 && wrapped.width() <= room.width() && wrapped.height() <= room.height()) {
            wrap = true;
            break;
        }
    }
    // The cast holds because the constructor made messageLabel a StatusLabel.
    static_cast<StatusLabel*>(l)->breakAt = at;
    l->setWordWrap(wrap);
    // Only a shrink writes a rule: a base of 16 px fitting at 13 px gives "font-size:13px".
    if (px != base)
        l->setStyleSheet(QStringLiteral("QLabel{font-size:%1px;}").arg(px));
}

void CameraInfo::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitMessage();
}

int CameraInfo::messageBreak() const { return static_cast<const StatusLabel*>(messageLabel)->breakAt; }

void CameraInfo::setNGNum(const QString& text) { ngLabel->setText(text); }

void CameraInfo::setLayerNum(const QString& text) { layerLabel->setText(text); }

TitleBar::TitleBar(QWidget* parent) : BWidget(parent)
{
    // Row i shows camera i + 1; setCameraInfo takes the same index.
    for (int i = 0; i < kRows; ++i)
        cameraRows[i] = new CameraInfo(i, this);
    valueLabel = new QLabel(QStringLiteral("0.0s"), this);
    valueLabel->setMinimumWidth(60);
    dateLabel = new QLabel(QStringLiteral("0000-00-00"), this);
    timeLabel = new QLabel(QStringLiteral("00:00"), this);
    locationLabel = new QLabel(QStringLiteral("311,432,0"), this);
    boardNote = new QLabel(LanStr(cycletext::kBoardNotAnswering), this);
    // Amber on a dark plate: readable on the blue bar and on the red one.
    boardNote->setStyleSheet(
        QStringLiteral("color:#ffc107;font-size:16px;background-color:#202020;border-radius:4px;padding:0px 8px;"));
    boardNote->setAlignment(Qt::AlignCenter);
    // Its place in the layout is kept while hidden, so the IO icons do not move when the note
    // shows or hides.
    QSizePolicy keep = boardNote->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    boardNote->setSizePolicy(keep);
    boardNote->hide();
    demoNote = new QLabel(LanStr(cycletext::kDemonstrationOutputsHeld), this);
    demoNote->setStyleSheet(boardNote->styleSheet());
    demoNote->setAlignment(Qt::AlignCenter);
    demoNote->hide();
    // Entry e stands for kind e / 4 and index e % 4 (e = 5: kind 1, index 1), each inactive at the
    // start.
    for (int e = 0; e < 8; ++e) {
        ioIcons[e] = new QLabel(this);
        ioIcons[e]->setFixedSize(38, 38);
        iconPath_[e] = mainscreen::ioIconPath(e / 4, e % 4, false);
        showIcon(e);
    }

    auto column = [](CameraInfo* a, CameraInfo* b) {
        auto* v = new QVBoxLayout;
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        v->addWidget(a);
        v->addWidget(b);
        return v;
    };
    auto* bar = new QHBoxLayout(this);
    // The status rows take the bar's whole height, room for a status on two lines.
    bar->setContentsMargins(20, 2, 20, 2);
    // Rows 0 and 2 share the left column and rows 1 and 3 the right.
    bar->addLayout(column(cameraRows[0], cameraRows[2]), 1);
    bar->addSpacing(30);
    bar->addWidget(createVerticalSplitLine(this, QStringLiteral("#ffffff")));
    bar->addSpacing(30);
    bar->addLayout(column(cameraRows[1], cameraRows[3]), 1);
    bar->addSpacing(30);
    bar->addWidget(createVerticalSplitLine(this, QStringLiteral("#ffffff")));
    bar->addSpacing(40);
    auto* icons = new QHBoxLayout;
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(20);
    for (QLabel* l : ioIcons)
        icons->addWidget(l);
    auto* ioColumn = new QVBoxLayout;
    ioColumn->setContentsMargins(0, 0, 0, 0);
    ioColumn->setSpacing(0);
    ioColumn->addStretch(1);
    ioColumn->addLayout(icons);
    ioColumn->addWidget(boardNote, 0, Qt::AlignHCenter);
    ioColumn->addWidget(demoNote, 0, Qt::AlignHCenter);
    ioColumn->addStretch(1);
    bar->addLayout(ioColumn);
    bar->addSpacing(40);
    bar->addWidget(createVerticalSplitLine(this, QStringLiteral("#ffffff")));
    bar->addSpacing(30);
    auto* clock = new QVBoxLayout;
    clock->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(smallIcon(QStringLiteral(":/img/icons/costTime.png"), this));
    top->addWidget(valueLabel);
    top->addSpacing(10);
    top->addWidget(dateLabel);
    top->addWidget(timeLabel);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(smallIcon(QStringLiteral(":/img/icons/location.png"), this));
    bottom->addWidget(locationLabel);
    clock->addLayout(top);
    clock->addLayout(bottom);
    bar->addLayout(clock);

    setFixedHeight(98);
    // The selector names TitleBar alone, so the child labels do not take the blue background.
    setStyleSheet(QStringLiteral("TitleBar{background-color:#1f3f8d;}"));

    clockTimer = new QTimer(this);
    clockTimer->setInterval(1000);
    // The first tick comes a second after the start; until then the placeholder date and time
    // show.
    connect(clockTimer, &QTimer::timeout, this, &TitleBar::tick);
    clockTimer->start();
}

void TitleBar::setCameraInfo(int camera, CameraInfo::DATA_TYPE type, const QString& text, MessageType icon)
{
    // A camera outside 0 to kRows - 1 is dropped without a word.
    if (camera < 0 || camera >= kRows)
        return;
    CameraInfo* row = cameraRows[camera];
    switch (type) {
    case CameraInfo::Message:
        row->setMessage(text, icon);
        break;
    case CameraInfo::LayerNum:
        row->setLayerNum(text);
        break;
    case CameraInfo::NGNum:
        row->setNGNum(text);
        break;
    // Every type other than the three row types sets the value beside the clock.
    default:
        valueLabel->setText(text);
        break;
    }
}

void TitleBar::setLocation(const QString& text) { locationLabel->setText(text); }

void TitleBar::promptSwitching_State(int kind, int index, int state)
{
    if (index < 0 || index > 3)
        return;
    const int entry = mainscreen::ioIconEntry(kind, index);
    // Called on every pass of the cycle: only a change costs anything.
    if (active_[entry] == (state != 0))
        return;
    active_[entry] = state != 0;
    iconPath_[entry] = mainscreen::ioIconPath(kind, index, active_[entry]);
    showIcon(entry);
    update();
}

void TitleBar::setBoardAnswering(bool answering)
{
    // On a change each of the eight icons is taken from the cache again, dimmed while the board
    // does not answer.
    if (answering == boardAnswering_)
        return;
    boardAnswering_ = answering;
    boardNote->setVisible(!answering);
    for (int e = 0; e < 8; ++e)
        showIcon(e);
    update();
}

void TitleBar::showDemonstration(bool on)
{
    demoNote->setVisible(on);
    update();
}

// An entry outside 0 to 7 gives an empty string.
QString TitleBar::ioIconShown(int entry) const { return entry >= 0 && entry < 8 ? iconPath_[entry] : QString(); }

// Not bounds-checked: entry must lie in 0 to 7.
void TitleBar::showIcon(int entry) { ioIcons[entry]->setPixmap(stateIcon(iconPath_[entry], !boardAnswering_)); }

void TitleBar::tick()
{
    const QDateTime now = platform::now();
    dateLabel->setText(now.toString(QStringLiteral("yyyy-MM-dd")));
    timeLabel->setText(now.toString(QStringLiteral("HH:mm:ss")));
}
