/*
 * Holds one value of changing type and converts it on request, along with the text, date and
 * rounding helpers this needs. The type tag tells which alternative of the stored value is in use;
 * whole numbers and booleans share an int64, dates share a double. The As... methods read that
 * pair, and types without a case of their own fall through to a more general conversion, ending at
 * AsInt64, which raises for what it can't convert. The Try... helpers report failure by their
 * result and write their output on success alone.
 */
#include "engine/datasets/variant.h"

#include <cmath>
#include <limits>

#include "engine/base/converterror.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/base/valuechecks.h"
#include "engine/base/valuetexts.h"
#include "engine/datasets/dberrors.h"
#include "engine/expressions/valueconvert_datetimeformat.h"

namespace tolvan {

namespace {

// Being noreturn, it can end a switch branch of a function that returns a value.
[[noreturn]] void ConversionError() { DatabaseError(dbmsg::InvalidVariantType); }

int32_t ToInt32(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) ConversionError();
  return static_cast<int32_t>(v);
}

}  // namespace

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN, infinities and results
// outside int64 return false with out untouched. The upper bound is excluded because the constant
// is 2^63, one more than int64 holds, while -2^63 itself fits.
bool RoundHalfEven(double x, int64_t& out) {
  if (!std::isfinite(x)) return false;
  const double r = std::nearbyint(x);  // the default rounding mode: halves to even
  if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) return false;
  out = static_cast<int64_t>(r);
  return true;
}

int64_t RoundHalfEven(Currency c) {
  const int64_t raw = c.Raw();
  // Division cuts toward zero, so the remainder decides whether to step away from it. 2.5 leaves
  // an even 2 and stays; 3.5 leaves an odd 3 and becomes 4; -3.5 leaves -3 with a negative half
  // and becomes -4. Working on the raw integer avoids a detour through double.
  int64_t whole = raw / Currency::Scale;
  const int64_t rest = raw % Currency::Scale;  // same sign as raw
  const int64_t half = Currency::Scale / 2;
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  if (rest < -half || (rest == -half && (whole & 1) != 0)) --whole;
  return whole;
}

std::string FloatToText(double value) {
  std::string text = FloatToSqlText(value);
  const char point = RegionalDecimalSeparator();
  if (point != '.')
    for (char& c : text)
      if (c == '.') c = point;
  return text;
}

// Blanks around the number are ignored and the regional decimal separator is expected, the
// counterpart of FloatToText. A number too large for a finite double counts as unreadable.
bool TryTextToFloat(std::string_view text, double& out) {
  const auto v = ReadDecimalNumber(TrimView(text), RegionalDecimalSeparator());
  if (!v || !std::isfinite(*v)) return false;
  out = *v;
  return true;
}

bool TryTextToInt64(std::string_view text, int64_t& out) {
  const auto v = ReadIntegerText(TrimView(text));
  if (!v) return false;
  out = *v;
  return true;
}

std::string DateToText(double dateTime) { return FormatDateTimeText("ddddd", dateTime); }
std::string TimeToText(double dateTime) { return FormatDateTimeText("tt", dateTime); }
std::string DateTimeToText(double dateTime) { return FormatDateTimeText("c", dateTime); }

bool TryTextToDate(std::string_view text, double& out) {
  const auto v = ReadLocalDateText(TrimView(text));
  if (!v) return false;
  out = *v;
  return true;
}

