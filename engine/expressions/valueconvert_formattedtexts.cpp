#include "engine/expressions/valueconvert_formattedtexts.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "engine/base/converterror.h"
#include "engine/base/dateutils.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/expressions/valueconvert.h"

namespace tolvan {

namespace {

constexpr const char* kNotDate = "'%s' is not a valid date";
constexpr const char* kNotTime = "'%s' is not a valid time";
constexpr const char* kNotDateTime = "'%s' is not a valid date and time";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// A decimal integer with an optional sign, blanks around allowed.
std::optional<int> ReadInt(std::string_view s) {
  s = TrimBlanksView(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The field letters of a format in order and its separator (0: none).
struct TFieldOrder {
  std::string Letters;
  char Separator = 0;
  bool TwelveHour = false;
};

TFieldOrder ScanDateFormat(std::string_view format) {
  TFieldOrder order;
  for (const char c : format) {
    const char up = Upper(c);
    if (c == ' ') continue;
    if (up == 'D' || up == 'M' || up == 'Y') {
      if (order.Letters.size() < 3 && (order.Letters.empty() || order.Letters.back() != up))
        order.Letters.push_back(up);
    } else if (order.Separator == 0) {
      order.Separator = c;
    }
  }
  return order;
}

TFieldOrder ScanTimeFormat(std::string_view format) {
  TFieldOrder order;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char up = Upper(c);
    if (c == ' ') continue;
    if ((up == 'A' || up == 'P') && i + 1 < format.size() && Upper(format[i + 1]) == 'M') {
      order.TwelveHour = true;
      ++i;  // that M is no minute
    } else if (up == 'H' || up == 'M' || up == 'S' || up == 'Z') {
      if (order.Letters.size() < 4 && (order.Letters.empty() || order.Letters.back() != up))
        order.Letters.push_back(up);
    } else if (order.Separator == 0) {
      order.Separator = c;
    }
  }
  return order;
}

// Cuts the next part off `rest`: at `separator`, else (for times) at the
// first ".", else the whole rest.
std::string_view CutPart(std::string_view& rest, char separator, bool atDot) {
  size_t at = separator != 0 ? rest.find(separator) : std::string_view::npos;
  if (at == std::string_view::npos && atDot) at = rest.find('.');
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return part;
}

// Takes "AM" or "PM" (any case) out of a part; answers +1 afternoon,
// -1 morning, 0 neither.
int TakeHalfOfDay(std::string& part) {
  const std::string upper = AnsiUpperCase(part);
  for (const auto& [marker, half] : {std::pair{"AM", -1}, std::pair{"PM", 1}}) {
    if (const size_t at = upper.find(marker); at != std::string::npos) {
      part.erase(at, 2);
      part = std::string(TrimBlanksView(part));
      return half;
    }
  }
  return 0;
}

}  // namespace

int CurrentYear() { return DecodeDate(ConversionNow()).Year; }

double FormattedTextToDate(std::string_view text, std::string_view dateFormat) {
  const TFieldOrder order = ScanDateFormat(dateFormat);
  std::string_view rest = text;
  std::string_view parts[3];
  parts[0] = CutPart(rest, order.Separator, false);
  parts[1] = CutPart(rest, order.Separator, false);
  parts[2] = rest;

  std::optional<int> day = 0, month = 0, year = 0;
  size_t yearLength = 0;
  for (size_t k = 0; k < order.Letters.size(); ++k) {
    const std::optional<int> value = ReadInt(parts[k]);
    switch (order.Letters[k]) {
      case 'D': day = value; break;
      case 'M': month = value; break;
      default:
        year = value;
        yearLength = parts[k].size();
        break;
    }
  }
  if (year && *year >= 0 && yearLength <= 2) {
    // Two-digit years fall in the 100 years that start 50 years back.
    const int windowStart = CurrentYear() - 50;
    *year += windowStart / 100 * 100;
    if (*year < windowStart) *year += 100;
  }
  double out = 0;
  if (!day || !month || !year || !TryEncodeDate(*year, *month, *day, out))
    RaiseConvertError(kNotDate, text);
  return out;
}

double FormattedTextToTime(std::string_view text, std::string_view timeFormat) {
  const TFieldOrder order = ScanTimeFormat(timeFormat);
  if (TrimBlanksView(text).empty()) RaiseConvertError(kNotTime, text);
  std::string_view rest = text;
  std::string parts[4];
  int half = 0;
  for (auto& part : parts) {
    part = std::string(CutPart(rest, order.Separator, true));
    if (order.TwelveHour)
      if (const int h = TakeHalfOfDay(part)) half = h;
  }
  int fields[4] = {0, 0, 0, 0};  // hour, minute, second, millisecond
  for (size_t k = 0; k < order.Letters.size(); ++k) {
    if (TrimBlanksView(parts[k]).empty()) continue;  // a field without a part stays 0
    const std::optional<int> value = ReadInt(parts[k]);
    if (!value) RaiseConvertError(kNotTime, text);
    const size_t field = std::string_view("HMSZ").find(order.Letters[k]);
    fields[field] = *value;
  }
  if (half < 0 && fields[0] == 12) fields[0] = 0;
  if (half > 0 && fields[0] != 12) {
    // An afternoon hour is 0 to 11 on the 12-hour clock; anything else names
    // no time (and must not wrap when 12 is added).
    if (fields[0] < 0 || fields[0] > 12) RaiseConvertError(kNotTime, text);
    fields[0] += 12;
  }
  double out = 0;
  if (!TryEncodeTime(fields[0], fields[1], fields[2], fields[3], out))
    RaiseConvertError(kNotTime, text);
  return out;
}

double FormattedTextToDateTime(std::string_view text, std::string_view dateFormat,
                               std::string_view timeFormat) {
  const std::string_view trimmed = TrimBlanksView(text);
  const size_t blank = trimmed.find(' ');
  const std::string_view dateText = trimmed.substr(0, blank);
  const std::string_view timeText =
      blank == std::string_view::npos ? std::string_view() : trimmed.substr(blank + 1);
  if (dateText.empty() || timeText.empty() || dateFormat.empty() || timeFormat.empty())
    RaiseConvertError(kNotDateTime, text);
  const double date = FormattedTextToDate(dateText, dateFormat);
  const double time = FormattedTextToTime(timeText, timeFormat);
  // Before 30 December 1899 the day counts down while the time of day still
  // counts up: the two are composed as TDateTime stores them.
  return date < 0 ? date - time : date + time;
}

}  // namespace tolvan
