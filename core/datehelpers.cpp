/*
 * Wraps the engine's calendar functions for TDateTime values and does the arithmetic on yyyymm
 * integers by hand. Both month bounds take a date apart with DecodeDate and rebuild it with
 * EncodeDate; parts that form no date end in RaiseBadDate.
 */
#include "core/datehelpers.h"

#include <cmath>

#include "engine/base/dateutils.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/valuetexts.h"

namespace lumen {

namespace {

[[noreturn]] void RaiseBadDate() {
  tolvan::TErrorContext context;
  context.Message = "Invalid date";
  tolvan::RaiseError(tolvan::TOLVAN_OUTOFRANGE, std::move(context));
}

}  // namespace

int32_t DaysInMonth(int32_t year, int32_t month) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) RaiseBadDate();
  return tolvan::DaysInMonth(year, month);
}

TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
  double date = 0;
  if (!tolvan::TryEncodeDate(year, month, day, date)) RaiseBadDate();
  return date;
}

// A value outside years 1..9999 (NaN and infinity included) is refused by
// the engine's decoder with its range error.
void DecodeDate(TDateTime date, int32_t& year, int32_t& month, int32_t& day) {
  const tolvan::TDateParts parts = tolvan::DecodeDate(date);
  year = parts.Year;
  month = parts.Month;
  day = parts.Day;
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
  // Before 30/12/1899 the day number is negative but its fraction still counts forward from
  // midnight, so the time is subtracted there. For -40.25 (20/11/1899, 6 am) the last day is -30
  // and the result -30.25; adding would give -29.75, a time on the next day.
  return day >= 0 ? day + time : day - time;
}

int32_t YearOfDate(TDateTime date) {
  int32_t y, m, d;
  DecodeDate(date, y, m, d);
  return y;
}

int32_t YearOfDate2(TDateTime date) { return YearOfDate(date); }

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

std::string DateToSqlDate(TDateTime date) { return tolvan::DateToSqlText(date); }

int32_t NormalizeYearMonth(int32_t yyyymm) {
  if (yyyymm < 100000 || yyyymm > 999999) return yyyymm;
  int32_t year = yyyymm / 100;
  int32_t month = yyyymm % 100;
  // Capping first means one year at most is carried: 202430 becomes month 24, then 202512. Month
  // 00 passes through unchanged.
  if (month > 24) month = 24;
  if (month > 12) {
    if (year == 9999) RaiseBadDate();  // no year 10000 among the dates
    year += 1;
    month -= 12;
  }
  return year * 100 + month;
}

int32_t StepYearMonth(int32_t value, int32_t minimum, int32_t maximum) {
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  // 64-bit parts let the step be range-checked before it is narrowed. The step follows the clamp
  // and is not clamped again: 202400 with minimum 202400 gives 202312.
  const int64_t year = value / 100;
  const int64_t month = value % 100;
  int64_t stepped = value;
  if (month == 0) stepped = (year - 1) * 100 + 12;
  if (month > 12) stepped = (year + 1) * 100 + 1;
  // Only a value far from any yyyymm can step out of 32 bits; it stays put.
  return (stepped < INT32_MIN || stepped > INT32_MAX) ? value : static_cast<int32_t>(stepped);
}

}  // namespace lumen
