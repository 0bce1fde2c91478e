// Small text helpers of the program: padding for the fixed-width statutory
// files, tax-number and time formatting, proper case and the tolerant
// text-to-number conversions that never fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumen {

// text with `fill` put in front (PadLeft) or appended (PadRight) as many
// times as the text is shorter than `length`; a fill of several characters
// makes the result longer than `length`. A text not shorter is unchanged.
std::string PadLeft(const std::string& text, int32_t length, const std::string& fill);
std::string PadRight(const std::string& text, int32_t length, const std::string& fill);
// The decimal text padded with "0"s in front to `width`, a minus sign kept
// before the zeros (-5 at width 4 gives "-005").
std::string ZeroPad(int64_t number, int32_t width);
// The same with the shortest float text; NaN and the infinities raise
// EConvertError.
std::string ZeroPadFloat(double value, int32_t width);
std::string Spaces(int32_t count);
// The text as an SQL text literal: in single quotes, each quote inside
// doubled (O'Neil gives 'O''Neil'). Prefer a statement parameter where the
// statement is prepared once.
std::string SqlQuoted(std::string_view text);

// The value in the platform's general float format: at most 15 significant
// digits, no trailing zeros, an exponent for magnitudes from 10^15 on and
// below 10^-4 ("0.1", "1500", "1E20", "1E-5"). Not always exact: 0.1 + 0.2
// gives "0.3".
std::string FloatToShortText(double value);

// kind "itaxno": the digits of value, with "0"s in front up to 10 digits
// (more stay as they are). Any other kind gives the empty text.
std::string FormatTaxNumber(const std::string& kind, const std::string& value);

// A 24-hour "h:mm" time in 12-hour form: "14:30" -> "2:30pm", "9:5" ->
// "9:05am", "12:15" -> "12:15pm"; "" and "0:0" -> "00:00am"; a text with
// "am", "pm" or without ":" is returned in lower case, and so is one whose
// hour or minute is not one or two digits within 0..23 and 0..59 ("25:00",
// "9:123"). An empty minute part gives one zero: "9:" -> "9:0am".
std::string FormatTime12h(const std::string& time);

// First character upper case, the others lower case, then every character
// after a blank upper case ("JOHN doe-SMITH" -> "John Doe-smith").
std::string ProperCase(const std::string& text);

// Trimmed; "" and "-" are 0; commas removed; a text that is not a number
// gives 0 ("1,234.5" -> 1234.5).
double StrToFloatSafe(const std::string& text);

// Trimmed and cut at the first "."; a text with a letter gives 0; "" and "-"
// are 0; commas removed; a text that is not a 32-bit number gives 0
// ("1,234.56" -> 1234, "12abc" -> 0).
int32_t StrToIntSafe(const std::string& text);

}  // namespace lumen
