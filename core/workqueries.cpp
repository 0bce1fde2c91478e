/*
 * Runs ad-hoc SQL on two long-lived shared queries or on short-lived ones, and builds reference
 * checks, one-field lookups and small table utilities on top. OpenWorkQuery, QueryIntChecked and
 * IsRecordInUse go through the first shared query, so a call to one of them replaces whatever
 * result a caller still had open there. QueryInt, QueryString and ExecSqlOnce make their own query
 * and leave the shared ones alone. The table lookups borrow the caller's table and put its state
 * back afterwards.
 */
#include "core/workqueries.h"

#include <unistd.h>

#include <array>
#include <memory>
#include <vector>

#include "core/datatemp.h"
#include "core/feedback.h"
#include "core/statements.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

// Owns both queries for the whole run. The index is not checked; n must be 0 or 1.
std::unique_ptr<tolvan::TTOLVANQuery>& WorkQuerySlot(int n) {
  static std::array<std::unique_ptr<tolvan::TTOLVANQuery>, 2> slots;
  return slots[static_cast<size_t>(n)];
}

// Fills an empty slot on demand, so a call after FreeWorkQueries makes a new query.
tolvan::TTOLVANQuery& WorkQueryN(int n) {
  std::unique_ptr<tolvan::TTOLVANQuery>& slot = WorkQuerySlot(n);
  if (!slot) {
    slot = std::make_unique<tolvan::TTOLVANQuery>();
    slot->SetSessionName("Default");
  }
  return *slot;
}

int32_t RunOn(tolvan::TTOLVANQuery& query, const std::string& sql,
              const std::string& databaseName) {
  // Closes the former result before the database name and the text change under it.
  query.Close();
  if (query.DatabaseName() != databaseName) query.SetDatabaseName(databaseName);
  query.SetSQLText(sql);
  query.ExecSQL();
  return query.RowsAffected();
}

// A query of its own on the session and database with `sql`.
std::unique_ptr<tolvan::TTOLVANQuery> OwnQuery(const std::string& sql,
                                               const std::string& sessionName,
                                               const std::string& databaseName) {
  auto query = std::make_unique<tolvan::TTOLVANQuery>();
  query->SetSessionName(sessionName);
  query->SetDatabaseName(databaseName);
  query->SetSQLText(sql);
  return query;
}

