/*
 * Converts dates, times, booleans, floats and currency to the engine's text forms and back. The
 * date, time and number readers first try an optional-returning helper, and the public function
 * turns an empty result into a convert error that quotes the caller's text. Numbers are read in
 * two steps: "." is replaced by the regional separator, then the syntax is checked with that
 * separator as the point. The writers put "." whatever the region, so their output reads back
 * under any separator that is not itself part of a number.
 */
#include "engine/base/valuetexts.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/base/dateutils.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"

namespace tolvan {

namespace {

// Atomic, so it can be read and set from several threads without a lock.
std::atomic<char> gDecimalSeparator{'.'};

constexpr const char* kNotDate = "'%s' is not a valid date";
constexpr const char* kNotTime = "'%s' is not a valid time";
constexpr const char* kNotDateTime = "'%s' is not a valid date and time";
constexpr const char* kNotFloat = "'%s' is not a valid floating point value";

// An integer of the int range, as ReadIntegerText reads it.
std::optional<int> ReadInt(std::string_view s) {
  const auto value = ReadIntegerText(s);
  // The range is checked before the cast, which would otherwise wrap a large value into a
  // valid-looking one.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<double> ReadDate(std::string_view text) {
  // For "2024-01-31" the marks are found at 4 and 7, giving 2024, 1 and 31. A text starting with
  // '-' leaves an empty year, which does not read.
  const size_t first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto y = ReadInt(text.substr(0, first));
  const auto m = ReadInt(text.substr(first + 1, second - first - 1));
  const auto d = ReadInt(text.substr(second + 1));
  double out = 0;
  if (!y || !m || !d || !TryEncodeDate(*y, *m, *d, out)) return std::nullopt;
  return out;
}

std::optional<double> ReadTime(std::string_view text) {
  std::string s(text);
  // Used only for searching. The position found is applied to s, so both strings must have the
  // same length.
  const std::string upper = AnsiUpperCase(s);
  enum { None, Morning, Afternoon } half = None;
  if (size_t at = upper.find("AM"); at != std::string::npos) {
    s.erase(at, 2);
    half = Morning;
  } else if (size_t pm = upper.find("PM"); pm != std::string::npos) {
    s.erase(pm, 2);
    half = Afternoon;
  }
  const std::string_view t = TrimBlanksView(s);
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto hour = ReadInt(t.substr(0, colon));
  const std::string_view rest = t.substr(colon + 1);
  // Seconds and milliseconds start at 0 and so count as read when the text has none; the minute
  // starts empty because it is required.
  std::optional<int> minute, second = 0, msec = 0;
  if (const size_t colon2 = rest.find(':'); colon2 != std::string_view::npos) {
    minute = ReadInt(rest.substr(0, colon2));
    const std::string_view secs = rest.substr(colon2 + 1);
    if (const size_t dot = secs.find('.'); dot != std::string_view::npos) {
      second = ReadInt(secs.substr(0, dot));
      // The digits are a whole number of milliseconds, not a decimal fraction: ".5" means 5 ms and
      // ".250" means 250 ms. This matches TimeToSqlText, which writes them unpadded.
      msec = ReadInt(secs.substr(dot + 1));
    } else {
      second = ReadInt(secs);
    }
  } else {
    minute = ReadInt(rest);
  }
  if (!hour || !minute || !second || !msec) return std::nullopt;
  // 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13. An hour of 13 with PM becomes 25,
  // which is out of range.
  if (half == Morning && *hour == 12) *hour = 0;
  if (half == Afternoon && *hour != 12) *hour += 12;
  double out = 0;
  if (!TryEncodeTime(*hour, *minute, *second, *msec, out)) return std::nullopt;
  return out;
}

// Checks the number syntax with `separator` as the decimal point: blanks
// around, sign, digits, one separator, an exponent. Answers the text with
// "." as the point, ready for from_chars.
std::optional<std::string> NormalizeNumber(std::string_view text, char separator) {
  const std::string_view t = TrimBlanksView(text);
  std::string out;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    // A plus sign is dropped because from_chars does not accept one in front of a number.
    if (t[i] == '-') out.push_back('-');
    ++i;
  }
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
      out.push_back(t[i]);
    } else if (t[i] == separator && !point) {
      point = true;
      out.push_back('.');
    } else {
      // A second separator also ends the loop, so "1.5.3" stops at its second point and is refused
      // below as unread text.
      break;
    }
  }
  // Refuses a lone sign or point. From here on out is not empty, which the back() calls below
  // need.
  if (!digits) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    out.push_back('e');
    ++i;
    // Unlike the leading sign, a plus in the exponent may stay, as from_chars accepts it there.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) out.push_back(t[i++]);
    if (i >= t.size()) return std::nullopt;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) out.push_back(t[i]);
  }
  if (i != t.size() || out.back() == 'e' || out.back() == '+' || out.back() == '-')
    return std::nullopt;
  return out;
}

