/*
 * Works out the rows of one count section and the texts that go with them, from the arguments
 * alone. Shares are rounded row by row first; only when the counts cover the base is the last one
 * replaced.
 */
#include "reports/defs/empanalysisrows.h"

namespace lumen {

using tolvan::Currency;

std::vector<TAnalysisRow> EmployeeAnalysisRows(const std::vector<TAnalysisCount>& counts,
                                               int64_t base) {
  std::vector<TAnalysisRow> rows;
  int64_t total = 0;
  for (const TAnalysisCount& group : counts) {
    if (group.Count <= 0) continue;
    // Hundredths of a percent, a half away from zero, in whole numbers so
    // that no binary fraction enters the shares.
    const int64_t hundredths = base > 0 ? (group.Count * 20000 + base) / (2 * base) : 0;
    // Currency raw units are ten-thousandths, hence the factor 100: 1 of 3 gives 20003 / 6 = 3333
    // hundredths, raw 333300, which is 33.33.
    rows.push_back({group.Label, group.Count, Currency::FromRaw(hundredths * 100)});
    total += group.Count;
  }
  if (!rows.empty() && base > 0 && total == base) {
    Currency others;
    for (size_t i = 0; i + 1 < rows.size(); ++i) others += rows[i].Percent;
    rows.back().Percent = Currency(100) - others;
  }
  return rows;
}

std::string AnalysisLabel(const std::string& value) {
  return value.find_first_not_of(' ') == std::string::npos ? "Not Specified" : value;
}

std::string GenderLabel(const std::string& esex) {
  if (esex == "M") return "Male";
  if (esex == "F") return "Female";
  return AnalysisLabel(esex);
}

std::string AnalysisTotalLine(int64_t employees) {
  return "* Total employee count: " + std::to_string(employees);
}

}  // namespace lumen
