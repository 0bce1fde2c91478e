// Key ranges of one B-tree as counts and record lists, and the saturating
// arithmetic of record estimates: what the cursor's counts, estimates and
// record bitmaps (and the filters and plans built on them) share.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/base/recordsbitmap.h"
#include "engine/expressions/exptoken.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexpage.h"
#include "engine/storage/keylayout.h"
#include "engine/tables/btree.h"

namespace tolvan {

class TDataCursor;

// Estimates never wrap: they stop at the largest value (and at 0 below).
inline uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}
inline uint64_t SaturatingSub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
inline uint64_t SaturatingMul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max()
                                                      : a * b;
}

// One read operation of a cursor (its table read lock, nested as cursor
// reads nest), ended on every path.
class TReadOperation {
 public:
  explicit TReadOperation(TDataCursor& cursor);
  ~TReadOperation();
  TReadOperation(const TReadOperation&) = delete;
  TReadOperation& operator=(const TReadOperation&) = delete;

 private:
  TDataCursor& Cursor_;
};

// The keys from the first one not below `low` to the last one not above
// `high` (keys of the tree's key size): through the subtree counts when the
// index keeps them, else leaf by leaf. 0 when low is above high.
uint64_t CountTreeKeys(TBTree& tree, const uint8_t* low, const uint8_t* high);
// Sets the bits of those keys' records (links), keeping the bits already
// set, so that ranges can be gathered into one bitmap. A link outside the
// bitmap is a damaged index (8965).
void MarkTreeKeyRange(TBTree& tree, const uint8_t* low, const uint8_t* high,
                      TRecordsBitmap& bitmap);

// The key ranges of `field op constant` (KEYOP_* operators; constant null:
// NULL) in an index of `layout`: the records of their union, or with
// `Complement` every record but those. `Unkeyed`: the constant cannot take
// the field's type, so no range stands for it. KEYOP_BETWEEN is one range
// from `constant` to `highConstant` (empty when either is NULL), so a
// bounded range never walks the keys of either half on its own. Ranges of a
// Float or Timestamp field hold no NaN key, as no comparison selects NaN.
// Each key is as long as the index's keys (and holds at least the field's
// key), so that making a range costs the keys' own bytes, not those of the
// largest key buffer.
struct TConditionRanges {
  using TKey = std::vector<uint8_t>;
  std::vector<std::pair<TKey, TKey>> Ranges;
  bool Complement = false;
  bool Unkeyed = false;
};
TConditionRanges ConditionKeyRanges(const TKeyLayout& layout, bool caseInsensitive, uint32_t locale,
                                    const TFieldDescriptor& desc, uint8_t op,
                                    const TExpToken* constant, size_t partialLength,
                                    const TExpToken* highConstant = nullptr);

}  // namespace tolvan
