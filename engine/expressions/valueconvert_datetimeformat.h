// FormatDateTimeText: a date-time written by a format of specifier letters,
// as text export writes Date, Time and Timestamp values.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

// Writes `dateTime` (TDateTime) by `format`. Specifiers, in either case:
//   d dd        day, without / with a leading zero
//   ddd dddd    short / long day name ("Mon", "Monday"); aaa aaaa the same
//   ddddd       the short date form of the workstation (valuechecks.h)
//   dddddd      the long date form, "dddd, d mmmm yyyy"
//   m mm        month; minute when it follows an hour specifier
//   mmm mmmm    short / long month name ("Jan", "January")
//   yy yyyy     two-digit / four-digit year (y, yyy and more alike)
//   h hh        hour, 12-hour when am/pm, a/p or ampm follows before the
//               next hour specifier
//   n nn  s ss  minute, second
//   z zz zzz    milliseconds with at least 1, 2 or 3 digits
//   am/pm a/p   "am"/"pm" or "a"/"p" in the case the format writes them
//   ampm        "AM" or "PM"
//   c           short date form, then a blank and the long time form unless
//               the time is 00:00:00
//   t tt        short ("hh:nn") / long ("hh:nn:ss") time form
//   /  :        date separator of the workstation, ':'
//   '...' "..." text written as it stands
// Other characters are written as they stand. An empty format is "c".
// A date-time outside years 1..9999 (or NaN) raises an engine error.
std::string FormatDateTimeText(std::string_view format, double dateTime);

}  // namespace tolvan
