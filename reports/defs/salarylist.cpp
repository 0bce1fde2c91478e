/*
 * Defines the monthly salaries list with two templates, one for the detailed list and one for the
 * summary. Its data step prepares the main query, runs the common step, then opens the
 * other-income lines that belong to the month's pay rows.
 */
#include "reports/defs/salarylist.h"

#include "core/globals.h"
#include "reports/layouts/salarylist.h"
#include "reports/layouts/summary.h"
#include "reports/salarylists.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareSalaryList(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
  const std::string& month = d.Criteria.ReportMonth;
  // The shared routine takes a range of months, so the one report month is passed as both its
  // first and its last.
  OpenSalaryListOtherIncome(d.Criteria, month, month, Globals().gTempTables[1], d.Main(),
                            d.Query("qryPaylstotinc", {"pDbpaylstotinc"}));
  // Leaves the main query on its first row, wherever the step above left it.
  if (!d.Main().IsEmpty()) d.Main().First();
}

// Both sets of hooks are registered on each run, whichever template prints.
void Hooks(report::TReportHooks& hooks, const TReportRunState& state) {
  RegisterSalaryListHooks(hooks, state);
  RegisterSalarySummaryHooks(hooks);
}

}  // namespace

TReportDefinition SalaryListReport() {
  return {
      .Entry = {.Tag = 800025,
                .Caption = "Print Monthly Salaries List",
                .Template = "repPayls.rtm",
                .SummaryTemplate = "repPaysm.rtm",
                .Report = "ppPaylst",
                .SummaryReport = "ppPaysum",
                .MainQuery = "qryPaylst",
                .DefaultFile = "PAYLIST.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "repsalarylist",
                .Bool1 = TFlagWrite::False},
      .Criteria = {.ReportMonth = true, .ListChoices = true, .Summary = TSummaryBox::Summary},
      .Gather = Gather,
      .Hooks = Hooks,
      .Pipelines = {"pDbpaylst", "pDbpaysum"},
  };
}

}  // namespace lumen
