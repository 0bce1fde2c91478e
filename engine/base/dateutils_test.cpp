/*
 * Tests the calendar helpers at the points where their arithmetic changes course: both ends of
 * years 1..9999, leap days, dates before day zero of TDateTime, and the turn of the ISO year.
 * Dates are built with EncodedDate and EncodedTime, then decoded, stamped or compared. Date-times
 * below zero need special care, because their fraction still counts forward from midnight.
 */
#include "engine/base/dateutils.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/testsupport.h"

namespace tolvan {
namespace {

TEST(DateUtils, EncodeDecodeRoundTripsAcrossTheRange) {
  EXPECT_EQ(EncodedDate(1899, 12, 30), 0.0);
  EXPECT_EQ(DateTimeToTimeStamp(0).Date, 693594);
  EXPECT_EQ(DateTimeToTimeStamp(EncodedDate(1, 1, 1)).Date, 1);
  EXPECT_EQ(DateTimeToTimeStamp(EncodedDate(9999, 12, 31)).Date, MaxTimeStampDate);
  for (auto [y, m, d] : {std::tuple{1, 1, 1},
                         {1600, 2, 29},
                         {1900, 3, 1},
                         {2000, 2, 29},
                         {2024, 12, 31},
                         {9999, 12, 31},
                         {1899, 12, 29}}) {
    // 2024-12-31 exercises the cap on the last day of a leap year: it is 1460 days into its
    // four-year group, 1460 / 365 gives 4, and the decoder must use 3 or it would land in 2025.
    const TDateParts p = DecodeDate(EncodedDate(y, m, d));
    EXPECT_EQ(std::tuple(p.Year, p.Month, p.Day), std::tuple(y, m, d));
  }
  double out = 0;
  // 1900 divides by 100 but not by 400, so it has no 29 February.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, out));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
  // Before 1899 the fraction is still the time of day.
  const TTimeParts t = DecodeTime(-1.25);
  // -1.25 is day -1 plus a quarter of a day, so 06:00 on 29 December 1899; reading it as a plain
  // number line would give 18:00.
  EXPECT_EQ(t.Hour, 6);
  EXPECT_EQ(TimeStampToDateTime(DateTimeToTimeStamp(-1.25)), -1.25);
  // The rough bound refuses this before it is multiplied into milliseconds, where it would not fit
  // 64 bits.
  EXPECT_THROW(DateTimeToTimeStamp(1e300), ETOLVANEngineError);
  EXPECT_THROW(DateTimeToTimeStamp(-1e7), ETOLVANEngineError);
}

// Any 32-bit day number gives its date-time, the lowest ones too; one outside
// years 1..9999 is then refused when it is decoded.
TEST(DateUtils, StampsOfAnyDayNumberGiveTheirDateTime) {
  // INT32_MIN + DATE_DELTA - 1 is the highest day number for which subtracting the delta in 32
  // bits would overflow.
  for (const int32_t day : {INT32_MIN, INT32_MIN + 1, INT32_MIN + DATE_DELTA - 1, -1, INT32_MAX}) {
    EXPECT_EQ(TimeStampToDateTime({0, day}), static_cast<double>(day) - DATE_DELTA) << day;
    // Day -1 gives -693595, just inside the rough bound, so it is the exact check on the day
    // number that refuses it.
    EXPECT_THROW(DecodeDate(TimeStampToDateTime({0, day})), ETOLVANEngineError) << day;
  }
  EXPECT_EQ(TimeStampToDateTime({43200000, INT32_MIN}),
            static_cast<double>(INT32_MIN) - DATE_DELTA - 0.5);
}

TEST(DateUtils, IsoWeeksAndWeekdays) {
  struct Case {
    int y, m, d, week, isoDay;
  } cases[] = {
      {2010, 1, 1, 53, 5},  {2010, 1, 4, 1, 1},    {2009, 12, 31, 53, 4}, {2008, 12, 29, 1, 1},
      {2024, 12, 30, 1, 1}, {2021, 1, 3, 53, 7},   {2020, 12, 31, 53, 4}, {2023, 1, 1, 52, 7},
      {1, 1, 1, 1, 1},      {9999, 12, 31, 52, 5},
  };
  for (const auto& c : cases) {
    // The added 0.75 must not change the week. 2023-01-01 lies before its year's week one (2
    // January), so it counts from 3 January 2022 as day 364, and 364 / 7 is week 52.
    EXPECT_EQ(IsoWeekNumber(EncodedDate(c.y, c.m, c.d) + 0.75), c.week)
        << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(IsoDayOfWeek(EncodedDate(c.y, c.m, c.d)), c.isoDay);
  }
  for (int y = 1990; y <= 2040; ++y) EXPECT_EQ(IsoWeekNumber(EncodedDate(y, 1, 4)), 1) << y;
  EXPECT_EQ(DayOfWeekOf(EncodedDate(2024, 1, 7)), 1);  // a Sunday
  EXPECT_EQ(IsoWeekOneStart(2010), EncodedDate(2010, 1, 4));
  // 4 January 2009 was a Sunday, so week one starts six days earlier, in the previous year.
  EXPECT_EQ(IsoWeekOneStart(2009), EncodedDate(2008, 12, 29));
}

TEST(DateUtils, DayOfYearAndDifferences) {
  EXPECT_EQ(DayOfYearOf(EncodedDate(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfYearOf(EncodedDate(2023, 12, 31) + 0.5), 365);
  EXPECT_EQ(DayOfYearOf(EncodedDate(2023, 1, 1)), 1);
  const double noon = EncodedDate(2024, 3, 1) + EncodedTime(12, 0);
  struct Case {
    double finish;
    int64_t days, hours, seconds, weeks;
  } cases[] = {
      {EncodedDate(2024, 3, 2) + EncodedTime(12, 0), 1, 24, 86400, 0},
      {EncodedDate(2024, 3, 2) + EncodedTime(11, 0), 0, 23, 82800, 0},
      {EncodedDate(2024, 2, 29) + EncodedTime(12, 0, 0, 1), 0, -23, -86399, 0},
      {EncodedDate(2024, 3, 15) + EncodedTime(12, 0), 14, 336, 1209600, 2},
  };
  for (const auto& c : cases) {
    // Truncation is toward zero on both sides: the third case spans -86399999 ms, which gives 0
    // days, -23 hours and -86399 seconds.
    EXPECT_EQ(DiffDays(noon, c.finish), c.days);
    EXPECT_EQ(DiffHours(noon, c.finish), c.hours);
    EXPECT_EQ(DiffSeconds(noon, c.finish), c.seconds);
    EXPECT_EQ(DiffWeeks(noon, c.finish), c.weeks);
  }
  // Each unit gets a different count, so a wrong divisor or remainder shows up. The year is a flat
  // 365 days, a whole number of days, which lets the hours be taken from the span without removing
  // the years first.
  const int64_t span = 2 * 31536000000 + 3 * 86400000LL + 4 * 3600000 + 5 * 60000 + 6 * 1000 + 7;
  EXPECT_EQ(MSecsYears(span), 2);
  EXPECT_EQ(MSecsDays(span), 3);
  EXPECT_EQ(MSecsHours(span), 4);
  EXPECT_EQ(MSecsMinutes(span), 5);
  EXPECT_EQ(MSecsSeconds(span), 6);
  EXPECT_EQ(MSecsMillis(span), 7);
}

TEST(DateUtils, NthWeekdayOfMonth) {
  // March 2024: Fridays (6) fall on 1, 8, 15, 22, 29.
  const int friday = 6;
  EXPECT_TRUE(IsNthWeekdayOfMonth(32, friday, EncodedDate(2024, 3, 1)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(33, friday, EncodedDate(2024, 3, 8)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(35, friday, EncodedDate(2024, 3, 22)));
  // The 29th is the fifth Friday, (29 - 1) / 7 + 1 = 5, which only code 36 can match.
  EXPECT_FALSE(IsNthWeekdayOfMonth(35, friday, EncodedDate(2024, 3, 29)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(36, friday, EncodedDate(2024, 3, 29)));
  // 22 + 7 = 29 is still in March, so the 22nd is not the last Friday.
  EXPECT_FALSE(IsNthWeekdayOfMonth(36, friday, EncodedDate(2024, 3, 22)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(32, friday + 1, EncodedDate(2024, 3, 1)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(31, friday, EncodedDate(2024, 3, 1)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(37, friday, EncodedDate(2024, 3, 29)));
  // February 2023: its fourth Tuesday (3), the 28th, is also its last.
  EXPECT_TRUE(IsNthWeekdayOfMonth(35, 3, EncodedDate(2023, 2, 28)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(36, 3, EncodedDate(2023, 2, 28)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(36, 3, EncodedDate(2023, 2, 21)));
}

}  // namespace
}  // namespace tolvan
