/*
 * Defines the overtime voucher report in an open and an archived form. The flag given to the
 * factory is stored in the entry, and the gathering step reads it back to prepare the query.
 */
#include "reports/defs/overtimevoucher.h"

#include "reports/layouts/voucher.h"
#include "reports/payslips.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareOvertimeVoucher(d.Criteria, d.Definition.Entry.Archived, d.Main(), d.Texts);
  d.CommonStep();
}

}  // namespace

TReportDefinition OvertimeVoucherReport(bool archived) {
  // The two forms differ in tag and archive flag alone; template, query and default file are
  // shared.
  return {
      .Entry = {.Tag = archived ? 300030 : 200040,
                .Caption = "Print Overtime",
                .Template = "repOtvr.rtm",
                .Report = "ppOtvr",
                .MainQuery = "qryOtvr",
                .DefaultFile = "OTVR.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "printotvr",
                .Bool1 = TFlagWrite::False,
                .Archived = archived},
      .Criteria = {.ReportMonth = true, .Browser = TBrowserRow::PayRow},
      .Gather = Gather,
      .Hooks = RegisterVoucherHooks,
      .Pipelines = {"pDbotvr"},
  };
}

}  // namespace lumen