// Finds `key` on `indexName` and reads the field with `read`; puts back the
// index, the position and the closed state in every case.
template <typename T, typename Read>
T LookupTable(const tolvan::TVariant& key, tolvan::TTOLVANTable& table,
              const std::string& indexName, bool restorePosition, T missing, Read read) {
  // Noted before anything is touched, since restore closes the table again just when it was closed
  // on entry.
  const bool wasOpen = table.Active();
  if (!wasOpen) table.Open();
  // The order may be set by an index name or by a field list, so both are kept; restore uses the
  // list unless it is empty.
  const std::string oldIndex = table.IndexName();
  const std::string oldFields = table.IndexFieldNames();
  tolvan::TBookmark bookmark = table.GetBookmark();
  auto restore = [&] {
    if (!oldFields.empty()) {
      table.SetIndexFieldNames(oldFields);
    } else {
      table.SetIndexName(oldIndex);
    }
    // The old index is back by now, so the bookmark is used under the order in which it was taken.
    // An empty or no longer valid bookmark is skipped.
    if (restorePosition && !bookmark.empty() && table.BookmarkValid(bookmark)) {
      table.GotoBookmark(bookmark);
    }
    table.FreeBookmark(bookmark);
    if (!wasOpen) table.Close();
  };
  T result = missing;
  try {
    table.SetIndexName(indexName);
    // The value is read while the table still stands on the found row; restore may move it away.
    // Without a match the result stays at missing.
    if (table.FindKey({key})) result = read(table);
  } catch (...) {
    // A second error from restore is swallowed here, so that the throw below passes on the one
    // that broke the lookup.
    try {
      restore();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  // Stands outside the try, so an error while restoring reaches the caller and does not run
  // restore a second time.
  restore();
  return result;
}

}  // namespace

tolvan::TTOLVANQuery& gWorkQuery() { return WorkQueryN(0); }
tolvan::TTOLVANQuery& gWorkQuery2() { return WorkQueryN(1); }

// References taken earlier from gWorkQuery or gWorkQuery2 dangle after this.
void FreeWorkQueries() {
  WorkQuerySlot(0).reset();
  WorkQuerySlot(1).reset();
}

int32_t OpenWorkQuery(const std::string& sql, const std::string& databaseName) {
  return RunOn(gWorkQuery(), sql, databaseName);
}

int32_t OpenWorkQuery2(const std::string& sql, const std::string& databaseName) {
  return RunOn(gWorkQuery2(), sql, databaseName);
}

int32_t QueryInt(const std::string& sql, const std::string& fieldName,
                 const std::string& sessionName, const std::string& databaseName) {
  auto query = OwnQuery(sql, sessionName, databaseName);
  query->Open();
  // At the end right after opening means that there is no row, and so no field value to read.
  if (query->Eof()) return 0;
  const tolvan::TField* field = query->FieldByName(fieldName);
  return field->IsNull() ? 0 : field->AsInteger();
}

std::string QueryString(const std::string& sql, const std::string& fieldName,
                        const std::string& sessionName, const std::string& databaseName) {
  auto query = OwnQuery(sql, sessionName, databaseName);
  query->Open();
  if (query->Eof()) return "";
  return query->FieldByName(fieldName)->AsString();
}

int32_t QueryIntChecked(const std::string& sql, const std::string& fieldName,
                        const std::string& /*databaseName*/) {
  // The match is case-sensitive and needs a blank on both sides: "as nCount from" passes for
  // nCount, while a statement ending in "nCount" does not and gives 0.
  if (sql.find(" " + fieldName + " ") == std::string::npos) return 0;
  OpenWorkQuery(sql, "MyData");
  tolvan::TTOLVANQuery& query = gWorkQuery();
  int32_t value = 0;
  if (!query.Eof()) {
    const tolvan::TField* field = query.FieldByName(fieldName);
    if (!field->IsNull()) value = field->AsInteger();
  }
  query.Close();
  return value;
}

void ExecSqlOnce(const std::string& sql, const std::string& sessionName,
                 const std::string& databaseName) {
  // A local object, so the hourglass also ends when ExecSQL raises.
  THourglass hourglass(Feedback());
  OwnQuery(sql, sessionName, databaseName)->ExecSQL();
}

void PostAndFlush(tolvan::TTOLVANTable& table) {
  table.Post();
  table.FlushBuffers();
}

void PostQueryAndFlush(tolvan::TTOLVANQuery& query) {
  // A query already in edit or insert state keeps the caller's pending values and goes straight to
  // Post.
  if (query.State() != tolvan::dsEdit && query.State() != tolvan::dsInsert) query.Edit();
  query.Post();
  // The null test comes first; without a dtaTemp there is no transaction to ask about and the
  // buffers are flushed.
  if (dtaTemp == nullptr || !dtaTemp->dbaData.GetInTransaction()) query.FlushBuffers();
}

bool IsRecordInUse(int32_t recordNumber, const std::string& tableName) {
  // Stops at the first check that returns a row. An empty list of checks answers false.
  for (const std::string& sql : ReferenceCheckSql(tableName, std::to_string(recordNumber))) {
    OpenWorkQuery(sql, "MyData");
    const bool found = gWorkQuery().Active() && !gWorkQuery().Eof();
    // Closed before the return, so the shared query is left closed whether or not a reference was
    // found.
    gWorkQuery().Close();
    if (found) return true;
  }
  return false;
}

std::string LookupTableText(const tolvan::TVariant& key, tolvan::TTOLVANTable& table,
                            const std::string& indexName, const std::string& fieldName,
                            bool restorePosition) {
  return LookupTable<std::string>(
      key, table, indexName, restorePosition, std::string(),
      [&](tolvan::TTOLVANTable& t) { return t.FieldByName(fieldName)->AsString(); });
}

double LookupTableFloat(const tolvan::TVariant& key, tolvan::TTOLVANTable& table,
                        const std::string& indexName, const std::string& fieldName,
                        bool restorePosition) {
  return LookupTable<double>(
      key, table, indexName, restorePosition, 0.0,
      [&](tolvan::TTOLVANTable& t) { return t.FieldByName(fieldName)->AsFloat(); });
}

void DeleteTableFiles(const std::string& tableName) {
  const size_t slash = tableName.find_last_of('/');
  const std::string file = slash == std::string::npos ? tableName : tableName.substr(slash + 1);
  // "/elsewhere/nc1.dat" becomes "nc1.dat" and then "nc1"; a name without a "." is used whole.
  const std::string base = file.substr(0, file.find('.'));
  // A name such as ".dat" or one ending in "/" leaves no base, and the loop would then go for
  // files named just ".tmp" or ".dat".
  if (base.empty()) return;
  for (const char* extension : {".tmp", ".dat", ".idx", ".blb"}) {
    ::unlink((base + extension).c_str());
  }
}

}  // namespace lumen
