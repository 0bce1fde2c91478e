// TDataQuery: one parsed SQL statement, or one part of it (an IN sub-query,
// the SELECT of INSERT ... SELECT, a further SELECT of a UNION, INTERSECT or
// EXCEPT chain). ParseStatement reads the statement's words through the
// owning handle's expression parser and fills the fields below; binding,
// checks and execution add their state later.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/base/charset.h"
#include "engine/base/recordsbitmap.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expverifier.h"
#include "engine/sql/sqlitems.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/indexfile.h"

namespace tolvan {

class TQueryStatement;
class TDataCursor;
class TFilter;
class TDataDirectory;
class TIntervalCommits;
struct TTableDefinition;
class TSqlEvalServices;
class TResultRowPlan;

// Statement kinds.
constexpr uint8_t skSelect = 1;
constexpr uint8_t skInsert = 2;
constexpr uint8_t skUpdate = 3;
constexpr uint8_t skDelete = 4;
constexpr uint8_t skCreateTable = 5;
constexpr uint8_t skAlterTable = 6;
constexpr uint8_t skEmptyTable = 7;
constexpr uint8_t skOptimizeTable = 8;
constexpr uint8_t skExportTable = 9;
constexpr uint8_t skImportTable = 10;
constexpr uint8_t skVerifyTable = 11;
constexpr uint8_t skRepairTable = 12;
constexpr uint8_t skUpgradeTable = 13;
constexpr uint8_t skDropTable = 14;
constexpr uint8_t skRenameTable = 15;
constexpr uint8_t skCreateIndex = 16;
constexpr uint8_t skDropIndex = 17;
constexpr uint8_t skStartTransaction = 18;
constexpr uint8_t skRollback = 19;
constexpr uint8_t skCommit = 20;

// QueryRole.
constexpr uint8_t qrStatement = 0;  // the statement's query or a chain part
constexpr uint8_t qrInsertSelect = 1;
constexpr uint8_t qrInSubQuery = 2;

// SetOperation.
constexpr uint8_t soNone = 0;
constexpr uint8_t soUnion = 1;
constexpr uint8_t soUnionAll = 2;
constexpr uint8_t soIntersect = 3;
constexpr uint8_t soIntersectAll = 4;
constexpr uint8_t soExcept = 5;
constexpr uint8_t soExceptAll = 6;

// Deepest nesting of sub-queries and chain parts: each level costs a full
// descent of the expression parser on the stack.
constexpr int32_t MaxQueryNesting = 64;

class TDataQuery {
 public:
  explicit TDataQuery(TQueryStatement& statement);
  ~TDataQuery();
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // Parses one statement (or sub-query, or chain part) from the parser's
  // current token; `parent` is null for the statement itself. Nothing
  // happens once the query has been executed.
  void ParseStatement(TDataQuery* parent);
  // The query owns the sub-query from now on.
  TDataQuery* AddSubQuery(std::unique_ptr<TDataQuery> subQuery);
  // Parses `nested` (a sub-query or chain part of this query) with it as the
  // parser's current query, restoring the current query afterwards.
  void ParseNested(TDataQuery& nested);

  TQueryStatement& Statement;
  TDataQuery* ParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;
  std::vector<std::unique_ptr<TDataQuery>> SetQueries;
  bool Executed = false;
  uint8_t Kind = 0;
  bool IndexNoCase = false;
  bool IndexUnique = false;
  bool InParentheses = false;
  double ExecutionTime = 0;
  bool RequestLive = false;
  int32_t RowsAffected = 0;
  int32_t MaxRowCount = -1;
  bool Distinct = false;
  bool HasAggregateExpressions = false;
  bool HasAvg = false, HasStdDev = false, HasRunSum = false;
  bool HasExpressionColumns = false;
  bool HasJoins = false;
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool HasWhere = false;
  bool HasHaving = false;
  bool HasOrderBy = false;
  bool OrderByImplicit = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderBy;
  bool OrderByNoCase = false;
  bool HasGroupBy = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupBy;
  bool HavingGiven = false;
  uint8_t QueryRole = qrStatement;
  uint8_t SetOperation = soNone;
  std::string TargetName;
  std::string NewName;
  bool FileExclusive = false;
  std::string IndexName;
  std::string FileName;
  char Delimiter = ',';
  bool WithHeaders = false;
  std::optional<std::vector<std::string>> ColumnNames;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool ForceIndexRebuild = false;
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TJoinExpression>> JoinExpressions;
  std::vector<std::unique_ptr<TResultField>> ResultFields;
  // Hidden fields of aggregates inside select expressions. Owned here until
  // binding moves them to the end of ResultFields.
  std::vector<std::unique_ptr<TResultField>> AggregateFields;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::unique_ptr<TCreateIndex> TextIndex;
  TExpTree Where;
  TExpTree Having;
  std::string HavingText;  // as written, for the plan
  bool Encrypted = false;
  std::string Password;
  uint32_t LocaleID = 0;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  std::string Description;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  int32_t LastAutoInc = -1;
  bool NoBackup = false;
  uint32_t CommitInterval = 0;
  bool CommitFlush = false;
  bool EncryptedGiven = false, LocaleGiven = false, IndexPageSizeGiven = false;
  bool BlobBlockSizeGiven = false, DescriptionGiven = false;
  bool UserMajorVersionGiven = false, UserMinorVersionGiven = false;
  bool CommitIntervalGiven = false;
  int32_t Top = -1;
  bool IfExists = false, IfNotExists = false;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  TCharSet SpaceChars{}, IncludeChars{};
  bool SpaceCharsGiven = false, IncludeCharsGiven = false;
  bool SelectAll = false;
  std::optional<std::vector<std::string>> TransactionTables;
  std::string StatementText;
  bool SelectIdentity = false;
  bool RestructureNeeded = false;
  // Tables named by LASTAUTOINC and IDENT_CURRENT calls, kept for binding;
  // each call's node links to its entry.
  std::vector<std::unique_ptr<TSourceTable>> AutoIncTables;

