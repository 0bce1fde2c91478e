#include "payroll/monthprocess.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/workqueries.h"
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

std::string Counted(int32_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// FindKey on the table's active index by its first key field, tried first as
// one step on from the record shown: the walk meets the pay rows and their
// employees in key order most of the time, and a step costs less than a
// search from the root. A step that misses falls back to the search; when
// that fails too, the record shown before the step is found again, which is
// where a failed FindKey leaves the table.
bool StepOrFindKey(tolvan::TTOLVANTable& table, int32_t key) {
  if (table.State() != tolvan::dsBrowse || table.IsEmpty() || table.Eof())
    return table.FindKey({tolvan::TVariant(key)});
  tolvan::TField& keyField = *table.GetIndexField(0);
  const int32_t before = IntegerOf(keyField);
  table.Next();
  if (table.Eof()) return table.FindKey({tolvan::TVariant(key)});
  if (IntegerOf(keyField) == key) return true;
  if (table.FindKey({tolvan::TVariant(key)})) return true;
  table.FindKey({tolvan::TVariant(before)});
  return false;
}

}  // namespace

TProcessMonth ProcessMonthOf(const std::string& monthyear) {
  const bool digits =
      monthyear.size() == 6 && monthyear.find_first_not_of("0123456789") == std::string::npos;
  const int32_t year = digits ? std::stoi(monthyear.substr(0, 4)) : 0;
  const int32_t month = digits ? std::stoi(monthyear.substr(4, 2)) : 0;
  if (year < 1 || month < 1 || month > 12)
    tolvan::DatabaseError("Invalid payroll month '" + monthyear + "'");
  TProcessMonth result;
  result.monthyear = monthyear;
  result.monthStart = EncodeDate(year, month, 1);
  result.monthEnd = LastDayOfMonth(result.monthStart);
  result.previousMonthEnd = result.monthStart - 1;
  result.daysInMonth = DayOfDate(result.monthEnd);
  return result;
}

TRowFate RowFate(const TEntitlementFacts& facts, const TProcessMonth& month) {
  if (!facts.found || facts.omitted || (facts.left != 0 && facts.left <= month.previousMonthEnd) ||
      facts.joined > month.monthEnd)
    return TRowFate::Remove;
  if (facts.branch > 0) return TRowFate::Keep;
  return TRowFate::Compute;
}

TMonthProcess::TMonthProcess(tolvan::TTOLVANDatabase& data, const TPayTables& tables,
                             int32_t rowsPerCommit)
    : Data_(data), Tables_(tables), RowsPerCommit_(std::max(rowsPerCommit, int32_t{1})) {}

void TMonthProcess::MarkNeedToProcess() {
  Data_.Execute(kSqlMarkNeedToProcess);
  Tables_.prefer.Refresh();
}

