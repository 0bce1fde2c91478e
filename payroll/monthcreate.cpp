#include "payroll/monthcreate.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <vector>

#include "core/globals.h"
#include "core/moneymath.h"
#include "core/payrecordrow.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/fieldvalues.h"
#include "payroll/monthprocess.h"
#include "payroll/runlock.h"
#include "payroll/statements.h"

namespace lumen {

namespace {

using tolvan::Currency;

// A query on the database of `data`, closed when it goes.
class TLocalQuery {
 public:
  TLocalQuery(tolvan::TTOLVANDatabase& data, const std::string& sql) {
    Query.SetSessionName(data.SessionName());
    Query.SetDatabaseName(data.DatabaseName());
    Query.SetSQLText(sql);
    Query.Open();
  }
  ~TLocalQuery() {
    try {
      Query.Close();
    } catch (const std::exception&) {
      // The error that ends the run is the one to report.
    }
  }
  TLocalQuery(const TLocalQuery&) = delete;
  TLocalQuery& operator=(const TLocalQuery&) = delete;
  tolvan::TTOLVANQuery Query;
};

// The sums of a leave column over a period, per employee, of one type of
// leave row: read in one statement before the rows are made, instead of one
// statement (and its result table) per employee.
std::unordered_map<int32_t, Currency> LeaveSums(tolvan::TTOLVANDatabase& data, TDateTime from,
                                                TDateTime to, const char* trantype,
                                                const char* column) {
  TLocalQuery sums(data, LeaveSumsSql(from, to, trantype));
  std::unordered_map<int32_t, Currency> byEmployee;
  for (; !sums.Query.Eof(); sums.Query.Next())
    byEmployee[IntegerOf(sums.Query, "erecno")] = MoneyOf(sums.Query, column);
  return byEmployee;
}

Currency SumOf(const std::unordered_map<int32_t, Currency>& sums, int32_t erecno) {
  const auto found = sums.find(erecno);
  return found == sums.end() ? Currency() : found->second;
}

// The loan instalment of the month: the monthly instalment, at most the
// balance, once the loan has started.
Currency LoanInstalment(Currency amount, Currency repaid, int32_t startYearMonth, Currency monthly,
                        int32_t yearMonth) {
  const Currency balance = amount - repaid;
  if (startYearMonth > yearMonth || balance <= Currency()) return {};
  return std::min(monthly, balance);
}

// The CP38 deduction: the last amount in the month of its last date
// (whatever day of the month that is), none after that month.
Currency Cp38Deduction(Currency cp38, const tolvan::TField& lastDate,
                       const tolvan::TField& lastAmount, TDateTime monthStart, TDateTime monthEnd) {
  if (cp38 <= Currency()) return cp38;
  const TDateTime last = DateOf(lastDate);
  if (last >= monthStart && last <= monthEnd) return ReadMoney(lastAmount);
  if (last < monthStart) return {};
  return cp38;
}

std::string CompletionMessage(int32_t created) {
  return "Processing completed. " + std::to_string(created) + " record" +
         (created == 1 ? "" : "s") + " created.";
}

}  // namespace

TMonthCreate::TMonthCreate(tolvan::TTOLVANDatabase& data, const TPayTables& tables,
                           tolvan::TTOLVANTable& employees)
    : Data_(data), Tables_(tables), Employees_(employees) {}

bool TMonthCreate::MonthArchived(const std::string& monthyear) {
  TLocalQuery found(Data_, MonthArchivedSql(monthyear));
  return !found.Query.Eof();
}

std::string TMonthCreate::CheckYearMonth(int32_t yearMonth) {
  yearMonth = NormalizeYearMonth(yearMonth);
  if (MonthArchived(std::to_string(yearMonth)))
    return "Year/month selected has already been archived";
  const TDateTime date = Globals().gPayrollDate;
  if (yearMonth != YearOfDate(date) * 100 + MonthOfDate(date))
    return "The year/month is not the same as the processing date's year/month";
  return {};
}

TMonthCreateResult TMonthCreate::Run(const TMonthCreateRequest& request,
                                     const TCreateProgress& progress) {
  TMonthCreateResult result;
  const int32_t month = request.yearMonth % 100;
  if (request.yearMonth < 100001 || request.yearMonth > 999912 || month < 1 || month > 12) {
    result.message = "Invalid year/month " + std::to_string(request.yearMonth);
    return result;
  }
  if (request.unpaidFrom > request.unpaidTo) {
    result.message = "Starting date must be earlier than or equal to the ending date";
    return result;
  }
  const std::string monthyear = std::to_string(request.yearMonth);
  if (!Tables_.payin.Active()) Tables_.payin.Open();
  TPayrollRunLock lock(Tables_.payin);
  if (!lock.Held()) {
    result.message = kPayrollBusyMessage;
    return result;
  }
  if (MonthArchived(monthyear)) {
    result.message = "Payroll for year/month already archived";
    return result;
  }

  TGlobals& g = Globals();
  const TDateTime savedDate = g.gPayrollDate;
  g.gPayrollDate = ProcessMonthOf(monthyear).monthEnd;
  const std::vector<std::string> tables{"payin", "payin2", "prefer"};
  Data_.Open();
  Data_.StartTransaction(&tables);
  try {
    RemoveOpenPayroll();
    CreateRows(request, monthyear, progress, result);
    tolvan::TDataSet& prefer = Tables_.prefer;
    prefer.Refresh();
    prefer.Edit();
    prefer.FieldByName("uplvedate1")->SetAsDateTime(request.unpaidFrom);
    prefer.FieldByName("uplvedate2")->SetAsDateTime(request.unpaidTo);
    // The new rows are not processed yet.
    if (result.created > 0) prefer.FieldByName("needtoproc")->SetAsBoolean(true);
    prefer.Post();
    Data_.Commit(true);
  } catch (...) {
    g.gPayrollDate = savedDate;
    try {
      if (Tables_.payin.State() != tolvan::dsBrowse) Tables_.payin.Cancel();
      if (Tables_.prefer.State() != tolvan::dsBrowse) Tables_.prefer.Cancel();
      Data_.Rollback();
      Tables_.payin.Refresh();
      Tables_.prefer.Refresh();
    } catch (const std::exception&) {
      // The error that ended the run is the one to report.
    }
    throw;
  }
  Tables_.payin.Refresh();
  g.gReprocessMode = false;
  result.done = true;
  result.message = CompletionMessage(result.created);
  return result;
}

void TMonthCreate::RemoveOpenPayroll() {
  // Other-income lines go with their rows: left behind they would block
  // the deletion of their income types.
  std::vector<int32_t> open;
  {
    TLocalQuery rows(Data_, kSqlOpenPayRows);
    for (; !rows.Query.Eof(); rows.Query.Next()) open.push_back(IntegerOf(rows.Query, "record"));
  }
  if (!open.empty()) {
    // One statement made once and run per row, as the rows come.
    tolvan::TTOLVANQuery lines;
    lines.SetSessionName(Data_.SessionName());
    lines.SetDatabaseName(Data_.DatabaseName());
    lines.SetSQLText(kSqlDeletePayLines);
    lines.Prepare();
    tolvan::TTOLVANParam& record = *lines.ParamByName("nPayinrecno");
    for (int32_t row : open) {
      record.SetAsInteger(row);
      lines.ExecSQL();
    }
  }
  Data_.Execute(kSqlDeleteOpenPayRows);
}

struct TMonthCreate::TRowFields {
  TRowFields(const TPayTables& tables, const tolvan::TDataSet& employee)
      : payinRow(tables),
        employeePay(employee),
        eno(Field(employee, "eno")),
        eomit(Field(employee, "eomit")),
        brrecno(Field(employee, "brrecno")),
        ejoin(Field(employee, "ejoin")),
        eleft(Field(employee, "eleft")),
        record(Field(employee, "record")),
        eloanamt(Field(employee, "eloanamt")),
        eloanrepaid(Field(employee, "eloanrepaid")),
        eloanyearmonth(Field(employee, "eloanyearmonth")),
        eloanmonth(Field(employee, "eloanmonth")),
        cp38(Field(employee, "cp38")),
        cp38lastdate(Field(employee, "cp38lastdate")),
        cp38lastamt(Field(employee, "cp38lastamt")),
        loanrepay(payinRow.MoneyField("loanrepay")),
        advance(payinRow.MoneyField("advance")),
        unpaidday(payinRow.MoneyField("unpaidday")),
        basic(payinRow.MoneyField("basic")),
        unpaid(payinRow.MoneyField("unpaid")),
        payinCp38(payinRow.MoneyField("cp38")),
        uplvebymonth(Field(tables.prefer, "uplvebymonth")) {}
  static tolvan::TField& Field(const tolvan::TDataSet& data, const char* name) {
    return *data.FieldByName(name);
  }

