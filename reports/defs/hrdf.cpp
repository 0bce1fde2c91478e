/*
 * Defines the HRDF levy report, whose main query is opened by its own gathering step. The
 * preparation and the common step come first, then OpenHrdf fills in the rows with the help of two
 * work tables named in the globals.
 */
#include "reports/defs/hrdf.h"

#include "core/feedback.h"
#include "core/globals.h"
#include "reportengine/reporterror.h"
#include "reports/layouts/hrdf.h"
#include "reports/statutorylists.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareHrdf(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
  Feedback().ShowProgress("Extracting data...");
  const auto& work = Globals().gTempTables;
  // Both names are needed by OpenHrdf, so one empty name is enough to stop the report with an
  // error before any work table is used.
  if (work[0].empty() || work[1].empty())
    throw report::TReportError("The work tables of this workstation are not ready");
  OpenHrdf(d.Criteria, d.Main(), work[0], work[1]);
}

}  // namespace

TReportDefinition HrdfReport() {
  // MainQueryByCommonStep is false because Gather leaves the main query to OpenHrdf, after the
  // work tables are checked.
  return {
      .Entry = {.Tag = 800105,
                .Caption = "Print HRDF Report",
                .Template = "repHrdf.rtm",
                .Report = "ppReport",
                .MainQuery = "qryHrdf",
                .DefaultFile = "HRDF.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "rephrdf",
                .Bool1 = TFlagWrite::SummaryBox,
                .MainQueryByCommonStep = false},
      .Criteria = {.ReportMonth = true},
      .Gather = Gather,
      .Layout = HrdfLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterHrdfHooks(hooks); },
      .Pipelines = {"pDbhrdf"},
  };
}

}  // namespace lumen
