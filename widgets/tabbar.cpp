/*
 * Builds a settings screen with a scrolling column of checkable tab buttons on the left and, on
 * the right, a title, an exit button and a stack of pages. addWidgetGroup adds named pages in
 * groups: each group's first button carries an icon, and a 30-px gap closes the group. Button i,
 * names[i] and stack page i stay index-aligned, so pressing a button shows its page and its name
 * as the title. A TabFitter on every button recomputes the text indent whenever that button is
 * shown.
 */
#include "widgets/tabbar.h"

#include "params/lanstr.h"
#include "widgets/kitstyle.h"

#include <QEvent>
#include <QFontMetrics>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kColumnWidth = 353;
constexpr int kScrollBarWidth = 40; // over the column's right side once the tabs outgrow the window
constexpr int kTextIndent = 130;    // right of the group icon
// The icon ends at 101 px: 45 px of spacing, the 46-px icon and 10 px.
constexpr int kIconEnd = 45 + 46 + 10;

// A tab name wider than the room between the icons and the scroll bar
// starts further left, down to just past the group icon; one wider still is
// drawn smaller. Done when the tab is shown, in the font then in force.
class TabFitter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        // The cast holds because addWidgetGroup installs this filter only on QPushButtons.
        auto* b = static_cast<QPushButton*>(watched);
        const QString own = b->property("tabOwnSheet").toString();
        // The button's own sheet is restored first, so an earlier indent does not carry over and
        // the font read below is the one now in force.
        b->setStyleSheet(own);
        b->ensurePolished();
        // Every tab of the column starts its text where the widest one must:
        // the names stay in one line.
        int textWidth = 0;
        const QFontMetrics m(b->font());
        for (QPushButton* tab : b->parentWidget()->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
            textWidth = std::max(textWidth, m.horizontalAdvance(tab->text()) + 8);
        // With a widest text of 150 px, 353 - 40 - 150 = 163, so the indent stays 130. With 250 px
        // the result is 63, which is raised to the icon's end of 101.
        const int indent = std::max(kIconEnd, std::min(kTextIndent, kColumnWidth - kScrollBarWidth - textWidth));
        if (indent != kTextIndent)
            // Scoped to the button: the group icon is a child and keeps its place.
            b->setStyleSheet((own.isEmpty() ? QString() : QStringLiteral("QPushButton{%1}").arg(own))
                             + QStringLiteral("QPushButton{padding-left:%1px;}").arg(indent));
        refitCaption(b);
        return false;
    }
};

} // namespace

BVerticalTabBar::BVerticalTabBar(QWidget* parent) : BWidget(parent)
{
    setStyleSheet(QStringLiteral("BVerticalTabBar{background-color:#ffffff;border-width:0px 1px 0px 0px;"
                                 "border-style:solid;border-color:#d3d3d3;}"));

    column = new QWidget;
    column->setFixedWidth(kColumnWidth);
    column->setStyleSheet(QStringLiteral(
        "QPushButton{background-color:#ffffff;border-width:1px 0px 1px 0px;border-style:solid;"
        "border-color:#d3d3d3;color:#656263;font-size:22px;text-align:left;padding:0px 0px 0px 130px;}"
        "QPushButton:checked{background-color:#656263;color:#ffffff;}"));
    columnLayout_ = new QVBoxLayout(column);
    columnLayout_->setSpacing(0);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    // The stretch stays last, so the buttons sit at the top; every insertion goes in before it.
    columnLayout_->addStretch();

    auto* scroll = new QScrollArea(this);
    scroll->setFixedWidth(355);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollBar:vertical {width:40px;}"));
    scroll->setWidget(column);

    titleLabel = new QLabel(this);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setFixedHeight(80);
    titleLabel->setStyleSheet(QStringLiteral("font-size:22px;color:#656263;background-color:#f4f4f4;"
                                             "border-width:0px 1px 1px 0px;border-style:solid;"
                                             "border-color:#d3d3d3;"));
    exitButton_ = new QPushButton(LanStr(590), this);
    exitButton_->setFixedSize(200, 80);
    exitButton_->setStyleSheet(
        QStringLiteral("background-color:#f4f4f4;border-color:#d3d3d3;color:#656263;font-size:22px;"));
    // The exit is announced on press, not on release.
    connect(exitButton_, &QPushButton::pressed, this, &BVerticalTabBar::systemExit);

    auto* titleLine = new QHBoxLayout;
    titleLine->addWidget(titleLabel);
    titleLine->addWidget(exitButton_);
    stack = new QStackedLayout;
    auto* right = new QVBoxLayout;
    right->addLayout(titleLine);
    right->addLayout(stack);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(scroll);
    root->addLayout(right);
}

