/*
 * Backs the camera function page. A fixed table maps fifteen caption rows to record fields;
 * LoadCameraFunctions turns each field into a tick, and StoreCameraFunctions writes the ticks back
 * as 1 or 0. The widget builds a caption and a box per entry in two columns, fills them from the
 * edit copy in WizardParaInit, and in accept stores them and sets the detail box to the stored
 * result. On each show it hides every switch unless the window's factoryShown callback returns
 * true, showing an explanatory note in their place.
 */
#include "settings/camerafunctionswidget.h"

#include "cameradriver/cameraglobals.h"
#include "params/lanstr.h"
#include "params/wizardpara.h"
#include "widgets/edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

namespace camerafunctions {

const std::vector<pagekit::SwitchField>& Switches()
{
    static const std::vector<pagekit::SwitchField> table = {
        {388, PAGE_FIELD(auto_shading)},
        {270, PAGE_FIELD(enable_color_camera)},
        {519, PAGE_FIELD(use_external_trigger)},
        {196, PAGE_FIELD(enable_defect_detect)},
        {198, PAGE_FIELD(enable_ignore_area)},
        {390, PAGE_FIELD(enable_black_area)},
        {397, PAGE_FIELD(enable_similarity)},
        {583, PAGE_FIELD(enable_direction_check)},
        {337, PAGE_FIELD(prohibit_optimize)},
        {271, PAGE_FIELD(enable_gray_channel)},
        {200, PAGE_FIELD(enable_display_detail)},
        {197, PAGE_FIELD(enable_spot_detect)},
        {199, PAGE_FIELD(enable_manual_edit)},
        {391, PAGE_FIELD(enable_white_area)},
        {520, PAGE_FIELD(enable_white_num)},
    };
    return table;
}

} // namespace camerafunctions

using camerafunctions::Switches;

CameraFunctionsValues LoadCameraFunctions(const WizardPara& p)
{
    CameraFunctionsValues v;
    for (const pagekit::SwitchField& s : Switches())
        v.push_back(s.field(const_cast<WizardPara&>(p)) != 0);
    return v;
}

bool StoreCameraFunctions(const CameraFunctionsValues& v, WizardPara& p)
{
    const std::vector<pagekit::SwitchField>& t = Switches();
    // Only the overlap of the table and the values is written; any extra fields keep their stored
    // values.
    for (size_t i = 0; i < t.size() && i < v.size(); ++i)
        t[i].field(p) = v[i] ? 1 : 0;
    // Applied after the loop, so it overrides an unticked detail box. With spot ticked and detail
    // unticked, detail is still stored as 1.
    if (p.enable_spot_detect || p.enable_black_area || p.enable_white_area || p.enable_white_num
        || p.enable_direction_check)
        p.enable_display_detail = 1;
    return p.enable_display_detail != 0;
}

CameraFunctionsWidget::CameraFunctionsWidget(QWidget* parent) : BWidget(parent)
{
    setStyleSheet(QString::fromLatin1(pagekit::kPageStyle));
    auto* root = new QHBoxLayout(this);
    root->setSpacing(20);
    root->setContentsMargins(100, 50, 100, 50);
    QVBoxLayout* columns[2] = {new QVBoxLayout, new QVBoxLayout};
    const std::vector<pagekit::SwitchField>& t = Switches();
    for (size_t i = 0; i < t.size(); ++i) {
        auto* caption = new QLabel(LanStr(t[i].captionRow), this);
        auto* box = new CheckBox(this);
        auto* line = new QHBoxLayout;
        line->addWidget(caption);
        line->addWidget(box);
        // Indices 0 to 7 fill the left column, 8 to 14 the right.
        columns[i < 8 ? 0 : 1]->addLayout(line);
        captions.push_back(caption);
        boxes.push_back(box);
    }
    for (QVBoxLayout* c : columns) {
        c->addStretch();
        root->addLayout(c);
    }
    hiddenNote = new QLabel(this);
    hiddenNote->setAlignment(Qt::AlignCenter);
    hiddenNote->setWordWrap(true);
    hiddenNote->setObjectName(QStringLiteral("hiddenNote"));
    hiddenNote->setStyleSheet(QStringLiteral("QLabel#hiddenNote{font-size:26px;color:#1f3f8d;}"));
    hiddenNote->hide();
    root->addWidget(hiddenNote, 1);
}

void CameraFunctionsWidget::WizardParaInit()
{
    const CameraFunctionsValues v = LoadCameraFunctions(*gpWParaBak);
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setValue(v[i]);
}

CameraFunctionsValues CameraFunctionsWidget::values() const
{
    CameraFunctionsValues v;
    for (CheckBox* b : boxes)
        v.push_back(b->value() != 0);
    return v;
}

void CameraFunctionsWidget::accept()
{
    // Re-ticks the detail box when the store forced it on, so the page matches the record.
    boxes[camerafunctions::kDisplayDetail]->setValue(StoreCameraFunctions(values(), *gpWParaBak));
}

void CameraFunctionsWidget::showEvent(QShowEvent* event)
{
    // An unset callback counts as not shown.
    const bool shown = factoryShown && factoryShown();
    for (QWidget* w : boxes)
        w->setVisible(shown);
    for (QWidget* w : captions)
        w->setVisible(shown);
    QStringList why;
    if (gCameraID == kCameraNone)
        why << LanStr(kRowNoCamera);
    // The factory note is always present; when there is no camera, the no-camera note comes before
    // it, separated by a blank line.
    why << LanStr(kRowFactorySwitches);
    hiddenNote->setText(why.join(QStringLiteral("\n\n")));
    hiddenNote->setVisible(!shown);
    // Rows shown just now take their places before the first paint.
    layout()->activate();
    BWidget::showEvent(event);
}
