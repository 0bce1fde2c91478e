// A place in one B-tree index as a cursor keeps it (a private copy of the
// current leaf, the slot in it and its 1-based position), an optional key
// range and filter, and every move over them: positioning on a key, first and
// last key, a position, steps through the leaf chain, range bounds, key ranges
// into record bitmaps and read-ahead counts. Every move restarts from the root
// when another writer's change is detected on the way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/base/recordsbitmap.h"
#include "engine/tables/btree.h"

namespace tolvan {

struct TBTreePlace {
  TPageContent Leaf;  // copy of the current leaf page
  // The cached page's version the copy was taken at (0: unknown).
  uint64_t LeafVersion = 0;
  uint32_t LeafPage = 0;
  // 1..key count on a key; a failed step leaves it one beyond (0 or count + 1)
  // so that one step the other way comes back.
  size_t Slot = 0;
  uint32_t Position = 0;
  bool Bof = true;
  bool Eof = true;

  bool Empty() const { return LeafPage == 0; }
};

// Keys of one size in one buffer, in the order they were added (a filter
// sorts them into index order): no allocation per key.
class TFlatKeyList {
 public:
  TFlatKeyList() = default;
  TFlatKeyList(std::initializer_list<std::vector<uint8_t>> keys);

  size_t size() const { return Count_; }
  bool empty() const { return Count_ == 0; }
  size_t KeySize() const { return KeySize_; }
  const uint8_t* operator[](size_t index) const { return Bytes_.data() + index * KeySize_; }
  // Empties the list for keys of `keySize` bytes (the buffer is kept).
  void Reset(size_t keySize);
  void clear() { Reset(KeySize_); }
  // Room for one more key at the end. The buffer grows by doubling and is
  // not cut back by Reset, so that a list made again and again reaches its
  // size without a resize per key.
  uint8_t* Append() {
    const size_t at = Count_ * KeySize_;
    if (Bytes_.size() < at + KeySize_) Bytes_.resize(std::max(at + KeySize_, 2 * Bytes_.size()));
    ++Count_;
    return Bytes_.data() + at;
  }
  // Sorts the keys by `less` (a strict order of two key pointers).
  template <class Less>
  void Sort(Less&& less);

 private:
  std::vector<uint8_t> Bytes_, Sorted_;
  std::vector<uint32_t> Order_;
  size_t KeySize_ = 0;
  size_t Count_ = 0;
};

class TBTreeNavigator {
 public:
  using TKeyList = TFlatKeyList;

  explicit TBTreeNavigator(TBTree& tree);

  TBTree& Tree() const { return Tree_; }
  // The place with its leaf copy (taken here first where the move to the
  // place left it for later: see TLeafSeen).
  const TBTreePlace& Place() const {
    SettleLeafCopy();
    return Place_;
  }
  // Whether there is no place, without taking a leaf copy for the answer.
  bool PlaceEmpty() const { return Place_.Empty(); }
  // The place without its leaf copy taken: every member but Leaf and
  // LeafVersion is the place's; LeafKeyCount tells the leaf's key count.
  const TBTreePlace& PlaceWithoutLeaf() const { return Place_; }
  size_t LeafKeyCount() const {
    return Uncopied_.Pending ? Uncopied_.KeyCount : Place_.Leaf.GetKeyCount();
  }
  bool Bof() const { return Place_.Bof; }
  bool Eof() const { return Place_.Eof; }

  // ---- Range and filter -------------------------------------------------------
  // Keys of the index's key size; the bounds are worked out at once.
  void SetRange(const uint8_t* startKey, const uint8_t* endKey);
  // No range: start 1, end the number of keys.
  void ClearRange();
  void UpdateRangeBounds();
  // After one key of the index was deleted from the tree the bounds were
  // last worked out in: the bounds as UpdateRangeBounds would now find
  // them, where they follow from the key count alone (no range, or a
  // filter). False, changing nothing, for bounds of a range.
  bool BoundsAfterOneKeyGone() {
    if (RangeActive_ && !Bitmap_) return false;
    if (EndPos_ > 0) --EndPos_;
    return true;
  }
  // As BoundsAfterOneKeyGone, after one key was inserted.
  bool BoundsAfterOneKeyAdded() {
    if (RangeActive_ && !Bitmap_) return false;
    ++EndPos_;
    return true;
  }
  bool RangeActive() const { return RangeActive_; }
  uint32_t StartPosition() const { return StartPos_; }
  uint32_t EndPosition() const { return EndPos_; }
  // The records that pass (null: no filter), how many pass, and optionally
  // the sorted keys of the passing records in this index and the file of
  // the records they link to: a walk through the list asks that file's
  // cache for the records of the entries whose places it works out ahead,
  // so that their reads find them at hand. All stay the caller's and must
  // outlive the filter.
  void SetFilter(const TRecordsBitmap* bitmap, uint32_t count, const TKeyList* keys = nullptr,
                 const TBufferedFile* records = nullptr);
  void ClearFilter();