  // ---- Binding state ----
  bool HasAggregateColumns = false;
  bool HasPlainColumns = false;  // a column outside every aggregate argument
  bool HasBlobColumns = false;
  bool HasBlobExpression = false;
  bool ImplicitGroup = false;  // aggregates only, no GROUP BY written

  // ---- Binding and validation (sqlbind.cpp, sqlbindupdate.cpp) ----
  // Numbers the source tables' join levels in list order and opens them,
  // read-only unless the statement writes or wants a live result; takes the
  // first table's locale unless the statement gave one.
  void OpenSourceTables();
  void OpenAutoIncTables();
  // Before execution: every table of a LASTAUTOINC or IDENT_CURRENT call
  // has its cursor (else 11950) and is refreshed to read its last value.
  void CheckAutoIncTables();
  // The table of a column: by qualifier (correlation name) or, without one,
  // the first table that has the column; "*" (or an empty name when
  // `starAllowed`) gives the qualified or first table. `fieldNumber` is set
  // only for a named column.
  TSourceTable* FindSourceTable(const std::string& qualifier, const std::string& name,
                                bool starAllowed, int32_t& fieldNumber) const;
  // By correlation name (any case); an empty name gives the first table.
  TSourceTable* FindSourceTableByName(const std::string& name) const;
  // The result column of that column name (or result name), by qualifier
  // when one is given; `number` is its result column number. An alias names
  // its own column first; a name that several different columns answer
  // finds none and sets `ambiguous`.
  TResultField* FindResultColumn(bool aggregatesAllowed, const std::string& name,
                                 const std::string& qualifier, int32_t& number,
                                 bool* ambiguous = nullptr) const;
  // The unique result name of the column at `index` of ResultFields.
  std::string MakeResultColumnName(const std::string& columnName, const std::string& alias,
                                   size_t index, uint8_t aggregateKind) const;
  void BindResultColumns();
  // Without GROUP BY: refuses HAVING, then decides the implicit group.
  void CheckHavingWithoutGroupBy();
  void CheckOrderBy();
  void CheckGroupBy();
  void CheckDistinct();
  // The three passes over HAVING.
  void BindHaving();
  void BindHavingAggregates();
  void VerifyHaving(bool resultColumns);
  void BindUpdateColumns(bool isInsert);
  // Checks every value against its column (at preparation: "?" values of
  // no type yet pass).
  void VerifyUpdateValues();
  void VerifyUpdateValue(size_t index);
  // Before a run with bound values: checks again the values whose check
  // can come out otherwise than at the last run (sqlbindupdate.cpp).
  void VerifyBoundUpdateValues();
  // INSERT ... SELECT: the values are the sub-select's result columns.
  bool ValuesFromSelect() const;
  void AddSubSelectValues();
  // Verifies WHERE (and other conditions) with the WHERE resolver.
  void VerifyCondition(TExpToken& condition);

