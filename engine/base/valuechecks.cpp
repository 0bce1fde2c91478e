/*
 * Decides whether a text is valid by trying to read it. Integers go through ReadIntegerText and a
 * range, the engine's own forms through the SqlText readers, whose exceptions become false, and
 * local dates are split and checked here. The local checks depend on one process-wide format
 * behind a mutex, so a change by one caller affects the others. The date-and-time check is put
 * together from the separate date and time checks.
 */
#include "engine/base/valuechecks.h"

#include <mutex>
#include <optional>

#include "engine/base/dateutils.h"
#include "engine/base/engineerror.h"
#include "engine/base/textutils.h"
#include "engine/base/valuetexts.h"

namespace tolvan {

namespace {

std::mutex gFormatLock;
TLocalDateFormat gFormat;

bool InRange(std::string_view text, int64_t low, int64_t high) {
  const auto v = ReadIntegerText(text);
  return v && *v >= low && *v <= high;
}

// Runs a reader; any conversion or engine error means "not a valid text".
template <typename F>
bool Reads(F&& reader) {
  try {
    reader();
    return true;
  } catch (const EConvertError&) {
    return false;
  } catch (const ETOLVANEngineError&) {
    return false;
  }
}

}  // namespace

bool IsWordText(std::string_view text) { return InRange(text, 0, 65535); }
bool IsIntegerText(std::string_view text) { return InRange(text, INT32_MIN, INT32_MAX); }
bool IsSmallIntText(std::string_view text) { return InRange(text, -32768, 32767); }
// Needs no bounds of its own: 9223372036854775808, one past the 64-bit maximum, already gives no
// value.
bool IsLargeIntText(std::string_view text) { return ReadIntegerText(text).has_value(); }

bool IsBooleanText(std::string_view text) {
  return Reads([&] { SqlTextToBoolean(text); });
}
bool IsFloatText(std::string_view text) {
  return Reads([&] { SqlTextToFloat(text); });
}
bool IsBcdText(std::string_view text) {
  return Reads([&] { SqlTextToCurrency(text); });
}
bool IsDateText(std::string_view text) {
  return Reads([&] { SqlTextToDate(text); });
}
bool IsTimestampText(std::string_view text) {
  return Reads([&] { SqlTextToDateTime(text); });
}
bool IsTimeText(std::string_view text) {
  return Reads([&] { SqlTextToTime(text); });
}

TLocalDateFormat LocalDateFormat() {
  std::lock_guard lock(gFormatLock);
  return gFormat;
}

void SetLocalDateFormat(TLocalDateFormat format) {
  std::lock_guard lock(gFormatLock);
  gFormat = format;
}

std::optional<double> ReadLocalDateText(std::string_view text) {
  // One copy serves the whole read, so a format set meanwhile by another thread cannot mix two
  // orders or separators.
  const TLocalDateFormat format = LocalDateFormat();
  const size_t first = text.find(format.Separator);
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = text.find(format.Separator, first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto a = ReadIntegerText(text.substr(0, first));
  const auto b = ReadIntegerText(text.substr(first + 1, second - first - 1));
  const auto c = ReadIntegerText(text.substr(second + 1));
  if (!a || !b || !c) return std::nullopt;
  int64_t y = 0, m = 0, d = 0;
  switch (format.Order) {
    case TDateOrder::DMY: d = *a, m = *b, y = *c; break;
    case TDateOrder::MDY: m = *a, d = *b, y = *c; break;
    case TDateOrder::YMD: y = *a, m = *b, d = *c; break;
  }
  const std::string_view yearText =
      format.Order == TDateOrder::YMD ? text.substr(0, first) : text.substr(second + 1);
  // The length of the text decides, not the value: "24" becomes 2024, while "0024" stays year 24.
  // A negative year such as "-5" is left alone and fails the range check.
  if (yearText.size() <= 2 && y >= 0) y += 2000;
  // Checked while still 64-bit, because the casts below could turn a huge number into a plausible
  // one: 4294967297 would become 1.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  double out = 0;
  // Refuses days that the month lacks, such as 29 February 2023, which pass the 1 to 31 check.
  if (!TryEncodeDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), out))
    return std::nullopt;
  return out;
}

bool IsLocalDateText(std::string_view text) { return ReadLocalDateText(text).has_value(); }

bool IsLocalTimeText(std::string_view text) { return IsTimeText(text); }

bool IsLocalDateTimeText(std::string_view text) {
  const size_t blank = text.find(' ');
  // The platform reads a date alone or a time alone as a date and time too.
  if (blank == std::string_view::npos) return IsLocalDateText(text) || IsLocalTimeText(text);
  // Splitting at the first blank leaves "10:20 PM" whole for the time check.
  return IsLocalDateText(text.substr(0, blank)) && IsLocalTimeText(text.substr(blank + 1));
}

}  // namespace tolvan