  // ---- Moves ------------------------------------------------------------------
  // Positions on `key`; true when the exact key was found. Without `nearest`
  // a miss leaves the place as it was; with it the nearest key of the set
  // is taken (EOF when none follows). `keepEnds` keeps a BOF or EOF state
  // where a key exists beyond it.
  bool GotoKey(const uint8_t* key, bool nearest, bool keepEnds);
  // After `key` went into the tree at `inserted` (TBTree::InsertKey's place,
  // with no write since): the place GotoKey(key, true, false) would take,
  // without its descent from the root. False, the place unchanged, where a
  // key list, filter or range could put it elsewhere or the leaf no longer
  // holds the key there.
  bool TakeInsertedKey(const uint8_t* key, const TBTreeSpot& inserted);
  // The exact key over the key size (less the record-ID suffix of a
  // non-unique index); on a hit the place without a position number, and
  // the descent's trace (see ExactTrace).
  bool GotoExactKey(const uint8_t* key);
  // The slots the last GotoExactKey chose on its way to the key it found,
  // for TBTree::DeleteKey (Depth 0: none; it may be stale since: the tree
  // checks it). The key is copied now from the place's leaf copy, while that
  // is still the copy of the leaf the descent ended on; once the place holds
  // another leaf (or another version of it) the trace is dropped.
  const TBTreeTrace& ExactTrace();
  // Entry `index` of the filter's key list, with its position.
  bool GotoListKey(size_t index);
  void GotoFirstKey();
  void GotoLastKey();
  // The t-th key of the current set (1-based); BOF or EOF when outside.
  bool GotoPosition(uint32_t t);
  // n keys forward (n > 0) or back; at the end of the set the last valid key
  // with EOF (BOF) set.
  void MoveBy(int32_t n) {
    if (n == 0) return;
    if (StepInLeafOfWholeIndex(n)) return;
    if (!KeyList_ && !Place_.Empty() && StepWithinLeaf(n)) return;
    MoveByWalk(n);
  }
  // MoveBy(1) where it stays inside the current leaf of a walk of the whole
  // index (its first way); false, the place unchanged, for any other step.
  bool StepInLeaf() { return StepInLeafOfWholeIndex(1); }
  void ClearPosition();
  // Back to the state of a navigator just made over the tree: no place, no
  // range, no filter, no counts.
  void Reset();

  // Steppers over a place: the next or prior key of the index, and of the
  // current set (range and filter applied). A failed step answers false and
  // leaves the place one step beyond.
  bool StepNext(TBTreePlace& place);
  bool StepPrior(TBTreePlace& place);
  bool StepForward(TBTreePlace& place);
  bool StepBackward(TBTreePlace& place);

  // ---- Queries ----------------------------------------------------------------
  uint32_t GetRecordNumber() const {
    if (Place_.Empty() || Place_.Position == 0) return 0;
    const uint32_t start = RangeActive_ && !Bitmap_ ? StartPos_ : 1;
    return Place_.Position >= start ? Place_.Position - start + 1 : 0;
  }
  uint32_t GetRecordCount() const {
    if (Bitmap_) return FilterCount_;
    if (StartPos_ == 0 || EndPos_ == 0 || EndPos_ < StartPos_) return 0;
    return EndPos_ - StartPos_ + 1;
  }
  // The link of the current slot; 0 without a current key.
  uint32_t GetPhysicalRecordNumber() const {
    uint32_t record = 0;
    CurrentKeyAndRecord(record);
    return record;
  }
  // The key of the current slot; null without one.
  const uint8_t* GetCurrentKey() const {
    uint32_t record = 0;
    return Uncopied_.Pending ? UncopiedKeyAndRecord(record) : CopiedCurrentKey();
  }
  // Both at once: the key of the current slot (null without one) and its
  // link in `record` (0 without one).
  const uint8_t* CurrentKeyAndRecord(uint32_t& record) const {
    if (Uncopied_.Pending) return UncopiedKeyAndRecord(record);
    const uint8_t* key = CopiedCurrentKey();
    record = key ? Place_.Leaf.GetSlotLink(Place_.Slot) : 0;
    return key;
  }

