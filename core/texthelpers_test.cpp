#include "core/texthelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "engine/base/converterror.h"

namespace lumen {
namespace {

TEST(PaddingTest, FillsAndWidths) {
  EXPECT_EQ(PadLeft("12", 5, "0"), "00012");
  EXPECT_EQ(PadLeft("12", 5, "ab"), "ababab12");  // fill of two characters overshoots
  EXPECT_EQ(PadLeft("123456", 5, "0"), "123456");
  EXPECT_EQ(PadRight("ab", 4, " "), "ab  ");
  EXPECT_EQ(ZeroPadFloat(12.5, 6), "0012.5");
  EXPECT_EQ(Spaces(3), "   ");
  EXPECT_EQ(Spaces(-1), "");
}

// A negative number keeps its sign in front of the zeros, so that the
// padded field still reads as the number ("00-5" reads as no number at all).
TEST(PaddingTest, NegativeNumbersKeepTheSignInFront) {
  const std::pair<std::string, const char*> cases[] = {
      {ZeroPad(-5, 4), "-005"},         {ZeroPad(-5, 2), "-5"},
      {ZeroPad(-123, 3), "-123"},       {ZeroPad(5, 4), "0005"},
      {ZeroPadFloat(-1.5, 6), "-001.5"}, {ZeroPadFloat(-0.25, 7), "-000.25"},
      {ZeroPadFloat(12.5, 6), "0012.5"},
  };
  for (const auto& [padded, expected] : cases) EXPECT_EQ(padded, expected);
}

// Not a number and the infinities have no digits to pad: refused, not
// written as "000NAN" into a fixed-width field.
TEST(PaddingTest, NonNumbersAreRefused) {
  for (double value : {std::nan(""), double{INFINITY}, -double{INFINITY}}) {
    EXPECT_THROW(ZeroPadFloat(value, 6), tolvan::EConvertError) << value;
  }
}

TEST(SqlQuotedTest, QuotesAreDoubledInsideTheLiteral) {
  EXPECT_EQ(SqlQuoted(""), "''");
  EXPECT_EQ(SqlQuoted("202601"), "'202601'");
  EXPECT_EQ(SqlQuoted("O'Neil"), "'O''Neil'");
  EXPECT_EQ(SqlQuoted("'; drop table empdata; '"), "'''; drop table empdata; '''");
}

TEST(FloatToShortTextTest, GeneralFormat) {
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"},       {1500, "1500"},     {1e20, "1E20"},
      {1e-5, "1E-5"},     {0.0001, "0.0001"}, {-2.5e-7, "-2.5E-7"},
      {0.1 + 0.2, "0.3"}, {1e15, "1E15"},     {123456789012345.0, "123456789012345"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatToShortText(value), text) << text;
}

TEST(FormatTaxNumberTest, DigitsPaddedToTen) {
  EXPECT_EQ(FormatTaxNumber("itaxno", "SG 123-456"), "0000123456");
  EXPECT_EQ(FormatTaxNumber("itaxno", "123456789012"), "123456789012");
  EXPECT_EQ(FormatTaxNumber("other", "123"), "");
}

TEST(FormatTime12hTest, Table) {
  const char* cases[][2] = {{"14:30", "2:30pm"}, {"9:5", "9:05am"},  {"12:15", "12:15pm"},
                            {"", "00:00am"},     {"0:0", "00:00am"}, {"2:30PM", "2:30pm"},
                            {"1430", "1430"},    {"0:45", "0:45am"}, {"9:", "9:0am"},
                            {"13:", "1:0pm"},    {":", "0:0am"},     {"23:59", "11:59pm"}};
  for (const auto& c : cases) EXPECT_EQ(FormatTime12h(c[0]), c[1]) << c[0];
}

// A time that no 24-hour clock shows is not made into a 12-hour one: it is
// returned in lower case as it stands, as a text without ":" is, rather than
// as another time ("25:00" as "13:00pm", "9:123" as "9:23am").
TEST(FormatTime12hTest, TimesOffTheClockStayAsTheyAre) {
  const char* cases[][2] = {{"24:00", "24:00"},
                            {"25:00", "25:00"},
                            {"-3:00", "-3:00"},
                            {"9:60", "9:60"},
                            {"9:123", "9:123"},
                            {"x:30", "x:30"},
                            {"9:3O", "9:3o"},
                            {"99999999999:30", "99999999999:30"},
                            {"9.5:30", "9.5:30"}};
  for (const auto& c : cases) EXPECT_EQ(FormatTime12h(c[0]), c[1]) << c[0];
}

// Noon takes its minutes as every other hour does: "12:5" is 12:05pm.
TEST(FormatTime12hTest, NoonPadsItsMinutes) {
  EXPECT_EQ(FormatTime12h("12:5"), "12:05pm");
  EXPECT_EQ(FormatTime12h("12:00"), "12:00pm");
  EXPECT_EQ(FormatTime12h(" 12:30"), "12:30pm");
}

TEST(ProperCaseTest, AfterBlanksOnly) {
  EXPECT_EQ(ProperCase("JOHN doe-SMITH"), "John Doe-smith");
  EXPECT_EQ(ProperCase(""), "");
}

TEST(StrToFloatSafeTest, Table) {
  EXPECT_EQ(StrToFloatSafe(""), 0);
  EXPECT_EQ(StrToFloatSafe(" - "), 0);
  EXPECT_EQ(StrToFloatSafe("1,234.5"), 1234.5);
  EXPECT_EQ(StrToFloatSafe("abc"), 0);
  EXPECT_EQ(StrToFloatSafe(" -12.25 "), -12.25);
  EXPECT_EQ(StrToFloatSafe("13.00%"), 0);
  EXPECT_EQ(StrToFloatSafe("1e400"), 0);
}

TEST(StrToIntSafeTest, Table) {
  EXPECT_EQ(StrToIntSafe("1,234.56"), 1234);
  EXPECT_EQ(StrToIntSafe("12abc"), 0);
  EXPECT_EQ(StrToIntSafe(" -7 "), -7);
  EXPECT_EQ(StrToIntSafe(""), 0);
  EXPECT_EQ(StrToIntSafe("-"), 0);
  EXPECT_EQ(StrToIntSafe("99999999999"), 0);
  EXPECT_EQ(StrToIntSafe("-2147483648"), INT32_MIN);
}

}  // namespace
}  // namespace lumen
