#include "payroll/payrollrun.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/datamodu.h"
#include "core/datatemp.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "core/payrecord.h"
#include "core/texthelpers.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/fieldvalues.h"
#include "payroll/runlock.h"
#include "payroll/statements.h"

namespace lumen {

namespace {

using tolvan::Currency;

tolvan::TTOLVANDatabase& DataDatabase() {
  if (dtaTemp == nullptr) tolvan::DatabaseError("The database module is not created");
  return dtaTemp->dbaData;
}

std::string Counted(int32_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The run lock on tblPayin, refusing with the busy message.

TRunResult Refused(const std::string& message) {
  TRunResult result;
  result.message = message;
  return result;
}

// Rows of a query's result read whole before anything changes.
struct TPayRow {
  int32_t erecno = 0;
  Currency loanrepay;
  bool booked = false;  // archived and booked by month-end
};

std::vector<TPayRow> LoanRows(tolvan::TTOLVANDatabase& data, const std::string& sql) {
  tolvan::TTOLVANQuery rows;
  rows.SetSessionName(data.SessionName());
  rows.SetDatabaseName(data.DatabaseName());
  rows.SetSQLText(sql);
  rows.Open();
  tolvan::TField* booked = rows.FindField("noformula");
  std::vector<TPayRow> result;
  for (; !rows.Eof(); rows.Next()) {
    result.push_back({IntegerOf(rows, "erecno"), MoneyOf(rows, "loanrepay"),
                      booked != nullptr && FlagOf(*booked)});
  }
  rows.Close();
  return result;
}

// The instalments month-end booked for an archived month: those of the rows
// it marked. Rows added to the archive by hand were never booked. A month
// archived before rows were marked has no mark at all: all its rows were
// booked then.
std::vector<TPayRow> BookedRows(std::vector<TPayRow> rows) {
  const bool marked =
      std::any_of(rows.begin(), rows.end(), [](const TPayRow& row) { return row.booked; });
  if (marked) std::erase_if(rows, [](const TPayRow& row) { return !row.booked; });
  return rows;
}

std::string FirstValue(tolvan::TTOLVANDatabase& data, const std::string& sql) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName(data.SessionName());
  query.SetDatabaseName(data.DatabaseName());
  query.SetSQLText(sql);
  query.Open();
  const tolvan::TField* field = query.Eof() ? nullptr : query.Fields()[0];
  std::string value = field == nullptr || field->IsNull() ? std::string() : field->AsString();
  query.Close();
  return value;
}

int32_t CountOf(tolvan::TTOLVANDatabase& data, const std::string& sql) {
  const std::string count = FirstValue(data, sql);
  return count.empty() ? 0 : std::stoi(count);
}

// Adds `sign` times each row's instalment to its head-office employee's
// repaid amount and count (a count never below 0), through `employees`,
// whose index is put back.
void BookInstalments(tolvan::TTOLVANTable& employees, const std::vector<TPayRow>& rows, int sign,
                     TRunProgress& progress) {
  const std::string index = employees.IndexName();
  employees.SetIndexName("");
  try {
    const int32_t maximum = static_cast<int32_t>(rows.size());
    int32_t position = 0;
    for (const TPayRow& row : rows) {
      progress.Position(++position, maximum);
      if (row.loanrepay <= Currency()) continue;
      if (!employees.FindKey({tolvan::TVariant(row.erecno)})) continue;
      if (IntegerOf(employees, "brrecno") >= 1) continue;
      employees.Edit();
      const Currency repaid = MoneyOf(employees, "eloanrepaid");
      const int32_t count = IntegerOf(employees, "eloanrepaidcnt");
      // Taking back never leaves less than nothing repaid.
      employees.FieldByName("eloanrepaid")
          ->SetAsCurrency(sign > 0 ? repaid + row.loanrepay
                                   : std::max(Currency(), repaid - row.loanrepay));
      employees.FieldByName("eloanrepaidcnt")->SetAsInteger(std::max(0, count + sign));
      employees.Post();
    }
  } catch (...) {
    if (employees.State() != tolvan::dsBrowse) employees.Cancel();
    employees.SetIndexName(index);
    throw;
  }
  employees.SetIndexName(index);
}

// Runs `body` in one transaction over `tables`; an error rolls it back, the
// components' pending changes cancelled, and passes on.
template <class Body>
void InTransaction(tolvan::TTOLVANDatabase& data, const std::vector<std::string>& tables,
                   tolvan::TTOLVANTable& employees, Body body) {
  data.Open();
  data.StartTransaction(&tables);
  try {
    body();
    data.Commit(true);
  } catch (...) {
    try {
      data.Rollback();
      employees.Refresh();
    } catch (const std::exception&) {
      // The error that ended the run is the one to report.
    }
    throw;
  }
}

// The program's tblPayin and tblPrefer refreshed after a run (when open),
// tblPayin back on the row it stood on (the first row when that one is
// gone): the forms that browse them show what the run did.
class TModuleRefresh {
 public:
  TModuleRefresh() {
    if (dtaMod == nullptr || !dtaMod->tblPayin.Active()) return;
    Payin_ = &dtaMod->tblPayin;
    if (!Payin_->IsEmpty()) Record_ = IntegerOf(*Payin_, "record");
  }
  ~TModuleRefresh() {
    try {
      if (dtaMod != nullptr && dtaMod->tblPrefer.Active()) dtaMod->tblPrefer.Refresh();
      if (Payin_ == nullptr || !Payin_->Active()) return;
      Payin_->Refresh();
      if (Record_ == 0 || !Payin_->Locate("record", tolvan::TVariant(Record_), {})) Payin_->First();
    } catch (const std::exception&) {
      // Only the position is lost.
    }
  }
  TModuleRefresh(const TModuleRefresh&) = delete;
  TModuleRefresh& operator=(const TModuleRefresh&) = delete;