  // Sets the records of the keys from the current one up to `endKey`.
  void AddKeyRangeToBitmap(TRecordsBitmap& bitmap, const uint8_t* endKey);
  // Consecutive records from the current slot of the leaf copy (links rising
  // or falling by exactly 1), at most `limit`.
  uint32_t GetReadAheadCount(uint32_t limit, bool forward);
  // Physical order: records of the bitmap from `current` on, bridging gaps of
  // at most limit / 4 + 2 records, at most `limit` (1 counts the current).
  static uint32_t CountBitmapReadAhead(const TRecordsBitmap& bitmap, uint32_t current,
                                       uint32_t limit, bool forward);
  uint32_t ReadAheadCalls() const { return ReadAheadCalls_; }
  uint64_t ReadAheadTotal() const { return ReadAheadTotal_; }

 private:
  // CurrentKeyAndRecord of a place without its leaf copy, and GetCurrentKey
  // of a place with it.
  // The place stands on the slot its descent saw.
  const uint8_t* UncopiedKeyAndRecord(uint32_t& record) const {
    record = 0;
    if (Place_.Empty() || Place_.Slot < 1 || Place_.Slot > Uncopied_.KeyCount) return nullptr;
    record = Uncopied_.Link;
    return Uncopied_.Key.data();
  }
  const uint8_t* CopiedCurrentKey() const {
    if (Place_.Empty() || Place_.Slot < 1 || Place_.Slot > Place_.Leaf.GetKeyCount())
      return nullptr;
    return KeyAt(Place_);
  }
  bool SetIsEmpty();
  bool Passes(const TBTreePlace& place) const;
  bool BelowStart(const TBTreePlace& place) const;
  bool AboveEnd(const TBTreePlace& place) const;
  const uint8_t* KeyAt(const TBTreePlace& place) const { return place.Leaf.GetSlotKey(place.Slot); }
  // Descends into `place` with `choose`, from the root or from `from`
  // (TBTree::DescendBelow); false for an empty index. Without `positioned`
  // the place's position is left 0 (no counts are summed). `above` gets the
  // branch over the leaf.
  template <class Choose>
  bool DescendTo(TBTreePlace& place, Choose&& choose, bool positioned = true,
                 const TBTreeBranch* from = nullptr, TBTreeBranch* above = nullptr);
  // DescendSearch for an exact key (no nearest) from `from`, as a descent
  // from the root that passes through it finds it; the branch above the leaf
  // goes into `above`, the leaf's spot into `spot`. The leaf is not copied:
  // what the descent saw of it goes into Seen_ (TakeUncopied takes the
  // place).
  bool DescendSearchBelow(const TBTreeBranch& from, TBTreeSpot& spot, const uint8_t* key,
                          TBTreeBranch& above);
  // The branch search of SearchPageCounted (the last slot not above `key`,
  // 1 when every slot is), looked for from slot `hint` on where that slot
  // is not above the key.
  size_t LastNotAboveFrom(const TPageContent& page, const uint8_t* key, size_t hint) const;
  // Descents for a key: counted FindKeyInPage, FindLastKeyInPage, or
  // SearchPageCounted; the last answers whether the key was found.
  bool DescendFirst(TBTreePlace& place, const uint8_t* key);
  bool DescendLast(TBTreePlace& place, const uint8_t* key);
  bool DescendSearch(TBTreePlace& place, const uint8_t* key, bool nearest);
  // Moves to `key` of the key list without a descent from the root when it
  // lies in the leaf of the entry last reached through the list, or in that
  // leaf's neighbour on the key's side (only for `neighbourToo`: a step to
  // the next or prior entry), or below the branch `above`
  // (ReachListKeyBelowBranch); false (the place unchanged) when it does
  // not, or when that place may no longer be the tree's.
  bool ReachListKeyNearby(const uint8_t* key, bool neighbourToo, TBTreeBranch& above);
  // Moves to `key` of the key list through `above`, the branch over the
  // leaf of the last descent for an entry (the tree unchanged since), where
  // the key lies between that branch's first and last key: every such key
  // is routed through it; `above` then holds the slot taken in it. False
  // (the place unchanged) otherwise.
  bool ReachListKeyBelowBranch(const uint8_t* key, TBTreeBranch& above);
  // Moves to entry `index` of the key list from the places worked out ahead
  // (WorkOutListPlaces) while the index file's cache stamp has stayed since;
  // `above` gets the branch over its leaf. False (the place unchanged) when
  // none is kept for it.
  bool TakeListPlaceAhead(size_t index, TBTreeBranch& above);
  // Works out the places of up to ListPlacesAhead entries from `index` on
  // that `above` (the branch over the leaf of the last descent for an
  // entry) routes, as ReachListKeyBelowBranch would reach them one by one,
  // where the cache holds their leaves: the branch is searched once for all
  // of them, and their leaves are asked for together before they are
  // searched, so that the memory waits of the leaves overlap.
  void WorkOutListPlaces(size_t index, const TBTreeBranch& above);
  // Brings a slot found for a range bound into the range; false when the
  // range holds no key there.
  bool AdjustIntoRange(TBTreePlace& place);
  // From a place found for a wanted key: the nearest key of the set forward,
  // else the last one with EOF; false when the set has none.
  bool SettleForward(TBTreePlace& place);
  void Take(TBTreePlace& place);
  // Take for the spot of DescendSearchBelow, whose leaf was not copied: the
  // place keeps what the descent saw of the leaf (Seen_) instead.
  void TakeUncopied(const TBTreeSpot& spot) { TakeUncopied(spot, Seen_); }
  // Takes the leaf copy a place reached through the key list goes without
  // so far: the cached leaf while it is provably the one the descent saw,
  // else the leaf rebuilt from what the descent kept of it.
  void SettleLeafCopy() const {
    if (Uncopied_.Pending) TakeLeafCopy();
  }
  void TakeLeafCopy() const;
  // MoveBy for one step (n is 1 or -1) that stays inside the current leaf,
  // the leaf copy being the cached leaf as it stands; false, the place
  // unchanged, for any other step.
  bool StepWithinLeaf(int32_t n);
  // StepWithinLeaf's usual case in line, a walk's every step: the set is
  // the whole index (no key list, range or filter), the leaf copy taken and
  // current, the next key inside it. False, the place unchanged, for every
  // other step, which StepWithinLeaf or the walk then takes.
  bool StepInLeafOfWholeIndex(int32_t n) {
    if ((n != 1 && n != -1) || KeyList_ || RangeActive_ || Bitmap_ || Uncopied_.Pending ||
        Place_.Empty()) {
      return false;
    }
    const size_t slot = Place_.Slot;
    const size_t count = Place_.Leaf.GetKeyCount();
    if (slot < 1 || slot > count || (n > 0 ? slot == count : slot == 1) ||
        !Tree_.LeafCopyCurrent(Place_.LeafPage, Place_.LeafVersion)) {
      return false;
    }
    ResetChain();
    Place_.Slot = n > 0 ? slot + 1 : slot - 1;
    Place_.Position += static_cast<uint32_t>(n);
    Place_.Bof = Place_.Eof = false;
    return true;
  }
  // MoveBy (n not 0) as one walk through the leaf chain, restarted on
  // another writer's change.
  void MoveByWalk(int32_t n);
  // Chain walks: no more pages in one direction than the file holds.
  void ChargeChain(int direction);
  void ResetChain() { ChainDirection_ = 0; }
  void GotoFirstOrLast(bool last);

