#include "engine/base/currency.h"

#include <cmath>

#include "engine/base/converterror.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

[[noreturn]] void RaiseOverflow(bool negative, const char* what) {
  TErrorContext context;
  context.Message = what;
  RaiseError(negative ? TOLVAN_MINVALERR : TOLVAN_MAXVALERR, std::move(context));
}

int64_t CheckedRaw(Int128 raw, const char* what) {
  if (raw > INT64_MAX) RaiseOverflow(false, what);
  if (raw < INT64_MIN) RaiseOverflow(true, what);
  return static_cast<int64_t>(raw);
}

// n / d rounded to the nearest integer, halves to the even one.
Int128 DivRoundHalfEven(Int128 n, Int128 d) {
  Int128 q = n / d;
  Int128 r = n % d;
  if (r == 0) return q;
  UInt128 twiceRem = static_cast<UInt128>(r < 0 ? -r : r) * 2;
  UInt128 absD = static_cast<UInt128>(d < 0 ? -d : d);
  const bool negative = (n < 0) != (d < 0);
  if (twiceRem > absD || (twiceRem == absD && (q & 1) != 0)) q += negative ? -1 : 1;
  return q;
}

int64_t RawFromExtended(long double value) {
  if (std::isnan(value)) RaiseOverflow(false, "Currency conversion");
  // Rounded before the range check: just below 2^63 long double still holds
  // halves, and 2^63 - 0.5 rounds (to even) up to 2^63, which no int64 holds.
  const long double scaled = std::nearbyintl(value * static_cast<long double>(Currency::Scale));
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63, exact
  if (!(scaled < kLimit)) RaiseOverflow(false, "Currency conversion");
  if (!(scaled >= -kLimit)) RaiseOverflow(true, "Currency conversion");
  return static_cast<int64_t>(scaled);
}

constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

int ClampDecimals(int decimals) { return decimals < 0 ? 0 : (decimals > 4 ? 4 : decimals); }

// Magnitude of a raw value rounded to `decimals` with halves away from zero,
// in units of 10^-decimals. Wide enough that rounding up never overflows.
UInt128 RoundedMagnitude(int64_t raw, int decimals) {
  // 64-bit division suffices (the magnitude is at most 2^63), by a constant
  // divisor for each count of decimals, which costs far less than a 128-bit
  // or a variable one; the result is widened for the callers.
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  uint64_t q = magnitude;
  switch (decimals) {
    case 0: q = magnitude / 10000; break;
    case 1: q = magnitude / 1000; break;
    case 2: q = magnitude / 100; break;
    case 3: q = magnitude / 10; break;
    default: return q;
  }
  const auto step = static_cast<uint64_t>(kPowersOfTen[4 - decimals]);
  if ((magnitude - q * step) * 2 >= step) ++q;
  return q;
}

std::string DigitsOf(UInt128 n) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

enum class ParseResult { Ok, BadText, Overflow };

// Reads [blanks][sign]digits[sep digits][(e|E)[sign]digits][blanks]; at least
// one mantissa digit. The value is rounded to four decimals, halves to even.
ParseResult ParseRaw(std::string_view text, char separator, int64_t& raw, bool& negative) {
  size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  while (n > i && IsBlank(text[n - 1])) --n;
  negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  std::string digits;      // significant digits, leading zeros dropped
  int64_t pointShift = 0;  // decimal exponent of the last digit
  bool anyDigit = false, seenSeparator = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      if (!(digits.empty() && c == '0')) digits.push_back(c);
      if (seenSeparator) --pointShift;
    } else if (c == separator && !seenSeparator) {
      seenSeparator = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return ParseResult::BadText;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    if (i >= n || text[i] < '0' || text[i] > '9') return ParseResult::BadText;
    // Digits past a huge exponent change nothing: the value already
    // overflows, or every digit falls below the fourth decimal.
    int64_t exponent = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    pointShift += expNegative ? -exponent : exponent;
  }
  if (i != n) return ParseResult::BadText;
  if (digits.empty()) {
    raw = 0;
    return ParseResult::Ok;
  }

  // value = digits x 10^pointShift; the raw value is that x 10^4.
  const int64_t shift = pointShift + 4;
  const int64_t intDigits = static_cast<int64_t>(digits.size()) + shift;
  if (intDigits > 20) return ParseResult::Overflow;
  Int128 value = 0;
  const int64_t keep = intDigits < 0 ? 0
                                     : (intDigits < static_cast<int64_t>(digits.size())
                                            ? intDigits
                                            : static_cast<int64_t>(digits.size()));
  for (int64_t k = 0; k < keep; ++k) value = value * 10 + (digits[static_cast<size_t>(k)] - '0');
  for (int64_t k = static_cast<int64_t>(digits.size()); k < intDigits; ++k) value *= 10;
  if (keep < static_cast<int64_t>(digits.size())) {
    // Dropped digits decide the rounding: above half, below, or exactly half.
    const int64_t first = intDigits < 0 ? -1 : keep;  // index of the half-digit
    int half = 0;                                     // -1 below half, 0 exactly half, 1 above
    if (first < 0) {
      half = -1;
    } else {
      const char d = digits[static_cast<size_t>(first)];
      bool restNonZero = false;
      for (size_t k = static_cast<size_t>(first) + 1; k < digits.size(); ++k)
        if (digits[k] != '0') restNonZero = true;
      half = d > '5' || (d == '5' && restNonZero) ? 1 : (d == '5' ? 0 : -1);
    }
    if (half > 0 || (half == 0 && (value & 1) != 0)) ++value;
  }
  if (negative) value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return ParseResult::Overflow;
  raw = static_cast<int64_t>(value);
  return ParseResult::Ok;
}

}  // namespace

