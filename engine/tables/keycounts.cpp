// Counting and marking the keys of a range of one index, choosing the index
// for a field and estimating the records of a comparison from it.
#include "engine/tables/keycounts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/expressions/expevaluator.h"
#include "engine/storage/indexkey.h"
#include "engine/tables/btreenav.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

TReadOperation::TReadOperation(TDataCursor& cursor) : Cursor_(cursor) { Cursor_.BeginRead(); }

TReadOperation::~TReadOperation() {
  try {
    Cursor_.ReleaseReadLock();
  } catch (const ETOLVANEngineError&) {
  }
}

namespace {

// Calls `visit` (leaf, first slot, last slot) for the keys of the range
// leaf by leaf, each leaf read where the cache holds it (visit must not reach
// the cache); `reset` runs before every attempt, since a walk that meets
// another writer's change starts again from the root.
template <class Reset, class Visit>
void WalkKeyRange(TBTree& tree, const uint8_t* low, const uint8_t* high, Reset reset, Visit visit) {
  const size_t ks = tree.KeySize();
  if (tree.CompareKeys(low, high, ks) > 0) return;
  tree.Walk([&] {
    reset();
    TBTreeSpot spot;
    const auto choose = [&](const TPageContent& page, bool isLeaf) {
      return isLeaf ? tree.FirstNotBelow(page, low, ks) : tree.FindLastKeyInPage(page, low);
    };
    if (!tree.Descend(choose, spot, nullptr, false)) return;
    uint32_t page = spot.Page;
    size_t slot = spot.Slot;
    // No more pages along the chain than the file holds.
    uint64_t budget = tree.File().GetBlockCount();
    for (uint32_t from = 0;;) {
      uint32_t prior = 0, next = 0;
      bool done = false;
      const bool sound = tree.VisitLeaf(page, [&](const TPageContent& leaf, uint64_t) {
        prior = leaf.GetPriorPage();
        next = leaf.GetNextPage();
        const size_t count = leaf.GetKeyCount();
        slot = std::min(slot, count);
        // The first leaf's slot may still be below low (low falls after its
        // last key): the range then starts on the next leaf.
        if (tree.CompareKeys(leaf.GetSlotKey(slot), low, ks) >= 0) {
          const size_t last = tree.LastNotAbove(leaf, high, ks);
          if (last >= slot) visit(leaf, slot, last);
          done = last < count;
        }
      });
      if (!sound || (from != 0 && prior != from)) tree.Surprise();
      if (done || next == 0) return;
      if (budget-- == 0) tree.Surprise();
      from = page;
      page = next;
      slot = 1;
    }
  });
}

}  // namespace

uint64_t CountTreeKeys(TBTree& tree, const uint8_t* low, const uint8_t* high) {
  if (tree.CompareKeys(low, high, tree.KeySize()) > 0) return 0;
  if (tree.HasCounts()) {
    // Two counted descents: the positions of the range's ends.
    TBTreeNavigator navigator(tree);
    navigator.SetRange(low, high);
    const uint32_t first = navigator.StartPosition(), last = navigator.EndPosition();
    return first > 0 && last >= first ? uint64_t{last} - first + 1 : 0;
  }
  uint64_t total = 0;
  WalkKeyRange(
      tree, low, high, [&] { total = 0; },
      [&](const TPageContent&, size_t first, size_t last) { total += last - first + 1; });
  return total;
}

// Those keys' records (links) in key order, into `links`. A link of 0 or
// above `records` (the table's record slots) is a damaged index (8965).
static void TreeKeyRangeLinks(TBTree& tree, const uint8_t* low, const uint8_t* high,
                              uint32_t records, std::vector<uint32_t>& links) {
  WalkKeyRange(
      tree, low, high, [&] { links.clear(); },
      [&](const TPageContent& leaf, size_t first, size_t last) {
        for (size_t s = first; s <= last; ++s) links.push_back(leaf.GetSlotLink(s));
      });
  for (const uint32_t link : links)
    if (link == 0 || link > records) tree.RaiseCorrupt();
}