 private:
  tolvan::TTOLVANTable* Payin_ = nullptr;
  int32_t Record_ = 0;
};

}  // namespace

void TRunProgress::Status(const std::string& text) { Feedback().ShowProgress(text); }
void TRunProgress::Position(int32_t, int32_t) {}

struct TPayrollRun::TOwnTables {
  tolvan::TTOLVANTable payin, empdataRef, employees, prefer;
};

TPayrollRun::TPayrollRun(TRunProgress* progress)
    : Progress_(progress != nullptr ? progress : &DefaultProgress_), Data_(DataDatabase()) {}

TPayrollRun::~TPayrollRun() = default;

TPayrollRun::TOwnTables& TPayrollRun::Own() {
  if (Own_) return *Own_;
  auto own = std::make_unique<TOwnTables>();
  const std::pair<tolvan::TTOLVANTable*, const char*> tables[] = {{&own->payin, "payin"},
                                                                  {&own->empdataRef, "empdata"},
                                                                  {&own->employees, "empdata"},
                                                                  {&own->prefer, "prefer"}};
  for (const auto& [table, name] : tables) {
    table->SetSessionName(Data_.SessionName());
    table->SetDatabaseName(Data_.DatabaseName());
    table->SetTableName(name);
    table->Open();
  }
  own->employees.SetIndexName("eno");  // walked in employee number order
  Own_ = std::move(own);
  return *Own_;
}

TPayTables TPayrollRun::Tables() {
  TOwnTables& own = Own();
  return {own.payin, own.empdataRef, own.prefer};
}

int32_t TPayrollRun::Execute(const std::string& sql) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName(Data_.SessionName());
  query.SetDatabaseName(Data_.DatabaseName());
  query.OnQueryProgress = [this](tolvan::TTOLVANQuery&, uint16_t percent, bool&) {
    Progress().Percent(percent);
  };
  Progress().Percent(0);
  const int32_t rows = Data_.Execute(sql, nullptr, &query);
  Progress().Percent(100);
  return rows;
}

TProcessProgress TPayrollRun::RowProgress() {
  return [this](int32_t at, int32_t maximum, const std::string& text) {
    Progress().Status(text);
    Progress().Position(at, maximum);
  };
}

std::string TPayrollRun::CheckCreateMonth(int32_t yearMonth) {
  return TMonthCreate(Data_, Tables(), Own().employees).CheckYearMonth(yearMonth);
}

TRunResult TPayrollRun::Create(const TMonthCreateRequest& request) {
  TPayrollRunLock lock(Own().payin);
  if (!lock.Held()) return Refused(kPayrollBusyMessage);
  TModuleRefresh refresh;
  TMonthCreate create(Data_, Tables(), Own().employees);
  const TMonthCreateResult created = create.Run(request, RowProgress());
  TRunResult result;
  result.done = created.done;
  result.message = created.message;
  result.count = created.created;
  if (result.done) {
    Globals().gReprocessMode = false;
    Globals().gRefreshPayrollPanel = true;
  }
  return result;
}

TRunResult TPayrollRun::Process(TDateTime unpaidFrom, TDateTime unpaidTo,
                                const TRowCalculationFactory& makeCalculation, bool reprocess) {
  TPayrollRunLock lock(Own().payin);
  if (!lock.Held()) return Refused(kPayrollBusyMessage);
  TModuleRefresh refresh;
  TMonthProcess process(Data_, Tables());
  const TMonthProcessResult processed = process.Run(
      unpaidFrom, unpaidTo, makeCalculation(Data_, Tables(), unpaidFrom, unpaidTo), RowProgress());
  TRunResult result;
  result.done = processed.done;
  result.message = processed.message;
  result.count = processed.processed;
  result.deleted = processed.deleted;
  result.warning = processed.warning;
  if (result.done) {
    Globals().gReprocessMode = reprocess;
    Globals().gRefreshPayrollPanel = true;
  }
  return result;
}

