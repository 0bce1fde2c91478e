/*
 * Defines the payslip report in an open and an archived form. Its gathering step opens the main
 * rows, then lets FinishPayslips complete them together with two further queries and two work
 * tables.
 */
#include "reports/defs/payslip.h"

#include "core/globals.h"
#include "core/temptables.h"
#include "reports/layouts/payslip.h"
#include "reports/payslips.h"

namespace lumen {

namespace {

// The payslips write their own control row, and get their other-income
// columns and their advance and unpaid-leave rows.
void Gather(TReportData& d) {
  const bool archived = d.Definition.Entry.Archived;
  tolvan::TTOLVANQuery& main = d.Main();
  PreparePayrollVoucher(d.Criteria, archived, main, d.Texts);
  d.CommonStep();
  // With no payslips the step ends here, so no control row is written and the leave rows are not
  // set.
  if (main.IsEmpty()) return;
  d.WriteControlRow(TRunTexts{"printpayvr", "", ""}, false);
  main.OnQueryProgress = nullptr;
  tolvan::TTOLVANQuery& leave = d.Query("qryPayvr2");
  // The run state keeps only a pointer, so the query must live as long as the state is used.
  d.State.LeaveRows = &leave;
  const TGlobals& g = Globals();
  FinishPayslips(d.Criteria, archived, {WorkTableDatabase(), g.gTempTables[1], g.gTempTables[2]},
                 main, leave, d.Query("qryPayvrotinc", {"pDbpayvrotinc"}));
  // Goes back to the first payslip, wherever the finishing step left the query.
  main.First();
}

}  // namespace

TReportDefinition PayslipReport(bool archived) {
  return {
      .Entry = {.Tag = archived ? 300025 : 200035,
                .Caption = "Print Payroll Voucher",
                .Template = "repPayvr.rtm",
                .Report = "ppPayvr",
                .MainQuery = "qryPayvr",
                .DefaultFile = "PAYVR.PDF",
                .ControlRow = TControlRowBy::Own,
                .Bool1 = TFlagWrite::Preference,
                .Bool2 = TFlagWrite::True,
                .Archived = archived},
      .Criteria = {.ReportMonth = true,
                   .Browser = TBrowserRow::PayRow,
                   .NeedsProcessedPayroll = true},
      .Gather = Gather,
      .Hooks = RegisterPayslipHooks,
      .Pipelines = {"pDbpayvr"},
  };
}

}  // namespace lumen
