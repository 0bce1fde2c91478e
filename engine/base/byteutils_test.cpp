/*
 * Checks the byte helpers at their limits: counts larger than the data, the cap of 254, missing
 * spans, blocks that may not shrink, and ties.
 */
#include "engine/base/byteutils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvan {
namespace {

TEST(ByteUtils, PrefixesZerosAndComparison) {
  const std::vector<uint8_t> key(300, 0x41);
  EXPECT_EQ(CommonPrefixLength(key, key, 300), 254);
  const std::vector<uint8_t> other{0x41, 0x42};
  // The shorter span ends the scan at 2, but the second bytes differ, so 1 is left.
  EXPECT_EQ(CommonPrefixLength(key, other, 10), 1);
  const std::vector<uint8_t> tail{1, 0, 0, 0};
  EXPECT_EQ(TrailingZeroCount(tail, 10), 3);
  EXPECT_EQ(TrailingZeroCount(tail, 2), 2);
  EXPECT_EQ(TrailingZeroCount(std::vector<uint8_t>(300, 0), 300), 254);

  const std::vector<uint8_t> a{1, 2, 0xF0}, b{1, 2, 0x10};
  // Shows that bytes compare as unsigned: read as signed, 0xF0 would be -16 and sort below 0x10.
  EXPECT_EQ(CompareBytes(a, b, 3, false), 1);
  EXPECT_EQ(CompareBytes(a, b, 3, true), -1);
  EXPECT_EQ(CompareBytes(a, b, 2, false), 0);
  // A missing left side gives 1 even for a count of 0, and the next check shows that descending
  // leaves it at 1.
  EXPECT_EQ(CompareBytes({}, b, 0, false), 1);
  EXPECT_EQ(CompareBytes({}, b, 3, true), 1);
  EXPECT_EQ(CompareBytes(a, b, 1000, false), 1);  // never reads past the spans
}

TEST(ByteUtils, ResizeAndMinMax) {
  std::vector<uint8_t> block{7};
  ResizeMemBlock(4, block, false);
  EXPECT_EQ(block, (std::vector<uint8_t>{7, 0, 0, 0}));
  ResizeMemBlock(2, block, false);
  EXPECT_EQ(block.size(), 4u);
  ResizeMemBlock(2, block, true);
  EXPECT_EQ(block.size(), 2u);
  // Size 0 empties the block even though shrinking is not allowed.
  ResizeMemBlock(0, block, false);
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(IntMax(-1, 3), 3);
  EXPECT_EQ(WordMin(5, 65535), 5);
  EXPECT_EQ(CurrencyMax(Currency(1), Currency(2)), Currency(2));
  // The first argument wins a tie: visible with the two zeros.
  EXPECT_FALSE(std::signbit(FloatMin(0.0, -0.0)));
  EXPECT_TRUE(std::signbit(FloatMax(-0.0, 0.0)));
}

}  // namespace
}  // namespace tolvan