  // ---- WHERE partition and table sets (sqlpartition.cpp) ----
  // The correlation names an expression reads, ";"-separated, and whether
  // it combines parts that no single table and no join link can take.
  struct TTableSet {
    std::string Names;
    bool Mixed = false;
  };
  TTableSet GetTableSet(TExpToken& expression, size_t maxLength = MaxShortTextLength);
  static TTableSet MergeTableSets(const std::string& set1, const std::string& set2,
                                  size_t maxLength = MaxShortTextLength);
  bool ContainsJoinComparison(TExpToken& expression);
  // Splits WHERE: single-table conditions stay, comparisons between two
  // tables become inner join conditions, the rest goes to the scan
  // expression. A WHERE taken away whole leaves the query without one.
  void ExtractJoinConditions();
  // True when the node was taken out of its place (the slot then holds what
  // stays there, or nothing).
  bool ClassifyWhereNode(TExpTree& slot);
  void AddWhereCondition(TExpTree condition);
  void AddScanCondition(TExpTree condition);
  void AddRowRemainder(TExpTree condition);
  // After the WHERE tree was replaced or changed in its shape: what was
  // worked out from its nodes is worked out anew, the table sets
  // (WhereNodeSets) and VerifyBoundWhere's classification.
  void WhereReplaced();
  void VerifyWhere();
  // VerifyWhere at an execution with parameters, skipped when it would only
  // repeat the last verification that passed (sqlpartition.cpp).
  void VerifyBoundWhere();
  void VerifyScanExpression();
  void VerifyJoinConditions();
  void SortSourceTables();    // by join level, stable
  void NumberSourceTables();  // join level := place in the list

  // ---- Join links (sqljoinlinks.cpp) ----
  TSourceTable* FindLinkingTable(uint8_t kind, const TSourceTable* table) const;
  bool IsInnerJoinTarget(const TSourceTable* table) const;
  bool IsBelowJoinOfKind(uint8_t kind, const TSourceTable* table) const;
  TSourceTable* FindJoinRoot(TSourceTable* table) const;
  bool HasOtherJoinTo(const TJoin* link, const TSourceTable* table) const;
  // b is reachable from a through links that are not sequence links.
  bool IsJoinedFrom(const TSourceTable* a, const TSourceTable* b) const;
  // The table a table is stepped from: the source of its link that is not a
  // sequence link, else of its sequence link; null for the driver.
  TSourceTable* FindTreeParent(const TSourceTable* table) const;
  // FindTreeParent of every table that has a parent, in one pass.
  std::unordered_map<const TSourceTable*, TSourceTable*> TreeParents() const;
  // The source tables of this query that an expression reads; false when a
  // column names no table of the query.
  bool TablesRead(TExpToken& expression, std::vector<const TSourceTable*>& tables);
  // Whether `joined`, with the tables joined to it by links that are not
  // sequence links (re-rooted at `joined` when it is not their root), can
  // hang below `source` by a new inner link: no cycle, the driver of an
  // UPDATE or DELETE stays the driver, and every link condition still reads
  // only tables stepped before its joined table.
  bool CanHangJoinGroup(TSourceTable* source, TSourceTable* joined);
  // Turns the inner links above `table` round up to the root of its group,
  // so that `table` becomes that root.
  void RerootJoinGroup(TSourceTable* table);
  // Orders the source tables so that each follows the table it is stepped
  // from (otherwise keeping their order) and renumbers them.
  void OrderSourceTablesByTree();
  // Makes `table` the root of its join tree: every link on the way up is
  // turned round (its comparisons reversed, right outer becoming left
  // outer) and the table takes its parent's place in the list. The caller
  // renumbers the join levels.
  void RerootJoins(uint8_t kind, TSourceTable* table);
  // Moves `table` to `parent`'s place in the list (see RerootJoins).
  void MoveSourceTable(TSourceTable* table, TSourceTable* parent, bool parentHadOtherLinks);

  // ---- Checks after parsing (sqlcheck.cpp, sqldescriptors.cpp) ----
  // Binds the parsed statement to its tables, by kind; sub-queries and set
  // chain parts first.
  void CheckStatement();
  void CheckSelect();
  void CheckInsert();
  void CheckUpdate();
  void CheckDelete();
  // On a server for a client: the session's rights handler decides whether
  // the client holds the right the statement kind needs on `database`.
  void CheckRights(TDataDirectory& database);
  void BuildCreateTableDescriptors();
  void BuildCreateIndexDescriptor();
  void BuildAlterTableDescriptors();
  // Every FROM table linked to the next one in FROM order by a sequence
  // link without condition.
  void LinkFromTables();
  // The links of explicit JOIN clauses.
  void AddJoinClauseLinks();
  // ---- Join tree checks and join ordering (sqljoinorder.cpp) ----
  // The first table other than `joined` that a comparison of the condition
  // compares with it (its side swapped to the left).
  TSourceTable* FindJoinSource(TExpToken& node, const TSourceTable* joined);
  // Every table the condition reads stands at or before `joined`.
  bool JoinConditionInScope(TExpToken& condition, const TSourceTable* joined);
  size_t SourceIndexOf(const TSourceTable* table) const;
  // `table` is `above` or is stepped below it.
  bool IsSteppedBelow(const TSourceTable* table, const TSourceTable* above) const;
  // The table a JOIN clause's link starts from: the deepest table below
  // `source` that the ON condition reads. The parts of an inner join's
  // condition that read a table beside that way go to the scan expression.
  TSourceTable* ChooseJoinClauseSource(TJoinExpression& clause, TSourceTable* source);
  // Each target of a RIGHT OUTER JOIN becomes the root of its tree.
  void ResolveRightOuterJoins();
  // A sequence link from a table inside an outer join hangs from the table
  // above that join instead: the outer join's NULL row must not depend on
  // the rows of a table that is only listed after it.
  void LiftSequenceLinks();
  // One link per joined table; sequence links to a joined table dropped.
  void CheckJoinTargets();
  // Each joined table's incoming link, after the tree changed.
  void RelinkJoinedTables();
  uint8_t GetJoinOptimizeLevel();
  // Every table is stepped from the driver, and every link condition reads
  // only tables stepped before its joined table.
  bool JoinConditionsValid();
  // A table with fewer records than the driver that may drive instead.
  TSourceTable* FindBetterDriver(const std::vector<const TSourceTable*>& tried);
  // Whether every link condition reads only the link's own two tables.
  bool ConditionsReadOwnLinks();
  std::string DescribeJoins() const;
  void OptimizeJoinOrder();
  // The driver table: the first source table.
  TSourceTable* GetDriverTable() const;

