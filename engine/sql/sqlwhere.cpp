// The WHERE clause at execution: split into conditions over one source
// table each, and the decision for each condition with its plan sentence.
//
// A condition becomes a filter of its table's cursor (sqlfilter.h), which
// answers it through the table's indexes as far as it can, or is held back
// as part of the per-row remainder that the row loops test on each
// candidate row ("deferred").
#include <string>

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
  if (Where) ApplyWhereNode(pass, *Where);
}

void TDataQuery::ApplyWhereNode(int pass, TExpToken& node) {
  const TTableSet set = GetTableSet(node);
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
  // Case B: the level decides the pass. A level not yet known is read from
  // the filter itself when the filter's own planning gives the same level:
  // the filter is then made once, not also a copy of it for the level.
  if (pass == 1 && LevelFromFilter(table, condition)) {
    TFilter* filter = AddTableFilter(*this, table, condition);
    if (!filter || !ContainsAnd(filter->Expression)) {
      const uint8_t level = filter ? filter->OptimizeLevel : FilterUnoptimized;
      ConditionLevels.emplace(std::make_pair(&condition, &table), level);
      if (level > 0) {
        install(false, level, filter);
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
