/*
 * Defines the deduction list over a range of months, with a gather step that leaves the query and
 * texts to the shared preparation and then runs the common step.
 */
#include "reports/defs/epflist.h"

#include "reports/statutorylists.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  // Comes first because the common step finds the query and texts in d as they are left here.
  PrepareEpfList(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
}

}  // namespace

TReportDefinition EpfListReport() {
  return {
      .Entry = {.Tag = 800035,
                .Caption = "Print EPF, Socso, EIS and PCB Deduction List",
                .Template = "repEpfls.rtm",
                .Report = "ppEpfsocpcb",
                .MainQuery = "qryEpfsocpcb",
                .DefaultFile = "EPFSOPCB.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "repepflst",
                .Bool1 = TFlagWrite::SummaryBox},
      .Criteria = {.MonthRange = true, .DeductionChoice = true},
      .Gather = Gather,
      .Pipelines = {"pDbepfsocpcb"},
  };
}

}  // namespace lumen
