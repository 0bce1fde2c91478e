#include "core/texthelpers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/asciitext.h"
#include "core/smallhelpers.h"
#include "engine/base/charset.h"
#include "engine/base/textutils.h"

namespace lumen {

namespace {

// Blanks and control characters count as white space, as the platform's Trim.
std::string Trim(const std::string& text) { return std::string(tolvan::TrimView(text)); }

// [sign] digits [. digits] [(e|E) [sign] digits], at least one mantissa digit.
bool IsFloatText(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && tolvan::IsDigitChar(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && tolvan::IsDigitChar(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && tolvan::IsDigitChar(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::string PadLeft(const std::string& text, int32_t length, const std::string& fill) {
  const int64_t missing = int64_t{length} - static_cast<int64_t>(text.size());
  if (missing <= 0) return text;
  return RepeatText(fill, static_cast<int32_t>(missing)) + text;
}

std::string PadRight(const std::string& text, int32_t length, const std::string& fill) {
  const int64_t missing = int64_t{length} - static_cast<int64_t>(text.size());
  if (missing <= 0) return text;
  return text + RepeatText(fill, static_cast<int32_t>(missing));
}

std::string ZeroPad(int64_t number, int32_t width) {
  return PadLeft(std::to_string(number), width, "0");
}

std::string FloatToShortText(double value) {
  char buffer[40];
  // The platform's general format uses up to 15 significant digits.
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  // "1.5E+20" -> "1.5E20", "1E-05" -> "1E-5": the exponent without '+' and
  // leading zeros.
  const size_t e = text.find('E');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      if (exponent[0] == '-') sign = "-";
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    text = mantissa + "E" + sign + exponent;
  }
  return text;
}

std::string ZeroPadFloat(double value, int32_t width) {
  return PadLeft(FloatToShortText(value), width, "0");
}

std::string Spaces(int32_t count) { return count > 0 ? std::string(count, ' ') : std::string(); }

std::string FormatTaxNumber(const std::string& kind, const std::string& value) {
  if (kind != "itaxno") return {};
  return PadLeft(DigitsOnly(value), 10, "0");
}

std::string FormatTime12h(const std::string& time) {
  if (time.empty() || time == "0:0") return "00:00am";
  const std::string lower = AsciiLower(time);
  const size_t colon = time.find(':');
  if (lower.find("am") != std::string::npos || lower.find("pm") != std::string::npos ||
      colon == std::string::npos) {
    return lower;
  }
  const int32_t hour = StrToIntSafe(time.substr(0, colon));
  const std::string minutes = std::string(1, '0').append(time, colon + 1);
  const std::string mm = minutes.substr(minutes.size() - 2);
  if (hour >= 13) return std::to_string(hour - 12) + ":" + mm + "pm";
  if (hour == 12) return time + "pm";
  return std::to_string(hour) + ":" + mm + "am";
}

std::string ProperCase(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool capital = i == 0 || text[i - 1] == ' ';
    out.push_back(capital ? AsciiUpperChar(text[i]) : AsciiLowerChar(text[i]));
  }
  return out;
}

double StrToFloatSafe(const std::string& text) {
  std::string s = Trim(text);
  if (s.empty() || s == "-") return 0;
  s = RemoveCommas(s);
  if (!IsFloatText(s)) return 0;
  errno = 0;
  const double value = std::strtod(s.c_str(), nullptr);
  if (errno == ERANGE && (value == HUGE_VAL || value == -HUGE_VAL)) return 0;
  return value;
}

int32_t StrToIntSafe(const std::string& text) {
  std::string s = Trim(text);
  const size_t dot = s.find('.');
  if (dot != std::string::npos) s.erase(dot);
  for (char c : s) {
    if (IsAsciiLetter(c)) return 0;
  }
  if (s.empty() || s == "-") return 0;
  s = RemoveCommas(s);
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return 0;
  int64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    if (!tolvan::IsDigitChar(s[i])) return 0;
    magnitude = magnitude * 10 + (s[i] - '0');
    if (magnitude > int64_t{INT32_MAX} + 1) return 0;
  }
  const int64_t value = s[0] == '-' ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace lumen
