// The two procedures that give a company database its tables: the data
// tables, created empty, and the reference tables, created with their seed
// rows. A table that exists is left as it is.
//
// A table is built whole under a work name of its own and renamed into
// place only when complete: a run that fails part way leaves no half table
// (which no later run would fill), and the next run builds it again. A
// table that another workstation creates meanwhile counts as existing.
#pragma once

#include <functional>
#include <string>

#include "engine/datasets/tolvantable.h"
#include "schema/seedrows.h"
#include "schema/tabledefs.h"

namespace lumen {

// Called when a new table's rename into place fails: takes away the index
// or BLOB file of the table left without its data file (by a careless
// copy), which stand in the way, and answers whether it took any; the
// rename is then tried once more.
using OrphanedFilesHook = std::function<bool(const TableDef& def)>;

// `database`: a database name of the default session or a folder path.
// Each creates the missing tables of its list in its order; failures raise
// the engine's errors, and the tables made before the failure stay.
// Without `orphans`, a rename that fails raises the engine's error.
void CreateDataTables(const std::string& database, const OrphanedFilesHook& orphans = {});
void CreateReferenceTables(const std::string& database, const OrphanedFilesHook& orphans = {});

// Called between a table's existence check and its creation.
using TableCheckedHook = std::function<void(const TableDef& def)>;

// One table of either procedure, through the procedure's table component:
// creates `def` in `database` unless it exists, with `rows` appended when
// given (their column count must be the table's field count). Answers
// whether this call created the table.
bool CreateTableIfMissing(tolvan::TTOLVANTable& table, const std::string& database,
                          const TableDef& def, const SeedRows* rows,
                          const TableCheckedHook& afterCheck = {},
                          const OrphanedFilesHook& orphans = {});

// Refuses rows whose column count is not the table's field count, or whose
// cells do not fill whole rows.
void CheckSeedColumns(const TableDef& def, const SeedRows& rows);

// Appends `rows` to the open `table` of definition `def`, each row's cells
// in field order: a field with a default starts with it, a cell converted by
// the field's type replaces it, a null cell clears it. A cell that does not
// convert is refused with its table, row and field.
void AppendSeedRows(tolvan::TTOLVANTable& table, const TableDef& def, const SeedRows& rows);

}  // namespace lumen
