// A widget our code leaks from a slot is reported (the leak checker cannot
// see it, Qt keeps every widget reachable; the program names the widgets
// left alive), while a program that frees what it made ends clean.
#include <gtest/gtest.h>

#include "engine/base/helperprocess.h"

namespace lumen::ui::testing {
namespace {

struct TLeakCase {
  const char* Name;
  bool Leak;
};

class LeakCheck : public ::testing::TestWithParam<TLeakCase> {};

TEST_P(LeakCheck, OurLeaksFromSlotsAreReported) {
  tolvan::THelper helper(LUMEN_HELPER_LEAK_HELPER);
  ASSERT_TRUE(helper.Started());
  EXPECT_EQ(helper.Ask(GetParam().Leak ? "leak" : "show"), "ok");
  const int status = helper.Quit();
  if (GetParam().Leak) {
    EXPECT_NE(status, 0);
  } else {
    EXPECT_EQ(status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeakCheck,
                         ::testing::Values(TLeakCase{"WidgetLeakedInASlot", true},
                                           TLeakCase{"ShownAndClosed", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace lumen::ui::testing
