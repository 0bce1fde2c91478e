/*
 * Sets up the data behind payslips and the payroll, overtime and advance vouchers. The prepare
 * functions close the query, bind the employee range and the month or day, and leave opening it to
 * the caller. Payslips need more: a finishing step builds a work table of other income, one row
 * per pay record in four columns, and a leave table joining advances with unpaid leave. A scroll
 * handler on the main query then keeps the income row in step with the current pay record. The
 * month's income lines are read through the shared work query.
 */
#include "reports/payslips.h"

#include <memory>
#include <stdexcept>

#include "core/datehelpers.h"
#include "core/feedback.h"
#include "core/texthelpers.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"

namespace lumen {

namespace {

using tolvan::Currency;
using tolvan::TTOLVANQuery;

// The query must already hold a statement with both parameters, so the SQL text is set before this
// is called.
void SetRange(TTOLVANQuery& query, const TReportCriteria& c) {
  query.ParamByName("cEno1")->SetAsString(RangeStart(c.StartNumber));
  query.ParamByName("cEno2")->SetAsString(RangeEnd(c.EndNumber));
}

// Overtime vouchers of the rows with overtime or with the food allowance
// the voucher pays (its foodallow column is the pay row's fooddeduct).
constexpr const char* kOvertimeVoucherSelect =
    "select b.eno, b.ename, b.enewicno, b.eoldicno, a.ot10t, a.ot15t, a.ot20t, a.ot30t, a.ot1d, "
    "a.ot2d, a.ot10tamt, a.ot15tamt, a.ot20tamt, a.ot30tamt, a.ot1damt, a.ot2damt, "
    "ot10tamt+ot15tamt+ot20tamt+ot30tamt+ot1damt+ot2damt as totalot, a.monthyear, a.fooddeduct "
    "as foodallow from payin a, empdata b where a.erecno=b.record and (b.eno>=:cEno1 and "
    "b.eno<=:cEno2) and a.monthyear=:cMonthyear and a.monthend=:lMonthend and "
    "ot10tamt+ot15tamt+ot20tamt+ot30tamt+ot1damt+ot2damt+fooddeduct>0.00 order by eno";

// Picks advances alone, with both dates inclusive. Its five columns are the ones the unpaid-leave
// insert later names in the table saved from this result, so the two lists have to change
// together.
constexpr const char* kLeaveSelect =
    "select b.eno, a.datetaken, a.daystaken, a.amount, a.trantype from leaveadv a, empdata b "
    "where a.erecno=b.record and (a.datetaken>=:dDate1 and a.datetaken<=:dDate2) and "
    "(b.eno>=:cEno1 and b.eno<=:cEno2) and (a.trantype='AV')";

// The report month's first day; an engine error for a month that is not one.
TDateTime FirstDay(const std::string& yyyymm) {
  // Both stay 0 unless the text has six characters that parse: "202405" gives 2024 and 5. A parse
  // failure is swallowed below so that EncodeDate raises the error for the bad month.
  int32_t year = 0, month = 0;
  try {
    if (yyyymm.size() == 6) {
      year = std::stoi(yyyymm.substr(0, 4));
      month = std::stoi(yyyymm.substr(4, 2));
    }
  } catch (const std::exception&) {
  }
  return EncodeDate(year, month, 1);
}

// Both ends belong to the period, since the leave queries compare with >= and <=.
struct TPeriod {
  TDateTime From = 0, To = 0;
};

// The unpaid-leave period the last payroll run of the open month stored.
TPeriod PreferencePeriod() {
  TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText("select uplvedate1, uplvedate2 from prefer");
  query.Open();
  // Fields are looked up only when there is a row; a missing row and an empty date both end in the
  // same message to process the payroll first.
  tolvan::TField* from = query.Eof() ? nullptr : query.FieldByName("uplvedate1");
  tolvan::TField* to = query.Eof() ? nullptr : query.FieldByName("uplvedate2");
  if (!from || !to || from->IsNull() || to->IsNull())
    throw std::runtime_error("Please process the payroll first");
  return {from->AsDateTime(), to->AsDateTime()};
}

// The empty work table of the other-income columns, then a live query on it.
void CreateIncomeTable(TTOLVANQuery& lines, const std::string& table) {
  lines.Close();
  // The payslip scroll handler leaves a filter on this query; it is dropped here so that one from
  // an earlier run can't hide rows of the new table.
  lines.SetFiltered(false);
  lines.SetFilterText("");
  lines.SQL().Clear();
  // The condition on record is there to match no row, so the select creates just the structure;
  // the casts fix the column types as varchar(50) and decimal(12,2).
  lines.SQL().Add(
      "select 0 as payinrecno, cast('' as varchar(50)) as otincname1, cast(0.00 as "
      "decimal(12,2)) as otincamt1, cast('' as varchar(50)) as otincname2, cast(0.00 as "
      "decimal(12,2)) as otincamt2, cast('' as varchar(50)) as otincname3, cast(0.00 as "
      "decimal(12,2)) as otincamt3, cast('' as varchar(50)) as otincname4, cast(0.00 as "
      "decimal(12,2)) as otincamt4 into \"" +
      table + "\" from payin2 where record=-99 ");
  lines.ExecSQL();
  // The filter on the pay record finds its row through this index.
  lines.SQL().SetText("create index payinrecno on \"" + table + "\" (payinrecno)");
  lines.ExecSQL();
  lines.SQL().SetText("select * from \"" + table + "\" ");
  // The result has to be editable, because the rows are appended through this same query.
  lines.SetRequestLive(true);
  lines.Open();
}

void AppendIncomeRow(TTOLVANQuery& lines, int32_t record,
                     const std::vector<TOtherIncomeLine>& found) {
  lines.Append();
  lines.FieldByName("payinrecno")->SetAsInteger(record);
  const std::vector<TOtherIncomeLine> columns = FourColumns(found);
  // Columns without a line get a zero amount while their name is left unset.
  for (size_t n = 0; n < 4; ++n) {
    const std::string k = std::to_string(n + 1);
    if (n < columns.size()) lines.FieldByName("otincname" + k)->SetAsString(columns[n].Name);
    lines.FieldByName("otincamt" + k)
        ->SetAsCurrency(n < columns.size() ? columns[n].Amount : Currency());
  }
  lines.Post();
}

// Walks the other-income lines of every pay record of the month, in record
// order, and appends a row per pay record.
void FillIncomeTable(TTOLVANQuery& lines, const std::string& month) {
  // The order by pay record keeps the lines of one record together, which the grouping below
  // relies on; the left join keeps lines whose income type is not found.
  OpenWorkQuery(
      "select a.*, b.code, b.name from payin2 a left join inctype b on (a.increcno=b.record) "
      "where a.payinrecno in (select record from payin where monthyear=" +
          SqlQuoted(month) + ") order by a.payinrecno, a.record ",
      "MyData");
  TTOLVANQuery& work = gWorkQuery();
  tolvan::TField* record = work.FieldByName("payinrecno");
  tolvan::TField* desc = work.FieldByName("desc");
  tolvan::TField* amount = work.FieldByName("amt");
  std::vector<TOtherIncomeLine> found;
  int32_t current = 0;
  for (work.First(); !work.Eof(); work.Next()) {
    const int32_t now = record->AsInteger();
    // A change of record closes the group: with records 7, 7, 9 the row for 7 is written on
    // reaching 9. The empty check stops a row for record 0 at the start.
    if (!found.empty() && now != current) {
      AppendIncomeRow(lines, current, found);
      found.clear();
    }
    current = now;
    found.push_back({desc->IsNull() ? std::string() : desc->AsString(),
                     amount->IsNull() ? Currency() : amount->AsCurrency()});
  }
  // The last group has no following record to close it. A month without lines writes nothing.
  if (!found.empty()) AppendIncomeRow(lines, current, found);
  work.Close();
}

}  // namespace

// Up to four lines pass unchanged; beyond that the first three stay and the rest are summed into
// the fourth. Amounts 10, 20, 30, 40, 50 become 10, 20, 30, 90, so the total is kept.
std::vector<TOtherIncomeLine> FourColumns(const std::vector<TOtherIncomeLine>& lines) {
  if (lines.size() <= 4) return lines;
  std::vector<TOtherIncomeLine> columns(lines.begin(), lines.begin() + 3);
  TOtherIncomeLine rest{kOtherItems, Currency()};
  for (size_t n = 3; n < lines.size(); ++n) rest.Amount += lines[n].Amount;
  columns.push_back(rest);
  return columns;
}

// Expects the voucher's statement to be in the query already. The archived flag is matched against
// monthend, so a run covers either archived or open pay rows, not both.
void PreparePayrollVoucher(const TReportCriteria& c, bool archived, TTOLVANQuery& query,
                           TRunTexts&) {
  query.Close();
  SetRange(query, c);
  query.ParamByName("cMonthyear")->SetAsString(c.ReportMonth);
  query.ParamByName("lMonthend")->SetAsBoolean(archived);
}

void PrepareOvertimeVoucher(const TReportCriteria& c, bool archived, TTOLVANQuery& query,
                            TRunTexts& texts) {
  texts.ReportName = "printotvr";
  query.Close();
  // Must come before the shared preparation, which binds parameters of this statement.
  query.SetSQLText(kOvertimeVoucherSelect);
  PreparePayrollVoucher(c, archived, query, texts);
}

// The advances of the day; other leave rows of that day (unpaid leave with
// an amount) are no advances.
constexpr const char* kAdvanceVoucherSelect =
    "select b.eno, b.ename, b.enewicno, b.eoldicno, a.amount, a.datetaken from leaveadv a, "
    "empdata b where a.erecno=b.record and (b.eno>=:cEno1 and b.eno<=:cEno2) and "
    "a.datetaken=:dDatetaken and a.amount>0.00 and a.trantype='AV' order by eno";

// Matches the exact day taken and amounts above zero, unlike the payslips, which take a span of
// two months.
void PrepareAdvanceVoucher(const TReportCriteria& c, TTOLVANQuery& query, TRunTexts&) {
  query.Close();
  query.SetSQLText(kAdvanceVoucherSelect);
  SetRange(query, c);
  query.ParamByName("dDatetaken")->SetAsDate(c.DateTaken);
}

void FinishPayslips(const TReportCriteria& c, bool archived, const TPayslipTables& tables,
                    TTOLVANQuery& main, TTOLVANQuery& leave, TTOLVANQuery& lines) {
  IFeedback& feedback = Feedback();
  // Advances of the month before and of the report month.
  const TDateTime first = FirstDay(c.ReportMonth);
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(first, year, month, day);
  // January steps back to December of the previous year: for 202401 the advances run from
  // 2023-12-01 to 2024-01-31.
  const TDateTime before =
      month == 1 ? EncodeDate(year - 1, 12, 1) : EncodeDate(year, month - 1, 1);
  const TDateTime end = LastDayOfMonth(EncodeDate(year, month, 15));
  // Archived payslips use the same two months for unpaid leave; open ones use the stored period,
  // and if there is none this throws before a work table is created.
  const TPeriod unpaid = archived ? TPeriod{before, end} : PreferencePeriod();
  leave.Close();
  leave.SetSQLText(kLeaveSelect);
  SetRange(leave, c);
  leave.ParamByName("dDate1")->SetAsDate(before);
  leave.ParamByName("dDate2")->SetAsDate(end);
  leave.Open();

  CreateIncomeTable(lines, tables.IncomeTable);
  FillIncomeTable(lines, c.ReportMonth);
  // The handler holds a reference to lines, so that query must outlive the scrolling of main. It
  // is set after the table is filled, and the filter is switched off while its text changes. A pay
  // record without other income finds no row.
  main.AfterScroll = [&lines](tolvan::TDataSet& pay) {
    lines.SetFiltered(false);
    lines.SetFilterText("payinrecno=" + std::to_string(pay.FieldByName("record")->AsInteger()));
    lines.SetFiltered(true);
    lines.First();
  };

  feedback.ShowProgress("Saving data ...");
  // Advances are saved first to create the table; unpaid leave is then inserted separately because
  // its period can differ from theirs.
  leave.SaveToTable(tables.Folder, tables.LeaveTable);
  feedback.ShowProgress("Extracting UP data ...");
  leave.Close();
  leave.SQL().Clear();
  leave.SQL().Add("insert into \"" + tables.LeaveTable +
                  "\" (eno, datetaken, daystaken, amount, trantype) ");
  leave.SQL().Add(
      " select b.eno, a.datetaken, a.daystaken, a.amount, a.trantype from leaveadv a, empdata b "
      "where a.erecno=b.record and ");
  leave.SQL().Add(
      " (a.datetaken>=:dDate1 and a.datetaken<=:dDate2) and (b.eno>=:cEno1 and b.eno<=:cEno2) "
      "and (a.trantype='UP')");
  // The statement was replaced, so the range and dates are bound again, this time with the
  // unpaid-leave period.
  SetRange(leave, c);
  leave.ParamByName("dDate1")->SetAsDate(unpaid.From);
  leave.ParamByName("dDate2")->SetAsDate(unpaid.To);
  leave.ExecSQL();
  feedback.ShowProgress("Extracting leave ...");
  // Reads both kinds back as one list by employee and date; trantype still tells AV from UP.
  leave.SetSQLText("select eno, datetaken, daystaken, amount, trantype from \"" +
                   tables.LeaveTable + "\" order by eno, datetaken");
  leave.Open();
}

}  // namespace lumen
