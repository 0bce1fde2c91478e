// The items of a parsed SQL statement: select-list columns, INSERT and UPDATE
// columns and values, column and index definitions, ORDER BY and GROUP BY
// items, source tables and their join clauses. Parsing fills the fields
// marked as written; binding and execution fill the rest later.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/datasets/tolvanfielddefs.h"
#include "engine/expressions/exptree.h"

namespace tolvan {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TSourceTable;

// Longest text of a counted short text.
constexpr size_t MaxShortTextLength = 255;
// Longest table name a table file can carry, and longest index name.
constexpr size_t MaxTableNameLength = 60;
constexpr size_t MaxSqlIndexNameLength = 60;
// Longest column name, and longest DEFAULT, MIN or MAX literal, a field
// descriptor keeps.
constexpr size_t MaxSqlColumnNameLength = 60;
constexpr size_t MaxLiteralLength = 100;

// AggregateKind of a result column.
constexpr uint8_t akNone = 0;
constexpr uint8_t akSum = 1;
constexpr uint8_t akRunSum = 2;
constexpr uint8_t akMin = 3;
constexpr uint8_t akMax = 4;
constexpr uint8_t akAvg = 5;
constexpr uint8_t akStdDev = 6;
constexpr uint8_t akCount = 8;

// One select-list column.
class TResultField {
 public:
  explicit TResultField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;  // binding
  std::string ColumnName;               // the column, or "*"
  uint16_t FieldNumber = 0;             // binding
  std::string TableQualifier;           // correlation name written before it
  uint8_t SourceType = 0, SourceSubType = 0, SourceScale = 0;
  int32_t SourceSize = 0;
  std::string ResultName;  // the alias, or the column name
  bool NameIsDefault = true;
  uint16_t ResultColumn = 0;  // binding
  uint8_t ResultType = 0, ResultSubType = 0, ResultScale = 0;
  int32_t ResultSize = 0;
  bool IsExpression = false;  // anything but a column or an aggregate of one
  uint8_t AggregateKind = akNone;
  uint16_t CountColumn = 0, SumColumn = 0;  // binding: extra columns of AVG
  bool CountStar = false;
  bool IsHiddenAggregate = false;  // an entry of the query's AggregateFields
  bool HasAggregates = false;      // the expression holds aggregate calls
  std::string ExpressionText;      // as written
  TExpTree Expression;
  TExpTree AliasToken;
  // A hidden aggregate: the call inside the select expression it computes
  // (owned by that expression), so that binding can replace the call.
  const TExpToken* AggregateNode = nullptr;

  // Stores a new name only when it differs; then also the result name, when
  // that is still empty and the name is not "*".
  void SetColumnName(const std::string& name);
  // The source field as the cursor numbers it: -1 RecordID, -2 RecordHash.
  int32_t SourceFieldNumber() const {
    return FieldNumber >= 0xFFFE ? static_cast<int32_t>(static_cast<int16_t>(FieldNumber))
                                 : FieldNumber;
  }
};

// One INSERT column or UPDATE SET target.
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;
  std::string ColumnName;  // "*" stands for all columns
  uint16_t FieldNumber = 0;
  std::string TableQualifier;
  uint8_t DataType = 0, SubType = 0, Scale = 0;
  int32_t Size = 0;
  std::string ColumnText;
  TExpTree ColumnToken;
};

// One INSERT or UPDATE value.
class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string ValueText;
  TExpTree Value;
};

// One column definition of CREATE TABLE or column action of ALTER TABLE.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string ColumnName;
  std::string NewName;  // REDEFINE old new
  uint16_t FieldNumber = 0;
  uint8_t DataType = 0, SubType = 0;
  uint16_t Size = 0;
  uint8_t Scale = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false, RequiredGiven = false;
  uint8_t CharCase = 0;  // 0 no change, 1 lower, 2 upper
  bool CharCaseGiven = false;
  uint8_t Compression = 0;
  bool CompressionGiven = false;
  std::string MinValue, MaxValue, DefaultValue;  // literal texts as written
  bool MinGiven = false, MaxGiven = false, DefaultGiven = false;
  bool IsAdd = false, IsRedefine = false, IsDrop = false;
  uint16_t Position = 0;  // AT n; 0 when not given
  std::string DefinitionText;
  TExpTree NameToken, NewNameToken;
  bool IfExists = false, IfNotExists = false;
};

