// Reading dates and times written by a caller's date and time formats, as
// text import reads them. Only the field letters count: D, M, Y for dates
// and H, M, S, Z (with AM/PM) for times.
#pragma once

#include <string_view>

namespace tolvan {

// The year of the conversion clock (valueconvert.h), for two-digit years.
int CurrentYear();

// Reads `text` by `dateFormat` into a TDateTime of whole days. The format
// gives the order of day, month and year (each letter once in a row, at most
// three) and, with its first other character, the separator. A year written
// with one or two characters falls in the 100 years from CurrentYear() - 50.
// Raises EConvertError "'<text>' is not a valid date".
double FormattedTextToDate(std::string_view text, std::string_view dateFormat);

// Reads `text` by `timeFormat` into a TDateTime fraction. The format gives
// the order of hour, minute, second and millisecond, the separator, and with
// "am"/"pm" the 12-hour clock. Parts are cut at the separator, else at ".";
// a field without a part stays 0. Raises EConvertError
// "'<text>' is not a valid time".
double FormattedTextToTime(std::string_view text, std::string_view timeFormat);

// The date before the text's first blank and the time after it. An empty
// text or format raises EConvertError "'<text>' is not a valid date and
// time"; a part that does not read raises the date's or the time's error.
double FormattedTextToDateTime(std::string_view text, std::string_view dateFormat,
                               std::string_view timeFormat);

}  // namespace tolvan
