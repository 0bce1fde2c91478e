/*
 * Defines the Form PCB 2 report as data plus one gathering step: the definition names the
 * template, main query and pipeline, and the step prepares the query and texts from the criteria
 * before running the common step.
 */
#include "reports/defs/formpcb2.h"

#include "reports/layouts/pcb2.h"
#include "reports/statutorylists.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  PrepareFormPcb2(d.Criteria, d.Main(), d.Texts);
  d.CommonStep();
}

}  // namespace

TReportDefinition FormPcb2Report() {
  // The hook lambda drops the run state, which the registration of this form does not take.
  return {
      .Entry = {.Tag = 800120,
                .Caption = "Print Form PCB 2",
                .Template = "repPcb2.rtm",
                .Report = "ppReport",
                .MainQuery = "qryFrmpcb2",
                .DefaultFile = "FORMPCB2.PDF"},
      .Criteria = {.Year = true},
      .Gather = Gather,
      .Layout = FormPcb2Layout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterFormPcb2Hooks(hooks); },
      .Pipelines = {"pDbpcb2"},
  };
}

}  // namespace lumen
