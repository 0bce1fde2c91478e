/*
 * Defines the bank payments list, whose gather step is a single call to OpenNetPayList, the same
 * helper the denominations list calls with its own texts.
 */
#include "reports/defs/bankpay.h"

#include "reports/defs/netpaylists.h"
#include "reports/layouts/bankpay.h"

namespace lumen {

// The hooks lambda only adapts the signature: it drops the run state, which
// RegisterBankPaymentsHooks does not take.
TReportDefinition BankPaymentsReport() {
  return {
      .Entry = {.Tag = 800075,
                .Caption = "Print Bank Payments List",
                .Template = "repBankp.rtm",
                .Report = "ppReport",
                .MainQuery = "qryBankpay",
                .DefaultFile = "BANKPAY.PDF",
                .ControlRow = TControlRowBy::Own,
                .MainQueryByCommonStep = false},
      .Criteria = {.ReportMonth = true},
      .Gather = [](TReportData& d) { OpenNetPayList(d, "Bank Payments List", "repbankpay"); },
      .Layout = BankPaymentsLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterBankPaymentsHooks(hooks); },
      .Pipelines = {"pDbbankpay"},
  };
}

}  // namespace lumen
