#include "core/datehelpers.h"

#include <cmath>
#include <cstdio>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace lumen {

namespace {

// Day 0 of TDateTime, 30/12/1899, as a day count from 01/03/0000 of the
// proleptic Gregorian calendar (the civil-days algorithm's epoch).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

void CivilFromDays(int64_t z, int32_t& year, int32_t& month, int32_t& day) {
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  year = static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  month = static_cast<int32_t>(m);
  day = static_cast<int32_t>(d);
}

const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

[[noreturn]] void RaiseBadDate(const char* what) {
  tolvan::TErrorContext context;
  context.Message = what;
  tolvan::RaiseError(tolvan::TOLVAN_OUTOFRANGE, std::move(context));
}

bool IsLeap(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The day count of a date; TDateTime keeps the time as the fraction's
// magnitude, so the day is the value cut toward zero.
int64_t DayNumber(TDateTime date) {
  if (!std::isfinite(date) || std::fabs(date) > 3.0e6) RaiseBadDate("Invalid date");
  return static_cast<int64_t>(date);
}

}  // namespace

int32_t DaysInMonth(int32_t year, int32_t month) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
  if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) {
    RaiseBadDate("Invalid date");
  }
  return static_cast<TDateTime>(DaysFromCivil(year, month, day) - kEpoch);
}

void DecodeDate(TDateTime date, int32_t& year, int32_t& month, int32_t& day) {
  CivilFromDays(DayNumber(date) + kEpoch, year, month, day);
}

TDateTime FirstDayOfMonth(TDateTime date) {
  int32_t y, m, d;
  DecodeDate(date, y, m, d);
  return EncodeDate(y, m, 1);
}

TDateTime LastDayOfMonth(TDateTime date) {
  int32_t y, m, d;
  DecodeDate(date, y, m, d);
  const TDateTime day = EncodeDate(y, m, DaysInMonth(y, m));
  const double time = std::fabs(date - std::trunc(date));
  return day >= 0 ? day + time : day - time;
}

int32_t YearOfDate(TDateTime date) {
  int32_t y, m, d;
  DecodeDate(date, y, m, d);
  return y;
}

int32_t YearOfDate2(TDateTime date) {
  return YearOfDate(date);
}

int32_t MonthOfDate(TDateTime date) {
  int32_t y, m, d;
  DecodeDate(date, y, m, d);
  return m;
}

int32_t DayOfDate(TDateTime date) {
  int32_t y, m, d;
  DecodeDate(date, y, m, d);
  return d;
}

std::string DateToSqlDate(TDateTime date) {
  int32_t y, m, d;
  DecodeDate(date, y, m, d);
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d", y, m, d);
  return buffer;
}

int32_t NormalizeYearMonth(int32_t yyyymm) {
  if (yyyymm < 100000 || yyyymm > 999999) return yyyymm;
  int32_t year = yyyymm / 100;
  int32_t month = yyyymm % 100;
  if (month > 24) month = 24;
  if (month > 12) {
    year += 1;
    month -= 12;
  }
  return year * 100 + month;
}

int32_t StepYearMonth(int32_t value, int32_t minimum, int32_t maximum) {
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  const int32_t year = value / 100;
  const int32_t month = value % 100;
  if (month == 0) return (year - 1) * 100 + 12;
  if (month > 12) return (year + 1) * 100 + 1;
  return value;
}

}  // namespace lumen
