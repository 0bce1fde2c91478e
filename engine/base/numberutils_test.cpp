/*
 * Pins the number helpers to hand-picked results and error codes: wrapping counters, float and
 * Currency rounding, powers, packed decimals, scaled numbers and rounding up to a multiple.
 * Expected Currency values are written as decimal text and parsed, so the Currency text reader is
 * part of what these tests rely on. Failures are compared through ErrorCodeOf, where 0 stands for
 * no error. The tests share no state and can run in any order.
 */
#include "engine/base/numberutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/testsupport.h"

namespace tolvan {
namespace {

// Reads the value from text, so the tables hold exact decimals such as 2.125 or the Currency
// limits, with no double in between.
Currency C(const char* text) { return Currency::Parse(text); }

TEST(NumberUtils, WrappingCounters) {
  EXPECT_EQ(IncWrap(2147483647), 1);
  EXPECT_EQ(IncWrap(0), 1);
  EXPECT_EQ(IncWrap(41), 42);
  EXPECT_EQ(NegateRef(5), -5);
  // INT32_MIN has no positive counterpart in 32 bits, so negating it wraps back to itself.
  EXPECT_EQ(NegateRef(INT32_MIN), INT32_MIN);
}

TEST(NumberUtils, RoundAndTruncDecimals) {
  // 0.375 and 2.125 are exact in binary and therefore true halves: 2.125 scales to 212.5, plus one
  // half is 213, giving 2.13. The double nearest 1.005 lies slightly below it, so it rounds to
  // 1.0. The row with -3 expects a negative count to act like 0 decimals.
  struct Case {
    int n;
    double x, rounded, truncated;
  } cases[] = {
      {0, 2.5, 3, 2},
      {0, -2.5, -3, -2},
      {0, 2.4, 2, 2},
      {2, 1.005, 1.0, 1.0},
      {2, 0.375, 0.38, 0.37},
      {2, 2.125, 2.13, 2.12},
      {2, -2.125, -2.13, -2.12},
      {1, 0.04, 0, 0},
      {0, 0, 0, 0},
      {-3, 7.6, 8, 7},
      {3, 1234.5678, 1234.568, 1234.567},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(RoundDecimals(c.n, c.x), c.rounded) << c.n << " " << c.x;
    EXPECT_DOUBLE_EQ(TruncDecimals(c.n, c.x), c.truncated) << c.n << " " << c.x;
  }
  // 1e6 scaled by 10^20 is 1e26, far past the 64-bit limit of about 9.2e18.
  EXPECT_EQ(ErrorCodeOf([] { TruncDecimals(20, 1e6); }), TOLVAN_MAXVALERR);
  EXPECT_EQ(ErrorCodeOf([] { TruncDecimals(4, -1e300); }), TOLVAN_MINVALERR);
  EXPECT_EQ(ErrorCodeOf([] { TruncDecimals(0, std::nan("")); }), TOLVAN_MAXVALERR);
  EXPECT_DOUBLE_EQ(FloatIntPart(-3.7), -3);
  EXPECT_DOUBLE_EQ(PowerOfInt(3, 1.5), 3.375);
  EXPECT_DOUBLE_EQ(PowerOfInt(0, 7), 1);
  EXPECT_DOUBLE_EQ(PowerOfInt(5, 0), 0);
}

TEST(NumberUtils, CurrencyRoundingAndPowers) {
  // The row with 7 decimals expects the value unchanged, since a Currency holds only four.
  struct Case {
    int n;
    const char* value;
    const char* rounded;
    const char* truncated;
  } cases[] = {
      {2, "2.125", "2.13", "2.12"}, {2, "-2.125", "-2.13", "-2.12"},
      {0, "2.5", "3", "2"},         {0, "-0.5", "-1", "0"},
      {3, "1.0005", "1.001", "1"},  {7, "1.2345", "1.2345", "1.2345"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundCurrency(c.n, C(c.value)), C(c.rounded)) << c.value;
    EXPECT_EQ(TruncCurrency(c.n, C(c.value)), C(c.truncated)) << c.value;
  }
  // Cutting the largest values never overflows.
  EXPECT_EQ(TruncCurrency(2, Currency::MaxValue()), C("922337203685477.58"));
  EXPECT_EQ(TruncCurrency(0, Currency::MinValue()), C("-922337203685477"));
  EXPECT_EQ(RoundCurrencyUnits(C("-7.9")), C("-7"));
  EXPECT_EQ(CurrencyPower(3, C("1.1")), C("1.331"));
  EXPECT_EQ(CurrencyPower(0, C("5")), Currency(1));
  // With huge exponents the result settles early: powers of 0.5 shrink below the fourth decimal
  // and become 0, while -1 only alternates, so the odd exponent leaves -1.
  EXPECT_EQ(CurrencyPower(2000000000, C("0.5")), Currency());
  EXPECT_EQ(CurrencyPower(2000000001, Currency(-1)), Currency(-1));
  // -0.9999 decays to a magnitude of 0.5 (0.5 x 0.9999 rounds back to 0.5),
  // then only flips its sign.
  EXPECT_EQ(CurrencyPower(2000000000, C("-0.9999")), C("0.5"));
  EXPECT_EQ(CurrencyPower(2000000001, C("-0.9999")), C("-0.5"));
  EXPECT_EQ(ErrorCodeOf([] { CurrencyPower(100, Currency(10)); }), TOLVAN_MAXVALERR);
}

TEST(NumberUtils, BcdRoundTrip) {
  const TBcd b = CurrencyToBcd(2, C("-12.345"));
  EXPECT_EQ(b[0], 32);
  // 0x82 is the sign bit 0x80 together with scale 2; the value itself was first rounded from
  // -12.345 to -12.35.
  EXPECT_EQ(b[1], 0x82);
  EXPECT_EQ(b[15], 0x00);  // 30 integer digits, 2 decimals: "...0012" "35"
  EXPECT_EQ(b[16], 0x12);
  EXPECT_EQ(b[17], 0x35);
  // The 32 digits end at byte 17, so this byte lies past them and stays zero.
  EXPECT_EQ(b[18], 0x00);
  EXPECT_EQ(BcdToCurrency(b), C("-12.35"));
  for (const char* v : {"0", "1", "-0.0001", "922337203685477.5807", "-922337203685477.5808"})
    EXPECT_EQ(BcdToCurrency(CurrencyToBcd(4, C(v))), C(v)) << v;
  EXPECT_EQ(BcdToCurrency(CurrencyToBcd(10, C("3.5"))), C("3.5"));

  TBcd zero{};
  zero[2] = 0x99;
  EXPECT_EQ(BcdToCurrency(zero), Currency());  // precision 0 is the value 0

  TBcd big{};
  big[0] = 20;  // twenty nines: beyond the Currency range
  for (int i = 2; i < 12; ++i) big[i] = 0x99;
  EXPECT_EQ(ErrorCodeOf([&] { BcdToCurrency(big); }), TOLVAN_MAXVALERR);
  // Same digits with the sign bit set: only the reported limit changes.
  big[1] = 0x80;
  EXPECT_EQ(ErrorCodeOf([&] { BcdToCurrency(big); }), TOLVAN_MINVALERR);
  // Scale 2 also clears the sign, and precision 4 confines reading to bytes 2 and 3, so the digits
  // are 9, 9, 9 and the malformed A.
  big[1] = 2;
  big[0] = 4;
  big[3] = 0x9A;  // a nibble above 9
  EXPECT_EQ(ErrorCodeOf([&] { BcdToCurrency(big); }), TOLVAN_FILECORRUPT);
  big[0] = 65;
  EXPECT_EQ(ErrorCodeOf([&] { BcdToCurrency(big); }), TOLVAN_FILECORRUPT);
  // Scale 30 leaves two integer digits, and 1000 needs four.
  EXPECT_EQ(ErrorCodeOf([] { CurrencyToBcd(30, Currency(1000)); }), TOLVAN_MAXVALERR);
  // The extreme values keep their 15 integer digits up to scale 17; beyond it
  // they are refused, however far the digits would be shifted.
  for (int scale = 4; scale <= 32; ++scale) {
    for (Currency v : {Currency::MaxValue(), Currency::MinValue()}) {
      if (scale <= 17)
        EXPECT_EQ(BcdToCurrency(CurrencyToBcd(scale, v)), v) << scale;
      else
        EXPECT_EQ(ErrorCodeOf([&] { CurrencyToBcd(scale, v); }),
                  v < Currency() ? TOLVAN_MINVALERR : TOLVAN_MAXVALERR)
            << scale;
    }
  }
}

// The digits are read without a text round-trip; the Currency text reader,
// given the same digits and scale, is the reference: every scale, leading
// zeros, halves past the fourth decimal to even, and the range limits.
TEST(NumberUtils, BcdDigitsReadLikeTheirText) {
  // Takes the digit count as precision, so the text must be plain digits, at most 64 of them. The
  // halves are merged with OR, which relies on the array starting zeroed.
  auto bcdOf = [](const std::string& digits, int scale, bool negative) {
    TBcd bcd{};
    bcd[0] = static_cast<uint8_t>(digits.size());
    bcd[1] = static_cast<uint8_t>(scale | (negative ? 0x80 : 0));
    for (size_t i = 0; i < digits.size(); ++i)
      bcd[2 + i / 2] |= static_cast<uint8_t>((digits[i] - '0') << (i % 2 == 0 ? 4 : 0));
    return bcd;
  };
  // At scale 5, 15 and 25 are 0.00015 and 0.00025, and both become 0.0002. At scale 7, 1234501 is
  // just above a half and rounds up to 0.1235. At scale 4, 9223372036854775808 fits only as a
  // negative, and 18446744073709551616 is 2^64, which would wrap to 0 in a 64-bit sum.
  const char* patterns[] = {"5",
                            "15",
                            "25",
                            "125",
                            "7",
                            "123456789",
                            "00001",
                            "12345",
                            "12355",
                            "1234501",
                            "99999999999",
                            "0000000000000000000000000000009223372036854775807",
                            "9223372036854775807",
                            "9223372036854775808",
                            "92233720368547758075",
                            "18446744073709551616"};
  for (const char* digits : patterns) {
    // Visits scales 0 to 8 one by one, then 16, 24 and 32.
    for (int scale = 0; scale <= 32; scale += scale < 8 ? 1 : 8) {
      for (bool negative : {false, true}) {
        const TBcd bcd = bcdOf(digits, scale, negative);
        // The scale becomes a negative exponent: 15 at scale 5 reads as 15e-5.
        const std::string text =
            std::string(negative ? "-" : "") + digits + "e-" + std::to_string(scale);
        const uint16_t expectedCode = ErrorCodeOf([&] { Currency::Parse(text); });
        SCOPED_TRACE(text);
        if (expectedCode != 0)
          EXPECT_EQ(ErrorCodeOf([&] { BcdToCurrency(bcd); }), expectedCode);
        else
          EXPECT_EQ(BcdToCurrency(bcd), Currency::Parse(text));
      }
    }
  }
}

TEST(NumberUtils, UnpackScaledNumbers) {
  // 1234 splits into 123 and scale 4, giving 0.0123; a lone 5 has no digits before its scale and
  // is 0. 1234567895 is 1234.56789, rounded to four decimals.
  struct Case {
    int64_t packed;
    const char* value;
  } cases[] = {
      {12342, "12.34"}, {-12342, "-12.34"}, {5, "0"},      {1234, "0.0123"},
      {10, "1"},        {0, "0"},           {-71, "-0.7"}, {1234567895, "1234.5679"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnpackScaledNumber(c.packed), C(c.value)) << c.packed;
  // INT64_MAX - 7 ends in 0, so the scale is 0 and the value 922337203685477580, about a thousand
  // times the largest Currency.
  EXPECT_EQ(ErrorCodeOf([] { UnpackScaledNumber(INT64_MAX - 7); }), TOLVAN_MAXVALERR);
}

TEST(NumberUtils, RoundUpTo) {
  EXPECT_EQ(RoundUpTo(4096, 512), 4096);
  EXPECT_EQ(RoundUpTo(4097, 512), 4608);
  // Up means toward the larger number, so -5 goes to -4 and not to -8.
  EXPECT_EQ(RoundUpTo(-5, 4), -4);
  EXPECT_EQ(RoundUpTo(7, 0), 7);
  EXPECT_EQ(ErrorCodeOf([] { RoundUpTo(INT64_MAX, 2); }), TOLVAN_MAXVALERR);
}

}  // namespace
}  // namespace tolvan
