#include "reports/salarylists.h"

#include "core/amountwords.h"
#include "engine/datasets/field.h"

namespace lumen {

namespace {

std::string RangeText(const TReportCriteria& c) {
  return "Employee Numbers From " + TitleNumber(c.StartNumber, "Beginning") + " To " +
         TitleNumber(c.EndNumber, "End");
}

constexpr const char* kSalaryListSelect =
    "select b.eno, b.ename, a.basic, a.allow, a.ot1d, a.ot2d, a.ot10t, a.ot15t, a.ot20t, "
    "a.ot30t, a.ot1damt, a.ot2damt, a.ot10tamt, a.ot15tamt, a.ot20tamt, "
    "a.ot10tamt+a.ot15tamt+a.ot20tamt as ttlot, a.monthyear, a.ot30tamt, a.advance, "
    "a.otincome, a.otincomerem, a.otdeduct, a.otdeductrem, a.unpaidday, a.unpaid, a.bonus, "
    "a.eeepf, a.erepf, a.eesocso, a.eeeis, a.ereis, a.foodallow, a.fooddeduct, a.ovtdeduct, "
    "a.hrdf,  a.otdeduct as ttlotdeduct, a.cp38, a.cp38+a.pcbdeduct as pcbcp38, a.record,  "
    "a.ersocso, a.pcbdeduct, a.ttlincome, a.ttldeduct, a.nettpay, a.ttlemployer, a.comm, "
    "a.loanrepay, b.eleft from payin a, empdata b where a.monthyear=:cMonyear  and "
    "a.erecno=b.record and (b.eno>=:cEno1 and b.eno<=:cEno2) ";

constexpr const char* kOvertimeAllowanceSelect =
    "select b.eno, b.ename, sum(a.foodallow) as foodallow, sum(a.allow) as allow, "
    "sum(a.ot1damt+a.ot2damt+a.ot10tamt+a.ot15tamt+a.ot20tamt+a.ot30tamt) as tot from payin a "
    "left join empdata b on (a.erecno=b.record) where (a.monthyear between :cMonthyear1 and "
    ":cMonthyear2) and (b.eno between :cEno1 and :cEno2) and (a.foodallow>0 or (a.allow>0) or "
    "(a.ot1damt+a.ot2damt+a.ot10tamt+a.ot15tamt+a.ot20tamt+a.ot30tamt>0)) group by b.eno, "
    "b.ename order by b.eno";

constexpr const char* kSalaryListOtherIncome =
    "select a.*, b.code, b.name from payin2 a left join inctype b on (a.increcno=b.record) "
    "where a.payinrecno in (select record from payin where monthyear between :cMonthyear1 and "
    ":cMonthyear2 and erecno in (select record from empdata where eno between :cEno1 and "
    ":cEno2)) order by b.code";

}  // namespace

std::string TitleNumber(const std::string& number, const char* open) {
  return number.empty() ? open : number;
}

void SetEmployeeRange(tolvan::TTOLVANQuery& query, const TReportCriteria& c) {
  query.ParamByName("cEno1")->SetAsString(RangeStart(c.StartNumber));
  query.ParamByName("cEno2")->SetAsString(RangeEnd(c.EndNumber));
}

void OpenSalaryListOtherIncome(const TReportCriteria& c, tolvan::TTOLVANQuery& main,
                               tolvan::TTOLVANQuery& lines) {
  lines.Close();
  lines.SetFiltered(false);
  lines.SetSQLText(kSalaryListOtherIncome);
  SetEmployeeRange(lines, c);
  lines.ParamByName("cMonthyear1")->SetAsString(c.ReportMonth);
  lines.ParamByName("cMonthyear2")->SetAsString(c.ReportMonth);
  lines.Open();
  main.AfterScroll = [&lines](tolvan::TDataSet& pay) {
    lines.SetFiltered(false);
    lines.SetFilterText("payinrecno=" + std::to_string(pay.FieldByName("record")->AsInteger()));
    lines.SetFiltered(true);
  };
}

void PrepareSalaryList(const TReportCriteria& c, tolvan::TTOLVANQuery& query, TRunTexts& texts) {
  texts.ReportName = "repsalarylist";
  texts.Title = std::string(c.Summary ? "Summary" : "Detailed") + " Monthly Salaries List For " +
                YearMonthName(c.ReportMonth);
  texts.Subtitle = "For " + RangeText(c);
  if (c.Epf) texts.Subtitle += ", With EPF";
  if (c.Socso) texts.Subtitle += std::string(c.Epf ? " And" : ", With") + " Socso/EIS";
  if (c.Epf || c.Socso) texts.Subtitle += " Only";

  query.Close();
  query.SQL().Clear();
  query.SQL().Add(kSalaryListSelect);
  if (c.Epf && c.Socso)
    query.SQL().Add(" and (a.eeepf>0 or a.eesocso>0 or a.eeeis>0 or a.ereis>0) ");
  else if (c.Epf)
    query.SQL().Add(" and (a.eeepf>0) ");
  else if (c.Socso)
    query.SQL().Add(" and (a.eesocso>0 or a.eeeis>0) ");
  query.SQL().Add(" order by b.eno ");
  SetEmployeeRange(query, c);
  query.ParamByName("cMonyear")->SetAsString(c.ReportMonth);
}

void PrepareOvertimeAllowance(const TReportCriteria& c, tolvan::TTOLVANQuery& query,
                              TRunTexts& texts) {
  const bool oneMonth = c.FirstMonth == c.LastMonth;
  texts.Title = std::string("Overtime/Allowance Report ") + (oneMonth ? "For" : "From") + " " +
                YearMonthName(c.FirstMonth) +
                (oneMonth ? std::string() : " To " + YearMonthName(c.LastMonth));
  query.Close();
  query.SetSQLText(kOvertimeAllowanceSelect);
  SetEmployeeRange(query, c);
  query.ParamByName("cMonthyear1")->SetAsString(c.FirstMonth);
  query.ParamByName("cMonthyear2")->SetAsString(c.LastMonth);
}

}  // namespace lumen
