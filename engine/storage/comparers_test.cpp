/*
 * Checks the comparers at integer extremes and on names differing in padding or case.
 */
#include "engine/storage/comparers.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

TEST(Comparers, ThreeWayResults) {
  EXPECT_EQ(CompareIntegerItems(-5, 3), -1);
  EXPECT_EQ(CompareIntegerItems(INT32_MIN, INT32_MAX), -1);  // no subtraction overflow
  EXPECT_EQ(CompareValues<int64_t>(INT64_MAX, 0), 1);
  EXPECT_EQ(CompareNameItems("  Employee ", "EMPLOYEE"), 0);
  EXPECT_EQ(CompareNameItems("empa", "EMPB"), -1);
  // Bytes E9 and C9 are one accented letter in two cases.
  EXPECT_EQ(CompareNameItems("\xE9mp", "\xC9MP"), 0);
}

}  // namespace
}  // namespace tolvan
