/*
 * Builds the kit's message boxes. TextBox puts the title, an icon and a MessageLabel into the
 * frame from buildBoxLook, and WarnBox and ChooseBox add their buttons below. The label keeps the
 * text as given but measures and paints the BoxMessageText form, so each box is sized to what it
 * shows. The show functions build a box on the stack, block in runModal until it closes, and then
 * destroy it. The in-turn variants wrap these show functions in runInTurn.
 */
#include "widgets/msgbox.h"

#include "params/lanstr.h"
#include "params/skin.h"
#include "params/wizardpara.h"
#include "widgets/basewidgets.h"
#include "widgets/boxlook.h"
#include "widgets/kitstyle.h"
#include "widgets/modal.h"
#include "widgets/uihost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <QVBoxLayout>

WarnBox* gpWarnBox = nullptr;
ChooseBox* gpChooseBox = nullptr;

namespace {

constexpr Qt::WindowFlags kBoxFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint;

// Keeps the message as it was given (what the box reports and the journal
// holds) and lays out and draws it as BoxMessageText tidies it.
class MessageLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setMessage(const QString& text)
    {
        // shown is set before setText and updateGeometry, because the size hints and the paint
        // read shown rather than text().
        shown = BoxMessageText(text);
        setText(text);
        updateGeometry();
        update();
    }
    QString shown;

    int heightForWidth(int w) const override
    {
        const QMargins m = contentsMargins();
        const int room = std::max(1, w - m.left() - m.right());
        // A height of 1 << 20 leaves only the width to limit the wrapping. The room is at least 1,
        // so a layout narrower than the margins never gives a rectangle of negative width.
        return fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), flags(), shown).height() + m.top() + m.bottom();
    }
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        // The preferred size wraps the tidied text at 560 px: a message one line long at that
        // width asks for 560 px plus the margins.
        const QSize text = fontMetrics().boundingRect(QRect(0, 0, 560, 1 << 20), flags(), shown).size();
        return text + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    QSize minimumSizeHint() const override
    {
        const QMargins m = contentsMargins();
        // The minimum is one line of text, so the layout may narrow the label and take the height
        // from heightForWidth.
        return QSize(m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Paints shown instead of QLabel's own text, so what is drawn is what the size hints
        // measured.
        style()->drawItemText(&p, contentsRect(), flags(), palette(), isEnabled(), shown, foregroundRole());
    }

private:
    // Word wrap is always added to the label's alignment, so measuring and painting agree whatever
    // setWordWrap said.
    int flags() const { return int(alignment()) | Qt::TextWordWrap; }
};

} // namespace

TextBox::TextBox(const QString& title, int titleWidth, QWidget* parent) : QDialog(parent, kBoxFlags)
{
    InstallKitFonts();
    setStyleSheet(QString::fromLatin1(kBoxStyleSheet));
    titleLabel_ = makeBoxTitle(title, titleWidth, this);
    messageLabel_ = new MessageLabel(this);
    messageLabel_->setWordWrap(true);
    iconLabel_ = new QLabel(this);
    iconLabel_->setFixedSize(70, 70);
    iconLabel_->setPixmap(QPixmap(QStringLiteral(":/img/icons/56.png")));

    body_ = buildBoxLook(this, titleLabel_);
    // The icon beside a column of a 12-px space, the message and a stretch.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // A spacing of its own: the warning box's body has none, which the row
    // would take over and set the icon against the message.
    row->setSpacing(16);
    row->addWidget(iconLabel_);
    auto* column = new QVBoxLayout;
    column->addSpacing(12);
    column->addWidget(messageLabel_);
    column->addStretch();
    row->addLayout(column);
    body_->addLayout(row);
    body_->addStretch();
    // This is the starting geometry; WarnBox and ChooseBox fit it to the message again each time
    // they are shown.
    setGeometry(boxGeometry());
}

// The static_cast holds because the constructor always creates messageLabel_ as a MessageLabel.
void TextBox::setText(const QString& text) { static_cast<MessageLabel*>(messageLabel_)->setMessage(text); }
QString TextBox::text() const { return messageLabel_->text(); }
QString TextBox::shownText() const { return static_cast<MessageLabel*>(messageLabel_)->shown; }