  // What a descent for a key-list entry saw of the leaf it ended on, kept
  // in place of a copy of the leaf: walking a key list, the cursor needs the
  // key and its record (and the next entry the leaf's ends and neighbours),
  // where a copy of the whole leaf costs more than the descent's searches.
  struct TLeafSeen {
    // Place_'s leaf copy is not taken: the place's leaf is this one.
    bool Pending = false;
    // The cached page's version and the file's cache stamp at the descent.
    uint64_t Version = 0;
    uint64_t Stamp = 0;
    TPageParams Params;
    uint32_t PageSize = 0;
    uint8_t Kind = 0;
    uint16_t KeyCount = 0;
    uint32_t PriorPage = 0;
    uint32_t NextPage = 0;
    // The slot's key and record, and the leaf's first and last key.
    uint32_t Link = 0;
    std::vector<uint8_t> Key, First, Last;

    // Notes leaf `page` (pinned) at `slot`.
    void Note(const TPageContent& page, size_t slot);
  };

  // TakeUncopied with what was seen of the leaf handed over from `seen`.
  void TakeUncopied(const TBTreeSpot& spot, TLeafSeen& seen);

  TBTree& Tree_;
  // Mutable for the leaf copy taken on first use.
  mutable TBTreePlace Place_;
  TBTreePlace Work_;
  // Place_'s leaf as its descent saw it while Pending; Seen_ the scratch of
  // a descent not yet taken.
  mutable TLeafSeen Uncopied_;
  TLeafSeen Seen_;
  TBTreeTrace Trace_;
  bool RangeActive_ = false;
  std::vector<uint8_t> StartKey_, EndKey_;
  // The key a move starts from, kept for finding it again after a restart.
  std::vector<uint8_t> MoveKey_;
  uint32_t StartPos_ = 1, EndPos_ = 0;
  const TRecordsBitmap* Bitmap_ = nullptr;
  uint32_t FilterCount_ = 0;
  const TKeyList* KeyList_ = nullptr;
  const TBufferedFile* ListRecords_ = nullptr;
  size_t ListIndex_ = 0;
  // The place of the entry last reached through the key list, as it stood
  // then, and the index file's cache stamp at that moment. While the place
  // is still that one and the stamp stays (no page of the file changed
  // since, whoever wrote), the leaf copy and its positions are the tree's
  // and the next entries, of this list or of one attached since, can be
  // looked for in it.
  struct TListPlace {
    bool Valid = false;
    uint32_t LeafPage = 0;
    size_t Slot = 0;
    uint32_t Position = 0;
    uint64_t Stamp = 0;
    // The branch above that leaf, as the descent to it passed (page 0:
    // unknown, or the leaf is the root).
    TBTreeBranch Above;
  } ListPlace_;
  // The first and last key of the branch above the leaf of the last descent
  // for a list entry.
  std::vector<uint8_t> AboveFirst_, AboveLast_;
  // Places of list entries worked out ahead of the walk reaching them: entry
  // First + i of List at Spots[i] (what its descent saw of the leaf in
  // Seen[i], the branch over it in Above[i]; Hit until taken), Count of
  // them, valid while the index file's cache stamp stays Stamp and no
  // descent from the root for an entry took other branch keys. Entries are
  // worked out a group at a time, while a walk steps forward through the
  // list.
  static constexpr size_t ListPlacesAhead = 16;
  struct TListAhead {
    const TKeyList* List = nullptr;
    uint64_t Stamp = 0;
    size_t First = 0;
    size_t Count = 0;
    std::vector<TLeafSeen> Seen;
    std::vector<TBTreeSpot> Spots;
    std::vector<TBTreeBranch> Above;
  } Ahead_;
  // Steps left that go without a look at the neighbouring leaf.
  static constexpr uint32_t NeighbourSkipsAfterMiss = 7;
  uint32_t NeighbourSkips_ = 0;
  int ChainDirection_ = 0;
  uint64_t ChainBudget_ = 0;
  uint32_t ReadAheadCalls_ = 0;
  uint64_t ReadAheadTotal_ = 0;
};

template <class Less>
void TFlatKeyList::Sort(Less&& less) {
  Order_.resize(Count_);
  for (uint32_t i = 0; i < Count_; ++i) Order_[i] = i;
  std::sort(Order_.begin(), Order_.end(),
            [&](uint32_t a, uint32_t b) { return less((*this)[a], (*this)[b]); });
  Sorted_.resize(Bytes_.size());
  for (size_t i = 0; i < Count_; ++i) {
    std::copy_n((*this)[Order_[i]], KeySize_, Sorted_.data() + i * KeySize_);
  }
  Bytes_.swap(Sorted_);
}

}  // namespace tolvan
