// The stored queries of the payroll's query data module: each query's name,
// database, live flag, typed parameters and SQL text, as the data access
// layer creates its query components from them.
#pragma once

#include <span>
#include <string_view>

#include "engine/datasets/dbtypes.h"

namespace lumen {

// One ":name" parameter of a query text and the type it is bound with.
struct QueryParamDef {
  std::string_view name;
  tolvan::TFieldType type;
};

// A stored query. `database` is the database component's name ("MyData" or
// "MyControl"); `live` asks the engine for an editable result; `params` lists
// each distinct ":name" mark of `sql` once (a name may be marked more than
// once). `sql` is one statement on one line; the report catalogue replaces
// the placeholder table name gemt2 of qryEa with a work table's name, and
// qryTemp's text is empty (its callers set it).
struct StoredQuery {
  std::string_view name;
  std::string_view database;
  bool live;
  std::span<const QueryParamDef> params;
  std::string_view sql;
};

// Every stored query, in the module's order.
std::span<const StoredQuery> StoredQueries();

// The query of that name (letters in any case), or null.
const StoredQuery* FindStoredQuery(std::string_view name);

}  // namespace lumen
