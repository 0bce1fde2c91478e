// The minimum, maximum and default texts of old tables, which were written
// in the table locale's formats, turned into the engine's own value texts.
// The locale's formats come in as an argument: nothing process-wide is set.
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/dateutils.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/valuetexts.h"
#include "engine/tables/tableupgrade.h"

namespace tolvan {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Unsigned decimal parts separated by `separator`; nullopt unless the whole
// text is such parts (each 1..4 digits).
std::optional<std::vector<int>> SplitNumbers(std::string_view text, char separator) {
  std::vector<int> parts;
  size_t at = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      if (++digits > 4) return std::nullopt;
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    if (digits == 0) return std::nullopt;
    parts.push_back(value);
    if (at == text.size()) return parts;
    if (text[at] != separator) return std::nullopt;
    ++at;
  }
}

// A date in the locale's short format: day, month and year in the order of
// the format's first "d", "m" and "y"; a year below 100 falls in 1950..2049.
std::optional<double> ReadLocalDate(std::string_view text, const TLocaleFormatSettings& formats) {
  const auto parts = SplitNumbers(Trim(text), formats.DateSeparator);
  if (!parts || parts->size() != 3) return std::nullopt;
  std::string order;
  for (char c : formats.ShortDateFormat) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((lower == 'd' || lower == 'm' || lower == 'y') && order.find(lower) == std::string::npos) {
      order += lower;
    }
  }
  if (order.size() != 3) order = "mdy";
  int day = 0, month = 0, year = 0;
  for (size_t i = 0; i < 3; ++i) {
    (order[i] == 'd' ? day : order[i] == 'm' ? month : year) = (*parts)[i];
  }
  if (year < 100) year += year < 50 ? 2000 : 1900;
  double date = 0;
  if (!TryEncodeDate(year, month, day, date)) return std::nullopt;
  return date;
}

// A time of day: hours and minutes, seconds optional, then the locale's AM or
// PM text (or "AM"/"PM") for a 12-hour clock. Answers the day fraction.
std::optional<double> ReadLocalTime(std::string_view text, const TLocaleFormatSettings& formats) {
  text = Trim(text);
  int shift = -1;  // -1: 24-hour clock, 0 AM, 12 PM
  auto endsWith = [&](const std::string& suffix) {
    if (suffix.empty() || text.size() < suffix.size()) return false;
    if (!AnsiSameText(text.substr(text.size() - suffix.size()), suffix)) return false;
    text = Trim(text.substr(0, text.size() - suffix.size()));
    return true;
  };
  if (endsWith(formats.TimeAMString) || endsWith("AM")) {
    shift = 0;
  } else if (endsWith(formats.TimePMString) || endsWith("PM")) {
    shift = 12;
  }
  const auto parts = SplitNumbers(text, formats.TimeSeparator);
  if (!parts || parts->size() < 2 || parts->size() > 3) return std::nullopt;
  int hour = (*parts)[0];
  if (shift >= 0) {
    if (hour < 1 || hour > 12) return std::nullopt;
    hour = hour % 12 + shift;
  }
  double time = 0;
  if (!TryEncodeTime(hour, (*parts)[1], parts->size() == 3 ? (*parts)[2] : 0, 0, time)) {
    return std::nullopt;
  }
  return time;
}

}  // namespace

std::string ConvertOldValueText(const std::string& text, uint8_t fieldType,
                                const TLocaleFormatSettings& formats) {
  if (text.empty()) return text;
  switch (fieldType) {
    case fldDATE:
      if (AnsiSameText(text, "DATE")) return "CURRENT_DATE";
      if (auto date = ReadLocalDate(text, formats)) return DateToSqlText(*date);
      return text;
    case fldTIME:
      if (AnsiSameText(text, "TIME")) return "CURRENT_TIME";
      if (auto time = ReadLocalTime(text, formats)) return TimeToSqlText(kClock24, *time);
      return text;
    case fldTIMESTAMP: {
      if (AnsiSameText(text, "NOW")) return "CURRENT_TIMESTAMP";
      if (AnsiSameText(text, "DATE")) return "CURRENT_DATE";
      if (AnsiSameText(text, "TIME")) return "CURRENT_TIME";
      const std::string_view trimmed = Trim(text);
      const size_t space = trimmed.find(' ');
      if (space != std::string_view::npos) {
        const auto date = ReadLocalDate(trimmed.substr(0, space), formats);
        const auto time = ReadLocalTime(trimmed.substr(space + 1), formats);
        if (date && time) return DateTimeToSqlText(kClock24, *date + *time);
      }
      if (auto date = ReadLocalDate(trimmed, formats)) return DateToSqlText(*date);
      if (auto time = ReadLocalTime(trimmed, formats)) return TimeToSqlText(kClock24, *time);
      return text;
    }
    case fldFLOAT:
    case fldBCD: {
      std::string plain;
      for (char c : Trim(text)) {
        if (c != formats.ThousandSeparator || c == formats.DecimalSeparator) plain += c;
      }
      if (auto number = ReadDecimalNumber(plain, formats.DecimalSeparator)) {
        return FloatToSqlText(*number);
      }
      return text;
    }
    default: return text;
  }
}

}  // namespace tolvan
