/*
 * Supplies the rows of two loan reports. The loan application needs only its Prepare function,
 * which sets the title, SQL and range and leaves the query closed. The loan details take a second
 * stage: with the query open on the employees, FinishLoanDetails saves them to a work table,
 * inserts their repayments beside them and reopens the query on the repayments alone. Months are
 * text in the criteria and the pay rows but numbers in the loan's start month, so the code
 * converts between the two.
 */
#include "reports/loanreports.h"

#include "core/amountwords.h"
#include "reports/salarylists.h"

namespace lumen {

namespace {

constexpr const char* kLoanApplicationSelect =
    "select eno, ename, enewicno, eloanamt, eloanyearmonth, eloanmonths, eloanmonth, eloanlast, "
    "eloanrepaid, eloanrepaidcnt from empdata where (eno>=:cEno1 and eno<=:cEno2) and "
    "eloanamt>0.00 order by eno";

// The constant columns give the work table places for the repayment rows. The employees' own rows
// keep seq 0 and a blank repaydate, which the last select uses to leave them out.
constexpr const char* kLoanDetailsSelect =
    "select record, eno, ename, eloanyearmonth, eloanmonths, eloanmonth, eloanlast, eloanamt, 0 "
    "as seq, 0.00 as loanrepay, cast('' as char(6)) as repaydate, False as monthend from empdata "
    "where (eno between :cEno1 and :cEno2) and (eloanyearmonth between :nYearmonth1 and "
    ":nYearmonth2) and eloanamt>0";

// "202403" gives "202401".
std::string FirstMonthOfYear(const std::string& yyyymm) { return yyyymm.substr(0, 4) + "01"; }

// Expects digits at the start; std::stoi throws on text without them.
int32_t MonthNumber(const std::string& yyyymm) { return std::stoi(yyyymm); }

}  // namespace

void PrepareLoanApplication(const TReportCriteria& c, tolvan::TTOLVANQuery& query,
                            TRunTexts& texts) {
  texts.Title = "For Employee Numbers From " + TitleNumber(c.StartNumber, "Beginning") + " To " +
                TitleNumber(c.EndNumber, "End");
  query.Close();
  query.SetSQLText(kLoanApplicationSelect);
  SetEmployeeRange(query, c);
}

void PrepareLoanDetails(const TReportCriteria& c, tolvan::TTOLVANQuery& query, TRunTexts& texts) {
  texts.Title = "Individual Loan Details Report From January " + c.ReportMonth.substr(0, 4) +
                " To " + YearMonthName(c.ReportMonth);
  query.Close();
  query.SetSQLText(kLoanDetailsSelect);
  SetEmployeeRange(query, c);
  query.ParamByName("nYearmonth1")->SetAsInteger(MonthNumber(FirstMonthOfYear(c.ReportMonth)));
  query.ParamByName("nYearmonth2")->SetAsInteger(MonthNumber(c.ReportMonth));
}

void FinishLoanDetails(const TReportCriteria& c, tolvan::TTOLVANQuery& query,
                       const std::string& database, const std::string& workTable) {
  const std::string table = "\"" + workTable + "\"";
  query.SaveToTable(database, workTable);
  query.Close();
  // Months are compared as text, which follows the calendar because they are six digits with the
  // year first. Repayments are stored negative, so 500 repaid becomes -500 against the loan
  // amount.
  query.SetSQLText(
      "insert into " + table +
      " (eno, ename, seq, repaydate, eloanyearmonth, eloanmonths, eloanmonth, eloanlast, "
      "eloanamt, loanrepay, monthend) select b.eno, b.ename, 1, a.monthyear, b.eloanyearmonth, "
      "b.eloanmonths, b.eloanmonth, b.eloanlast, b.eloanamt, -a.loanrepay, a.monthend from payin "
      "a join empdata b on (a.erecno=b.record) where (a.monthyear between :cMonthyear1 and "
      ":cMonthyear2) and a.monthyear>=cast(b.eloanyearmonth as char(6)) and a.loanrepay>0.00 "
      "and (b.eno between :cEno1 and :cEno2) ");
  SetEmployeeRange(query, c);
  query.ParamByName("cMonthyear1")->SetAsString(FirstMonthOfYear(c.ReportMonth));
  query.ParamByName("cMonthyear2")->SetAsString(c.ReportMonth);
  query.ExecSQL();
  query.Close();
  // The insert does not check that the loan started in this year, so this select does. For March
  // 2024, a loan from 202311 has its February repayment inserted, but 202311 lies outside 202401
  // to 202403 and the row is left out here.
  query.SetSQLText("select * from " + table +
                   " where eloanamt>0.00 and repaydate<>'' and (eloanyearmonth between "
                   ":nMonthyear1 and :nMonthyear2) order by eno, seq, repaydate");
  query.ParamByName("nMonthyear1")->SetAsInteger(MonthNumber(FirstMonthOfYear(c.ReportMonth)));
  query.ParamByName("nMonthyear2")->SetAsInteger(MonthNumber(c.ReportMonth));
  query.Open();
}

}  // namespace lumen
