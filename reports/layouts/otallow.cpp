/*
 * Builds a columnar report over one pipeline: a company header that also carries the column
 * headings, a detail band of one line per record, and a ruled summary. The detail amounts and the
 * summary sums take their left positions from the same constants, so moving a column moves both.
 * The field names must agree as well, since each sum names the field of the column above it.
 */
#include "reports/layouts/otallow.h"

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbotallow";
constexpr const char* kAmount = "#,0.00;-#,0.00";
// Left edges of the amount columns. Two headings are shifted right of them: Overtime starts at 108
// and Allowance at 164.
constexpr double kOvertime = 100, kFood = 130, kAllow = 160;

}  // namespace

report::TReportLayout OvertimeAllowanceLayout() {
  TReportLayout layout = SearchableLayout("ppOtallow", P);
  layout.PageHeader = CompanyHeader("ppLabel291", "ppLabel291GetText", false);
  AppendHeads(layout.PageHeader, {{"Number", 0},
                                  {"Name", 27},
                                  {"Overtime", kOvertime + 8},
                                  {"Food Allowance", kFood},
                                  {"Allowance", kAllow + 4}});
  layout.Detail =
      LineBand("ppOtallowdet", {Field("eno", P, "eno", 0, 25), Field("ename", P, "ename", 27, 70),
                                Amount("tot", P, "tot", kOvertime, kAmount),
                                Amount("foodallow", P, "foodallow", kFood, kAmount),
                                Amount("allow", P, "allow", kAllow, kAmount)});
  layout.Summary = RuledSummary(
      "ppOtallowsum", {ListedCount("calOtallowcnt", P), Sum("sumTot", P, "tot", kOvertime, kAmount),
                       Sum("sumFood", P, "foodallow", kFood, kAmount),
                       Sum("sumAllow", P, "allow", kAllow, kAmount)});
  return layout;
}

}  // namespace lumen
