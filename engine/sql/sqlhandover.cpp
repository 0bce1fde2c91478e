// The operations that carry out data changes (INSERT, UPDATE, DELETE) and
// table statements (definitions, maintenance, import and export) once the
// statement is checked and its plan begun. Each is one entry point that the
// executors of those statements fill in; until then they refuse the
// statement with an execution error that names what is missing, and change
// nothing.
#include <string>

#include "engine/sql/dataquery.h"

namespace tolvan {

void TDataQuery::ExecuteInsertValues() {
  RaiseExecutionError("INSERT execution is not available yet");
}

void TDataQuery::ExecuteInsertSelect() {
  RaiseExecutionError("INSERT ... SELECT execution is not available yet");
}

void TDataQuery::ExecuteUpdate() { RaiseExecutionError("UPDATE execution is not available yet"); }

void TDataQuery::ExecuteDelete() { RaiseExecutionError("DELETE execution is not available yet"); }

void TDataQuery::ExecuteTableStatement() {
  // ALTER TABLE IF EXISTS of a missing table does nothing.
  if (Kind == skAlterTable && NothingToAlter) return;
  static const char* const kNames[] = {
      "CREATE TABLE", "ALTER TABLE",  "EMPTY TABLE",  "OPTIMIZE TABLE", "EXPORT TABLE",
      "IMPORT TABLE", "VERIFY TABLE", "REPAIR TABLE", "UPGRADE TABLE",  "DROP TABLE",
      "RENAME TABLE", "CREATE INDEX", "DROP INDEX"};
  const std::string name =
      Kind >= skCreateTable && Kind <= skDropIndex ? kNames[Kind - skCreateTable] : "This";
  RaiseExecutionError(name + " execution is not available yet");
}

}  // namespace tolvan
