#include "core/proration.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

using tolvan::Currency;

TEST(ProrateAmountTest, Cases) {
  const TDateTime endOfJune = EncodeDate(2024, 6, 30);
  const TDateTime endOfMay = EncodeDate(2024, 5, 31);
  struct Case {
    TDateTime join, leave, payrollDate;
    const char* name;
    int32_t worked;
    const char* amount;
    const char* text;
  };
  const Case cases[] = {
      {EncodeDate(2024, 6, 21), 0, endOfJune, "basic", 10, "333.33",
       "Prorated: Days Worked/Days In Month x Basic = 10/30 x 1,000.00"},
      {EncodeDate(2024, 6, 1), 0, endOfJune, "basic", 30, "1000", ""},
      {EncodeDate(2015, 1, 1), EncodeDate(2024, 5, 10), endOfMay, "allow", 10, "322.58",
       "Prorated: Days Worked/Days In Month x Allowance = 10/31 x 1,000.00"},
      // Joined and left in the month.
      {EncodeDate(2024, 5, 5), EncodeDate(2024, 5, 14), endOfMay, "basic", 10, "322.58",
       "Prorated: Days Worked/Days In Month x Basic = 10/31 x 1,000.00"},
      // A leave date in another month changes nothing for a long-standing employee.
      {EncodeDate(2015, 1, 1), EncodeDate(2024, 7, 1), endOfMay, "basic", 31, "1000", ""},
      // Nor does it hide the join date: a resignation already entered for a
      // later month, or an old leave date of a rehired employee, still pays
      // from the day joined.
      {EncodeDate(2024, 5, 21), EncodeDate(2024, 7, 1), endOfMay, "basic", 11, "354.84",
       "Prorated: Days Worked/Days In Month x Basic = 11/31 x 1,000.00"},
      {EncodeDate(2024, 5, 21), EncodeDate(2023, 3, 31), endOfMay, "basic", 11, "354.84",
       "Prorated: Days Worked/Days In Month x Basic = 11/31 x 1,000.00"},
      // The same month of another year is not the payroll's month, for the
      // join date as for the leave date.
      {EncodeDate(2023, 5, 21), 0, endOfMay, "basic", 31, "1000", ""},
      {EncodeDate(2015, 1, 1), EncodeDate(2023, 5, 10), endOfMay, "basic", 31, "1000", ""},
      // A leave date before the join date pays nothing, not a negative amount.
      {EncodeDate(2024, 5, 20), EncodeDate(2024, 5, 10), endOfMay, "basic", 0, "0",
       "Prorated: Days Worked/Days In Month x Basic = 0/31 x 1,000.00"},
  };
  for (const Case& c : cases) {
    const TProration p = ProrateAmount(c.name, Currency(1000), c.join, c.leave, c.payrollDate);
    EXPECT_EQ(p.daysWorked, c.worked) << c.text;
    EXPECT_EQ(p.amount, Currency::Parse(c.amount)) << c.text;
    EXPECT_EQ(p.explanation, c.text);
  }
}

TEST(ProrateAmountTest, HalfSenRoundsAwayFromZero) {
  // 0.15 x 1 / 2 days is 0.075 exactly.
  const TDateTime end = EncodeDate(2024, 6, 2);  // a payroll date on day 2
  EXPECT_EQ(ProrateAmount("basic", Currency::Parse("0.15"), end, 0, end).amount,
            Currency::Parse("0.08"));
}

TEST(ProrateAmountTest, StoresTheTextInTheGlobals) {
  TGlobals globals(0);
  const TDateTime end = EncodeDate(2024, 6, 30);
  ProrateAmount("allow", Currency(300), EncodeDate(2024, 6, 16), 0, end, globals);
  EXPECT_EQ(globals.gProrateAllowText,
            "Prorated: Days Worked/Days In Month x Allowance = 15/30 x 300.00");
  EXPECT_EQ(globals.gProrateBasicText, "");
  ProrateAmount("basic", Currency(300), EncodeDate(2020, 6, 16), 0, end, globals);
  EXPECT_EQ(globals.gProrateBasicText, "");  // a full month leaves the text alone
}

TEST(GetEmployeeRateTest, ByPayMethod) {
  TEmployeeRates rates{"DAILY", Currency(1), Currency(2), Currency(3), Currency(4)};
  EXPECT_EQ(GetEmployeeRate(rates), Currency(2));
  rates.ums = "UNIT";
  EXPECT_EQ(GetEmployeeRate(rates), Currency(1));
  rates.ums = "HOURLY";
  EXPECT_EQ(GetEmployeeRate(rates), Currency(3));
  rates.ums = "monthly";
  EXPECT_EQ(GetEmployeeRate(rates), Currency(4));
}

}  // namespace
}  // namespace lumen
