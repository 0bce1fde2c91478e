// The employee rules over values: the date marks, the age on the birth
// date, the loan instalments, the CP38 follow-ups and the save refusals, as
// tables of cases with the exact texts.
#include "hr/employeerules.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

// A fixed day keeps the age cases independent of the clock; with it, the latest birth date that
// passes is 5 March 2008.
const TDateTime kToday = EncodeDate(2024, 3, 5);

// One row of the date table: the date being left, the four dates the check reads and the exact
// text expected, "" for a pass. Name becomes part of the test's name, so it must be unique and
// hold only letters and digits.
struct TDateCase {
  const char* Name;
  TDateField Field;
  TEmployeeDates Dates;
  const char* Message;
};

// Adds nothing to the base; it only ties the parameter type to the tests.
class DateMarks : public ::testing::TestWithParam<TDateCase> {};

TEST_P(DateMarks, GiveTheirTexts) {
  // The function returns a std::string, so this compares the characters with the literal and not
  // two pointers.
  EXPECT_EQ(DateFieldMessage(GetParam().Field, GetParam().Dates), GetParam().Message);
}

// d0 < d1 < d2. Most rows take d0 as the birth date, and a row breaks a rule by putting d2 where
// the earlier date belongs.
const TDateTime d1 = EncodeDate(2020, 1, 1), d2 = EncodeDate(2021, 6, 30),
                d0 = EncodeDate(1990, 5, 5);

