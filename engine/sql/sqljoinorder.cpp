// The join tree after parsing (the links of JOIN clauses, RIGHT OUTER JOIN
// turned round, one link per joined table) and at execution (the choice of
// another driver table, "Join Ordering" plan text, the join description).
#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// The size FindJoinSource passes to GetTableSet for each side of a comparison.
constexpr size_t TableSetRoom = 65536;

// Both sides must be present, because FindJoinSource dereferences Left and Right as soon as this
// returns true.
bool IsComparison(const TExpToken& node) {
  return (node.Kind == ekBinary || node.Kind == ekCompare) && node.Code >= eoEqual &&
         node.Code <= eoLessEqual && node.Left && node.Right;
}

// Sequence links have no case of their own and fall to the default text.
const char* JoinKindName(uint8_t type) {
  switch (type) {
    case jtInner: return "INNER JOIN";
    case jtLeftOuter: return "LEFT OUTER JOIN";
    case jtRightOuter: return "RIGHT OUTER JOIN";
    default: return "CARTESIAN JOIN";
  }
}

}  // namespace

// A table that is not in the list gets the list's size, so it ranks behind every listed table.
// JoinConditionInScope relies on this to turn such a table down.
size_t TDataQuery::SourceIndexOf(const TSourceTable* table) const {
  for (size_t i = 0; i < SourceTables.size(); ++i)
    if (SourceTables[i].get() == table) return i;
  return SourceTables.size();
}

// Searches depth first, left before right, for a comparison that has `joined` alone on one side
// and one other source table alone on the other, and returns that other table. It can change the
// tree: with b joined, "b.x > a.x" is reversed to "a.x < b.x" and a is returned. Null means that
// no such comparison exists.
TSourceTable* TDataQuery::FindJoinSource(TExpToken& node, const TSourceTable* joined) {
  if (IsComparison(node)) {
    const TTableSet left = GetTableSet(*node.Left, TableSetRoom);
    const TTableSet right = GetTableSet(*node.Right, TableSetRoom);
    // A side that names no table, such as a constant, or that mixes tables cannot name a source.
    if (!left.Mixed && !right.Mixed && !left.Names.empty() && !right.Names.empty()) {
      TSourceTable* a = FindSourceTableByName(left.Names);
      TSourceTable* b = FindSourceTableByName(right.Names);
      if (a && b && a != b) {
        if (a == joined) {
          // The source's side goes to the left.
          ReverseComparison(node);
          return b;
        }
        if (b == joined) return a;
      }
    }
  }
  // The first hit ends the search, so comparisons further right are neither looked at nor
  // reversed. With c joined, "b.x = c.x AND a.y = c.y" gives b; ChooseJoinClauseSource later takes
  // the other tables into account.
  if (node.Kind == ekBinary && (node.Code == eoAnd || node.Code == eoOr)) {
    if (node.Left)
      if (TSourceTable* found = FindJoinSource(*node.Left, joined)) return found;
    if (node.Right)
      if (TSourceTable* found = FindJoinSource(*node.Right, joined)) return found;
    return nullptr;
  }
  if (node.Kind == ekFunction || node.Kind == ekExtended || node.Kind == ekUnary) {
    if (node.Left)
      if (TSourceTable* found = FindJoinSource(*node.Left, joined)) return found;
    for (auto& argument : node.Args)
      if (argument)
        if (TSourceTable* found = FindJoinSource(*argument, joined)) return found;
  }
  return nullptr;
}

// Tests that the condition reads no table listed behind the joined one. With the list a, b, c and
// b joined, a condition that reads c fails, as 2 > 1. A column that resolves to no table fails
// too, while columns that belong to another query are skipped by TablesRead.
bool TDataQuery::JoinConditionInScope(TExpToken& condition, const TSourceTable* joined) {
  const size_t limit = SourceIndexOf(joined);
  std::vector<const TSourceTable*> read;
  if (!TablesRead(condition, read)) return false;
  for (const TSourceTable* table : read)
    if (SourceIndexOf(table) > limit) return false;
  return true;
}