bool TryTextToTime(std::string_view text, double& out) {
  // This reader reports bad text by throwing, unlike the date reader, so the exception is turned
  // into false here. Other exceptions pass through.
  try {
    out = SqlTextToTime(TrimView(text));
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// Splits at the first blank into date and time. A text without a blank is a time if it has a colon
// and a date otherwise.
bool TryTextToDateTime(std::string_view text, double& out) {
  const std::string_view t = TrimView(text);
  const size_t blank = t.find(' ');
  if (blank == std::string_view::npos) {
    if (t.find(':') != std::string_view::npos) return TryTextToTime(t, out);
    return TryTextToDate(t, out);
  }
  // With day -2 and 06:00, a time of 0.25, the result is -2.25, not -1.75, which would belong to
  // day -1.
  double date = 0, time = 0;
  if (!TryTextToDate(t.substr(0, blank), date) || !TryTextToTime(t.substr(blank + 1), time))
    return false;
  // Before 30 December 1899 the day counts down while the time of day still
  // counts up.
  out = date < 0 ? date - time : date + time;
  return true;
}

TVariant TVariant::Null() {
  TVariant v;
  v.Type_ = TVarType::Null;
  return v;
}

// A date is stored as a plain double; just the tag sets it apart, and that changes how it becomes
// text and how numeric tests see it.
TVariant TVariant::FromDate(double dateTime) {
  TVariant v(dateTime);
  v.Type_ = TVarType::Date;
  return v;
}

bool TVariant::IsOrdinal() const {
  switch (Type_) {
    case TVarType::Smallint:
    case TVarType::Integer:
    case TVarType::Word:
    case TVarType::Int64:
    case TVarType::Boolean: return true;
    default: return false;
  }
}

// Booleans are ordinal but not numeric, and dates are neither, although they are stored as
// numbers.
bool TVariant::IsNumeric() const {
  return (IsOrdinal() && Type_ != TVarType::Boolean) || Type_ == TVarType::Double ||
         Type_ == TVarType::Currency;
}

// The reference points into this variant and is valid as long as its value stays in place.
const std::vector<TVariant>& TVariant::Elements() const {
  if (!IsArray()) ConversionError();
  return std::get<std::vector<TVariant>>(Value_);
}

// Empty gives an empty text, but Null and arrays raise. Bytes are taken over one by one without
// any character conversion.
std::string TVariant::AsString() const {
  switch (Type_) {
    case TVarType::Empty: return {};
    case TVarType::Boolean: return std::get<int64_t>(Value_) != 0 ? "True" : "False";
    case TVarType::Smallint:
    case TVarType::Integer:
    case TVarType::Word:
    case TVarType::Int64: return std::to_string(std::get<int64_t>(Value_));
    case TVarType::Double: return FloatToText(std::get<double>(Value_));
    case TVarType::Currency: return std::get<Currency>(Value_).ToString(RegionalDecimalSeparator());
    case TVarType::Date: return DateTimeToText(std::get<double>(Value_));
    case TVarType::String: return std::get<std::string>(Value_);
    case TVarType::Bytes: {
      const auto& b = std::get<std::vector<uint8_t>>(Value_);
      return std::string(b.begin(), b.end());
    }
    default: ConversionError();
  }
}

int64_t TVariant::AsInt64() const {
  switch (Type_) {
    case TVarType::Empty: return 0;
    // True is -1 as a number, not 1. This also reaches AsDouble and AsCurrency, which pass
    // booleans on to this method.
    case TVarType::Boolean: return std::get<int64_t>(Value_) != 0 ? -1 : 0;
    case TVarType::Smallint:
    case TVarType::Integer:
    case TVarType::Word:
    case TVarType::Int64: return std::get<int64_t>(Value_);
    case TVarType::Double:
    case TVarType::Date: {
      int64_t out = 0;
      if (!RoundHalfEven(std::get<double>(Value_), out)) ConversionError();
      return out;
    }
    case TVarType::Currency: return RoundHalfEven(std::get<Currency>(Value_));
    case TVarType::String: {
      int64_t out = 0;
      // Whole numbers are read directly first, since a double can't hold every int64 beyond 2^53.
      // Other numeric text is read as a double and rounded, so "2.5" gives 2.
      if (TryTextToInt64(std::get<std::string>(Value_), out)) return out;
      double d = 0;
      if (!TryTextToFloat(std::get<std::string>(Value_), d) || !RoundHalfEven(d, out))
        ConversionError();
      return out;
    }
    default: ConversionError();
  }
}

int32_t TVariant::AsInteger() const { return ToInt32(AsInt64()); }

double TVariant::AsDouble() const {
  switch (Type_) {
    case TVarType::Double:
    case TVarType::Date: return std::get<double>(Value_);
    case TVarType::Currency: return std::get<Currency>(Value_).ToDouble();
    case TVarType::String: {
      double out = 0;
      if (!TryTextToFloat(std::get<std::string>(Value_), out)) ConversionError();
      return out;
    }
    // Ordinals, booleans and Empty go through AsInt64, which also raises for Null, bytes and
    // arrays.
    default: return static_cast<double>(AsInt64());
  }
}

Currency TVariant::AsCurrency() const {
  switch (Type_) {
    case TVarType::Currency: return std::get<Currency>(Value_);
    case TVarType::Double:
    case TVarType::Date: {
      const double d = std::get<double>(Value_);
      // Written as a negated "less than" so that NaN, for which comparisons are false, is refused
      // along with values too large to scale.
      if (!(std::fabs(d) < 9.2e14)) ConversionError();
      return Currency(d);
    }
    case TVarType::String: {
      Currency out;
      if (!Currency::TryParse(std::get<std::string>(Value_), out, RegionalDecimalSeparator()))
        ConversionError();
      return out;
    }
    default: {
      const int64_t v = AsInt64();
      // The value will be multiplied by the scale, so the limits are divided by it first; testing
      // after the multiplication would come after the overflow.
      if (v > INT64_MAX / Currency::Scale || v < INT64_MIN / Currency::Scale) ConversionError();
      return Currency(v);
    }
  }
}

bool TVariant::AsBoolean() const {
  switch (Type_) {
    case TVarType::String: {
      const std::string& s = std::get<std::string>(Value_);
      if (AnsiSameText(s, "True")) return true;
      if (AnsiSameText(s, "False")) return false;
      double d = 0;
      if (!TryTextToFloat(s, d)) ConversionError();
      return d != 0;
    }
    // Tested as stored, without rounding: 0.4 is true here, although AsInt64 would make it 0.
    // Currency uses its raw value for the same reason.
    case TVarType::Double:
    case TVarType::Date: return std::get<double>(Value_) != 0;
    case TVarType::Currency: return std::get<Currency>(Value_).Raw() != 0;
    default: return AsInt64() != 0;
  }
}

double TVariant::AsDate() const {
  if (Type_ == TVarType::String) {
    double out = 0;
    if (!TryTextToDateTime(std::get<std::string>(Value_), out)) ConversionError();
    return out;
  }
  // Without this a boolean would become day -1 or 0 through AsDouble. Other numbers are taken as
  // day counts, and Empty gives 0.
  if (Type_ == TVarType::Boolean) ConversionError();
  return AsDouble();
}

// Anything but bytes goes through its text: the integer 12 gives the two characters "1" and "2",
// not its binary form. Null and arrays raise as in AsString.
std::vector<uint8_t> TVariant::AsBytes() const {
  if (Type_ == TVarType::Bytes) return std::get<std::vector<uint8_t>>(Value_);
  const std::string s = AsString();
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The order of the tests matters: clear values and arrays are settled first, because the
// conversions further down may raise for them. Two clear values are equal when their types match,
// so Null and Empty differ.
bool operator==(const TVariant& a, const TVariant& b) {
  if (a.IsClear() || b.IsClear()) return a.Type_ == b.Type_;
  if (a.IsArray() || b.IsArray()) return a.IsArray() && b.IsArray() && a.Value_ == b.Value_;
  if (a.Type_ == TVarType::String || b.Type_ == TVarType::String || a.Type_ == TVarType::Bytes ||
      b.Type_ == TVarType::Bytes) {
    // Against another type the texts are compared exactly: "1" equals the integer 1, but "1.0"
    // does not.
    if (a.Type_ == b.Type_) return a.Value_ == b.Value_;
    try {
      return a.AsString() == b.AsString();
    } catch (const EDatabaseError&) {
      return false;
    }
  }
  // Compared as integers, because large int64 values that differ may become the same double. A
  // true boolean equals -1 here, not 1.
  if (a.IsOrdinal() && b.IsOrdinal()) return a.AsInt64() == b.AsInt64();
  if (a.Type_ == TVarType::Currency && b.Type_ == TVarType::Currency)
    return a.AsCurrency() == b.AsCurrency();
  return a.AsDouble() == b.AsDouble();
}

}  // namespace tolvan
