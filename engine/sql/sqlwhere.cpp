// The WHERE clause at execution: split into conditions over one source
// table each, and the decision for each condition with its plan sentence.
//
// A condition becomes a filter of its table's cursor (sqlfilter.h), which
// answers it through the table's indexes as far as it can, or is held back
// as part of the per-row remainder that the row loops test on each
// candidate row ("deferred"). A statement over one table keeps the filter
// of a single comparison from one execution to the next: with parameters
// it only puts the new value into it, without them (a literal written in
// the statement) it builds the filter's set again from the table as it is.
// An UPDATE or DELETE whose condition names one key of a unique index
// builds no filter: it looks that key's record up in the index at each
// execution (TDataQuery::TKeyRow).
#include <string>
#include <utility>

#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlfilter.h"
#include "engine/sql/sqlplanwrap.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorfilter.h"

namespace tolvan {

void TDataQuery::WriteWherePlanHeader() {
  if (!PlanWanted()) return;
  AddPlanTitle("WHERE Clause Execution");
  const TExpToken* where = Where.get();
  if (ContainsTextSearch(where)) {
    AddPlanLine(TextSearchPlanNote);
    AddPlanLine();
  }
  if (ContainsNotOperator(where)) {
    AddPlanLine(NotOperatorPlanNote);
    AddPlanLine();
  }
}

void TDataQuery::ApplyWhereConditions(int pass) {
  if ((pass == 1 && !WhereSetsKept) || HasJoins) WhereNodeSets.clear();
  if (Where) ApplyWhereNode(pass, *Where);
  // Over one table the sets stay those of the tree until it changes.
  WhereSetsKept = !HasJoins && SourceTables.size() == 1;
  // A kept filter that no condition took up would hide rows by a value of
  // an earlier execution.
  if (pass == 1 && KeptFilter.Pending) {
    KeptFilter.Cursor->DropFilter(nullptr);
    KeptFilter = {};
  }
}

void TDataQuery::ApplyWhereNode(int pass, TExpToken& node) {
  const TTableSet* known = nullptr;
  for (const auto& [at, found] : WhereNodeSets)
    if (at == &node) known = &found;
  if (!known) {
    WhereNodeSets.emplace_back(&node, GetTableSet(node));
    known = &WhereNodeSets.back().second;
  }
  const TTableSet set = *known;
  const bool several = set.Mixed || set.Names.find(';') != std::string::npos;
  const bool logical = (node.Kind == ekUnary && node.Code == eoNot) ||
                       (node.Kind == ekBinary && (node.Code == eoAnd || node.Code == eoOr));
  if (several && logical) {
    // Each operand is a condition of its own.
    if (node.Left) ApplyWhereNode(pass, *node.Left);
    if (node.Right) ApplyWhereNode(pass, *node.Right);
    return;
  }
  if (several && node.Kind == ekExtended) RaiseExecutionError("Internal error: table filter error");
  TSourceTable* table = nullptr;
  if (set.Names.empty() || several) {
    // A condition that reads no table (WHERE FALSE) or, against the
    // partition's rules, several tables is never dropped: it is tested on
    // each candidate row, and its sentence names the driver table.
    table = GetDriverTable();
  } else {
    table = FindSourceTableByName(set.Names);
    if (!table)
      RaiseExecutionError("Internal error: table correlation name " + set.Names +
                          " referenced in WHERE clause is " + "not defined in the FROM clause");
  }
  if (!table) return;
  if (several) {
    if (pass == 0) {
      AddRowRemainder(PrepareSourceExpression(node));
      WriteConditionSentence(node,
                             "is UN-OPTIMIZED and will be applied to each candidate row in the " +
                                 table->TableName + " table (" + table->CorrelationName +
                                 ") as the result set is generated");
    }
    return;
  }
  // Operators, extended operators and any other condition (a Boolean column
  // or function alone): applied to their table.
  ApplyTableCondition(pass, node, *table);
}

void TDataQuery::WriteConditionSentence(const TExpToken& condition, const std::string& sentence) {
  if (!PlanWanted()) return;
  AddPlanLine("The expression:");
  AddPlanLine();
  AddPlanLine(ExpressionToText(&condition));
  AddPlanLine();
  AddPlanLine(sentence);
  AddPlanLine();
}

bool TDataQuery::IsOuterJoinTarget(const TSourceTable& table) const {
  if (!HasJoins) return false;
  // The table, or a table above it reached through inner links, is the
  // target of a left outer link.
  const TSourceTable* current = &table;
  for (size_t guard = 0; current && guard <= SourceTables.size(); ++guard) {
    const TJoin* incoming = nullptr;
    for (const auto& source : SourceTables)
      for (const auto& join : source->Joins)
        if (join->JoinedTable == current && join->Type != jtSequence) incoming = join.get();
    if (!incoming) return false;
    if (incoming->Type == jtLeftOuter) return true;
    current = incoming->SourceTable;
  }
  return false;
}

uint8_t TDataQuery::ConditionLevel(TSourceTable& table, const TExpToken& condition) {
  const auto key = std::make_pair(&condition, &table);
  if (const auto found = ConditionLevels.find(key); found != ConditionLevels.end())
    return found->second;
  const uint8_t level = TableConditionLevel(*this, table, condition);
  ConditionLevels.emplace(key, level);
  return level;
}

namespace {

// Whether an AND stands anywhere in the tree: only there does a filter's
// planning weigh key counts (and reorder operands), so that the filter's
// level can differ from the level worked out without costs.
bool ContainsAnd(const TExpToken* node) {
  if (!node) return false;
  if (node->Kind == ekBinary && node->Code == eoAnd) return true;
  if (ContainsAnd(node->Left.get()) || ContainsAnd(node->Right.get())) return true;
  for (const auto& arg : node->Args)
    if (ContainsAnd(arg.get())) return true;
  return false;
}

}  // namespace

bool TDataQuery::LevelFromFilter(TSourceTable& table, const TExpToken& condition) {
  if (ConditionLevels.contains(std::make_pair(&condition, &table))) return false;
  // An outer join's target takes no filter of a condition the indexes
  // answer.
  if (IsOuterJoinTarget(table)) return false;
  if (!table.Cursor || table.Cursor->IsRemote()) return false;
  return !ContainsAnd(&condition);
}

namespace {

// A comparison of a column with a value, as a filter's prepared tree has
// it: only such a tree is kept from one execution to the next.
bool IsColumnValueComparison(const TExpToken& node) {
  return (node.Kind == ekBinary || node.Kind == ekCompare) && node.Code >= eoEqual &&
         node.Code <= eoLessEqual && node.Args.empty() && node.Left && node.Right &&
         node.Left->Kind == ekColumn && !node.Left->Left && !node.Left->Right &&
         node.Left->Args.empty() && node.Right->Kind == ekConstant && !node.Right->Left &&
         !node.Right->Right && node.Right->Args.empty();
}

// Whether a filter made of `fresh` would be the filter over `kept` with
// another value: the same comparison of the same column.
bool SameComparison(const TExpToken& kept, const TExpToken& fresh) {
  return IsColumnValueComparison(kept) && IsColumnValueComparison(fresh) &&
         kept.Kind == fresh.Kind && kept.Code == fresh.Code &&
         kept.PartialLength == fresh.PartialLength &&
         kept.CaseInsensitive == fresh.CaseInsensitive &&
         kept.Left->FieldNo == fresh.Left->FieldNo &&
         kept.Left->SourceLink == fresh.Left->SourceLink &&
         kept.Left->DataType == fresh.Left->DataType;
}

bool IsNumericType(uint8_t type) {
  return type == fldSMALLINT || type == fldINTEGER || type == fldWORD || type == fldLARGEINT ||
         type == fldFLOAT || type == fldBCD;
}

// A comparison written between a column and a literal of the column's kind
// (no function, no conversion of a text): the filter made of it is the
// same at every execution.
bool WrittenLiteralComparison(const TExpToken& node) {
  if ((node.Kind != ekBinary && node.Kind != ekCompare) || node.Code < eoEqual ||
      node.Code > eoLessEqual || !node.Args.empty() || !node.Left || !node.Right)
    return false;
  const TExpToken* column = node.Left.get();
  const TExpToken* value = node.Right.get();
  if (column->Kind != ekColumn) std::swap(column, value);
  if (column->Kind != ekColumn || value->Kind != ekConstant || value->IsNull || value->Left ||
      value->Right || !value->Args.empty())
    return false;
  return column->DataType == value->DataType ||
         (IsNumericType(column->DataType) && IsNumericType(value->DataType));
}

}  // namespace

bool TDataQuery::CanKeepFilter() const {
  return !PlanWanted() && !ResultLive && !SingleAggregate && !HasJoins &&
         SourceTables.size() == 1 && !ParentQuery && QueryRole == qrStatement &&
         SetOperation == soNone && SetQueries.empty();
}

void TDataQuery::KeepFilter(TSourceTable& table, const TExpToken& condition, TFilter& filter,
                            uint8_t level) {
  KeptFilter = {};
  if (!CanKeepFilter() || !filter.Expression || !IsColumnValueComparison(*filter.Expression) ||
      table.Cursor->GetFilterCount() != 1)
    return;
  // Without parameters nothing puts a value into the kept filter again.
  if (Statement.ParamCount == 0 && !WrittenLiteralComparison(condition)) return;
  KeptFilter = TKeptFilter{&condition, &table, table.Cursor.get(), &filter, level, false};
}

bool TDataQuery::ReuseKeptFilter(TSourceTable& table, const TExpToken& condition) {
  TKeptFilter kept = KeptFilter;
  if (!kept.Filter || kept.Table != &table || kept.Cursor != table.Cursor.get()) return false;
  KeptFilter = {};
  TDataCursor& cursor = *table.Cursor;
  // ResetExecution left the kept filter alone on the cursor.
  if (kept.Condition != &condition || !CanKeepFilter() || cursor.GetFilterCount() != 1) {
    cursor.DropFilter(nullptr);
    return false;
  }
  TFilter& filter = *kept.Filter;
  // Without parameters the value is the literal written in the statement:
  // only the set is built again. With them the new value is folded into the
  // kept tree where the tree stays the same comparison, else the tree is
  // made again.
  if (Statement.ParamCount > 0 &&
      !RefoldTableFilterValue(*this, table, condition, *filter.Expression)) {
    TExpTree fresh = MakeTableFilterExpression(*this, table, condition);
    if (!fresh || !SameComparison(*filter.Expression, *fresh)) {
      cursor.DropFilter(nullptr);
      return false;
    }
    // The level kept lets the set be built through the index where the new
    // value allows it; otherwise the records are tested one by one. Either
    // way the set holds exactly the records that pass.
    fresh->OptimizeLevel = filter.Expression->OptimizeLevel;
    fresh->EstimatedRecords = filter.Expression->EstimatedRecords;
    fresh->EstimatedBytes = filter.Expression->EstimatedBytes;
    filter.OwnedExpression = std::move(fresh);
    filter.Expression = filter.OwnedExpression.get();
  }
  try {
    cursor.ReapplyFilter(&filter, LocaleID, nullptr, this);
  } catch (...) {
    cursor.DropFilter(nullptr);
    throw;
  }
  // Building the set put the cursor at its beginning.
  table.PlacedAtBegin = true;
  table.PlacedSlot = cursor.GetIndexSlot();
  ConditionLevels.emplace(std::make_pair(&condition, &table), kept.Level);
  FilterCost += filter.Expression->EstimatedBytes;
  FilterApplied = true;
  kept.Pending = false;
  KeptFilter = kept;
  return true;
}

bool TDataQuery::LookUpKeyRow(TSourceTable& table, const TExpToken& condition) {
  uint32_t record = 0;
  if ((Kind != skUpdate && Kind != skDelete) || !CanKeepFilter() ||
      !KeyRecordOf(*this, table, condition, record))
    return false;
  TDataCursor& cursor = *table.Cursor;
  // A filter kept from an earlier execution would hide rows by its value.
  if (KeptFilter.Cursor == &cursor) KeptFilter = {};
  if (cursor.GetFilterCount() > 0) cursor.DropFilter(nullptr);
  if (cursor.GetIndexSlot() != PhysicalOrderSlot) {
    KeyRow.FormerSlot = cursor.GetIndexSlot();
    KeyRow.Switched = true;
    cursor.SwitchIndex(PhysicalOrderSlot);
  }
  // In physical order a bookmark is the record number.
  std::vector<uint8_t>& bookmark = KeyRow.Bookmark;
  bookmark.assign(cursor.GetBookmarkSize(), 0);
  PutLE32(bookmark.data(), record);
  KeyRow.Found = record != 0 && cursor.SetToBookmark(bookmark) &&
                 cursor.GetCurrentRecord(table.RecordBuffer, false) == 0 &&
                 cursor.GetBufferStatus(table.RecordBuffer) == 0;
  KeyRow.Active = true;
  // As its filter would be: answered wholly by the index.
  ConditionLevels.emplace(std::make_pair(&condition, &table), FilterOptimized);
  FilterApplied = true;
  return true;
}

void TDataQuery::RestoreKeyRowIndex() {
  if (!KeyRow.Switched) return;
  KeyRow.Switched = false;
  TDataCursor* cursor = SourceTables.empty() ? nullptr : SourceTables.front()->Cursor.get();
  if (cursor && cursor->GetIndexSlot() == PhysicalOrderSlot) cursor->SwitchIndex(KeyRow.FormerSlot);
}

void TDataQuery::ApplyTableCondition(int pass, TExpToken& condition, TSourceTable& table) {
  const std::string names = table.TableName + " table (" + table.CorrelationName + ")";
  auto sentence = [&](const std::string& line) { WriteConditionSentence(condition, line); };
  auto defer = [&](int level) {
    AddRowRemainder(PrepareSourceExpression(condition));
    sentence("is " + std::string(FilterLevelName(level)) +
             " and will be applied to each candidate row in the " + names +
             " as the result set is generated");
  };
  auto deferForOuterJoin = [&] {
    AddRowRemainder(PrepareSourceExpression(condition));
    sentence(
        "will be applied to each candidate row in the result set as the result set is "
        "generated due to the " +
        names + " being the target of an OUTER join");
  };
  // Installs the condition (or the filter `made` of it) as a filter of the
  // table's cursor with its cost estimated. With `costCheck`, a filter
  // dearer than all filters applied so far together is dropped again and
  // the condition deferred. A condition no filter can take is deferred at
  // `level`.
  auto install = [&](bool costCheck, int level, TFilter* made = nullptr) {
    TFilter* filter = made ? made : AddTableFilter(*this, table, condition);
    // A live result has no row loop that would test a deferred condition.
    if (!filter && ResultLive) RaiseExecutionError("Internal error: table filter error");
    if (!filter) {
      defer(level);
      return;
    }
    const TExpToken& stats = *filter->Expression;
    const int64_t cost = stats.EstimatedBytes;
    if (costCheck && FilterApplied && cost > FilterCost) {
      table.Cursor->DropFilter(filter);
      defer(FilterUnoptimized);
      return;
    }
    FilterCost += cost;
    FilterApplied = true;
    sentence(std::string(filter->Reordered ? "has been rewritten and is " : "is ") +
             FilterLevelName(filter->OptimizeLevel) + ", covers " +
             std::to_string(stats.EstimatedRecords) + " rows or index keys, costs " +
             std::to_string(cost) + " bytes, and will be applied " + "to the " + names +
             " before any joins");
    table.Cursor->ActivateFilter(filter);
  };

  // Case A: live results and the single-aggregate shortcut take every
  // condition as a filter, once, in the first pass they meet.
  if (ResultLive || SingleAggregate) {
    if (pass == (ResultLive ? 0 : 1)) install(false, FilterUnoptimized);
    return;
  }
  // The one row a key of a unique index names is looked up, not filtered.
  if (pass == 1 && LookUpKeyRow(table, condition)) return;
  // Case B: the level decides the pass. A level not yet known is read from
  // the filter itself when the filter's own planning gives the same level:
  // the filter is then made once, not also a copy of it for the level.
  // Without parameters a condition's level is known after the first
  // execution; its kept filter is taken up before the level is asked for.
  if (pass == 1 && Statement.ParamCount == 0 && KeptFilter.Pending &&
      KeptFilter.Condition == &condition && ReuseKeptFilter(table, condition))
    return;
  if (pass == 1 && LevelFromFilter(table, condition)) {
    if (ReuseKeptFilter(table, condition)) return;
    TFilter* filter = AddTableFilter(*this, table, condition);
    if (!filter || !ContainsAnd(filter->Expression)) {
      const uint8_t level = filter ? filter->OptimizeLevel : FilterUnoptimized;
      ConditionLevels.emplace(std::make_pair(&condition, &table), level);
      if (level > 0) {
        install(false, level, filter);
        KeepFilter(table, condition, *filter, level);
        return;
      }
    }
    if (filter) table.Cursor->DropFilter(filter);
    if (ConditionLevels.contains(std::make_pair(&condition, &table))) return;
  }
  const int level = ConditionLevel(table, condition);
  if (level > 0) {
    if (pass != 1) return;
    if (IsOuterJoinTarget(table))
      deferForOuterJoin();
    else
      install(false, level);
    return;
  }
  if (pass == 1) return;
  if (HasJoins && IsOuterJoinTarget(table)) {
    deferForOuterJoin();
    return;
  }
  if (HasJoins) {
    install(true, FilterUnoptimized);
    return;
  }
  defer(FilterUnoptimized);
}

}  // namespace tolvan
