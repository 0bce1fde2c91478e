// The question before processing lists at most 11 employee numbers and
// counts the others.
#include "payroll/epfratequestion.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

struct TQuestionCase {
  const char* name;
  int employees;
  const char* opening;
  const char* listEnd;  // the last number listed
};

class EpfRateQuestionTest : public ::testing::TestWithParam<TQuestionCase> {};

TEST_P(EpfRateQuestionTest, ListsElevenAndCountsTheOthers) {
  const TQuestionCase& c = GetParam();
  std::vector<std::string> enos;
  // Numbers run E1, E2 and so on, so the last one listed shows where the list was cut.
  for (int i = 1; i <= c.employees; ++i) enos.push_back("E" + std::to_string(i));
  const std::string text = EpfRateQuestion(enos);
  // rfind limited to position 0 matches only at the start, which makes this a prefix test.
  EXPECT_EQ(text.rfind(c.opening, 0), 0u) << text;
  // The last number must stand directly before the closing question, so a twelfth number ending
  // the list would fail here.
  EXPECT_NE(text.find(std::string(c.listEnd) + "\r\n\r\nAre you sure this is correct?"),
            std::string::npos)
      << text;
  // Catches a twelfth number in the middle of the list, where a comma would follow it.
  EXPECT_EQ(text.find("E12,"), std::string::npos);
}

// Fifteen gives a plural count, Twelve the singular "other", One no count at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, EpfRateQuestionTest,
    ::testing::Values(
        TQuestionCase{"Fifteen", 15,
                      "The following employees (and 4 others), have EPF rates set which will "
                      "result in calculated deductions:-\r\n\r\nE1,E2,",
                      ",E11"},
        TQuestionCase{"Twelve", 12, "The following employees (and 1 other), have EPF", ",E11"},
        TQuestionCase{"One", 1,
                      "The following employee have EPF rates set which will result in calculated "
                      "deductions:-\r\n\r\nE1",
                      "E1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EpfRateQuestion, NoneAsksNothing) { EXPECT_EQ(EpfRateQuestion({}), ""); }

}  // namespace
}  // namespace lumen
