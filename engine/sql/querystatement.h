// TQueryStatement: the engine's handle of one SQL statement. Preparing parses
// the text into the handle's TDataQuery with the handle's own expression
// parser and verifier, and collects the "?" parameter nodes in text order.
// The handle is the parser's owner: it parses IN (SELECT ...) sub-queries,
// keeps the parameter list and records the tables of LASTAUTOINC calls.
// A handle made on a database belongs to it: it registers with the database,
// and a database going away first closes the handle's source and result
// tables and drops its prepared statement. A handle on a database of a
// remote session lives on the database server (remotestatement.cpp): it
// keeps the server's handle and forwards prepare, execute, save and free.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/safeobject.h"
#include "engine/expressions/expowner.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expverifier.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sql/dataquery.h"

namespace tolvan {

struct TEngineParams;
class TTOLVANParams;
class TRemoteRequest;
class TReplyReader;

class TQueryStatement : public TSafeObject, public TExpressionOwner, public TDatabaseUser {
 public:
  // `location` is the database name that messages name.
  explicit TQueryStatement(std::string location = std::string());
  // A handle on `directory`, named by its display location. On a database of
  // a remote session the statement is made on the server.
  explicit TQueryStatement(TDataDirectory& directory);
  ~TQueryStatement() override;

  // Parses `text`; positions in messages count from the given line and
  // column of the caller's script. A failed preparation leaves no query and
  // no parameters behind.
  void Prepare(const std::string& text, int32_t startLine = 1, int32_t startColumn = 1);

  void SetMaxRowCount(int32_t count);

  // Runs the prepared statement: the result cursor of a SELECT (null for
  // other kinds), ExecutionTime, RowsAffected and, when `planWanted`, the
  // plan lines. False when the query progress callback stopped a row loop.
  bool Execute(TDataCursor*& cursor, bool planWanted = false);
  // The SELECT result: the driver table's cursor of a live result, else the
  // result table's cursor; null before a SELECT was prepared.
  TDataCursor* GetResultCursor() const;
  // Copies the result into a table of the named database (a folder, or
  // "Memory"), hidden columns left out.
  void SaveResult(const std::string& databaseName, const std::string& tableName);
  // The plan lines as one text, CR LF between them.
  std::string GetPlanText() const;
  // Milliseconds of a monotonic clock; tests fix it for exact plans.
  std::function<uint32_t()> TickSource;
  // Prepare checks the parsed statement against its tables (callers that
  // drive the binding steps themselves clear it).
  bool CheckOnPrepare = true;

  // Sets the parameter nodes from the engine form of the values, for the
  // first `count` parameters (values past the nodes are ignored). Every
  // descriptor and slot is checked before a node changes: fewer values than
  // nodes, a bad type, subtype or size, a slot outside the buffer or a BLOB
  // copy that is missing or of another length is refused with 11950 and
  // leaves every node as it was.
  void BindParams(const TEngineParams& params, size_t count);
  // The same, taking the form over: a remote handle keeps it to send with
  // the next execution.
  void BindParams(TEngineParams&& params, size_t count);
  // Binds the values of a local handle's parameters straight from the
  // collection, each node taking what BindParams takes from the
  // collection's engine form; true when done. False, with every node as it
  // was, for a remote handle, fewer values than nodes, more than 16 values
  // or any value ViewEngineValues does not give or BindParams would refuse:
  // the caller binds the engine form.
  bool BindParamValues(const TTOLVANParams& params);
  // Values were bound since the last preparation; Execute refuses a
  // statement with "?" marks without them.
  bool ParamsBound = false;

  // Handlers of the statement's execution; the caller passes Abort false.
  std::function<void(uint16_t percent, bool& abort)> QueryProgressHandler;
  std::function<void(uint16_t percent)> ProgressHandler;
  std::function<void(const std::string& step, uint16_t percent)> StepProgressHandler;
  std::function<void(uint8_t cause, const std::string& context, bool& keepGoing, bool& stopAsking)>
      DataLostHandler;
  std::function<void(const std::string& message)> LogHandler;
  // Each calls its handler when there is one; the query progress answers
  // whether to stop.
  bool DoQueryProgress(uint16_t percent);
  void DoProgress(uint16_t percent);
  void DoStepProgress(const std::string& step, uint16_t percent);
  void DoDataLost(uint8_t cause, const std::string& context, bool& keepGoing, bool& stopAsking);
  void DoLog(const std::string& message);

  // The statement's database; null for a handle made without one.
  TDataDirectory* Directory = nullptr;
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

  // ---- Remote handles (remotestatement.cpp) ----
  bool IsRemote() const { return Remote_; }
  // The server's statement handle.
  uint32_t Handle = 0;
  // The database the result cursor of a remote SELECT is opened on.
  std::string ResultDatabaseName;

  // TExpressionOwner.
  TDataQuery* ParseSubQuery(TExpressionParser& parser, TDataQuery* outer,
                            std::string& statementText) override;
  void AddParameter(TExpToken& node) override;
  void AddSourceTable(TExpToken& node) override;

  // TDatabaseUser: the statement's database goes away. The prepared
  // statement is dropped (its tables closed, its other databases given
  // back) and the handle is left without a database.
  void DatabaseClosing(TDataDirectory& database) override;

 private:
  void RemoteCreate();
  void RemotePrepare(const std::string& text, int32_t startLine, int32_t startColumn);
  void RemoteExecute(TDataCursor*& cursor, bool planWanted);
  void RemoteSaveResult(const std::string& databaseName, const std::string& tableName);
  // Frees the server's statement and the result cursor; never raises.
  void RemoteFree() noexcept;
  void FreeServerStatement() noexcept;
  // Sends the request and answers the server's callbacks until the final
  // reply.
  TReplyReader& RunRemote(TRemoteRequest& request, bool changesNothing);
  void OpenRemoteResult(TReplyReader& reply);
  void CloseRemoteResult() noexcept;
  // The server takes the row limit with the text: a SELECT whose limit
  // changed since is prepared again before it runs, keeping its values.
  void ApplyRemoteRowLimit();
  // The callbacks the server is asked for: the handlers of the statement's
  // kind that are assigned.
  bool ProgressWanted() const;

  std::string Location_;
  bool Remote_ = false;
  std::unique_ptr<TEngineParams> RemoteParams_;
  size_t RemoteParamCount_ = 0;
  TDataDirectory* ResultDirectory_ = nullptr;
  std::unique_ptr<TDataCursor> ResultCursor_;
  // What the last remote preparation sent.
  std::string PreparedText_;
  int32_t PreparedLine_ = 1;
  int32_t PreparedColumn_ = 1;
  int32_t PreparedRowLimit_ = -1;
};

}  // namespace tolvan
