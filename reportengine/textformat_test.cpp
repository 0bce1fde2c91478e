/*
 * Pins the spreadsheet number formats, the Windows-1252 conversion and the UTF-8 check with fixed
 * pairs of input and result.
 */
#include "reportengine/textformat.h"

#include <gtest/gtest.h>

namespace lumen::report {
namespace {

TEST(SpreadsheetFormat, KeepsTheMasksSections) {
  EXPECT_EQ(SpreadsheetNumberFormat("#,0.00;-#,0.00"), "#,##0.00;-#,##0.00");
  EXPECT_EQ(SpreadsheetNumberFormat("#,0.00;#,0.00"), "#,##0.00;#,##0.00");
  // The third section is a single space, which must come out quoted.
  EXPECT_EQ(SpreadsheetNumberFormat("#,0.00;-#,0.00; "), "#,##0.00;-#,##0.00;\" \"");
  EXPECT_EQ(SpreadsheetNumberFormat("\"RM\"#,0.00"), "\"RM\"#,##0.00");
}

TEST(TextConversion, MakesWindows1252Utf8) {
  EXPECT_EQ(Cp1252ToUtf8("Jos\xE9"), "Jos\xC3\xA9");
  // 0x80 and 0x99 go through the table to three bytes each, while the unassigned 0x81 keeps its
  // number and takes two.
  EXPECT_EQ(Cp1252ToUtf8("\x80 \x99 \x81"), "\xE2\x82\xAC \xE2\x84\xA2 \xC2\x81");
  EXPECT_EQ(Cp1252ToUtf8("plain"), "plain");
}

TEST(TextConversion, ChecksUtf8) {
  // The refused rows include truncated sequences, an overlong zero, a surrogate and a code just
  // past 0x10FFFF.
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