  bool ResultLive = false;
  bool ResultIsSourceCursor = false;
  // The database and cursor of the result table (canned SELECT) or of the
  // target of the table statements; for a live result the cursor of the
  // driver table.
  TDataDirectory* TargetDirectory = nullptr;
  std::unique_ptr<TDataCursor> TargetCursor;
  TDataCursor* ResultCursor = nullptr;
  // Descriptors built for CREATE TABLE, CREATE INDEX and ALTER TABLE:
  // FieldDescriptors[n - 1] is slot n.
  std::vector<TFieldDescriptor> FieldDescriptors;
  std::array<TIndexDescriptor, IndexSlotCount> IndexDescriptors{};
  uint8_t IndexCount = 0;
  bool NothingToAlter = false;  // ALTER TABLE IF EXISTS of a missing table
  uint32_t TableLocaleID = 0;   // ALTER TABLE: the locale kept or written
  bool TextParamsGiven = false;

  // ---- Result table and result cursor (sqlresult.cpp) ----
  bool CanReturnLiveResult();
  void FindOrderByIndex();
  bool IsAggregateOnly() const { return ImplicitGroup; }
  bool CanUseSingleAggregateIndex();
  void SetLiveResultFields();
  void PrepareResultCursor();
  void CreateResultTable();
  // Recreates the result table empty (each execution starts from nothing).
  void EmptyResultTable();
  void AllocSourceRecords();
  // Without `refresh` the source cursors were refreshed already (under the
  // read lock an execution holds).
  void WriteTablesInvolved(bool refresh = true);
  // Copies the result, hidden columns left out, into `tableName` of the
  // database `databaseName` (a folder, or "Memory"); an existing table of
  // that name is replaced.
  void SaveResultTable(const std::string& databaseName, const std::string& tableName);
  bool OrderByIndexed = false;
  uint8_t OrderByIndexNo = 0;
  bool OrderByExpression = false;
  bool SingleAggregate = false;
  uint8_t SingleAggregateIndexNo = 0;
  // The result table's definition, kept so that each execution can make
  // the table again empty.
  std::unique_ptr<TTableDefinition> ResultDefinition;
  bool ResultTableTemporary = false;
  // The open result table was last filled by an execution that ended
  // without an error: the next one empties it in place instead of making
  // it anew.
  bool ResultTableSound = false;
  // Room for one source value while a result row is built, kept between
  // rows.
  std::vector<uint8_t> SourceValue;
  bool OwnsTargetDirectory = false;

