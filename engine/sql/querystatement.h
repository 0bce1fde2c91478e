// TQueryStatement: the engine's handle of one SQL statement. Preparing parses
// the text into the handle's TDataQuery with the handle's own expression
// parser and verifier, and collects the "?" parameter nodes in text order.
// The handle is the parser's owner: it parses IN (SELECT ...) sub-queries,
// keeps the parameter list and records the tables of LASTAUTOINC calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/safeobject.h"
#include "engine/expressions/expowner.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expverifier.h"
#include "engine/sql/dataquery.h"

namespace tolvan {

class TQueryStatement : public TSafeObject, public TExpressionOwner {
 public:
  // `location` is the database name that messages name.
  explicit TQueryStatement(std::string location = std::string());
  ~TQueryStatement() override;

  // Parses `text`; positions in messages count from the given line and
  // column of the caller's script. A failed preparation leaves no query and
  // no parameters behind.
  void Prepare(const std::string& text, int32_t startLine = 1, int32_t startColumn = 1);

  void SetMaxRowCount(int32_t count);
  const std::string& GetDisplayLocation() const { return Location_; }

  TExpressionParser Parser;
  TExpressionVerifier Verifier;
  std::unique_ptr<TDataQuery> Query;
  int32_t ParamCount = 0;
  // The "?" nodes of the prepared text in text order; the trees hold them.
  std::vector<TExpToken*> Params;
  uint8_t Kind = 0;
  double ExecutionTime = 0;  // seconds of the last execution
  bool RequestLive = false;  // the caller wishes a live result (SELECT only)
  int32_t MaxRowCount = -1;  // -1: no limit
  bool ResultLive = false;
  bool ResultIsSourceCursor = false;
  bool SelectAll = false;
  // The table the statement works on: the first source table of INSERT,
  // UPDATE and DELETE, the target of the table statements, else empty.
  std::string TableName;
  int32_t RowsAffected = 0;
  bool PlanWanted = false;
  std::vector<std::string> Plan;
  // Sub-queries and chain parts being parsed, counted against
  // MaxQueryNesting.
  int32_t Nesting = 0;

  // TExpressionOwner.
  TDataQuery* ParseSubQuery(TExpressionParser& parser, TDataQuery* outer,
                            std::string& statementText) override;
  void AddParameter(TExpToken& node) override;
  void AddSourceTable(TExpToken& node) override;

 private:
  std::string Location_;
};

}  // namespace tolvan
