/*
 * Defines the loan application report. It sets no criteria options, layout or hooks of its own, so
 * its data comes from the preparation and the common step alone.
 */
#include "reports/defs/loanvr.h"

#include "reports/loanreports.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareLoanApplication(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
}

}  // namespace

TReportDefinition LoanApplicationReport() {
  return {
      .Entry = {.Tag = 800010,
                .Caption = "Print Loan Application",
                .Template = "repLoanv.rtm",
                .Report = "ppLoanvr",
                .MainQuery = "qryLoanvr",
                .DefaultFile = "LOANAPP.PDF"},
      .Criteria = {},
      .Gather = Gather,
      .Pipelines = {"pDbloanvr"},
  };
}

}  // namespace lumen
