/*
 * Builds four claims reports from one table of their differences. Each public function turns one
 * table entry into a report definition, and the four definitions share a single gather step, which
 * finds its entry again by the tag. That step sets the texts and writes the control row first,
 * then gives the main query the statement from ClaimsSelect, fills in its parameters and opens it.
 * The parameters it sets must match the ones named in the range condition passed to ClaimsSelect.
 */
#include "reports/defs/claimreports.h"

#include "core/feedback.h"
#include "core/payrecord.h"
#include "reportengine/reporterror.h"
#include "reports/layouts/claims.h"
#include "reports/salarylists.h"

namespace lumen {

namespace {

// How a report narrows and orders the claims of the period.
enum class TClaimRange { None, Employees, Types };

// "From <start date> To <end date>".
std::string Period(const TReportCriteria& c) {
  return "From " + ShortDateText(c.DateFrom) + " To " + ShortDateText(c.DateTo);
}

// Puts the number or code range before the dates, as in "<name> From Codes <start> To <end> And
// Dates From <date> To <date>". Without a range only the name and the dates remain.
std::string Title(TClaimRange range, const char* name, const TReportCriteria& c) {
  const std::string ends = TitleNumber(c.StartNumber, "Beginning") + " To " +
                           TitleNumber(c.EndNumber, "End") + " And Dates " + Period(c);
  switch (range) {
    case TClaimRange::Employees: return std::string(name) + " From Emp. Nos. " + ends;
    case TClaimRange::Types: return std::string(name) + " From Codes " + ends;
    case TClaimRange::None: break;
  }
  return std::string(name) + " " + Period(c);
}

// What sets the four reports apart.
struct TClaimReport {
  int32_t Tag;
  const char *Caption, *Template, *DefaultFile;
  TClaimRange Range;
  // Name starts the title, while ControlRow becomes the report name in the control row.
  const char *Name, *ControlRow;
  report::TReportLayout (*Layout)();
};

// The public functions pick entries by position and Gather picks them by tag, so the order must
// stay in step with those functions and each tag must be unique.
const TClaimReport kClaimReports[] = {
    {600240, "Print Claims List", "repClmls.rtm", "CLMLIST.PDF", TClaimRange::None, "Claims List",
     "printclmlst", ClaimsListLayout},
    {800050, "Print Claims Analysis Report By Dates", "repClmbd.rtm", "CLMBYDAT.PDF",
     TClaimRange::None, "Claims Analysis Report By Dates", "repclmbydate", ClaimsByDateLayout},
    {800055, "Print Claims Analysis Report By Employees", "repClmbe.rtm", "CLMBYEMP.PDF",
     TClaimRange::Employees, "Claims Analysis Report By Employees", "repclmbyemp",
     ClaimsByEmployeeLayout},
    {800060, "Print Claims Analysis Report By Claim Types", "repClmbt.rtm", "CLMBYTYP.PDF",
     TClaimRange::Types, "Claims Analysis Report By Claim Types", "repclmbytype",
     ClaimsByTypeLayout},
};

// The report's own control row, then its claims: the query the run made
// from the stored claims list gets this report's statement, the criteria
// as parameters, and opens.
void Gather(TReportData& d) {
  const TClaimReport* claims = nullptr;
  for (const TClaimReport& r : kClaimReports)
    if (r.Tag == d.Definition.Entry.Tag) claims = &r;
  // A tag that is not in the table stops the run here, before a control row is written.
  if (!claims)
    throw report::TReportError("No claims report " + std::to_string(d.Definition.Entry.Tag));
  const TClaimRange range = claims->Range;
  const TReportCriteria& c = d.Criteria;
  d.Texts.ReportName = claims->ControlRow;
  d.Texts.Title = Title(range, claims->Name, c);
  d.CommonStep();
  d.WriteControlRow(d.Texts);
  tolvan::TTOLVANQuery& main = d.Main();
  // The old result is closed before the statement changes, and the parameters are set after
  // SetSQLText because they belong to the new statement.
  main.Close();
  switch (range) {
    case TClaimRange::None: main.SetSQLText(ClaimsSelect("", "a.date, a.tranno")); break;
    case TClaimRange::Employees:
      main.SetSQLText(
          ClaimsSelect("b.eno between :cEno1 and :cEno2 and ", "b.eno, a.date, a.tranno"));
      SetEmployeeRange(main, c);
      break;
    case TClaimRange::Types:
      main.SetSQLText(
          ClaimsSelect("c.code between :cCode1 and :cCode2 and ", "c.code, a.date, a.tranno"));
      // This report reuses the number range of the criteria: StartNumber and EndNumber hold claim
      // type codes here, not employee numbers.
      main.ParamByName("cCode1")->SetAsString(RangeStart(c.StartNumber));
      main.ParamByName("cCode2")->SetAsString(RangeEnd(c.EndNumber));
      break;
  }
  main.ParamByName("dDate1")->SetAsDate(c.DateFrom);
  main.ParamByName("dDate2")->SetAsDate(c.DateTo);
  main.Open();
  Feedback().ShowGauge(100);
}

TReportDefinition Claims(const TClaimReport& r) {
  return {
      .Entry = {.Tag = r.Tag,
                .Caption = r.Caption,
                .Template = r.Template,
                .Report = "ppReport",
                .MainQuery = "qryClmlst",
                .DefaultFile = r.DefaultFile,
                .ControlRow = TControlRowBy::Own,
                .MainQueryByCommonStep = false},
      .Criteria = {.EmployeeRange = r.Range != TClaimRange::None, .ClaimDates = true},
      .Gather = Gather,
      .Layout = r.Layout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterClaimsHooks(hooks); },
      .Pipelines = {"pDbclaim"},
  };
}

}  // namespace

// The left joins keep a claim whose employee, type, verifier or approver has no record, with nulls
// in those columns. A range on b.eno or c.code does drop such a claim, because a comparison with
// null is not true. Claims dated on either end of the period are included.
std::string ClaimsSelect(const std::string& range, const std::string& order) {
  return "select a.*, if(verifyrecno>0,True,False) as lVerified, if(approverecno>0,True, False) "
         "as lApproved, if(a.cancelled=True,0.00,a.amt) as countedamt, b.eno, b.ename, c.code, "
         "c.name, d.name as verifyname, e.name as approvename from claim a left join empdata b "
         "on (a.erecno=b.record) left join clmtype c on (a.clmrecno=c.record) left join "
         "mnpsmain d on (a.verifyrecno=d.record) left join mnpsmain e on "
         "(a.approverecno=e.record) where " +
         range + "a.date between :dDate1 and :dDate2 order by " + order;
}

TReportDefinition ClaimsListReport() { return Claims(kClaimReports[0]); }
TReportDefinition ClaimsByDateReport() { return Claims(kClaimReports[1]); }
TReportDefinition ClaimsByEmployeeReport() { return Claims(kClaimReports[2]); }
TReportDefinition ClaimsByTypeReport() { return Claims(kClaimReports[3]); }

}  // namespace lumen
