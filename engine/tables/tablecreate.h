// Creating a table in a database: the definition is rounded and checked in
// full before any file is touched, an existing table is refused unless it
// may be overwritten, and the database makes the files through the table's
// shared object, which closes them again so that others can open the table
// at once.
#pragma once

#include <string>

#include "engine/tables/tabledefinition.h"
#include "engine/tables/tableservices.h"

namespace tolvan {

class TDataTable;

// Rounds the index page size and BLOB block size up to multiples of 8,
// checks the definition (which it completes: trimmed names, offsets, key
// sizes), raises 13060 for an existing table unless `overwrite`, and creates
// the files. Answers the database's shared table, listed and closed.
TDataTable& CreateTableIn(TDataDirectoryBase& database, const std::string& name,
                          const std::string& displayName, TTableDefinition definition,
                          bool overwrite);

}  // namespace tolvan