void BVerticalTabBar::addWidgetGroup(QPixmap& icon, QVector<QString> newNames, QVector<QWidget*> newPages)
{
    // A group with mismatched or empty lists is ignored whole.
    if (newNames.size() != newPages.size() || newNames.isEmpty())
        return;
    const bool wasEmpty = buttons.isEmpty();
    for (int i = 0; i < newNames.size(); ++i) {
        auto* b = new QPushButton(newNames[i], column);
        // Each earlier group left one spacer, so groupCount + buttons.size() is the place right
        // after the last button. For example, after one group of three, the next button goes to
        // index 4.
        columnLayout_->insertWidget(groupCount + buttons.size(), b);
        b->setCheckable(true);
        // Auto-exclusive among the buttons in the column: checking one unchecks the one checked
        // before.
        b->setAutoExclusive(true);
        connect(b, &QPushButton::pressed, this, &BVerticalTabBar::tabBtnPressed);
        b->setFixedHeight(80);
        if (i == 0) {
            auto* l = new QHBoxLayout(b);
            l->addSpacing(45);
            auto* iconLabel = new QLabel(b);
            const QPixmap plain = icon.scaledToWidth(46, Qt::SmoothTransformation);
            // The selected tab is dark: its icon is drawn light there, its
            // light details (a lens, a page) left open to the dark.
            QImage lit = plain.toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < lit.height(); ++y) {
                auto* px = reinterpret_cast<QRgb*>(lit.scanLine(y));
                for (int x = 0; x < lit.width(); ++x) {
                    // The icon's darkness becomes the light icon's opacity: an opaque black pixel
                    // turns opaque white, a white one turns transparent, and a mid grey of 128
                    // gets an alpha of about 127.
                    const int alpha = qAlpha(px[x]) * (255 - qGray(px[x])) / 255;
                    px[x] = qRgba(255, 255, 255, alpha);
                }
            }
            const QPixmap light = QPixmap::fromImage(lit);
            iconLabel->setPixmap(plain);
            connect(b, &QAbstractButton::toggled, iconLabel,
                    [iconLabel, plain, light](bool on) { iconLabel->setPixmap(on ? light : plain); });
            l->addWidget(iconLabel);
        } else {
            // Buttons after the first draw only their bottom border, so neighbours do not double
            // the line between them.
            b->setStyleSheet(QStringLiteral("border-width:0px 0px 1px 0px;"));
        }
        // The sheet is saved before TabFitter changes it; the fitter starts from this saved sheet
        // each time.
        b->setProperty("tabOwnSheet", b->styleSheet());
        // The filter is the button's child and is deleted with it.
        b->installEventFilter(new TabFitter(b));
        buttons.append(b);
        newPages[i]->setParent(this);
        stack->addWidget(newPages[i]);
    }
    names += newNames;
    pages += newPages;
    // The 30-px gap goes after the group's last button, before the trailing stretch.
    columnLayout_->insertSpacing(groupCount + buttons.size(), 30);
    ++groupCount;
    column->adjustSize();
    // Only the first group selects a tab: its first button, name and page.
    if (wasEmpty) {
        buttons.first()->setChecked(true);
        titleLabel->setText(names.first());
        stack->setCurrentIndex(0);
    }
}

int BVerticalTabBar::currentPage() const { return stack->currentIndex(); }

void BVerticalTabBar::setCurrentPage(int index)
{
    if (index >= 0 && index < stack->count())
        stack->setCurrentIndex(index);
}

QString BVerticalTabBar::titleText() const { return titleLabel->text(); }

void BVerticalTabBar::tabBtnPressed()
{
    // A sender that is not one of the tab buttons is ignored.
    const int c = buttons.indexOf(qobject_cast<QPushButton*>(sender()));
    if (c < 0)
        return;
    titleLabel->setText(names[c]);
    // The announcements follow the tab texts, not their positions.
    if (names[c] == LanStr(575))
        emit recordshow();
    if (names[c] == LanStr(576))
        emit Memorandum();
    if (names[c] == LanStr(431))
        emit DeviPara();
    // The page index equals the button index, because pages are added to the stack in the same
    // order as the buttons.
    stack->setCurrentIndex(c);
}

void BVerticalTabBar::systemExit() { emit Exitsetup(); }
