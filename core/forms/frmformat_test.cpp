// The report designer's access code: only the exact code, letter case
// included, grants access; Escape grants nothing, even after an earlier
// grant.
#include <gtest/gtest.h>

#include "core/coredata_fixture.h"
#include "core/forms/frmformat.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ui::testing::TDriver;

struct TCodeCase {
  const char* Name;
  const char* Typed;
  bool Escape;  // Escape in place of Enter
  bool Granted;
};

// gtest builds a fresh fixture for each case, so no case sees the flag that an earlier one left
// behind.
class ReportFormatAccess : public ::testing::TestWithParam<TCodeCase> {
 protected:
  void SetUp() override {
    InitializeGlobals(std::make_unique<TFixedEnvironment>());
    // Starting from true gives the refusals their meaning: a form that merely left the flag alone
    // would fail them.
    Globals().gReportFormatAccess = true;  // granted the time before
  }
  void TearDown() override {
    // The driver is let go by hand because gtest destroys the fixture's members after TearDown,
    // which would be after FinalizeGlobals.
    Driver.reset();
    FinalizeGlobals();
  }
  std::unique_ptr<TDriver> Driver = std::make_unique<TDriver>();
};

TEST_P(ReportFormatAccess, GrantsOnlyTheExactCode) {
  const TCodeCase& c = GetParam();
  TfrmFormat form;
  Driver->Show(form);
  EXPECT_EQ(form.windowTitle(), "Report Format Access Control");
  EXPECT_TRUE(form.edtFormatpassword->hasFocus());
  Driver->Type(form.edtFormatpassword, c.Typed);
  // One asterisk for each typed character: the exact code gives six, the longer one with its
  // trailing space gives seven, and the empty case compares with an empty string.
  EXPECT_EQ(form.edtFormatpassword->displayText(), QString(qstrlen(c.Typed), '*'));
  Driver->Screenshot(&form, QString("typed: ") + c.Name);
  // The Escape case types the right code first, which shows that typing alone grants nothing.
  Driver->Key(form.edtFormatpassword, c.Escape ? Qt::Key_Escape : Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Globals().gReportFormatAccess, c.Granted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportFormatAccess,
                         ::testing::Values(TCodeCase{"Exact", "quilty", false, true},
                                           TCodeCase{"OtherCase", "Quilty", false, false},
                                           TCodeCase{"Longer", "quilty ", false, false},
                                           TCodeCase{"Empty", "", false, false},
                                           TCodeCase{"EscapeAfterTheCode", "quilty", true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace lumen
