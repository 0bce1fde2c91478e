#include "engine/base/dateutils.h"

#include <cmath>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"

namespace tolvan {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// Time-stamp day number of `y-m-d` (month and day valid; any year, counted
// on the proleptic Gregorian calendar, so that years 0 and 10000 work too).
int64_t DayNumberOf(int64_t y, int m, int d) {
  static constexpr int kDaysBefore[2][13] = {
      {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
      {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
  const int64_t i = y - 1;
  const bool leap =
      FloorDiv(y, 4) * 4 == y && (FloorDiv(y, 100) * 100 != y || FloorDiv(y, 400) * 400 == y);
  return i * 365 + FloorDiv(i, 4) - FloorDiv(i, 100) + FloorDiv(i, 400) +
         kDaysBefore[leap ? 1 : 0][m] + d;
}

// Monday = 1 .. Sunday = 7; day 1 (1 January 0001) was a Monday.
int IsoDayOfDayNumber(int64_t dayNumber) {
  return static_cast<int>(((dayNumber - 1) % 7 + 7) % 7) + 1;
}

TDateParts PartsOfDayNumber(int32_t dayNumber) {
  int32_t t = dayNumber - 1;  // days since 1 January 0001
  int y = 1;
  y += 400 * (t / 146097);
  t %= 146097;
  int32_t c = t / 36524;
  if (c == 4) c = 3;  // the last day of a 400-year cycle
  y += 100 * c;
  t -= c * 36524;
  y += 4 * (t / 1461);
  t %= 1461;
  int32_t k = t / 365;
  if (k == 4) k = 3;  // the last day of a leap year
  y += k;
  t -= k * 365;
  TDateParts parts;
  parts.Year = y;
  parts.Month = 1;
  while (t >= DaysInMonth(y, parts.Month)) t -= DaysInMonth(y, parts.Month++);
  parts.Day = t + 1;
  return parts;
}

double WholeDays(double date) { return std::trunc(date); }

int64_t TotalMSecs(double dateTime) {
  const TTimeStamp s = DateTimeToTimeStamp(dateTime);
  return int64_t{s.Date} * MSECS_PER_DAY + s.Time;
}

int64_t DiffMSecs(double start, double finish) { return TotalMSecs(finish) - TotalMSecs(start); }

}  // namespace

TTimeStamp DateTimeToTimeStamp(double dateTime) {
  // A first, rough bound (years 1..9999 with a day's margin) keeps the
  // millisecond count within 64 bits; the exact range is checked on the day.
  constexpr double kLow = -693594.0 - 1.0, kHigh = 2958466.0 + 1.0;
  if (std::isnan(dateTime) || dateTime > kHigh) RaiseError(TOLVAN_MAXVALERR, {});
  if (dateTime < kLow) RaiseError(TOLVAN_MINVALERR, {});
  const int64_t ms = std::llround(dateTime * MSECS_PER_DAY);
  TTimeStamp s;
  s.Date = static_cast<int32_t>(DATE_DELTA + ms / MSECS_PER_DAY);
  s.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSECS_PER_DAY);
  if (s.Date < MinTimeStampDate) RaiseError(TOLVAN_MINVALERR, {});
  if (s.Date > MaxTimeStampDate) RaiseError(TOLVAN_MAXVALERR, {});
  return s;
}

double TimeStampToDateTime(TTimeStamp stamp) {
  // In double: a day number read from a damaged record may lie anywhere in
  // 32 bits, and subtracting the delta in int would wrap.
  const double days = static_cast<double>(stamp.Date) - DATE_DELTA;
  const double fraction = static_cast<double>(stamp.Time) / MSECS_PER_DAY;
  return days < 0 ? days - fraction : days + fraction;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool TryEncodeDate(int year, int month, int day, double& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  out = static_cast<double>(DayNumberOf(year, month, day) - DATE_DELTA);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, double& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  out = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / MSECS_PER_DAY;
  return true;
}

TDateParts DecodeDate(double dateTime) {
  return PartsOfDayNumber(DateTimeToTimeStamp(dateTime).Date);
}

TTimeParts DecodeTime(double dateTime) {
  int32_t ms = DateTimeToTimeStamp(dateTime).Time;
  TTimeParts parts;
  parts.MSec = ms % 1000;
  ms /= 1000;
  parts.Second = ms % 60;
  ms /= 60;
  parts.Minute = ms % 60;
  parts.Hour = ms / 60;
  return parts;
}

int64_t DiffSeconds(double start, double finish) { return DiffMSecs(start, finish) / 1000; }
int64_t DiffHours(double start, double finish) { return DiffMSecs(start, finish) / 3600000; }
int64_t DiffDays(double start, double finish) { return DiffMSecs(start, finish) / MSECS_PER_DAY; }
int64_t DiffWeeks(double start, double finish) {
  return DiffMSecs(start, finish) / (int64_t{7} * MSECS_PER_DAY);
}

int DayOfWeekOf(double date) { return IsoDayOfWeek(date) % 7 + 1; }

int IsoDayOfWeek(double date) { return IsoDayOfDayNumber(DateTimeToTimeStamp(date).Date); }

int DayOfYearOf(double date) {
  const int32_t day = DateTimeToTimeStamp(date).Date;
  return static_cast<int>(day - DayNumberOf(PartsOfDayNumber(day).Year, 1, 1) + 1);
}

double IsoWeekOneStart(int year) {
  const int64_t jan4 = DayNumberOf(year, 1, 4);
  return static_cast<double>(jan4 - (IsoDayOfDayNumber(jan4) - 1) - DATE_DELTA);
}

int IsoWeekNumber(double date) {
  const double day = WholeDays(date);
  const int year = DecodeDate(day).Year;
  const double thisStart = IsoWeekOneStart(year);
  const double nextStart = IsoWeekOneStart(year + 1);
  double start;
  if (day >= nextStart)
    start = nextStart;
  else if (day >= thisStart)
    start = thisStart;
  else
    start = IsoWeekOneStart(year - 1);
  const int dayInYear = static_cast<int>(day - start) + 1;
  return dayInYear / 7 + (dayInYear % 7 != 0 ? 1 : 0);
}

bool IsNthWeekdayOfMonth(int dayCode, int weekday, double date) {
  if (dayCode < 32 || dayCode > 36 || DayOfWeekOf(date) != weekday) return false;
  // The date is the ((day - 1) / 7 + 1)th of its weekday in the month, and the
  // last one when a week later falls in the next month.
  const TDateParts p = DecodeDate(date);
  if (dayCode == 36) return p.Day + 7 > DaysInMonth(p.Year, p.Month);
  return (p.Day - 1) / 7 + 1 == dayCode - 31;
}

constexpr int64_t kMSecsPerYear = 31536000000;

int64_t MSecsYears(int64_t ms) { return ms / kMSecsPerYear; }
int64_t MSecsDays(int64_t ms) { return ms % kMSecsPerYear / MSECS_PER_DAY; }
int64_t MSecsHours(int64_t ms) { return ms % MSECS_PER_DAY / 3600000; }
int64_t MSecsMinutes(int64_t ms) { return ms % 3600000 / 60000; }
int64_t MSecsSeconds(int64_t ms) { return ms % 60000 / 1000; }
int64_t MSecsMillis(int64_t ms) { return ms % 1000; }

}  // namespace tolvan
