/*
 * Covers a screen widget with a dark label of centred text while work runs, counting holds so
 * nested work keeps it up until the last release. hold finds the cover among the screen's direct
 * children by object name or makes it, then sizes, shows and raises it. The cover filters its
 * parent and sibling widgets to follow the parent's size and return on top, and it swallows mouse
 * and touch input. shown and textOf search up the parent chain, so a widget inside a covered
 * screen counts as covered.
 */
#include "widgets/busycover.h"

#include "params/lanstr.h"

#include <QEvent>
#include <QPainter>

namespace {
// Language row of the default text, used when hold is given an empty text.
constexpr int kRowBusy = 1525;
}

BusyCover::BusyCover(QWidget* screen) : QLabel(screen)
{
    setObjectName(QStringLiteral("busyCover"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    // Opaque: showing it paints the cover alone, not the pages beneath. The
    // background is painted here, since an opaque widget gets no style-sheet
    // background drawn for it.
    setStyleSheet(QStringLiteral("QLabel#busyCover{color:white;font-size:36px;padding:40px;}"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Together with event() accepting input, presses on the cover never reach the screen beneath
    // it.
    setAttribute(Qt::WA_NoMousePropagation);
    screen->installEventFilter(this);
    // The cover is already among these children; watchSibling skips it.
    for (QObject* child : screen->children())
        watchSibling(child);
    hide();
}

BusyCover* BusyCover::of(const QWidget* screen)
{
    return screen ? screen->findChild<BusyCover*>(QStringLiteral("busyCover"), Qt::FindDirectChildrenOnly) : nullptr;
}

void BusyCover::hold(QWidget* screen, const QString& text)
{
    if (!screen)
        return;
    BusyCover* c = of(screen);
    if (!c)
        c = new BusyCover(screen);
    // Counted before showing: two holds need two releases, e.g. holds 2, one release, 1 left,
    // still shown.
    ++c->holds_;
    c->setText(text.isEmpty() ? LanStr(kRowBusy) : text);
    c->setGeometry(screen->rect());
    c->show();
    c->raise();
}

void BusyCover::release(QWidget* screen)
{
    BusyCover* c = of(screen);
    // A release without a matching hold is ignored, so the count never goes below zero.
    if (!c || c->holds_ == 0)
        return;
    if (--c->holds_ == 0)
        c->hide();
}

const BusyCover* BusyCover::over(const QWidget* screen)
{
    for (const QWidget* w = screen; w; w = w->parentWidget()) {
        const BusyCover* c = of(w);
        if (c && c->holds_ > 0)
            return c;
    }
    return nullptr;
}

bool BusyCover::shown(const QWidget* screen) { return over(screen) != nullptr; }

QString BusyCover::textOf(const QWidget* screen)
{
    const BusyCover* c = over(screen);
    return c ? c->text() : QString();
}

QColor BusyCover::background() { return QColor(0x28, 0x28, 0x28); }

void BusyCover::paintEvent(QPaintEvent* e)
{
    {
        // The painter ends with this block, before QLabel opens its own, since Qt allows one
        // active painter on a widget at a time.
        QPainter p(this);
        p.fillRect(rect(), background());
    }
    QLabel::paintEvent(e);
}

bool BusyCover::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        e->accept();
        return true;
    default:
        return QLabel::event(e);
    }
}

void BusyCover::watchSibling(QObject* child)
{
    if (child != this && child->isWidgetType())
        child->installEventFilter(this);
}

void BusyCover::keepOnTop()
{
    if (holds_ == 0 || raising_)
        return;
    // Stops keepOnTop from running again while its own raise() is under way.
    raising_ = true;
    raise();
    raising_ = false;
}

bool BusyCover::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == parent()) {
        if (e->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (e->type() == QEvent::ChildAdded) {
            watchSibling(static_cast<QChildEvent*>(e)->child());
            keepOnTop();
        }
    } else if (e->type() == QEvent::ZOrderChange && watched->parent() == parent()) {
        keepOnTop();
    }
    return QLabel::eventFilter(watched, e);
}
