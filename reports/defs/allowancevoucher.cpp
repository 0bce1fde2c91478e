/*
 * Defines the allowance voucher report for open and archived months, one flag choosing the tag
 * while the template, query and gather step stay the same.
 */
#include "reports/defs/allowancevoucher.h"

#include "reports/layouts/voucher.h"
#include "reports/payslips.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  // The flag is read back from the entry AllowanceVoucherReport filled, so one gather step serves
  // both tags.
  PreparePayrollVoucher(d.Criteria, d.Definition.Entry.Archived, d.Main(), d.Texts);
  d.CommonStep();
}

}  // namespace

TReportDefinition AllowanceVoucherReport(bool archived) {
  return {
      .Entry = {.Tag = archived ? 300035 : 200045,
                .Caption = "Print Allowance Voucher",
                .Template = "repAdvvr.rtm",
                .Report = "ppAdvvr",
                .MainQuery = "qryAllowvr",
                .DefaultFile = "ALLOWVR.PDF",
                .Archived = archived},
      .Criteria = {.ReportMonth = true, .Browser = TBrowserRow::PayRow},
      .Gather = Gather,
      .Hooks = RegisterVoucherHooks,
      .Pipelines = {"pDbadvvr"},
  };
}

}  // namespace lumen
