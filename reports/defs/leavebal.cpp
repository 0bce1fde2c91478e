/*
 * Defines the leave balance report, gathered in two parts around the common step. The preparation
 * sets up the main query and texts from the criteria, and FinishLeaveBalance completes the data
 * with one work table once the common step is done.
 */
#include "reports/defs/leavebal.h"

#include "core/feedback.h"
#include "core/globals.h"
#include "core/temptables.h"
#include "reportengine/reporterror.h"
#include "reports/layouts/leavebal.h"
#include "reports/leavereports.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareLeaveBalance(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
  const std::string& work = Globals().gTempTables[0];
  // Stops before FinishLeaveBalance, which would otherwise be handed an empty table name.
  if (work.empty()) throw report::TReportError("The work tables of this workstation are not ready");
  Feedback().ShowProgress("Processing ...");
  // The work table is passed as a database and a name, since it is addressed apart from the main
  // query's own data.
  FinishLeaveBalance(d.Criteria, d.Main(), WorkTableDatabase(), work);
}

}  // namespace

TReportDefinition LeaveBalanceReport() {
  return {
      .Entry = {.Tag = 800005,
                .Caption = "Print Leave Balance Report",
                .Template = "repLvbal.rtm",
                .Report = "ppLeavebal",
                .MainQuery = "qryLeavebal",
                .DefaultFile = "LEAVEBAL.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "repleavebal",
                .Bool1 = TFlagWrite::SummaryBox},
      .Criteria = {.Dates = true},
      .Gather = Gather,
      .Layout = LeaveBalanceLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterLeaveBalanceHooks(hooks); },
      .Pipelines = {"pDbLeavebal"},
  };
}

}  // namespace lumen
