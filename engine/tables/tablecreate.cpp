/*
 * Normalises and checks a table definition, then hands it to the database to create. The checks
 * run before the existence test, so a bad definition is reported even when the name is already
 * taken.
 */
#include "engine/tables/tablecreate.h"

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/tables/datatable.h"

namespace tolvan {

TDataTable& CreateTableIn(TDataDirectoryBase& database, const std::string& name,
                          const std::string& displayName, TTableDefinition definition,
                          bool overwrite) {
  // The definition is a by-value copy: the rounded sizes and whatever the validation fills in do
  // not reach the caller's object.
  definition.IndexPageSize = RoundUpTo8(definition.IndexPageSize);
  definition.BlobBlockSize = RoundUpTo8(definition.BlobBlockSize);
  const TDefinitionContext context{database.GetDisplayLocation(),
                                   displayName.empty() ? name : displayName};
  ValidateTableDefinition(database.Engine(), definition, context);
  if (!overwrite && database.TableExists(name, false)) {
    TErrorContext error;
    error.Database = context.Database;
    error.Table = context.Table;
    RaiseError(TOLVAN_TABLEEXISTS, std::move(error));
  }
  return database.CreateTable(name, displayName, false, definition, overwrite);
}

}  // namespace tolvan
