// The WHERE clause at execution: split into conditions over one source
// table each, and the decision for each condition with its plan sentence.
//
// The decision goes through one seam, InstallTableFilter. Cursors do not
// take filters yet, so it installs nothing and every condition is held back
// as part of the per-row remainder, which the row loops test on each
// candidate row ("deferred"); once filters exist the seam installs them and
// writes the filter sentence.
#include <string>

#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlplanwrap.h"
#include "engine/tables/cursor.h"

namespace tolvan {

namespace {

const char* LevelName(int level) {
  switch (level) {
    case 2: return "OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    default: return "UN-OPTIMIZED";
  }
}

// Installs `condition` as a filter on the table's cursor with its
// statistics; false while cursors take no filters.
bool InstallTableFilter(TSourceTable& table, const TExpToken& condition) {
  (void)table;
  (void)condition;
  return false;
}

// The optimisation level of a condition against the table: without cursor
// filters every condition is un-optimised.
int ConditionLevel(TSourceTable& table, const TExpToken& condition) {
  (void)table;
  (void)condition;
  return 0;
}

}  // namespace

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

void TDataQuery::ApplyTableCondition(int pass, TExpToken& condition, TSourceTable& table) {
  const std::string names = table.TableName + " table (" + table.CorrelationName + ")";
  auto sentence = [&](const std::string& line) { WriteConditionSentence(condition, line); };
  auto defer = [&](int level) {
    AddRowRemainder(PrepareSourceExpression(condition));
    sentence("is " + std::string(LevelName(level)) +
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

  // Case A: live results and the single-aggregate shortcut take every
  // condition as a filter, once, in the first pass they meet.
  if (ResultLive || SingleAggregate) {
    if (pass == 1 && !ResultLive) return;
    if (!InstallTableFilter(table, condition)) defer(0);
    return;
  }
  const int level = ConditionLevel(table, condition);
  if (level > 0) {
    if (pass != 1) return;
    if (IsOuterJoinTarget(table)) {
      deferForOuterJoin();
    } else if (!InstallTableFilter(table, condition)) {
      defer(level);
    }
    return;
  }
  if (pass == 1) return;
  if (HasJoins && IsOuterJoinTarget(table)) {
    deferForOuterJoin();
    return;
  }
  if (HasJoins && InstallTableFilter(table, condition)) return;
  defer(0);
}

}  // namespace tolvan
