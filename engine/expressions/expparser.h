// TExpressionParser: recursive-descent parser that turns filter, default-value
// and SQL expression texts into expression trees, one routine per precedence
// level from OR down to primaries, over the scanner of exptokenizer.h.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expressions/expowner.h"
#include "engine/expressions/exptokenizer.h"
#include "engine/expressions/exptree.h"

namespace tolvan {

// Parse flags, passed down the levels.
constexpr uint8_t pfAggregates = 1;   // SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT
constexpr uint8_t pfStar = 2;         // "*" and qualifier.* as a column
constexpr uint8_t pfPredicates = 4;   // LIKE, BETWEEN, IN, IS NULL and negations
constexpr uint8_t pfParameters = 8;   // "?" markers
constexpr uint8_t pfSubQueries = 16;  // IN (SELECT ...)
constexpr uint8_t pfQualified = 32;   // qualifier.column
// The flags of a filter expression.
constexpr uint8_t pfFilter = pfPredicates;
// The flags with the star cleared: right-hand operands, arguments and
// parenthesised expressions never take "*".
constexpr uint8_t NoStar(uint8_t flags) { return static_cast<uint8_t>(flags & ~pfStar); }

class TExpressionParser : public TExpressionScanner {
 public:
  // The owner may be null: no parameters or sub-queries, and custom
  // functions only from the engine object.
  explicit TExpressionParser(TExpressionOwner* owner = nullptr) : Owner_(owner) {}

  TExpressionOwner* Owner() const { return Owner_; }
  // The query being parsed; stored in every new node. The owner switches it
  // while it parses an IN sub-query.
  TDataQuery* CurrentQuery = nullptr;
  // Extension removed from qualifiers written as file names.
  std::string DataFileExtension = ".dat";

  // Each answers a new tree and leaves the first token it could not use as
  // the current token; partial trees are released when an error passes.
  TExpTree ParseExpression(uint8_t flags);
  TExpTree ParseAnd(uint8_t flags);
  TExpTree ParseNot(uint8_t flags);
  TExpTree ParseComparison(uint8_t flags);
  TExpTree ParseAdditive(uint8_t flags);
  TExpTree ParseMultiplicative(uint8_t flags);
  TExpTree ParseUnary(uint8_t flags);
  TExpTree ParsePrimary(uint8_t flags);
  // Reads an SQL type name and its size arguments (arguments 1 and 2) into
  // the node; answers false only for an unknown name when `optional`.
  bool ParseDataType(TExpToken& node, uint8_t flags, bool optional);

  // ParseExpression over the whole current source: the first token is read
  // here and text left after the expression is refused with the
  // invalid-expression error.
  TExpTree ParseWholeExpression(uint8_t flags);

  // A filter text of a table: error code TOLVAN_INVALIDFILTER, context the
  // database and table names and "filter expression", flags pfFilter, and
  // the whole text must form the expression.
  TExpTree ParseFilter(const std::string& text, const std::string& database,
                       const std::string& table);

  // A node made from the marked text, at the mark's line and column.
  TExpTree NewToken();

 private:
  class TNestingGuard;
  using TLevel = TExpTree (TExpressionParser::*)(uint8_t);

  TExpTree ParseBooleanChain(const char* word, uint8_t code, TLevel operand, uint8_t flags);
  // Hangs left and right under the chain node, checking the chain's depth.
  TExpTree JoinChain(TExpTree node, TExpTree left, TExpTree right, int32_t& depth);

  TExpTree ParseKeywordFunction(uint8_t flags);
  TExpTree ParseCustomFunction(const TExpCustomFunction& function, uint8_t flags);
  TExpTree ParseColumn(uint8_t flags);
  TExpTree ParseNumber();
  TExpTree ParseInSubQuery();
  TExpTree ParseCase(TExpTree node, uint8_t flags);
  void ExpectWordOrComma(const char* word);
  void OptionalEmptyParens();
  void CheckNotStar(const TExpToken& node);
  TExpTree NewChainNode(const TExpToken& left, uint8_t code, bool typeFromLeft);
  // Raises the invalid-expression error at the mark when joining `right`
  // under a new chain node would make the tree deeper than allowed.
  void CheckChainDepth(int32_t& chainDepth, const TExpToken& left, const TExpToken& right);

  TExpressionOwner* Owner_;
  int32_t Nesting_ = 0;
};

}  // namespace tolvan
