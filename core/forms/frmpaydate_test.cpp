// The payroll date dialog: whatever date is typed, the end of its month is
// saved, also when Save is pressed by its accelerator straight after typing;
// Cancel changes nothing.
#include <gtest/gtest.h>

#include "core/coredata_fixture.h"
#include "core/datehelpers.h"
#include "core/forms/frmpaydate.h"
#include "ui/testing/driver.h"

namespace lumen {
namespace {

using ui::testing::TDriver;

// One row of the case table: what is typed, how Save is reached, and the date that must end up in
// gPayrollDate.
struct TDateCase {
  const char* Name;
  const char* Typed;   // "": the field emptied
  bool ByAccelerator;  // Alt+V straight after typing, else Tab then a click
  double Saved;
};

// Fixes both today and the starting payroll date, so the expected dates do not depend on the real
// clock.
class PayrollDate : public ::testing::TestWithParam<TDateCase> {
 protected:
  void SetUp() override {
    InitializeGlobals(std::make_unique<TFixedEnvironment>());  // today 05/03/2024
    Globals().gPayrollDate = EncodeDate(2024, 1, 31);
  }
  void TearDown() override {
    // Dropped here rather than with the fixture, so that the driver is gone before the globals
    // are.
    Driver.reset();
    FinalizeGlobals();
  }
  std::unique_ptr<TDriver> Driver = std::make_unique<TDriver>();
};

TEST_P(PayrollDate, SavesTheEndOfTheMonthTyped) {
  const TDateCase& c = GetParam();
  TfrmPaydate form;
  Driver->Show(form);
  EXPECT_EQ(form.staCurrdate->text(), "31/01/2024");
  EXPECT_EQ(form.datPaydate->Date(), EncodeDate(2024, 3, 31));
  Driver->Clear(form.datPaydate);
  if (*c.Typed != 0) Driver->Type(form.datPaydate, c.Typed);
  if (c.ByAccelerator) {
    // Alt+V is the mnemonic of "Sa&ve". The test does not leave the field first, so 15/06/2024
    // must still be saved as 30/06/2024.
    Driver->Key(form.datPaydate, Qt::Key_V, Qt::AltModifier);
  } else {
    Driver->Leave(form.datPaydate);
    Driver->Screenshot(&form, QString("date left: ") + c.Name);
    // The picker itself must show the month's end before Save is clicked.
    EXPECT_EQ(form.datPaydate->Date(), c.Saved);
    Driver->Click(form.cmdOK);
  }
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Globals().gPayrollDate, c.Saved);
}

// "1/2/24" checks day-before-month order, the two-digit year and the leap year together: 1
// February 2024 gives 29/02/2024. The emptied field falls back to the fixed today and gives
// 31/03/2024.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayrollDate,
    ::testing::Values(TDateCase{"MidMonth", "15/03/2024", false, EncodeDate(2024, 3, 31)},
                      TDateCase{"LeapFebruary", "1/2/24", false, EncodeDate(2024, 2, 29)},
                      TDateCase{"Emptied", "", false, EncodeDate(2024, 3, 31)},
                      TDateCase{"SavedByAccelerator", "15/06/2024", true, EncodeDate(2024, 6, 30)}),
    [](const auto& info) { return std::string(info.param.Name); });

// Runs once, outside the case table, so it must not call GetParam().
TEST_F(PayrollDate, CancelKeepsTheDateAndTheEnterTagAsksForIt) {
  TfrmPaydate form;
  form.SetTag(TfrmPaydate::kEnterTag);
  Driver->Show(form);
  Driver->Screenshot(&form, "opened");
  EXPECT_EQ(form.windowTitle(), "Enter Payroll Date");
  Driver->Type(form.datPaydate, "15/05/2024");
  Driver->Click(form.cmdCancel);
  EXPECT_EQ(Globals().gPayrollDate, EncodeDate(2024, 1, 31));
}

}  // namespace
}  // namespace lumen
