// The folder's forms are opened by their class names once registered, so
// the main window enables the items that open them.
#include "hr/forms/hrforms.h"

#include <gtest/gtest.h>

#include <string>

#include "core/mainlogic.h"
#include "ui/forms.h"

namespace {

TEST(HrForms, RegisterTheirClassNames) {
  lumen::RegisterHrForms();
  for (const char* name :
       {"TfrmEmpbrow", "TfrmEmpdet", "TfrmRacedet", "TfrmInctyped", "TfrmTodod", "TfrmLeaveadv",
        "TfrmLeavedet", "TfrmDelrange", "TfrmRecalclve", "TfrmClaim", "TfrmClmdet", "TfrmMainplan",
        "TfrmDeleplanner", "TfrmViewsrc", "TfrmClmtype", "TfrmClmtyped", "TfrmClmempd"})
    EXPECT_TRUE(lumen::ui::FormClassRegistered(name)) << name;
}

TEST(HrForms, TheLeaveAndAdvanceItemsOpenTheBrowserWithTheirMode) {
  lumen::RegisterHrForms();
  const struct {
    const char* Item;
    const char* Button;
    int Tag;
  } items[] = {{"mnuAdv", "spdAdv", 500000}, {"mnuLeave", "spdLeave", 600000}};
  for (const auto& item : items) {
    for (const char* name : {item.Item, item.Button}) {
      const lumen::TMenuItemDef* def = lumen::FindMenuItem(name);
      ASSERT_NE(def, nullptr) << name;
      EXPECT_EQ(std::string(def->className), "TfrmLeaveadv") << name;
      EXPECT_EQ(def->tag, item.Tag) << name;
      EXPECT_EQ(def->code, item.Tag) << name;
      // The dashboard, with its "Today's Leave" tile, is rebuilt after it.
      EXPECT_EQ(def->rule, lumen::TMenuRule::Dashboard) << name;
      EXPECT_TRUE(lumen::ui::FormClassRegistered(def->className)) << name;
    }
  }
}

TEST(HrForms, ManageClaimsAndTheClaimsButtonOpenTheClaimsBrowser) {
  lumen::RegisterHrForms();
  for (const char* name : {"mnuClm", "spdClm"}) {
    const lumen::TMenuItemDef* def = lumen::FindMenuItem(name);
    ASSERT_NE(def, nullptr) << name;
    EXPECT_EQ(std::string(def->className), "TfrmClaim") << name;
    EXPECT_EQ(def->code, 600200) << name;
    EXPECT_TRUE(lumen::ui::FormClassRegistered(def->className)) << name;
  }
}

TEST(HrForms, ManageClaimTypesOpensTheClaimTypesBrowser) {
  lumen::RegisterHrForms();
  const lumen::TMenuItemDef* def = lumen::FindMenuItem("mnuClmtype");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(std::string(def->className), "TfrmClmtype");
  EXPECT_EQ(def->code, 600100);
  // The main window enables an item whose form is registered.
  EXPECT_TRUE(lumen::ui::FormClassRegistered(def->className));
}

}  // namespace
