// The folder's forms are opened by their class names once registered.
#include "hr/forms/hrforms.h"

#include <gtest/gtest.h>

#include "ui/forms.h"

namespace {

TEST(HrForms, RegisterTheirClassNames) {
  lumen::RegisterHrForms();
  for (const char* name : {"TfrmEmpbrow", "TfrmEmpdet", "TfrmRacedet", "TfrmInctyped", "TfrmTodod",
                           "TfrmLeaveadv", "TfrmLeavedet", "TfrmDelrange", "TfrmRecalclve"})
    EXPECT_TRUE(lumen::ui::FormClassRegistered(name)) << name;
}

}  // namespace
