// The engine's fixed text forms of values, independent of regional settings:
// "2024-01-31" dates, "13:05:07.250" or "01:05:07.250 PM" times, "True" and
// "False", and numbers with "." as the decimal separator. Used by SQL
// literals, default and minimum/maximum texts, and value conversions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/base/converterror.h"
#include "engine/base/currency.h"

namespace tolvan {

// The regional decimal separator that numbers pass through ('.' unless set).
char RegionalDecimalSeparator();
void SetRegionalDecimalSeparator(char separator);

// Clock mode 1 writes a 24-hour clock; any other value a 12-hour clock with
// " AM" / " PM".
constexpr int kClock24 = 1;

std::string DateToSqlText(double dateTime);
// Hour and minute always; ":ss" when the second is not 0, then ".ms" (not
// padded: 5 ms is ".5") when also the millisecond is not 0.
std::string TimeToSqlText(int clockMode, double dateTime);
std::string DateTimeToSqlText(int clockMode, double dateTime);

// The readers raise EConvertError with "'<text>' is not a valid date",
// "... time", "... date and time" or "... boolean".
double SqlTextToDate(std::string_view text);      // whole days
double SqlTextToTime(std::string_view text);      // fraction only
double SqlTextToDateTime(std::string_view text);  // either or both
std::string BooleanToSqlText(bool value);
bool SqlTextToBoolean(std::string_view text);  // "TRUE" / "FALSE", any case

// General format, up to 15 significant digits ("1.5", "1E15", "1E-5").
std::string FloatToSqlText(double value);
// "." or the regional separator; raises EConvertError with
// "'<text>' is not a valid floating point value" when the text does not read.
double SqlTextToFloat(std::string_view text);
// A number with `point` as its decimal point: blanks around, a sign, digits
// with at most one point, an exponent; nullopt when the text does not read.
std::optional<double> ReadDecimalNumber(std::string_view text, char point);
std::string CurrencyToSqlText(Currency value);
Currency SqlTextToCurrency(std::string_view text);

}  // namespace tolvan