  // ---- Execution (sqlexecute.cpp, sqlplan.cpp) ----
  // Runs the prepared statement; false when a row generator was stopped
  // through the query progress callback. `cursor` is the SELECT result.
  bool Execute(TDataCursor*& cursor);
  void ResetExecution();
  // Kinds 2 to 4: the checks and plan section every data change starts
  // with, then the operation of its kind (sqlinsert.cpp, sqlupdate.cpp).
  void ExecuteDataChange();
  void ExecuteInsertValues();
  // The row INSERT ... VALUES makes, kept between executions of a prepared
  // statement.
  std::vector<uint8_t> InsertRecord;
  void ExecuteInsertSelect();
  // INSERT ... SELECT whose SELECT copies stored values of one table in
  // its primary index order (sqlinsertrows.cpp): the values are read into
  // CopiedRows instead of a result table. False (nothing read) when the
  // statement does not qualify; the SELECT then runs as usual.
  bool ReadCopiedSelectRows();
  bool PlanCopiedSelectRows();
  // How a read of the source's rows into CopiedRows ended.
  enum class TCopyRead { Done, NullKey, OutOfOrder };
  // Reads the rows in the order of the cursor's current index; with
  // `keysRise`, stops at a row whose primary key is not above the last.
  TCopyRead CopyRows(TDataCursor& source, size_t rowSize, bool keysRise);
  // Appends the CopiedRows to `target`, each row counted to `commits`;
  // true when the progress handler stopped the statement.
  bool AppendCopiedRows(TDataCursor& target, TIntervalCommits& commits, int64_t& count);
  struct TCopiedColumn {
    size_t Value;  // the place among UpdateValues
    const TFieldDescriptor* From;
    const TFieldDescriptor* To;
  };
  // Room for one copied value: its NULL flag and its widest stored form.
  static constexpr size_t MaxCopiedValue = 8;
  std::vector<TCopiedColumn> CopiedColumns;
  std::vector<const TFieldDescriptor*> CopiedKeyFields;
  std::vector<uint8_t> CopiedRows;  // per row, per copied column
  size_t CopiedRowCount = 0;
  bool RowsCopied = false;
  void ExecuteUpdate();
  // The records an UPDATE wrote, kept from one execution to the next: a
  // clear costs about the records the last one wrote, where a fresh bitmap
  // sized to the table costs a pass over all its slots.
  TRecordsBitmap UpdatedRecords;
  void ExecuteDelete();
  // Kinds 5 to 17: the table statement's operation (sqltableops.cpp).
  void ExecuteTableStatement();
  // ---- INSERT, UPDATE, DELETE (sqlinsert.cpp, sqlupdate.cpp) ----
  // Sets or clears the refresh suspension of every source cursor on the
  // target's physical table, so that the statement's own writes do not make
  // them reposition while the row loop runs.
  void MarkTargetSelfUpdate(bool on);
  // Stores the evaluated `value` of UpdateFields[index] into `record` of the
  // target cursor; a value of another type is converted to the column's.
  void StoreUpdateValue(size_t index, TExpToken& value, std::span<uint8_t> record);
  // "Internal error: type mismatch ..." for the value at `index`.
  [[noreturn]] void MismatchOf(size_t index) const;
  // "Scan Expression Execution" and the prepared scan expression.
  void PrepareScanExpression();
  // ---- Table statements (sqltableops.cpp) ----
  void ExecuteCreateTable();
  void ExecuteAlterTable();
  void ExecuteEmptyTable();
  void ExecuteOptimizeTable();
  void ExecuteExportTable();
  void ExecuteImportTable();
  void ExecuteVerifyTable();
  void ExecuteRepairTable();
  void ExecuteUpgradeTable();
  void ExecuteDropTable();
  void ExecuteRenameTable();
  void ExecuteCreateIndex();
  void ExecuteDropIndex();
  // The statement handle's handlers on the target cursor.
  void AttachProgress();
  void AttachDataLost();
  void AttachStepAndLog();
  // The column descriptors of EXPORT and IMPORT, from the column list or,
  // without one, every column in field order.
  std::vector<TFieldDescriptor> BuildTextFileColumns();
  // Adds one plan line wrapped at 80 columns (one entry); no text adds an
  // empty line. Nothing happens unless the statement wants a plan.
  void AddPlanLine(const std::string& text);
  void AddPlanLine();
  void AddPlanTitle(const std::string& title);
  bool PlanWanted() const;
  [[noreturn]] void RaiseExecutionError(const std::string& message) const;
  // Progress of a row loop over `total` driver records.
  void StartProgress(uint32_t total);
  // For the candidate row's driver record; answers true when stopped. The
  // usual step (the record moved, no report due) is counted here, the
  // rest in StepProgressReport.
  bool StepProgress(uint32_t driverRecord) {
    if (ProgressStarted_ && !ProgressStopped_ && driverRecord != ProgressLastRecord_ &&
        ProgressCounter_ < ProgressNextCount_) {
      ProgressLastRecord_ = driverRecord;
      ++ProgressCounter_;
      return false;
    }
    return StepProgressReport(driverRecord);
  }
  bool StepProgressReport(uint32_t driverRecord);
  void EndProgress();
  bool DoQueryProgress(uint16_t percent);

  // ---- Sub-queries and set operations (sqlsubquery.cpp, sqlsetops.cpp) ----
  // Merges the results of the UNION, INTERSECT and EXCEPT chain into this
  // query's result table, in statement order, then applies TOP.
  void MergeSetQueries();
  // IN (SELECT ...) of the current outer row: whether a row of the
  // sub-query's result equals the IN node's left operand (1) or none (0).
  int32_t ApplySubQueryFilter(TDataQuery& subQuery, TExpToken& inNode);
  bool SubQueryFilterWritten = false;  // its plan section, once per execution
  // A result column of whole numbers, read once per execution: the values
  // answer IN for whole-number operands without reading the result again.
  struct TSubQueryKeys {
    bool Ready = false;
    bool Usable = false;
    bool HasNull = false;  // a NULL value, which a NULL operand equals
    std::unordered_set<int64_t> Values;
  } SubQueryKeys;
  // The IN filter on this sub-query's result cursor (the cursor owns it):
  // the result column compared with the outer operand, built at the first
  // outer row of an execution and re-evaluated for each later one.
  TFilter* SubQueryFilter = nullptr;
  TExpTree BuildSubQueryFilter(TDataQuery& subQuery, TExpToken& inNode);
  // Forgets the filter; a live result's cursor (a source cursor that
  // outlives the execution) drops it.
  void DropSubQueryFilter();

