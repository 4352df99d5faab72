// "Camera function": fifteen switches, the detail display the area and count
// methods force on, the factory switch that shows them, and what the page
// says while they are hidden.
#include "pagefixture.h"

#include "captions.h"
#include "cameradriver/cameraglobals.h"
#include "settings/advancefuncwidget.h"
#include "settings/camerafunctionswidget.h"
#include "widgets/edit.h"

#include <QLabel>

// Each case turns on one detection method, with every other method and the detail display off. It
// then checks three things. The plain load and store turn the detail display on only for the area
// and count methods, and StoreCameraFunctions returns true exactly then. The page, loaded and
// accepted, yields the same record. Its detail box shows that value. For "white area", stored
// detail 0 becomes 1 and the call returns true.
TEST_F(PageTest, CameraFunctionsForcesTheDetailDisplay)
{
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> stored;
        int32_t detail;
    };
    // Clearing the detail display as well means any 1 found after a store was set by the store,
    // not carried in from the factory record.
    auto methodsOnly = [](WizardPara& p) {
        p.enable_defect_detect = p.enable_spot_detect = p.enable_black_area = p.enable_white_area = 0;
        p.enable_white_num = p.enable_similarity = p.enable_direction_check = p.enable_ignore_area = 0;
        p.enable_display_detail = 0;
    };
    // Only defect detection alone and similarity with ignore area leave the operator's choice at
    // 0; every other case expects the display forced on.
    const std::vector<Case> cases = {
        {"defect only: the operator's choice", [&](WizardPara& p) { methodsOnly(p); p.enable_defect_detect = 1; }, 0},
        {"white area", [&](WizardPara& p) { methodsOnly(p); p.enable_white_area = 1; }, 1},
        {"spot", [&](WizardPara& p) { methodsOnly(p); p.enable_spot_detect = 1; }, 1},
        {"black area", [&](WizardPara& p) { methodsOnly(p); p.enable_black_area = 1; }, 1},
        {"white number", [&](WizardPara& p) { methodsOnly(p); p.enable_white_num = 1; }, 1},
        {"black spot count", [&](WizardPara& p) { methodsOnly(p); p.enable_direction_check = 1; }, 1},
        {"similarity and ignore area", [&](WizardPara& p) { methodsOnly(p); p.enable_similarity = p.enable_ignore_area = 1; }, 0},
    };
    // One page serves every case: WizardParaInit reloads its boxes from `edit` each time, so each
    // case checks a fresh load.
    CameraFunctionsWidget page;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardPara p = FactoryParams();
        c.stored(p);
        // `plain` starts as the same stored record as `edit`, so sameAs can only fail where the
        // page stores differently from the plain functions.
        WizardPara plain = p;
        EXPECT_EQ(StoreCameraFunctions(LoadCameraFunctions(p), plain), c.detail != 0);
        EXPECT_EQ(plain.enable_display_detail, c.detail);
        // The page path: the stored record goes into the shared working record, into the boxes,
        // and back out through accept.
        edit = p;
        page.WizardParaInit();
        page.accept();
        EXPECT_TRUE(edit.sameAs(plain));
        EXPECT_EQ(page.boxes[camerafunctions::kDisplayDetail]->isChecked(), c.detail != 0);
    }
}

// The page's switches are a factory page: they show only while the advanced page's factory box is
// ticked, even before anything is saved. Each switch field follows its own box, ticked and
// unticked.
TEST_F(PageTest, CameraFunctionsStoresEverySwitchAndShowsWithTheFactorySwitch)
{
    CameraFunctionsWidget page;
    AdvanceFuncWidget advanced;
    // Visibility is read from the advanced page's box at each show, not from the stored
    // factory_param, which stays 0 here.
    page.factoryShown = [&] { return advanced.factoryParamShown(); };
    for (const pagekit::SwitchField& s : camerafunctions::Switches())
        s.field(edit) = 0;
    edit.enable_defect_detect = 1;
    edit.factory_param = 0;
    page.WizardParaInit();
    advanced.WizardParaInit();
    page.show();
    EXPECT_FALSE(page.boxes[0]->isVisible()) << "a factory page";
    page.hide();
    advanced.boxes[advancefunctions::kFactory]->setChecked(true);
    page.show();
    EXPECT_TRUE(page.boxes[0]->isVisible()) << "shown before anything is saved";
    // The last of the captions, index 14, shows too, not just the first box.
    EXPECT_TRUE(page.captions[14]->isVisible());
    page.hide();

    // Every box is ticked and then every box is cleared. Each field must follow both ways, which
    // catches a box tied to the wrong field or a field stored from a fixed value. A failure names
    // the switch's captionRow.
    for (CheckBox* b : page.boxes)
        b->setChecked(true);
    page.accept();
    for (const pagekit::SwitchField& s : camerafunctions::Switches())
        EXPECT_EQ(s.field(edit), 1) << s.captionRow;
    for (CheckBox* b : page.boxes)
        b->setChecked(false);
    page.accept();
    for (const pagekit::SwitchField& s : camerafunctions::Switches())
        EXPECT_EQ(s.field(edit), 0) << s.captionRow;
}

// While its switches are hidden the page says why, and that no camera was
// found when none was, rather than staying blank; the switches shown, the
// note goes.
TEST_F(PageTest, CameraFunctionsSaysWhyItIsEmpty)
{
    // gCameraID and gLan are globals: the camera back-end is saved here and put back at the end,
    // and the language is reset to 1.
    const int backEnd = gCameraID;
    for (int lan : {0, 1, 2}) {
        // The no-camera sentence is expected only with kCameraNone; the factory-switch sentence is
        // expected with either back-end.
        for (int found : {kCameraNone, kCameraV4l2}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(lan).arg(found).toStdString());
            gLan = lan;
            gCameraID = found;
            // A fresh advanced page and page for each case, so the factory box ticked at the end
            // of one case does not reach the next.
            AdvanceFuncWidget advanced;
            advanced.WizardParaInit();
            CameraFunctionsWidget page;
            page.factoryShown = [&] { return advanced.factoryParamShown(); };
            // A fixed size, so clippedCaptions judges the note in every language against the same
            // area.
            page.resize(1725, 880);
            page.show();
            ASSERT_TRUE(page.hiddenNote->isVisible());
            const QString note = page.hiddenNote->text();
            EXPECT_TRUE(note.contains(LanStr(CameraFunctionsWidget::kRowFactorySwitches)));
            EXPECT_EQ(note.contains(LanStr(CameraFunctionsWidget::kRowNoCamera)), found == kCameraNone);
            EXPECT_TRUE(clippedCaptions(&page).isEmpty()) << clippedCaptions(&page).join(" | ").toStdString();
            // Only the empty page without a camera is saved as a picture, one per language: index
            // 0 as "zh", 1 as "en", 2 as "tw".
            if (found == kCameraNone)
                page.grab().save(QStringLiteral("%1/camera-functions-empty-%2.png")
                                     .arg(settingstest::shotDir(), lan == 0 ? "zh" : lan == 1 ? "en" : "tw"));
            page.hide();
            // With the factory box ticked, the next show hides the note and shows the switches.
            advanced.boxes[advancefunctions::kFactory]->setChecked(true);
            page.show();
            EXPECT_FALSE(page.hiddenNote->isVisible());
            EXPECT_TRUE(page.boxes[0]->isVisible());
        }
    }
    gCameraID = backEnd;
    gLan = 1;
}
