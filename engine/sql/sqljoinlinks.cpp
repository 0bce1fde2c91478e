// Questions about the join links between a query's source tables, and
// turning a join tree round so that another table becomes its root.
#include <algorithm>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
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

TSourceTable* TDataQuery::FindTreeParent(const TSourceTable* table) const {
  TSourceTable* sequence = nullptr;
  for (const auto& source : SourceTables)
    for (const auto& join : source->Joins) {
      if (join->JoinedTable != table) continue;
      if (join->Type != jtSequence) return source.get();
      if (!sequence) sequence = source.get();
    }
  return sequence;
}

std::unordered_map<const TSourceTable*, TSourceTable*> TDataQuery::TreeParents() const {
  std::unordered_map<const TSourceTable*, TSourceTable*> parents;
  // Links that are not sequence links first: they win over sequence links.
  for (const bool sequence : {false, true})
    for (const auto& source : SourceTables)
      for (const auto& join : source->Joins)
        if (join->JoinedTable && (join->Type == jtSequence) == sequence)
          parents.emplace(join->JoinedTable, source.get());
  return parents;
}

bool TDataQuery::TablesRead(TExpToken& expression, std::vector<const TSourceTable*>& tables) {
  bool known = true;
  std::vector<TExpToken*> pending{&expression};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node->Kind == ekColumn) {
      const TDataQuery* own = node->QueryLink ? node->QueryLink : this;
      if (own != this) continue;
      int32_t number = 0;
      const TSourceTable* table = FindSourceTable(node->Qualifier, node->Name, false, number);
      if (!table) {
        known = false;
        continue;
      }
      if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
      continue;
    }
    if (node->Left) pending.push_back(node->Left.get());
    if (node->Right) pending.push_back(node->Right.get());
    for (auto& argument : node->Args)
      if (argument) pending.push_back(argument.get());
  }
  return known;
}

bool TDataQuery::CanHangJoinGroup(TSourceTable* source, TSourceTable* joined) {
  TSourceTable* root = FindJoinRoot(joined);
  // The driver of an UPDATE or DELETE is its target and stays the driver.
  if ((Kind == skUpdate || Kind == skDelete) && root == GetDriverTable()) return false;
  // What moves: the group's root with every table stepped below it.
  std::unordered_map<const TSourceTable*, std::vector<const TSourceTable*>> children;
  for (const auto& [child, parent] : TreeParents()) children[parent].push_back(child);
  std::unordered_set<const TSourceTable*> moved{root};
  std::vector<const TSourceTable*> pending{root};
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    for (const TSourceTable* child : children[table])
      if (moved.insert(child).second) pending.push_back(child);
  }
  // A source among them would close a cycle.
  if (moved.count(source)) return false;
  // No condition may read across the border of what moves (the order the
  // tables are stepped in changes there), and turning the group round
  // needs conditions that read only their own link's two tables.
  const bool turned = joined != root;
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) {
      if (!join->Condition) continue;
      std::vector<const TSourceTable*> read;
      if (!TablesRead(*join->Condition, read)) return false;
      const bool inside = moved.count(join->JoinedTable) > 0;
      for (const TSourceTable* t : read) {
        if ((moved.count(t) > 0) != inside) return false;
        if (inside && turned && t != table.get() && t != join->JoinedTable) return false;
      }
    }
  }
  return true;
}

void TDataQuery::RerootJoinGroup(TSourceTable* table) {
  std::vector<TSourceTable*> path{table};
  for (TSourceTable* parent = FindLinkingTable(jtInner, table);
       parent && path.size() <= SourceTables.size(); parent = FindLinkingTable(jtInner, parent))
    path.push_back(parent);
  // From the top down, each link is taken out of its parent and turned.
  for (size_t k = path.size(); k-- > 1;) {
    TSourceTable& parent = *path[k];
    TSourceTable& child = *path[k - 1];
    auto found = std::find_if(parent.Joins.begin(), parent.Joins.end(), [&](const auto& j) {
      return j->JoinedTable == &child && j->Type == jtInner;
    });
    if (found == parent.Joins.end())
      V().RaiseErrorAt(child.Line, child.Column, "Internal error: join optimization error");
    std::unique_ptr<TJoin> link = std::move(*found);
    parent.Joins.erase(found);
    // A sequence link the other way would now lead back up the tree.
    std::erase_if(child.Joins, [&](const auto& j) {
      return j->JoinedTable == &parent && j->Type == jtSequence;
    });
    link->SourceTable = &child;
    link->JoinedTable = &parent;
    ReverseComparisons(link->Condition.get());
    child.Joins.push_back(std::move(link));
  }
}

void TDataQuery::OrderSourceTablesByTree() {
  const size_t count = SourceTables.size();
  std::unordered_map<const TSourceTable*, size_t> index;
  for (size_t i = 0; i < count; ++i) index[SourceTables[i].get()] = i;
  // Children by list place; roots are the tables stepped from no other.
  std::vector<std::vector<size_t>> children(count);
  std::vector<size_t> roots;
  const auto parents = TreeParents();
  for (size_t i = 0; i < count; ++i) {
    const auto found = parents.find(SourceTables[i].get());
    const TSourceTable* parent = found == parents.end() ? nullptr : found->second;
    if (parent && index.count(parent))
      children[index[parent]].push_back(i);
    else
      roots.push_back(i);
  }
  // Repeatedly the earliest table whose parent is placed.
  std::priority_queue<size_t, std::vector<size_t>, std::greater<>> ready(roots.begin(),
                                                                         roots.end());
  std::vector<bool> placed(count, false);
  std::vector<std::unique_ptr<TSourceTable>> ordered;
  while (!ready.empty()) {
    const size_t i = ready.top();
    ready.pop();
    if (placed[i]) continue;
    placed[i] = true;
    ordered.push_back(std::move(SourceTables[i]));
    for (size_t child : children[i]) ready.push(child);
  }
  // Links in a cycle reach no table from the driver: keep their order.
  for (size_t i = 0; i < count; ++i)
    if (!placed[i]) ordered.push_back(std::move(SourceTables[i]));
  SourceTables = std::move(ordered);
  NumberSourceTables();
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
      // A name the set holds is a part of its upper-case text: only those
      // are merged with it.
      const std::string upperNames = AnsiUpperCase(names);
      for (size_t k = 0; k < child.Joins.size() && !names.empty(); ++k) {
        for (const TSourceTable* t : Subtree(child.Joins[k]->JoinedTable)) {
          const std::string& name = t->CorrelationName;
          if (upperNames.find(AnsiUpperCase(name)) == std::string::npos) continue;
          if (!MergeTableSets(names, name).Mixed) at = k + 1;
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
