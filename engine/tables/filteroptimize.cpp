// Filter optimisation and the record sets of filter expressions: how far
// the indexes answer each node (level 0 un-optimised, 1 partly, 2 wholly),
// what computing it costs in records and bytes, the order of AND operands,
// and the node-by-node building of a filter's record set from key ranges and
// record-by-record tests.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/expressions/expvalues.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursorfilter.h"
#include "engine/tables/datatable.h"
#include "engine/tables/fulltext.h"
#include "engine/tables/keycounts.h"

namespace tolvan {

namespace {

bool IsComparison(const TExpToken& node) {
  return (node.Kind == ekBinary || node.Kind == ekCompare) && node.Code >= eoEqual &&
         node.Code <= eoLessEqual && node.Left && node.Right;
}

// One key condition of a node: field op constant (for BETWEEN: from
// constant to high).
struct TKeyPart {
  uint8_t Op = 0;
  const TExpToken* Constant = nullptr;
  size_t Partial = 0;
  const TExpToken* High = nullptr;
};

// How the parts of a keyed node combine into its set: their union, or every
// record but those of their union (NOT IN, NOT BETWEEN).
enum class TPartsJoin { Union, ComplementOfUnion };

// A node the indexes can answer: its column, parts, join and the index slot.
struct TKeyedNode {
  const TExpToken* Column = nullptr;
  bool CaseInsensitive = false;
  std::vector<TKeyPart> Parts;
  TPartsJoin Join = TPartsJoin::Union;
  int Slot = -1;
};

// The column under a condition: the column itself, or UPPER/LOWER of it on a
// node that compares without case.
const TExpToken* ConditionColumn(const TExpToken* operand, bool caseInsensitive) {
  if (!operand) return nullptr;
  if (operand->Kind == ekColumn) return operand;
  if (caseInsensitive && operand->Kind == ekFunction &&
      (operand->Code == efUpper || operand->Code == efLower) && operand->Args.size() == 1 &&
      operand->Args[0] && operand->Args[0]->Kind == ekColumn) {
    return operand->Args[0].get();
  }
  return nullptr;
}

// A constant the column's keys can stand for exactly: of the column's own
// type (a wider one is never keyed by cutting it down), a text no longer than
// the column, or NULL.
bool KeyableConstant(const TExpToken* constant, const TFieldDescriptor& desc, bool allowNull) {
  if (!constant || constant->Kind != ekConstant || constant->Overflow) return false;
  if (constant->IsNull) return allowNull;
  if (constant->DataType != desc.FieldType) return false;
  if (desc.FieldType == fldSTRING) {
    const size_t capacity = static_cast<size_t>(std::max(constant->ValueCapacity(), 0));
    const auto* text = reinterpret_cast<const char*>(constant->Value());
    if (strnlen(text, capacity) + 1 > desc.PhysicalSize) return false;
  }
  return true;
}

}  // namespace

// The key description of a node, when an index can answer it.
static bool DescribeKeyedNode(TDataCursor& cursor, const TExpToken& node, TKeyedNode& keyed) {
  const bool ci = node.CaseInsensitive;
  if (IsComparison(node)) {
    keyed.Column = ConditionColumn(node.Left.get(), ci);
    if (!keyed.Column) return false;
    const TFieldDescriptor& desc = cursor.GetFieldDesc(keyed.Column->FieldNo);
    if (!KeyableConstant(node.Right.get(), desc, true)) return false;
    size_t partial = 0;
    if (node.Kind == ekCompare && node.PartialLength > 0) {
      partial = static_cast<size_t>(node.PartialLength);
      if (desc.FieldType != fldSTRING || partial + 1 > desc.PhysicalSize) return false;
    }
    keyed.Parts.push_back({node.Code, node.Right.get(), partial});
  } else if (node.Kind == ekExtended && (node.Code == eoInList || node.Code == eoNotInList ||
                                         node.Code == eoBetween || node.Code == eoNotBetween)) {
    if (node.Args.size() < 2) return false;
    keyed.Column = ConditionColumn(node.Args[0].get(), ci);
    if (!keyed.Column) return false;
    const TFieldDescriptor& desc = cursor.GetFieldDesc(keyed.Column->FieldNo);
    // NULL members and bounds are left to the record-by-record test, which
    // gives their rows exactly the evaluator's answer.
    for (size_t i = 1; i < node.Args.size(); ++i) {
      if (!KeyableConstant(node.Args[i].get(), desc, false)) return false;
    }
    if (node.Code == eoInList || node.Code == eoNotInList) {
      // NOT IN is the complement of IN: a value no member equals passes,
      // also one that is unequal to none (a float NaN), so its set is not
      // the intersection of the members' <> ranges.
      for (size_t i = 1; i < node.Args.size(); ++i) {
        keyed.Parts.push_back({eoEqual, node.Args[i].get(), 0});
      }
      keyed.Join = node.Code == eoInList ? TPartsJoin::Union : TPartsJoin::ComplementOfUnion;
    } else {
      if (node.Args.size() != 3) return false;
      // One key range from the low to the high bound.
      keyed.Parts.push_back({KEYOP_BETWEEN, node.Args[1].get(), 0, node.Args[2].get()});
      keyed.Join = node.Code == eoBetween ? TPartsJoin::Union : TPartsJoin::ComplementOfUnion;
    }
  } else {
    return false;
  }
  if (keyed.Column->FieldNo == 0) return false;
  keyed.CaseInsensitive = ci;
  keyed.Slot = cursor.FindIndexForField(keyed.Column->FieldNo, ci, false);
  return keyed.Slot >= 0;
}

// A TEXTSEARCH of a constant text in a column of the full-text index, as
// the filter text makes it (compared with TRUE) or bare.
struct TTextSearchNode {
  uint16_t FieldNo = 0;  // the field's stored number, as text keys hold it
  std::string FieldName;
  std::string_view Search;
  bool Negated = false;  // compared so that the records that do not match pass
};

static bool DescribeTextSearch(TDataCursor& cursor, const TExpToken& node, TTextSearchNode& text) {
  const TExpToken* search = &node;
  text.Negated = false;
  if (IsComparison(node) && (node.Code == eoEqual || node.Code == eoNotEqual)) {
    // A search answers true or false, never NULL: = TRUE and <> FALSE keep
    // its records, = FALSE and <> TRUE the others.
    const TExpToken& value = *node.Right;
    if (value.Kind != ekConstant || value.IsNull || value.DataType != fldBOOLEAN) return false;
    const bool truth = value.Value()[0] != 0 || value.Value()[1] != 0;
    text.Negated = truth != (node.Code == eoEqual);
    search = node.Left.get();
  }
  if (!IsTextSearchFunction(search) || search->Args.size() != 2) return false;
  const TExpToken* words = search->Args[0].get();
  const TExpToken* column = search->Args[1].get();
  if (!words || words->Kind != ekConstant || words->IsNull || !column || column->Kind != ekColumn ||
      column->FieldNo <= 0) {
    return false;
  }
  const TFieldDescriptor& desc = cursor.GetFieldDesc(column->FieldNo);
  if (!cursor.IsTextIndexedField(desc.FieldNo)) return false;
  text.FieldNo = desc.FieldNo;
  text.FieldName = column->Name;
  text.Search = expval::TextOf(*words);
  return true;
}

namespace {

// The tree of one index slot, apart from the cursor's active index, over
// the layout the cursor keeps for the slot (a filter is built again at every
// execution of a statement).
struct TIndexProbe {
  TIndexProbe(TDataCursor& cursor, int slot)
      : Desc(cursor.Table()->IndexFile()->GetIndexDescriptor(static_cast<uint8_t>(slot))),
        Layout(cursor.TableKeyLayout(static_cast<uint8_t>(slot))),
        Tree(*cursor.Table()->IndexFile(), static_cast<uint8_t>(slot), *Layout, cursor.Table(),
             &cursor) {}
  TIndexDescriptor Desc;
  std::shared_ptr<const TKeyLayout> Layout;
  TBTree Tree;
};

TConditionRanges PartRanges(TDataCursor& cursor, TIndexProbe& probe, const TKeyedNode& keyed,
                            const TKeyPart& part) {
  return ConditionKeyRanges(
      *probe.Layout, probe.Desc.CaseInsensitive != 0, cursor.Table()->DataFile().GetLocaleID(),
      cursor.GetFieldDesc(keyed.Column->FieldNo), part.Op, part.Constant, part.Partial, part.High);
}

int32_t ClampRecords(uint64_t n) {
  return static_cast<int32_t>(std::min<uint64_t>(n, std::numeric_limits<int32_t>::max()));
}
int64_t ClampBytes(uint64_t n) {
  return static_cast<int64_t>(std::min<uint64_t>(n, std::numeric_limits<int64_t>::max()));
}

void SetEstimate(TExpToken& node, uint64_t records, uint64_t bytes) {
  node.EstimatedRecords = ClampRecords(records);
  node.EstimatedBytes = ClampBytes(bytes);
}

// Bytes of walking `count` keys of an index: the keys, and 30 percent more
// for a compressed index, 40 for an uncompressed one (the share of the key
// bytes cut down to whole bytes).
uint64_t IndexCost(uint64_t count, const TIndexDescriptor& index) {
  const uint64_t raw = SaturatingMul(count, index.KeySize);
  const uint64_t tenths = index.Compression != 0 ? 3 : 4;
  const uint64_t overhead = raw / 10 * tenths + raw % 10 * tenths / 10;
  return SaturatingAdd(raw, overhead);
}

}  // namespace

uint8_t TDataCursor::CombineOptimizeLevels(uint8_t a, uint8_t b) {
  if (a == FilterOptimized && b == FilterOptimized) return FilterOptimized;
  if (a == FilterUnoptimized && b == FilterUnoptimized) return FilterUnoptimized;
  return FilterPartlyOptimized;
}

uint8_t TDataCursor::CombineOrLevels(uint8_t a, uint8_t b) {
  if (a == FilterUnoptimized || b == FilterUnoptimized) return FilterUnoptimized;
  if (a == FilterOptimized && b == FilterOptimized) return FilterOptimized;
  return FilterPartlyOptimized;
}

uint8_t TDataCursor::GetOptimizeLevel(TExpToken& node, bool useCosts) {
  const uint64_t r = Table_->GetPhysicalRecordCount();
  const uint64_t s = GetPhysicalRecordSize();
  const uint64_t scan = SaturatingMul(r, s);
  node.OptimizeLevel = FilterUnoptimized;
  SetEstimate(node, r, scan);
  if (!ContainsColumnReference(&node)) {
    node.OptimizeLevel = FilterOptimized;
    return node.OptimizeLevel;
  }
  const auto records = [](const TExpToken& n) { return static_cast<uint64_t>(n.EstimatedRecords); };
  const auto bytes = [](const TExpToken& n) { return static_cast<uint64_t>(n.EstimatedBytes); };
  if (node.Kind == ekUnary && node.Left) {
    const uint8_t level = GetOptimizeLevel(*node.Left, useCosts);
    if (node.Code == eoNot) {
      if (level != FilterUnoptimized) {
        node.OptimizeLevel = FilterPartlyOptimized;
        SetEstimate(node, records(*node.Left),
                    SaturatingAdd(bytes(*node.Left), SaturatingMul(records(*node.Left), s)));
      }
    } else if (node.Code == eoNegate || node.Code == eoPlusSign) {
      node.OptimizeLevel = level;
      SetEstimate(node, records(*node.Left), bytes(*node.Left));
    }
    return node.OptimizeLevel;
  }
  if (node.Kind == ekBinary && node.Code == eoAnd && node.Left && node.Right) {
    TExpToken& a0 = *node.Left;
    TExpToken& b0 = *node.Right;
    GetOptimizeLevel(a0, useCosts);
    GetOptimizeLevel(b0, useCosts);
    const bool equal = a0.EstimatedBytes == b0.EstimatedBytes;
    if (useCosts && !equal) {
      TExpToken& cheap = bytes(a0) < bytes(b0) ? a0 : b0;
      TExpToken& other = &cheap == &a0 ? b0 : a0;
      const uint64_t testCost = SaturatingMul(records(cheap), s);
      if (testCost < bytes(other)) {
        other.OptimizeLevel = FilterUnoptimized;
        SetEstimate(other, records(cheap), testCost);
      }
    }
    node.OptimizeLevel = CombineOptimizeLevels(a0.OptimizeLevel, b0.OptimizeLevel);
    SetEstimate(node, std::min(records(a0), records(b0)),
                equal ? bytes(a0) : SaturatingAdd(bytes(a0), bytes(b0)));
    return node.OptimizeLevel;
  }
  if (node.Kind == ekBinary && node.Code == eoOr && node.Left && node.Right) {
    const uint8_t a = GetOptimizeLevel(*node.Left, useCosts);
    const uint8_t b = GetOptimizeLevel(*node.Right, useCosts);
    node.OptimizeLevel = CombineOrLevels(a, b);
    if (node.OptimizeLevel != FilterUnoptimized) {
      SetEstimate(node, SaturatingAdd(records(*node.Left), records(*node.Right)),
                  SaturatingAdd(bytes(*node.Left), bytes(*node.Right)));
    }
    return node.OptimizeLevel;
  }
  TTextSearchNode text;
  if (DescribeTextSearch(*this, node, text)) {
    TTextIndexTree tree(*this);
    const TTextSearchRanges words =
        TextSearchKeyRanges(*this, tree.Layout, text.FieldNo, text.FieldName, text.Search);
    // The records that do not match are known only when those that do are.
    if (text.Negated && !words.Exact) return node.OptimizeLevel;
    const TIndexDescriptor& index = Table_->IndexFile()->GetIndexDescriptor(TextIndexSlot);
    // Without subtree counts a count would walk the words' leaves.
    const uint64_t count =
        index.NoCounts ? 0 : CountTextIndexMatches(text.FieldNo, text.FieldName, text.Search);
    // Candidates that may match through a stop word are read and tested.
    node.OptimizeLevel = words.Exact ? FilterOptimized : FilterPartlyOptimized;
    SetEstimate(node, text.Negated ? SaturatingSub(r, count) : count,
                SaturatingAdd(IndexCost(count, index), words.Exact ? 0 : SaturatingMul(count, s)));
    return node.OptimizeLevel;
  }
  TKeyedNode keyed;
  if (!DescribeKeyedNode(*this, node, keyed)) return node.OptimizeLevel;
  TIndexProbe probe(*this, keyed.Slot);
  TReadOperation read(*this);
  std::vector<uint64_t> counts;
  for (const TKeyPart& part : keyed.Parts) {
    const TConditionRanges ranges = PartRanges(*this, probe, keyed, part);
    if (ranges.Unkeyed) return node.OptimizeLevel;
    uint64_t total = 0;
    for (const auto& [low, high] : ranges.Ranges) {
      total = SaturatingAdd(total, CountTreeKeys(probe.Tree, low.data(), high.data()));
    }
    counts.push_back(ranges.Complement ? SaturatingSub(r, total) : total);
  }
  uint64_t count = 0;
  for (const uint64_t c : counts) count = SaturatingAdd(count, c);
  if (keyed.Join == TPartsJoin::ComplementOfUnion) count = SaturatingSub(r, count);
  node.OptimizeLevel = FilterOptimized;
  uint64_t total = IndexCost(count, probe.Desc);
  if (node.Kind == ekCompare && node.Code == eoNotEqual && node.PartialLength > 0) {
    node.OptimizeLevel = FilterPartlyOptimized;
    total = SaturatingAdd(total, SaturatingMul(count, s));
  }
  SetEstimate(node, count, total);
  return node.OptimizeLevel;
}

// ---- Order of AND operands ---------------------------------------------------------

TExpToken* TDataCursor::PreferOperand(TExpToken* x, TExpToken* y, bool useCosts) {
  if (useCosts && x->EstimatedBytes != y->EstimatedBytes) {
    const bool yCheaper = y->EstimatedBytes < x->EstimatedBytes;
    const bool levelsAllow =
        y->OptimizeLevel != FilterUnoptimized || (x->OptimizeLevel == FilterUnoptimized);
    return yCheaper && levelsAllow ? y : x;
  }
  if (x->OptimizeLevel == FilterUnoptimized && y->OptimizeLevel != FilterUnoptimized) return y;
  if (x->OptimizeLevel == FilterPartlyOptimized && y->OptimizeLevel == FilterOptimized) return y;
  return x;
}

TExpToken* TDataCursor::FindBestAndOperand(TExpToken& node, bool useCosts) {
  if (!(node.Kind == ekBinary && node.Code == eoAnd && node.Left && node.Right)) return &node;
  node.Left->Depth = node.Depth + 1;
  node.Right->Depth = node.Depth + 1;
  node.Left->Parent = &node;
  node.Right->Parent = &node;
  return PreferOperand(FindBestAndOperand(*node.Left, useCosts),
                       FindBestAndOperand(*node.Right, useCosts), useCosts);
}

bool TDataCursor::ReorderAndTerms(TExpToken& node, bool useCosts) {
  node.Depth = 1;
  if (!(node.Kind == ekBinary && node.Code == eoAnd && node.Left && node.Right)) return false;
  node.Left->Parent = &node;
  node.Right->Parent = &node;
  TExpToken* l = FindBestAndOperand(*node.Left, useCosts);
  TExpToken* r = FindBestAndOperand(*node.Right, useCosts);
  TExpToken* best = PreferOperand(l, r, useCosts);
  bool changed = false;
  if (best == l && r->Depth < l->Depth) {
    ExchangeTreeNodes(*l, *r);
    SwapOperands(node);
    changed = true;
  } else if (best == r) {
    if (l->Depth < r->Depth) {
      ExchangeTreeNodes(*l, *r);
    } else {
      SwapOperands(node);
    }
    changed = true;
  }
  const bool left = ReorderAndTerms(*node.Left, useCosts);
  const bool right = ReorderAndTerms(*node.Right, useCosts);
  return changed || left || right;
}

// ---- Record sets of expression nodes -------------------------------------------------

// The set keeps the records of `result` it holds; a set known to hold every
// record takes `result` as it stands instead of a pass over the table's slots.
// The bitmap left over goes back to the pool.
static void IntersectWith(TRecordsBitmapPool& pool, TRecordsBitmap& set, TRecordsBitmap&& result) {
  if (set.HoldsAll() && set.Size() == result.Size())
    std::swap(set, result);
  else
    set.AndWith(result);
  pool.GiveBack(std::move(result));
}

// Two operands of an AND that are each one key range of the same index (a >=
// 3 AND a <= 5): their records are those of the ranges' overlap, marked in
// one walk instead of two walks of which one may cover nearly the whole
// table. False when the operands are not such ranges.
static bool MarkOverlapOfRanges(TDataCursor& cursor, TRecordsBitmapPool& pool, TRecordsBitmap& set,
                                const TExpToken& left, const TExpToken& right) {
  TKeyedNode a, b;
  if (!DescribeKeyedNode(cursor, left, a) || !DescribeKeyedNode(cursor, right, b)) return false;
  if (a.Slot != b.Slot || a.Parts.size() != 1 || b.Parts.size() != 1) return false;
  if (a.Join == TPartsJoin::ComplementOfUnion || b.Join == TPartsJoin::ComplementOfUnion)
    return false;
  TIndexProbe probe(cursor, a.Slot);
  const TConditionRanges x = PartRanges(cursor, probe, a, a.Parts[0]);
  const TConditionRanges y = PartRanges(cursor, probe, b, b.Parts[0]);
  const auto oneRange = [](const TConditionRanges& r) {
    return !r.Unkeyed && !r.Complement && r.Ranges.size() == 1;
  };
  if (!oneRange(x) || !oneRange(y)) return false;
  const size_t ks = probe.Tree.KeySize();
  const auto& [lowX, highX] = x.Ranges[0];
  const auto& [lowY, highY] = y.Ranges[0];
  const uint8_t* low =
      probe.Tree.CompareKeys(lowX.data(), lowY.data(), ks) >= 0 ? lowX.data() : lowY.data();
  const uint8_t* high =
      probe.Tree.CompareKeys(highX.data(), highY.data(), ks) <= 0 ? highX.data() : highY.data();
  TReadOperation read(cursor);
  TRecordsBitmap marked = pool.Take(cursor.Table()->GetPhysicalRecordCount());
  MarkTreeKeyRange(probe.Tree, low, high, marked);
  IntersectWith(pool, set, std::move(marked));
  return true;
}

void TDataCursor::BuildNodeSet(TRecordsBitmap& set, TExpToken& node) {
  const uint32_t slots = Table_->GetPhysicalRecordCount();
  if (set.Empty()) return;
  const auto allSlots = [&] {
    TRecordsBitmap all = WorkBitmaps_.Take(slots);
    all.SetAllUnfilled();
    return all;
  };
  if (!ContainsColumnReference(&node)) {
    // Worked out once for every record.
    std::vector<uint8_t> record(RecordLength_, 0);
    TestFilterRecord(record, 0, {}, nullptr, &node, nullptr) ? RemoveDeletedFromBitmap(set)
                                                             : set.ClearAll();
    return;
  }
  const uint8_t level = node.OptimizeLevel;
  if (node.Kind == ekUnary && node.Code == eoNot && node.Left && level != FilterUnoptimized) {
    TRecordsBitmap operand = allSlots();
    BuildNodeSet(operand, *node.Left);
    operand.Invert();
    IntersectWith(WorkBitmaps_, set, std::move(operand));
    RemoveDeletedFromBitmap(set);
    return;
  }
  if (node.Kind == ekBinary && node.Code == eoAnd && node.Left && node.Right) {
    if (level != FilterUnoptimized &&
        MarkOverlapOfRanges(*this, WorkBitmaps_, set, *node.Left, *node.Right)) {
      return;
    }
    BuildNodeSet(set, *node.Left);
    BuildNodeSet(set, *node.Right);
    return;
  }
  if (node.Kind == ekBinary && node.Code == eoOr && level == FilterOptimized) {
    TRecordsBitmap a = allSlots(), b = allSlots();
    BuildNodeSet(a, *node.Left);
    BuildNodeSet(b, *node.Right);
    a.OrWith(b);
    WorkBitmaps_.GiveBack(std::move(b));
    IntersectWith(WorkBitmaps_, set, std::move(a));
    return;
  }
  TTextSearchNode text;
  if (level != FilterUnoptimized && DescribeTextSearch(*this, node, text)) {
    TTextIndexTree tree(*this);
    const TTextSearchRanges words =
        TextSearchKeyRanges(*this, tree.Layout, text.FieldNo, text.FieldName, text.Search);
    if (words.Exact || !text.Negated) {
      TReadOperation read(*this);
      // The records with a key of every word; no word to look up (stop
      // words only): every record.
      TRecordsBitmap found = allSlots();
      for (const auto& [low, high] : words.Ranges) {
        TRecordsBitmap marked = WorkBitmaps_.Take(slots);
        MarkTreeKeyRange(tree.Tree, low.data(), high.data(), marked);
        IntersectWith(WorkBitmaps_, found, std::move(marked));
      }
      if (text.Negated) found.Invert();
      IntersectWith(WorkBitmaps_, set, std::move(found));
      if (!words.Exact) {
        // The candidates are read and tested (deleted ones leave too).
        FilterBitmapRecords(set, &node, {}, nullptr, FilterParentAnd);
      } else if (words.Ranges.empty() || text.Negated) {
        // Keys belong to live records only; these sets hold every slot.
        RemoveDeletedFromBitmap(set);
      }
      return;
    }
  }
  TKeyedNode keyed;
  if (level != FilterUnoptimized && DescribeKeyedNode(*this, node, keyed)) {
    TIndexProbe probe(*this, keyed.Slot);
    TReadOperation read(*this);
    std::vector<TRecordsBitmap> parts;
    bool keyedWhole = true;
    for (const TKeyPart& part : keyed.Parts) {
      const TConditionRanges ranges = PartRanges(*this, probe, keyed, part);
      if (ranges.Unkeyed) {
        keyedWhole = false;
        break;
      }
      TRecordsBitmap marked = WorkBitmaps_.Take(slots);
      for (const auto& [low, high] : ranges.Ranges) {
        MarkTreeKeyRange(probe.Tree, low.data(), high.data(), marked);
      }
      if (ranges.Complement) {
        marked.Invert();
        RemoveDeletedFromBitmap(marked);
      }
      parts.push_back(std::move(marked));
    }
    if (keyedWhole) {
      TRecordsBitmap result = std::move(parts[0]);
      for (size_t i = 1; i < parts.size(); ++i) {
        result.OrWith(parts[i]);
        WorkBitmaps_.GiveBack(std::move(parts[i]));
      }
      if (keyed.Join == TPartsJoin::ComplementOfUnion) {
        result.Invert();
        IntersectWith(WorkBitmaps_, set, std::move(result));
        RemoveDeletedFromBitmap(set);
      } else {
        IntersectWith(WorkBitmaps_, set, std::move(result));
      }
      return;
    }
  }
  // Record by record, over the records still in the set.
  FilterBitmapRecords(set, &node, {}, nullptr, FilterParentAnd);
}

}  // namespace tolvan
