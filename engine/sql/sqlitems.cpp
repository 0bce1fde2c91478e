/*
 * Turns written column and table names into the parts a statement's items keep: backslashes become
 * the path delimiter first, so that the last delimiter alone parts database from table.
 */
#include "engine/sql/sqlitems.h"

#include <algorithm>

#include "engine/base/pathutils.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/tables/cursor.h"

namespace tolvan {

void TResultField::SetColumnName(const std::string& name) {
  if (name == ColumnName) return;
  ColumnName = name;
  if (ResultName.empty() && name != "*") ResultName = name;
}

namespace {

std::string WithSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', kPathDelimiter);
  return text;
}

}  // namespace

std::string BareTableName(const std::string& text) {
  return ExtractBareFileName(WithSlashes(text), ".dat");
}

void SplitSqlTableName(const std::string& text, std::string& databaseName, std::string& tableName) {
  const std::string name = WithSlashes(text);
  tableName = ExtractBareFileName(name, ".dat");
  const size_t separator = name.rfind(kPathDelimiter);
  // A delimiter at position 0 stays as the database part: "\t.dat" gives "/" and "t", while
  // "a\b\t.dat" gives "a/b" and "t".
  if (separator == std::string::npos)
    databaseName.clear();
  else
    databaseName = separator == 0 ? name.substr(0, 1) : name.substr(0, separator);
  // ConfineClientDatabaseName compares with exactly this spelling.
  if (IsMemoryDatabase(databaseName)) databaseName = "Memory";
}

void ConfineClientDatabaseName(const TDataDirectory& own, std::string& databaseName) {
  if (databaseName.empty() || databaseName == "Memory") return;
  if (!own.OwnerSession().IsRemoteClientSession()) return;
  // The delimiter at the end makes the whole name count as a folder; the name is dropped only once
  // the check returns.
  own.CheckNameInFolder(databaseName + kPathDelimiter);
  databaseName.clear();
}

void TSourceTable::SetTableName(const std::string& text) {
  if (Cursor) return;  // the open table keeps its name
  const std::string name = WithSlashes(text);
  if (name == WrittenName_) return;
  WrittenName_ = name;
  SplitSqlTableName(name, DatabaseName, TableName);
  // A correlation name already set, even from an earlier table name, stays.
  if (CorrelationName.empty()) CorrelationName = TableName;
}

}  // namespace tolvan
