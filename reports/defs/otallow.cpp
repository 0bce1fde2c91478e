/*
 * Defines the overtime/allowance report over a range of months. Its gathering step only prepares
 * the main query and texts and runs the common step; it sets no layout or hooks.
 */
#include "reports/defs/otallow.h"

#include "reports/salarylists.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareOvertimeAllowance(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
}

}  // namespace

TReportDefinition OvertimeAllowanceReport() {
  return {
      .Entry = {.Tag = 800030,
                .Caption = "Print Overtime/Allowance Report",
                .Template = "repOtall.rtm",
                .Report = "ppOtallow",
                .MainQuery = "qryOtallow",
                .DefaultFile = "OTALL.PDF"},
      .Criteria = {.MonthRange = true},
      .Gather = Gather,
      .Pipelines = {"pDbotallow"},
  };
}

}  // namespace lumen
