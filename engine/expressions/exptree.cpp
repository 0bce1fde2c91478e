/*
 * Searches, compares, copies, rewrites and prints expression trees, in which each node owns its
 * children through Left, Right and Args. The Contains routines and FindColumnReference descend
 * through ForEachChild, which picks the children by Kind; those that must stop at certain nodes
 * carry their own recursion. Rewrites work in place on codes, texts and owning pointers, and
 * ExchangeTreeNodes also needs the Parent links set beforehand. Kinds are renumbered through
 * lookup tables, and an encoded tree must be decoded before the routines that switch on Kind can
 * read it again.
 */
#include "engine/expressions/exptree.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"
#include "engine/base/sqltexts.h"

namespace tolvan {

namespace {

// Going through memcpy lets a value sit at any alignment; the caller must supply at least
// sizeof(T) bytes, as nothing is checked here.
template <typename T>
T Load(const uint8_t* value) {
  T result;
  std::memcpy(&result, value, sizeof(T));
  return result;
}

// Calls visit on every child in the walkers' order.
template <typename F>
void ForEachChild(const TExpToken& node, F visit) {
  // An absent operand is passed on as null, so a visitor has to accept null.
  switch (node.Kind) {
    case ekUnary: visit(node.Left.get()); break;
    case ekBinary:
    case ekCompare:
      visit(node.Left.get());
      visit(node.Right.get());
      break;
    case ekExtended:
    case ekFunction:
      for (const auto& arg : node.Args) visit(arg.get());
      break;
    default: break;
  }
}

template <typename Pred>
bool Contains(const TExpToken* tree, Pred pred) {
  if (!tree) return false;
  if (pred(*tree)) return true;
  bool found = false;
  ForEachChild(*tree, [&](const TExpToken* child) {
    // ForEachChild has no early exit, so the flag spares later siblings the search; without it a
    // later miss would overwrite the hit.
    if (!found) found = Contains(child, pred);
  });
  return found;
}

using TKindMap = std::array<uint8_t, 256>;

// Every kind maps to itself but the pairs given.
TKindMap MakeKindMap(std::initializer_list<std::pair<uint8_t, uint8_t>> changes) {
  TKindMap map{};
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
  for (const auto& [from, to] : changes) map[from] = to;
  return map;
}

// Descends into Left, Right and Args whatever the Kind, because a switch on Kind would misread
// nodes in the other numbering. Each node is looked up once, so with 5->4 and 4->12 a 5 ends as 4,
// not 12.
void RenumberKinds(TExpToken* tree, const TKindMap& map) {
  if (!tree) return;
  RenumberKinds(tree->Left.get(), map);
  RenumberKinds(tree->Right.get(), map);
  for (auto& arg : tree->Args) RenumberKinds(arg.get(), map);
  tree->Kind = map[tree->Kind];
}

}  // namespace

// ExpressionToText indexes this by code minus efExtractYear, so moving an entry would change the
// part that is printed.
const char* const ExtractPartNames[10] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                          "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};

void MirrorCompareOperator(TExpToken& node) {
  // The text follows the code, so that plan texts show the mirrored sign.
  using namespace std::string_literals;
  switch (node.Code) {
    case eoGreater: node.Code = eoLess, node.Text = "<"s; break;
    case eoLess: node.Code = eoGreater, node.Text = ">"s; break;
    case eoGreaterEqual: node.Code = eoLessEqual, node.Text = "<="s; break;
    case eoLessEqual: node.Code = eoGreaterEqual, node.Text = ">="s; break;
    default: break;
  }
}

// Both operands stay under the same node, so their Parent links remain right. The operator is not
// touched, so swapping alone would turn 5 < x into x < 5.
TExpToken& SwapOperands(TExpToken& node) {
  std::swap(node.Left, node.Right);
  return node;
}

void ReverseComparison(TExpToken& node) {
  MirrorCompareOperator(node);
  SwapOperands(node);
}

void ExchangeTreeNodes(TExpToken& a, TExpToken& b) {
  TExpToken* parentA = a.Parent;
  TExpToken* parentB = b.Parent;
  if (!parentA || !parentB || &a == &b) return;
  // Finds the owning pointer to swap. A node held in Args is not found, and the exchange is then
  // dropped.
  auto slotOf = [](TExpToken& parent, TExpToken& child) -> std::unique_ptr<TExpToken>* {
    if (parent.Left.get() == &child) return &parent.Left;
    if (parent.Right.get() == &child) return &parent.Right;
    return nullptr;
  };
  std::unique_ptr<TExpToken>* slotA = slotOf(*parentA, a);
  std::unique_ptr<TExpToken>* slotB = slotOf(*parentB, b);
  if (!slotA || !slotB) return;
  // A node swapped with one of its own descendants would end up owning
  // itself: such a pair is left as it is.
  auto isAncestor = [](const TExpToken& older, const TExpToken& node) {
    for (const TExpToken* p = node.Parent; p; p = p->Parent)
      if (p == &older) return true;
    return false;
  };
  if (isAncestor(a, b) || isAncestor(b, a)) return;
  // Swapping the owning pointers moves whole subtrees without copying; the raw Parent links do not
  // follow by themselves and take the parents saved at the top. Under one common parent this just
  // exchanges left and right.
  std::swap(*slotA, *slotB);
  a.Parent = parentB;
  b.Parent = parentA;
}

// Repeated calls build a chain leaning left: a, then b, then c gives (a AND b) AND c. The
// operands' Parent links are not set here.
void AddAndCondition(TExpTree& tree, TExpTree condition) {
  if (!tree) {
    tree = std::move(condition);
    return;
  }
  auto node = std::make_unique<TExpToken>();
  node->Text = "AND";
  node->Kind = ekBinary;
  node->Code = eoAnd;
  node->DataType = fldBOOLEAN;
  node->Left = std::move(tree);
  node->Right = std::move(condition);
  tree = std::move(node);
}

bool ContainsColumnReference(const TExpToken* tree) {
  return Contains(tree, [](const TExpToken& n) { return n.Kind == ekColumn; });
}

bool ContainsColumnOutsideAggregate(const TExpToken* tree) {
  if (!tree) return false;
  if (tree->Kind == ekColumn) return true;
  // An aggregate ends the descent, arguments included: SUM(a) + 1 answers false, SUM(a) + b
  // answers true because of b.
  if (tree->Kind == ekFunction && IsAggregateCode(tree->Code)) return false;
  bool found = false;
  ForEachChild(*tree, [&](const TExpToken* child) {
    if (!found) found = ContainsColumnOutsideAggregate(child);
  });
  return found;
}

bool ContainsConstant(const TExpToken* tree) {
  return Contains(tree, [](const TExpToken& n) { return n.Kind == ekConstant; });
}

bool ContainsNotOperator(const TExpToken* tree) {
  if (!tree) return false;
  if (tree->Kind == ekUnary) return tree->Code == eoNot;
  bool found = false;
  ForEachChild(*tree, [&](const TExpToken* child) {
    if (!found) found = ContainsNotOperator(child);
  });
  return found;
}

bool ContainsTextSearch(const TExpToken* tree) {
  return Contains(tree, [](const TExpToken& n) { return IsTextSearchFunction(&n); });
}

bool ContainsAggregateFunction(const TExpToken* tree) {
  if (!tree) return false;
  if (tree->Kind == ekFunction && IsAggregateCode(tree->Code)) return true;
  if (tree->Kind == ekCompare) return false;
  bool found = false;
  ForEachChild(*tree, [&](const TExpToken* child) {
    if (!found) found = ContainsAggregateFunction(child);
  });
  return found;
}

// Answers the first column in walk order, which is a for a = 1 AND b = 2. The const_cast lets a
// caller change the node, which is valid only if the node was not created const.
TExpToken* FindColumnReference(const TExpToken* tree) {
  if (!tree) return nullptr;
  if (tree->Kind == ekColumn) return const_cast<TExpToken*>(tree);
  TExpToken* found = nullptr;
  ForEachChild(*tree, [&](const TExpToken* child) {
    if (!found) found = FindColumnReference(child);
  });
  return found;
}

// Compares line, then column, instead of taking the right operand, since a reversed comparison has
// its later token on the left: 5 < qty turned into qty > 5 still answers qty. A function or
// extended node answers itself without a look at its arguments; on equal positions the right side
// wins.
const TExpToken* FindLastToken(const TExpToken* tree) {
  if (!tree) return nullptr;
  if (tree->Kind == ekUnary) return tree->Left ? FindLastToken(tree->Left.get()) : tree;
  if (tree->Kind == ekBinary || tree->Kind == ekCompare) {
    const TExpToken* left = FindLastToken(tree->Left.get());
    const TExpToken* right = FindLastToken(tree->Right.get());
    if (!left) return right ? right : tree;
    if (!right) return left;
    if (left->Line != right->Line) return left->Line > right->Line ? left : right;
    return left->Column > right->Column ? left : right;
  }
  return tree;
}

bool IsCaseFunction(const TExpToken* node) {
  return node && node->Kind == ekFunction && (node->Code == efUpper || node->Code == efLower);
}

bool IsCaseFunctionOfColumn(const TExpToken* node) {
  return IsCaseFunction(node) && node->Args.size() == 1 && node->Args[0] &&
         node->Args[0]->Kind == ekColumn;
}

bool IsTextSearchFunction(const TExpToken* node) {
  return node && node->Kind == ekFunction && node->Code == efTextSearch;
}

// A range test, so the aggregate codes must stay contiguous from efSum to efStdDev; any code
// placed between them would count as an aggregate.
bool IsAggregateCode(uint8_t code) { return code >= efSum && code <= efStdDev; }

double NumericValueAsFloat(uint8_t type, const uint8_t* value) {
  switch (type) {
    case fldSMALLINT: return Load<int16_t>(value);
    case fldINTEGER: return Load<int32_t>(value);
    case fldWORD: return Load<uint16_t>(value);
    case fldLARGEINT: return static_cast<double>(Load<int64_t>(value));
    case fldFLOAT: return Load<double>(value);
    case fldBCD: {
      TBcd bcd;
      std::memcpy(bcd.data(), value, bcd.size());
      // BcdToCurrency also raises for values beyond the Currency range, so those come out as 0
      // too.
      try {
        return BcdToCurrency(bcd).ToDouble();
      } catch (const ETOLVANEngineError&) {
        return 0;  // a malformed BCD has no numeric value
      }
    }
    default: return 0;
  }
}

int32_t NumericValueAsInteger(uint8_t type, const uint8_t* value) {
  switch (type) {
    case fldSMALLINT: return Load<int16_t>(value);
    case fldWORD: return Load<uint16_t>(value);
    case fldINTEGER: return Load<int32_t>(value);
    // Going through unsigned types keeps just the low 32 bits: 4294967301 gives 5, and 3000000000
    // gives -1294967296.
    case fldLARGEINT: return static_cast<int32_t>(static_cast<uint32_t>(Load<uint64_t>(value)));
    default: return 0;
  }
}

std::string ExpressionToText(const TExpToken* tree) {
  if (!tree) return "";
  const TExpToken& n = *tree;
  auto arg = [&n](size_t i) { return ExpressionToText(n.GetArgument(i)); };
  switch (n.Kind) {
    case ekUnary:
      if (n.Code == eoNegate || n.Code == eoPlusSign) return n.Text;
      return n.Text + " " + ExpressionToText(n.Left.get());
    case ekBinary:
    case ekCompare:
      return ExpressionToText(n.Left.get()) + " " + n.Text + " " + ExpressionToText(n.Right.get());
    case ekExtended: {
      // Argument 0 is the tested operand and stands before the operator text. With the text IN and
      // arguments qty, 1 and 2 the result is qty IN (1 , 2).
      std::string text = arg(0) + " " + n.Text;
      if (n.Code == eoInList || n.Code == eoNotInList) {
        text += " (" + arg(1);
        for (size_t i = 2; i < n.Args.size(); ++i) text += " , " + arg(i);
        return text + ")";
      }
      if (n.Code == eoBetween || n.Code == eoNotBetween) {
        text += " " + arg(1);
        for (size_t i = 2; i < n.Args.size(); ++i) text += " AND " + arg(i);
        return text;
      }
      for (size_t i = 1; i < n.Args.size(); ++i) text += " " + arg(i);
      return text;
    }
    case ekFunction: {
      std::string text = n.Text + "(";
      if (n.Code == efLTrim || n.Code == efRTrim || n.Code == efAllTrim) {
        // Indexed by the distance from efLTrim, so the three trim codes must be consecutive in
        // this order.
        static const char* const words[] = {"LEADING", "TRAILING", "BOTH"};
        text += std::string(words[n.Code - efLTrim]) + " " + arg(0) + "," + arg(1);
      } else if (n.Code == efCast) {
        text += arg(0) + "," +
                SQLTypeText(n.DataType, n.SubType, static_cast<uint16_t>(n.Size), n.Scale);
      } else if (n.Code >= efExtractYear && n.Code <= efExtractMSecond) {
        text += std::string(ExtractPartNames[n.Code - efExtractYear]) + "," + arg(0);
      } else {
        for (size_t i = 0; i < n.Args.size(); ++i) text += (i ? "," : "") + arg(i);
      }
      return text + ")";
    }
    default: return n.Text;
  }
}

TExpTree CopyExpressionTree(const TExpToken* tree) {
  if (!tree) return nullptr;
  auto copy = std::make_unique<TExpToken>();
  // AssignFields brings over the node's own data; the children are copied one by one below, so the
  // copy shares no child with the source.
  copy->AssignFields(*tree);
  copy->Left = CopyExpressionTree(tree->Left.get());
  copy->Right = CopyExpressionTree(tree->Right.get());
  for (size_t i = 0; i < tree->Args.size(); ++i)
    copy->SetArgument(i, CopyExpressionTree(tree->Args[i].get()));
  return copy;
}

bool SameExpressionTree(const TExpToken* a, const TExpToken* b) {
  if (!a || !b) return a == b;
  if (!SameExpressionTree(a->Left.get(), b->Left.get())) return false;
  if (!SameExpressionTree(a->Right.get(), b->Right.get())) return false;
  // The counts must match first, because the loop indexes both lists by the length of a's.
  if (a->Args.size() != b->Args.size()) return false;
  for (size_t i = 0; i < a->Args.size(); ++i)
    if (!SameExpressionTree(a->Args[i].get(), b->Args[i].get())) return false;
  return a->SameNode(*b);
}

void FreeExpressionTree(TExpTree& tree) { tree.reset(); }

int32_t ExpressionTreeDepth(const TExpToken* tree) {
  if (!tree) return 0;
  int32_t deepest = 0;
  // Pending nodes wait on the heap with their depth, so even a tree too deep for the recursive
  // walkers can be measured. For a = 1 AND b = 2 the AND is at 1, the comparisons at 2 and the
  // leaves at 3.
  std::vector<std::pair<const TExpToken*, int32_t>> pending{{tree, 1}};
  while (!pending.empty()) {
    // Taken by value, since pop_back destroys the entry.
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > deepest) deepest = depth;
    if (node->Left) pending.emplace_back(node->Left.get(), depth + 1);
    if (node->Right) pending.emplace_back(node->Right.get(), depth + 1);
    for (const auto& arg : node->Args)
      if (arg) pending.emplace_back(arg.get(), depth + 1);
  }
  return deepest;
}

// Not repeatable: a second call would turn a former 5, now 4, into 12.
void EncodeExpressionKinds(TExpToken* tree) {
  static const TKindMap map = MakeKindMap({{4, 12}, {5, 4}, {6, 5}, {7, 6}, {8, 10}});
  RenumberKinds(tree, map);
}

// Undoes EncodeExpressionKinds for kinds 4 to 8; run it once, before anything switches on Kind.
void DecodeExpressionKinds(TExpToken* tree) {
  static const TKindMap map = MakeKindMap({{4, 5}, {5, 6}, {6, 7}, {10, 8}, {12, 4}});
  RenumberKinds(tree, map);
}

uint8_t AggregateFunctionCode(const std::string& name) {
  static const std::pair<const char*, uint8_t> names[] = {
      {"SUM", efSum}, {"RUNSUM", efRunSum}, {"AVG", efAvg},    {"STDDEV", efStdDev},
      {"MIN", efMin}, {"MAX", efMax},       {"COUNT", efCount}};
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  for (const auto& [text, code] : names)
    if (upper == text) return code;
  // 0 lies outside the aggregate range, so IsAggregateCode rejects it.
  return 0;
}

}  // namespace tolvan
