// The packed-decimal and Currency rounding conversions against their plain
// digit-by-digit forms, kept here as the reference: every result and every
// error code must be the same, over seeded random values and the boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/numberutils.h"

namespace tolvan {
namespace {

using UInt128 = unsigned __int128;
using Int128 = __int128;

constexpr uint64_t kSeed = 20261212;

// Reference: a Currency rounded to `decimals` (0..4), halves away from zero,
// in 128-bit arithmetic.
Currency ReferenceRoundTo(Currency c, int decimals) {
  constexpr int64_t kPowers[] = {1, 10, 100, 1000, 10000};
  const int64_t raw = c.Raw();
  const UInt128 magnitude = raw < 0 ? -static_cast<UInt128>(raw) : static_cast<UInt128>(raw);
  const auto step = static_cast<UInt128>(kPowers[4 - decimals]);
  UInt128 q = magnitude / step;
  if ((magnitude % step) * 2 >= step) ++q;
  const auto rounded = static_cast<Int128>(q * step);
  const Int128 value = raw < 0 ? -rounded : rounded;
  if (value > INT64_MAX) RaiseError(TOLVAN_MAXVALERR, {});
  if (value < INT64_MIN) RaiseError(TOLVAN_MINVALERR, {});
  return Currency::FromRaw(static_cast<int64_t>(value));
}

[[noreturn]] void ReferenceRangeError(bool negative) {
  RaiseError(negative ? TOLVAN_MINVALERR : TOLVAN_MAXVALERR, {});
}

// Reference: BCD of precision 32, one 128-bit division by ten per digit.
TBcd ReferenceCurrencyToBcd(int scale, Currency c) {
  if (scale < 0 || scale > 32) RaiseError(TOLVAN_MAXVALERR, {});
  constexpr int kPrecision = 32;
  const Currency v = scale < 4 ? ReferenceRoundTo(c, scale) : c;
  const int64_t raw = v.Raw();
  UInt128 magnitude = raw < 0 ? -static_cast<UInt128>(raw) : static_cast<UInt128>(raw);
  constexpr UInt128 kDigitsLimit =
      static_cast<UInt128>(10000000000000000ULL) * 10000000000000000ULL;  // 10^32
  for (int i = 4; i < scale; ++i) {
    magnitude *= 10;
    if (magnitude >= kDigitsLimit) ReferenceRangeError(raw < 0);
  }
  for (int i = scale; i < 4; ++i) magnitude /= 10;
  TBcd bcd{};
  bcd[0] = kPrecision;
  bcd[1] = static_cast<uint8_t>(scale | (raw < 0 ? 0x80 : 0));
  for (int digit = kPrecision - 1; digit >= 0; --digit) {
    const auto d = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
    uint8_t& byte = bcd[2 + digit / 2];
    byte = static_cast<uint8_t>(digit % 2 == 0 ? (byte & 0x0F) | (d << 4) : (byte & 0xF0) | d);
  }
  return bcd;
}

// Reference: the Currency of a BCD, every digit through a 128-bit product.
Currency ReferenceBcdToCurrency(const TBcd& bcd) {
  const int precision = bcd[0];
  if (precision == 0) return Currency();
  if (precision > 64) RaiseError(TOLVAN_FILECORRUPT, {});
  const int scale = bcd[1] & 0x3F;
  const bool negative = (bcd[1] & 0x80) != 0;
  const int kept = precision - scale + 4;
  constexpr UInt128 kLimit = static_cast<UInt128>(1) << 64;
  UInt128 units = 0;
  int firstDropped = -1;
  bool restNonZero = false;
  for (int i = 0; i < precision; ++i) {
    const uint8_t byte = bcd[2 + i / 2];
    const int d = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (d > 9) RaiseError(TOLVAN_FILECORRUPT, {});
    if (i < kept) {
      units = units * 10 + static_cast<unsigned>(d);
      if (units >= kLimit) ReferenceRangeError(negative);
    } else if (i == kept) {
      firstDropped = d;
    } else if (d != 0) {
      restNonZero = true;
    }
  }
  for (int i = precision; i < kept; ++i) {
    units *= 10;
    if (units >= kLimit) ReferenceRangeError(negative);
  }
  if (firstDropped > 5 || (firstDropped == 5 && (restNonZero || (units & 1) != 0))) ++units;
  constexpr UInt128 kMaxMagnitude = (static_cast<UInt128>(1) << 63) - 1;
  if (units > kMaxMagnitude + (negative ? 1 : 0)) ReferenceRangeError(negative);
  const auto magnitude = static_cast<uint64_t>(units);
  return Currency::FromRaw(static_cast<int64_t>(negative ? 0 - magnitude : magnitude));
}

// A conversion's value or the code of the engine error it raised.
template <typename T>
struct TOutcome {
  T Value{};
  uint16_t Error = 0;
  bool operator==(const TOutcome&) const = default;
};

template <typename F>
auto OutcomeOf(F convert) -> TOutcome<decltype(convert())> {
  try {
    return {convert(), 0};
  } catch (const ETOLVANEngineError& e) {
    return {{}, e.ErrorCode()};
  }
}

std::string Hex(const TBcd& bcd) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bcd) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// BcdToCurrency of `bcd` agrees with the reference; false when it differs.
bool SameFromBcd(const TBcd& bcd) {
  const auto fast = OutcomeOf([&] { return BcdToCurrency(bcd).Raw(); });
  const auto reference = OutcomeOf([&] { return ReferenceBcdToCurrency(bcd).Raw(); });
  EXPECT_EQ(fast, reference) << Hex(bcd) << ": raw " << fast.Value << " error " << fast.Error
                             << ", expected raw " << reference.Value << " error "
                             << reference.Error;
  return fast == reference;
}

// CurrencyToBcd of `c` at `scale`, the BCD read back, and for scales 0..4
// Currency::RoundTo, all agree with the references; false when one differs.
bool SameToBcd(int scale, Currency c) {
  const auto fast = OutcomeOf([&] { return CurrencyToBcd(scale, c); });
  const auto reference = OutcomeOf([&] { return ReferenceCurrencyToBcd(scale, c); });
  if (!(fast == reference)) {
    ADD_FAILURE() << "raw " << c.Raw() << " scale " << scale << ": " << Hex(fast.Value) << " error "
                  << fast.Error << ", expected " << Hex(reference.Value) << " error "
                  << reference.Error;
    return false;
  }
  if (scale >= 0 && scale <= 4) {
    const auto rounded = OutcomeOf([&] { return c.RoundTo(scale).Raw(); });
    const auto expected = OutcomeOf([&] { return ReferenceRoundTo(c, scale).Raw(); });
    EXPECT_EQ(rounded, expected) << "RoundTo raw " << c.Raw() << " decimals " << scale;
    if (!(rounded == expected)) return false;
  }
  return fast.Error != 0 || SameFromBcd(fast.Value);
}

// A BCD of the given precision, sign-and-scale byte and digits (most
// significant first, right-aligned in the precision).
TBcd BcdOf(int precision, uint8_t signAndScale, const std::vector<uint8_t>& digits) {
  TBcd bcd{};
  bcd[0] = static_cast<uint8_t>(precision);
  bcd[1] = signAndScale;
  const int first = precision - static_cast<int>(digits.size());
  for (size_t k = 0; k < digits.size(); ++k) {
    const int i = first + static_cast<int>(k);
    if (i < 0 || i >= 64) continue;
    uint8_t& byte = bcd[2 + static_cast<size_t>(i) / 2];
    byte = static_cast<uint8_t>(i % 2 == 0 ? (byte & 0x0F) | (digits[k] << 4)
                                           : (byte & 0xF0) | digits[k]);
  }
  return bcd;
}

TEST(NumberUtilsBcd, BoundariesAgreeWithTheDigitByDigitForms) {
  std::vector<int64_t> raws = {0,
                               1,
                               -1,
                               5,
                               -5,
                               49,
                               50,
                               -50,
                               51,
                               150,
                               250,
                               -250,
                               499,
                               500,
                               -500,
                               501,
                               4999,
                               5000,
                               -5000,
                               5001,
                               15000,
                               25000,
                               -25000,
                               99995000,
                               INT64_MAX,
                               INT64_MIN,
                               INT64_MAX - 1,
                               INT64_MIN + 1,
                               INT64_MAX - 4999,
                               INT64_MIN + 4999,
                               INT64_MAX - 5000,
                               INT64_MIN + 5000};
  for (int64_t p = 10;; p *= 10) {
    for (int64_t r : {p - 1, p, p + 1, p / 2, p / 2 * 3, -p, -(p / 2)}) raws.push_back(r);
    if (p > INT64_MAX / 10) break;
  }
  for (int scale = -1; scale <= 33; ++scale)
    for (int64_t raw : raws) ASSERT_TRUE(SameToBcd(scale, Currency::FromRaw(raw)));

  // Zero and negative zero, at every precision and scale; precision 0 is
  // the value 0 whatever follows.
  for (int precision = 0; precision <= 65; ++precision)
    for (int scale = 0; scale < 64; ++scale)
      for (uint8_t sign : {0x00, 0x80, 0x40, 0xC0}) {
        ASSERT_TRUE(SameFromBcd(BcdOf(precision, static_cast<uint8_t>(sign | scale), {})));
        ASSERT_TRUE(SameFromBcd(BcdOf(precision, static_cast<uint8_t>(sign | scale), {1})));
        ASSERT_TRUE(SameFromBcd(BcdOf(precision, static_cast<uint8_t>(sign | scale), {5})));
      }
  TBcd junk{};
  junk.fill(0xFF);
  junk[0] = 0;
  ASSERT_TRUE(SameFromBcd(junk));

  // The largest and smallest values and the halves around them: the digits
  // of 2^63 - 1 and 2^63 (and 2^64 - 1, 2^64) followed by 0, 4, 5 and 6 at
  // every scale that puts them at or past the fourth decimal.
  const std::vector<std::vector<uint8_t>> tops = {
      {9, 2, 2, 3, 3, 7, 2, 0, 3, 6, 8, 5, 4, 7, 7, 5, 8, 0, 7},
      {9, 2, 2, 3, 3, 7, 2, 0, 3, 6, 8, 5, 4, 7, 7, 5, 8, 0, 8},
      {1, 8, 4, 4, 6, 7, 4, 4, 0, 7, 3, 7, 0, 9, 5, 5, 1, 6, 1, 5},
      {1, 8, 4, 4, 6, 7, 4, 4, 0, 7, 3, 7, 0, 9, 5, 5, 1, 6, 1, 6}};
  for (const auto& top : tops)
    for (uint8_t last : {0, 4, 5, 6})
      for (int extra = 0; extra <= 3; ++extra) {
        std::vector<uint8_t> digits = top;
        if (extra > 0) digits.push_back(last);
        for (int k = 1; k < extra; ++k) digits.push_back(k == extra - 1 ? 1 : 0);
        for (int precision = static_cast<int>(digits.size()); precision <= 64; precision += 7)
          for (int scale = 0; scale < 64; ++scale)
            for (uint8_t sign : {0x00, 0x80})
              ASSERT_TRUE(
                  SameFromBcd(BcdOf(precision, static_cast<uint8_t>(sign | scale), digits)));
      }

  // Rounding halves of a few decimals: 0.00005, 0.00015, 0.00025 with and
  // without a later non-zero digit; a malformed digit after a range error.
  for (uint8_t sign : {0x00, 0x80})
    for (uint8_t before : {0, 1, 2})
      for (uint8_t after : {0, 3}) {
        ASSERT_TRUE(SameFromBcd(BcdOf(32, sign | 5, {before, 5})));
        ASSERT_TRUE(SameFromBcd(BcdOf(32, sign | 6, {before, 5, after})));
      }
  std::vector<uint8_t> overflowThenBad(30, 9);
  overflowThenBad.push_back(12);
  ASSERT_TRUE(SameFromBcd(BcdOf(32, 0, overflowThenBad)));
  ASSERT_TRUE(SameFromBcd(BcdOf(32, 0x80, {1, 12, 9})));
}

TEST(NumberUtilsBcd, RandomValuesAgreeWithTheDigitByDigitForms) {
  std::mt19937_64 random(kSeed);
  auto below = [&random](uint64_t n) { return random() % n; };
  for (int round = 0; round < 1000000; ++round) {
    // Currency values of every magnitude, at a random scale 0..32.
    const int bits = static_cast<int>(below(64));
    int64_t raw = static_cast<int64_t>(random() >> (63 - bits) >> 1);
    if (below(2) == 0) raw = -raw;
    if (below(8) == 0) raw = raw / 10000 * 10000 + (below(2) == 0 ? 5000 : 50);
    // Most at the scales that hold every Currency, where no error is raised
    // (errors are slow to raise, and the boundaries above cover them).
    const int scale = static_cast<int>(below(8) == 0 ? below(33) : below(17));
    ASSERT_TRUE(SameToBcd(scale, Currency::FromRaw(raw))) << "seed " << kSeed << " round " << round;

    // BCD records: well-formed digits of a random length, precision and
    // sign-and-scale byte, now and then a malformed digit or random bytes.
    TBcd bcd{};
    if (below(64) == 0) {
      for (uint8_t& b : bcd) b = static_cast<uint8_t>(random());
      bcd[0] = static_cast<uint8_t>(below(70));
    } else {
      // Mostly the records that fields hold (precision 32, scale 0..32, at
      // most 18 digits), now and then any precision, scale and length.
      const bool odd = below(8) == 0;
      std::vector<uint8_t> digits(odd ? below(24) : below(19));
      for (uint8_t& d : digits) d = static_cast<uint8_t>(below(10));
      if (!digits.empty() && below(32) == 0) digits[below(digits.size())] = 10 + below(6);
      const auto signAndScale = static_cast<uint8_t>(odd ? below(256) : below(2) << 7 | below(33));
      bcd = BcdOf(odd ? static_cast<int>(below(66)) : 32, signAndScale, digits);
    }
    ASSERT_TRUE(SameFromBcd(bcd)) << "seed " << kSeed << " round " << round;
  }
}

}  // namespace
}  // namespace tolvan
