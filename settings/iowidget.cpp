/*
 * Builds a popup page for assigning inputs to detection lines, one row per line. Each IOCheckComBO
 * row shows a trigger list, one switch per step and a cut-mode list. A row does not change
 * anything itself: it emits its line index with the choice, and IOWidget applies that to its
 * MultiDetectModel and then refreshes every row from the model. Each refresh fills the widgets
 * with their signals blocked, so filling a list never feeds back into the model. The page loads
 * from gpWPara when it is built and writes to gpWParaBak on confirm.
 */
#include "settings/iowidget.h"

#include "params/lanstr.h"
#include "params/procedures.h"
#include "params/skin.h"
#include "params/wizardpara.h"
#include "settings/systemsettingwidget.h"
#include "widgets/basewidgets.h"
#include "widgets/edit.h"
#include "widgets/kitstyle.h"
#include "widgets/msgbox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

using namespace multidetect;

namespace {

// Eight step boxes, the trigger list and the cut mode fit the camera area
// side by side only when a box is narrower than the lists.
constexpr int kStepBoxWidth = 145;
constexpr int kListWidth = 200;
constexpr int kRowHeight = 50;

// The kit's wide combo padding and arrow cut the names off at the arrow: the
// text gets the room, and a smaller size where it still needs one.
void giveTextRoom(ComboBox* box, int arrow)
{
    // Appends to the box's existing style sheet, so the kit's other rules stay. The arrow width
    // goes into both the drop-down and the arrow rules: with 36 they are both 36px wide.
    box->setStyleSheet(box->styleSheet()
                       + QStringLiteral("QComboBox{padding:1px 2px 1px 10px;}QComboBox::drop-down{width:%1px;}"
                                        "QComboBox::down-arrow{width:%1px;}")
                             .arg(arrow));
    fitCaption(box);
}

// Only WindowText is set, so the palette changes just the caption colour. Rows use yellow for an
// open step and gray for a closed one.
QPalette captionPalette(const QColor& colour)
{
    QPalette pal;
    pal.setColor(QPalette::WindowText, colour);
    return pal;
}

} // namespace

// ---- one line -------------------------------------------------------------------

IOCheckComBO::IOCheckComBO(IOWidget* owner_, const QString& title, int boxes, int choice)
    : QWidget(owner_), owner(owner_), choiceIndex(choice)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // With a fixed size the row is as wide as its fixed parts. With no title and eight boxes that
    // is 200 + 8·145 + 200 + 9·10 = 1650, which fits the 1725-wide page at x 30.
    row->setSizeConstraint(QLayout::SetFixedSize);
    const QFont listFont = kitFont(QStringLiteral("wqy-microhei"), 28);
    // IOWidget passes an empty title, so its rows have no label and start with the trigger list.
    if (!title.isEmpty()) {
        titleLabel = new QLabel(title, this);
        titleLabel->setFixedSize(kListWidth, kRowHeight);
        titleLabel->setAlignment(Qt::AlignVCenter);
        titleLabel->setFont(listFont);
        titleLabel->setPalette(captionPalette(Qt::yellow));
        row->addWidget(titleLabel);
    }
    triggerBox = new ComboBox(this);
    triggerBox->setFixedSize(kListWidth, kRowHeight);
    triggerBox->setFont(listFont);
    triggerBox->setItemHeight(kRowHeight);
    giveTextRoom(triggerBox, 36);
    row->addWidget(triggerBox);
    for (int k = 0; k < boxes && k < kSteps; ++k) {
        stepBoxes[k] = new CheckBox(this, InName(0));
        stepBoxes[k]->setFixedSize(kStepBoxWidth, kRowHeight);
        // A smaller switch than the kit's leaves the output's name its room.
        stepBoxes[k]->setStyleSheet(QStringLiteral("QCheckBox::indicator{width:60px;height:32px;}"));
        fitCaption(stepBoxes[k]);
        row->addWidget(stepBoxes[k]);
        // The model decides what a touch does; the box only reports it.
        connect(stepBoxes[k], &QCheckBox::clicked, this, [this, k] { emit clickeCheckBox(choiceIndex, k); });
    }
    cutModeBox = new ComboBox(this);
    cutModeBox->setFixedSize(kListWidth, kRowHeight);
    cutModeBox->setFont(listFont);
    cutModeBox->setItemHeight(kRowHeight);
    giveTextRoom(cutModeBox, 36);
    cutModeBox->addItems({LanStr(474), LanStr(475), LanStr(523)});
    row->addWidget(cutModeBox);

    // These are connected after addItems, so filling the cut-mode list in the constructor emits no
    // changeCutMode.
    connect(triggerBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOCheckComBO::SlotChangeTrigin);
    connect(cutModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IOCheckComBO::SlotChangeCutMode);
}

