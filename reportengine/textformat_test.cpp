#include "reportengine/textformat.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/base/dateutils.h"

namespace lumen::report {
namespace {

struct TNumberCase {
  const char* Value;
  const char* Mask;
  const char* Text;
};

class FormatNumberTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(FormatNumberTest, PrintsAsTheMaskSays) {
  const TNumberCase& c = GetParam();
  EXPECT_EQ(FormatNumber(tolvan::Currency::Parse(c.Value), c.Mask), c.Text)
      << c.Value << " " << c.Mask;
}

INSTANTIATE_TEST_SUITE_P(
    Masks, FormatNumberTest,
    ::testing::Values(
        TNumberCase{"-1234.5", "#,0.00;#,0.00", "1,234.50"},
        TNumberCase{"-1234.5", "#,0.00;-#,0.00", "-1,234.50"},
        TNumberCase{"-1234.5", "#,0.00", "-1,234.50"}, TNumberCase{"0", "#,0.00;-#,0.00; ", " "},
        TNumberCase{"0.004", "#,0.00;-#,0.00;", ""},  // rounds to zero
        TNumberCase{"0.005", "#,0.00;-#,0.00;", "0.01"},
        TNumberCase{"-0.005", "#,0.00;-#,0.00", "-0.01"},
        TNumberCase{"999999.995", "#,0.00", "1,000,000.00"}, TNumberCase{"1234.4", "#,0", "1,234"},
        TNumberCase{"1234.5", "#,0", "1,235"}, TNumberCase{"0.5", "#.##", ".5"},
        TNumberCase{"12", "000", "012"}, TNumberCase{"12.5", "\"RM\"#,0.00", "RM12.50"},
        TNumberCase{"12.5", "0.00 days", "12.50 days"}, TNumberCase{"100", "#,0.00", "100.00"},
        TNumberCase{"1234567", "0", "1234567"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(FormatNumber, RefusesMasksItCannotHonour) {
  EXPECT_THROW(FormatNumber(tolvan::Currency(), "0;0;0;0"), std::invalid_argument);
  EXPECT_THROW(FormatNumber(tolvan::Currency(), "0.00000"), std::invalid_argument);
}

TEST(FormatDate, WritesEachPart) {
  double date = 0;
  ASSERT_TRUE(tolvan::TryEncodeDate(2026, 3, 9, date));
  struct {
    const char* Mask;
    const char* Text;
  } cases[] = {{"dd/mm/yyyy", "09/03/2026"},
               {"d/m/yy", "9/3/26"},
               {"mmm yyyy", "Mar 2026"},
               {"d mmmm yyyy", "9 March 2026"},
               {"yyyymm", "202603"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDate(date, c.Mask), c.Text) << c.Mask;
}

TEST(SpreadsheetFormat, KeepsTheMasksSections) {
  EXPECT_EQ(SpreadsheetNumberFormat("#,0.00;-#,0.00"), "#,##0.00;-#,##0.00");
  EXPECT_EQ(SpreadsheetNumberFormat("#,0.00;#,0.00"), "#,##0.00;#,##0.00");
  EXPECT_EQ(SpreadsheetNumberFormat("#,0.00;-#,0.00; "), "#,##0.00;-#,##0.00;\" \"");
  EXPECT_EQ(SpreadsheetNumberFormat("\"RM\"#,0.00"), "\"RM\"#,##0.00");
}

TEST(TextConversion, MakesWindows1252Utf8) {
  EXPECT_EQ(Cp1252ToUtf8("Jos\xE9"), "Jos\xC3\xA9");
  EXPECT_EQ(Cp1252ToUtf8("\x80 \x99 \x81"), "\xE2\x82\xAC \xE2\x84\xA2 \xC2\x81");
  EXPECT_EQ(Cp1252ToUtf8("plain"), "plain");
}

TEST(TextConversion, ChecksUtf8) {
  struct {
    const char* Text;
    bool Valid;
  } cases[] = {{"plain", true},        {"Jos\xC3\xA9", true},
               {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
               {"Jos\xE9", false},     {"\xC3", false},
               {"\xC0\x80", false},    {"\xED\xA0\x80", false},
               {"\xE2\x82", false},    {"\xF4\x90\x80\x80", false},
               {"\xFF", false}};
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.Text), c.Valid) << c.Text;
}

}  // namespace
}  // namespace lumen::report
