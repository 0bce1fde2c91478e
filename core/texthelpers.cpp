#include "core/texthelpers.h"

#include <cmath>
#include <optional>

#include "core/asciitext.h"
#include "core/smallhelpers.h"
#include "engine/base/converterror.h"
#include "engine/base/textutils.h"
#include "engine/base/valuetexts.h"

namespace lumen {

namespace {

// Blanks and control characters count as white space, as the platform's Trim.
std::string Trim(const std::string& text) { return std::string(tolvan::TrimView(text)); }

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

namespace {

// The zeros go after a minus sign, so that the field still reads as the
// number: -5 at width 4 is "-005".
std::string ZeroPadNumber(const std::string& number, int32_t width) {
  if (number.empty() || number[0] != '-') return PadLeft(number, width, "0");
  return "-" + PadLeft(number.substr(1), width > 0 ? width - 1 : 0, "0");
}

}  // namespace

std::string ZeroPad(int64_t number, int32_t width) {
  return ZeroPadNumber(std::to_string(number), width);
}

std::string FloatToShortText(double value) { return tolvan::FloatToSqlText(value); }

std::string ZeroPadFloat(double value, int32_t width) {
  if (!std::isfinite(value)) {
    tolvan::RaiseConvertError("'%s' is not a valid floating point value", FloatToShortText(value));
  }
  return ZeroPadNumber(FloatToShortText(value), width);
}

std::string Spaces(int32_t count) { return count > 0 ? std::string(count, ' ') : std::string(); }

std::string SqlQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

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
  // At most two digits each, an hour to 23 and a minute to 59; an empty part
  // counts as 0. Anything else is no time of the clock and stays as it is.
  const std::string hourPart = Trim(time.substr(0, colon));
  const std::string minutePart = time.substr(colon + 1);
  const auto twoDigits = [](const std::string& part) {
    return part.size() <= 2 && (part.empty() || IsAllDigits(part));
  };
  if (!twoDigits(hourPart) || !twoDigits(minutePart) || StrToIntSafe(hourPart) > 23 ||
      StrToIntSafe(minutePart) > 59) {
    return lower;
  }
  const int32_t hour = StrToIntSafe(hourPart);
  // The last two characters; an empty minute part leaves only the "0".
  const std::string minutes = "0" + minutePart;
  const std::string mm = minutes.substr(minutes.size() >= 2 ? minutes.size() - 2 : 0);
  if (hour >= 13) return std::to_string(hour - 12) + ":" + mm + "pm";
  if (hour == 12) return "12:" + mm + "pm";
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
  return tolvan::ReadDecimalNumber(RemoveCommas(Trim(text)), '.').value_or(0);
}

int32_t StrToIntSafe(const std::string& text) {
  std::string s = Trim(text);
  const size_t dot = s.find('.');
  if (dot != std::string::npos) s.erase(dot);
  // A letter, a lone sign or a value beyond 32 bits all give 0.
  const std::optional<int64_t> value = tolvan::ReadIntegerText(RemoveCommas(s));
  if (!value || *value > INT32_MAX || *value < INT32_MIN) return 0;
  return static_cast<int32_t>(*value);
}

}  // namespace lumen