// Turns each JOIN clause into a link owned by its source table. The condition is moved into the
// link, so the clause no longer holds it afterwards, and every check that needs it has to come
// first.
void TDataQuery::AddJoinClauseLinks() {
  for (auto& clause : JoinExpressions) {
    TSourceTable* joined = clause->Table;
    if (!joined) continue;
    TSourceTable* source = clause->Condition ? FindJoinSource(*clause->Condition, joined) : nullptr;
    if (!source) {
      const int32_t line = clause->Condition ? clause->Condition->Line : joined->Line;
      const int32_t column = clause->Condition ? clause->Condition->Column : joined->Column;
      V().RaiseErrorAt(
          line, column,
          "JOIN clause expression for table " + joined->CorrelationName + " is invalid");
    }
    // A source was found, so the condition is known to exist here and can be dereferenced.
    if (SourceIndexOf(source) > SourceIndexOf(joined) ||
        !JoinConditionInScope(*clause->Condition, joined))
      V().RaiseErrorAtToken(*clause->Condition, "Table correlation name " +
                                                    source->CorrelationName +
                                                    " in JOIN clause expression is invalid");
    // This can hang the link on a deeper table and can leave the clause without a condition, so
    // the condition must not be dereferenced after this call.
    source = ChooseJoinClauseSource(*clause, source);
    source->AddJoin(clause->Type, std::move(clause->Condition), joined);
    HasJoins = true;
  }
  for (auto& table : SourceTables)
    if (table->JoinLevel == 1) table->SetJoinLevels();
}

// Climbs from `table` through its tree parents until it meets `above`. A table counts as below
// itself, so callers that want a strict answer compare the two first. The step limit ends the
// climb when links form a cycle.
bool TDataQuery::IsSteppedBelow(const TSourceTable* table, const TSourceTable* above) const {
  for (size_t step = 0; table && step <= SourceTables.size(); ++step) {
    if (table == above) return true;
    table = FindTreeParent(table);
  }
  return false;
}

// Moves the link's source as far down the tree as the condition allows, then may strip parts from
// an inner join's condition. If a is joined to b and c comes in with "a.x = c.x AND b.y = c.y",
// the source passed in is a, but b is stepped below a and is read as well, so c hangs on b, where
// both rows are fixed.
TSourceTable* TDataQuery::ChooseJoinClauseSource(TJoinExpression& clause, TSourceTable* source) {
  const TSourceTable* joined = clause.Table;
  std::vector<const TSourceTable*> read;
  // The result can be ignored: AddJoinClauseLinks has already had JoinConditionInScope resolve
  // every column.
  TablesRead(*clause.Condition, read);
  // The deepest table on the way down from the source that the condition
  // reads: the rows of every table above it are fixed while it is stepped.
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const TSourceTable* table : read)
      if (table != joined && table != source && IsSteppedBelow(table, source)) {
        source = const_cast<TSourceTable*>(table);
        deeper = true;
      }
  }
  // A table beside that way is stepped independently of the joined one: an
  // inner join outside every outer join tests such parts on whole rows.
  if (clause.Type != jtInner || IsBelowJoinOfKind(jtLeftOuter, source)) return source;
  // Returns true when the whole of `slot` has been handed to the scan conditions, which tells the
  // caller to drop what is left of it. Say b and d are both linked from a, and c joins with "b.x =
  // c.x AND d.y = c.y": the source is b, d is not on the way down to it, so the second part moves
  // out and "b.x = c.x" takes the place of the AND.
  std::function<bool(TExpTree&)> split = [&](TExpTree& slot) -> bool {
    if (!slot) return false;
    TExpToken& node = *slot;
    if (node.Kind == ekBinary && node.Code == eoAnd) {
      const bool left = split(node.Left);
      const bool right = split(node.Right);
      if (left && right) return true;
      if (left || right) {
        // The remaining side is taken out and given its new parent before the slot is assigned,
        // because that assignment destroys the AND node that `node` refers to.
        TExpTree kept = std::move(left ? node.Right : node.Left);
        kept->Parent = node.Parent;
        slot = std::move(kept);
      }
      return false;
    }
    std::vector<const TSourceTable*> tables;
    TablesRead(node, tables);
    for (const TSourceTable* table : tables) {
      // Here the question runs upwards: the source itself and the tables above it have fixed rows,
      // so a part that reads only those and the joined table stays in the link.
      if (table == joined || IsSteppedBelow(source, table)) continue;
      TExpTree taken = std::move(slot);
      taken->Parent = nullptr;
      AddScanCondition(std::move(taken));
      return true;
    }
    return false;
  };
  // True at the top means that nothing is left for the link. "b.x = c.x OR d.y = c.y" is a single
  // part, so reading d sends all of it to the scan conditions.
  if (split(clause.Condition)) clause.Condition.reset();
  if (clause.Condition) clause.Condition->Parent = nullptr;
  return source;
}

