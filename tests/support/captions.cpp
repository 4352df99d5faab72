/*
 * Finds captions under a root widget that a person could not read whole: clippedCaptions compares
 * each text's width, and for multi-line captions its height, with the room its widget leaves it,
 * and undrawnCaptions checks whether the widget's pixels change at all when its text is taken out.
 * measure picks the texts and the usable width by widget kind, wrappedCut handles word-wrapped
 * labels on their own, and hiddenAtRight takes off what ancestors such as a scroll area hide.
 * saveScreenshot grabs the root, records both checks as non-fatal test failures and then saves the
 * image.
 */
#include "captions.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <typeinfo>
#include <gtest/gtest.h>

namespace {

// Carriage returns are dropped before splitting, so "a\r\nb" is measured as the two lines "a" and
// "b"; an empty text gives 0.
int widestLine(const QFontMetrics& m, const QString& text)
{
    int w = 0;
    for (const QString& line : QString(text).remove('\r').split('\n'))
        w = std::max(w, m.horizontalAdvance(line));
    return w;
}

// The texts a widget may show, and the room for them.
bool measure(QWidget* w, QStringList* texts, int* room)
{
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.editable = box->isEditable();
        opt.frame = box->hasFrame();
        opt.subControls = QStyle::SC_All;
        *room = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
        bool icons = false;
        for (int i = 0; i < box->count(); ++i) {
            *texts << box->itemText(i);
            icons = icons || !box->itemIcon(i).isNull();
        }
        // A single item with an icon takes the icon's width off the room for every item, because
        // they all share the one field.
        if (icons)
            *room -= box->iconSize().width();
        return true;
    }
    if (auto* t = qobject_cast<QToolButton*>(w)) {
        *texts << t->text();
        *room = t->width();
        // Only with the text beside the icon does the icon take width from the text; the other
        // tool-button styles keep the button's full width.
        if (t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !t->icon().isNull())
            *room -= t->iconSize().width();
        return true;
    }
    if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
        // The text starts past the indicator and its spacing.
        auto* b = static_cast<QAbstractButton*>(w);
        QStyleOptionButton opt;
        opt.initFrom(b);
        const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
        QStyle* style = b->style();
        const int indicator = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, &opt, b);
        const int spacing = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, &opt, b);
        *texts << b->text();
        *room = b->width() - indicator - spacing;
        // A radio button's or check box's icon takes its width plus 4 more pixels off the room.
        if (!b->icon().isNull())
            *room -= b->iconSize().width() + 4;
        return true;
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        // className() is the most derived class's name, so only that exact class is skipped, not
        // classes derived from it.
        if (QByteArray(b->metaObject()->className()) == "ColorButton")
            return false;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        *texts << b->text();
        *room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
        if (!b->icon().isNull())
            *room -= b->iconSize().width();
        return true;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        // Word-wrapped labels are checked by wrappedCut instead, and labels that may hold rich
        // text are not measured at all.
        if (l->wordWrap() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()))
            return false;
        *texts << l->text();
        *room = l->contentsRect().width();
        return true;
    }
    return false;
}

// A word-wrapped label cut off: its wrapped text taller than the label, or
// a line wider than the label (a word that cannot be broken). Empty when it
// shows the whole text.
QString wrappedCut(QLabel* l)
{
    const QString text = l->text();
    if (text.trimmed().isEmpty() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(text))
        return QString();
    // heightForWidth gives the height the wrapped text needs at the label's present width; a label
    // 40 high whose text needs 51 is reported as "(51 high > 40)".
    const int needed = l->heightForWidth(l->width());
    if (needed > l->height())
        return QStringLiteral("%1 (%2 high > %3)").arg(text).arg(needed).arg(l->height());
    // A negative indent counts as 0: with contents 200 wide, indent -1 and margin 3, lines are
    // laid out 200 - 0 - 6 = 194 wide.
    const int width = l->contentsRect().width() - 2 * std::max(0, l->indent()) - 2 * l->margin();
    for (const QString& paragraph : QString(text).remove('\r').split('\n')) {
        QTextLayout layout(paragraph, l->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // A word too long to break still yields a line wider than the set width; the half
            // pixel absorbs fractional advances.
            if (line.naturalTextWidth() > width + 0.5)
                return QStringLiteral("%1 (a line %2 > %3)").arg(text).arg(line.naturalTextWidth()).arg(width);
        }
        layout.endLayout();
    }
    return QString();
}

// The part of the widget's right side that its ancestors up to root hide
// (a scroll area's viewport narrowed by its scroll bar).
int hiddenAtRight(QWidget* w, QWidget* root)
{
    QRect visible = w->rect();
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        visible &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
        if (p == root || p->isWindow())
            break;
    }
    // The columns right of the last visible one: with a width of 300 and the visible part ending
    // at x = 279, 300 - 1 - 279 = 20 are hidden. A wholly hidden widget gives 0.
    return visible.isEmpty() ? 0 : std::max(0, w->width() - 1 - visible.right());
}

} // namespace

