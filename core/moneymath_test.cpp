/*
 * Checks the money arithmetic with values that sit on or next to a rounding limit, where a second
 * rounding or a wrong sign changes the result. Inputs are parsed from text, so the decimals are
 * exact. Results out of range and a zero divisor must raise the engine's error.
 */
#include "core/moneymath.h"

#include <gtest/gtest.h>

#include "engine/base/engineerror.h"

namespace lumen {
namespace {

using tolvan::Currency;

TEST(MoneyMathTest, RoundingModesOnBothSigns) {
  const Currency half = Currency::Parse("2.5");
  EXPECT_EQ(Div(half, 1, 0, TRounding::HalfAwayFromZero), Currency(3));
  EXPECT_EQ(Div(-half, 1, 0, TRounding::HalfAwayFromZero), Currency(-3));
  EXPECT_EQ(Div(-half, 1, 0, TRounding::Up), Currency(-2));
  EXPECT_EQ(Div(-half, 1, 0, TRounding::TowardZero), Currency(-2));
  // 11% of 1000.50 is 110.055 exactly.
  EXPECT_EQ(MulDiv(Currency::Parse("1000.50"), Currency(11), 100, 2, TRounding::HalfAwayFromZero),
            Currency::Parse("110.06"));
  // The product is exactly 110, and the ceiling must not raise it to 111.
  EXPECT_EQ(CeilPercent(Currency(1000), Currency(11)), 110);
  // 0.5% of 100.99 is 0.50495: one rounding, not two through 0.5050.
  EXPECT_EQ(MulDiv(Currency::Parse("100.99"), Currency::Parse("0.5"), 100, 2,
                   TRounding::HalfAwayFromZero),
            Currency::Parse("0.50"));
  EXPECT_EQ(CeilToInt32(Currency::Parse("-2.5")), -2);
}

TEST(MoneyMathTest, ThreeFactorsRoundOnce) {
  // 1.5 x 3 x 14.4225 = 64.90125: 64.90 once, 64.91 through 21.63 x 3.
  EXPECT_EQ(MulMulDiv(Currency::Parse("1.5"), Currency(3), Currency::Parse("14.4225"), 1, 2,
                      TRounding::HalfAwayFromZero),
            Currency::Parse("64.90"));
  // The exact product is -0.015, a half that goes away from zero.
  EXPECT_EQ(MulMulDiv(Currency::Parse("-0.5"), Currency(1), Currency::Parse("0.03"), 1, 2,
                      TRounding::HalfAwayFromZero),
            Currency::Parse("-0.02"));
  // This product already overflows 128 bits, before any division.
  EXPECT_THROW(MulMulDiv(Currency::MaxValue(), Currency::MaxValue(), Currency(2), 1, 2,
                         TRounding::TowardZero),
               tolvan::ETOLVANEngineError);
}

TEST(MoneyMathTest, UpTo5SenRaisesToTheNextFiveSen) {
  // The amount is rounded to the sen first: 12.3449 becomes 12.34 and then 12.35, while 12.355
  // becomes 12.36 and then 12.40.
  const std::pair<const char*, const char*> cases[] = {
      {"12.31", "12.35"},  {"12.36", "12.40"}, {"12.30", "12.30"}, {"12.3449", "12.35"},
      {"12.355", "12.40"}, {"-1.23", "-1.25"}, {"-1.26", "-1.30"}, {"0", "0"}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(UpTo5Sen(Currency::Parse(in)), Currency::Parse(out)) << in;
}

TEST(MoneyMathTest, OverflowIsRefused) {
  // Here the product fits 128 bits, and the range check on the final result refuses it.
  EXPECT_THROW(MulDiv(Currency::MaxValue(), Currency(2), 1, 4, TRounding::TowardZero),
               tolvan::ETOLVANEngineError);
  EXPECT_THROW(Div(Currency(1), 0, 2, TRounding::Up), tolvan::ETOLVANEngineError);
  // 3000000000 fits a Currency but exceeds the 32-bit limit of 2147483647.
  EXPECT_THROW(CeilToInt32(Currency(int64_t{3000000000})), tolvan::ETOLVANEngineError);
}

}  // namespace
}  // namespace lumen