// Takes the first table still below a right outer link, makes it a root and sorts the list again,
// until none is left. "a RIGHT OUTER JOIN b" becomes b with a left outer link to a, and b is
// listed first.
void TDataQuery::ResolveRightOuterJoins() {
  // Each turn makes one more table a root; the table count bounds them.
  for (size_t turn = 0; turn <= SourceTables.size(); ++turn) {
    TSourceTable* target = nullptr;
    for (auto& table : SourceTables) {
      if (IsBelowJoinOfKind(jtRightOuter, table.get())) {
        target = table.get();
        break;
      }
    }
    if (!target) return;
    // Turning the link would make another table the driver, which an UPDATE or DELETE cannot
    // allow, as its driver is the table it changes.
    if (Kind == skUpdate || Kind == skDelete)
      V().RaiseErrorAt(target->Line, target->Column,
                       target->TableName + " table cannot be the target of a RIGHT OUTER JOIN");
    RerootJoins(jtRightOuter, target);
    OrderSourceTablesByTree();
  }
}

// Moves each sequence link that starts below a left outer join up to the nearest table that is not
// below one. With a left outer joined to b and a sequence link from b to d, the link to d ends up
// on a, so d is no longer stepped inside the outer join.
void TDataQuery::LiftSequenceLinks() {
  for (auto& table : SourceTables) {
    auto& joins = table->Joins;
    // `k` advances only when the link stays, since erasing one brings the next link to the same
    // place.
    for (size_t k = 0; k < joins.size();) {
      TSourceTable* to = table.get();
      if (joins[k]->Type == jtSequence) {
        for (size_t step = 0; step <= SourceTables.size() && IsBelowJoinOfKind(jtLeftOuter, to);
             ++step) {
          TSourceTable* up = FindLinkingTable(jtInner, to);
          if (!up) up = FindLinkingTable(jtLeftOuter, to);
          if (!up) break;
          to = up;
        }
      }
      if (to == table.get()) {
        ++k;
        continue;
      }
      std::unique_ptr<TJoin> link = std::move(joins[k]);
      joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(k));
      link->SourceTable = to;
      to->Joins.push_back(std::move(link));
    }
  }
}

