// Randomized robustness of the payroll's number helpers at their limits:
// rounding, amounts in words and the tolerant text conversions answer a
// valid result or raise the engine's, the conversion or the range error on
// NaN, infinities, huge values and odd texts; never undefined behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/amountwords.h"
#include "core/moneymath.h"
#include "core/rangeerror.h"
#include "core/rounding.h"
#include "core/texthelpers.h"
#include "engine/base/converterror.h"
#include "engine/base/engineerror.h"

namespace lumen {
namespace {

// Runs f; an engine, conversion or range error is an accepted answer.
template <typename F>
bool Answers(F&& f) {
  // True means f ran to its end, so callers look at a value set inside f only then. Any other
  // exception type passes through and fails the test.
  try {
    f();
    return true;
  } catch (const tolvan::ETOLVANEngineError&) {
  } catch (const tolvan::EConvertError&) {
  } catch (const ERangeError&) {
  }
  return false;
}

// Takes the generator by reference, so the random part follows from the caller's fixed seed and
// moves that generator on.
std::vector<double> OddValues(std::mt19937& random) {
  std::vector<double> values = {std::nan(""),
                                INFINITY,
                                -INFINITY,
                                0.0,
                                -0.0,
                                1e-320,
                                0.005,
                                -0.005,
                                0.125,
                                2.675,
                                999.995,
                                999.999,
                                1000.0,
                                999999999999.99,
                                1e12,
                                -1e12,
                                9.2233720368547e14,
                                9.3e14,
                                9.3e18,
                                -9.3e18,
                                2147483647.5,
                                2147483648.0,
                                -2147483648.5,
                                -2147483649.0,
                                1e300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest()};
  // A 32-bit draw is shifted to -2^31..2^31-1 and scaled by 2^-40 to 2^39, which gives both signs
  // and magnitudes from tiny fractions up to 2^70, beyond the 64-bit range.
  for (int i = 0; i < 300; ++i)
    values.push_back(std::ldexp(static_cast<double>(random()) - 2147483648.0,
                                static_cast<int>(random() % 80) - 40));
  return values;
}

TEST(NumberHelpersRobust, OddValuesRoundOrRaise) {
  std::mt19937 random(1105);
  for (double v : OddValues(random)) {
    // RoundTo clamps these: -5 and INT32_MIN act as 0, 99 and INT32_MAX as 3.
    for (int32_t decimals : {-5, 0, 2, 3, 99, INT32_MIN, INT32_MAX})
      for (bool bankers : {false, true}) {
        double r = 0;
        if (Answers([&] { r = RoundTo(decimals, bankers, v); })) {
          EXPECT_FALSE(std::isnan(r)) << v;
          // With 0 decimals a value moves by at most 0.5, the widest step of all the settings; the
          // small excess leaves room for floating-point error.
          if (std::isfinite(v) && std::fabs(v) < 1e12) {
            EXPECT_NEAR(r, v, 0.5000001) << v;
          }
        }
      }
    // Whatever answers lies where its rule puts it.
    const double slack = std::fabs(v) * 1e-14;
    int32_t ceiling = 0;
    if (Answers([&] { ceiling = CeilToInt(v); })) {
      EXPECT_GE(ceiling, v);
      // Subtracting 1.0 makes this a double calculation. For -2147483648.5 the ceiling is
      // INT32_MIN, and taking an integer 1 from it would overflow.
      EXPECT_LT(ceiling - 1.0, v) << v;
    }
    double cut = 0;
    if (Answers([&] { cut = TruncTo2Decimals(v); })) {
      // The slack grows with the value because doubles and the 15-digit decimal form get coarser:
      // at 1e12 it adds 0.01.
      EXPECT_NEAR(cut, v, 0.01 + slack) << v;
    }
    double up = 0;
    if (Answers([&] { up = RoundUpTo5Sen(v); })) {
      // Rounding to sen moves the value by up to 0.005 and the raise adds at most 0.04 (last digit
      // 1 or 6), so 0.045 stays within the bound.
      EXPECT_NEAR(up, v, 0.055 + slack) << v;
    }
    (void)Answers([&] { (void)SafeRatio(v, 0.001); });
    (void)Answers([&] { (void)SafeRatio(1.0, v); });
    std::string padded;
    if (Answers([&] { padded = ZeroPadFloat(v, 10); })) {
      EXPECT_GE(padded.size(), 10u) << v;
    }
    (void)Answers([&] { (void)FloatToShortText(v); });
  }
}

TEST(NumberHelpersRobust, AmountsInWordsAtTheLimits) {
  std::mt19937 random(1106);
  for (double v : OddValues(random))
    for (const char* language : {"eng", "may"}) {
      std::string words;
      // A NaN or infinity may raise or answer anything; only a finite amount that answers must
      // have words.
      if (Answers([&] { words = AmountInWords(language, v); }) && std::isfinite(v)) {
        EXPECT_FALSE(words.empty()) << v;
      }
      (void)Answers([&] { (void)HundredsInWords(language, v); });
    }
  for (int32_t month : {INT32_MIN, -1, 0, 1, 12, 13, INT32_MAX})
    EXPECT_EQ(MonthName(month, "Eng").empty(), month < 1 || month > 12) << month;
  // Wrong lengths, a letter or a sign make the text no year and month, and it comes back
  // unchanged.
  for (const char* text : {"", "20220", "99999a", "-20201", "2022099"})
    EXPECT_EQ(YearMonthName(text), text);
  // Six digits are enough to be taken as a year and month, so month 00 gives "Unknown" instead of
  // the text itself.
  EXPECT_EQ(YearMonthName("000000"), "Unknown 0000");
}

TEST(NumberHelpersRobust, TolerantConversionsOfOddTexts) {
  std::mt19937 random(1107);
  // Joined at random, these give misplaced signs and separators, numbers too large for 32 bits, 64
  // bits or a double, and a byte outside ASCII, which is negative where char is signed.
  const char* const fragments[] = {
      "1",     "9",   "0",   ",",    ".",  "-",          "+",
      " ",     "e",   "E",   "x",    "\t", "2147483648", "99999999999999999999",
      "1e400", "nan", "inf", "\xa0", "$"};
  // Each text has 0 to 6 fragments, so the empty text is tried too.
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (int i = 0, n = static_cast<int>(random() % 7); i < n; ++i)
      text += fragments[random() % std::size(fragments)];
    // Called without Answers, so an exception fails the test: even "nan", "inf" and "1e400" must
    // give a finite number.
    EXPECT_TRUE(std::isfinite(StrToFloatSafe(text))) << text;
    (void)StrToIntSafe(text);
    (void)Answers([&] { (void)FormatTime12h(text); });
    (void)ProperCase(text);
    for (int32_t width : {-1, 0, 3, 40}) {
      // A width below the text's length must not cut it, and an empty pad text must not loop for
      // ever.
      EXPECT_TRUE(PadLeft(text, width, random() % 2 ? "0" : "").ends_with(text));
      EXPECT_TRUE(PadRight(text, width, "ab").starts_with(text));
    }
  }
  // The padded text reads back as the number, at the width asked or the
  // number's own when that is wider.
  for (int64_t n : {INT64_MIN, int64_t{-1}, int64_t{0}, INT64_MAX})
    for (int32_t width : {INT32_MIN, -1, 0, 5, 30}) {
      const std::string padded = ZeroPad(n, width);
      EXPECT_EQ(std::stoll(padded), n) << padded;
      // The sign counts towards the width: -1 at width 5 takes 5 characters, while INT64_MIN keeps
      // its own 20.
      EXPECT_EQ(padded.size(), std::max<size_t>(std::to_string(n).size(), width > 0 ? width : 0))
          << padded;
    }
  // A negative count must give a short text; converted to an unsigned size it would ask for a huge
  // one.
  for (int32_t count : {INT32_MIN, -1, 0, 3}) EXPECT_LE(Spaces(count).size(), 3u);
}

TEST(NumberHelpersRobust, MoneyArithmeticAtTheCurrencyLimits) {
  using tolvan::Currency;
  std::mt19937 random(1108);
  const Currency odd[] = {Currency::MaxValue(), Currency::MinValue(),
                          Currency::FromRaw(0), Currency::FromRaw(-1),
                          Currency::FromRaw(1), Currency::FromRaw(INT64_MAX / 10000)};
  for (int round = 0; round < 2000; ++round) {
    // About two rounds in three take a limit value; the others join two 32-bit draws into any
    // 64-bit raw amount.
    const Currency a =
        random() % 3
            ? odd[random() % std::size(odd)]
            : Currency::FromRaw(static_cast<int64_t>((uint64_t{random()} << 32) | random()));
    const Currency b = odd[random() % std::size(odd)];
    // Zero cannot divide, and -1 with the lowest raw amount gives a quotient one above INT64_MAX.
    const int64_t divisors[] = {0, 1, -1, 100, INT64_MIN, INT64_MAX};
    const int64_t divisor = divisors[random() % std::size(divisors)];
    // Gives -1 to 5, a step beyond the 0 to 4 decimals a Currency can hold on either side.
    const int decimals = static_cast<int>(random() % 7) - 1;
    const TRounding rounding = static_cast<TRounding>(random() % 3);
    (void)Answers([&] { (void)MulDiv(a, b, divisor, decimals, rounding); });
    (void)Answers([&] { (void)Div(a, divisor, decimals, rounding); });
    Currency same;
    // Amounts are whole steps of 0.0001, so dividing by 1 at 4 decimals leaves nothing to round
    // and must return the amount in every rounding mode.
    if (Answers([&] { same = Div(a, 1, 4, rounding); })) {
      EXPECT_EQ(same, a);
    }
    (void)Answers([&] { (void)CeilPercent(a, b); });
    int32_t ceiling = 0;
    if (Answers([&] { ceiling = CeilToInt32(a); })) {
      EXPECT_GE(Currency(ceiling), a);
      // Compared as Currency, which is exact, so the upper bound needs no slack.
      EXPECT_LT(Currency(ceiling) - a, Currency(1));
    }
  }
}

}  // namespace
}  // namespace lumen
