#include "core/datehelpers.h"

#include <gtest/gtest.h>

#include "engine/base/engineerror.h"

namespace lumen {
namespace {

TEST(DateHelpersTest, EncodeAndDecode) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2024, 3, 5), 45356);
  EXPECT_EQ(DateToSqlDate(45356.75), "2024-03-05");
  EXPECT_EQ(DayOfDate(-1.25), 29);  // 29/12/1899, 6 am
  EXPECT_THROW(EncodeDate(2023, 2, 29), tolvan::ETOLVANEngineError);
}

TEST(DateHelpersTest, MonthBounds) {
  EXPECT_EQ(FirstDayOfMonth(EncodeDate(2024, 3, 17) + 0.5), EncodeDate(2024, 3, 1));
  EXPECT_EQ(LastDayOfMonth(EncodeDate(2000, 2, 3) + 0.25), EncodeDate(2000, 2, 29) + 0.25);
  EXPECT_EQ(LastDayOfMonth(EncodeDate(1900, 2, 3)), EncodeDate(1900, 2, 28));
  EXPECT_EQ(LastDayOfMonth(EncodeDate(2024, 2, 3)), EncodeDate(2024, 2, 29));
}

TEST(DateHelpersTest, PayrollMonths) {
  EXPECT_EQ(NormalizeYearMonth(202413), 202501);
  EXPECT_EQ(NormalizeYearMonth(202430), 202512);
  EXPECT_EQ(NormalizeYearMonth(202405), 202405);
  EXPECT_EQ(StepYearMonth(202400, 200001, 209912), 202312);
  EXPECT_EQ(StepYearMonth(202413, 200001, 209912), 202501);
  EXPECT_EQ(StepYearMonth(190001, 200001, 209912), 200001);
  // Stepping at the ends of the 32-bit range stays defined.
  EXPECT_EQ(StepYearMonth(INT32_MAX, 0, INT32_MAX), INT32_MAX);
  EXPECT_EQ(StepYearMonth(INT32_MIN + 48, INT32_MIN, 0), INT32_MIN + 48);
}

struct MonthCase {
  const char* name;
  int32_t year;
  int32_t month;
  int32_t days;  // 0: no such month, refused
};

// A month outside 1..12 or a year outside 1..9999 has no length: refused,
// where a length of 0 would divide a monthly amount by zero.
TEST(DateHelpersTest, DaysInMonthOfEveryKind) {
  const MonthCase cases[] = {
      {"leap year", 2024, 2, 29},      {"common year", 2023, 2, 28},
      {"century", 1900, 2, 28},        {"fourth century", 2000, 2, 29},
      {"first month", 1, 1, 31},       {"last month", 9999, 12, 31},
      {"thirty days", 2024, 4, 30},    {"month 0", 2024, 0, 0},
      {"month 13", 2024, 13, 0},       {"negative month", 2024, -1, 0},
      {"year 0", 0, 1, 0},             {"year 10000", 10000, 1, 0},
  };
  for (const MonthCase& c : cases) {
    if (c.days == 0) {
      EXPECT_THROW(DaysInMonth(c.year, c.month), tolvan::ETOLVANEngineError) << c.name;
    } else {
      EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.name;
    }
  }
}

// December 9999 has no next month among the dates: refused, not 1000001.
TEST(DateHelpersTest, PayrollMonthBeyondTheLastYearIsRefused) {
  EXPECT_EQ(NormalizeYearMonth(999912), 999912);
  EXPECT_THROW(NormalizeYearMonth(999913), tolvan::ETOLVANEngineError);
  EXPECT_THROW(NormalizeYearMonth(999999), tolvan::ETOLVANEngineError);
}

}  // namespace
}  // namespace lumen