// Settles tables that are reached by more than one link. A sequence link gives way to a link of
// another kind, while two links that are both not sequence links raise an error. The lists are
// walked from the back, so that erasing does not shift the links still to be checked.
void TDataQuery::CheckJoinTargets() {
  const TSourceTable* driver = GetDriverTable();
  for (auto& table : SourceTables) {
    auto& joins = table->Joins;
    for (size_t k = joins.size(); k-- > 0;) {
      TJoin& link = *joins[k];
      // The driver is where stepping starts, so a sequence link to it would only lead back up.
      // This is worked out before any erase, after which `link` no longer refers to a live object.
      const bool drop = (link.Type == jtSequence && link.JoinedTable == driver);
      if (HasOtherJoinTo(&link, link.JoinedTable)) {
        if (link.Type != jtSequence) {
          const std::string message = "Table correlation name " +
                                      link.JoinedTable->CorrelationName +
                                      " is the target of multiple join conditions in the WHERE "
                                      "or JOIN clause";
          if (link.Condition) V().RaiseErrorAtToken(*link.Condition, message);
          V().RaiseErrorAt(link.JoinedTable->Line, link.JoinedTable->Column, message);
        }
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      if (drop) joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

// IncomingJoin points into links owned by the source tables, so it has to be rebuilt after links
// are turned. All are cleared first: a table that has become the root has no incoming link and
// would otherwise keep its former one.
void TDataQuery::RelinkJoinedTables() {
  for (auto& table : SourceTables) table->IncomingJoin = nullptr;
  for (auto& table : SourceTables)
    for (auto& join : table->Joins)
      if (join->JoinedTable) join->JoinedTable->IncomingJoin = join.get();
}

// ---- Execution ----

uint8_t TDataQuery::GetJoinOptimizeLevel() {
  // The AND rule over the links' levels against their joined tables'
  // indexes; 2 without any condition.
  uint8_t level = 2;
  for (auto& table : SourceTables)
    for (auto& join : table->Joins)
      if (join->Condition) level = TDataCursor::CombineOptimizeLevels(level, join->GetKeyLevel());
  return level;
}

// Replays the nested loops and checks that each condition reads only tables already stepped when
// its joined table is reached. With driver a linked to b and then c, the order is a, b, c, so a
// condition on the link to b that reads c is invalid.
bool TDataQuery::JoinConditionsValid() {
  // The order the nested loops step the tables in: from the driver down
  // each table's links in list order.
  std::vector<const TSourceTable*> stepped;
  std::vector<const TSourceTable*> pending;
  if (const TSourceTable* driver = GetDriverTable()) pending.push_back(driver);
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    // Reaching a table twice means a cycle or two links to it, and neither gives a usable order.
    if (std::find(stepped.begin(), stepped.end(), table) != stepped.end()) return false;
    stepped.push_back(table);
    // Pushed in reverse because the last entry is popped first: the first link and its whole
    // subtree are stepped before the second link.
    for (auto join = table->Joins.rbegin(); join != table->Joins.rend(); ++join)
      pending.push_back((*join)->JoinedTable);
  }
  if (stepped.size() != SourceTables.size()) return false;
  for (auto& table : SourceTables) {
    for (auto& join : table->Joins) {
      if (!join->Condition) continue;
      std::vector<const TSourceTable*> read;
      if (!TablesRead(*join->Condition, read)) return false;
      // Every table has been stepped by now, so the search finds the joined table and `limit + 1`
      // stays within the list.
      const auto limit = std::find(stepped.begin(), stepped.end(), join->JoinedTable);
      for (const TSourceTable* t : read)
        if (std::find(stepped.begin(), limit + 1, t) == limit + 1) return false;
    }
  }
  return true;
}

// Stricter than JoinConditionsValid, because it does not depend on the stepping order. A link from
// b to c passes with "b.x = c.x" but fails once its condition also reads a. Links without a
// condition pass.
bool TDataQuery::ConditionsReadOwnLinks() {
  for (auto& table : SourceTables)
    for (auto& join : table->Joins) {
      std::vector<const TSourceTable*> read;
      if (!join->Condition) continue;
      if (!TablesRead(*join->Condition, read)) return false;
      for (const TSourceTable* t : read)
        if (t != table.get() && t != join->JoinedTable) return false;
    }
  return true;
}

// Returns the untried inner-joined table with the fewest records, if it has fewer than the driver.
// With 1000 records in the driver, 50 in b and 20 in c, it gives c first and b once c has been
// tried. Null means there is nothing to gain or nothing may be moved.
TSourceTable* TDataQuery::FindBetterDriver(const std::vector<const TSourceTable*>& tried) {
  if (NoJoinOptimize || Kind != skSelect) return nullptr;
  for (auto& table : SourceTables)
    if (table->RowCondition) return nullptr;
  // A table without a cursor counts as 0 records, so as the driver it is never beaten.
  auto records = [](const TSourceTable& table) -> uint64_t {
    return table.Cursor ? table.Cursor->Table()->DataFile().GetRecordCount() : 0;
  };
  // The links into each table, gathered once: the first inner link's
  // source, and whether an outer link leads to it.
  std::unordered_map<const TSourceTable*, TSourceTable*> innerParent;
  std::unordered_set<const TSourceTable*> outerTarget;
  for (auto& source : SourceTables)
    for (auto& join : source->Joins) {
      if (join->Type == jtInner) innerParent.emplace(join->JoinedTable, source.get());
      if (join->Type == jtLeftOuter || join->Type == jtRightOuter)
        outerTarget.insert(join->JoinedTable);
    }
  const auto parents = TreeParents();
  // Turning the tree round at a table turns every link above it: only
  // inner and sequence links may be turned.
  auto innerUpToDriver = [&](const TSourceTable* table) {
    // The candidate's own incoming link is tested first, then each link above it. Reaching a table
    // without a parent means that all of them can be turned; running out of steps means a cycle,
    // which is refused.
    for (size_t step = 0; step <= SourceTables.size(); ++step) {
      if (outerTarget.count(table)) return false;
      const auto parent = parents.find(table);
      if (parent == parents.end()) return true;
      table = parent->second;
    }
    return false;
  };
  TSourceTable* best = nullptr;
  for (auto& table : SourceTables) {
    if (!innerParent.count(table.get()) || !innerUpToDriver(table.get())) continue;
    if (std::find(tried.begin(), tried.end(), table.get()) != tried.end()) continue;
    // On equal counts the table listed first stays the choice.
    if (!best || records(*table) < records(*best)) best = table.get();
  }
  const TSourceTable* driver = GetDriverTable();
  if (!best || !driver || records(*best) >= records(*driver)) return nullptr;
  return best;
}

std::string TDataQuery::DescribeJoins() const {
  const TSourceTable* driver = GetDriverTable();
  if (!driver) return {};
  std::string text =
      "The driver table is the " + driver->TableName + " table (" + driver->CorrelationName + ")";
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) {
      text += "\r\n\r\n";
      const TSourceTable& target = *join->JoinedTable;
      const std::string sentence = "The " + table->TableName + " table (" + table->CorrelationName +
                                   ") is joined to the " + target.TableName + " table (" +
                                   target.CorrelationName + ")";
      if (join->Type == jtSequence) {
        text += sentence + " with a CARTESIAN JOIN";
      } else if (join->Condition) {
        text += sentence + " with the " + JoinKindName(join->Type) + " expression:\r\n\r\n" +
                ExpressionToText(join->Condition.get());
        // The target's row test is shown as if it were part of the join expression, as in "a.x =
        // b.x AND b.y > 5".
        if (target.RowCondition) text += " AND " + ExpressionToText(target.RowCondition.get());
      } else if (target.RowCondition) {
        // A link can lack a condition when ChooseJoinClauseSource has moved all its parts out; the
        // row test then stands alone.
        text += sentence + " with the " + JoinKindName(join->Type) + " expression:\r\n\r\n" +
                ExpressionToText(target.RowCondition.get());
      }
    }
  }
  return text;
}

// Tries smaller driver tables one at a time, keeps the first that passes the checks and turns the
// tree back after each that fails. The joins are described before any turning, so the plan shows
// the declared order first.
void TDataQuery::OptimizeJoinOrder() {
  const uint8_t level0 = GetJoinOptimizeLevel();
  AddPlanTitle("Join Ordering");
  AddPlanLine(DescribeJoins());
  AddPlanLine();
  if (!NoJoinOptimize) {
    AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
    AddPlanLine(
        "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to "
        "leave the joins in their declared order");
    AddPlanLine();
  }
  // Rejected candidates are remembered, since FindBetterDriver would otherwise offer the same
  // table each turn.
  std::vector<const TSourceTable*> tried;
  bool attempted = false, kept = false;
  // Turning the tree round changes the order the tables are stepped in:
  // only conditions that read their own link's two tables stay valid. The
  // tables a condition reads stay the same when it is turned round.
  const bool turnable = ConditionsReadOwnLinks();
  for (size_t turn = 0; turnable && turn < SourceTables.size() && !kept; ++turn) {
    TSourceTable* candidate = FindBetterDriver(tried);
    if (!candidate) continue;
    attempted = true;
    // Read before the turn, which changes the driver; it is the table to turn back to.
    TSourceTable* former = GetDriverTable();
    RerootJoins(jtInner, candidate);
    OrderSourceTablesByTree();
    tried.push_back(candidate);
    const uint8_t level1 = GetJoinOptimizeLevel();
    // The new order must not lower the level: 2 has to stay 2, 1 may not drop to 0, and from 0 any
    // level is accepted. The conditions must also be readable in the new stepping order.
    if ((level0 != 2 || level1 == 2) && (level0 != 1 || level1 != 0) && JoinConditionsValid()) {
      kept = true;
    } else {
      RerootJoins(jtInner, former);
      OrderSourceTablesByTree();
    }
  }
  // Needed even when no order was kept, because turning back also rewrites the links' ends.
  RelinkJoinedTables();
  if (kept) {
    AddPlanTitle("Optimized Join Ordering");
    AddPlanLine(DescribeJoins());
    AddPlanLine();
  } else if (!attempted && NoJoinOptimize) {
    AddPlanLine(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
    AddPlanLine();
  } else {
    // Also reached when the conditions ruled out any turning or when every candidate was rejected.
    AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
    AddPlanLine();
  }
}

}  // namespace tolvan
