/*
 * Deletes pay records and their lines through TRecordSave and answers callers who ask beforehand
 * whether a removal is allowed. Each removal hands Save one statement plus a callback that runs
 * the second delete, so a failure in either undoes both. Outcome then turns the save's result into
 * the caller's, and RefreshPayin rereads the shared payin cursor whatever the result was. The
 * checks, FindArchivedEmployee and HasBenefitsInKind, only read; the removals don't call them, so
 * the caller must.
 */
#include "payroll/payremoval.h"

#include <exception>

#include "core/environment.h"
#include "core/globals.h"
#include "core/recordsave.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/runlock.h"
#include "payroll/statements.h"

namespace lumen {

using tolvan::TTOLVANQuery;

namespace {

// Runs `sql` with the integer parameter `param` (when named) on `database`;
// answers the rows changed.
int32_t Execute(tolvan::TTOLVANDatabase& database, const std::string& sql,
                const char* param = nullptr, int32_t value = 0) {
  TTOLVANQuery query;
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQLText(sql);
  // RemoveAllOpen passes no parameter name, as its statement takes none; `value` is then ignored.
  if (param != nullptr) query.ParamByName(param)->SetAsInteger(value);
  query.ExecSQL();
  return query.RowsAffected();
}

// Error is copied for each outcome, and Rows is taken as given, so callers must pass 0 themselves
// when nothing was saved.
TRemoveResult Outcome(const TSaveResult& saved, int32_t rows) {
  TRemoveResult result;
  result.Rows = rows;
  result.Error = saved.Error;
  switch (saved.Outcome) {
    case TSaveOutcome::Saved: result.Outcome = TRemoveOutcome::Removed; break;
    case TSaveOutcome::Deleted: result.Outcome = TRemoveOutcome::Gone; break;
    case TSaveOutcome::Failed: result.Outcome = TRemoveOutcome::Failed; break;
  }
  return result;
}

}  // namespace

TArchivedEmployee FindArchivedEmployee(tolvan::TTOLVANDatabase& database, const std::string& eno) {
  TArchivedEmployee employee;
  if (eno.empty()) {
    employee.Message = "Field cannot be blank";
    return employee;
  }
  TTOLVANQuery query;
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQLText(kSqlEmployeeByNumber);
  query.ParamByName("cEno")->SetAsString(eno);
  query.Open();
  if (!query.Eof()) {
    employee.Record = query.FieldByName("record")->AsInteger();
    employee.Name = query.FieldByName("ename")->AsString();
  }
  query.Close();
  // The name decides, not the record number: an employee row with a blank name is refused like an
  // unknown number, though Record is already set. Callers should therefore test Message.
  if (employee.Name.empty()) {
    employee.Message = "Employee number is not valid";
    return employee;
  }
  query.SetSQLText(kSqlArchivedPayOfEmployee);
  query.ParamByName("nErecno")->SetAsInteger(employee.Record);
  query.Open();
  if (query.Eof()) employee.Message = kNoArchivedPayrollText;
  query.Close();
  return employee;
}

// Padding keeps the length constant: a draw of 42 becomes "000042".
std::string DrawConfirmationNumber() { return ZeroPad(Environment().Random(999999), 6); }

bool TPayRemoval::HasBenefitsInKind(int32_t erecno, const std::string& monthyear) {
  TTOLVANQuery query;
  query.SetSessionName(Database_.SessionName());
  query.SetDatabaseName(Database_.DatabaseName());
  query.SetSQLText(kSqlBenefitsOfMonth);
  query.ParamByName("nErecno")->SetAsInteger(erecno);
  query.ParamByName("cMonthyear")->SetAsString(monthyear);
  query.Open();
  // Eof is tested first so that no field is read from an empty result; a row whose record is 0
  // also counts as not found.
  const bool found = !query.Eof() && query.FieldByName("record")->AsInteger() > 0;
  query.Close();
  return found;
}

TRemoveResult TPayRemoval::DeleteRecord(int32_t record) {
  // The record, then its lines; a record already gone removes nothing.
  TRecordStatement statement;
  // The record goes first here, so that one already deleted elsewhere ends the save as Deleted,
  // reported as Gone, and its lines are left untouched.
  statement.Sql = kSqlDeletePayRow;
  statement.IsUpdate = true;
  statement.Bind = [record](TTOLVANQuery& query) {
    query.ParamByName("nRecord")->SetAsInteger(record);
  };
  const TSaveResult saved = TRecordSave(Database_).Save(
      statement, nullptr, TPendingAfterSave::Cancel,
      [this, record] { Execute(Database_, kSqlDeletePayLines, "nPayinrecno", record); });
  RefreshPayin();
  return Outcome(saved, saved.Outcome == TSaveOutcome::Saved ? 1 : 0);
}

TRemoveResult TPayRemoval::RemoveAllOpen() {
  // Held until the function returns, so the refresh is covered too. When the lock is refused, Busy
  // is returned before any statement runs.
  TPayrollRunLock lock(Payin_);
  if (!lock.Held()) {
    TRemoveResult busy;
    busy.Outcome = TRemoveOutcome::Busy;
    return busy;
  }
  int32_t rows = 0;
  TRecordStatement statement;
  statement.Sql = kSqlDeleteOpenPayLines;
  // The order is the reverse of DeleteRecord: lines in the saved statement, records in the
  // callback, whose row count is the one reported.
  const TSaveResult saved = TRecordSave(Database_).Save(
      statement, nullptr, TPendingAfterSave::Cancel,
      [this, &rows] { rows = Execute(Database_, kSqlDeleteOpenPayRows); });
  RefreshPayin();
  // The callback may have set `rows` before the save failed; a rolled-back removal must still
  // report 0.
  return Outcome(saved, saved.Outcome == TSaveOutcome::Saved ? rows : 0);
}

TRemoveResult TPayRemoval::RemoveArchived(int32_t erecno,
                                          const std::function<void(int)>& progress) {
  int32_t rows = 0;
  TRecordStatement statement;
  statement.Sql = kSqlDeleteArchivedPayLines;
  statement.Bind = [erecno](TTOLVANQuery& query) {
    query.ParamByName("nErecno")->SetAsInteger(erecno);
  };
  const TSaveResult saved = TRecordSave(Database_).Save(
      statement, nullptr, TPendingAfterSave::Cancel, [this, erecno, &rows, &progress] {
        TTOLVANQuery query;
        query.SetSessionName(Database_.SessionName());
        query.SetDatabaseName(Database_.DatabaseName());
        query.SetSQLText(kSqlDeleteArchivedPayRows);
        query.ParamByName("nErecno")->SetAsInteger(erecno);
        // `progress` is empty by default, and calling an empty std::function throws. The
        // percentage covers the delete of the records only, not that of the lines before it.
        if (progress)
          query.OnQueryProgress = [&progress](TTOLVANQuery&, uint16_t percent, bool&) {
            progress(percent);
          };
        query.ExecSQL();
        rows = query.RowsAffected();
      });
  RefreshPayin();
  return Outcome(saved, saved.Outcome == TSaveOutcome::Saved ? rows : 0);
}

// Runs after the save has ended, so an error here is swallowed rather than hiding the removal's
// real result from the caller.
void TPayRemoval::RefreshPayin() {
  try {
    if (Payin_.Active()) Payin_.Refresh();
  } catch (const std::exception&) {
    // The cursor is read again at its next use.
  }
}

}  // namespace lumen
