// What the expression parser and verifier need of their owner (a cursor's
// filter or an SQL statement): sub-query parsing for IN (SELECT ...), the
// statement's parameter list, source tables of LASTAUTOINC/IDENT_CURRENT,
// and the custom functions registered with the engine. The SQL engine and
// the cursor implement it; the defaults refuse sub-queries and keep nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class TDataEngine;
class TDataQuery;
class TExpressionParser;
class TExpToken;

// A custom function registered with the engine: name, result type and the
// type and subtype of each declared parameter.
struct TExpCustomFunction {
  std::string Name;
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  struct TParam {
    uint8_t DataType = 0;
    uint8_t SubType = 0;
  };
  std::vector<TParam> Params;
};

class TExpressionOwner {
 public:
  virtual ~TExpressionOwner() = default;

  // IN (SELECT ...): makes a query for the owner (live result, role 2 =
  // sub-query of IN), registers it with `outer`, and parses the statement
  // starting at the parser's current token (the SELECT) with the sub-query
  // as the parser's current query. On return the current token is the first
  // one after the statement and `statementText` holds its text. Answers
  // nullptr when the owner cannot run sub-queries; the parser then refuses
  // the sub-query with its invalid-expression error.
  virtual TDataQuery* ParseSubQuery(TExpressionParser& parser, TDataQuery* outer,
                                    std::string& statementText) {
    (void)parser;
    (void)outer;
    (void)statementText;
    return nullptr;
  }

  // A "?" marker node was made; a statement keeps it in its parameter list to
  // set its value before execution. The node stays owned by its tree.
  virtual void AddParameter(TExpToken& node) { (void)node; }

  // The custom function registered under `name` (any case), or nullptr.
  virtual const TExpCustomFunction* FindCustomFunction(const std::string& name) const {
    (void)name;
    return nullptr;
  }

  // LASTAUTOINC/IDENT_CURRENT without a source link: a statement makes a
  // source table named by the node's table-name argument, appends it to its
  // query and stores it as the node's source link. Filters do nothing.
  virtual void AddSourceTable(TExpToken& node) { (void)node; }
};

// The process's engine object, or nullptr when none has been made (parsing
// and evaluating also work without one).
const TDataEngine* FindDataEngine();

// The custom function of that name (any case) that the parser and verifier
// use: the owner's when it knows one, else the one registered with the
// engine object (when there is one, as the evaluator calls it); none
// otherwise. The owner may be null.
std::optional<TExpCustomFunction> LookupCustomFunction(const TExpressionOwner* owner,
                                                       const std::string& name);

}  // namespace tolvan
