/*
 * Saves one record in a transaction, by an SQL statement or by posting a table in edit or insert
 * state, and reports a standard exception as a Failed result instead of passing it on. Save runs
 * the statement, then the caller's extra work, then commits, and after that brings the pending
 * dataset into line. PostTable runs the extra work before the post and a callback after it; if the
 * callback or the commit fails, it restores the dataset's state and values. Both hold a guard that
 * rolls back when left without a commit. BindParam and DuplicateFound help with such queries.
 */
#include "core/recordsave.h"

#include <exception>
#include <utility>
#include <vector>

#include "engine/datasets/dataset.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

using namespace tolvan;

// Picks the setter by the field's data type, so numbers and dates reach the parameter typed; types
// not listed go as text. Null is handled first, because a typed read could not tell it from a
// value such as 0.
void BindParam(TTOLVANParam& param, const TField& field) {
  if (field.IsNull()) {
    param.Clear();
    return;
  }
  switch (field.DataType()) {
    case ftBoolean: param.SetAsBoolean(field.AsBoolean()); break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: param.SetAsInteger(field.AsInteger()); break;
    case ftLargeint: param.SetAsLargeInt(field.AsLargeInt()); break;
    case ftFloat: param.SetAsFloat(field.AsFloat()); break;
    case ftCurrency:
    case ftBCD: param.SetAsCurrency(field.AsCurrency()); break;
    case ftDate: param.SetAsDate(field.AsDateTime()); break;
    case ftTime: param.SetAsTime(field.AsDateTime()); break;
    case ftDateTime: param.SetAsDateTime(field.AsDateTime()); break;
    case ftMemo:
    case ftFmtMemo: param.SetAsMemo(field.AsString()); break;
    default: param.SetAsString(field.AsString()); break;
  }
}

void BindParam(TTOLVANQuery& query, const std::string& paramName, const TDataSet& row,
               const std::string& fieldName) {
  BindParam(*query.ParamByName(paramName), *row.FieldByName(fieldName));
}

// The query must have its parameters bound and return a "record" column. When adding, any row is a
// duplicate. When editing record 7, the result {7} is none, while {9} or {7, 9} is one. `own`
// describes the last row read, which is enough because it counts only when there is exactly one
// row.
bool DuplicateFound(TTOLVANQuery& query, bool adding, int32_t ownRecord) {
  query.Close();
  query.Open();
  int rows = 0;
  bool own = false;
  for (query.First(); !query.Eof(); query.Next()) {
    ++rows;
    own = query.FieldByName("record")->AsInteger() == ownRecord;
  }
  query.Close();
  if (adding) return rows > 0;
  return rows > 0 && !(rows == 1 && own);
}

namespace {

// Rolls the transaction back unless it was committed; a rollback that fails
// as well must not hide the first error.
class TTransaction {
 public:
  explicit TTransaction(TTOLVANDatabase& database) : Database_(database) {
    Database_.StartTransaction();
  }
  ~TTransaction() {
    if (!Done_) Rollback();
  }
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  // Done_ is set after the commit returns, so a commit that throws still leads to a rollback.
  void Commit() {
    Database_.Commit(true);
    Done_ = true;
  }
  // Done_ is set first so that the destructor does not roll back a second time.
  void Rollback() {
    Done_ = true;
    try {
      if (Database_.GetInTransaction()) Database_.Rollback();
    } catch (const std::exception&) {
      // The first failure is the one reported.
    }
  }

 private:
  TTOLVANDatabase& Database_;
  bool Done_ = false;
};

// Record keeps its default, so the caller gets no record number from a failed save.
TSaveResult Failure(const std::exception& error) {
  TSaveResult result;
  result.Outcome = TSaveOutcome::Failed;
  result.Error = error.what();
  return result;
}

// The values of every data field of the current row, to put back into a
// row that a failed commit took out of edit or insert state.
std::vector<std::pair<TField*, TVariant>> RowValues(TDataSet& row) {
  std::vector<std::pair<TField*, TVariant>> values;
  for (int i = 0; i < row.FieldCount(); ++i) {
    TField* field = row.Fields()[i];
    if (field->FieldKind() == fkData) values.emplace_back(field, field->Value());
  }
  return values;
}

}  // namespace