void MarkTreeKeyRange(TBTree& tree, const uint8_t* low, const uint8_t* high,
                      TRecordsBitmap& bitmap) {
  std::vector<uint32_t> links;
  TreeKeyRangeLinks(tree, low, high, bitmap.Size(), links);
  bitmap.SetBits(links);
}

// ---- Cursor: the active index's ranges --------------------------------------------

namespace {

// The tree of the cursor's active index, whatever its kind (the cursor keeps
// none for the text index); an operation in physical order needs an index.
struct TActiveTree {
  explicit TActiveTree(TDataCursor& cursor)
      : Tree(*CheckIndexed(cursor).Table()->IndexFile(), cursor.GetIndexSlot(),
             *cursor.GetKeyLayout(), cursor.Table(), &cursor) {}
  static TDataCursor& CheckIndexed(TDataCursor& cursor) {
    if (!cursor.IsOpen()) cursor.Raise(TOLVAN_INDEXCORRUPT);
    if (cursor.GetIndexSlot() >= IndexSlotCount) cursor.Raise(TOLVAN_INDEXNAMEREQUIRED);
    return cursor;
  }
  TBTree Tree;
};

}  // namespace

uint64_t TDataCursor::CountKeysInRange(const uint8_t* lowKey, const uint8_t* highKey) {
  TActiveTree active(*this);
  TReadOperation read(*this);
  return CountTreeKeys(active.Tree, lowKey, highKey);
}

void TDataCursor::MarkKeyRangeRecords(const uint8_t* lowKey, const uint8_t* highKey,
                                      TRecordsBitmap& bitmap) {
  TActiveTree active(*this);
  TReadOperation read(*this);
  bitmap.SetSize(Table_->GetPhysicalRecordCount());
  bitmap.ClearAll();
  MarkTreeKeyRange(active.Tree, lowKey, highKey, bitmap);
}

// ---- Choosing an index ----------------------------------------------------------

int TDataCursor::FindIndexForField(int32_t field, bool caseInsensitive, bool anyCase) const {
  if (!Table_) return -1;
  const TFieldDescriptor& desc = GetFieldDesc(field);
  const TIndexFile& index = *Table_->IndexFile();
  const bool caseMatters = !anyCase && desc.FieldType == fldSTRING;
  int best = -1;
  uint16_t bestSize = 0;
  for (uint8_t slot = 0; slot <= index.GetIndexCount() && slot < TextIndexSlot; ++slot) {
    const TIndexDescriptor& candidate = index.GetIndexDescriptor(slot);
    if (candidate.FieldCount == 0 || candidate.FieldNumbers[0] != desc.FieldNo) continue;
    if (caseMatters && (candidate.CaseInsensitive != 0) != caseInsensitive) continue;
    if (best < 0 || candidate.KeySize < bestSize) {
      best = slot;
      bestSize = candidate.KeySize;
    }
  }
  return best;
}

bool TDataCursor::SelectIndexForField(int32_t field, bool caseInsensitive, bool anyCase) {
  const int slot = FindIndexForField(field, caseInsensitive, anyCase);
  if (slot < 0) return false;
  if (slot != IndexSlot_) {
    SelectIndex(static_cast<uint8_t>(slot));
    SetToBegin();
  }
  return true;
}

// ---- Estimates --------------------------------------------------------------------

