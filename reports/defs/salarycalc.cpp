/*
 * Defines how the salary calculations of one month are gathered and printed. The returned
 * definition names the queries, pipeline, layout and hooks, and hands over Gather as the data
 * step. Gather prepares the main query and the texts from the criteria, runs the common step and
 * opens the main query before the other-income query is tied to its rows.
 */
#include "reports/defs/salarycalc.h"

#include "core/globals.h"
#include "reports/layouts/scalc.h"
#include "reports/salarylists.h"

namespace lumen {

namespace {

// The report writes its own control row (str2 kept) and follows each pay
// row's other-income lines.
void Gather(TReportData& d) {
  PrepareSalaryCalculations(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
  if (!d.Texts.ReportName.empty()) d.WriteControlRow(d.Texts);
  // MainQueryByCommonStep is false below, so the main query is opened here, ahead of the call that
  // follows its rows.
  d.Main().Open();
  FollowSalaryCalculationLines(d.Criteria, Globals().gTempTables[1], d.Main(),
                               d.Query("qryPayin2", {"pDbpayin2"}));
}

}  // namespace

TReportDefinition SalaryCalculationsReport() {
  return {
      .Entry = {.Tag = 800125,
                .Caption = "Print Salary Calculations Report",
                .Template = "repscalc.rtm",
                .Report = "ppReport",
                .MainQuery = "qryWork",
                .DefaultFile = "SALCALC.PDF",
                .ControlRow = TControlRowBy::Own,
                .Bool1 = TFlagWrite::SummaryBox,
                .MainQueryByCommonStep = false},
      .Criteria = {.ReportMonth = true, .Summary = TSummaryBox::StatementFormat},
      .Gather = Gather,
      .Layout = SalaryCalculationsLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterSalaryCalculationsHooks(hooks); },
      .Pipelines = {"pDbwork"},
      .SummaryTwoPasses = true,
      .NoDataHint = " or the payroll needs to be re-processed",
  };
}

}  // namespace lumen
