// Display masks of numbers and dates, as fields and controls show values:
// number masks of up to three sections ("positive;negative;zero") with "0"
// (a digit always shown), "#" (a digit shown when significant), "." and ","
// (thousands separators); date masks of d, m, y, h, n, s runs. Also the
// reading of a typed day-month-year date with its two-digit-year window.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/currency.h"

namespace tolvan {

// Number masks. A mask section is literal text around one run of digit
// placeholders; text in single or double quotes is literal. The second
// section shows negative values (without a sign of its own); the third shows
// a value that rounds to zero. An empty or blank section takes the first
// section's place. Without a second section a negative value gets "-" in
// front. An empty mask gives the value's general text. Halves round away
// from zero.
std::string FormatNumberMask(std::string_view mask, Currency value);
std::string FormatNumberMask(std::string_view mask, double value);
// The mask without thousands separators: the edit form of a display mask.
std::string MaskWithoutThousands(std::string_view mask);

// Date masks: d dd (day), ddd dddd (weekday name), m mm (month; minutes after
// h or hh), mmm mmmm (month name), yy yyyy, h hh, n nn, s ss, "/" the date
// separator "/", ":" the time separator; quoted text literal, other
// characters as they are.
std::string FormatDateMask(std::string_view mask, double dateTime);

// Reads "d/m/y" (separators "/", "-" or "."): one- or two-digit years fall
// in the hundred years from `pivotYear` (1950: 1950..2049). False for any
// other text or an impossible date; `out` is then left alone.
bool TryParseDayMonthYear(std::string_view text, double& out, int pivotYear = 1950);

}  // namespace tolvan
