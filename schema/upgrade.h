// The structure statements of the table integrity check: the SQL that brings
// the tables of an older data folder to the current columns, indexes and
// encryption, run one statement at a time, in order, on the data database.
#pragma once

#include <span>
#include <string_view>

namespace lumen {

// One statement and the table it works on (lower case; the check shows the
// table's file name, upper-cased with ".DAT", while it runs). Every statement
// is safe to run again: columns are added only when missing and redefined
// only when present (but for pcbtbl's cat2k and cat3k, which every tax table
// has), indexes created only when missing. An ALTER TABLE passes over a
// missing table; a CREATE INDEX needs its table (engine error 11010), so a
// runner that may meet a missing table (pcbtbl without its script) skips the
// statements of that table. A second run rebuilds nothing: the engine only
// writes the unchanged column descriptors again.
struct StructureStatement {
  std::string_view table;
  std::string_view sql;
};

// Every structure statement in the order the check runs them.
std::span<const StructureStatement> StructureStatements();

// A statement that gives the rows of an older table the value a column the
// structure statements add must hold, where the column's default alone
// would change what the rows mean. The check runs it once, right after the
// statements of `table` have added `column`, and never on a table that had
// the column before.
struct AddedColumnFill {
  std::string_view table;
  std::string_view column;
  std::string_view sql;
};

// Every fill, in the order the check runs them.
std::span<const AddedColumnFill> AddedColumnFills();

}  // namespace lumen