  // ---- WHERE optimisation (sqlwhere.cpp) ----
  void WriteWherePlanHeader();
  void ApplyWhereConditions(int pass);
  void ApplyWhereNode(int pass, TExpToken& node);
  // The table sets of the WHERE nodes the first pass of an execution
  // worked out, for its second pass: without joins nothing between the two
  // passes changes which tables a node reads. Over one table they serve
  // the next executions too, while WhereSetsKept says so (see WhereReplaced).
  std::vector<std::pair<const TExpToken*, TTableSet>> WhereNodeSets;
  bool WhereSetsKept = false;
  void ApplyTableCondition(int pass, TExpToken& condition, TSourceTable& table);
  bool IsOuterJoinTarget(const TSourceTable& table) const;
  // "The expression:", the condition's text and the sentence, each followed
  // by an empty line.
  void WriteConditionSentence(const TExpToken& condition, const std::string& sentence);
  int64_t FilterCost = 0;
  bool FilterApplied = false;
  // The optimisation level of each WHERE condition against its table, as
  // worked out for this statement: both passes of an execution ask for it,
  // and so do later executions while no plan is wanted and no parameter can
  // change a constant. The level follows from the condition and the table's
  // indexes alone, never from key counts.
  std::map<std::pair<const TExpToken*, const TSourceTable*>, uint8_t> ConditionLevels;
  uint8_t ConditionLevel(TSourceTable& table, const TExpToken& condition);
  // The level of a condition not yet planned can be read from the filter
  // made of it (sqlwhere.cpp).
  bool LevelFromFilter(TSourceTable& table, const TExpToken& condition);
  // The filter of a WHERE condition kept on its cursor from one execution
  // to the next (sqlwhere.cpp): a statement over one table whose condition
  // is a single comparison of a column with a value. The next execution
  // puts the condition's value, prepared again, into the filter and builds
  // its set anew, instead of making, planning and dropping a filter each
  // time; without parameters the value is a literal of the statement and
  // only the set is built anew. The cursor owns the filter; ResetExecution
  // drops it unless it still stands alone there and the statement can keep
  // it.
  struct TKeptFilter {
    const TExpToken* Condition = nullptr;
    const TSourceTable* Table = nullptr;
    TDataCursor* Cursor = nullptr;
    TFilter* Filter = nullptr;
    uint8_t Level = 0;
    // Left on the cursor by ResetExecution and not yet taken up by this
    // execution's first pass, which drops it when it does not.
    bool Pending = false;
  } KeptFilter;
  bool CanKeepFilter() const;
  void KeepFilter(TSourceTable& table, const TExpToken& condition, TFilter& filter, uint8_t level);
  // Installs the kept filter of the condition with its value prepared
  // again; false (the kept filter dropped when it no longer fits) when the
  // condition's filter must be made.
  bool ReuseKeptFilter(TSourceTable& table, const TExpToken& condition);
  // The one row of an UPDATE or DELETE over one table whose WHERE clause is
  // a column equal to a value, where an index unique over that column alone
  // keys the condition's filter (sqlwhere.cpp): the row is looked up by its
  // key, the record the filter would hold, and read in physical order. With
  // Found the target cursor stands on the record and the table's buffer
  // holds it; the row loop takes it as its only candidate row. The cursor
  // stays in physical order for the next look-up and goes back to the index
  // it walked (FormerSlot) when an execution walks rows again.
  struct TKeyRow {
    bool Active = false;
    bool Found = false;
    bool Switched = false;
    uint8_t FormerSlot = 0;
    std::vector<uint8_t> Bookmark;
  } KeyRow;
  bool LookUpKeyRow(TSourceTable& table, const TExpToken& condition);
  // Puts a target left in physical order by a look-up back on its index.
  void RestoreKeyRowIndex();

  // ---- Candidate rows and conditions (sqlrows.cpp) ----
  bool FirstCandidateRow();
  bool NextCandidateRow();
  bool PriorCandidateRow();
  bool LastCandidateRow();
  bool ResumeCandidateRow();
  bool EvalScanExpression();
  bool EvalRowRemainder();
  // Whether the candidate row passes both; a query with neither asks
  // nothing per row.
  bool RowQualifies() {
    return (!PreparedScan && !HasRowRemainder) || (EvalScanExpression() && EvalRowRemainder());
  }
  bool EvalHaving(std::span<const uint8_t> record);
  // A copy of `tree` prepared for repeated evaluation over the source
  // tables' record buffers.
  TExpTree PrepareSourceExpression(const TExpToken& tree);
  TExpTree PrepareResultExpression(const TExpToken& tree);
  // Evaluates against the source records (`record` null) or a result record.
  bool EvalCondition(TExpToken& prepared, const uint8_t* resultRecord = nullptr);
  void EvaluateOnSources(TExpToken& prepared);
  void EvaluateOnResult(TExpToken& prepared, const uint8_t* resultRecord);
  void ReleaseSourceBlobs();
  TExpTree PreparedScan;
  TExpTree PreparedHaving;
  // The cursors behind TEXTSEARCH, TEXTOCCURS and LASTAUTOINC.
  TSqlEvalServices& EvalServices();