QStringList clippedCaptions(QWidget* root)
{
    // Layouts that a text change asked for are done first, as the next pass
    // of the event loop would do them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList cut;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // findChildren reaches every descendant, not only direct children; widgets hidden within
        // root or with zero width are skipped.
        if (!w->isVisibleTo(root) || w->width() <= 0)
            continue;
        // Polishing first applies style sheets, so the font and metrics used below are the ones
        // drawn.
        w->ensurePolished();
        // A word-wrapped label is judged only by wrappedCut; the one-line width check below would
        // report every text that wraps.
        if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
            const QString cutText = wrappedCut(l);
            if (!cutText.isEmpty())
                cut << cutText;
            continue;
        }
        QStringList texts;
        int room = 0;
        if (!measure(w, &texts, &room))
            continue;
        room -= hiddenAtRight(w, root);
        const QFontMetrics m(w->font());
        for (const QString& text : texts) {
            const int width = widestLine(m, text);
            // Blank texts are never reported, whatever their width.
            if (!text.trimmed().isEmpty() && width > room)
                cut << QStringLiteral("%1 (%2 > %3)").arg(text).arg(width).arg(room);
        }
        // A caption of several lines needs their height too.
        const int lines = texts.size() == 1 ? QString(texts.first()).remove('\r').split('\n').size() : 1;
        // Combo boxes yield several texts and are always treated as one line; only push buttons
        // and labels get a height check.
        if (lines > 1 && (qobject_cast<QPushButton*>(w) || qobject_cast<QLabel*>(w))) {
            int roomHeight = w->contentsRect().height();
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                QStyleOptionButton opt;
                opt.initFrom(b);
                opt.text = b->text();
                roomHeight = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).height();
            }
            // Three lines with a line spacing of 17 and a height of 16 need 17 * 2 + 16 = 50.
            const int height = m.lineSpacing() * (lines - 1) + m.height();
            if (height > roomHeight)
                cut << QStringLiteral("%1 (%2 high > %3)").arg(texts.first()).arg(height).arg(roomHeight);
        }
    }
    return cut;
}

namespace {

// Sets a label's or a button's text, where it has one and draws it from
// there: Qt's own classes only, since a class of ours may paint a text kept
// apart (a message tidied for its box).
bool swapText(QWidget* w, QString* text)
{
    // typeid matches only these exact classes, while qobject_cast would also accept any class
    // derived from them.
    const std::type_info& type = typeid(*w);
    if (type != typeid(QLabel) && type != typeid(QPushButton) && type != typeid(QToolButton)
        && type != typeid(QCheckBox) && type != typeid(QRadioButton))
        return false;
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()))
            return false;
        const QString was = l->text();
        // The new and old texts are exchanged, so a second call with the returned text restores
        // the widget.
        l->setText(*text);
        *text = was;
        return true;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const QString was = b->text();
        b->setText(*text);
        *text = was;
        return true;
    }
    return false;
}

} // namespace

QStringList undrawnCaptions(QWidget* root)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList undrawn;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A zero-height widget grabs as an empty image that could never change, so it is skipped.
        if (!w->isVisibleTo(root) || w->width() <= 0 || w->height() <= 0)
            continue;
        QString text;
        if (!swapText(w, &text)) // takes the text out
            continue;
        // The widget is grabbed with an empty caption, since text started empty.
        const QImage without = w->grab().toImage();
        const QString caption = text;
        swapText(w, &text); // puts it back
        // An identical grab means the caption changed no pixel; blank captions are not reported.
        if (!caption.trimmed().isEmpty() && w->grab().toImage() == without)
            undrawn << caption;
    }
    return undrawn;
}

bool saveScreenshot(QWidget* root, const QString& path)
{
    // The checks use EXPECT, so a cut or undrawn caption fails the test but the screenshot is
    // still saved for inspection.
    const QImage shot = root->grab().toImage();
    EXPECT_FALSE(shot.isNull()) << path.toStdString();
    EXPECT_TRUE(clippedCaptions(root).isEmpty()) << path.toStdString() << ": "
                                                 << clippedCaptions(root).join(" | ").toStdString();
    EXPECT_TRUE(undrawnCaptions(root).isEmpty()) << path.toStdString() << ": "
                                                 << undrawnCaptions(root).join(" | ").toStdString();
    // The folder's creation is not checked; a failure then shows as shot.save returning false.
    QDir().mkpath(QFileInfo(path).path());
    const bool saved = shot.save(path);
    EXPECT_TRUE(saved) << path.toStdString();
    return saved;
}
