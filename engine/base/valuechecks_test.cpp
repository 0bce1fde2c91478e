/*
 * Pins down which texts the value checks accept, with table rows on both sides of the integer
 * limits and samples of the engine and local forms. The local checks read a process-wide format,
 * so the test that changes it also puts it back.
 */
#include "engine/base/valuechecks.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(ValueChecks, IntegerRanges) {
  struct Case {
    const char* text;
    bool word, integer, smallint, largeint;
  } cases[] = {
      {"0", true, true, true, true},
      {"65535", true, true, false, true},
      {"65536", false, true, false, true},
      {"-1", false, true, true, true},
      {"-32769", false, true, false, true},
      {"2147483648", false, false, false, true},
      {"-9223372036854775808", false, false, false, true},
      {"9223372036854775808", false, false, false, false},
      {"1.0", false, false, false, false},
      {"", false, false, false, false},
      {" 12", true, true, true, true},
      {"12 ", false, false, false, false},
  };
  // The text is added to a failure message, since the row would not be known otherwise.
  for (const auto& c : cases) {
    EXPECT_EQ(IsWordText(c.text), c.word) << c.text;
    EXPECT_EQ(IsIntegerText(c.text), c.integer) << c.text;
    EXPECT_EQ(IsSmallIntText(c.text), c.smallint) << c.text;
    EXPECT_EQ(IsLargeIntText(c.text), c.largeint) << c.text;
  }
}

TEST(ValueChecks, EngineAndLocalForms) {
  EXPECT_TRUE(IsBooleanText("false"));
  EXPECT_FALSE(IsBooleanText("no"));
  EXPECT_TRUE(IsFloatText("-1.5E3"));
  EXPECT_FALSE(IsFloatText("1.5.3"));
  EXPECT_TRUE(IsBcdText("123.4567"));
  EXPECT_FALSE(IsBcdText("1e20"));  // beyond the Currency range: an engine error, caught
  EXPECT_TRUE(IsDateText("2024-02-29"));
  EXPECT_FALSE(IsDateText("2023-02-29"));
  EXPECT_TRUE(IsTimeText("11:59 PM"));
  EXPECT_TRUE(IsTimestampText("2024-01-31 10:20"));
  EXPECT_FALSE(IsTimestampText("2024-01-31 10:70"));

  EXPECT_TRUE(IsLocalDateText("31/01/2024"));
  // The two-digit year counts as 2024, a leap year, so 29 February exists.
  EXPECT_TRUE(IsLocalDateText("29/2/24"));
  // Read day first, this asks for month 31.
  EXPECT_FALSE(IsLocalDateText("01/31/2024"));
  EXPECT_TRUE(IsLocalDateTimeText("31/01/2024 10:20:30"));
  EXPECT_FALSE(IsLocalDateTimeText("31/01/2024 25:00"));
  // Without a blank, a date alone or a time alone is enough.
  EXPECT_TRUE(IsLocalDateTimeText("10:20"));
  EXPECT_FALSE(IsLocalDateTimeText("10.20"));
  SetLocalDateFormat({TDateOrder::MDY, '/'});
  EXPECT_TRUE(IsLocalDateText("01/31/2024"));
  // Back to day, month, year with '/', which later tests in this process may rely on.
  SetLocalDateFormat({});
}

}  // namespace
}  // namespace tolvan