  // ---- Row generation and aggregates (sqlgenerate.cpp, sqlaggregate.cpp) ----
  bool GeneratePlainRows();
  bool GenerateDistinctRows();
  bool GenerateGroupedRows();
  bool GenerateSingleGroupRow();
  bool GenerateIdentityRow();
  void BuildResultRow(std::span<uint8_t> row, const TResultRowPlan& plan);
  void WriteSourceColumns(std::span<uint8_t> row, const TResultRowPlan* plan = nullptr);
  // `constantsOnly`: only the columns that read no source column.
  void WriteExpressionColumns(std::span<uint8_t> row, bool constantsOnly = false);
  void WriteAggregateExpressionColumns(std::span<uint8_t> row);
  void MergeIntoGroup(std::span<const uint8_t> row, std::span<uint8_t> group);
  void FinishAverages(std::span<uint8_t> row);
  // Adds a SUM-like value into the column of `group`; never wrapping.
  void SumInto(const TResultField& field, uint16_t column, const uint8_t* value,
               std::span<uint8_t> group);
  // The running totals take the row's values; a row after the first shows
  // the total so far.
  void AddRunningSum(std::span<uint8_t> row, std::span<uint8_t> running);
  bool RowLimitReached(int64_t count) const;
  void ZeroNullCounts(std::span<uint8_t> row);
  // Writes an aggregate's start value for one row (`value` of `type`).
  void WriteAggregateStart(const TResultField& field, std::span<uint8_t> row, uint8_t type,
                           const uint8_t* value, size_t size);
  std::vector<TExpTree> PreparedExpressions;  // per result column (expression columns)
  std::vector<TExpTree> PreparedAggregateExpressions;
  // Plain-row generation: whether TOP trims a temporary ordering at the end.
  bool TopByTrim() const;

  TExpTree ScanExpression;
  bool HasScanExpression = false;
  TExpTree RowRemainder;
  bool HasRowRemainder = false;

  // The column resolvers handed to the verifier.
  bool ResolveSourceColumn(TExpToken& column);
  bool ResolveWhereColumn(TExpToken& column);
  bool ResolveHavingAggregateColumn(TExpToken& column);
  bool ResolveResultColumn(TExpToken& column);

 private:
  TExpressionParser& P();
  TExpressionVerifier& V();
  void SetContext(const std::string& words);

  // Shared pieces (dataquery.cpp).
  std::string ParseTableName();
  // The current token as a name of at most `limit` characters; `what` names
  // it in the refusal of a longer one.
  std::string TakeName(size_t limit, const char* what);
  // The current integer token within lo..hi, read past; `what` is the
  // expected-error text when the token is no integer.
  int64_t TakeInteger(int64_t lo, int64_t hi, const char* what = "Integer");
  [[noreturn]] void RaiseTooLong(const char* what, size_t limit, int32_t line, int32_t column);
  void ExpectWord(const char* word);  // the word is required, then read past
  bool SkipWord(const char* word);    // reads past the word when it is there
  void ExpectEndOfStatement();
  void ParseIfExists(bool& flag);
  void ParseIfNotExists(bool& flag);
  void ParseLocale();
  void ParseEncrypted();
  void ParseCommitInterval();
  void AddSourceTable(std::unique_ptr<TSourceTable> table);
  void CheckDuplicateCorrelationName(const TSourceTable& table);
  // True when the current token is an identifier among `words` (a list
  // ending with nullptr).
  bool IsOneOf(const TExpressionParser& p, const char* const* words) const;

  // A comparison of columns of two tables in WHERE (sqlpartition.cpp).
  bool ClassifyJoinComparison(TExpTree& slot);
  // Binding helpers (sqlbind.cpp).
  void ExpandStarColumns();
  void TakeColumnTypes(TResultField& field);
  void NameAndBindColumn(TResultField& field, size_t index);
  void ReplaceAggregateCalls(TExpTree& slot);
  void CheckSetQueries();
  template <typename TItem>
  void CheckByItems(std::vector<std::unique_ptr<TItem>>& items, const char* clause);
  // Makes a column of `table`'s field `desc` (the star's position given).
  std::unique_ptr<TResultField> MakeTableColumn(TSourceTable& table, const TFieldDescriptor& desc,
                                                int32_t fieldNumber, const TExpToken& star);

