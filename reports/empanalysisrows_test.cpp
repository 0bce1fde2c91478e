// The count sections of the employee analysis: shares of the base that add
// up to 100.00, employees without a value counted under "Not Specified".
#include "reports/defs/empanalysisrows.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

using tolvan::Currency;

struct TRowsCase {
  const char* Name;
  std::vector<TAnalysisCount> Counts;
  int64_t Base;
  std::vector<const char*> Percents;
};

TEST(EmployeeAnalysisRowsTest, SharesOfTheBase) {
  const TRowsCase cases[] = {
      {"thirds", {{"A", 1}, {"B", 1}, {"C", 1}}, 3, {"33.33", "33.33", "33.34"}},
      {"one and two", {{"A", 1}, {"B", 2}}, 3, {"33.33", "66.67"}},
      {"two and one", {{"A", 2}, {"B", 1}}, 3, {"66.67", "33.33"}},
      {"sixths", {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 3}}, 6, {"16.67", "16.67", "16.67", "49.99"}},
      // Groups that do not cover the base keep their own shares.
      {"part of the base", {{"A", 1}, {"B", 1}}, 3, {"33.33", "33.33"}},
      {"half away from zero", {{"A", 1}}, 8, {"12.5"}},
      {"empty group left out", {{"A", 0}, {"B", 4}}, 4, {"100"}},
      {"no base", {{"A", 2}}, 0, {"0"}},
  };
  for (const TRowsCase& c : cases) {
    const std::vector<TAnalysisRow> rows = EmployeeAnalysisRows(c.Counts, c.Base);
    ASSERT_EQ(rows.size(), c.Percents.size()) << c.Name;
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i].Percent.ToString(), c.Percents[i]) << c.Name << " row " << i;
  }
}

// Sexes M, F and empty: each employee is counted, the empty one under "Not
// Specified", and the three shares add up to 100.
TEST(EmployeeAnalysisRowsTest, GenderWithAnEmptySex) {
  std::vector<TAnalysisCount> counts;
  for (const char* esex : {"", "F", "M"}) counts.push_back({GenderLabel(esex), 1});
  const std::vector<TAnalysisRow> rows = EmployeeAnalysisRows(counts, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Label, "Not Specified");
  EXPECT_EQ(rows[1].Label, "Female");
  EXPECT_EQ(rows[2].Label, "Male");
  EXPECT_EQ(rows[0].Percent.ToFixed(2), "33.33");
  EXPECT_EQ(rows[1].Percent.ToFixed(2), "33.33");
  EXPECT_EQ(rows[2].Percent.ToFixed(2), "33.34");
  EXPECT_EQ(AnalysisTotalLine(3), "* Total employee count: 3");
}

TEST(EmployeeAnalysisRowsTest, Labels) {
  EXPECT_EQ(GenderLabel("M"), "Male");
  EXPECT_EQ(GenderLabel("F"), "Female");
  EXPECT_EQ(GenderLabel(" "), "Not Specified");
  EXPECT_EQ(AnalysisLabel(""), "Not Specified");
  EXPECT_EQ(AnalysisLabel("Married"), "Married");
}

}  // namespace
}  // namespace lumen
