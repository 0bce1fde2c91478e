/*
 * Converts numbers to and from text with a caller's decimal separator by swapping that one
 * character around the engine's own conversions. Reading swaps it for the regional separator
 * before the parse; writing a float swaps it in for the point afterwards, while a Currency takes
 * it directly. Each of the four conversions checks the separator first.
 */
#include "engine/expressions/valueconvert_decimaltexts.h"

#include <optional>

#include "engine/base/charset.h"
#include "engine/base/converterror.h"
#include "engine/base/valuetexts.h"

namespace tolvan {

namespace {

constexpr const char* kNotFloat = "'%s' is not a valid floating point value";

void CheckSeparator(char separator) {
  // A single char has no terminating zero, so it goes into the message as a one-character view.
  if (!IsDecimalSeparator(separator))
    RaiseConvertError("'%s' is not a valid decimal separator", std::string_view(&separator, 1));
}

std::string Replaced(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

}  // namespace

bool IsDecimalSeparator(char separator) {
  return separator != 0 && !IsDigitChar(separator) && separator != '+' && separator != '-' &&
         separator != ' ' && separator != '\t' && separator != 'e' && separator != 'E';
}

double DecimalTextToFloat(std::string_view text, char separator) {
  CheckSeparator(separator);
  const char regional = RegionalDecimalSeparator();
  const auto value = ReadDecimalNumber(Replaced(text, separator, regional), regional);
  if (!value) RaiseConvertError(kNotFloat, text);
  return *value;
}

Currency DecimalTextToCurrency(std::string_view text, char separator) {
  CheckSeparator(separator);
  const char regional = RegionalDecimalSeparator();
  // Only EConvertError is reworded here; other errors pass through as they are.
  try {
    return Currency::Parse(Replaced(text, separator, regional), regional);
  } catch (const EConvertError&) {
    RaiseConvertError(kNotFloat, text);  // with the text as the caller gave it
  }
}

std::string FloatToDecimalText(double value, char separator) {
  CheckSeparator(separator);
  return Replaced(FloatToSqlText(value), '.', separator);
}

std::string CurrencyToDecimalText(Currency value, char separator) {
  CheckSeparator(separator);
  return value.ToString(separator);
}

}  // namespace tolvan