// One key column of an index definition.
class TCreateIndexField {
 public:
  explicit TCreateIndexField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string ColumnName;
  bool Descending = false;
  std::string ColumnText;
  TExpTree ColumnToken;
};

// Index key compression; icNone (0) and icFull (3) are those of the
// dataset layer's TIndexCompression, which any source may see beside these.
constexpr uint8_t icDupByte = 1;
constexpr uint8_t icTrailByte = 2;

// One index definition: a key constraint, CREATE INDEX, an ALTER TABLE key
// action or the text index.
class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string IndexName;  // empty for a primary key
  std::vector<std::unique_ptr<TCreateIndexField>> Columns;
  bool Unique = false;
  bool NoCase = false;
  uint8_t Compression = icNone;
  bool IsAdd = false, IsRedefine = false, IsDrop = false;
  int32_t Line = 0, Column = 0;  // where the definition starts

  void ClearColumns() { Columns.clear(); }
};

// One ORDER BY item.
class TOrderByField {
 public:
  explicit TOrderByField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string ColumnName;
  std::string TableQualifier;
  // The item as a column number, as written (0 for a named column). Kept
  // wide: binding refuses numbers outside the result columns before it
  // narrows them to a column position.
  int64_t ColumnNumber = 0;
  bool Descending = false;
  std::string ItemText;
  TExpTree Token;
};

// One GROUP BY item.
class TGroupByField {
 public:
  explicit TGroupByField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  std::string ColumnName;
  std::string TableQualifier;
  int64_t ColumnNumber = 0;  // as for TOrderByField
  std::string ItemText;
  TExpTree Token;
};

// Join types.
constexpr uint8_t jtSequence = 0;  // the link of a FROM list
constexpr uint8_t jtInner = 1;
constexpr uint8_t jtLeftOuter = 2;
constexpr uint8_t jtRightOuter = 3;

// A link from a source table to a joined table (made by binding).
class TJoin {
 public:
  TSourceTable* SourceTable = nullptr;
  uint8_t Type = jtSequence;
  TSourceTable* JoinedTable = nullptr;
  TExpTree Condition;
  bool NotePrinted = false;

  // ANDs the condition to the link's condition (takes it over when none).
  void AddCondition(TExpTree condition);

  // ---- Run time (sqljoinrows.cpp) ----
  // The condition as the joined table's records are tested against it for
  // the outer tables' current rows: every record the joined table shows
  // for the link (all of them, or its key range) is tested against it.
  TExpTree Prepared;
  bool InUse = false;
  // Splits the ON condition between WHERE, the joined table's row
  // condition and the link itself.
  void DistributeCondition();
  // Positions the joined table on its first match for the current outer
  // row; a left outer link succeeds without one.
  bool Step();
  // Whether the outer row goes on with the joined table's missing row.
  bool MissingRowAllowed() const;
  // Drops what an execution built (the prepared condition, the key range).
  void DropFilter();
  void NoteCondition();

