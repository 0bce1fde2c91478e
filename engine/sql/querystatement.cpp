/*
 * Takes one SQL statement from text to result. On a local handle Prepare parses the text into
 * Query, Execute runs that query and copies its time and row count back, and GetResultCursor and
 * SaveResult work on the cursor it leaves. A remote handle branches off at the top of these
 * methods and leaves Query null. Params holds bare pointers into the trees Query owns, so it is
 * emptied whenever the query is replaced or dropped. Statements with parameters need values bound
 * between Prepare and Execute, and each Prepare discards earlier bindings.
 */
#include "engine/sql/querystatement.h"

#include <ctime>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sessions/datadirectory.h"
#include "engine/tables/cursor.h"

namespace tolvan {

TQueryStatement::TQueryStatement(std::string location)
    : Parser(this), Verifier(this), Location_(std::move(location)) {}

TQueryStatement::TQueryStatement(TDataDirectory& directory) : Parser(this), Verifier(this) {
  Directory = &directory;
  Location_ = directory.GetDisplayLocation();
  // Statements on a database server live on the server.
  if (directory.IsRemote()) RemoteCreate();
  // Registration comes last: if RemoteCreate raises, the destructor does not run, and the database
  // would keep a pointer to a dead handle.
  directory.AddUser(*this);
}

bool TQueryStatement::DoQueryProgress(uint16_t percent) {
  bool abort = false;
  if (QueryProgressHandler) QueryProgressHandler(percent, abort);
  return abort;
}

void TQueryStatement::DoProgress(uint16_t percent) {
  if (ProgressHandler) ProgressHandler(percent);
}

void TQueryStatement::DoStepProgress(const std::string& step, uint16_t percent) {
  if (StepProgressHandler) StepProgressHandler(step, percent);
}

// Without a handler both flags keep the values the caller passed in, so the caller's defaults
// decide.
void TQueryStatement::DoDataLost(uint8_t cause, const std::string& context, bool& keepGoing,
                                 bool& stopAsking) {
  if (DataLostHandler) DataLostHandler(cause, context, keepGoing, stopAsking);
}

void TQueryStatement::DoLog(const std::string& message) {
  if (LogHandler) LogHandler(message);
}

TQueryStatement::~TQueryStatement() {
  if (Remote_) RemoteFree();
  // Directory is null here once DatabaseClosing has run for the statement's own database, so a
  // handle may outlive it.
  if (Directory) Directory->RemoveUser(*this);
}

void TQueryStatement::DatabaseClosing(TDataDirectory& database) {
  if (Remote_) {
    // Databases may be going down together here: the result's reference is
    // left to the session, which is closing them.
    ResultCursor_.reset();
    // The closing database is not asked to remove this user; only a different result database
    // still needs the call.
    if (ResultDirectory_ && ResultDirectory_ != &database) ResultDirectory_->RemoveUser(*this);
    ResultDirectory_ = nullptr;
    // Freeing the server's statement sends a request through Directory, so this must run before
    // Directory is cleared below.
    if (&database == Directory) FreeServerStatement();
  }
  // Moved out first: closing the tables may free further databases, which
  // find no query here any more.
  std::unique_ptr<TDataQuery> query = std::move(Query);
  Params.clear();
  ParamCount = 0;
  ParamsBound = false;
  query.reset();
  if (&database == Directory) Directory = nullptr;
}

void TQueryStatement::SetMaxRowCount(int32_t count) {
  MaxRowCount = count;
  // A prepared local query takes the new limit at once; a remote handle has no Query and compares
  // limits when it executes.
  if (Query) Query->MaxRowCount = count;
}

void TQueryStatement::Prepare(const std::string& text, int32_t startLine, int32_t startColumn) {
  if (Remote_) return RemotePrepare(text, startLine, startColumn);
  // Emptied before Query is replaced below, because the nodes belong to the old query's trees.
  Params.clear();
  ParamCount = 0;
  ParamsBound = false;
  Kind = 0;
  SelectAll = ResultLive = ResultIsSourceCursor = false;
  TableName.clear();
  Nesting = 0;
  Query = std::make_unique<TDataQuery>(*this);

  Parser.ErrorCode = TOLVAN_SQLPARSE;
  Parser.ContextName1 = Location_;
  Parser.ContextName2.clear();
  Parser.ContextPhrase = "SQL statement";
  Verifier.ErrorCode = TOLVAN_SQLPARSE;
  Verifier.ContextName1 = Location_;
  Verifier.ContextName2.clear();
  Verifier.ContextPhrase = "SQL statement";
  Parser.CurrentQuery = Query.get();

  try {
    Parser.SetSource(text, startLine, startColumn);
    Parser.NextToken();
    Query->ParseStatement(nullptr);
  } catch (...) {
    // The parameter nodes died with the partial trees.
    Params.clear();
    Query.reset();
    // Cleared on failure as on success, so the parser never keeps a pointer to a query that is
    // gone.
    Parser.CurrentQuery = nullptr;
    throw;
  }
  Parser.CurrentQuery = nullptr;

  Kind = Query->Kind;
  if (Kind == skSelect) {
    // SELECT ... INTO writes a table: its result is never live.
    Query->RequestLive = RequestLive && Query->TargetName.empty();
    Query->MaxRowCount = MaxRowCount;
  } else {
    Query->RequestLive = true;
    Query->MaxRowCount = -1;
  }
  // Without a database there are no tables to check against, and ResultLive and
  // ResultIsSourceCursor stay false.
  if (CheckOnPrepare && Directory) {
    try {
      Query->CheckStatement();
    } catch (...) {
      Params.clear();
      Query.reset();
      throw;
    }
    ResultLive = Query->ResultLive;
    ResultIsSourceCursor = Query->ResultIsSourceCursor;
  }
  SelectAll = Query->SelectAll;
  ParamCount = static_cast<int32_t>(Params.size());
  // Both range tests rely on the order of the kind constants: a new kind placed between these
  // bounds would be given a table name too.
  if (Kind >= skInsert && Kind <= skDelete && !Query->SourceTables.empty())
    TableName = Query->SourceTables.front()->TableName;
  else if (Kind >= skCreateTable && Kind <= skDropIndex)
    TableName = BareTableName(Query->TargetName);
}

namespace {

// Whole milliseconds cut to 32 bits: 12 s and 345678901 ns give 12345. The count wraps after about
// 49.7 days, so use only unsigned differences between two readings.
uint32_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace

bool TQueryStatement::Execute(TDataCursor*& cursor, bool planWanted) {
  cursor = nullptr;
  if (Remote_) {
    RemoteExecute(cursor, planWanted);
    return true;
  }
  if (!Query) {
    TErrorContext context;
    context.Database = Location_;
    context.Message = "No statement prepared";
    RaiseError(TOLVAN_SQLEXEC, std::move(context));
  }
  // Only parameter 1 is named, because binding is tracked for the whole set and not for each node.
  if (!Params.empty() && !ParamsBound) {
    TErrorContext context;
    context.Database = Location_;
    context.Message = "Invalid value of parameter 1: no value given";
    RaiseError(TOLVAN_SQLEXEC, std::move(context));
  }
  // Filled in only when empty, so a clock set by the caller stays in use.
  if (!TickSource) TickSource = MonotonicMilliseconds;
  PlanWanted = planWanted;
  Plan.clear();
  const bool finished = Query->Execute(cursor);
  // Copied even when the run was stopped early; if Query->Execute raises, the values of the
  // previous run remain.
  ExecutionTime = Query->ExecutionTime;
  RowsAffected = Query->RowsAffected;
  return finished;
}

TDataCursor* TQueryStatement::GetResultCursor() const {
  if (Remote_) return ResultCursor_.get();
  return Query && Kind == skSelect ? Query->ResultCursor : nullptr;
}

void TQueryStatement::SaveResult(const std::string& databaseName, const std::string& tableName) {
  // A remote handle whose database has closed falls through to the check below, where its null
  // Query raises "No result to save".
  if (Remote_ && Directory) return RemoteSaveResult(databaseName, tableName);
  if (!Query || Kind != skSelect || !Query->ResultCursor) {
    TErrorContext context;
    context.Database = Location_;
    context.Message = "No result to save";
    RaiseError(TOLVAN_SQLEXEC, std::move(context));
  }
  Query->SaveResultTable(databaseName, tableName);
}

std::string TQueryStatement::GetPlanText() const {
  std::string text;
  for (size_t i = 0; i < Plan.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += Plan[i];
  }
  return text;
}

TDataQuery* TQueryStatement::ParseSubQuery(TExpressionParser& parser, TDataQuery* outer,
                                           std::string& statementText) {
  if (&parser != &Parser || !outer) return nullptr;
  auto subQuery = std::make_unique<TDataQuery>(*this);
  subQuery->QueryRole = qrInSubQuery;
  subQuery->RequestLive = true;
  // The outer query takes ownership before parsing starts, so the pointer stays valid after this
  // call and a parse error leaks nothing.
  TDataQuery* added = outer->AddSubQuery(std::move(subQuery));
  outer->ParseNested(*added);
  statementText = added->StatementText;
  return added;
}

void TQueryStatement::AddParameter(TExpToken& node) { Params.push_back(&node); }

void TQueryStatement::AddSourceTable(TExpToken& node) {
  // A node without a query link of its own is counted to the statement's top query.
  TDataQuery* query = node.QueryLink ? node.QueryLink : Query.get();
  const TExpToken* name = node.GetArgument(0);
  if (!query || !name) return;
  auto table = std::make_unique<TSourceTable>(query);
  table->Line = name->Line;
  table->Column = name->Column;
  table->SetTableName(name->IsNull ? std::string() : name->StringValue());
  // The link is taken before ownership moves; the table sits on the heap, so it stays valid when
  // the vector grows.
  node.SourceLink = table.get();
  query->AutoIncTables.push_back(std::move(table));
}

}  // namespace tolvan