// The braces give birth, joined, left and contract end, in the order of the TEmployeeDates fields.
// Each ordering rule has a row with equal dates as well as a broken one, because equality passes.
// ContractNotLeft is a single day off, 1 July against 30 June.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateMarks,
    ::testing::Values(
        TDateCase{"JoinedBlank",
                  TDateField::Joined,
                  {d0, std::nullopt, std::nullopt, std::nullopt},
                  "Date joined must be entered"},
        TDateCase{"JoinedBeforeBirth",
                  TDateField::Joined,
                  {d2, d1, std::nullopt, std::nullopt},
                  "The data joined must be later than the date of birth"},
        TDateCase{"JoinedOnBirthDay", TDateField::Joined, {d1, d1, std::nullopt, std::nullopt}, ""},
        TDateCase{"JoinedAfterLeft",
                  TDateField::Joined,
                  {d0, d2, d1, std::nullopt},
                  "The date joined must be earlier than the date left"},
        TDateCase{"JoinedOnLeavingDay", TDateField::Joined, {d0, d1, d1, std::nullopt}, ""},
        TDateCase{"BlankBirthPasses",
                  TDateField::Joined,
                  {std::nullopt, d1, std::nullopt, std::nullopt},
                  ""},
        TDateCase{"LeftBeforeJoined",
                  TDateField::Left,
                  {d0, d2, d1, std::nullopt},
                  "The date left must be later than or equal to the date joined"},
        TDateCase{"LeftOnJoiningDay", TDateField::Left, {d0, d1, d1, std::nullopt}, ""},
        TDateCase{"LeftBlank", TDateField::Left, {d0, d1, std::nullopt, std::nullopt}, ""},
        TDateCase{"ContractBeforeJoined",
                  TDateField::ContractEnd,
                  {d0, d2, std::nullopt, d1},
                  "The contract end date must be later than or equal to the date joined"},
        TDateCase{"ContractNotLeft",
                  TDateField::ContractEnd,
                  {d0, d1, d2, EncodeDate(2021, 7, 1)},
                  "The contract end date must be the same as the date left"},
        TDateCase{"ContractOnLeavingDay", TDateField::ContractEnd, {d0, d1, d2, d2}, ""},
        TDateCase{
            "ContractWithoutLeaving", TDateField::ContractEnd, {d0, d1, std::nullopt, d2}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Covers both sides of the age limit, a birth date after today and a blank one.
TEST(BirthDate, SixteenYearsBeforeTodayIsTheYoungest) {
  const char* young = "The employee must be more than or equal to 16 years old";
  EXPECT_EQ(BirthDateMessage(EncodeDate(2008, 3, 5), kToday), "");
  // Born one day later, the employee turns 16 tomorrow: 2024 - 2008 = 16, less 1 for the birthday
  // to come.
  EXPECT_EQ(BirthDateMessage(EncodeDate(2008, 3, 6), kToday), young);
  EXPECT_EQ(BirthDateMessage(EncodeDate(2025, 1, 1), kToday), young);
  EXPECT_EQ(BirthDateMessage(std::nullopt, kToday), "");
  EXPECT_EQ(AgeInYears(EncodeDate(2025, 1, 1), kToday), -1);
  // A leap-day birthday has not been reached on 28 February, so 24 becomes 23.
  EXPECT_EQ(AgeInYears(EncodeDate(2000, 2, 29), EncodeDate(2024, 2, 28)), 23);
}

// The last instalment can be larger or smaller than the others, depending on which way the monthly
// one was rounded.
TEST(Loan, InstalmentsLeaveTheRestToTheLast) {
  const TLoanInstalments thirds = LoanInstalments(1000.00, 3);
  EXPECT_DOUBLE_EQ(thirds.monthly, 333.33);
  EXPECT_DOUBLE_EQ(thirds.last, 333.34);
  // The monthly figure goes up to 0.03, which leaves 0.05 - 0.03 = 0.02 for the last.
  const TLoanInstalments halves = LoanInstalments(0.05, 2);  // 0.025 rounds away from zero
  EXPECT_DOUBLE_EQ(halves.monthly, 0.03);
  EXPECT_DOUBLE_EQ(halves.last, 0.02);
  EXPECT_EQ(LoanMonthsMessage(2, 3), "Number of months cannot be less than repaid count");
  // As many months as instalments repaid is still allowed; only fewer is refused.
  EXPECT_EQ(LoanMonthsMessage(3, 3), "");
}

// Runs the follow-ups first and then the messages, which judge the same pair of values without
// changing them.
TEST(Cp38, LastAmountAndDateFollowTheAmount) {
  const TDateTime payroll = EncodeDate(2024, 3, 31);
  // A blank date and a zero amount are both filled in. The payroll date is already a month end, so
  // the expected date is that same day.
  TCp38FollowUp f = Cp38FollowUp(100, std::nullopt, 0, payroll);
  EXPECT_EQ(f.lastDate, payroll);
  EXPECT_DOUBLE_EQ(f.lastAmount, 100);
  // A date already entered is kept, while 150 is brought down to 100.
  f = Cp38FollowUp(100, EncodeDate(2024, 1, 31), 150, payroll);
  EXPECT_EQ(f.lastDate, EncodeDate(2024, 1, 31));
  EXPECT_DOUBLE_EQ(f.lastAmount, 100);
  // 80 lies between zero and the CP38 amount, so it is left alone.
  f = Cp38FollowUp(100, std::nullopt, 80, payroll);
  EXPECT_DOUBLE_EQ(f.lastAmount, 80);
  // Without a CP38 amount the blank date must stay blank.
  f = Cp38FollowUp(0, std::nullopt, 0, payroll);
  EXPECT_FALSE(f.lastDate.has_value());
  EXPECT_EQ(LastCp38Message(100, 0), "Amount must be greater than 0.00");
  EXPECT_EQ(LastCp38Message(0, -1), "Amount must be greater than or equal 0.00");
  EXPECT_EQ(LastCp38Message(0, 0), "");
  EXPECT_EQ(Cp38DateMessage(100, std::nullopt),
            "Date cannot be blank if the CP38 amount is more than 0.00");
  EXPECT_EQ(Cp38DateMessage(0, std::nullopt), "");
}

TEST(Children, WeightsMakeTheEquivalentCount) {
  const TChildCounts weights{{1, 4, 4, 4, 3, 7}};
  // 2 x 1 + 1 x 4 + 1 x 7 = 13; the kinds with a count of 0 add nothing.
  EXPECT_EQ(EquivalentChildren(TChildCounts{{2, 1, 0, 0, 0, 1}}, weights), 13);
  EXPECT_EQ(EquivalentChildren(TChildCounts{}, weights), 0);
}

// One row of the refusal table: the values of a save and the text expected, "" when the save may
// go ahead.
struct TRefusalCase {
  const char* Name;
  TSaveValues Values;
  const char* Message;
};

class SaveRefusals : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(SaveRefusals, GiveTheirTexts) {
  const TRefusalCase& c = GetParam();
  // Goes through both steps, so a row covers the rule chosen and its wording. The pay method shows
  // up only in the text about the rate.
  EXPECT_EQ(SaveRefusalMessage(SaveRefusal(c.Values), c.Values.payMethod), c.Message);
}

// The values are pay method, rate, new I/C, passport, marital status and equivalent children. The
// checks stop at the first broken rule, so a row must satisfy the rules before the one it is meant
// to hit: the I/C rows carry a rate of 1. NewIcOfEightDigits shows that a passport does not excuse
// a malformed I/C number.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRefusals,
    ::testing::Values(
        TRefusalCase{"DailyWithoutRate",
                     {"DAILY", 0, "800101-01-5555", "", "Single", 0},
                     "The rate for the pay method of DAILY must be more than 0.00"},
        TRefusalCase{"NoIdentity",
                     {"MONTHLY", 1, "", "", "Single", 0},
                     "Either the new I/C or passport number must be entered"},
        TRefusalCase{"SingleWithChild",
                     {"MONTHLY", 1, "", "A1234567", "Single", 1},
                     "A single person cannot have children"},
        TRefusalCase{"NegativeChildren",
                     {"MONTHLY", 1, "", "A1234567", "Married", -1},
                     "A single person cannot have children"},
        TRefusalCase{"MarriedWithout", {"MONTHLY", 1, "", "A1234567", "Married", 0}, ""},
        TRefusalCase{"MarriedWithChildren", {"HOURLY", 12.5, "800101015555", "", "Married", 3}, ""},
        TRefusalCase{"NewIcOfEightDigits",
                     {"MONTHLY", 1, "85010114", "A1234567", "Single", 0},
                     "A new I/C number has 12 digits"},
        TRefusalCase{"NewIcWithALetter",
                     {"MONTHLY", 1, "850101-14-567A", "", "Single", 0},
                     "A new I/C number has 12 digits"},
        TRefusalCase{"NewIcOfThirteenDigits",
                     {"MONTHLY", 1, "850101-14-56789", "", "Single", 0},
                     "A new I/C number has 12 digits"},
        TRefusalCase{"NewIcWithDashesAndBlanks",
                     {"MONTHLY", 1, " 850101 - 14 - 5678 ", "", "Single", 0},
                     ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PayMethod, NamesItsRateField) {
  EXPECT_EQ(PayMethodRateField("UNIT"), "unitrate");
  EXPECT_EQ(PayMethodRateField("DAILY"), "dailyrate");
  EXPECT_EQ(PayMethodRateField("HOURLY"), "hourlyrate");
  EXPECT_EQ(PayMethodRateField("MONTHLY"), "monthlyrate");
  // An empty method falls through to the monthly rate, just as "MONTHLY" does.
  EXPECT_EQ(PayMethodRateField(""), "monthlyrate");
}

}  // namespace
}  // namespace lumen