TSaveResult TRecordSave::Save(const TRecordStatement& statement, TDataSet* pending,
                              TPendingAfterSave after,
                              const std::function<void()>& alsoInTransaction) {
  TSaveResult result;
  try {
    // Declared before the transaction, so it is destroyed after it: on an exception the rollback
    // runs while the query still exists.
    TTOLVANQuery query;
    query.SetSessionName(Database_.SessionName());
    query.SetDatabaseName(Database_.DatabaseName());
    query.SetSQLText(statement.Sql);
    TTransaction transaction(Database_);
    if (statement.Bind) statement.Bind(query);
    query.ExecSQL();
    if (statement.IsUpdate) {
      // An update that touched no row means the record is gone. It ends here, before the extra
      // work, with an outcome of its own.
      if (query.RowsAffected() <= 0) {
        transaction.Rollback();
        result.Outcome = TSaveOutcome::Deleted;
        return result;
      }
    } else if (query.Active() && query.FindField("lastrec") != nullptr) {
      // An insert may return a result with the new number in "lastrec"; without one, Record stays
      // unset.
      result.Record = query.FieldByName("lastrec")->AsInteger();
    }
    query.Close();
    if (statement.IsUpdate && pending != nullptr && pending->FindField("record") != nullptr)
      result.Record = pending->FieldByName("record")->AsInteger();
    // An exception here undoes the statement as well.
    if (alsoInTransaction) alsoInTransaction();
    transaction.Commit();
  } catch (const std::exception& error) {
    return Failure(error);
  }
  // The commit stands from here on, so trouble with the pending dataset no longer changes the
  // outcome.
  result.Outcome = TSaveOutcome::Saved;
  if (pending == nullptr || (pending->State() != dsEdit && pending->State() != dsInsert))
    return result;
  // The table holds the row now; the list only follows it. A list that
  // cannot take the row any more is left to be read again.
  try {
    if (after == TPendingAfterSave::Post) {
      // The pending row takes the number the insert returned, so both name the same record.
      if (!statement.IsUpdate && result.Record > 0 && pending->FindField("record") != nullptr)
        pending->FieldByName("record")->SetAsInteger(result.Record);
      pending->Post();
    } else {
      pending->Cancel();
    }
  } catch (const std::exception&) {
    if (pending->State() == dsEdit || pending->State() == dsInsert) pending->Cancel();
  }
  return result;
}

TSaveResult TRecordSave::PostTable(TTOLVANTable& table,
                                   const std::function<void()>& alsoInTransaction,
                                   const std::function<void(int32_t)>& afterPost) {
  // State and values are taken before the post, which ends edit or insert state.
  const TDataSetState state = table.State();
  const auto values = RowValues(table);
  TSaveResult result;
  try {
    TTransaction transaction(Database_);
    if (alsoInTransaction) alsoInTransaction();
    table.Post();
    result.Record = table.FieldByName("record")->AsInteger();
    try {
      if (afterPost) afterPost(result.Record);
      transaction.Commit();
    } catch (const std::exception&) {
      // The rollback comes before the refresh, so the row read again is the one without the undone
      // post.
      transaction.Rollback();
      // The post stood in the dataset but not in the table: back into the
      // state it had, with the values typed.
      if (state == dsInsert) {
        table.Append();
      } else {
        table.Refresh();
        // If the row cannot be found again there is nothing to edit; the first error goes on to
        // the outer catch.
        if (!table.Locate("record", TVariant(result.Record), 0)) throw;
        table.Edit();
      }
      // A new row does not get the old record number back, as that came from the undone post; the
      // next post supplies one.
      for (const auto& [field, value] : values)
        if (!(state == dsInsert && field->FieldName() == "record")) field->SetValue(value);
      throw;
    }
  } catch (const std::exception& error) {
    return Failure(error);
  }
  result.Outcome = TSaveOutcome::Saved;
  return result;
}

}  // namespace lumen