Currency::Currency(int64_t units)
    : Raw_(CheckedRaw(static_cast<Int128>(units) * Scale, "Currency conversion")) {}

Currency::Currency(double value) : Raw_(RawFromExtended(value)) {}

Currency::Currency(long double value) : Raw_(RawFromExtended(value)) {}

Currency Currency::Parse(std::string_view text, char decimalSeparator) {
  int64_t raw = 0;
  bool negative = false;
  switch (ParseRaw(text, decimalSeparator, raw, negative)) {
    case ParseResult::Ok: return FromRaw(raw);
    case ParseResult::Overflow: RaiseOverflow(negative, "Currency conversion");
    case ParseResult::BadText: break;
  }
  RaiseConvertError("'%s' is not a valid floating point value", text);
}

bool Currency::TryParse(std::string_view text, Currency& out, char decimalSeparator) {
  int64_t raw = 0;
  bool negative = false;
  if (ParseRaw(text, decimalSeparator, raw, negative) != ParseResult::Ok) return false;
  out = FromRaw(raw);
  return true;
}

double Currency::ToDouble() const { return static_cast<double>(ToExtended()); }

long double Currency::ToExtended() const {
  return static_cast<long double>(Raw_) / static_cast<long double>(Scale);
}

Currency Currency::RoundTo(int decimals) const {
  decimals = ClampDecimals(decimals);
  const UInt128 q = RoundedMagnitude(Raw_, decimals);
  const Int128 magnitude =
      static_cast<Int128>(q * static_cast<UInt128>(kPowersOfTen[4 - decimals]));
  return FromRaw(CheckedRaw(Raw_ < 0 ? -magnitude : magnitude, "Currency rounding"));
}

Currency Currency::TruncTo(int decimals) const {
  const int64_t step = kPowersOfTen[4 - ClampDecimals(decimals)];
  return FromRaw(Raw_ / step * step);  // |result| <= |Raw_|: cannot overflow
}

std::string Currency::ToString(char decimalSeparator) const {
  const UInt128 magnitude = Raw_ < 0 ? -static_cast<UInt128>(Raw_) : static_cast<UInt128>(Raw_);
  std::string s = Raw_ < 0 ? "-" : "";
  s += DigitsOf(magnitude / Scale);
  unsigned fraction = static_cast<unsigned>(magnitude % Scale);
  if (fraction != 0) {
    std::string f = DigitsOf(fraction);
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    s += decimalSeparator;
    s += f;
  }
  return s;
}

std::string Currency::ToFixed(int decimals, char decimalSeparator, char thousandSeparator) const {
  decimals = ClampDecimals(decimals);
  const UInt128 q = RoundedMagnitude(Raw_, decimals);
  const UInt128 unit = static_cast<UInt128>(kPowersOfTen[decimals]);
  std::string whole = DigitsOf(q / unit);
  if (thousandSeparator != 0)
    for (size_t k = whole.size(); k > 3; k -= 3) whole.insert(k - 3, 1, thousandSeparator);
  std::string s = (Raw_ < 0 && q != 0) ? "-" : "";
  s += whole;
  if (decimals > 0) {
    std::string f = DigitsOf(q % unit);
    f.insert(0, static_cast<size_t>(decimals) - f.size(), '0');
    s += decimalSeparator;
    s += f;
  }
  return s;
}

Currency Currency::operator-() const {
  return FromRaw(CheckedRaw(-static_cast<Int128>(Raw_), "Currency negation"));
}

Currency& Currency::operator+=(Currency other) {
  Raw_ = CheckedRaw(static_cast<Int128>(Raw_) + other.Raw_, "Currency addition");
  return *this;
}

Currency& Currency::operator-=(Currency other) {
  Raw_ = CheckedRaw(static_cast<Int128>(Raw_) - other.Raw_, "Currency subtraction");
  return *this;
}

Currency& Currency::operator*=(Currency other) {
  // The exact product of two raw values fits 127 bits.
  const Int128 product = static_cast<Int128>(Raw_) * other.Raw_;
  Raw_ = CheckedRaw(DivRoundHalfEven(product, Scale), "Currency multiplication");
  return *this;
}

Currency& Currency::operator/=(Currency other) {
  if (other.Raw_ == 0) RaiseOverflow(false, "Currency division by zero");
  const Int128 numerator = static_cast<Int128>(Raw_) * Scale;
  Raw_ = CheckedRaw(DivRoundHalfEven(numerator, other.Raw_), "Currency division");
  return *this;
}

Currency operator*(Currency a, int64_t n) {
  return Currency::FromRaw(CheckedRaw(static_cast<Int128>(a.Raw_) * n, "Currency multiplication"));
}

Currency operator/(Currency a, int64_t n) {
  if (n == 0) RaiseOverflow(false, "Currency division by zero");
  return Currency::FromRaw(CheckedRaw(DivRoundHalfEven(a.Raw_, n), "Currency division"));
}

}  // namespace tolvan
