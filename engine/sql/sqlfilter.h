// Conditions of a query as filters of one source table's cursor. A
// condition over one table becomes a prepared copy whose columns are the
// cursor's own fields, so that the cursor's filter logic answers it through
// the table's indexes as far as it can and tests the rest record by record
// with the same evaluator (and the same NULL rules) as the per-row tests.
#pragma once

#include <cstdint>

#include "engine/expressions/exptree.h"

namespace tolvan {

class TDataCursor;
class TDataQuery;
class TFilter;
class TSourceTable;

// The cursor field (1-based position) that shows the table field
// `tableField` (its 1-based position in the table), or 0 when the cursor
// shows it in no plain field.
int32_t CursorFieldOfTableField(const TDataCursor& cursor, int32_t tableField);

// Whether `condition` can be a filter of `table`'s cursor: every column it
// reads is a plain field of that table that the cursor shows, and it holds
// no sub-query and no aggregate.
bool CanFilterTable(const TExpToken& condition, const TSourceTable& table);

// A copy of `condition` prepared for `table`'s cursor: column-free parts
// folded once with the query's locale and services, comparisons turned so
// that the column side is on the left, columns numbered as the cursor's
// fields. Null when the condition cannot be a filter of the table.
TExpTree MakeTableFilterExpression(TDataQuery& query, TSourceTable& table,
                                   const TExpToken& condition);

// Puts the value of `condition`, a column compared with a bare constant (a
// parameter), into `prepared`: the tree MakeTableFilterExpression made of
// the same condition for `table` at an earlier execution, with another
// value. The value is folded exactly as that function folds it, and only
// the constant is replaced. False, leaving `prepared` as it was, when the
// condition has another shape, when `prepared` is not the plain comparison
// of that column, or when the new value would make the preparation rewrite
// the comparison (a number the column's type cannot hold exactly, a text
// pattern): the caller then makes the tree anew.
bool RefoldTableFilterValue(TDataQuery& query, TSourceTable& table, const TExpToken& condition,
                            TExpToken& prepared);

// The record a filter of `condition`, a column equal to a bare constant,
// would hold when the filter is keyed by an index that is unique over that
// column alone: the value folded and keyed as the filter's preparation and
// planning do, the record found through that key (0: none). False, nothing
// read, when the condition has another shape, no such index keys it or the
// value makes no single key (NULL, no exact conversion, a text pattern or
// one too long).
bool KeyRecordOf(TDataQuery& query, TSourceTable& table, const TExpToken& condition,
                 uint32_t& record);

// The optimisation level (0, 1 or 2) of the condition against the table's
// indexes, without cost estimates; 0 when it cannot be a filter.
uint8_t TableConditionLevel(TDataQuery& query, TSourceTable& table, const TExpToken& condition);

// Adds the condition as a new, inactive expression filter of the table's
// cursor with its statistics estimated (level, rewritten flag, rows or
// keys covered and cost in the filter's expression); null when it cannot be
// a filter.
TFilter* AddTableFilter(TDataQuery& query, TSourceTable& table, const TExpToken& condition);

}  // namespace tolvan
