/*
 * Checks number and date masks against exact output texts, with tables of cases run as
 * parameterised tests for Currency masks and typed dates. Currency values are given as decimal
 * text, so no binary rounding enters before the mask is applied; doubles have a test of their own.
 * The date tests build their input and decode their results with the date helpers, so they also
 * depend on those.
 */
#include "engine/base/formatmask.h"

#include <gtest/gtest.h>

#include "engine/base/dateutils.h"

namespace tolvan {
namespace {

struct TNumberCase {
  const char* Mask;
  const char* Value;  // exact decimal text, read as Currency
  const char* Text;
};

class NumberMaskTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(NumberMaskTest, FormatsCurrencyExactly) {
  const TNumberCase& c = GetParam();
  // The mask and value are streamed to identify a failing case, since the test names carry only an
  // index.
  EXPECT_EQ(FormatNumberMask(c.Mask, Currency::Parse(c.Value)), c.Text) << c.Mask << " " << c.Value;
}

// Several cases sit on either side of a boundary: under "#,0.00;(#,0.00)", -12.345 rounds to
// (12.35), while -0.004 rounds to zero and loses its brackets. Zero prints nothing under an empty
// third section but keeps the space of a blank one. 999999.995 checks the carry into a new digit
// and a new thousands group.
INSTANTIATE_TEST_SUITE_P(
    Masks, NumberMaskTest,
    ::testing::Values(
        TNumberCase{"#,0.00;-#,0.00", "1234.5", "1,234.50"},
        TNumberCase{"#,0.00;-#,0.00", "-1234567.891", "-1,234,567.89"},
        TNumberCase{"#,0.00;-#,0.00", "0", "0.00"},
        TNumberCase{"#,0.00;(#,0.00)", "-12.345", "(12.35)"},
        TNumberCase{"#,0.00;(#,0.00);", "0", ""}, TNumberCase{"#,0;#,0;", "0.4", ""},
        TNumberCase{"#,0.00;-#,0.00; ", "0", " "}, TNumberCase{"#,0.00;-#,0.00;", "0.005", "0.01"},
        TNumberCase{"#,0.00;", "-2", "-2.00"}, TNumberCase{"#,0.00;(#,0.00)", "-0.004", "0.00"},
        TNumberCase{"#,0.00;-#,0.00", "-0.005", "-0.01"},
        TNumberCase{"\"RM\"#,0.00", "12.5", "RM12.50"},
        TNumberCase{"0.00 days", "12.5", "12.50 days"},
        TNumberCase{"#,0.00;#,0.00", "-1234.5", "1,234.50"},
        TNumberCase{"#,0.00", "-1234.5", "-1,234.50"},
        TNumberCase{"#,0.00", "999999.995", "1,000,000.00"}, TNumberCase{"#,0", "1234.5", "1,235"},
        TNumberCase{"0", "1234567", "1234567"},
        TNumberCase{"#,0.00;(#,0.00);\"Nil\"", "0.004", "Nil"},
        TNumberCase{"#,0.00;(#,0.00);\"Nil\"", "-0.004", "Nil"},
        TNumberCase{"#,0.00", "-0.004", "0.00"}, TNumberCase{"0.00", "1234.5", "1234.50"},
        TNumberCase{"#.##", "0.5", ".5"}, TNumberCase{"#.##", "2", "2"},
        TNumberCase{"0.0#", "2.125", "2.13"}, TNumberCase{"000", "7", "007"},
        TNumberCase{"#,##0", "999.5", "1,000"}, TNumberCase{"#,##0", "999999", "999,999"},
        TNumberCase{"RM #,0.00 'net'", "5", "RM 5.00 net"}, TNumberCase{"", "-3.1", "-3.1"},
        TNumberCase{"0", "-0.4", "0"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(NumberMask, FloatsUseTheirShortestDecimalText) {
  // The nearest double to 1.005 lies slightly below it, so rounding the binary value would give
  // 1.00; the digits of the shortest text give 1.01.
  EXPECT_EQ(FormatNumberMask("0.00", 1.005), "1.01");  // 1.005 reads back as itself
  EXPECT_EQ(FormatNumberMask("#,0.00", 1234567.0), "1,234,567.00");
  EXPECT_EQ(FormatNumberMask("0", 2.5), "3");
  EXPECT_EQ(FormatNumberMask("0", -2.5), "-3");
}

TEST(NumberMask, FaultsNameWhatCannotBeHonoured) {
  // The quoted "0.00000" passes because quoted digits are no placeholders; "0;(0.#####)" shows
  // that later sections are checked as well.
  const struct {
    const char* Mask;
    const char* Fault;
  } cases[] = {{"#,0.00;-#,0.00; ", ""},
               {"0.0000", ""},
               {"'0.00000'", ""},
               {"0;0;0;0", "mask has more than three sections"},
               {"0.00000", "mask has more than four decimals"},
               {"0;(0.#####)", "mask has more than four decimals"}};
  for (const auto& c : cases) EXPECT_EQ(NumberMaskFault(c.Mask), c.Fault) << c.Mask;
}

TEST(NumberMask, TellsNumberMasksAndSplitsSections) {
  EXPECT_TRUE(IsNumberMask("\"RM\"#,0.00"));
  EXPECT_TRUE(IsNumberMask("#;'x'"));
  EXPECT_FALSE(IsNumberMask("dd/mm/yyyy"));
  // Only the first section counts: its zero is quoted, and the one after ";" does not help.
  EXPECT_FALSE(IsNumberMask("'0';0"));
  EXPECT_EQ(MaskSections("#,0.00;'a;b'0; "), (std::vector<std::string>{"#,0.00", "'a;b'0", " "}));
  // The two adjacent quotes close one literal and open the next, so neither is printed.
  EXPECT_EQ(MaskLiteral("\"RM\" 'it''s'"), "RM its");
}

TEST(NumberMask, EditMaskDropsTheThousandsSeparators) {
  EXPECT_EQ(MaskWithoutThousands("#,0.00;-#,0.00"), "#0.00;-#0.00");
  EXPECT_EQ(MaskWithoutThousands("#,0 'a,b'"), "#0 'a,b'");
}

TEST(DateMask, FormatsDayMonthYearAndTime) {
  double d = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 5, d));
  double t = 0;
  ASSERT_TRUE(TryEncodeTime(14, 7, 9, 0, t));
  EXPECT_EQ(FormatDateMask("dd/mm/yyyy", d), "05/03/2024");
  EXPECT_EQ(FormatDateMask("d/m/yy", d), "5/3/24");
  EXPECT_EQ(FormatDateMask("dddd, d mmmm yyyy", d), "Tuesday, 5 March 2024");
  EXPECT_EQ(FormatDateMask("mmm yyyy", d), "Mar 2024");
  EXPECT_EQ(FormatDateMask("yyyymm", d), "202403");
  // Here "mm" follows the hour and so gives the minutes, 07, not the month, 03.
  EXPECT_EQ(FormatDateMask("hh:mm:ss", d + t), "14:07:09");
  EXPECT_EQ(FormatDateMask("hh:nn 'at' dd", d + t), "14:07 at 05");
}

struct TDateCase {
  const char* Text;
  int Year, Month, Day;  // Year 0: refused
};

class DayMonthYearTest : public ::testing::TestWithParam<TDateCase> {};

TEST_P(DayMonthYearTest, ReadsOrRefuses) {
  const TDateCase& c = GetParam();
  // Starts at -1 to show that a refused text leaves `out` alone.
  double out = -1;
  const bool ok = TryParseDayMonthYear(c.Text, out);
  if (c.Year == 0) {
    EXPECT_FALSE(ok) << c.Text;
    EXPECT_EQ(out, -1);
    return;
  }
  ASSERT_TRUE(ok) << c.Text;
  const TDateParts parts = DecodeDate(out);
  EXPECT_EQ(parts.Year, c.Year);
  EXPECT_EQ(parts.Month, c.Month);
  EXPECT_EQ(parts.Day, c.Day);
}

// The refused texts fail at different stages: 31/02/2024 and 29/02/2023 pass the digit checks and
// fail only as dates, while "1/1/202" fails on its three-digit year.
INSTANTIATE_TEST_SUITE_P(
    Texts, DayMonthYearTest,
    ::testing::Values(TDateCase{"1/1/49", 2049, 1, 1}, TDateCase{"31/12/50", 1950, 12, 31},
                      TDateCase{"29/02/2024", 2024, 2, 29}, TDateCase{" 15-03-2024 ", 2024, 3, 15},
                      TDateCase{"1.2.0", 2000, 2, 1}, TDateCase{"31/02/2024", 0, 0, 0},
                      TDateCase{"29/02/2023", 0, 0, 0}, TDateCase{"1/13/2024", 0, 0, 0},
                      TDateCase{"1/1/202", 0, 0, 0}, TDateCase{"1/1", 0, 0, 0},
                      TDateCase{"a/1/2024", 0, 0, 0}, TDateCase{"", 0, 0, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace tolvan