namespace {

// The value bytes of `constant` in the field's physical form; false when it
// cannot take the field's type.
bool ConstantValue(const TExpToken& constant, const TFieldDescriptor& desc,
                   std::vector<uint8_t>& value) {
  TExpToken converted;
  const TExpToken* source = &constant;
  if (constant.DataType != desc.FieldType) {
    converted.DataType = desc.FieldType;
    converted.SubType = desc.SubType;
    converted.Size = desc.PhysicalSize;
    CastValue(converted, constant);
    if (converted.IsNull) return false;
    source = &converted;
  }
  value.assign(std::max<size_t>(desc.PhysicalSize, 8), 0);
  const size_t size = std::min<size_t>({static_cast<size_t>(std::max(source->Size, 0)),
                                        static_cast<size_t>(std::max(source->ValueCapacity(), 0)),
                                        desc.PhysicalSize});
  std::memcpy(value.data(), source->Value(), size);
  // A text longer than the field is cut, never left without its end.
  if (desc.FieldType == fldSTRING && desc.PhysicalSize > 0) value[desc.PhysicalSize - 1] = 0;
  return true;
}

// The key of a constant of the field: NULL byte 1 and its key form; false
// when the constant cannot take the field's type.
bool ConstantKey(const TExpToken& constant, const TFieldDescriptor& desc, uint32_t locale,
                 bool caseInsensitive, TConditionRanges::TKey& key) {
  std::vector<uint8_t> bytes;
  if (!ConstantValue(constant, desc, bytes)) return false;
  key[0] = 1;
  FieldValueToKey(desc, bytes.data(), key.data() + 1, locale, caseInsensitive);
  return true;
}

// Keys of a Float or Timestamp field that hold NaN lie beyond the
// infinities (a NaN with its sign bit below minus infinity, any other above
// plus infinity), where no comparison finds them: the evaluator answers
// false to every =, <>, <, >, <= and >= with a NaN operand. The band from
// minus to plus infinity holds every other non-NULL key.
class TNumberBand {
 public:
  TNumberBand(const TKeyLayout& layout, const TFieldDescriptor& desc, size_t keyBytes)
      : Layout_(layout), FieldBytes_(1 + GetFieldKeySize(desc)), Low_(keyBytes), High_(keyBytes) {
    Low_[0] = High_[0] = 1;
    FloatToKeyBytes(-std::numeric_limits<double>::infinity(), Low_.data() + 1);
    FloatToKeyBytes(std::numeric_limits<double>::infinity(), High_.data() + 1);
    // In index order: a descending index runs from plus infinity down.
    layout.BuildRangeKeys(KEYOP_BETWEEN, desc.FieldType, GetFieldKeySize(desc), 0, Low_.data(),
                          High_.data(), false, false);
  }

  static bool Applies(const TFieldDescriptor& desc) {
    return desc.FieldType == fldFLOAT || desc.FieldType == fldTIMESTAMP;
  }

  // Whether the key of a value (NULL byte 1) lies in the band: false for NaN.
  bool Holds(const TConditionRanges::TKey& value) const {
    return Layout_.CompareKeys(value.data(), Low_.data(), FieldBytes_) >= 0 &&
           Layout_.CompareKeys(value.data(), High_.data(), FieldBytes_) <= 0;
  }

  // The ranges cut down to the band; ranges left empty are dropped.
  void Clamp(TConditionRanges& result) const {
    const size_t size = Layout_.KeySize();
    std::vector<std::pair<TConditionRanges::TKey, TConditionRanges::TKey>> kept;
    for (auto [low, high] : result.Ranges) {
      if (Layout_.CompareKeys(low.data(), Low_.data(), size) < 0) low = Low_;
      if (Layout_.CompareKeys(high.data(), High_.data(), size) > 0) high = High_;
      if (Layout_.CompareKeys(low.data(), high.data(), size) <= 0) kept.emplace_back(low, high);
    }
    result.Ranges = std::move(kept);
  }

 private:
  const TKeyLayout& Layout_;
  const size_t FieldBytes_;
  TConditionRanges::TKey Low_, High_;
};

}  // namespace