TMonthProcessResult TMonthProcess::Run(TDateTime unpaidFrom, TDateTime unpaidTo,
                                       const TRowCalculation& calculate,
                                       const TProcessProgress& progress) {
  TMonthProcessResult result;
  if (unpaidFrom > unpaidTo) {
    result.message = "Starting date must be earlier than or equal to the ending date";
    return result;
  }
  if (!Tables_.payin.Active()) Tables_.payin.Open();
  TPayrollRunLock lock(Tables_.payin);
  if (!lock.Held()) {
    result.message = kPayrollBusyMessage;
    return result;
  }
  // The open rows of the earliest open month, read before any row changes.
  std::string monthyear;
  std::vector<int32_t> records;
  {
    tolvan::TTOLVANQuery rows;
    rows.SetSessionName(Data_.SessionName());
    rows.SetDatabaseName(Data_.DatabaseName());
    rows.SetSQLText(kSqlOpenPayRowsByMonth);
    rows.Open();
    if (!rows.Eof()) monthyear = rows.FieldByName("monthyear")->AsString();
    for (; !rows.Eof() && rows.FieldByName("monthyear")->AsString() == monthyear; rows.Next())
      records.push_back(IntegerOf(rows, "record"));
    rows.Close();
  }
  if (records.empty()) {
    result.message = "There is no open payroll to process";
    return result;
  }
  const TProcessMonth month = ProcessMonthOf(monthyear);

  // Marked first: a run that stops leaves the payroll to be processed again.
  MarkNeedToProcess();
  tolvan::TTOLVANTable& payin = Tables_.payin;
  tolvan::TTOLVANTable& employees = Tables_.empdataRef;
  const int32_t current = payin.Active() && !payin.Eof() ? IntegerOf(payin, "record") : 0;
  const std::string payinIndex = payin.IndexName();
  const std::string employeeIndex = employees.IndexName();
  const auto restore = [&] {
    payin.SetIndexName(payinIndex);
    employees.SetIndexName(employeeIndex);
    payin.Refresh();
    if (current == 0 || !payin.Locate("record", tolvan::TVariant(current), {})) payin.First();
  };
  payin.SetIndexName("");
  employees.SetIndexName("");
  payin.Refresh();
  employees.Refresh();

  // Rows are written in transactions of RowsPerCommit_ rows: one journal and
  // one flush per group instead of per row. A group is committed before a
  // row's calculation error is reported, so the rows before it keep their
  // new values; a failing write takes back only its own group.
  const std::vector<std::string> written{"payin", "payin2"};
  int32_t inGroup = 0;
  const auto commitGroup = [&] {
    if (Data_.GetInTransaction()) Data_.Commit(true);
    inGroup = 0;
  };
  const int32_t maximum = static_cast<int32_t>(records.size());
  int32_t position = 0;
  for (const int32_t record : records) {
    ++position;
    if (!StepOrFindKey(payin, record)) continue;  // removed meanwhile
    TEntitlementFacts facts;
    facts.found = StepOrFindKey(employees, IntegerOf(payin, "erecno"));
    const std::string eno = facts.found ? employees.FieldByName("eno")->AsString() : "";
    if (progress) progress(position, maximum, "Processing " + eno + "... ");
    if (facts.found) {
      facts.omitted = FlagOf(employees, "eomit");
      facts.branch = IntegerOf(employees, "brrecno");
      facts.joined = DateOf(employees, "ejoin");
      facts.left = DateOf(employees, "eleft");
    }
    const TRowFate fate = RowFate(facts, month);
    if (fate == TRowFate::Keep) continue;
    bool writing = false;
    try {
      if (!Data_.GetInTransaction()) Data_.StartTransaction(&written);
      if (fate == TRowFate::Remove) {
        writing = true;
        RemoveRow(record);
        ++result.deleted;
      } else {
        ComputeRow(record, month, calculate, writing);
        ++result.processed;
      }
      if (++inGroup >= RowsPerCommit_) commitGroup();
    } catch (const std::exception& error) {
      try {
        if (payin.State() != tolvan::dsBrowse) payin.Cancel();
        if (writing) {
          Data_.Rollback();
        } else {
          commitGroup();
        }
      } catch (const std::exception&) {
        // The error that stopped the run is the one to report.
        TakeBackOpenGroup();
      }
      try {
        restore();
      } catch (const std::exception&) {
        // The error that stopped the run is the one to report.
      }
      throw EProcessingStopped("Processing stopped at employee " +
                               (eno.empty() ? std::to_string(record) : eno) + ": " + error.what());
    }
  }
  try {
    commitGroup();
  } catch (...) {
    TakeBackOpenGroup();
    try {
      restore();
    } catch (const std::exception&) {
      // The error of the commit is the one to report.
    }
    throw;
  }
  restore();
  tolvan::TDataSet& prefer = Tables_.prefer;
  prefer.Refresh();
  prefer.Edit();
  prefer.FieldByName("needtoproc")->SetAsBoolean(false);
  prefer.FieldByName("uplvedate1")->SetAsDateTime(unpaidFrom);
  prefer.FieldByName("uplvedate2")->SetAsDateTime(unpaidTo);
  prefer.FieldByName("procdonedate")->SetAsDateTime(Environment().Now());
  try {
    if (auto* table = dynamic_cast<tolvan::TTOLVANTable*>(&prefer)) {
      PostAndFlush(*table);
    } else {
      prefer.Post();
    }
  } catch (...) {
    // A failed post leaves the edit open with its record lock: a rerun
    // must find the record free.
    try {
      if (prefer.State() != tolvan::dsBrowse) prefer.Cancel();
    } catch (const std::exception&) {
      // The error of the post is the one to report.
    }
    throw;
  }
  result.done = true;
  result.warning = OlderEmployeesWarning();
  result.message = "Processing completed. " + Counted(result.processed, "employee") +
                   " processed and " + Counted(result.deleted, "employee") + " deleted.";
  return result;
}

std::string TMonthProcess::OlderEmployeesWarning() {
  // The rates do not change by age by themselves: the clerk decides.
  tolvan::TTOLVANQuery rows;
  rows.SetSessionName(Data_.SessionName());
  rows.SetDatabaseName(Data_.DatabaseName());
  rows.SetSQLText(kSqlOlderEmployeesToCheck);
  rows.Open();
  std::string list;
  for (; !rows.Eof(); rows.Next())
    list += (list.empty() ? "" : ", ") + rows.FieldByName("eno")->AsString();
  rows.Close();
  return list.empty() ? "" : kOlderEmployeesText + list;
}

void TMonthProcess::TakeBackOpenGroup() {
  try {
    if (Data_.GetInTransaction()) Data_.Rollback();
  } catch (const std::exception&) {
    // Nothing more can be done here; the caller reports its own error.
  }
}

void TMonthProcess::RemoveRow(int32_t record) {
  // The row's other-income lines go with it: left behind they would block
  // the deletion of their income types.
  Data_.Execute(DeletePayLinesSql(record));
  Data_.Execute(DeletePayRowSql(record));
  Tables_.payin.Refresh();
}

void TMonthProcess::ComputeRow(int32_t record, const TProcessMonth& month,
                               const TRowCalculation& calculate, bool& writing) {
  tolvan::TTOLVANTable& payin = Tables_.payin;
  if (IntegerOf(payin, "record") != record)
    tolvan::DatabaseError("Pay record " + std::to_string(record) + " not found");
  payin.Edit();
  calculate(month, Tables_);
  writing = true;
  payin.Post();
}

}  // namespace lumen
