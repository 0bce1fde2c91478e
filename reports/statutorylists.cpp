/*
 * Prepares the main query and titles for the deduction list, the HRDF report and Form PCB 2. Two
 * of them follow one pattern: close the query, set its text, then bind the employee range and the
 * period, leaving the caller to open it. HRDF is split in two: one step sets titles and
 * parameters, and a later one replaces the text with a script that goes through two work tables
 * and opens it. The employee range and its title wording come from the salary lists, so an empty
 * number means the same in these reports.
 */
#include "reports/statutorylists.h"

#include "core/amountwords.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"

namespace lumen {

namespace {

// The wages subject to EPF and SOCSO are the stored totals, or when those
// total nothing, the sums of the pay components they are made of. The
// deduction range is tested on each pay row before the rows are summed.
constexpr const char* kEpfListSelect =
    "select b.eno, b.ename, b.eoldicno, b.enewicno, b.eepfno, b.esocsono, "
    "if(sum(a.forepf)=0.00,sum(a.basic+a.bonus+a.comm+a.allow-a.unpaid),sum(forepf)) as epfcomp, "
    "if(sum(a.forsocso)=0.00,sum(a.basic+a.allow+a.ot1damt+a.comm+a.ot2damt+a.ot10tamt+"
    "a.ot15tamt+a.ot20tamt+a.ot30tamt+a.foodallow-a.unpaid),sum(forsocso)) as soccomp, "
    "b.eitaxno, sum(a.eeepf) as eeepf, sum(a.erepf) as erepf, sum(a.eesocso) as eesocso, "
    "sum(a.ersocso) as ersocso, sum(a.eeeis) as eeeis, sum(a.ereis) as ereis, "
    "sum(a.pcbdeduct) as pcbdeduct, sum(a.eeepf+a.erepf) as tepf, "
    "sum(a.eesocso+a.ersocso) as tsocso, sum(a.eeeis+a.ereis) as teis, "
    "sum(a.pcbdeduct) as titax, "
    "a.eeepf+a.erepf+a.eesocso+a.ersocso+a.eeeis+a.ereis+a.pcbdeduct as tdedn "
    "from payin a, empdata b where a.erecno=b.record and (b.eno>=:cEno1 and b.eno<=:cEno2) "
    "and a.monthyear between :cMonthyear1 and :cMonthyear2 and "
    "(a.eeepf+a.erepf+a.eesocso+a.ersocso+a.eeeis+a.ereis+a.pcbdeduct between :nTdedn1 and "
    ":nTdedn2) group by b.eno order by b.eno";

// The eicno column takes the first of enewicno, eoldicno and epassport that is not null.
constexpr const char* kFormPcb2Select =
    "select a.*, b.eno, b.ename, b.eitaxno, coalesce(coalesce(b.enewicno, b.eoldicno), "
    "b.epassport) as eicno from pcb2 a left join empdata b on (a.erecno=b.record) where "
    "a.year=:nYear and b.eno between :cEno1 and :cEno2 order by b.eno";

}  // namespace

// The bounds are decimal text that PrepareEpfList parses into currency, and the query includes
// both ends. With and Without therefore meet without overlapping: a pay row with total deductions
// of 0.00 falls under Without, one of 0.01 under With.
TDeductionRange DeductionRangeOf(TDeductionChoice choice) {
  switch (choice) {
    case TDeductionChoice::With: return {"0.01", "999999.99", "With Deductions"};
    case TDeductionChoice::Without: return {"-999999.99", "0", "Without Deductions"};
    // Leaves the switch for the widest range below, which also answers for a value outside the
    // listed choices.
    case TDeductionChoice::All: break;
  }
  return {"-999999.99", "999999.99", "All Employees"};
}

// The range is tested on single pay rows, so With Deductions drops an employee's months without
// deductions from the sums but keeps the others. A title reads "From January 2024 To May 2024 And
// For Employee Numbers From Beginning To End (With Deductions)".
void PrepareEpfList(const TReportCriteria& c, tolvan::TTOLVANQuery& query, TRunTexts& texts) {
  const bool oneMonth = c.FirstMonth == c.LastMonth;
  const TDeductionRange range = DeductionRangeOf(c.Deductions);
  texts.ReportName = "repepflst";
  texts.Title = std::string(oneMonth ? "For" : "From") + " " + YearMonthName(c.FirstMonth) +
                (oneMonth ? std::string() : " To " + YearMonthName(c.LastMonth)) +
                " And For Employee Numbers From " + TitleNumber(c.StartNumber, "Beginning") +
                " To " + TitleNumber(c.EndNumber, "End") + " (" + range.Word + ")";
  query.Close();
  query.SetSQLText(kEpfListSelect);
  SetEmployeeRange(query, c);
  query.ParamByName("cMonthyear1")->SetAsString(c.FirstMonth);
  query.ParamByName("cMonthyear2")->SetAsString(c.LastMonth);
  // Parsed from text as currency, so the 0.01 bound does not pass through binary floating point.
  query.ParamByName("nTdedn1")->SetAsCurrency(tolvan::Currency::Parse(range.Low));
  query.ParamByName("nTdedn2")->SetAsCurrency(tolvan::Currency::Parse(range.High));
}

// Sets no SQL text: the parameters are bound to the text the query already has, which must name
// cEno1, cEno2 and cMonthyear.
void PrepareHrdf(const TReportCriteria& c, tolvan::TTOLVANQuery& query, TRunTexts& texts) {
  texts.ReportName = "rephrdf";
  texts.Title = "HRDF Report For Employee Numbers " + TitleNumber(c.StartNumber, "Beginning") +
                " To " + TitleNumber(c.EndNumber, "End") + " And The Month Of " +
                YearMonthName(c.ReportMonth);
  query.Close();
  SetEmployeeRange(query, c);
  query.ParamByName("cMonthyear")->SetAsString(c.ReportMonth);
}

// The values are written into the text as quoted literals instead of being bound, so nothing
// PrepareHrdf has bound is used here.
void OpenHrdf(const TReportCriteria& c, tolvan::TTOLVANQuery& query, const std::string& yearTable,
              const std::string& sumTable) {
  // The first four digits of the month are the year: "202405" gives "2024".
  const std::string year = SqlQuoted(c.ReportMonth.substr(0, 4));
  const std::string first = "\"" + yearTable + "\"", second = "\"" + sumTable + "\"";
  query.Close();
  // The order is fixed, as each statement reads the table the one before it filled. With a levy of
  // 30.00 in each month from January to May, the May report shows 30.00 for the month and 150.00
  // for the year. An employee with no levy in the month is still listed if the year has one. The
  // employee range is applied only in the last select.
  query.SetSQLText(
      "select erecno, monthyear, hrdf into " + first + " from payin where left(monthyear,4)=" +
      year + "; select b.eno, b.ename, sum(if(a.monthyear=" + SqlQuoted(c.ReportMonth) +
      ",a.hrdf,0.00)) as hrdf, sum(a.hrdf) as ytdamt into " + second + " from " + first +
      " a left join empdata b on (a.erecno=b.record) group by b.eno; select eno, ename, hrdf, "
      "ytdamt from " +
      second + " where ytdamt>0.00 and eno between " + SqlQuoted(RangeStart(c.StartNumber)) +
      " and " + SqlQuoted(RangeEnd(c.EndNumber)) + " order by eno; ");
  query.Open();
}

void PrepareFormPcb2(const TReportCriteria& c, tolvan::TTOLVANQuery& query, TRunTexts& texts) {
  // Starts from empty texts, so no title or report name of an earlier run carries over.
  texts = TRunTexts{};
  query.Close();
  query.SetSQLText(kFormPcb2Select);
  query.ParamByName("nYear")->SetAsInteger(c.Year);
  SetEmployeeRange(query, c);
}

}  // namespace lumen
