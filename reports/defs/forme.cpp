#include "reports/defs/forme.h"

#include "core/feedback.h"
#include "core/filehelpers.h"
#include "core/globals.h"
#include "core/temptables.h"
#include "core/workqueries.h"
#include "reportengine/reporterror.h"
#include "reports/defs/formefiles.h"
#include "reports/formedata.h"
#include "reports/layouts/formelist.h"

namespace lumen {

namespace {

// The employees' identity data are checked before the year is gathered.
void Gather(TReportData& d) {
  tolvan::TTOLVANQuery& main = d.Main();
  PrepareFormE(d.Criteria, main, d.Texts);
  d.CommonStep();
  if (main.IsEmpty()) return;
  Feedback().ShowProgress("Verifying employee data...");
  const std::string problems = FormEProblems(main);
  if (!problems.empty()) throw report::TReportError(problems);
  const auto& work = Globals().gTempTables;
  if (work[0].empty() || work[1].empty())
    throw report::TReportError("The work tables of this workstation are not ready");
  GatherFormE(d.Criteria, {WorkTableDatabase(), work[0], work[1]}, main);
}

// The employer and employee files of the gathered rows in the data folder,
// both whole or neither; earlier files of the same names stay as they were
// when the export is refused or fails.
std::string Export(TReportData& d) {
  const auto company = [](const char* column) {
    return QueryString(std::string("select ") + column + " from prefer", column, "Default",
                       "MyData");
  };
  const TFormEFiles files(Globals().gDataFolderVar,
                          {company("coitaxno"), company("coname"), d.Criteria.Year},
                          FormEEmployeesOf(d.Main()));
  try {
    files.Write();
  } catch (const EInOutError& error) {
    throw std::runtime_error(TFormEFiles::FailureMessage(error.what()));
  }
  return files.SuccessMessage();
}

}  // namespace

TReportDefinition FormEReport() {
  return {
      .Entry = {.Tag = 800110,
                .Caption = "Print Form E (CP8D)",
                .Template = "repEcp8d.rtm",
                .Report = "ppReport",
                .MainQuery = "qryEcp8d",
                .DefaultFile = "ECP8D.PDF",
                .ControlRow = TControlRowBy::Common,
                .ControlReport = "repecp8d",
                .Bool1 = TFlagWrite::SummaryBox},
      .Criteria = {.EmployeeRange = false, .Year = true, .YearChecked = true},
      .Gather = Gather,
      .Layout = FormEListLayout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterFormEListHooks(hooks); },
      .Export = Export,
      .Pipelines = {"pDbecp8d"},
      .YearInControlRow = true,
  };
}

}  // namespace lumen
