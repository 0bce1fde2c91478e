/*
 * Defines the employee list report: its gather step titles the report with the number range,
 * limits the main query to that range and then runs the common step, while layout and hooks come
 * from the report's layout unit.
 */
#include "reports/defs/emplist.h"

#include "reports/layouts/emplist.h"
#include "reports/salarylists.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  tolvan::TTOLVANQuery& main = d.Main();
  d.Texts.ReportName = "repemplist";
  d.Texts.Title = "For Employee Numbers From " + TitleNumber(d.Criteria.StartNumber, "Beginning") +
                  " To " + TitleNumber(d.Criteria.EndNumber, "End");
  // The range is set while the query is closed and before the common step, which takes no
  // arguments and finds the query as left here.
  main.Close();
  SetEmployeeRange(main, d.Criteria);
  d.CommonStep();
}

}  // namespace

TReportDefinition EmployeeListReport() {
  return {
      .Entry = {.Tag = 800000,
                .Caption = "Print Employee List",
                .Template = "repEmpls.rtm",
                .Report = "ppEmplist",
                .MainQuery = "qryEmplist",
                .DefaultFile = "EMPLIST.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "repemplist",
                .Bool1 = TFlagWrite::False,
                .Bool2 = TFlagWrite::True},
      .Criteria = {},
      .Gather = Gather,
      .Layout = EmployeeListLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterEmployeeListHooks(hooks); },
      .Pipelines = {"pDbemplist"},
  };
}

}  // namespace lumen
