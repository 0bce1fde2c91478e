/*
 * Tests the money type mainly through its stored integer, so an expected value is an exact count
 * of ten-thousandths and not another rounded double. Range failures run as lambdas through
 * ErrorCodeOf and are compared by error code, while malformed text is checked through both
 * TryParse and the exception Parse throws. Two rounding rules meet here: conversions, products and
 * quotients send halves to even, RoundTo and ToFixed send them away from zero.
 */
#include "engine/base/currency.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/converterror.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/testsupport.h"

namespace tolvan {
namespace {

TEST(Currency, FromFloatRoundsToNearest) {
  struct Case {
    double value;
    int64_t raw;
  } cases[] = {{2.125, 21250},
               {0.1, 1000},
               {1234.56789, 12345679},
               {-2.5, -25000},
               {0.0, 0},
               {-0.00004, 0},
               {922337203685477.0, 9223372036854770000}};
  // The last case needs more than double precision while scaling: near 2^63 doubles lie 1024
  // apart, and 9223372036854770000 is not one of them.
  for (const auto& c : cases) EXPECT_EQ(Currency(c.value).Raw(), c.raw) << c.value;
  EXPECT_EQ(Currency(0.30000000000000004L).Raw(), 3000);
  EXPECT_DOUBLE_EQ(Currency::FromRaw(12345).ToDouble(), 1.2345);
}

TEST(Currency, OutOfRangeRaisesEngineError) {
  EXPECT_EQ(ErrorCodeOf([] { Currency(1e15); }), TOLVAN_MAXVALERR);
  EXPECT_EQ(ErrorCodeOf([] { Currency(-1e15); }), TOLVAN_MINVALERR);
  EXPECT_EQ(ErrorCodeOf([] { Currency(std::nan("")); }), TOLVAN_MAXVALERR);
  // 2^62 x 10,000 is a multiple of 2^64, so an unchecked multiplication would wrap to exactly 0
  // and pass for a valid amount.
  EXPECT_EQ(ErrorCodeOf([] { Currency(int64_t{1} << 62); }), TOLVAN_MAXVALERR);
  EXPECT_EQ(ErrorCodeOf([] { Currency::MaxValue() + Currency::FromRaw(1); }), TOLVAN_MAXVALERR);
  EXPECT_EQ(ErrorCodeOf([] { Currency::MinValue() - Currency::FromRaw(1); }), TOLVAN_MINVALERR);
  EXPECT_EQ(ErrorCodeOf([] { -Currency::MinValue(); }), TOLVAN_MAXVALERR);
  EXPECT_EQ(ErrorCodeOf([] { Currency::MaxValue() * Currency(2); }), TOLVAN_MAXVALERR);
  EXPECT_EQ(ErrorCodeOf([] { Currency::MinValue() * int64_t{-1}; }), TOLVAN_MAXVALERR);
  EXPECT_EQ(ErrorCodeOf([] { Currency(1) / Currency(); }), TOLVAN_MAXVALERR);
  // The fraction .5807 rounds up to 922337203685478, whose raw 9223372036854780000 is above 2^63 -
  // 1.
  EXPECT_EQ(ErrorCodeOf([] { Currency::MaxValue().RoundTo(0); }), TOLVAN_MAXVALERR);
  EXPECT_EQ(Currency(int64_t{922337203685477}).Raw(), 9223372036854770000);
  // Scaled to 2^63 - 0.5, which rounds up to 2^63: beyond the range, not a
  // wrap to the most negative value.
  const long double justBelow = 9223372036854775808.0L - 0.5L;
  // The division may round, so the loop steps toward zero until scaling the value gives justBelow
  // exactly.
  long double value = justBelow / 10000;
  while (value * 10000 != justBelow) value = std::nextafterl(value, 0.0L);
  // Braces matter: `Currency(value);` would declare a variable named value and convert nothing.
  EXPECT_EQ(ErrorCodeOf([&] { Currency{value}; }), TOLVAN_MAXVALERR);
  EXPECT_EQ(Currency{-value}, Currency::MinValue());  // -2^63 itself is in range
}

TEST(Currency, ArithmeticIsExactWithHalfEvenProducts) {
  EXPECT_EQ((Currency(1.5) + Currency(2.25)).Raw(), 37500);
  EXPECT_EQ((Currency(1.5) - Currency(2.25)).Raw(), -7500);
  // 0.0005 x 0.1 = 0.00005 exactly: half, to even 0; 0.0015 x 0.1 -> 0.0002.
  EXPECT_EQ((Currency::FromRaw(5) * Currency(0.1)).Raw(), 0);
  EXPECT_EQ((Currency::FromRaw(15) * Currency(0.1)).Raw(), 2);
  // Products beyond 64 bits in the intermediate are still exact.
  EXPECT_EQ((Currency(int64_t{900000000}) * Currency(1000.0001)).Raw(), 9000000900000000);
  // Raw 33333.33 goes down to 33333 and, on the next line, 6666.67 goes up to 6667, so quotients
  // are rounded and not cut.
  EXPECT_EQ((Currency(10) / Currency(3)).Raw(), 33333);
  EXPECT_EQ((Currency(2) / Currency(3)).Raw(), 6667);
  EXPECT_EQ((Currency(-2) / int64_t{3}).Raw(), -6667);
  EXPECT_EQ((Currency(1.25) * int64_t{3}).Raw(), 37500);
  EXPECT_LT(Currency(-0.0001), Currency());
  EXPECT_EQ(Currency(3), Currency(3.0));
}

TEST(Currency, RoundToHalvesAwayFromZeroAndTruncTo) {
  struct Case {
    const char* text;
    int decimals;
    const char* rounded;
    const char* truncated;
  } cases[] = {
      {"2.125", 2, "2.13", "2.12"},
      {"-2.125", 2, "-2.13", "-2.12"},
      {"2.5", 0, "3", "2"},
      {"-2.5", 0, "-3", "-2"},
      {"2.4999", 0, "2", "2"},
      {"0.0005", 3, "0.001", "0"},
      {"1.2345", 9, "1.2345", "1.2345"},
      {"1.99", -1, "2", "1"},
  };
  // Decimals outside 0..4 are clamped: 9 acts as 4 and leaves 1.2345 whole, -1 acts as 0 and turns
  // 1.99 into 2 or 1.
  for (const auto& c : cases) {
    const Currency v = Currency::Parse(c.text);
    EXPECT_EQ(v.RoundTo(c.decimals).ToString(), c.rounded) << c.text;
    EXPECT_EQ(v.TruncTo(c.decimals).ToString(), c.truncated) << c.text;
  }
}

TEST(Currency, TextForms) {
  struct Case {
    const char* text;
    int64_t raw;
    const char* general;
  } cases[] = {
      {"0", 0, "0"},
      {" -0.5 ", -5000, "-0.5"},
      {"+12.30", 123000, "12.3"},
      {"1e3", 10000000, "1000"},
      {"2.5E-3", 25, "0.0025"},
      {".75", 7500, "0.75"},
      {"0.00005", 0, "0"},
      {"0.000051", 1, "0.0001"},
      {"5.", 50000, "5"},
      {"-922337203685477.5808", INT64_MIN, "-922337203685477.5808"},
      {"922337203685477.5807", INT64_MAX, "922337203685477.5807"},
  };
  for (const auto& c : cases) {
    Currency v = Currency::Parse(c.text);
    EXPECT_EQ(v.Raw(), c.raw) << c.text;
    // The general form need not repeat the input: "+12.30" comes back as "12.3", without the plus
    // sign and the trailing zero.
    EXPECT_EQ(v.ToString(), c.general) << c.text;
  }
  for (const char* bad : {"", "-", "1.2.3", "abc", "1e", "12 3", "1,5"}) {
    // 7 is a marker that shows a failed TryParse left its output alone.
    Currency out = Currency(7);
    EXPECT_FALSE(Currency::TryParse(bad, out)) << bad;
    EXPECT_EQ(out, Currency(7));
    EXPECT_THROW(Currency::Parse(bad), EConvertError) << bad;
  }
  // The text is well formed but one ten-thousandth above the maximum, hence an engine error and
  // not EConvertError.
  EXPECT_EQ(ErrorCodeOf([] { Currency::Parse("922337203685477.5808"); }), TOLVAN_MAXVALERR);
  EXPECT_EQ(Currency::Parse("1,5", ',').Raw(), 15000);
  EXPECT_EQ(Currency::Parse("1234567.005").ToFixed(2, '.', ','), "1,234,567.01");
  // A negative value that rounds to zero loses its minus sign.
  EXPECT_EQ(Currency::Parse("-0.004").ToFixed(2), "0.00");
  EXPECT_EQ(Currency::Parse("-12.5").ToFixed(0), "-13");
  // The rounded amount 922,337,203,685,478 is itself outside the range, so ToFixed cannot get
  // there through RoundTo, which would raise.
  EXPECT_EQ(Currency::MinValue().ToFixed(0, '.', ','), "-922,337,203,685,478");
  EXPECT_EQ(Currency(3).ToString(','), "3");
  EXPECT_EQ(Currency(3.5).ToString(','), "3,5");
}

}  // namespace
}  // namespace tolvan
