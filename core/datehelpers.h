// Date parts and month arithmetic on TDateTime values (days since
// 30/12/1899, the fraction the time of day) and on "yyyymm" payroll months.
#pragma once

#include <cstdint>
#include <string>

namespace lumen {

using TDateTime = double;

// The date of year, month, day (no time). Raises an engine error for a date
// that does not exist.
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);
// Year, month and day of a date (its time part ignored).
void DecodeDate(TDateTime date, int32_t& year, int32_t& month, int32_t& day);
// The days of a month; a year outside 1..9999 or a month outside 1..12
// raises an engine error.
int32_t DaysInMonth(int32_t year, int32_t month);

// The 1st of the date's month, time part dropped.
TDateTime FirstDayOfMonth(TDateTime date);
// The last day of the date's month, time part kept.
TDateTime LastDayOfMonth(TDateTime date);
int32_t YearOfDate(TDateTime date);
int32_t YearOfDate2(TDateTime date);
int32_t MonthOfDate(TDateTime date);
int32_t DayOfDate(TDateTime date);
// "yyyy-mm-dd", the form of date literals in SQL text.
std::string DateToSqlDate(TDateTime date);

// yyyymm with its month capped at 24; months 13..24 roll into the next year
// (202413 -> 202501). Values that are not six digits are returned unchanged;
// a month past December 9999 raises an engine error.
int32_t NormalizeYearMonth(int32_t yyyymm);
// value clamped to minimum..maximum, then month 00 becomes 12 of the year
// before and a month above 12 becomes 01 of the year after (a value whose
// step would leave 32 bits is returned clamped but unstepped).
int32_t StepYearMonth(int32_t value, int32_t minimum, int32_t maximum);

}  // namespace lumen