QString BoxMessageText(const QString& text)
{
    // Here any character at or above 0x2E80 counts as Chinese.
    const auto chinese = [](QChar c) { return c.unicode() >= 0x2E80; };
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'); };
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n')) {
            out += c;
            continue;
        }
        // The blanks around the break go; what joins the lines depends on
        // the characters on both sides.
        while (!out.isEmpty() && blank(out.back()))
            out.chop(1);
        // The blanks after the break are skipped. Setting i to next - 1 lets the loop's ++i land
        // on the first character after them.
        int next = i + 1;
        while (next < text.size() && blank(text.at(next)))
            ++next;
        i = next - 1;
        // A break at the very start or end leaves nothing, and trimmed removes what is left at the
        // ends.
        if (out.isEmpty() || next >= text.size())
            continue;
        const QChar before = out.back();
        const QChar after = text.at(next);
        const bool sentenceEnd = QStringLiteral(".!?:;").contains(before);
        // For example, "Check the door.\nClose it" keeps its break after the '.', "the \n door"
        // becomes "the door", and "re-\nset" becomes "re-set" because a '-' joins the lines with
        // nothing.
        if (chinese(before) || chinese(after) || sentenceEnd || after == QLatin1Char('\n'))
            out += QLatin1Char('\n');
        else if (before != QLatin1Char('-'))
            out += QLatin1Char(' ');
    }
    return out.trimmed();
}
void TextBox::hideEvent(QHideEvent* event) { QDialog::hideEvent(event); }

WarnBox::WarnBox(QString title, QWidget* parent) : TextBox(title, 100, parent)
{
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    confirm_ = new QPushButton(LanStr(121), this);
    confirm_->setFixedSize(200, 72);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(confirm_);
    buttons->addStretch();
    body_->addLayout(buttons);
}

void WarnBox::showEvent(QShowEvent* event)
{
    // The box is fitted at show time, after setText has given the message.
    setGeometry(fittedBoxGeometry(this, messageLabel_));
    UiHost& host = uiHost();
    // On a dark screen the warning turns the backlight on. If location_level is positive and the
    // host has a timer, it restarts that timer in milliseconds, so 30 becomes 30000.
    if (host.screenOff) {
        kitLcdOnOff(1);
        const int seconds = gpWPara ? gpWPara->location_level : 0;
        if (seconds > 0 && host.restartLcdTimer)
            host.restartLcdTimer(seconds * 1000);
    }
    QDialog::showEvent(event);
}

ChooseBox::ChooseBox(QString title, QWidget* parent) : TextBox(title, 120, parent)
{
    yes_ = new QPushButton(LanStr(122), this);
    yes_->setFixedHeight(72);
    no_ = new QPushButton(LanStr(123), this);
    no_->setFixedHeight(72);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(30, 30, 30, 30);
    buttons->setSpacing(30);
    buttons->addWidget(yes_);
    buttons->addWidget(no_);
    body_->addLayout(buttons);
    // The box starts hidden; runModal or the caller shows it.
    hide();
}

// A question asked on a dark screen leaves the backlight as it is.
void ChooseBox::showEvent(QShowEvent* event)
{
    setGeometry(fittedBoxGeometry(this, messageLabel_));
    QDialog::showEvent(event);
}

ChooseCaliNumWidget::ChooseCaliNumWidget(QWidget* parent) : ChooseBox(QString(), parent)
{
    combo_ = new ComboBox(this);
    combo_->addItems({QStringLiteral(" 4 "), QStringLiteral(" 9 "), QStringLiteral(" 25 ")});
    combo_->setFixedSize(200, 80);
    combo_->setFont(kitFont(QStringLiteral("wqy-microhei"), 33));
    combo_->setItemHeight(80);
    // These are the size from boxGeometry, set in the TextBox constructor, so the combo's place
    // does not follow later resizes.
    const int w = width();
    const int h = height();
    combo_->setGeometry(w / 2 + 100, h / 4 - 30, 200, 80);
}

void ChooseCaliNumWidget::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter p(this);
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
    p.setPen(QPen(Qt::white, 5));
    p.drawRect(QRect(QPoint(0, 0), QPoint(w - 2, h - 2)));
    // The buttons are placed at every paint, over the layout's placement, by thirds of the box. At
    // w = 900, YES starts at x = 140 and NO at x = 540.
    yesButton()->setGeometry(w / 3 - 160, 2 * (h / 3) - 50, 220, 100);
    noButton()->setGeometry(2 * (w / 3) - 60, 2 * (h / 3) - 50, 220, 100);
}

void showWarnBox(QString text)
{
    WarnBox box(LanStr(568));
    box.setText(text);
    runModal(box);
}

void showNoticeBox(QString text)
{
    WarnBox box(LanStr(566));
    box.setText(text);
    runModal(box);
}

bool showChooseBox(QString text)
{
    ChooseBox box(LanStr(566));
    box.setText(text);
    // Any result other than Accepted counts as NO, including a runner's own return values.
    return runModal(box) == QDialog::Accepted;
}

void showWarnBoxInTurn(const QString& text)
{
    // The text is captured by value, so the box still has it when it runs later from the event
    // loop.
    runInTurn([text] { showWarnBox(text); });
}

void askInTurn(const QString& text, std::function<void(bool yes)> answered)
{
    runInTurn([text, answered] {
        const bool yes = showChooseBox(text);
        // answered may be empty. It is called only after the question box has closed.
        if (answered)
            answered(yes);
    });
}
