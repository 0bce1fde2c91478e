#include "engine/base/lumenassert.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace tolvan {
namespace {

TEST(LumenAssertTest, AConditionThatHoldsLetsTheProgramGoOn) {
  int evaluated = 0;
  LUMEN_ASSERT(++evaluated == 1);
  // Evaluated once where the checks run, never where they are compiled out.
  EXPECT_EQ(evaluated, LUMEN_ASSERTS_ON ? 1 : 0);
}

TEST(LumenAssertTest, AConditionWithACommaNeedsNoParentheses) {
  LUMEN_ASSERT(std::is_same_v<int, int>);
}

TEST(LumenAssertDeathTest, AFailedConditionNamesItsPlaceAndAborts) {
  if (!LUMEN_ASSERTS_ON) GTEST_SKIP() << "checks are compiled out";
  EXPECT_DEATH(LUMEN_ASSERT(1 + 1 == 3),
               "lumenassert_test\\.cpp:[0-9]+: invariant failed: 1 \\+ 1 == 3");
}

}  // namespace
}  // namespace tolvan