  // SELECT (sqlselect.cpp).
  void ParseSelect();
  void ParseSelectItem();
  void SetupAggregateField(TResultField& field, const TExpToken& aggregate,
                           const std::string& text);
  void CollectAggregates(const TExpToken& node);
  enum class TFromMode { Select, InsertSelect, UpdateDelete };
  void ParseFromList(TFromMode mode, TSourceTable* updateTarget);
  TSourceTable* ParseFromTable(const char* const* stopWords);
  bool ParseJoins(int32_t& openParens);
  void ParseOrderBy();
  void ParseGroupBy();
  void ParseSelectOptions();
  void ParseSetOperations();
  void ParseOptionalWhere();

  // INSERT, UPDATE, DELETE (sqldml.cpp).
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseFirstUpdateFromItem(TSourceTable& target);
  void ParseUpdateColumn();
  void ParseUpdateValue(uint8_t flags);

  // Data definition (sqlddl.cpp).
  void ParseCreateTable();
  void ParseAlterTable();
  void ParseAlterAction();
  void ParseCreateIndex();
  void ParseColumnDefinition(TCreateField& field, bool typeRequired);
  void ParseColumnAttributes(TCreateField& field);
  std::string ParseLiteralValue(const char* what);
  void ParseKeyDefinition(TCreateIndex& index);
  void ParseIndexFlags(TCreateIndex& index);
  void ParseIndexColumns(TCreateIndex& index, bool allowEmpty);
  void ParseIndexColumn(TCreateIndex& index);
  void ParseIndexCompression(TCreateIndex& index);
  void ParseTableOptions(bool alter);
  void ParseTextIndex();
  std::string ParseConstantText();

  // Maintenance and transactions (sqlmaint.cpp).
  void ParseMaintenance();
  void ParseFileOptions();
  char ParseCharConstant();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();

  std::unique_ptr<TSqlEvalServices> EvalServices_;
  // When the check of an UPDATE or INSERT value is repeated, and what it
  // passed with last.
  enum class TValueCheck : uint8_t { Once, BoundType, EveryRun };
  struct TCheckedValue {
    TValueCheck Kind = TValueCheck::EveryRun;
    bool Checked = false;
    uint16_t Bound = 0;  // a bare "?": its type and subtype when checked
  };
  TValueCheck ClassifyUpdateValue(size_t index) const;
  std::vector<TCheckedValue> ValueChecks_;
  // Whether VerifyBoundWhere classified the WHERE tree as it is (cleared by
  // WhereReplaced), its parameters, and their bound types at the last
  // verification that passed.
  struct TBoundWhereParam {
    const TExpToken* Node = nullptr;
    uint8_t DataType = 0, SubType = 0;
    int32_t Size = 0;
    uint8_t Scale = 0;
    bool IsNull = false;
  };
  bool WhereClassified_ = false;
  bool WhereTypesOnly_ = false;
  bool WhereChecked_ = false;
  std::vector<TBoundWhereParam> WhereParams_;
  // Progress of the running row loop.
  uint32_t ProgressTotal_ = 0, ProgressCounter_ = 0, ProgressLastRecord_ = 0;
  uint16_t ProgressLast_ = 0;
  bool ProgressStarted_ = false, ProgressStopped_ = false;
  // The count at which the next report is due (sqlexecute.cpp).
  uint64_t ProgressNextCount_ = 0;
  uint64_t NextProgressCount() const;
  // Descriptor builders' pieces (sqldescriptors.cpp).
  void FillFieldDescriptor(TFieldDescriptor& desc, const TCreateField& field) const;
  void FillIndexDescriptor(TIndexDescriptor& desc, const TCreateIndex& index,
                           const std::vector<TFieldDescriptor>& fields);
  int32_t FindIndexColumn(const TCreateIndexField& column,
                          const std::vector<TFieldDescriptor>& fields);
  void FillTextIndexDescriptor(const std::vector<TFieldDescriptor>& fields);
  // Refuses an ALTER TABLE whose new indexes still key on a dropped column.
  void RefuseDroppedKeyColumns(
      const std::vector<std::pair<const TCreateField*, TFieldDescriptor>>& dropped);
  void PrepareTargetCursor(uint32_t right);
  // Makes `databaseName` (empty: the statement's own) TargetDirectory.
  void OpenTargetDatabase(const std::string& databaseName);
  void ExecuteTransaction();
  void WriteResultSetGeneration();
  void WritePlanHeader();
  void WritePlanFooter();
  bool ExecuteSelect();

  // The correlation names of SourceTables, upper-cased, with the first table
  // of each: the duplicate check stays cheap for long FROM lists.
  std::unordered_map<std::string, const TSourceTable*> CorrelationNames_;
};

}  // namespace tolvan