void IOCheckComBO::SlotChangeTrigin(int index)
{
    // Index -1 comes from an emptied list and is ignored. Otherwise the list position is turned
    // back into a slot: with base 2, index 1 gives slot 3.
    if (index >= 0)
        emit changeTrigin(choiceIndex, triggerBase_ + index);
}

void IOCheckComBO::SlotChangeCutMode(int index)
{
    if (index >= 0)
        emit changeCutMode(choiceIndex, index);
}

// k must lie in 0..kSteps-1; a box that was never made reads as unticked.
bool IOCheckComBO::getCheckComboStatus(int k) const { return stepBoxes[k] && stepBoxes[k]->isChecked(); }

void IOCheckComBO::refresh(const MultiDetectModel& m)
{
    const int n = m.stepCount();
    const int r = choiceIndex;
    {
        // Blocking signals keeps clear, addItem and setCurrentIndex from emitting changeTrigin
        // back into the model.
        const QSignalBlocker block(triggerBox);
        triggerBox->clear();
        triggerBase_ = m.triggerBase(r);
        // Lists the slots from the base up to the step count. With base 2 and five steps it lists
        // slots 2, 3 and 4.
        for (int slot = triggerBase_; slot < n; ++slot)
            triggerBox->addItem(m.inputName(slot));
        // The current trigger is still shown when the list would be empty, and std::max clamps its
        // index to 0.
        if (triggerBox->count() == 0) // the line sits past the last slot
            triggerBox->addItem(m.inputName(m.trigger(r)));
        triggerBox->setCurrentIndex(std::max(0, m.trigger(r) - triggerBase_));
    }
    for (int k = 0; k < kSteps; ++k) {
        CheckBox* box = stepBoxes[k];
        if (!box)
            continue;
        const QSignalBlocker block(box);
        box->setVisible(k < n);
        // QCheckBox ignores setChecked while not checkable, so the box is made checkable first.
        // That way a closed step still shows its ticked state before checkability is set from
        // isOpen.
        box->setCheckable(true);
        box->setChecked(m.ticked(r, k));
        box->setCheckable(m.isOpen(r, k));
        box->setPalette(captionPalette(m.isOpen(r, k) ? Qt::yellow : Qt::gray));
        if (k < n)
            box->setText(m.stepName(k));
    }
    {
        const QSignalBlocker block(cutModeBox);
        cutModeBox->setCurrentIndex(m.cutMode(r));
    }
    update();
}

// ---- the page ----------------------------------------------------------------------

