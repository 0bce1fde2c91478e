// What the expression evaluator asks of the SQL engine: the cursor behind a
// column's source table for TEXTSEARCH and TEXTOCCURS, and the cursor of a
// LASTAUTOINC or IDENT_CURRENT call.
#pragma once

#include <memory>
#include <unordered_map>

#include "engine/expressions/expevaluator.h"

namespace tolvan {

class TDataCursor;
class TSourceTable;

// A source table's cursor as the evaluator's functions use it. The word
// search follows the table's full-text word rules on the value itself.
class TSqlCursorAccess : public TExpCursorAccess {
 public:
  explicit TSqlCursorAccess(TDataCursor& cursor) : Cursor_(cursor) {}
  bool TextSearch(uint16_t fieldNo, std::string_view columnName, int32_t columnLength,
                  std::string_view columnValue, std::string_view searchText) override;
  int32_t TextOccurs(uint16_t fieldNo, std::string_view columnName, std::string_view columnValue,
                     std::string_view searchText) override;
  int32_t GetLastAutoIncValue() override;

 private:
  TDataCursor& Cursor_;
};

class TSqlEvalServices : public TExpEvalServices {
 public:
  explicit TSqlEvalServices(TDataQuery& query) : Query_(query) {}
  // `sourceLink` is a TSourceTable of the statement (or null).
  TExpCursorAccess* CursorOf(void* sourceLink) override;
  // Answered by the statement for its current row.
  int32_t SubQueryRecordCount(TDataQuery* subQuery, TExpToken& inNode) override;

 private:
  TDataQuery& Query_;
  std::unordered_map<const TSourceTable*, std::unique_ptr<TSqlCursorAccess>> Access_;
};

// The column reader of expressions over the source tables' current rows: a
// column bound to a source table reads that table's record buffer; any
// other column node reads NULL.
bool ReadSourceColumn(void* owner, const void* record, TExpToken& column);

}  // namespace tolvan
