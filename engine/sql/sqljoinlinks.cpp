// Questions about the join links between a query's source tables, and
// turning a join tree round so that another table becomes its root.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "engine/base/locales.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"

namespace tolvan {

namespace {

// Every table reachable from `from` through links that are not sequence
// links, `from` included.
std::unordered_set<const TSourceTable*> Subtree(const TSourceTable* from) {
  std::unordered_set<const TSourceTable*> seen{from};
  std::vector<const TSourceTable*> pending{from};
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    for (const auto& join : table->Joins)
      if (join->Type != jtSequence && join->JoinedTable && seen.insert(join->JoinedTable).second)
        pending.push_back(join->JoinedTable);
  }
  return seen;
}

// Reverses every comparison of a condition, so that it reads the same with
// its tables exchanged.
void ReverseComparisons(TExpToken* node) {
  if (!node) return;
  if ((node->Kind == ekBinary || node->Kind == ekCompare) && node->Code >= eoEqual &&
      node->Code <= eoLessEqual && node->Left && node->Right) {
    ReverseComparison(*node);
    return;
  }
  ReverseComparisons(node->Left.get());
  ReverseComparisons(node->Right.get());
  for (auto& argument : node->Args) ReverseComparisons(argument.get());
}

}  // namespace

TSourceTable* TDataQuery::FindLinkingTable(uint8_t kind, const TSourceTable* table) const {
  for (const auto& source : SourceTables)
    for (const auto& join : source->Joins)
      if (join->Type == kind && join->JoinedTable == table) return source.get();
  return nullptr;
}

bool TDataQuery::IsInnerJoinTarget(const TSourceTable* table) const {
  return FindLinkingTable(jtInner, table) != nullptr;
}

bool TDataQuery::IsBelowJoinOfKind(uint8_t kind, const TSourceTable* table) const {
  // Bounded by the table count: links that form a cycle end the climb.
  for (size_t step = 0; table && step <= SourceTables.size(); ++step) {
    if (FindLinkingTable(kind, table)) return true;
    table = FindLinkingTable(jtInner, table);
  }
  return false;
}

TSourceTable* TDataQuery::FindJoinRoot(TSourceTable* table) const {
  for (size_t step = 0; table && step <= SourceTables.size(); ++step) {
    TSourceTable* parent = FindLinkingTable(jtInner, table);
    if (!parent) parent = FindLinkingTable(jtLeftOuter, table);
    if (!parent) parent = FindLinkingTable(jtRightOuter, table);
    if (!parent) return table;
    table = parent;
  }
  return table;
}

bool TDataQuery::HasOtherJoinTo(const TJoin* link, const TSourceTable* table) const {
  for (const auto& source : SourceTables)
    for (const auto& join : source->Joins)
      if (join.get() != link && join->Type != jtSequence && join->JoinedTable == table) return true;
  return false;
}

bool TDataQuery::IsJoinedFrom(const TSourceTable* a, const TSourceTable* b) const {
  return a != b && Subtree(a).count(b) > 0;
}

void TDataQuery::RerootJoins(uint8_t kind, TSourceTable* table) {
  // The way up from the table to its root, with the kind of each link.
  struct TStep {
    TSourceTable* Child;
    TSourceTable* Parent;
    uint8_t Type;
  };
  std::vector<TStep> path;
  std::unordered_set<const TSourceTable*> seen{table};
  for (TSourceTable* child = table;;) {
    uint8_t type = kind;
    TSourceTable* parent = FindLinkingTable(kind, child);
    if (!parent && kind == jtRightOuter) parent = FindLinkingTable(type = jtInner, child);
    if (!parent) parent = FindLinkingTable(type = jtSequence, child);
    if (!parent || !seen.insert(parent).second) break;
    path.push_back({child, parent, type});
    child = parent;
  }
  // From the top down: each parent is the root when its link is turned.
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    TSourceTable& parent = *step->Parent;
    TSourceTable& child = *step->Child;
    auto found = std::find_if(parent.Joins.begin(), parent.Joins.end(), [&](const auto& j) {
      return j->JoinedTable == &child && j->Type == step->Type;
    });
    if (found == parent.Joins.end())
      V().RaiseErrorAt(child.Line, child.Column, "Internal error: join optimization error");
    const bool parentHadOtherLinks = parent.Joins.size() > 1;
    std::unique_ptr<TJoin> link = std::move(*found);
    parent.Joins.erase(found);
    link->SourceTable = &child;
    link->JoinedTable = &parent;
    if (link->Type == jtRightOuter) link->Type = jtLeftOuter;
    ReverseComparisons(link->Condition.get());
    // Behind the last link whose subtree its condition reads.
    size_t at = 0;
    if (link->Condition) {
      const std::string names = GetTableSet(*link->Condition).Names;
      for (size_t k = 0; k < child.Joins.size(); ++k) {
        for (const TSourceTable* t : Subtree(child.Joins[k]->JoinedTable)) {
          const std::string name = t->CorrelationName;
          if (!MergeTableSets(names, name).Mixed && !names.empty()) at = k + 1;
        }
      }
    }
    child.Joins.insert(child.Joins.begin() + static_cast<std::ptrdiff_t>(at), std::move(link));
    MoveSourceTable(&child, &parent, parentHadOtherLinks);
  }
}

void TDataQuery::MoveSourceTable(TSourceTable* table, TSourceTable* parent,
                                 bool parentHadOtherLinks) {
  auto indexOf = [&](const TSourceTable* t) {
    return static_cast<size_t>(std::find_if(SourceTables.begin(), SourceTables.end(),
                                            [&](const auto& s) { return s.get() == t; }) -
                               SourceTables.begin());
  };
  auto moveTo = [&](const TSourceTable* t, size_t to) {
    const size_t from = indexOf(t);
    if (from >= SourceTables.size() || from == to) return;
    std::unique_ptr<TSourceTable> taken = std::move(SourceTables[from]);
    SourceTables.erase(SourceTables.begin() + static_cast<std::ptrdiff_t>(from));
    if (to > from) --to;
    SourceTables.insert(SourceTables.begin() + static_cast<std::ptrdiff_t>(to), std::move(taken));
  };
  const size_t t = indexOf(table), p = indexOf(parent);
  if (t >= SourceTables.size() || p >= SourceTables.size()) return;
  if (!parentHadOtherLinks) {
    std::swap(SourceTables[t], SourceTables[p]);
    return;
  }
  moveTo(table, p);
  // The table's other link targets follow behind the parent.
  for (const auto& join : table->Joins) {
    if (join->JoinedTable == parent || !join->JoinedTable) continue;
    moveTo(join->JoinedTable, indexOf(parent) + 1);
  }
}

}  // namespace tolvan
