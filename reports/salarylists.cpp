/*
 * Builds the SQL, parameters and titles of the payroll registers, and keeps other-income lines in
 * step with the pay row being printed. The Prepare functions close the main query, give it new
 * text and bind its parameters, but leave opening it to the caller. The line functions copy the
 * wanted lines into a work table, index it, and hang a handler on the main query that refilters
 * the lines at every scroll. That handler holds a reference to the line query, so the line query
 * must outlive it or the handler must be cleared first. The summed YTD list works on rows already
 * fetched, so its main query must be open beforehand.
 */
#include "reports/salarylists.h"

#include "core/amountwords.h"
#include "engine/datasets/field.h"
#include "reportengine/reporterror.h"

namespace lumen {

namespace {

// With StartNumber "A001" and an empty EndNumber this gives "Employee Numbers From A001 To End".
std::string RangeText(const TReportCriteria& c) {
  return "Employee Numbers From " + TitleNumber(c.StartNumber, "Beginning") + " To " +
         TitleNumber(c.EndNumber, "End");
}

// The text stops right after a.monthyear so that the caller can add either "=:cMonyear" for one
// month or "between" for several. The two tables are joined only by the condition in
// kSalaryListRange, so that piece must always follow; without it every pay row would pair with
// every employee.
constexpr const char* kSalaryListSelect =
    "select b.eno, b.ename, a.basic, a.allow, a.ot1d, a.ot2d, a.ot10t, a.ot15t, a.ot20t, "
    "a.ot30t, a.ot1damt, a.ot2damt, a.ot10tamt, a.ot15tamt, a.ot20tamt, "
    "a.ot10tamt+a.ot15tamt+a.ot20tamt as ttlot, a.monthyear, a.ot30tamt, a.advance, "
    "a.otincome, a.otincomerem, a.otdeduct, a.otdeductrem, a.unpaidday, a.unpaid, a.bonus, "
    "a.eeepf, a.erepf, a.eesocso, a.eeeis, a.ereis, a.foodallow, a.fooddeduct, a.ovtdeduct, "
    "a.hrdf,  a.otdeduct as ttlotdeduct, a.cp38, a.cp38+a.pcbdeduct as pcbcp38, a.record,  "
    "a.ersocso, a.pcbdeduct, a.ttlincome, a.ttldeduct, a.nettpay, a.ttlemployer, a.comm, "
    "a.loanrepay, b.eleft from payin a, empdata b where a.monthyear";
// The leading space matters, because the YTD list appends this directly after a parameter name.
constexpr const char* kSalaryListRange =
    " and a.erecno=b.record and (b.eno>=:cEno1 and b.eno<=:cEno2) ";

// The YTD list summed per employee, over its rows saved in a work table.
constexpr const char* kYtdSummed =
    "select eno, ename, sum(basic) as basic, sum(allow) as allow, sum(ot1d) as ot1d, "
    "sum(ot2d) as ot2d, 'Summarised' as monthyear, sum(ot10t) as ot10t, sum(ot15t) as ot15t, "
    "sum(ot20t) as ot20t, sum(ot30t) as ot30t, sum(ot1damt) as ot1damt, sum(ot2damt) as ot2damt, "
    "sum(ot10tamt) as ot10tamt, sum(ot15tamt) as ot15tamt, sum(ot20tamt) as ot20tamt, "
    "sum(ttlot) as ttlot, sum(otdeduct) as ttlotdeduct, sum(ot30tamt) as ot30tamt, "
    "sum(advance) as advance, sum(otincome) as otincome, '' as otincomerem, "
    "sum(fooddeduct) as fooddeduct, sum(ovtdeduct) as ovtdeduct, sum(hrdf) as hrdf, "
    "sum(otdeduct) as otdeduct, '' as otdeductrem, sum(unpaidday) as unpaidday, "
    "sum(unpaid) as unpaid, sum(foodallow) as foodallow, sum(bonus) as bonus, "
    "sum(eeepf) as eeepf, sum(erepf) as erepf, sum(eesocso) as eesocso, "
    "sum(ersocso) as ersocso, sum(eeeis) as eeeis, sum(ereis) as ereis, "
    "sum(pcbdeduct) as pcbdeduct, sum(cp38) as cp38, sum(ttlincome) as ttlincome, "
    "sum(ttldeduct) as ttldeduct, sum(nettpay) as nettpay, sum(ttlemployer) as ttlemployer, "
    "sum(comm) as comm, sum(loanrepay) as loanrepay, '' as eleft from ";

// Only rows with a stored calculation, that is rows the payroll run
// processed, have one to show.
constexpr const char* kSalaryCalculations =
    "select a.*, b.eno, b.ename, b.esex, b.emstatus, b.ewifework, b.enumchild, b.edisabled, "
    "b.ewifedisabled, b.eresid, b.enonresid, b.erep, b.eime, b.epfpart, b.esocsorate, "
    "b.echildeqlt18+b.echildmt18study+b.echildmt18dip+b.echilddis+b.echilddisdipdeg+"
    "b.echildmt18deg as actchild from payin a left join empdata b on (a.erecno=b.record) where "
    "b.eno between :cEno1 and :cEno2 and a.monthyear=:cMonthyear and a.xfornorminc<>'' order "
    "by b.eno";

// The lines of the processed rows, into a work table as the salary list's.
constexpr const char* kSalaryCalculationLines =
    "select a.*, b.code, b.name, b.type into \"%TABLE%\" from payin2 a left join inctype b on "
    "(a.increcno=b.record) where a.payinrecno in (select record from payin where "
    "monthyear=:cMonthyear and xfornorminc<>'' and erecno in (select record from empdata "
    "where eno between :cEno1 and :cEno2)) order by b.code";

// The test for an amount above zero is made on each pay row before grouping, so a row with none
// adds nothing, and an employee with no qualifying row in the months is not listed. The condition
// on b.eno also drops pay rows that have no matching employee, despite the left join.
constexpr const char* kOvertimeAllowanceSelect =
    "select b.eno, b.ename, sum(a.foodallow) as foodallow, sum(a.allow) as allow, "
    "sum(a.ot1damt+a.ot2damt+a.ot10tamt+a.ot15tamt+a.ot20tamt+a.ot30tamt) as tot from payin a "
    "left join empdata b on (a.erecno=b.record) where (a.monthyear between :cMonthyear1 and "
    ":cMonthyear2) and (b.eno between :cEno1 and :cEno2) and (a.foodallow>0 or (a.allow>0) or "
    "(a.ot1damt+a.ot2damt+a.ot10tamt+a.ot15tamt+a.ot20tamt+a.ot30tamt>0)) group by b.eno, "
    "b.ename order by b.eno";

// The lines are copied, in code order, into a work table indexed on the
// pay record, so that each pay row finds its own through the index.
constexpr const char* kSalaryListOtherIncome =
    "select a.*, b.code, b.name into \"%TABLE%\" from payin2 a left join inctype b on "
    "(a.increcno=b.record) where a.payinrecno in (select record from payin where monthyear "
    "between :cMonthyear1 and :cMonthyear2 and erecno in (select record from empdata where eno "
    "between :cEno1 and :cEno2)) order by b.code";
// Indexes the column that the scroll filter compares. Both line selects take it over through a.*,
// so this statement serves either table.
constexpr const char* kSalaryListOtherIncomeIndex =
    "create index payinrecno on \"%TABLE%\" (payinrecno)";
// There is no order clause here: the code order was settled when the lines were copied.
constexpr const char* kSalaryListOtherIncomeRows = "select * from \"%TABLE%\"";

// Puts the table name into the text, since a parameter can stand for a value but not for a table.
// The 7 is the length of the placeholder. Only the first one is replaced, and a text without one
// makes replace throw std::out_of_range.
std::string OnTable(std::string sql, const std::string& table) {
  return sql.replace(sql.find("%TABLE%"), 7, table);
}

}  // namespace

// For titles only. The queries turn an empty number into a bound through RangeStart and RangeEnd
// instead.
std::string TitleNumber(const std::string& number, const char* open) {
  return number.empty() ? open : number;
}

// The parameters are looked up by name, so the query must already have a text that contains both.
void SetEmployeeRange(tolvan::TTOLVANQuery& query, const TReportCriteria& c) {
  query.ParamByName("cEno1")->SetAsString(RangeStart(c.StartNumber));
  query.ParamByName("cEno2")->SetAsString(RangeEnd(c.EndNumber));
}

namespace {

// Runs the SELECT ... INTO the work table that `lines` holds, indexes the
// table on the pay record and opens `lines` on it, filtered to the pay row
// the main query stands on at every scroll.
void FollowKeyedLines(tolvan::TTOLVANQuery& main, tolvan::TTOLVANQuery& lines,
                      const std::string& workTable) {
  // Runs the copy that the caller has set up and bound. It must come first, as the index and the
  // select below need the table to exist, and each new text replaces the one before.
  lines.ExecSQL();
  lines.SetSQLText(OnTable(kSalaryListOtherIncomeIndex, workTable));
  lines.ExecSQL();
  // Live on the table, so that the filter goes through its index.
  lines.SetSQLText(OnTable(kSalaryListOtherIncomeRows, workTable));
  lines.SetRequestLive(true);
  lines.Open();
  // The filter is switched off while its text changes and then on again, so a pay row with record
  // 17 leaves the lines on "payinrecno=17". Setting the handler does not run it: a main query
  // already standing on a row needs one call by hand, as FollowSalaryCalculationLines makes.
  main.AfterScroll = [&lines](tolvan::TDataSet& pay) {
    lines.SetFiltered(false);
    lines.SetFilterText("payinrecno=" + std::to_string(pay.FieldByName("record")->AsInteger()));
    lines.SetFiltered(true);
  };
}

}  // namespace

void OpenSalaryListOtherIncome(const TReportCriteria& c, const std::string& firstMonth,
                               const std::string& lastMonth, const std::string& workTable,
                               tolvan::TTOLVANQuery& main, tolvan::TTOLVANQuery& lines) {
  // Undoes what an earlier run left behind. An old filter would hide the new lines until the next
  // scroll, and an old handler would go on filtering a closed query during a summary, which is why
  // both are cleared before the early return.
  lines.Close();
  lines.SetFiltered(false);
  lines.SetFilterText("");
  main.AfterScroll = nullptr;
  // The summary prints no lines.
  if (c.Summary) return;
  // Checked after the summary has returned, so a summary can run without a work table. When this
  // throws, the lines are closed and the handler is already off.
  if (workTable.empty())
    throw report::TReportError("The work tables of this workstation are not ready");
  lines.SetSQLText(OnTable(kSalaryListOtherIncome, workTable));
  SetEmployeeRange(lines, c);
  lines.ParamByName("cMonthyear1")->SetAsString(firstMonth);
  lines.ParamByName("cMonthyear2")->SetAsString(lastMonth);
  FollowKeyedLines(main, lines, workTable);
}

// Sets the titles and the query for one month. The SQL is put together in pieces, so their order
// matters: month, join and range, optional deduction filter, then the sort.
void PrepareSalaryList(const TReportCriteria& c, tolvan::TTOLVANQuery& query, TRunTexts& texts) {
  texts.ReportName = "repsalarylist";
  texts.Title = std::string(c.Summary ? "Summary" : "Detailed") + " Monthly Salaries List For " +
                YearMonthName(c.ReportMonth);
  texts.Subtitle = "For " + RangeText(c);
  // The pieces give ", With EPF Only", ", With Socso/EIS Only" or, with both boxes ticked, ", With
  // EPF And Socso/EIS Only". With neither there is no ending.
  if (c.Epf) texts.Subtitle += ", With EPF";
  if (c.Socso) texts.Subtitle += std::string(c.Epf ? " And" : ", With") + " Socso/EIS";
  if (c.Epf || c.Socso) texts.Subtitle += " Only";

  query.Close();
  query.SQL().Clear();
  query.SQL().Add(std::string(kSalaryListSelect) + "=:cMonyear " + kSalaryListRange);
  // Two ticked boxes widen the list instead of narrowing it: a row with either kind of
  // contribution is enough. With neither box ticked no condition is added and every pay row of the
  // month in the range is kept.
  if (c.Epf && c.Socso)
    query.SQL().Add(" and (a.eeepf>0 or a.eesocso>0 or a.eeeis>0 or a.ereis>0) ");
  else if (c.Epf)
    query.SQL().Add(" and (a.eeepf>0) ");
  else if (c.Socso)
    query.SQL().Add(" and (a.eesocso>0 or a.eeeis>0) ");
  // Has to be added last, since the conditions above still belong to the where clause.
  query.SQL().Add(" order by b.eno ");
  SetEmployeeRange(query, c);
  query.ParamByName("cMonyear")->SetAsString(c.ReportMonth);
}

void PrepareOvertimeAllowance(const TReportCriteria& c, tolvan::TTOLVANQuery& query,
                              TRunTexts& texts) {
  // Equal months give "For May 2024"; different ones give "From January 2024 To May 2024".
  // ReportName is not touched here and keeps the value the caller passed in.
  const bool oneMonth = c.FirstMonth == c.LastMonth;
  texts.Title = std::string("Overtime/Allowance Report ") + (oneMonth ? "For" : "From") + " " +
                YearMonthName(c.FirstMonth) +
                (oneMonth ? std::string() : " To " + YearMonthName(c.LastMonth));
  query.Close();
  query.SetSQLText(kOvertimeAllowanceSelect);
  SetEmployeeRange(query, c);
  // Both ends are included. Months written as year and month digits sort in calendar order even as
  // text, so "202312" comes before "202401" and a range may cross a year end.
  query.ParamByName("cMonthyear1")->SetAsString(c.FirstMonth);
  query.ParamByName("cMonthyear2")->SetAsString(c.LastMonth);
}

// Shares its select with the monthly list but takes a range of months, so an employee has one row
// for each month paid. SumYtdList can then fold these rows into one.
void PrepareYtdList(const TReportCriteria& c, tolvan::TTOLVANQuery& query, TRunTexts& texts) {
  texts.ReportName = "repYTD";
  texts.Title = std::string(c.Summary ? "Summary" : "Detailed") + " YTD Salaries List From " +
                YearMonthName(c.FirstMonth) + " To " + YearMonthName(c.LastMonth) + ", " +
                RangeText(c);
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(std::string(kSalaryListSelect) + " between :cMonyear1 and :cMonyear2" +
                  kSalaryListRange);
  query.SQL().Add(" order by b.eno , a.monthyear");
  SetEmployeeRange(query, c);
  query.ParamByName("cMonyear1")->SetAsString(c.FirstMonth);
  query.ParamByName("cMonyear2")->SetAsString(c.LastMonth);
}

void SumYtdList(tolvan::TTOLVANQuery& query, const std::string& database,
                const std::string& workTable) {
  // Must happen before Close, while the rows are still there. The table takes the column names of
  // the select, which is why the summing text can use names such as ttlot.
  query.SaveToTable(database, workTable);
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(std::string(kYtdSummed) + "\"" + workTable + "\" group by eno order by eno");
  query.Open();
}

void PrepareSalaryCalculations(const TReportCriteria& c, tolvan::TTOLVANQuery& query,
                               TRunTexts& texts) {
  texts.ReportName = "repwork";
  // The statement title leaves out the employee range and names only the month; the list title
  // gives both.
  texts.Title = c.Summary
                    ? "Salary Calculations Report For " + YearMonthName(c.ReportMonth) + " Payroll"
                    : "Salary Calculations Report For Employees From " +
                          TitleNumber(c.StartNumber, "Beginning") + " To " +
                          TitleNumber(c.EndNumber, "End") + " And Payroll For " +
                          YearMonthName(c.ReportMonth);
  query.Close();
  query.SetSQLText(kSalaryCalculations);
  SetEmployeeRange(query, c);
  query.ParamByName("cMonthyear")->SetAsString(c.ReportMonth);
}

// Both formats print these lines, so Summary is not looked at. The copy repeats the month, range
// and xfornorminc conditions of the main query, so that it holds lines for the same pay rows.
void FollowSalaryCalculationLines(const TReportCriteria& c, const std::string& workTable,
                                  tolvan::TTOLVANQuery& main, tolvan::TTOLVANQuery& lines) {
  lines.Close();
  lines.SetFiltered(false);
  lines.SetFilterText("");
  if (workTable.empty())
    throw report::TReportError("The work tables of this workstation are not ready");
  lines.SetSQLText(OnTable(kSalaryCalculationLines, workTable));
  SetEmployeeRange(lines, c);
  lines.ParamByName("cMonthyear")->SetAsString(c.ReportMonth);
  FollowKeyedLines(main, lines, workTable);
  // The main query may have been opened before the handler was set, and then its first row has had
  // no filter. Calling the handler once gives that row its own lines; an empty result has no
  // record to read.
  if (main.Active() && !main.IsEmpty()) main.AfterScroll(main);
}

}  // namespace lumen
