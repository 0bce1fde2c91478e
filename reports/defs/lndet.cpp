/*
 * Defines the loan details report for a report month. Its gathering step prepares the main query,
 * runs the common step and then has FinishLoanDetails complete the data through the first work
 * table of the workstation.
 */
#include "reports/defs/lndet.h"

#include "core/feedback.h"
#include "core/globals.h"
#include "core/temptables.h"
#include "reportengine/reporterror.h"
#include "reports/layouts/lndet.h"
#include "reports/loanreports.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareLoanDetails(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
  const std::string& work = Globals().gTempTables[0];
  // An empty name ends the run with a report error here, after the common step but before the
  // finishing step needs the table.
  if (work.empty()) throw report::TReportError("The work tables of this workstation are not ready");
  Feedback().ShowProgress("Processing ...");
  FinishLoanDetails(d.Criteria, d.Main(), WorkTableDatabase(), work);
}

}  // namespace

TReportDefinition LoanDetailsReport() {
  // This entry sets no control row fields, so those keep the defaults of the entry type.
  return {
      .Entry = {.Tag = 800020,
                .Caption = "Print Loan Details Report",
                .Template = "repLndet.rtm",
                .Report = "ppLndet",
                .MainQuery = "qryLndet",
                .DefaultFile = "LOANDET.PDF"},
      .Criteria = {.ReportMonth = true},
      .Gather = Gather,
      .Layout = LoanDetailsLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterLoanDetailsHooks(hooks); },
      .Pipelines = {"pDblndet"},
  };
}

}  // namespace lumen
