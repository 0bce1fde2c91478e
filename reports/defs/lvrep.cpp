/*
 * Defines the individual leave report over a range of dates. The gathering step prepares the main
 * query and texts, runs the common step, and then lets FinishLeaveReport complete the rows using
 * the first work table.
 */
#include "reports/defs/lvrep.h"

#include "core/feedback.h"
#include "core/globals.h"
#include "core/temptables.h"
#include "reportengine/reporterror.h"
#include "reports/layouts/lvrep.h"
#include "reports/leavereports.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareLeaveReport(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
  // A reference to the global name, not a copy, so it must not be held beyond this call's use of
  // it.
  const std::string& work = Globals().gTempTables[0];
  // Without a table name the finishing step has nowhere to work, so the report fails with a
  // message instead.
  if (work.empty()) throw report::TReportError("The work tables of this workstation are not ready");
  FinishLeaveReport(d.Criteria, d.Main(), WorkTableDatabase(), work);
}

}  // namespace

TReportDefinition LeaveReport() {
  return {
      .Entry = {.Tag = 800015,
                .Caption = "Print Individual Leave Report",
                .Template = "repLvrep.rtm",
                .Report = "ppLvrep",
                .MainQuery = "qryLvrep",
                .DefaultFile = "LEAVEREP.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "repleaverep",
                .Bool1 = TFlagWrite::SummaryBox},
      .Criteria = {.Dates = true},
      .Gather = Gather,
      .Layout = LeaveReportLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterLeaveReportHooks(hooks); },
      .Pipelines = {"pDblvrep"},
  };
}

}  // namespace lumen
