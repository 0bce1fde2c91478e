#include "reports/defs/claimreports.h"

#include "core/feedback.h"
#include "core/payrecord.h"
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

// The report's own control row, then its claims: the query the run made
// from the stored claims list gets this report's statement, the criteria
// as parameters, and opens.
void Gather(TReportData& d, TClaimRange range, const char* name, const char* controlRow) {
  const TReportCriteria& c = d.Criteria;
  d.Texts.ReportName = controlRow;
  d.Texts.Title = Title(range, name, c);
  d.CommonStep();
  d.WriteControlRow(d.Texts);
  tolvan::TTOLVANQuery& main = d.Main();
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
      main.ParamByName("cCode1")->SetAsString(RangeStart(c.StartNumber));
      main.ParamByName("cCode2")->SetAsString(RangeEnd(c.EndNumber));
      break;
  }
  main.ParamByName("dDate1")->SetAsDate(c.DateFrom);
  main.ParamByName("dDate2")->SetAsDate(c.DateTo);
  main.Open();
  Feedback().ShowGauge(100);
}

TReportDefinition Claims(TCatalogueEntry entry, TCriteriaShown criteria,
                         void (*gather)(TReportData&), report::TReportLayout (*layout)()) {
  entry.Report = "ppReport";
  entry.MainQuery = "qryClmlst";
  entry.ControlRow = TControlRowBy::Own;
  entry.MainQueryByCommonStep = false;
  criteria.ClaimDates = true;
  return {
      .Entry = entry,
      .Criteria = criteria,
      .Gather = gather,
      .Layout = layout,
      .Hooks = [](report::TReportHooks& hooks,
                  const TReportRunState&) { RegisterClaimsHooks(hooks); },
      .Pipelines = {"pDbclaim"},
  };
}

}  // namespace

std::string ClaimsSelect(const std::string& range, const std::string& order) {
  return "select a.*, if(verifyrecno>0,True,False) as lVerified, if(approverecno>0,True, False) "
         "as lApproved, if(a.cancelled=True,0.00,a.amt) as countedamt, b.eno, b.ename, c.code, "
         "c.name, d.name as verifyname, e.name as approvename from claim a left join empdata b "
         "on (a.erecno=b.record) left join clmtype c on (a.clmrecno=c.record) left join "
         "mnpsmain d on (a.verifyrecno=d.record) left join mnpsmain e on "
         "(a.approverecno=e.record) where " +
         range + "a.date between :dDate1 and :dDate2 order by " + order;
}

TReportDefinition ClaimsListReport() {
  return Claims(
      {.Tag = 600240,
       .Caption = "Print Claims List",
       .Template = "repClmls.rtm",
       .DefaultFile = "CLMLIST.PDF"},
      {.EmployeeRange = false},
      [](TReportData& d) { Gather(d, TClaimRange::None, "Claims List", "printclmlst"); },
      ClaimsListLayout);
}

TReportDefinition ClaimsByDateReport() {
  return Claims(
      {.Tag = 800050,
       .Caption = "Print Claims Analysis Report By Dates",
       .Template = "repClmbd.rtm",
       .DefaultFile = "CLMBYDAT.PDF"},
      {.EmployeeRange = false},
      [](TReportData& d) {
        Gather(d, TClaimRange::None, "Claims Analysis Report By Dates", "repclmbydate");
      },
      ClaimsByDateLayout);
}

TReportDefinition ClaimsByEmployeeReport() {
  return Claims(
      {.Tag = 800055,
       .Caption = "Print Claims Analysis Report By Employees",
       .Template = "repClmbe.rtm",
       .DefaultFile = "CLMBYEMP.PDF"},
      {},
      [](TReportData& d) {
        Gather(d, TClaimRange::Employees, "Claims Analysis Report By Employees", "repclmbyemp");
      },
      ClaimsByEmployeeLayout);
}

TReportDefinition ClaimsByTypeReport() {
  return Claims(
      {.Tag = 800060,
       .Caption = "Print Claims Analysis Report By Claim Types",
       .Template = "repClmbt.rtm",
       .DefaultFile = "CLMBYTYP.PDF"},
      {},
      [](TReportData& d) {
        Gather(d, TClaimRange::Types, "Claims Analysis Report By Claim Types", "repclmbytype");
      },
      ClaimsByTypeLayout);
}

}  // namespace lumen
