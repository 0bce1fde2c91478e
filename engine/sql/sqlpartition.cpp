// The WHERE partition: table sets of expressions, the split of WHERE into
// single-table conditions, inner join conditions and the scan expression,
// and the verification of the three.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"

namespace tolvan {

namespace {

bool IsComparison(const TExpToken& node) {
  return (node.Kind == ekBinary || node.Kind == ekCompare) && node.Code >= eoEqual &&
         node.Code <= eoLessEqual;
}

bool BothSidesReadColumns(const TExpToken& node) {
  return node.Left && node.Right && ContainsColumnReference(node.Left.get()) &&
         ContainsColumnReference(node.Right.get());
}

std::vector<std::string> SortedNames(const std::string& set) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t end = set.find(';', start);
    names.push_back(AnsiUpperCase(set.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool AllIn(const std::vector<std::string>& some, const std::vector<std::string>& all) {
  for (const auto& name : some)
    if (!std::binary_search(all.begin(), all.end(), name)) return false;
  return true;
}

std::string Cut(std::string text, size_t maxLength) {
  if (text.size() > maxLength) text.resize(maxLength);
  return text;
}

}  // namespace

TDataQuery::TTableSet TDataQuery::MergeTableSets(const std::string& set1, const std::string& set2,
                                                 size_t maxLength) {
  if (set1.empty()) return {Cut(set2, maxLength), false};
  if (set2.empty()) return {Cut(set1, maxLength), false};
  if (set1.find(';') == std::string::npos && set2.find(';') == std::string::npos) {
    if (AnsiSameText(set1, set2)) return {set1, false};
    return {Cut(set1 + ";" + set2, maxLength), true};
  }
  const auto names1 = SortedNames(set1), names2 = SortedNames(set2);
  if (names1.size() == names2.size()) {
    const bool same = AllIn(names1, names2) && AllIn(names2, names1);
    return {set1, !same};
  }
  const bool firstShorter = names1.size() < names2.size();
  const bool contained = firstShorter ? AllIn(names1, names2) : AllIn(names2, names1);
  if (contained) return {firstShorter ? set2 : set1, false};
  return {Cut(set1 + ";" + set2, maxLength), true};
}

TDataQuery::TTableSet TDataQuery::GetTableSet(TExpToken& node, size_t maxLength) {
  switch (node.Kind) {
    case ekUnary: return node.Left ? GetTableSet(*node.Left, maxLength) : TTableSet{};
    case ekBinary:
    case ekCompare: {
      const TTableSet left = node.Left ? GetTableSet(*node.Left, maxLength) : TTableSet{};
      const TTableSet right = node.Right ? GetTableSet(*node.Right, maxLength) : TTableSet{};
      TTableSet merged = MergeTableSets(left.Names, right.Names, maxLength);
      if (left.Mixed || right.Mixed) merged.Mixed = true;
      // A comparison of columns of two tables is a join comparison.
      else if (IsComparison(node) && BothSidesReadColumns(node))
        merged.Mixed = false;
      return merged;
    }
    case ekExtended:
    case ekFunction: {
      const bool inSelect =
          node.Kind == ekExtended && (node.Code == eoInSelect || node.Code == eoNotInSelect);
      std::string first, result;
      for (auto& argument : node.Args) {
        if (!argument) continue;
        const TTableSet set = GetTableSet(*argument, maxLength);
        if (set.Mixed) return {set.Names, true};
        const TTableSet merged = MergeTableSets(first, set.Names, maxLength);
        if (merged.Mixed) return merged;
        result = merged.Names;
        if (first.empty()) first = set.Names;
      }
      return {result, inSelect};
    }
    case ekColumn: {
      TDataQuery* own = node.QueryLink ? node.QueryLink : this;
      if (own != this && own->QueryRole == qrInSubQuery) return {};
      int32_t number = 0;
      TSourceTable* table = own->FindSourceTable(node.Qualifier, node.Name, false, number);
      if (!table) return {Cut(node.Qualifier, maxLength), false};
      node.SourceLink = table;
      node.FieldNo = static_cast<uint16_t>(number);
      node.Qualifier = table->CorrelationName;
      return {Cut(table->CorrelationName, maxLength), false};
    }
    default: return {};
  }
}

bool TDataQuery::ContainsJoinComparison(TExpToken& node) {
  if (node.Kind == ekUnary) return node.Left && ContainsJoinComparison(*node.Left);
  if (node.Kind == ekBinary && (node.Code == eoAnd || node.Code == eoOr))
    return (node.Left && ContainsJoinComparison(*node.Left)) ||
           (node.Right && ContainsJoinComparison(*node.Right));
  if (IsComparison(node) && BothSidesReadColumns(node))
    return MergeTableSets(GetTableSet(*node.Left).Names, GetTableSet(*node.Right).Names).Mixed;
  return false;
}

void TDataQuery::AddWhereCondition(TExpTree condition) {
  if (!condition) return;
  AddAndCondition(Where, std::move(condition));
  HasWhere = true;
  WhereReplaced();
}

void TDataQuery::AddScanCondition(TExpTree condition) {
  if (!condition) return;
  AddAndCondition(ScanExpression, std::move(condition));
  HasScanExpression = true;
}

void TDataQuery::AddRowRemainder(TExpTree condition) {
  if (!condition) return;
  AddAndCondition(RowRemainder, std::move(condition));
  HasRowRemainder = true;
}

void TDataQuery::ExtractJoinConditions() {
  if (!Where) return;
  WhereReplaced();
  if (ClassifyWhereNode(Where) || !Where) {
    Where.reset();
    HasWhere = false;
  }
  if (Where) Where->Parent = nullptr;
  // New links may have hung tables below others that came later.
  SortSourceTables();
  OrderSourceTablesByTree();
}

bool TDataQuery::ClassifyWhereNode(TExpTree& slot) {
  if (!slot) return false;
  TExpToken& node = *slot;
  auto toScan = [&] {
    TExpTree taken = std::move(slot);
    taken->Parent = nullptr;
    AddScanCondition(std::move(taken));
    return true;
  };

  if (node.Kind == ekUnary) {
    if (node.Code != eoNot || !node.Left) return false;
    if (GetTableSet(node).Mixed || ContainsJoinComparison(*node.Left)) return toScan();
    ClassifyWhereNode(node.Left);
    return false;
  }
  if (node.Kind == ekBinary && (node.Code == eoAnd || node.Code == eoOr)) {
    if (node.Code == eoOr &&
        (GetTableSet(node).Mixed || (node.Left && ContainsJoinComparison(*node.Left)) ||
         (node.Right && ContainsJoinComparison(*node.Right))))
      return toScan();
    TExpToken* parent = node.Parent;
    const bool left = ClassifyWhereNode(node.Left);
    const bool right = ClassifyWhereNode(node.Right);
    if (left && right) {
      slot.reset();
      return true;
    }
    if (left || right) {
      TExpTree kept = std::move(left ? node.Right : node.Left);
      if (kept) kept->Parent = parent;
      slot = std::move(kept);
    }
    return false;
  }
  if (IsComparison(node)) {
    if (!BothSidesReadColumns(node)) {
      if (node.Right && ContainsColumnReference(node.Right.get()) &&
          !ContainsColumnReference(node.Left.get()))
        ReverseComparison(node);
      return GetTableSet(node).Mixed ? toScan() : false;
    }
    return ClassifyJoinComparison(slot);
  }
  if (node.Kind == ekExtended || node.Kind == ekFunction)
    return GetTableSet(node).Mixed ? toScan() : false;
  return false;
}

bool TDataQuery::ClassifyJoinComparison(TExpTree& slot) {
  TExpToken& node = *slot;
  auto toScan = [&] {
    TExpTree taken = std::move(slot);
    taken->Parent = nullptr;
    AddScanCondition(std::move(taken));
    return true;
  };
  const TTableSet leftSet = GetTableSet(*node.Left);
  const TTableSet rightSet = GetTableSet(*node.Right);
  if (leftSet.Mixed || rightSet.Mixed) return toScan();
  if (!MergeTableSets(leftSet.Names, rightSet.Names).Mixed) return false;  // one table

  TSourceTable* left = FindSourceTableByName(leftSet.Names);
  TSourceTable* right = FindSourceTableByName(rightSet.Names);
  if (leftSet.Names.empty() || rightSet.Names.empty() || !left || !right)
    V().RaiseErrorAtToken(
        node, "Internal error: cannot validate table correlation names involved in join");
  auto reverse = [&] {
    ReverseComparison(node);
    std::swap(left, right);
  };
  if (left->JoinLevel > right->JoinLevel) reverse();

  // A comparison with a table of an outer join, or one joined below it,
  // must reject the rows where that table's columns are NULL: only the scan
  // expression sees them.
  if (IsBelowJoinOfKind(jtLeftOuter, left) || IsBelowJoinOfKind(jtLeftOuter, right) ||
      IsBelowJoinOfKind(jtRightOuter, left) || IsBelowJoinOfKind(jtRightOuter, right))
    return toScan();
  // The later table hangs below the earlier one, with what is joined to it;
  // failing that the other way round. A group that must be turned round to
  // hang by the compared table comes after one that need not.
  bool hang = false;
  if (left->HasJoin(jtInner, right)) {
    // the link takes it
  } else if (right->HasJoin(jtInner, left)) {
    reverse();
  } else if (FindJoinRoot(right) == right && CanHangJoinGroup(left, right)) {
    hang = true;
  } else if (FindJoinRoot(left) == left && CanHangJoinGroup(right, left)) {
    reverse();
    hang = true;
  } else if (CanHangJoinGroup(left, right)) {
    hang = true;
  } else if (CanHangJoinGroup(right, left)) {
    reverse();
    hang = true;
  } else {
    // Both tables are already joined in one tree: a second path between
    // them would close a cycle.
    return toScan();
  }
  // Only the right-hand operand is tested for constants (b + 1).
  if (node.Right->Kind != ekConstant && ContainsConstant(node.Right.get())) return toScan();
  if (hang) RerootJoinGroup(right);
  TExpTree taken = std::move(slot);
  taken->Parent = nullptr;
  left->AddJoin(jtInner, std::move(taken), right);
  HasJoins = true;
  return true;
}

void TDataQuery::WhereReplaced() {
  WhereClassified_ = false;
  WhereSetsKept = false;
  WhereNodeSets.clear();
}

void TDataQuery::VerifyWhere() {
  // The verification may give nodes other links: the table sets are worked
  // out again.
  WhereSetsKept = false;
  WhereNodeSets.clear();
  if (Where) VerifyCondition(*Where);
}

namespace {

// Whether verifying `node` reads nothing of its constants but their types
// and NULL flags, and changes nothing after its first pass: comparisons
// joined by AND, OR and NOT, each of two operands that are a plain column of
// the query itself or a constant. Each constant met is added to `constants`.
bool VerifiedByTypes(const TExpToken& node, const TDataQuery& query,
                     std::vector<const TExpToken*>& constants) {
  auto plainOperand = [&](const TExpToken* operand) {
    if (!operand || operand->Left || operand->Right || !operand->Args.empty()) return false;
    if (operand->Kind == ekConstant) {
      constants.push_back(operand);
      return true;
    }
    return operand->Kind == ekColumn && operand->Name != "*" &&
           (!operand->QueryLink || operand->QueryLink == &query);
  };
  if (!node.Args.empty()) return false;
  if (node.Kind == ekUnary && node.Code == eoNot && node.Left && !node.Right)
    return VerifiedByTypes(*node.Left, query, constants);
  if (node.Kind != ekBinary || !node.Left || !node.Right) return false;
  if (node.Code == eoAnd || node.Code == eoOr)
    return VerifiedByTypes(*node.Left, query, constants) &&
           VerifiedByTypes(*node.Right, query, constants);
  return IsComparison(node) && plainOperand(node.Left.get()) && plainOperand(node.Right.get());
}

}  // namespace

// The WHERE is verified at every execution with parameters: a value's bound
// type decides whether and how it compares. A WHERE that VerifiedByTypes
// accepts gives the same verification again while its parameters keep the
// types (and NULL flags) they had when it last passed; a text parameter may
// be read as a date or time, so it is verified each time.
void TDataQuery::VerifyBoundWhere() {
  if (!WhereClassified_) {
    WhereClassified_ = true;
    WhereChecked_ = false;
    WhereParams_.clear();
    std::vector<const TExpToken*> constants;
    WhereTypesOnly_ = Where && ParentQuery == nullptr && QueryRole == qrStatement &&
                      VerifiedByTypes(*Where, *this, constants);
    const auto& params = Statement.Params;
    for (const TExpToken* constant : constants)
      if (std::find(params.begin(), params.end(), constant) != params.end())
        WhereParams_.push_back({constant});
  }
  bool same = WhereTypesOnly_ && WhereChecked_;
  for (const TBoundWhereParam& param : WhereParams_) {
    const TExpToken& node = *param.Node;
    same = same && node.DataType != fldSTRING && node.DataType == param.DataType &&
           node.SubType == param.SubType && node.Size == param.Size && node.Scale == param.Scale &&
           node.IsNull == param.IsNull;
  }
  if (same) return;
  // Unchecked until the verification passes: a refused one is repeated.
  WhereChecked_ = false;
  VerifyWhere();
  for (TBoundWhereParam& param : WhereParams_) {
    const TExpToken& node = *param.Node;
    param = {&node, node.DataType, node.SubType, node.Size, node.Scale, node.IsNull};
  }
  WhereChecked_ = true;
}

void TDataQuery::VerifyScanExpression() {
  if (ScanExpression) VerifyCondition(*ScanExpression);
}

void TDataQuery::VerifyJoinConditions() {
  for (auto& table : SourceTables)
    for (auto& join : table->Joins)
      if (join->Condition) VerifyCondition(*join->Condition);
}

void TDataQuery::SortSourceTables() {
  std::stable_sort(SourceTables.begin(), SourceTables.end(),
                   [](const auto& a, const auto& b) { return a->JoinLevel < b->JoinLevel; });
}

void TDataQuery::NumberSourceTables() {
  uint16_t level = 0;
  for (auto& table : SourceTables) table->JoinLevel = ++level;
}

}  // namespace tolvan