  TPayinRowMaker payinRow;
  TEmployeePayReader employeePay;
  // empdata.
  const tolvan::TField &eno, &eomit, &brrecno, &ejoin, &eleft, &record, &eloanamt, &eloanrepaid,
      &eloanyearmonth, &eloanmonth, &cp38, &cp38lastdate, &cp38lastamt;
  // payin.
  const TPayinRowMaker::TMoneyId loanrepay, advance, unpaidday, basic, unpaid, payinCp38;
  // prefer.
  const tolvan::TField& uplvebymonth;
};

void TMonthCreate::CreateRows(const TMonthCreateRequest& request, const std::string& monthyear,
                              const TCreateProgress& progress, TMonthCreateResult& result) {
  const TProcessMonth month = ProcessMonthOf(monthyear);
  tolvan::TTOLVANTable& payin = Tables_.payin;
  payin.Refresh();
  Employees_.Refresh();
  const int32_t maximum = Employees_.RecordCount();
  const auto unpaidDays = LeaveSums(Data_, request.unpaidFrom, request.unpaidTo, "UP", "nDays");
  const auto advances = LeaveSums(Data_, month.monthStart, month.monthEnd, "AV", "nAmount");
  TRowFields fields(Tables_, Employees_);
  int32_t position = 0;
  for (Employees_.First(); !Employees_.Eof(); Employees_.Next()) {
    ++position;
    if (progress) progress(position, maximum, "Creating number " + fields.eno.AsString() + " ... ");
    // Employed for a day of the month, not omitted, not of a branch: the
    // rows processing would compute.
    TEntitlementFacts facts;
    facts.found = true;
    facts.omitted = FlagOf(fields.eomit);
    facts.branch = IntegerOf(fields.brrecno);
    facts.joined = DateOf(fields.ejoin);
    facts.left = DateOf(fields.eleft);
    if (RowFate(facts, month) != TRowFate::Compute) continue;
    const int32_t erecno = IntegerOf(fields.record);
    FillRow(fields, request, monthyear, month.monthStart, month.monthEnd, SumOf(unpaidDays, erecno),
            SumOf(advances, erecno));
    ++result.created;
  }
}

void TMonthCreate::FillRow(TRowFields& fields, const TMonthCreateRequest& request,
                           const std::string& monthyear, TDateTime monthStart, TDateTime monthEnd,
                           Currency unpaidDays, Currency advance) {
  TRowFields& f = fields;
  // Basic, allowance and unit amount come prorated to the month, from the
  // employee row the walk stands on.
  f.payinRow.Fill(monthyear, f.employeePay.Record(), f.employeePay.Read(), false, true, false);
  TPayinRowMaker& row = f.payinRow;
  row.SetMoney(f.loanrepay, LoanInstalment(ReadMoney(f.eloanamt), ReadMoney(f.eloanrepaid),
                                           IntegerOf(f.eloanyearmonth), ReadMoney(f.eloanmonth),
                                           request.yearMonth));
  row.SetMoney(f.advance, advance);
  row.SetMoney(f.unpaidday, unpaidDays);

  const Currency basic = row.Money(f.basic);
  constexpr TRounding kR2 = TRounding::HalfAwayFromZero;
  Currency unpaid;
  if (FlagOf(f.uplvebymonth)) {
    const int32_t days = DayOfDate(monthEnd);
    unpaid = MulDiv(unpaidDays, Div(basic, days, 2, kR2), 1, 2, kR2);
  } else {
    unpaid = MulDiv(Div(basic, 26, 2, kR2), unpaidDays, 1, 2, kR2);
  }
  row.SetMoney(f.unpaid, unpaid);
  row.SetMoney(f.payinCp38, Cp38Deduction(ReadMoney(f.cp38), f.cp38lastdate, f.cp38lastamt,
                                          monthStart, monthEnd));
  // The totals follow the deductions just written, so the new row's net pay
  // is already right before processing.
  row.WriteTotals(row.Totals());
  Tables_.payin.Post();
}

}  // namespace lumen
