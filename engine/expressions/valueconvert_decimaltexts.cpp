#include "engine/expressions/valueconvert_decimaltexts.h"

#include <charconv>
#include <optional>

#include "engine/base/converterror.h"
#include "engine/base/valuetexts.h"

namespace tolvan {

namespace {

constexpr const char* kNotFloat = "'%s' is not a valid floating point value";

void CheckSeparator(char separator) {
  if (!IsDecimalSeparator(separator))
    RaiseConvertError("'%s' is not a valid decimal separator", std::string_view(&separator, 1));
}

std::string Replaced(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number with `point` as its decimal point, rewritten with "." for
// from_chars: blanks around, sign, digits and one point, an exponent.
std::optional<std::string> Normalized(std::string_view text, char point) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string out;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') out.push_back('-');
    ++i;
  }
  bool digits = false, seenPoint = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits = true;
      out.push_back(text[i]);
    } else if (text[i] == point && !seenPoint) {
      seenPoint = true;
      out.push_back('.');
    } else {
      break;
    }
  }
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    out.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.push_back(text[i++]);
    if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;
    while (i < text.size() && IsDigit(text[i])) out.push_back(text[i++]);
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

}  // namespace

bool IsDecimalSeparator(char separator) {
  return separator != 0 && !IsDigit(separator) && separator != '+' && separator != '-' &&
         separator != ' ' && separator != '\t' && separator != 'e' && separator != 'E';
}

double DecimalTextToFloat(std::string_view text, char separator) {
  CheckSeparator(separator);
  const char regional = RegionalDecimalSeparator();
  const auto normal = Normalized(Replaced(text, separator, regional), regional);
  double value = 0;
  if (normal) {
    const auto [end, ec] = std::from_chars(normal->data(), normal->data() + normal->size(), value);
    if (ec == std::errc() && end == normal->data() + normal->size()) return value;
  }
  RaiseConvertError(kNotFloat, text);
}

Currency DecimalTextToCurrency(std::string_view text, char separator) {
  CheckSeparator(separator);
  const char regional = RegionalDecimalSeparator();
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