  // ---- Join filter through the joined table's index (sqljoinkeys.cpp) ----
  // The condition's level against the joined table's indexes: 2 when an
  // index answers it whole, 1 when one answers a part of an AND, else 0.
  // An answerable part is an equality between a column that leads an index
  // of the joined table and a value of the source table's row.
  uint8_t OptimizeLevel = 0;
  uint8_t GetKeyLevel();
  // For the source's current row: the keys equal to the key value (a
  // superset of the records the condition accepts, which are still tested
  // one by one) become the run of keys the joined table walks.
  void ApplyFilter();
  // Puts the joined cursor on the first record of the run (one search of
  // its index), read into `record`; false when no key of the index is at or
  // above the run's first key.
  bool SeekKeyRun(std::span<uint8_t> record);
  // Whether the joined cursor's current key lies beyond the run.
  bool PastKeyRun() const;
  // The index the cursor had put back.
  void ReleaseKey();
  // Estimated bytes read per source row (the plan's cost sentence).
  uint64_t EstimateCost();
  // The key term chosen at the first step of an execution.
  TSourceTable* KeyTable = nullptr;  // the joined table, walked by key runs
  int32_t KeyField = 0;              // the joined column (cursor numbering)
  uint8_t KeySlot = 0, SavedSlot = 0;
  TExpTree KeyValue;  // the source side, prepared over the source records
  // When the source side is a column of a source table with the key
  // field's whole-number type and size: that table and its field, whose
  // stored value is the key field's value as it is, and the key field when
  // the value can be put there as it is (no computed fields to work out).
  const TSourceTable* KeyFromTable = nullptr;
  const TFieldDescriptor* KeyFromDesc = nullptr;
  const TFieldDescriptor* KeyToDesc = nullptr;
  std::vector<uint8_t> KeyRecord, LowKey, HighKey;
  size_t KeyPadding = 0;  // key bytes of the key field, when keys hold more
  bool KeyChecked = false;
  // A run holds at most one key (a unique index of the key field alone).
  bool SingleKeyRun = false;
  // That index filled from KeyToDesc's stored value: the key is the field's
  // NULL byte and the key bytes of the value, written without a key record.
  bool KeyDirect = false;
  // Every record of a run passes the condition: it is not tested again.
  bool KeyDecides = false;
  // While the floor is valid no key of the joined cursor's set lies from
  // the floor (inclusive or not) up to the cursor's key, so a run that
  // starts there is found without a search, and one a few keys further on
  // by stepping. Kept only by statements that write nothing while reading.
  std::vector<uint8_t> Floor;
  bool FloorInclusive = false, FloorValid = false, StepToRuns = false, StepFromKnown = false;
  static constexpr int MaxStepsToRun = 3;
  // Before the walk steps the joined cursor one key on: the key it leaves.
  void StepWithinRun();
  // The step left the run: the key it started from is the floor.
  void LeaveKeyRun();
  // The key run holds for the source's current row (false when the value
  // cannot be a key of the column: the whole table is tested).
  bool KeyReady = false;
};

// One table of a statement: a FROM or JOIN table, or the table of INSERT,
// UPDATE or DELETE.
class TSourceTable {
 public:
  explicit TSourceTable(TDataQuery* query);
  // Closes the cursor and gives the database back.
  ~TSourceTable();
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  TDataQuery* Query;
  uint16_t JoinLevel = 0;
  uint16_t Number = 0;  // 1-based, in order of appearance
  // The database part written before the table name (a folder or a
  // database name; empty when none was written: the statement's own
  // database), the bare table name and the correlation name.
  std::string DatabaseName;
  std::string TableName;
  std::string CorrelationName;
  bool Exclusive = false;
  std::vector<std::unique_ptr<TJoin>> Joins;
  bool AtBeginning = false, AtEnd = false;
  // The cursor stands at the beginning of its set, on the index of this
  // slot, as the building of its filter's set left it: the first candidate
  // row needs no second move there while the cursor is still before its
  // first record on that index.
  bool PlacedAtBegin = false;
  uint8_t PlacedSlot = 0;
  // Walking the key run of the link that joins this table (forward only).
  bool KeyWalk = false;
  // The walk ended on the one record of a single-key run without stepping
  // past it (a backward step first takes the step forward it saved).
  bool HeldOnRun = false;
  // The last First or Last found no qualifying record and every link below
  // holds for the missing row (its columns NULL): a left outer link may
  // then produce that row. Records that qualified but whose links below all
  // failed never produce it, since the links below join the left join's
  // result.
  bool MissingRowHolds = false;
  // The cursor stands on the row the next forward step must give (an
  // UPDATE or DELETE put it there after a write): the step reads it as it
  // stands.
  bool OnNextRow = false;
  TExpTree RowCondition;
  int32_t Line = 0, Column = 0;  // where the table name stands