IOWidget::IOWidget(SystemSettingWidget* parent) : QWidget(parent), ownerWindow(parent)
{
    // As a Qt::Popup, the page closes when the user clicks outside it.
    setWindowFlags(Qt::Popup | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    setGeometry(0, 98, 1725, 982);

    if (gpWPara)
        model.loadNames(*gpWPara);

    stepCountBox = new ComboBox(this);
    stepCountBox->setGeometry(40, 30, 150, 40);
    stepCountBox->setFont(kitFont(QStringLiteral("wqy-microhei"), 32));
    stepCountBox->setItemHeight(40);
    giveTextRoom(stepCountBox, 30);
    // Rows are 70 apart, a 50-high row plus a 20 gap. The step-count list gets kLines-1 entries,
    // and entry i stands for i + kMinSteps steps.
    for (int r = 0; r < kLines; ++r) {
        choiceRows[r] = new IOCheckComBO(this, QString(), kSteps, r);
        choiceRows[r]->move(30, 100 + 70 * r);
        if (r < kLines - 1)
            stepCountBox->addItem(LanStr(501 + r));
        connect(choiceRows[r], &IOCheckComBO::clickeCheckBox, this, &IOWidget::SlotClickCheckBox);
        connect(choiceRows[r], &IOCheckComBO::changeTrigin, this, &IOWidget::SlotChangeTrigin);
        connect(choiceRows[r], &IOCheckComBO::changeCutMode, this, &IOWidget::SlotChangeCutMode);
    }
    // This is set before the list is connected, so no refresh runs yet. The first refresh comes
    // from loadFrom.
    stepCountBox->setCurrentIndex(kSteps - kMinSteps);

    confirmButton = new ColorButton(LanStr(121), this, 3);
    // Both wholly inside the camera area.
    confirmButton->setGeometry(1500, 855, 200, 75);
    resetButton = new ColorButton(LanStr(497), this, 3);
    resetButton->setGeometry(1270, 855, 200, 75);
    connect(confirmButton, &QPushButton::clicked, this, &IOWidget::accept);
    connect(resetButton, &QPushButton::clicked, this, &IOWidget::reset);
    connect(stepCountBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IOWidget::SlotChangeDetectNum);

    initIOWidget();
}

void IOWidget::initIOWidget()
{
    // Without gpWPara no refresh runs here, and the rows keep their constructed state.
    if (gpWPara)
        loadFrom(*gpWPara);
    hide();
}

void IOWidget::loadFrom(const WizardPara& p)
{
    model.load(p);
    {
        const QSignalBlocker block(stepCountBox);
        stepCountBox->setCurrentIndex(model.stepCount() - kMinSteps);
    }
    // The signal was blocked and the slot is called directly. This way exactly one refresh runs
    // even when the index did not change, in which case the list would emit nothing.
    SlotChangeDetectNum(model.stepCount() - kMinSteps);
}

void IOWidget::refresh()
{
    const int n = model.stepCount();
    for (int r = 0; r < kLines; ++r) {
        // Only the first n rows are shown, one per step.
        choiceRows[r]->setVisible(r < n);
        choiceRows[r]->refresh(model);
    }
    update();
}

void IOWidget::SlotChangeDetectNum(int index)
{
    if (index < 0)
        return;
    model.setStepCount(index + kMinSteps);
    refresh();
}

void IOWidget::SlotClickCheckBox(int choice, int step)
{
    model.click(choice, step);
    // Every row is refreshed because the model, not the switch, decides the result of a touch.
    refresh();
}

void IOWidget::SlotChangeTrigin(int choice, int slot)
{
    model.chooseTrigger(choice, slot);
    refresh();
}

// No refresh follows; the list already shows the chosen mode.
void IOWidget::SlotChangeCutMode(int choice, int mode) { model.setCutMode(choice, mode); }

void IOWidget::ResetIOName() { refresh(); }

void IOWidget::reset()
{
    model.reset();
    refresh();
}

void IOWidget::accept()
{
    if (!gpWParaBak)
        return;
    // When the store fails, the page stays open with a warning, and nothing is hidden or switched.
    if (!model.store(*gpWParaBak)) {
        showWarnBox(LanStr(512));
        return;
    }
    hide();
    if (!ownerWindow)
        return;
    // The text is set only when both the live and the backup parameters use the multi-detect
    // procedure. Its argument is picked by step count: four steps use text 480.
    if (gpWPara && gpWPara->procedure == ProcMultiDetect && gpWParaBak->procedure == ProcMultiDetect)
        ownerWindow->ResetReCheck1Text(LanStr(511).arg(LanStr(476 + model.stepCount())));
    ownerWindow->DoChangePage();
    ownerWindow->changeWidget(9);
}

void IOWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The logo is stretched over the whole page as a background. The title is drawn in a 300-wide
    // box at (width − 300)/2, which is x 712 for the 1725-wide page.
    if (gpPixmapLogo && !gpPixmapLogo->isNull())
        painter.drawPixmap(rect(), *gpPixmapLogo);
    painter.setPen(QColor(0, 255, 255));
    painter.setFont(kitFont(QStringLiteral("wqy-microhei"), 35));
    painter.drawText(QRect((width() - 300) / 2, 20, 300, 50), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                     LanStr(499));
}

// Shows the page over the camera area (the "Custom IO" button).
void SystemSettingWidget::SlotShowIOWidget()
{
    // Without the page nothing happens; raise puts it above its siblings.
    if (!multiDetectIO)
        return;
    multiDetectIO->show();
    multiDetectIO->raise();
}
