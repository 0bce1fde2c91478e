/*
 * Defines the salaries list over a range of months, printed by pay row or as one row per employee.
 * The data step prepares the main query, runs the common step and opens the other income for the
 * whole range. In summary it then sums the rows through a work table, so the layout reads the same
 * main query in both forms.
 */
#include "reports/defs/ytdlist.h"

#include "core/feedback.h"
#include "core/globals.h"
#include "core/temptables.h"
#include "reportengine/reporterror.h"
#include "reports/layouts/ytd.h"
#include "reports/salarylists.h"

namespace lumen {

namespace {

void Gather(TReportData& d) {
  const TReportCriteria& c = d.Criteria;
  tolvan::TTOLVANQuery& main = d.Main();
  PrepareYtdList(c, main, d.Texts);
  d.CommonStep();
  OpenSalaryListOtherIncome(c, c.FirstMonth, c.LastMonth, Globals().gTempTables[1], main,
                            d.Query("qryPaylstotinc", {"pDbpaylstotinc"}));
  if (!main.IsEmpty()) main.First();
  // In summary: one summed row per employee; the other-income lines of
  // single pay rows were not read.
  if (c.Summary && !main.IsEmpty()) {
    Feedback().ShowProgress("Processing ...");
    const std::string& work = Globals().gTempTables[0];
    // Tested just before the summing that needs the table, so a run by pay row, or one without
    // rows, is not stopped here.
    if (work.empty())
      throw report::TReportError("The work tables of this workstation are not ready");
    // Summing uses work table 0, while the other-income step above was given table 1, so the two
    // do not share a table.
    SumYtdList(main, WorkTableDatabase(), work);
  }
}

}  // namespace

TReportDefinition YtdListReport() {
  return {
      .Entry = {.Tag = 800080,
                .Caption = "Print YTD Salaries List",
                .Template = "repYTD.rtm",
                .Report = "ppReport",
                .MainQuery = "qryPaylst",
                .DefaultFile = "YTDSAL.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "repYTD",
                .Bool1 = TFlagWrite::SummaryBox,
                .Bool2 = TFlagWrite::False},
      .Criteria = {.MonthRange = true,
                   .Summary = TSummaryBox::Summary,
                   .WidePaper = true,
                   .FromEarliestMonth = true},
      .Gather = Gather,
      .Layout = YtdListLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterYtdListHooks(hooks); },
      .Pipelines = {"pDbpaylst"},
  };
}

}  // namespace lumen
