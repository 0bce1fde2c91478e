// Display masks of numbers and dates, as fields and controls show values:
// number masks of up to three sections ("positive;negative;zero") with "0"
// (a digit always shown), "#" (a digit shown when significant), "." and ","
// (thousands separators); date masks of d, m, y, h, n, s runs. Also the
// reading of a typed day-month-year date with its two-digit-year window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/currency.h"

namespace tolvan {

// Number masks. A mask section is literal text around one run of digit
// placeholders; text in single or double quotes is literal. The second
// section shows negative values (without a sign of its own); an empty or
// blank one takes the first section's place. The third section, when there
// is one, shows a value that rounds to zero as it stands: empty or blank, the
// zero prints blank ("#,0;#,0;", "#,0.00;-#,0.00; "). Without a second
// section a negative value gets "-" in front. An empty mask gives the value's
// general text. Halves round away from zero.
std::string FormatNumberMask(std::string_view mask, Currency value);
std::string FormatNumberMask(std::string_view mask, double value);
// What makes a number mask one this unit cannot honour: more than three
// sections, or more decimals than Currency holds (four). Empty when sound.
std::string NumberMaskFault(std::string_view mask);
// Whether a mask reads as a number mask: its first section holds a digit
// placeholder outside quotes.
bool IsNumberMask(std::string_view mask);
// The sections of a mask, split at ";" outside quotes, quotes kept.
std::vector<std::string> MaskSections(std::string_view mask);
// The text of a mask part as printed: its quote delimiters dropped.
std::string MaskLiteral(std::string_view part);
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