std::string WithRegionalSeparator(std::string_view text) {
  // Lets both "." and the regional separator serve as the point: with ',' set, "1.5" becomes "1,5"
  // and then reads like a text typed that way.
  return ReplaceAllP(text, ".", std::string(1, RegionalDecimalSeparator()));
}

}  // namespace

char RegionalDecimalSeparator() { return gDecimalSeparator.load(); }

void SetRegionalDecimalSeparator(char separator) { gDecimalSeparator.store(separator); }

std::string DateToSqlText(double dateTime) {
  const TDateParts p = DecodeDate(dateTime);
  return PadLeftWith(std::to_string(p.Year), 4, '0') + "-" +
         PadLeftWith(std::to_string(p.Month), 2, '0') + "-" +
         PadLeftWith(std::to_string(p.Day), 2, '0');
}

std::string TimeToSqlText(int clockMode, double dateTime) {
  const TTimeParts p = DecodeTime(dateTime);
  int hour = p.Hour;
  // Taken before the hour is reduced. On the 12-hour clock 0 is written as 12 AM, 12 as 12 PM and
  // 13 as 01 PM.
  const bool afternoon = hour >= 12;
  if (clockMode != kClock24) {
    if (afternoon) hour -= 12;
    if (hour == 0) hour = 12;
  }
  std::string s = PadLeftWith(std::to_string(hour), 2, '0') + ":" +
                  PadLeftWith(std::to_string(p.Minute), 2, '0');
  if (p.Second != 0) {
    s.append(":").append(PadLeftWith(std::to_string(p.Second), 2, '0'));
    if (p.MSec != 0) s.append(".").append(std::to_string(p.MSec));
  }
  if (clockMode != kClock24) s += afternoon ? " PM" : " AM";
  return s;
}

std::string DateTimeToSqlText(int clockMode, double dateTime) {
  return DateToSqlText(dateTime) + " " + TimeToSqlText(clockMode, dateTime);
}

double SqlTextToDate(std::string_view text) {
  if (const auto d = ReadDate(text)) return *d;
  // No return follows, so this relies on RaiseConvertError always throwing; the other readers do
  // the same.
  RaiseConvertError(kNotDate, text);
}

double SqlTextToTime(std::string_view text) {
  if (const auto t = ReadTime(text)) return *t;
  RaiseConvertError(kNotTime, text);
}

double SqlTextToDateTime(std::string_view text) {
  std::optional<double> date, time;
  if (const size_t blank = text.find(' '); blank != std::string_view::npos) {
    // If either half does not read, control reaches the raise at the end. A date of -2 with a time
    // of 0.25 gives -2.25.
    date = ReadDate(text.substr(0, blank));
    time = ReadTime(text.substr(blank + 1));
    // Before 30 December 1899 the day counts down while the time of day
    // still counts up: the two are composed as TDateTime stores them.
    if (date && time) return *date < 0 ? *date - *time : *date + *time;
  } else if (text.find(':') != std::string_view::npos) {
    if ((time = ReadTime(text))) return *time;
  } else if ((date = ReadDate(text))) {
    return *date;
  }
  RaiseConvertError(kNotDateTime, text);
}