  // Splits a written table name ("name", or "database\name" with either
  // separator) into the database part and the bare name without the table
  // file extension; an empty correlation name becomes the bare name.
  void SetTableName(const std::string& text);

  // Opens the table's database (the statement's own when no database part
  // was written) and a cursor on the table: read-only unless `writeWanted`,
  // exclusive when the reference said EXCLUSIVE.
  void Open(bool writeWanted);
  bool IsOpen() const { return Cursor != nullptr; }
  // The table's field number of a column (-1 RecordID, -2 RecordHash), 0
  // when the table has no such column or is not open.
  int32_t GetFieldNumber(const std::string& name) const;

  // Adds the condition to the link of that type (or of type 0) to `joined`,
  // else appends a new link.
  void AddJoin(uint8_t type, TExpTree condition, TSourceTable* joined);
  bool HasJoin(uint8_t type, const TSourceTable* joined) const;
  // Gives every table joined below this one by a link that is not a
  // sequence link the level of its source table plus one, recursively.
  void SetJoinLevels();

  // ---- Run time (sqljoinrows.cpp) ----
  // The record buffer that rows are read into (empty until allocated).
  std::vector<uint8_t> RecordBuffer;
  TExpTree PreparedRowCondition;
  // The links whose condition this table's records must pass (the link
  // to this table from its outer table).
  TJoin* IncomingJoin = nullptr;
  void AllocRecordBuffer();
  void FreeRecordBuffer() { RecordBuffer.clear(); }
  void AddRowCondition(TExpTree condition);
  void DistributeJoinConditions();
  // `inRun`: the record was reached forward within the link's key run.
  bool MatchesRowCondition(bool inRun = false);
  // Whether a joined row may show this table without a match: a left outer
  // link leads to it or to a table above it, or the plan is wanted (the
  // steps below write their sentences).
  bool MissingRowShown() const;
  bool NextQualifying();
  bool PriorQualifying();
  bool FirstQualifying();
  bool LastQualifying();
  bool First();
  bool Last();
  bool Next();
  bool Prior();
  bool NextDriverRow();
  bool NextInLinks(size_t position);
  bool PriorInLinks(size_t position);
  // Steps every link in order; true when all succeeded.
  bool StepLinks();

  std::unique_ptr<TDataCursor> Cursor;
  // The database the cursor reads; a reference of its own when this table
  // opened another database than the statement's.
  TDataDirectory* Database = nullptr;

 private:
  std::string WrittenName_;
  bool OwnsDatabaseReference_ = false;
};

// A Sys__ column that a stored result table keeps for its aggregates and
// set operations: "*" never offers it.
bool IsSysResultField(const TFieldDescriptor& desc);

// The bare table name of a written table name: database part and table file
// extension removed.
std::string BareTableName(const std::string& text);
// A written table name split into its database part ("Memory" for the
// in-memory database, else a folder with '/' separators; empty for none)
// and its bare table name.
void SplitSqlTableName(const std::string& text, std::string& databaseName, std::string& tableName);
// A statement run for a remote client names tables of its own database
// `own` only: a database part that leads anywhere but its folder is refused
// with 11013 before anything is opened there, and one that leads to it is
// dropped. "Memory" stays, and elsewhere the database part is kept.
void ConfineClientDatabaseName(const TDataDirectory& own, std::string& databaseName);

// One JOIN ... ON clause.
class TJoinExpression {
 public:
  explicit TJoinExpression(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  uint8_t Type = jtInner;
  TSourceTable* Table = nullptr;
  TExpTree Condition;
};

}  // namespace tolvan
