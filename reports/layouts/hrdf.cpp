/*
 * Lays out a one-line-per-employee list, with heads above and a ruled summary below, from the
 * shared layout parts, and registers the count that the summary shows.
 */
#include "reports/layouts/hrdf.h"

#include "reports/layouts/layoutparts.h"

namespace lumen {

using namespace report;
using namespace layoutparts;

namespace {

constexpr const char* P = "pDbhrdf";
constexpr const char* kAmount = "#,0.00;-#,0.00";
// Left edges shared by the heads, the amounts and the sums, so moving a column takes one change.
// The month head starts 2 mm earlier, at 108.
constexpr double kMonth = 110, kYear = 150;

}  // namespace

report::TReportLayout HrdfLayout() {
  TReportLayout layout = SearchableLayout("ppReport", P);
  layout.PageHeader = ControlRowTitleHeader();
  AppendHeads(layout.PageHeader, {{"Number", 0},
                                  {"Name", 27},
                                  {"HRDF For The Month", kMonth - 2},
                                  {"HRDF Year To Date", kYear}});
  layout.Detail =
      LineBand("ppHrdfdet", {Field("eno", P, "eno", 0, 25), Field("ename", P, "ename", 27, 80),
                             Amount("hrdf", P, "hrdf", kMonth, kAmount),
                             Amount("ytdamt", P, "ytdamt", kYear, kAmount)});
  layout.Summary = RuledSummary(
      "ppHrdfsum", {ListedCount("calHrdfcount", P), Sum("sumHrdf", P, "hrdf", kMonth, kAmount),
                    Sum("sumYtdamt", P, "ytdamt", kYear, kAmount)});
  return layout;
}

void RegisterHrdfHooks(report::TReportHooks& hooks) {
  // The name has to equal the one given to ListedCount in the summary.
  RegisterEmployeeCount(hooks, "calHrdfcount");
}

}  // namespace lumen