TConditionRanges ConditionKeyRanges(const TKeyLayout& layout, bool caseInsensitive, uint32_t locale,
                                    const TFieldDescriptor& desc, uint8_t op,
                                    const TExpToken* constant, size_t partialLength,
                                    const TExpToken* highConstant) {
  TConditionRanges result;
  const bool isString = desc.FieldType == fldSTRING;
  const bool isNull = constant == nullptr || constant->IsNull;
  const size_t width = GetFieldKeySize(desc);
  const size_t keyBytes = std::max<size_t>(layout.KeySize(), 1 + width);
  if (op == KEYOP_BETWEEN) {
    // Nothing lies between NULL bounds.
    if (isNull || highConstant == nullptr || highConstant->IsNull) return result;
    TConditionRanges::TKey low(keyBytes), high(keyBytes);
    if (!ConstantKey(*constant, desc, locale, caseInsensitive, low) ||
        !ConstantKey(*highConstant, desc, locale, caseInsensitive, high)) {
      result.Unkeyed = true;
      return result;
    }
    if (TNumberBand::Applies(desc)) {
      // Nothing lies between bounds of which one is NaN.
      const TNumberBand band(layout, desc, keyBytes);
      if (!band.Holds(low) || !band.Holds(high)) return result;
    }
    layout.BuildRangeKeys(KEYOP_BETWEEN, desc.FieldType, width, 0, low.data(), high.data(), false,
                          false);
    result.Ranges.emplace_back(std::move(low), std::move(high));
    return result;
  }
  // 1. The constant's key; a constant that cannot take the field's type has
  // no key.
  TConditionRanges::TKey value(keyBytes);
  if (!isNull && !ConstantKey(*constant, desc, locale, caseInsensitive, value)) {
    result.Unkeyed = true;
    return result;
  }
  // 2. Ordering against NULL matches nothing.
  if (isNull &&
      (((op == KEYOP_GT || op == KEYOP_LT) && !isString) || (op == KEYOP_LT && isString))) {
    return result;
  }
  // Each range is made in its place in the list.
  const auto add = [&](uint8_t rangeOp, size_t partial, bool keepNulls) {
    auto& [low, high] = result.Ranges.emplace_back(value, TConditionRanges::TKey(keyBytes));
    layout.BuildRangeKeys(rangeOp, desc.FieldType, width, partial, low.data(), high.data(), isNull,
                          keepNulls);
  };
  // x <> NULL holds for every x that is not NULL (and for no NULL one): the
  // keys of the non-NULL values, whichever way the index runs. The two
  // ranges below would add the NULL rows, or on a descending index take the
  // values twice.
  if (op == KEYOP_NE && isNull) {
    add(KEYOP_GT, 0, true);
  } else if (op == KEYOP_NE && partialLength > 0) {
    // 3. <> on a prefix: every record but those of the prefix.
    result.Complement = true;
    add(KEYOP_EQ, partialLength, false);
  } else if (op == KEYOP_NE) {
    // 4. <> on the whole value: below and above, NULLs kept as the
    // evaluator keeps them.
    add(KEYOP_LT, 0, true);
    add(KEYOP_GT, 0, true);
  } else {
    add(op, partialLength, false);
  }
  // 5. Float keys: no NaN key in any range, and nothing compares with a NaN
  // constant; <> keeps the NULL rows, which its ranges held.
  if (!isNull && TNumberBand::Applies(desc)) {
    const TNumberBand band(layout, desc, keyBytes);
    if (band.Holds(value)) {
      band.Clamp(result);
    } else {
      result.Ranges.clear();
    }
    if (op == KEYOP_NE) {
      TConditionRanges::TKey low(keyBytes), high(keyBytes);
      layout.BuildRangeKeys(KEYOP_EQ, desc.FieldType, width, 0, low.data(), high.data(), true,
                            false);
      result.Ranges.emplace_back(std::move(low), std::move(high));
    }
  }
  return result;
}

uint64_t TDataCursor::CountKeysForCondition(uint8_t op, const TExpToken* constant,
                                            size_t partialLength, const TExpToken& field) {
  TActiveTree active(*this);
  const uint64_t physical = Table_->GetPhysicalRecordCount();
  const TConditionRanges ranges =
      ConditionKeyRanges(*KeyLayout_, IndexDesc_.CaseInsensitive != 0, LocaleID_,
                         GetFieldDesc(field.FieldNo), op, constant, partialLength);
  // Without a key every record may match.
  if (ranges.Unkeyed) return physical;
  uint64_t total = 0;
  for (const auto& [low, high] : ranges.Ranges) {
    TReadOperation read(*this);
    total = SaturatingAdd(total, CountTreeKeys(active.Tree, low.data(), high.data()));
  }
  return ranges.Complement ? SaturatingSub(physical, total) : total;
}

}  // namespace tolvan
