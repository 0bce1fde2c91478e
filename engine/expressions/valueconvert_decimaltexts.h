// Numbers written with a caller's decimal separator, as text import and
// export read and write Float and BCD values.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/currency.h"

namespace tolvan {

// Whether `separator` can stand for the decimal point: not a zero byte,
// digit, sign, blank or exponent letter, which would make the text ambiguous.
bool IsDecimalSeparator(char separator);

// Every `separator` in the text stands for the regional decimal separator
// (valuetexts.h); the text is then read as a number: blanks around, a sign,
// digits with one separator, an exponent. DecimalTextToCurrency rounds more
// than four decimals to the nearest 0.0001, halves to even. A text that does
// not read (or an unusable separator) raises EConvertError; a value outside
// the Currency range an engine error.
double DecimalTextToFloat(std::string_view text, char separator);
Currency DecimalTextToCurrency(std::string_view text, char separator);

// General format (up to 15 significant digits, exponent form for very large
// or small values) or the Currency's text (at most four decimals), with
// `separator` as the decimal point. An unusable separator raises
// EConvertError.
std::string FloatToDecimalText(double value, char separator);
std::string CurrencyToDecimalText(Currency value, char separator);

}  // namespace tolvan
