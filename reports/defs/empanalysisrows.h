// The rows of one count section of the employee analysis (gender, marital
// status, position, race, ...): each group's count and its share of a base
// in percent, the shares of a section that covers the whole base adding up
// to 100.00 exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/currency.h"

namespace lumen {

// One group of a section, in the order printed: its label and the number of
// employee rows in it (rows, not non-empty values, so that employees
// without the value are counted too).
struct TAnalysisCount {
  std::string Label;
  int64_t Count = 0;
};

struct TAnalysisRow {
  std::string Label;
  int64_t Count = 0;
  tolvan::Currency Percent;  // two decimals
};

// Each group's count / base x 100, rounded to two decimals with a half away
// from zero. When the counts add up to the base, the last row takes 100
// less the others' percentages, so that the section shows 100.00 in all
// (1, 1, 1 of 3 give 33.33, 33.33, 33.34); otherwise every row keeps its
// own rounded share. Groups with a count of 0 are left out; a base of 0
// gives every row 0.
std::vector<TAnalysisRow> EmployeeAnalysisRows(const std::vector<TAnalysisCount>& counts,
                                               int64_t base);

// The label of a stored value: "Not Specified" for an empty (or blank)
// value, else the value itself.
std::string AnalysisLabel(const std::string& value);
// The gender section's label of esex: "Male" for "M", "Female" for "F",
// "Not Specified" when empty, else the value as stored.
std::string GenderLabel(const std::string& esex);

// The closing line of the analysis, with the count of existing employees.
std::string AnalysisTotalLine(int64_t employees);

}  // namespace lumen
