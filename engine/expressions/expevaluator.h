// The expression evaluator: computes a verified expression tree for one
// record, depth first, writing every node's result into its own value buffer
// (the root holds the answer). Column values come from the caller's callback;
// what the evaluator needs of cursors and of the SQL engine comes through
// TExpEvalServices, which those layers implement.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expressions/exptoken.h"

namespace tolvan {

// Fills a column node's value buffer, size and NULL flag from the record
// (strings: size = length + 1). The answer is not used.
using TExpColumnCallback = bool (*)(void* owner, const void* record, TExpToken& column);

// A cursor as TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and IDENT_CURRENT use it.
class TExpCursorAccess {
 public:
  virtual ~TExpCursorAccess() = default;
  // Whether the column's value holds the words sought (full-text index).
  virtual bool TextSearch(uint16_t fieldNo, std::string_view columnName, int32_t columnLength,
                          std::string_view columnValue, std::string_view searchText) = 0;
  // How often the words sought occur in the column's value.
  virtual int32_t TextOccurs(uint16_t fieldNo, std::string_view columnName,
                             std::string_view columnValue, std::string_view searchText) = 0;
  virtual int32_t GetLastAutoIncValue() = 0;
};

// What the evaluator asks of the layers above it. The defaults know no
// cursors and refuse sub-queries.
class TExpEvalServices {
 public:
  virtual ~TExpEvalServices() = default;
  // The cursor behind a node's source link (a source table's cursor, or the
  // cursor itself); nullptr when there is none.
  virtual TExpCursorAccess* CursorOf(void* sourceLink) {
    (void)sourceLink;
    return nullptr;
  }
  // IN (SELECT ...): restricts the sub-query's result to the rows equal to
  // the IN node's left operand for the current outer row and answers the
  // number of rows left. The default raises TOLVAN_SQLEXEC.
  virtual int32_t SubQueryRecordCount(TDataQuery* subQuery, TExpToken& inNode);
};

// Everything one evaluation passes down: the record and owner handed to the
// column callback, the locale of string comparisons (0: bytes), and the
// services (may be null).
struct TExpEvalContext {
  const void* Record = nullptr;
  void* Owner = nullptr;
  uint32_t Locale = 0;
  TExpColumnCallback Column = nullptr;
  TExpEvalServices* Services = nullptr;
};

void EvaluateExpression(TExpToken& node, const TExpEvalContext& context);

inline void EvaluateExpression(TExpToken& node, const void* record, void* owner, uint32_t locale,
                               TExpColumnCallback callback, TExpEvalServices* services = nullptr) {
  EvaluateExpression(node, TExpEvalContext{record, owner, locale, callback, services});
}

// EXTRACT of the part named by the function node's code, from `source`.
void EvaluateExtract(const TExpToken& source, TExpToken& function);

// Calls the custom function registered with the engine under the node's text;
// the node is NULL when the function is unknown, gives no value or fails.
void EvaluateCustomFunction(TExpToken& node, const TExpEvalContext& context);

// Puts the source's value into the target in the target's type, subtype,
// size and scale; a failed conversion makes the target NULL.
void CastValue(TExpToken& target, const TExpToken& source);

// Test seams: the local clock of CURRENT_DATE/TIME/TIMESTAMP (a TDateTime;
// nullptr restores the computer's clock) and the seed of RAND.
void SetEvaluatorClock(double (*localNow)());
void SetEvaluatorRandomSeed(uint64_t seed);

}  // namespace tolvan