TRunResult TPayrollRun::MonthEnd() {
  TPayrollRunLock lock(Own().payin);
  if (!lock.Held()) return Refused(kPayrollBusyMessage);
  TModuleRefresh refresh;
  Progress().Status("Preparing files ...");
  if (CountOf(Data_, kSqlOpenPayRowCount) < 1)
    return Refused("There is no open payroll to archive");
  TRunResult result;
  // The instalments are booked exactly when their rows are archived: a
  // failure leaves neither, so a second month-end never books twice. The
  // rows are read inside, so a row another workstation adds meanwhile is
  // either booked and archived or left open.
  InTransaction(Data_, {"payin", "empdata"}, Own().empdataRef, [&] {
    Progress().Status("Updating loan repaid amounts ...");
    BookInstalments(Own().empdataRef, LoanRows(Data_, kSqlOpenLoanInstalments), +1, Progress());
    Progress().Status("Processing ... ");
    result.count = Execute(kSqlArchiveOpenPayroll);
  });
  // The dashboard's open payroll panel shows the change.
  Globals().gRefreshPayrollPanel = true;
  result.done = true;
  result.message = "Processing completed";
  return result;
}

TPayrollRun::TUnarchiveCheck TPayrollRun::CheckUnarchive() {
  TUnarchiveCheck check;
  if (CountOf(Data_, kSqlOpenPayRowCount) > 0) {
    check.refusal = "Cannot un-archive payroll data when open payroll is present";
    return check;
  }
  check.monthyear = FirstValue(Data_, kSqlLastArchivedMonth);
  if (check.monthyear.empty()) check.refusal = "No archived payroll available";
  return check;
}

TRunResult TPayrollRun::Unarchive(const std::string& monthyear) {
  TPayrollRunLock lock(Own().payin);
  if (!lock.Held()) return Refused(kPayrollBusyMessage);
  // Checked again under the lock: another workstation may have created or
  // archived a month since the question was asked.
  const TUnarchiveCheck check = CheckUnarchive();
  if (!check.refusal.empty()) return Refused(check.refusal);
  if (check.monthyear != monthyear) return Refused("No archived payroll available");
  TModuleRefresh refresh;
  TRunResult result;
  // Archiving booked each instalment; taking the month back takes them back,
  // or processing would charge the next one and archiving book it again.
  InTransaction(Data_, {"payin", "empdata"}, Own().empdataRef, [&] {
    Progress().Status("Processing ... ");
    BookInstalments(Own().empdataRef,
                    BookedRows(LoanRows(Data_, ArchivedLoanInstalmentsSql(monthyear))), -1,
                    Progress());
    result.count = Execute(UnarchiveMonthSql(monthyear));
  });
  // The dashboard's open payroll panel shows the change.
  Globals().gRefreshPayrollPanel = true;
  result.done = true;
  result.message = std::to_string(result.count) + " record" + (result.count == 1 ? "" : "s") +
                   " were successfully unarchived";
  return result;
}

std::string TPayrollRun::CheckClear(const TClearRequest& request) {
  const int32_t count =
      CountOf(Data_, PayRowCountOfMonthsSql(request.fromYearMonth, request.toYearMonth));
  return count < 1 ? kNoRecordsInRangeMessage : std::string();
}

TRunResult TPayrollRun::Clear(const TClearRequest& request) {
  TPayrollRunLock lock(Own().payin);
  if (!lock.Held()) return Refused(kPayrollBusyMessage);
  if (request.fromYearMonth > request.toYearMonth)
    return Refused("Ending year/month must be later than or equal to the starting year/month");
  const std::string refusal = CheckClear(request);
  if (!refusal.empty()) return Refused(refusal);
  TModuleRefresh refresh;
  const TProcessMonth first = ProcessMonthOf(std::to_string(request.fromYearMonth));
  const TProcessMonth last = ProcessMonthOf(std::to_string(request.toYearMonth));
  if (request.advances) {
    Progress().Status("Clearing Advance Data ... ");
    Execute(DeleteAdvancesSql(first.monthStart, last.monthEnd));
  }
  if (request.leave) {
    Progress().Status("Clearing Leave Data ... ");
    Execute(DeleteLeaveSql(first.monthStart, last.monthEnd));
  }
  if (request.claims) {
    Progress().Status("Clearing Claims Data ... ");
    Execute(DeleteClaimsSql(first.monthStart, last.monthEnd));
  }
  Progress().Status("Recomputing Leave ... ");
  RecalcLeaveEntitlement();
  // The pay records go last: while any is left, running the clearing again
  // passes its check and finishes what a stopped run left.
  Progress().Status("Processing ... ");
  Execute(DeletePayLinesOfMonthsSql(first.monthyear, last.monthyear));
  TRunResult result;
  result.count = Execute(DeletePayRowsOfMonthsSql(first.monthyear, last.monthyear));
  // The dashboard's open payroll panel shows the change.
  Globals().gRefreshPayrollPanel = true;
  result.done = true;
  result.message = "Processing completed. " + Counted(result.count, "record") + " deleted.";
  return result;
}

}  // namespace lumen
