/*
 * Defines the advance voucher report. The definition names the template, main query and default
 * file, and its gather step hands the criteria, the main query and the texts to
 * PrepareAdvanceVoucher before the common step runs.
 */
#include "reports/defs/advancevoucher.h"

#include "reports/layouts/voucher.h"
#include "reports/payslips.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareAdvanceVoucher(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
}

}  // namespace

TReportDefinition AdvanceVoucherReport() {
  return {
      .Entry = {.Tag = 500030,
                .Caption = "Print Advance Voucher",
                .Template = "repAdvvr.rtm",
                .Report = "ppAdvvr",
                .MainQuery = "qryAdvvr",
                .DefaultFile = "ADVVR.PDF"},
      .Criteria = {.DateTaken = true, .Browser = TBrowserRow::AdvanceRow},
      .Gather = Gather,
      .Hooks = RegisterVoucherHooks,
      .Pipelines = {"pDbadvvr"},
  };
}

}  // namespace lumen
