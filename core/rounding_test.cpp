/*
 * Checks hand-picked amounts against the rounding rules, mostly where two rules would differ:
 * halves, clamped decimals, values just below a half and results beyond 32 bits. Results are
 * compared with EXPECT_EQ and no tolerance, so each must be the very double its literal stands
 * for. Range errors and NaN or infinity are told apart by exception type.
 */
#include "core/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/base/converterror.h"
#include "engine/base/engineerror.h"

namespace lumen {
namespace {

struct RoundCase {
  int32_t decimals;
  bool bankers;
  double value;
  double expected;
};

TEST(RoundToTest, HalvesAwayFromZeroThroughTheDecimalText) {
  // With 5 decimals clamped to 3, 1.234567 becomes 1234.567, then 1235, then 1.235. The double
  // 1.005 lies just below its decimal, so its product stays under 100.5 and gives 1.0.
  const RoundCase cases[] = {
      {2, false, 0.125, 0.13},   {2, true, 0.125, 0.12},      {2, false, -0.125, -0.13},
      {2, false, 2.675, 2.67},   {2, false, 1.005, 1.0},      {5, false, 1.234567, 1.235},
      {-1, false, 7.5, 8},       {0, false, 2.5, 3},          {0, true, 2.5, 2},
      {0, false, -2.5, -3},      {2, false, 110.055, 110.06}, {2, false, 1e12 + 0.125, 1e12 + 0.13},
      {3, false, 0.0005, 0.001}, {2, false, 0.0, 0.0},
  };
  for (const RoundCase& c : cases) {
    EXPECT_EQ(RoundTo(c.decimals, c.bankers, c.value), c.expected)
        << c.decimals << " " << c.bankers << " " << c.value;
  }
}

TEST(RoundToTest, OutOfCurrencyRangeIsRefused) {
  // The product 1e18 has 19 whole digits, over the limit of 16, so it is refused before any
  // Currency is parsed.
  EXPECT_THROW(RoundTo(2, false, 1e16), tolvan::ETOLVANEngineError);
  EXPECT_THROW(RoundTo(0, false, -1e300), tolvan::ETOLVANEngineError);
  EXPECT_THROW(RoundTo(2, false, std::numeric_limits<double>::quiet_NaN()), tolvan::EConvertError);
}

TEST(CeilToIntTest, SmallestWholeNumberNotBelow) {
  EXPECT_EQ(CeilToInt(110.0), 110);
  EXPECT_EQ(CeilToInt(110.0001), 111);
  EXPECT_EQ(CeilToInt(-2.5), -2);
  EXPECT_EQ(CeilToInt(-3.0), -3);
  EXPECT_THROW(CeilToInt(3e9), tolvan::ETOLVANEngineError);
  EXPECT_THROW(CeilToInt(std::numeric_limits<double>::infinity()), tolvan::EConvertError);
}

TEST(TruncTo2DecimalsTest, CutsTowardZeroBeyond32Bits) {
  EXPECT_EQ(TruncTo2Decimals(1.159), 1.15);
  EXPECT_EQ(TruncTo2Decimals(-1.159), -1.15);
  EXPECT_EQ(TruncTo2Decimals(1.15), 1.15);  // the double lies just below 1.15
  // The product is about 3000000012.9, above the 32-bit limit of 2147483647.
  EXPECT_EQ(TruncTo2Decimals(30000000.129), 30000000.12);
  EXPECT_EQ(TruncTo2Decimals(0.004), 0.0);
}

TEST(RoundUpTo5SenTest, RaisesToTheNextFiveSen) {
  // The sen rounding comes first: 1.204 is already 1.20 and stays, while 99.99 ends in 9 and gains
  // one sen.
  const double cases[][2] = {{1.204, 1.20},  {1.199, 1.20}, {1.231, 1.25}, {1.21, 1.25},
                             {1.26, 1.30},   {1.25, 1.25},  {1.30, 1.30},  {-1.23, -1.25},
                             {-1.26, -1.30}, {99.99, 100.0}};
  for (const auto& c : cases) EXPECT_EQ(RoundUpTo5Sen(c[0]), c[1]) << c[0];
}

TEST(SafeRatioTest, DenominatorRoundingToZero) {
  EXPECT_EQ(SafeRatio(1, 4), 0.25);
  EXPECT_EQ(SafeRatio(5, 0.004), 1);
  // Both round to 0.00, so the answer is 0 and not the quotient 4.
  EXPECT_EQ(SafeRatio(0.004, 0.001), 0);
}

}  // namespace
}  // namespace lumen
