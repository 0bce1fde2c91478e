// Calendar helpers over TDateTime (a double of days since 30 December 1899,
// the time of day as the fraction): encoding and decoding, time stamps,
// differences in whole units, weekdays, day of year and ISO weeks.
#pragma once

#include <cstdint>

namespace tolvan {

// Day number counted from 1 January of year 1 (day 1) and milliseconds since
// midnight.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

// Day numbers of 1 January 0001 and 31 December 9999 in time stamps.
constexpr int32_t MinTimeStampDate = 1;
constexpr int32_t MaxTimeStampDate = 3652059;

// A date-time is converted only when its day lies in years 1..9999; anything
// else (NaN included) raises TOLVAN_MINVALERR / TOLVAN_MAXVALERR. The time is
// rounded to the nearest millisecond; for dates before 1899 the fraction is
// the time of day whatever the sign, as in TDateTime.
TTimeStamp DateTimeToTimeStamp(double dateTime);
double TimeStampToDateTime(TTimeStamp stamp);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for an invalid month

struct TDateParts {
  int Year = 0, Month = 0, Day = 0;
};
struct TTimeParts {
  int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Valid calendar dates of years 1..9999; false leaves `out` alone.
bool TryEncodeDate(int year, int month, int day, double& out);
// Hour 0..23, minute and second 0..59, millisecond 0..999.
bool TryEncodeTime(int hour, int minute, int second, int msec, double& out);
TDateParts DecodeDate(double dateTime);
TTimeParts DecodeTime(double dateTime);

// Whole units from start to finish, truncated toward zero.
int64_t DiffSeconds(double start, double finish);
int64_t DiffHours(double start, double finish);
int64_t DiffDays(double start, double finish);
int64_t DiffWeeks(double start, double finish);

// Sunday = 1 .. Saturday = 7.
int DayOfWeekOf(double date);
// Monday = 1 .. Sunday = 7.
int IsoDayOfWeek(double date);
// Days since 1 January of the date's year, plus one.
int DayOfYearOf(double date);
// The Monday of the week that holds 4 January of `year`.
double IsoWeekOneStart(int year);
int IsoWeekNumber(double date);

// Whether `date` is the first (dayCode 32) .. fourth (35) or last (36)
// `weekday` (Sunday = 1 .. Saturday = 7) of its month; false for other codes.
bool IsNthWeekdayOfMonth(int dayCode, int weekday, double date);

// Splitting a span of milliseconds: whole 365-day years, then the days, hours,
// minutes and seconds of what is left, and the milliseconds left at the end.
int64_t MSecsYears(int64_t ms);
int64_t MSecsDays(int64_t ms);
int64_t MSecsHours(int64_t ms);
int64_t MSecsMinutes(int64_t ms);
int64_t MSecsSeconds(int64_t ms);
int64_t MSecsMillis(int64_t ms);

}  // namespace tolvan
