#include "engine/base/numberutils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {

namespace {

// A value beyond the range of its target: below it when `negative`.
[[noreturn]] void RaiseRangeError(bool negative) {
  RaiseError(negative ? TOLVAN_MINVALERR : TOLVAN_MAXVALERR, {});
}

int Clamp(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

// 10^n, exact in long double for every n of 0..20.
long double PowerOfTen(int n) {
  long double power = 1;
  for (int i = 0; i < n; ++i) power *= 10;
  return power;
}

// 10^n for n of 0..19, every power that 64 bits hold.
constexpr uint64_t kPowersOfTen64[] = {1ULL,
                                       10ULL,
                                       100ULL,
                                       1000ULL,
                                       10000ULL,
                                       100000ULL,
                                       1000000ULL,
                                       10000000ULL,
                                       100000000ULL,
                                       1000000000ULL,
                                       10000000000ULL,
                                       100000000000ULL,
                                       1000000000000ULL,
                                       10000000000000ULL,
                                       100000000000000ULL,
                                       1000000000000000ULL,
                                       10000000000000000ULL,
                                       100000000000000000ULL,
                                       1000000000000000000ULL,
                                       10000000000000000000ULL};

// Value 0..99 of a packed byte of two decimal digits; 255 for a byte with a
// nibble above 9.
constexpr std::array<uint8_t, 256> kPackedPairValues = [] {
  std::array<uint8_t, 256> values{};
  for (int b = 0; b < 256; ++b)
    values[static_cast<size_t>(b)] =
        static_cast<uint8_t>((b >> 4) > 9 || (b & 15) > 9 ? 255 : (b >> 4) * 10 + (b & 15));
  return values;
}();

// The packed byte of a value 0..99.
constexpr std::array<uint8_t, 100> kPackedPairs = [] {
  std::array<uint8_t, 100> pairs{};
  for (int v = 0; v < 100; ++v)
    pairs[static_cast<size_t>(v)] = static_cast<uint8_t>(v / 10 << 4 | v % 10);
  return pairs;
}();

// Whether a raw Currency value (10^-4 units) has only zeros below the
// 10^-scale place, scale 0..3; constant divisors for each scale.
bool IsMultipleOfDigitStep(int64_t raw, int scale) {
  switch (scale) {
    case 0: return raw % 10000 == 0;
    case 1: return raw % 1000 == 0;
    case 2: return raw % 100 == 0;
    default: return raw % 10 == 0;
  }
}

// Sixteen packed digits, the first one in the top half of the result.
uint64_t LoadDigitWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Whether every half-byte of the word is a decimal digit: adding 6 to each
// carries out of a half-byte exactly when it is above 9, and the lowest such
// carry shows in the next half-byte's lowest bit (or leaves the word).
bool AreDecimalDigits(uint64_t word) {
  constexpr uint64_t kSixes = 0x6666666666666666ULL;
  const uint64_t sum = word + kSixes;
  return sum >= word && ((sum ^ word ^ kSixes) & 0x1111111111111110ULL) == 0;
}

// The value of sixteen packed decimal digits: pairs of digits, then of
// pairs, and so on, combined in every lane at once.
uint64_t PackedDigitsValue(uint64_t word) {
  word = (word >> 4 & 0x0F0F0F0F0F0F0F0FULL) * 10 + (word & 0x0F0F0F0F0F0F0F0FULL);
  word = (word >> 8 & 0x00FF00FF00FF00FFULL) * 100 + (word & 0x00FF00FF00FF00FFULL);
  word = (word >> 16 & 0x0000FFFF0000FFFFULL) * 10000 + (word & 0x0000FFFF0000FFFFULL);
  return (word >> 32) * 100000000 + (word & 0xFFFFFFFFULL);
}

// The number of zero bytes at the start of the first `count` bytes, read
// eight at a time.
int LeadingZeroBytes(const uint8_t* p, int count) {
  int n = 0;
  for (; n + 8 <= count; n += 8) {
    uint64_t word;
    std::memcpy(&word, p + n, sizeof word);
    if (word != 0) {
      if constexpr (std::endian::native == std::endian::little)
        return n + __builtin_ctzll(word) / 8;
      break;
    }
  }
  while (n < count && p[n] == 0) ++n;
  return n;
}

}  // namespace

int32_t IncWrap(int32_t n) { return n == INT32_MAX ? 1 : n + 1; }

int32_t NegateRef(int32_t n) { return static_cast<int32_t>(0u - static_cast<uint32_t>(n)); }

double TruncDecimals(int decimals, double x) {
  const long double power = PowerOfTen(Clamp(decimals, 0, 20));
  const long double scaled = static_cast<long double>(x) * power;
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
  if (std::isnan(scaled) || scaled >= kLimit) RaiseError(TOLVAN_MAXVALERR, {});
  if (scaled < -kLimit) RaiseError(TOLVAN_MINVALERR, {});
  return static_cast<double>(static_cast<long double>(static_cast<int64_t>(scaled)) / power);
}

double RoundDecimals(int decimals, double x) {
  if (x == 0) return 0;
  const long double v = x;
  const long double half = v < 0 ? -0.5L : 0.5L;
  const int n = Clamp(decimals, 0, 20);
  if (n == 0) return static_cast<double>(std::trunc(v + half));
  // Scaling by the exact power of ten, not by an inexact 0.1^N, so that a
  // half that the float holds exactly (2.125) is rounded away from zero.
  const long double power = PowerOfTen(n);
  return static_cast<double>(std::trunc(v * power + half) / power);
}

double FloatIntPart(double x) { return std::trunc(x); }

double PowerOfInt(int n, double x) {
  if (x == 0) return 0;
  if (n <= 0) return 1;
  // Repeated multiplication gives the same roundings as the stored results
  // always had; a huge exponent goes through pow, which needs no loop.
  if (n > 64) return std::pow(x, n);
  long double result = 1;
  for (int i = 0; i < n; ++i) result *= x;
  return static_cast<double>(result);
}

Currency TruncCurrency(int decimals, Currency c) { return c.TruncTo(Clamp(decimals, 0, 4)); }

Currency RoundCurrency(int decimals, Currency c) { return c.RoundTo(Clamp(decimals, 0, 4)); }

Currency CurrencyPower(int n, Currency c) {
  if (n <= 0) return Currency(1);
  Currency result = c;
  for (int i = 1; i < n; ++i) {
    const Currency next = result * c;
    // Once a product no longer changes (0, 1, 0.0001 x 0.9999, ...) every
    // further one gives the same; once it only flips the sign (-1, 0.0001 x
    // -0.9999) every further one flips it again, since the rounding is
    // symmetric. Either way the rest of the loop is known without running it.
    if (next == result) return result;
    if (next == -result) return (n - 1 - i) % 2 == 0 ? next : result;
    result = next;
  }
  return result;
}

Currency RoundCurrencyUnits(Currency c) { return c.TruncTo(0); }

TBcd CurrencyToBcd(int scale, Currency c) {
  if (scale < 0 || scale > 32) RaiseError(TOLVAN_MAXVALERR, {});
  constexpr int kPrecision = 32;
  // A value already on a multiple of the last digit kept needs no rounding
  // (the common case, and the test is far cheaper than the rounding).
  const Currency v = scale < 4 && !IsMultipleOfDigitStep(c.Raw(), scale) ? c.RoundTo(scale) : c;
  const int64_t raw = v.Raw();
  // The magnitude fits 64 bits even for the smallest Currency (2^63).
  uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  // The digits at 10^-scale are those of the raw value (10^-4 units) followed
  // by scale - 4 zeros, or those of the raw value without its last 4 - scale
  // digits, which the rounding above made zeros.
  int zeros = 0;
  if (scale >= 4) {
    zeros = scale - 4;
    // A value that needs more than the 32 digits (reaches 10^32) is refused;
    // a raw value is below 10^19, so only more than 12 zeros can take it there.
    if (zeros > 12 && magnitude >= kPowersOfTen64[32 - zeros]) RaiseRangeError(raw < 0);
  } else {
    // Exact: the rounding above left zeros there. Constant divisors.
    magnitude = scale == 0 ? magnitude / 10000
                           : (scale == 1 ? magnitude / 1000
                                         : (scale == 2 ? magnitude / 100 : magnitude / 10));
  }
  TBcd bcd{};
  bcd[0] = kPrecision;
  bcd[1] = static_cast<uint8_t>(scale | (raw < 0 ? 0x80 : 0));
  // Digit 31 is the low half of byte 17. With an odd number of trailing
  // zeros the last digit is a high half: it goes alone, and the pairs before
  // it fill whole bytes again.
  int byte = 17 - zeros / 2;
  if (zeros % 2 != 0) {
    bcd[static_cast<size_t>(byte--)] = static_cast<uint8_t>(magnitude % 10 << 4);
    magnitude /= 10;
  }
  for (; magnitude != 0; --byte) {
    bcd[static_cast<size_t>(byte)] = kPackedPairs[magnitude % 100];
    magnitude /= 100;
  }
  return bcd;
}

namespace {

// Every BCD but the common record of BcdToCurrency, digit by digit. Kept out
// of line, so that the common record's path needs no stack frame of its own.
[[gnu::noinline]] Currency BcdDigitsToCurrency(std::span<const uint8_t, 34> bcd) {
  const int precision = bcd[0];
  if (precision > 64) RaiseError(TOLVAN_FILECORRUPT, {});
  const int scale = bcd[1] & 0x3F;
  const bool negative = (bcd[1] & 0x80) != 0;
  // value = (the precision digits as one integer) x 10^-scale. The first
  // `kept` digits reach the 10^-4 place of the Currency form; the first digit
  // after them and whether any later one is non-zero decide the rounding.
  // The digits are read in order, so that of a malformed digit and a value
  // beyond 64 bits, the one met first is reported.
  const int kept = precision - scale + 4;
  // Leading zero digits add nothing, neither to the value nor to the
  // rounding, and are always well-formed: whole zero bytes are stepped over.
  const int zeroBytes = LeadingZeroBytes(bcd.data() + 2, precision / 2);
  int i = 2 * zeroBytes;
  uint64_t units = 0;
  // Whole bytes of kept digits while the value stays far from 64 bits: two
  // digits at once; a malformed byte, or a value near the limit, goes on
  // digit by digit below, where the first fault met is reported.
  const int pairsEnd = std::min(precision, kept) - 1;
  constexpr uint64_t kPairSafe = 100000000000000000ULL;  // x 100 + 99 fits
  for (; i < pairsEnd && units < kPairSafe; i += 2) {
    const uint8_t pair = kPackedPairValues[bcd[2 + i / 2]];
    if (pair > 99) break;
    units = units * 100 + pair;
  }
  int firstDropped = -1;
  bool restNonZero = false;
  for (; i < precision; ++i) {
    const uint8_t byte = bcd[2 + i / 2];
    const unsigned d = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (d > 9) RaiseError(TOLVAN_FILECORRUPT, {});
    if (i < kept) {
      // Beyond 64 bits the value is out of range whatever follows.
      if (__builtin_mul_overflow(units, 10u, &units) || __builtin_add_overflow(units, d, &units))
        RaiseRangeError(negative);
    } else if (i == kept) {
      firstDropped = static_cast<int>(d);
    } else if (d != 0) {
      restNonZero = true;
    }
  }
  // Fewer than four decimals: shift the value up to the 10^-4 place.
  for (int k = precision; k < kept; ++k)
    if (__builtin_mul_overflow(units, 10u, &units)) RaiseRangeError(negative);
  if (firstDropped > 5 || (firstDropped == 5 && (restNonZero || (units & 1) != 0)))
    if (__builtin_add_overflow(units, 1u, &units)) RaiseRangeError(negative);
  constexpr uint64_t kMaxMagnitude = (uint64_t{1} << 63) - 1;
  if (units > kMaxMagnitude + (negative ? 1 : 0)) RaiseRangeError(negative);
  return Currency::FromRaw(static_cast<int64_t>(negative ? 0 - units : units));
}

}  // namespace

Currency BcdToCurrency(std::span<const uint8_t, 34> bcd) {
  const int precision = bcd[0];
  if (precision == 0) return Currency();
  const int scale = bcd[1] & 0x3F;
  // The common record: precision 32, at most four decimals, at most 16
  // digits, all well-formed. Then every digit is kept and none is rounded.
  if (precision == 32 && scale <= 4 && LoadDigitWord(bcd.data() + 2) == 0) {
    const uint64_t low = LoadDigitWord(bcd.data() + 10);
    if (AreDecimalDigits(low)) {
      const bool negative = (bcd[1] & 0x80) != 0;
      uint64_t units = PackedDigitsValue(low);
      if (__builtin_mul_overflow(units, kPowersOfTen64[4 - scale], &units))
        RaiseRangeError(negative);
      constexpr uint64_t kMaxMagnitude = (uint64_t{1} << 63) - 1;
      if (units > kMaxMagnitude + (negative ? 1 : 0)) RaiseRangeError(negative);
      return Currency::FromRaw(static_cast<int64_t>(negative ? 0 - units : units));
    }
  }
  return BcdDigitsToCurrency(bcd);
}

Currency UnpackScaledNumber(int64_t n) {
  std::string digits = std::to_string(n);
  const bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const size_t scale = static_cast<size_t>(digits.back() - '0');
  digits.pop_back();
  if (digits.size() < scale) digits.insert(0, scale - digits.size(), '0');
  std::string text = digits.substr(0, digits.size() - scale);
  if (text.empty()) text.assign(1, '0');
  text += '.';
  text += digits.substr(digits.size() - scale);
  if (negative) text.insert(0, 1, '-');
  return Currency::Parse(text);
}

int64_t RoundUpTo(int64_t a, int64_t step) {
  if (step <= 0) return a;
  const int64_t rest = a % step;
  if (rest == 0) return a;
  // Negative a: the next higher multiple is a - rest (rest is negative).
  if (rest < 0) return a - rest;
  if (a > INT64_MAX - (step - rest)) RaiseError(TOLVAN_MAXVALERR, {});
  return a + (step - rest);
}

}  // namespace tolvan