std::string BooleanToSqlText(bool value) { return value ? "True" : "False"; }

bool SqlTextToBoolean(std::string_view text) {
  if (AnsiSameText(text, "TRUE")) return true;
  if (AnsiSameText(text, "FALSE")) return false;
  RaiseConvertError("'%s' is not a valid boolean", text);
}

std::string FloatToSqlText(double value) {
  // NaN and the infinities must leave here, since the code below expects digits and an exponent in
  // the printed text.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero compares equal to 0 as well, so it is written without a sign.
  if (value == 0) return "0";
  char buffer[64];
  // One digit before the point and 14 after it make the 15 significant digits.
  std::snprintf(buffer, sizeof buffer, "%.14e", value);  // d.dddddddddddddde±x
  const std::string_view sci(buffer);
  const size_t e = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  // Picking out digits alone makes the result independent of the point character that snprintf
  // takes from the C locale.
  for (char c : sci.substr(0, e))
    if (c >= '0' && c <= '9') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // from_chars refuses a leading '+', so it is skipped; a '-' is left for it to read.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  // Fixed notation while the point stands within 15 digits of the start and
  // the value is at least 0.0001; otherwise d.dddE[-]x.
  std::string out = negative ? "-" : "";
  const int pointAfter = exponent + 1;  // digits before the decimal point
  // 1e15 has 16 digits before the point and is written "1E15", while 1e14 has 15 and stays fixed.
  // 0.0001 gives -3 and stays fixed; 0.00001 gives -4 and is written "1E-5".
  if (pointAfter > 15 || pointAfter < -3) {
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out.append("E").append(std::to_string(exponent));
  } else if (pointAfter <= 0) {
    // For 0.0001 this adds three zeros and then the digit 1.
    out += "0." + std::string(static_cast<size_t>(-pointAfter), '0') + digits;
  } else if (static_cast<size_t>(pointAfter) >= digits.size()) {
    // Puts back zeros trimmed from a whole number: 1200 has digits "12" and 4 places, so two zeros
    // follow.
    out += digits + std::string(static_cast<size_t>(pointAfter) - digits.size(), '0');
  } else {
    // 1234.5 has digits "12345" and 4 places, which splits into "1234" and "5".
    out += digits.substr(0, static_cast<size_t>(pointAfter)) + "." +
           digits.substr(static_cast<size_t>(pointAfter));
  }
  return out;
}

double SqlTextToFloat(std::string_view text) {
  const auto value = ReadDecimalNumber(WithRegionalSeparator(text), RegionalDecimalSeparator());
  if (!value) RaiseConvertError(kNotFloat, text);
  return *value;
}

std::optional<double> ReadDecimalNumber(std::string_view text, char point) {
  const auto normal = NormalizeNumber(text, point);
  double value = 0;
  if (normal) {
    const auto [end, ec] = std::from_chars(normal->data(), normal->data() + normal->size(), value);
    // A number too large for a double, such as "1e999", passes the syntax check but is refused
    // here through ec.
    if (ec == std::errc() && end == normal->data() + normal->size()) return value;
  }
  return std::nullopt;
}

std::string CurrencyToSqlText(Currency value) { return value.ToString('.'); }

Currency SqlTextToCurrency(std::string_view text) {
  try {
    // Only a convert error is reworded below; other errors, such as one for a value beyond the
    // Currency range, pass through unchanged.
    return Currency::Parse(WithRegionalSeparator(text), RegionalDecimalSeparator());
  } catch (const EConvertError&) {
    RaiseConvertError(kNotFloat, text);  // with the text as the caller gave it
  }
}

}  // namespace tolvan
