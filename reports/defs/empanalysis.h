// The employee analysis (Tag 800065): a one-column statistical summary of
// the employees existing at the end date (by sex, marital status, position,
// race, religion, country, residency, joining month, basic salary band and
// age band) and of what happened between the two dates (leavers, loans,
// advances, claims and leave), as rows of four texts printed in order.
#pragma once

#include <string>
#include <vector>

#include "reports/reportdefinition.h"

namespace lumen {

struct TAnalysisLine {
  std::string Desc, Qty, Value, Prct;
  bool operator==(const TAnalysisLine&) const = default;
};

// The shares of band counts of `base` employees: each rounded to two
// decimals, then what they miss of 100.00 added to the first band with a
// count whose share stays above 0. In hundredths of a percent.
std::vector<int64_t> BandShares(const std::vector<int64_t>& counts, int64_t base);

TReportDefinition EmployeeAnalysisReport();

}  // namespace lumen
