// Places, ranges and moves over one B-tree index.
#include "engine/tables/btreenav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tolvan {

namespace {

// Hands what a descent saw of a leaf (TBTreeNavigator::TLeafSeen) from
// `from` over to `to`: the leaf's fields copied, the key buffers swapped.
template <class TSeen>
void HandOverSeen(TSeen& to, TSeen& from) {
  to.Version = from.Version;
  to.Params = from.Params;
  to.PageSize = from.PageSize;
  to.Kind = from.Kind;
  to.KeyCount = from.KeyCount;
  to.PriorPage = from.PriorPage;
  to.NextPage = from.NextPage;
  to.Link = from.Link;
  to.Key.swap(from.Key);
  to.First.swap(from.First);
  to.Last.swap(from.Last);
}

// Copies a key of `size` bytes: in line for keys of 4 to 16 bytes, as
// two copies of fixed size that may overlap (a library call for each short
// key costs more than the copy itself).
void CopyKey(uint8_t* to, const uint8_t* from, size_t size) {
  const auto two = [&](auto word) {
    constexpr size_t w = sizeof(word);
    decltype(word) head, tail;
    std::memcpy(&head, from, w);
    std::memcpy(&tail, from + size - w, w);
    std::memcpy(to, &head, w);
    std::memcpy(to + size - w, &tail, w);
  };
  if (size >= 4 && size <= 8) {
    two(uint32_t{});
  } else if (size > 8 && size <= 16) {
    two(uint64_t{});
  } else {
    std::memcpy(to, from, size);
  }
}

// The first eight bytes of a key of `size` bytes as a number (zeros past
// its end): keys that compare as bytes rise with it.
uint64_t KeyLead(const uint8_t* key, size_t size) {
  const auto load32 = [](const uint8_t* p) -> uint64_t {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
  };
  if (size >= 8) return load32(key) << 32 | load32(key + 4);
  // From 4 bytes on, the last four are shifted to their place over the
  // first four, whose bytes they overlap with the same values.
  if (size >= 4) return load32(key) << 32 | load32(key + size - 4) << (8 * (8 - size));
  uint64_t lead = 0;
  for (size_t i = 0; i < size; ++i) lead |= uint64_t{key[i]} << (56 - 8 * i);
  return lead;
}

// TBTree::LastNotAbove of keys[i] in pages[i] into found[i], for the first
// `n` pages side by side (a null page finds 0). Where keys compare as bytes,
// the slot a key would take if the page's keys were spread evenly between
// its first and last is tried first: it is the answer when its key is not
// above the key and the next slot's is (ids given in rising order mostly
// land on it). The other searches run side by side: each round takes one
// probe of every page whose search goes on and asks for the slots its next
// probe may take, so that the memory waits of the pages overlap where one
// search after another would wait for each of its probes in turn. Over a
// page whose keys rise, each gives the answer of the page's own search.
// The slot `key` would take among slots lo..hi (lo < hi) of a page whose
// keys compare as bytes (slot 1's key at `first`, `stride` bytes apart),
// were the keys spread evenly between slot lo's and slot hi's by their
// first eight bytes; 0 when the key's lie outside theirs. Only a first
// probe: a search takes what its own comparisons find there.
size_t GuessSlot(const uint8_t* first, size_t stride, size_t ks, size_t lo, size_t hi,
                 const uint8_t* key) {
  const uint64_t low = KeyLead(first + (lo - 1) * stride, ks);
  const uint64_t high = KeyLead(first + (hi - 1) * stride, ks);
  const uint64_t wanted = KeyLead(key, ks);
  if (wanted < low || wanted > high || high == low) return 0;
  // Both spans cut to 40 bits, so that their product with a slot count
  // fits in 64 (the span stays above 0: its top bit is kept).
  const int width = static_cast<int>(std::bit_width(high - low));
  const int shift = std::max(0, width - 40);
  const uint64_t span = (high - low) >> shift;
  return lo + static_cast<size_t>(((wanted - low) >> shift) * (hi - lo) / span);
}

template <size_t N>
void LastNotAboveTogether(const TBTree& tree, const std::array<const TPageContent*, N>& pages,
                          const std::array<const uint8_t*, N>& keys, size_t n,
                          std::array<size_t, N>& found) {
  const size_t ks = tree.KeySize();
  // Only the first n entries are used: each is set below (the arrays are
  // not cleared whole, a cost paid at every call).
  std::array<size_t, N> hi;
  std::array<const uint8_t*, N> first;
  std::array<size_t, N> stride;
  const auto key = [&](size_t i, size_t slot) { return first[i] + (slot - 1) * stride[i]; };
  const auto notAbove = [&](size_t i, size_t slot) {
    return tree.CompareKeys(key(i, slot), keys[i], ks) <= 0;
  };
  for (size_t i = 0; i < n; ++i) {
    const TPageContent* page = pages[i];
    const size_t count = page ? page->GetKeyCount() : 0;
    found[i] = 0;
    hi[i] = count;
    first[i] = count > 0 ? page->GetSlotKey(1) : nullptr;
    stride[i] = count > 0 ? page->Stride() : 0;
  }
  std::array<size_t, N> guess;
  if (tree.Layout().Bytewise()) {
    for (size_t i = 0; i < n; ++i) {
      guess[i] = 0;
      if (hi[i] < 2) continue;
      guess[i] = GuessSlot(first[i], stride[i], ks, 1, hi[i], keys[i]);
      if (guess[i] == 0) continue;
      __builtin_prefetch(key(i, guess[i]));
      if (guess[i] < hi[i]) __builtin_prefetch(key(i, guess[i] + 1));
    }
    // The first probe of each search left is asked for with the check.
    for (size_t i = 0; i < n; ++i) {
      const size_t g = guess[i];
      if (g != 0 && notAbove(i, g) && (g == hi[i] || !notAbove(i, g + 1))) {
        found[i] = hi[i] = g;
      } else if (hi[i] > 0) {
        __builtin_prefetch(key(i, (hi[i] + 1) / 2));
      }
    }
  }
  size_t going = 1;
  while (going > 0) {
    going = 0;
    for (size_t i = 0; i < n; ++i) {
      size_t& lo = found[i];
      if (lo >= hi[i]) continue;
      const size_t mid = lo + (hi[i] - lo + 1) / 2;
      if (notAbove(i, mid)) {
        lo = mid;
      } else {
        hi[i] = mid - 1;
      }
      if (lo < hi[i]) {
        __builtin_prefetch(key(i, lo + (hi[i] - lo + 1) / 2));
        ++going;
      }
    }
  }
}

// TBTree::SearchPageCounted of `key` in `leaf` (no nearest), searched by
// LastNotAboveTogether: the same slot where the leaf's keys rise, found
// first where they compare as bytes and are spread about evenly (the
// entries of a key list walked in order mostly are).
bool SearchLeafForEntry(const TBTree& tree, const TPageContent& leaf, const uint8_t* key,
                        size_t& slot) {
  if (leaf.GetKeyCount() == 0) return tree.SearchPageCounted(leaf, key, false, slot);
  std::array<size_t, 1> found{};
  LastNotAboveTogether<1>(tree, {&leaf}, {key}, 1, found);
  slot = std::max<size_t>(found[0], 1);
  return tree.CompareKeys(leaf.GetSlotKey(slot), key, tree.KeySize()) == 0;
}

}  // namespace

TFlatKeyList::TFlatKeyList(std::initializer_list<std::vector<uint8_t>> keys) {
  Reset(keys.size() > 0 ? keys.begin()->size() : 0);
  for (const std::vector<uint8_t>& key : keys) {
    std::copy_n(key.begin(), std::min(key.size(), KeySize_), Append());
  }
}

void TFlatKeyList::Reset(size_t keySize) {
  KeySize_ = keySize;
  Count_ = 0;
}

TBTreeNavigator::TBTreeNavigator(TBTree& tree)
    : Tree_(tree),
      StartKey_(tree.KeySize()),
      EndKey_(tree.KeySize()),
      MoveKey_(tree.KeySize()),
      AboveFirst_(tree.KeySize()),
      AboveLast_(tree.KeySize()) {
  for (TLeafSeen* seen : {&Uncopied_, &Seen_}) {
    for (std::vector<uint8_t>* key : {&seen->Key, &seen->First, &seen->Last}) {
      key->resize(tree.KeySize());
    }
  }
  ClearRange();
}

void TBTreeNavigator::TLeafSeen::Note(const TPageContent& page, size_t slot) {
  Params = page.Params();
  PageSize = page.PageSize();
  Kind = page.GetPageKind();
  KeyCount = page.GetKeyCount();
  PriorPage = page.GetPriorPage();
  NextPage = page.GetNextPage();
  Link = page.GetSlotLink(slot);
  // Slot n's key lies (n - 1) strides past slot 1's (slot is 1..count).
  const size_t ks = Key.size();
  const uint8_t* first = page.GetSlotKey(1);
  CopyKey(Key.data(), first + (slot - 1) * page.Stride(), ks);
  CopyKey(First.data(), first, ks);
  CopyKey(Last.data(), first + (KeyCount - 1u) * page.Stride(), ks);
}

// ---- Range and filter -----------------------------------------------------------

void TBTreeNavigator::SetRange(const uint8_t* startKey, const uint8_t* endKey) {
  std::memcpy(StartKey_.data(), startKey, StartKey_.size());
  std::memcpy(EndKey_.data(), endKey, EndKey_.size());
  RangeActive_ = true;
  UpdateRangeBounds();
}

void TBTreeNavigator::ClearRange() {
  std::fill(StartKey_.begin(), StartKey_.end(), 0);
  std::fill(EndKey_.begin(), EndKey_.end(), 0);
  RangeActive_ = false;
  UpdateRangeBounds();
}

void TBTreeNavigator::SetFilter(const TRecordsBitmap* bitmap, uint32_t count,
                                const TKeyList* keys, const TBufferedFile* records) {
  Bitmap_ = bitmap;
  FilterCount_ = count;
  KeyList_ = keys;
  ListRecords_ = keys ? records : nullptr;
  ListIndex_ = 0;
  Ahead_.Count = 0;
  // The place last reached through a list stays usable for the new one: it
  // holds the tree's keys while the file's cache stamp stays, whatever list
  // led there, and the new list's entries are compared with its keys.
  UpdateRangeBounds();
}

void TBTreeNavigator::ClearFilter() { SetFilter(nullptr, 0, nullptr); }

void TBTreeNavigator::Reset() {
  Place_ = TBTreePlace{};
  Work_ = TBTreePlace{};
  Uncopied_.Pending = false;
  std::fill(MoveKey_.begin(), MoveKey_.end(), 0);
  Bitmap_ = nullptr;
  FilterCount_ = 0;
  KeyList_ = nullptr;
  ListRecords_ = nullptr;
  ListIndex_ = 0;
  ListPlace_ = TListPlace{};
  Ahead_.Count = 0;
  NeighbourSkips_ = 0;
  ChainDirection_ = 0;
  ChainBudget_ = 0;
  ReadAheadCalls_ = 0;
  ReadAheadTotal_ = 0;
  Trace_.Depth = 0;
  ClearRange();
}

void TBTreeNavigator::UpdateRangeBounds() {
  if (!RangeActive_ || Bitmap_) {
    StartPos_ = 1;
    EndPos_ = Tree_.TotalCount();
    return;
  }
  size_t ks = Tree_.KeySize();
  if (Tree_.CompareKeys(StartKey_.data(), EndKey_.data(), ks) > 0) {
    StartPos_ = EndPos_ = 0;
    return;
  }
  Tree_.Walk([&] {
    ResetChain();
    StartPos_ = EndPos_ = 0;
    if (!DescendFirst(Work_, StartKey_.data())) return;
    bool found = !BelowStart(Work_) || (StepNext(Work_) && !BelowStart(Work_));
    StartPos_ = found ? Work_.Position : 0;
    DescendLast(Work_, EndKey_.data());
    found = !AboveEnd(Work_) || (StepPrior(Work_) && !AboveEnd(Work_));
    EndPos_ = found ? Work_.Position : 0;
  });
}

// ---- Set tests ------------------------------------------------------------------

bool TBTreeNavigator::SetIsEmpty() {
  if (Tree_.RootPage() == 0) return true;
  if (Bitmap_) return FilterCount_ == 0 || (KeyList_ && KeyList_->empty());
  if (!RangeActive_) return false;
  return StartPos_ == 0 || EndPos_ == 0 || EndPos_ < StartPos_;
}

bool TBTreeNavigator::Passes(const TBTreePlace& place) const {
  return !Bitmap_ || Bitmap_->GetBit(place.Leaf.GetSlotLink(place.Slot));
}

bool TBTreeNavigator::BelowStart(const TBTreePlace& place) const {
  return RangeActive_ && Tree_.CompareKeys(KeyAt(place), StartKey_.data(), Tree_.KeySize()) < 0;
}

bool TBTreeNavigator::AboveEnd(const TBTreePlace& place) const {
  return RangeActive_ && Tree_.CompareKeys(KeyAt(place), EndKey_.data(), Tree_.KeySize()) > 0;
}

// ---- Descents -------------------------------------------------------------------

template <class Choose>
bool TBTreeNavigator::DescendTo(TBTreePlace& place, Choose&& choose, bool positioned,
                                const TBTreeBranch* from, TBTreeBranch* above) {
  TBTreeSpot spot;
  const TBTreeBranch start = from ? *from : TBTreeBranch{Tree_.RootPage(), 1, true};
  if (!Tree_.DescendBelow(start, choose, spot, &place.Leaf, positioned, &place.LeafVersion,
                          above)) {
    place.LeafPage = 0;
    return false;
  }
  place.LeafPage = spot.Page;
  place.Slot = spot.Slot;
  place.Position = spot.Position;
  return true;
}

bool TBTreeNavigator::DescendFirst(TBTreePlace& place, const uint8_t* key) {
  return DescendTo(place,
                   [&](const TPageContent& page, bool) { return Tree_.FindKeyInPage(page, key); });
}

bool TBTreeNavigator::DescendLast(TBTreePlace& place, const uint8_t* key) {
  return DescendTo(
      place, [&](const TPageContent& page, bool) { return Tree_.FindLastKeyInPage(page, key); });
}

bool TBTreeNavigator::DescendSearch(TBTreePlace& place, const uint8_t* key, bool nearest) {
  bool hit = false;
  bool any = DescendTo(place, [&](const TPageContent& page, bool leaf) {
    size_t slot = 1;
    hit = Tree_.SearchPageCounted(page, key, nearest && leaf, slot);
    return slot;
  });
  return any && hit;
}

size_t TBTreeNavigator::LastNotAboveFrom(const TPageContent& page, const uint8_t* key,
                                         size_t hint) const {
  const size_t count = page.GetKeyCount();
  const size_t ks = Tree_.KeySize();
  const uint8_t* first = page.GetSlotKey(1);
  const size_t stride = page.Stride();
  const auto notAbove = [&](size_t s) {
    return Tree_.CompareKeys(first + (s - 1) * stride, key, ks) <= 0;
  };
  if (hint < 1 || hint > count || !notAbove(hint)) return Tree_.FindLastKeyInPage(page, key);
  // Slot lo is not above the key; slots from hi on are (hi past the end:
  // none known). Where keys compare as bytes the slot guessed from the
  // hint's key and the last key is tried first (rising ids mostly land on
  // it). Strides double from lo, then halve.
  size_t lo = hint, hi = count + 1;
  if (Tree_.Layout().Bytewise() && lo < count) {
    if (const size_t guess = GuessSlot(first, stride, ks, lo, count, key); guess != 0) {
      if (!notAbove(guess)) {
        hi = guess;
      } else if (guess == count || !notAbove(guess + 1)) {
        return guess;
      } else {
        lo = guess + 1;
      }
    }
  }
  for (size_t step = 1; lo + step < hi; step *= 2) {
    if (!notAbove(lo + step)) {
      hi = lo + step;
      break;
    }
    lo += step;
  }
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    (notAbove(mid) ? lo : hi) = mid;
  }
  return lo;
}

bool TBTreeNavigator::DescendSearchBelow(const TBTreeBranch& from, TBTreeSpot& spot,
                                         const uint8_t* key, TBTreeBranch& above) {
  bool hit = false;
  // In the branch the descent starts from, the list's next key lies at or
  // after the slot its last descent chose there, mostly a few slots on.
  // That branch is the one above the leaf of that descent, as it was
  // (ReachListKeyBelowBranch): its first and last key are kept already.
  bool start = from.Slot != 0;
  const bool any = Tree_.DescendBelow(
      from,
      [&](const TPageContent& page, bool leaf) {
        if (!leaf && !start) {
          std::memcpy(AboveFirst_.data(), page.GetSlotKey(1), AboveFirst_.size());
          std::memcpy(AboveLast_.data(), page.GetSlotKey(page.GetKeyCount()), AboveLast_.size());
        }
        size_t slot = 1;
        if (start && !leaf) {
          // A branch's search: only the slot counts.
          slot = LastNotAboveFrom(page, key, from.Slot);
        } else if (leaf) {
          hit = SearchLeafForEntry(Tree_, page, key, slot);
        } else {
          hit = Tree_.SearchPageCounted(page, key, false, slot);
        }
        start = false;
        if (leaf) Seen_.Note(page, slot);
        return slot;
      },
      spot, nullptr, true, &Seen_.Version, &above);
  return any && hit;
}

// ---- Steppers -------------------------------------------------------------------

void TBTreeNavigator::ChargeChain(int direction) {
  if (direction != ChainDirection_) {
    ChainDirection_ = direction;
    ChainBudget_ = Tree_.File().GetBlockCount();
  }
  // A chain that visits more pages than the file holds runs in a circle.
  if (ChainBudget_ == 0) Tree_.Surprise();
  --ChainBudget_;
}

bool TBTreeNavigator::StepNext(TBTreePlace& place) {
  size_t count = place.Leaf.GetKeyCount();
  if (place.Slot < count) {
    ++place.Slot;
    ++place.Position;
    return true;
  }
  uint32_t next = place.Leaf.GetNextPage();
  if (next == 0 || place.Slot > count) {
    if (place.Slot == count) ++place.Position;
    place.Slot = count + 1;
    return false;
  }
  ChargeChain(1);
  uint32_t from = place.LeafPage;
  Tree_.ReadLeafCopy(next, place.Leaf, &place.LeafVersion);
  // A neighbour that does not point back is no neighbour of this leaf.
  if (place.Leaf.GetPriorPage() != from) Tree_.Surprise();
  place.LeafPage = next;
  place.Slot = 1;
  ++place.Position;
  return true;
}

bool TBTreeNavigator::StepPrior(TBTreePlace& place) {
  size_t count = place.Leaf.GetKeyCount();
  if (place.Slot > 1) {
    place.Slot = std::min(place.Slot - 1, count);
    --place.Position;
    return true;
  }
  uint32_t prior = place.Leaf.GetPriorPage();
  if (prior == 0 || place.Slot == 0) {
    if (place.Slot == 1) --place.Position;
    place.Slot = 0;
    return false;
  }
  ChargeChain(-1);
  uint32_t from = place.LeafPage;
  Tree_.ReadLeafCopy(prior, place.Leaf, &place.LeafVersion);
  if (place.Leaf.GetNextPage() != from) Tree_.Surprise();
  place.LeafPage = prior;
  place.Slot = place.Leaf.GetKeyCount();
  --place.Position;
  return true;
}

bool TBTreeNavigator::StepForward(TBTreePlace& place) {
  do {
    if (!StepNext(place) || AboveEnd(place)) return false;
  } while (!Passes(place));
  return true;
}

bool TBTreeNavigator::StepBackward(TBTreePlace& place) {
  do {
    if (!StepPrior(place) || BelowStart(place)) return false;
  } while (!Passes(place));
  return true;
}

// ---- Moves ----------------------------------------------------------------------

void TBTreeNavigator::ClearPosition() {
  Uncopied_.Pending = false;
  Place_.LeafPage = 0;
  Place_.Slot = 0;
  Place_.Position = 0;
  Place_.Bof = Place_.Eof = true;
}

void TBTreeNavigator::Take(TBTreePlace& place) {
  // A place left without its leaf copy hands on a leaf copy of no known
  // version.
  Uncopied_.Pending = false;
  std::swap(Place_, place);
  Place_.Bof = Place_.Eof = false;
}

void TBTreeNavigator::TakeUncopied(const TBTreeSpot& spot, TLeafSeen& seen) {
  Place_.LeafPage = spot.Page;
  Place_.Slot = spot.Slot;
  Place_.Position = spot.Position;
  Place_.Bof = Place_.Eof = false;
  // Place_.Leaf keeps the leaf it held, of no known version now.
  Place_.LeafVersion = 0;
  Uncopied_.Pending = true;
  Uncopied_.Stamp = Tree_.File().CacheStamp();
  HandOverSeen(Uncopied_, seen);
}

void TBTreeNavigator::TakeLeafCopy() const {
  Uncopied_.Pending = false;
  const TLeafSeen& seen = Uncopied_;
  // While no page of the file changed or left the cache since the descent,
  // the cached leaf is the one it saw, at the version it saw.
  if (seen.Stamp == Tree_.File().CacheStamp() && Place_.LeafPage <= Tree_.File().GetBlockCount()) {
    try {
      uint64_t version = 0;
      if (Tree_.TryReadLeafCopy(Place_.LeafPage, Place_.Leaf, &version) &&
          version == seen.Version) {
        Place_.LeafVersion = version;
        return;
      }
    } catch (const TBTreeRestart&) {
    }
  }
  // The leaf changed since: the copy the descent would have taken is gone.
  // What it kept (the kind, the key count, the neighbours, the slot's key and
  // record) is what a place's user reads; every slot gets the slot's key and
  // record, so that a look at the slots around it ends there (read-ahead
  // counts) and no other record turns up. Of no known version, the copy is
  // read again before a step from it.
  TPageContent& leaf = Place_.Leaf;
  leaf = TPageContent(seen.PageSize);
  leaf.Clear(seen.Params);
  leaf.SetPageKind(seen.Kind);
  leaf.SetKeyCount(seen.KeyCount);
  leaf.SetPriorPage(seen.PriorPage);
  leaf.SetNextPage(seen.NextPage);
  for (size_t s = 1; s <= seen.KeyCount; ++s) {
    leaf.SetSlotKey(s, seen.Key.data());
    leaf.SetSlotLink(s, seen.Link);
  }
  Place_.LeafVersion = 0;
}

bool TBTreeNavigator::AdjustIntoRange(TBTreePlace& place) {
  if (BelowStart(place) && !StepNext(place)) return false;
  if (AboveEnd(place) && !StepPrior(place)) return false;
  return !BelowStart(place) && !AboveEnd(place);
}

bool TBTreeNavigator::SettleForward(TBTreePlace& place) {
  if (StepForward(place)) return true;
  if (!StepBackward(place)) return false;
  place.Eof = true;
  return true;
}

void TBTreeNavigator::GotoFirstKey() { GotoFirstOrLast(false); }
void TBTreeNavigator::GotoLastKey() { GotoFirstOrLast(true); }

void TBTreeNavigator::GotoFirstOrLast(bool last) {
  if (SetIsEmpty()) return ClearPosition();
  if (KeyList_) {
    if (!GotoListKey(last ? KeyList_->size() - 1 : 0)) ClearPosition();
    return;
  }
  bool found = Tree_.Walk([&] {
    ResetChain();
    if (RangeActive_) {
      bool any = last ? DescendLast(Work_, EndKey_.data()) : DescendFirst(Work_, StartKey_.data());
      if (!any || !AdjustIntoRange(Work_)) return false;
    } else {
      bool any = DescendTo(Work_, [&](const TPageContent& page, bool) -> size_t {
        return last ? page.GetKeyCount() : 1;
      });
      if (!any) return false;
    }
    if (Passes(Work_)) return true;
    return last ? StepBackward(Work_) : StepForward(Work_);
  });
  if (!found) return ClearPosition();
  Take(Work_);
}

bool TBTreeNavigator::GotoListKey(size_t index) {
  if (!KeyList_ || index >= KeyList_->size()) return false;
  if (KeyList_->KeySize() < Tree_.KeySize()) return false;
  const uint8_t* key = (*KeyList_)[index];
  // Walking the list, the next entry is often in the same leaf or the next
  // one; a descent from the root is only needed for one further away.
  const bool step = index + 1 == ListIndex_ || index == ListIndex_ + 1;
  const bool forward = index == ListIndex_ + 1;
  const uint32_t leafBefore = ListPlace_.LeafPage;
  TBTreeBranch above = ListPlace_.Above;
  if (forward && Ahead_.Count != 0 && TakeListPlaceAhead(index, above)) {
    Place_.Bof = Place_.Eof = false;
  } else if (ReachListKeyNearby(key, step, above)) {
    Place_.Bof = Place_.Eof = false;
  } else {
    // The descent takes the keys of another branch: the places worked out
    // through the last one are dropped.
    Ahead_.Count = 0;
    TBTreeSpot spot;
    bool hit = Tree_.Walk([&] {
      return DescendSearchBelow({Tree_.RootPage(), 1, true}, spot, key, above);
    });
    if (!hit) {
      // The branch keys were taken over by this descent.
      ListPlace_.Valid = false;
      return false;
    }
    TakeUncopied(spot);
  }
  ListIndex_ = index;
  ListPlace_ = {true, Place_.LeafPage, Place_.Slot, Place_.Position, Tree_.File().CacheStamp(),
                above};
  // A walk forward through the list finds the next entries' places a group
  // at a time, once those worked out are used up: on coming to another leaf,
  // where the next entry lies past it (entries of one leaf are found in it,
  // as before).
  const size_t next = index + 1;
  if (forward && Place_.LeafPage != leafBefore && next < KeyList_->size() &&
      (next < Ahead_.First || next >= Ahead_.First + Ahead_.Count)) {
    const uint8_t* last = nullptr;
    if (Uncopied_.Pending) {
      last = Uncopied_.Last.data();
    } else if (const size_t count = Place_.Leaf.GetKeyCount(); count > 0) {
      last = Place_.Leaf.GetSlotKey(count);
    }
    if (last && Tree_.CompareKeys((*KeyList_)[next], last, Tree_.KeySize()) > 0) {
      WorkOutListPlaces(next, above);
    }
  }
  return true;
}

bool TBTreeNavigator::TakeListPlaceAhead(size_t index, TBTreeBranch& above) {
  TListAhead& ahead = Ahead_;
  if (ahead.Count == 0 || ahead.List != KeyList_ || index < ahead.First ||
      index >= ahead.First + ahead.Count || ahead.Stamp != Tree_.File().CacheStamp()) {
    return false;
  }
  const size_t i = index - ahead.First;
  // Each place is taken once, and holds the entry's key (the list may have
  // been made again).
  TBTreeSpot& spot = ahead.Spots[i];
  if (!spot.Hit ||
      Tree_.CompareKeys(ahead.Seen[i].Key.data(), (*KeyList_)[index], Tree_.KeySize()) != 0) {
    return false;
  }
  // The place is handed over as a descent's.
  spot.Hit = false;
  TakeUncopied(spot, ahead.Seen[i]);
  above = ahead.Above[i];
  return true;
}

void TBTreeNavigator::WorkOutListPlaces(size_t index, const TBTreeBranch& above) {
  TListAhead& ahead = Ahead_;
  ahead.List = KeyList_;
  ahead.First = index;
  ahead.Count = 0;
  if (above.Page == 0 || !KeyList_) return;
  TIndexFile& file = Tree_.File();
  const uint64_t stamp = file.CacheStamp();
  ahead.Stamp = stamp;
  // The branch is the one the last descent for an entry passed through, and
  // no page of the file changed or left the cache since: the cache holds it
  // as that descent saw it. It is read there, before any page is pinned.
  const TBuffer* cachedBranch = file.CachedBuffer(above.Page);
  if (!cachedBranch) return;
  const TPageContent& branch = *static_cast<const TPage*>(cachedBranch);
  const size_t ks = Tree_.KeySize();
  const uint8_t kind = above.Root ? PAGE_ROOTBRANCH : PAGE_BRANCH;
  if (branch.GetPageKind() != kind || branch.Params().KeySize != ks ||
      branch.GetKeyCount() == 0) {
    return;
  }
  if (ahead.Seen.size() < ListPlacesAhead) {
    ahead.Seen.resize(ListPlacesAhead);
    for (TLeafSeen& seen : ahead.Seen) {
      for (std::vector<uint8_t>* key : {&seen.Key, &seen.First, &seen.Last}) key->resize(ks);
    }
    ahead.Spots.resize(ListPlacesAhead);
    ahead.Above.resize(ListPlacesAhead);
  }
  // The slot each entry takes in the branch and the keys before it there,
  // as DescendSearchBelow from `above` chooses and counts them; the keys
  // rise, so each search starts from the slot before.
  const size_t end = std::min(KeyList_->size(), index + ListPlacesAhead);
  size_t slot = above.Slot;
  uint32_t counted = above.Counted;
  size_t routed = 0;
  for (; index + routed < end; ++routed) {
    const uint8_t* key = (*KeyList_)[index + routed];
    if (Tree_.CompareKeys(key, AboveFirst_.data(), ks) < 0 ||
        Tree_.CompareKeys(key, AboveLast_.data(), ks) >= 0) {
      break;
    }
    const size_t chosen = LastNotAboveFrom(branch, key, slot);
    counted = slot != 0 ? branch.GetCountBefore(chosen, slot, counted)
                        : branch.GetCountBefore(chosen);
    slot = chosen;
    ahead.Above[routed] = {above.Page, above.Before, above.Root, slot, counted};
    ahead.Spots[routed] = {branch.GetSlotLink(slot), 0, 0, false};
  }
  // Only leaves the cache holds are searched (no read from disk happens
  // ahead of the walk). Each is looked up first, the processor asked for
  // its header and the slots the search's first probes and the place's
  // ends take; the searches that follow find them at hand.
  // The arrays here hold entries for the first `routed` places only, each
  // set before it is read: none is cleared whole.
  std::array<TBuffer*, ListPlacesAhead> cached;
  const uint32_t blocks = file.GetBlockCount();
  const uint64_t departures = file.BufferDepartures();
  for (size_t i = 0; i < routed; ++i) {
    const uint32_t page = ahead.Spots[i].Page;
    cached[i] = page != 0 && page <= blocks ? file.CachedBuffer(page) : nullptr;
    if (!cached[i]) {
      routed = i;
      break;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(cached[i]);
    for (size_t line = 0; line < sizeof(TPage); line += 64) __builtin_prefetch(bytes + line);
  }
  for (size_t i = 0; i < routed; ++i) {
    const TPageContent& leaf = *static_cast<const TPage*>(cached[i]);
    const size_t count = leaf.GetKeyCount();
    if (!leaf.IsLeaf() || leaf.Params().KeySize != ks || count == 0) continue;
    const uint8_t* first = leaf.GetSlotKey(1);
    const size_t stride = leaf.Stride();
    // The ends; where keys do not compare as bytes (no slot is guessed
    // from the ends), the slots TBTree::LastNotAbove may probe in its first
    // three steps too: the middle of 0..count, then of the part above or
    // below it, and so on (slot 0 is none).
    __builtin_prefetch(first);
    __builtin_prefetch(first + (count - 1) * stride);
    if (Tree_.Layout().Bytewise()) continue;
    const size_t m = (count + 1) / 2, up = m + (count - m + 1) / 2, down = m / 2;
    for (const size_t n : {m, up, down, up + (count - up + 1) / 2, m + (up - m) / 2,
                           down + (m - down) / 2, down / 2}) {
      if (n != 0) __builtin_prefetch(first + (n - 1) * stride);
    }
  }
  // The leaves' searches run side by side, before they are pinned: nothing
  // runs between them and the pins (cache hits), so each leaf pinned is the
  // one searched, as it was.
  std::array<const TPageContent*, ListPlacesAhead> leaves;
  std::array<const uint8_t*, ListPlacesAhead> keys;
  std::array<size_t, ListPlacesAhead> found;
  for (size_t i = 0; i < routed; ++i) {
    const TPageContent& leaf = *static_cast<const TPage*>(cached[i]);
    leaves[i] = leaf.IsLeaf() && leaf.Params().KeySize == ks ? &leaf : nullptr;
    keys[i] = (*KeyList_)[index + i];
  }
  LastNotAboveTogether(Tree_, leaves, keys, routed, found);
  // Each leaf is searched as the descent would search it, pinned through
  // the buffer found above while no buffer left the cache since. The group
  // ends before the first entry whose leaf is no sound leaf or lacks its
  // key: the walk reaches that one as before.
  try {
    for (size_t i = 0; i < routed; ++i) {
      TBTreeSpot& spot = ahead.Spots[i];
      const TBTreeBranch& over = ahead.Above[i];
      const uint8_t* key = keys[i];
      TBuffer* const listed = file.BufferDepartures() == departures ? cached[i] : nullptr;
      const bool sound =
          Tree_.VisitLeaf(spot.Page, listed, [&](const TPageContent& leaf, uint64_t version) {
            if (leaf.GetPageKind() != PAGE_LEAF) return;
            // SearchPageCounted's answer, from the search made already.
            size_t at = std::max<size_t>(found[i], 1);
            const bool hit = &leaf == leaves[i]
                                 ? Tree_.CompareKeys(leaf.GetSlotKey(at), key, ks) == 0
                                 : Tree_.SearchPageCounted(leaf, key, false, at);
            if (!hit) return;
            ahead.Seen[i].Note(leaf, at);
            ahead.Seen[i].Version = version;
            spot.Slot = at;
            spot.Position = over.Before + over.Counted + leaf.GetCountBefore(at);
            spot.Hit = true;
          });
      if (!sound || !spot.Hit) break;
      ahead.Count = i + 1;
    }
  } catch (const TBTreeRestart&) {
    ahead.Count = 0;
  }
  // Places worked out over a change of the cache are not kept.
  if (file.CacheStamp() != stamp) ahead.Count = 0;
  // The records of the places found are asked for where their file's cache
  // holds them (nothing is read or pinned): their buffers first, then the
  // records' bytes.
  if (!ListRecords_) return;
  std::array<uint32_t, ListPlacesAhead> records;
  for (size_t i = 0; i < ahead.Count; ++i) records[i] = ahead.Seen[i].Link;
  ListRecords_->PrefetchCached({records.data(), ahead.Count});
}

bool TBTreeNavigator::ReachListKeyBelowBranch(const uint8_t* key, TBTreeBranch& above) {
  const size_t ks = Tree_.KeySize();
  if (above.Page == 0 || Tree_.CompareKeys(key, AboveFirst_.data(), ks) < 0 ||
      Tree_.CompareKeys(key, AboveLast_.data(), ks) >= 0) {
    return false;
  }
  // The same branch, with the slot chosen now.
  TBTreeBranch same;
  TBTreeSpot spot;
  try {
    if (!DescendSearchBelow(above, spot, key, same)) return false;
  } catch (const TBTreeRestart&) {
    return false;
  }
  TakeUncopied(spot);
  above = same;
  return true;
}

bool TBTreeNavigator::ReachListKeyNearby(const uint8_t* key, bool neighbourToo,
                                         TBTreeBranch& above) {
  const TListPlace& was = ListPlace_;
  if (!was.Valid || Place_.Empty() || Place_.LeafPage != was.LeafPage || Place_.Slot != was.Slot ||
      Place_.Position != was.Position || was.Stamp != Tree_.File().CacheStamp()) {
    return false;
  }
  const size_t ks = Tree_.KeySize();
  // The leaf's key count, ends and neighbours, from its copy or from what
  // the descent to it saw (the stamp holds: the leaf is as it saw it).
  const bool uncopied = Uncopied_.Pending;
  const TPageContent& leaf = Place_.Leaf;
  const size_t count = uncopied ? Uncopied_.KeyCount : leaf.GetKeyCount();
  if (Place_.Slot < 1 || Place_.Slot > count || Place_.Position < Place_.Slot) return false;
  // The entry the place stands on (the list walked again from its start, or
  // a step back onto it): the place is already the one a descent finds.
  const uint8_t* current = uncopied ? Uncopied_.Key.data() : leaf.GetSlotKey(Place_.Slot);
  if (Tree_.CompareKeys(key, current, ks) == 0) return true;
  const uint8_t* first = uncopied ? Uncopied_.First.data() : leaf.GetSlotKey(1);
  const uint8_t* last = uncopied ? Uncopied_.Last.data() : leaf.GetSlotKey(count);
  // Position of the slot before the leaf's first key.
  const int64_t base = static_cast<int64_t>(Place_.Position) - static_cast<int64_t>(Place_.Slot);
  // Every key of a leaf routes to that leaf, so a key between its first and
  // last key is found there exactly as a descent would find it.
  const auto between = [&](const uint8_t* low, const uint8_t* high) {
    return Tree_.CompareKeys(key, low, ks) >= 0 && Tree_.CompareKeys(key, high, ks) <= 0;
  };
  const auto within = [&](const TPageContent& page) {
    return between(page.GetSlotKey(1), page.GetSlotKey(page.GetKeyCount()));
  };
  size_t slot = 1;
  if (between(first, last)) {
    // The search needs the leaf's slots.
    if (uncopied) {
      SettleLeafCopy();
      if (Place_.LeafVersion == 0) return false;
    }
    if (!SearchLeafForEntry(Tree_, leaf, key, slot)) return false;
    Place_.Slot = slot;
    Place_.Position = static_cast<uint32_t>(base + static_cast<int64_t>(slot));
    return true;
  }
  // The neighbour's positions follow on from this leaf's only when the
  // index keeps its subtree counts.
  const bool forward = Tree_.CompareKeys(key, last, ks) > 0;
  const uint32_t neighbour = uncopied ? (forward ? Uncopied_.NextPage : Uncopied_.PriorPage)
                                      : (forward ? leaf.GetNextPage() : leaf.GetPriorPage());
  // Past the neighbour (or where it is not looked at) a key below the last
  // key of the branch over this leaf, and not below its first, is routed
  // through that branch: the descent starts there.
  if (!neighbourToo || neighbour == 0 || !Tree_.HasCounts()) {
    return ReachListKeyBelowBranch(key, above);
  }
  // Where the entries lie leaves apart, reading the neighbour only adds to
  // the descent: after a miss the next few steps descend straight away.
  if (NeighbourSkips_ > 0) {
    --NeighbourSkips_;
    return ReachListKeyBelowBranch(key, above);
  }
  NeighbourSkips_ = NeighbourSkipsAfterMiss;
  // The neighbour is looked at where the cache holds it; the place found
  // there goes without a copy of it, as a descent's does.
  int64_t position = 0;
  bool found = false;
  try {
    const bool sound = Tree_.VisitLeaf(neighbour, [&](const TPageContent& next, uint64_t version) {
      const uint32_t back = forward ? next.GetPriorPage() : next.GetNextPage();
      if (back != Place_.LeafPage || !within(next)) return;
      if (!SearchLeafForEntry(Tree_, next, key, slot)) return;
      NeighbourSkips_ = 0;
      // The neighbour's keys come right after this leaf's, or right before
      // them.
      const int64_t before = forward ? base + static_cast<int64_t>(count)
                                     : base - static_cast<int64_t>(next.GetKeyCount());
      position = before + static_cast<int64_t>(slot);
      if (position < 1) return;
      Seen_.Note(next, slot);
      Seen_.Version = version;
      found = true;
    });
    if (!sound || !found) return ReachListKeyBelowBranch(key, above);
  } catch (const TBTreeRestart&) {
    return false;
  }
  TakeUncopied({neighbour, slot, static_cast<uint32_t>(position), true});
  return true;
}

bool TBTreeNavigator::GotoExactKey(const uint8_t* key) {
  size_t length = Tree_.KeySize() - (Tree_.Unique() ? 0 : 4);
  // The slots chosen are traced for a delete of the key that follows. The
  // stamp must not move during the descent: the pages it read are then the
  // ones cached at its end.
  int depth = 0;
  uint64_t stamp = 0;
  uint32_t root = 0;
  bool hit = Tree_.Walk([&] {
    bool found = false;
    depth = 0;
    stamp = Tree_.File().CacheStamp();
    root = Tree_.RootPage();
    // The place keeps its old position number, so none is summed here.
    bool any = DescendTo(
        Work_,
        [&](const TPageContent& page, bool) {
          size_t slot = 1;
          found = Tree_.SearchPage(page, key, length, slot);
          if (depth < TBTreePath::MaxDepth) Trace_.Slot[++depth] = static_cast<uint16_t>(slot);
          return slot;
        },
        false);
    return any && found;
  });
  Trace_.Depth = 0;
  if (!hit) return false;
  // Cache stamps only grow: a trace whose stamp from before the descent still
  // holds at a delete saw no change during the descent either.
  Tree_.NoteTrace(Trace_, depth, root, stamp, Work_.LeafVersion);
  uint32_t position = Place_.Position;
  Take(Work_);
  Place_.Position = position;
  return true;
}

const TBTreeTrace& TBTreeNavigator::ExactTrace() {
  if (Trace_.Depth == 0) return Trace_;
  SettleLeafCopy();
  // A copy taken at the traced leaf's version holds what the leaf held: the
  // key the descent found is in its traced slot.
  const size_t slot = Trace_.Slot[Trace_.Depth];
  const size_t ks = Tree_.KeySize();
  if (Place_.Empty() || Place_.LeafVersion != Trace_.LeafVersion || slot < 1 ||
      slot > Place_.Leaf.GetKeyCount() || Place_.Leaf.Params().KeySize != ks) {
    Trace_.Depth = 0;
    return Trace_;
  }
  Trace_.Key.assign(Place_.Leaf.GetSlotKey(slot), Place_.Leaf.GetSlotKey(slot) + ks);
  return Trace_;
}

bool TBTreeNavigator::GotoKey(const uint8_t* key, bool nearest, bool keepEnds) {
  bool wasBof = Place_.Bof && !Place_.Empty(), wasEof = Place_.Eof && !Place_.Empty();
  if (SetIsEmpty()) {
    ClearPosition();
    return false;
  }
  size_t ks = Tree_.KeySize();
  bool hit = false;
  if (KeyList_) {
    // The first entry not below the key.
    size_t index = 0;
    for (size_t hi = KeyList_->size(); index < hi;) {
      const size_t mid = index + (hi - index) / 2;
      if (Tree_.CompareKeys((*KeyList_)[mid], key, ks) < 0) {
        index = mid + 1;
      } else {
        hi = mid;
      }
    }
    hit = index < KeyList_->size() && Tree_.CompareKeys((*KeyList_)[index], key, ks) == 0;
    if (!hit && !nearest) return false;
    bool past = index == KeyList_->size();
    if (!GotoListKey(past ? index - 1 : index)) {
      ClearPosition();
      return false;
    }
    Place_.Eof = past;
  } else if (RangeActive_ && Tree_.CompareKeys(key, StartKey_.data(), ks) < 0) {
    if (!nearest) return false;
    GotoFirstKey();
  } else if (RangeActive_ && Tree_.CompareKeys(key, EndKey_.data(), ks) > 0) {
    if (!nearest) return false;
    GotoLastKey();
    if (!Place_.Empty()) Place_.Eof = true;
  } else {
    enum {
      Miss,
      Found,
      Nearest,
      None
    } result = Tree_.Walk([&] {
      ResetChain();
      Work_.Eof = false;
      bool exact = DescendSearch(Work_, key, nearest);
      if (exact && Passes(Work_)) return Found;
      if (!nearest) return Miss;
      bool below = Tree_.CompareKeys(KeyAt(Work_), key, ks) < 0;
      if (below || !Passes(Work_)) return SettleForward(Work_) ? Nearest : None;
      if (!AboveEnd(Work_)) return Nearest;
      if (!StepBackward(Work_)) return None;
      Work_.Eof = true;
      return Nearest;
    });
    if (result == Miss) return false;
    if (result == None) {
      ClearPosition();
      return false;
    }
    bool eof = Work_.Eof;
    Take(Work_);
    Place_.Eof = eof;
    hit = result == Found;
  }
  if (keepEnds && !Place_.Empty()) {
    if (wasBof) {
      MoveBy(-1);
      if (!Place_.Bof) MoveBy(1);
    } else if (wasEof) {
      MoveBy(1);
      if (!Place_.Eof) MoveBy(-1);
    } else {
      Place_.Bof = Place_.Eof = false;
    }
  }
  return hit;
}

bool TBTreeNavigator::TakeInsertedKey(const uint8_t* key, const TBTreeSpot& inserted) {
  // Only a set of every key, or a range holding the key, finds the key
  // itself.
  if (!inserted.Hit || KeyList_ || Bitmap_ || SetIsEmpty()) return false;
  const size_t ks = Tree_.KeySize();
  if (RangeActive_ && (Tree_.CompareKeys(key, StartKey_.data(), ks) < 0 ||
                       Tree_.CompareKeys(key, EndKey_.data(), ks) > 0)) {
    return false;
  }
  // The leaf is looked at where the cache holds it, not copied: the place
  // keeps what it sees there, as a descent for a key-list entry does, and
  // the copy is taken when a step needs it. A run of appends never does.
  bool found = false;
  const bool sound = Tree_.Walk([&] {
    found = false;
    return Tree_.VisitLeaf(inserted.Page, [&](const TPageContent& leaf, uint64_t version) {
      if (inserted.Slot < 1 || inserted.Slot > leaf.GetKeyCount() ||
          std::memcmp(leaf.GetSlotKey(inserted.Slot), key, ks) != 0) {
        return;
      }
      Seen_.Note(leaf, inserted.Slot);
      Seen_.Version = version;
      found = true;
    });
  });
  if (!sound || !found) return false;
  ResetChain();
  TakeUncopied(inserted);
  return true;
}

bool TBTreeNavigator::GotoPosition(uint32_t t) {
  if (SetIsEmpty()) {
    ClearPosition();
    return false;
  }
  uint32_t start = RangeActive_ && !Bitmap_ ? StartPos_ : 1;
  if (KeyList_) {
    // Entries are in index order, so their positions rise.
    size_t lo = 0, hi = KeyList_->size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (!GotoListKey(mid)) return ClearPosition(), false;
      if (GetRecordNumber() < t) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    bool past = lo == KeyList_->size();
    if (!GotoListKey(past ? lo - 1 : lo)) return ClearPosition(), false;
    Place_.Eof = past;
    return !past && GetRecordNumber() == t;
  }
  GotoFirstKey();
  if (Place_.Empty()) return false;
  if (t < GetRecordNumber()) {
    Place_.Bof = true;
    Place_.Eof = false;
    return false;
  }
  GotoLastKey();
  if (Place_.Empty()) return false;
  if (t > GetRecordNumber()) {
    Place_.Eof = true;
    Place_.Bof = false;
    return false;
  }
  uint32_t target = start + t - 1;
  enum {
    Found,
    Nearest,
    None
  } result = Tree_.Walk([&] {
    ResetChain();
    Work_.Eof = false;
    uint32_t base = 1;
    DescendTo(Work_, [&](const TPageContent& page, bool) -> size_t {
      size_t n = page.GetKeyCount();
      for (size_t s = 1; s < n; ++s) {
        uint32_t c = page.GetSlotCount(s);
        if (target < base + c) return s;
        base += c;
      }
      return n;
    });
    if (Work_.Empty()) return None;
    if (Passes(Work_) && !BelowStart(Work_) && !AboveEnd(Work_)) return Found;
    return SettleForward(Work_) ? Nearest : None;
  });
  if (result == None) {
    ClearPosition();
    return false;
  }
  bool eof = Work_.Eof;
  Take(Work_);
  Place_.Eof = eof;
  return result == Found && Place_.Position == target;
}

bool TBTreeNavigator::StepWithinLeaf(int32_t n) {
  if (n != 1 && n != -1) return false;
  SettleLeafCopy();
  const size_t count = Place_.Leaf.GetKeyCount();
  if (Place_.Slot < 1 || Place_.Slot > count ||
      !Tree_.LeafCopyCurrent(Place_.LeafPage, Place_.LeafVersion)) {
    return false;
  }
  // The leaf copy is the cached leaf as it stands, so the walk below would
  // keep it and step from the same slot; only a step that ends on a key of
  // the set inside this leaf is taken here (a chain page, the end of the set
  // or of the range go the walk's way from the place as it was).
  ResetChain();
  const size_t slot = Place_.Slot;
  const uint32_t position = Place_.Position;
  for (;;) {
    if (n > 0 ? Place_.Slot == count : Place_.Slot == 1) break;
    if (n > 0) {
      ++Place_.Slot;
      ++Place_.Position;
      if (RangeActive_ && AboveEnd(Place_)) break;
    } else {
      --Place_.Slot;
      --Place_.Position;
      if (RangeActive_ && BelowStart(Place_)) break;
    }
    if (!Bitmap_ || Passes(Place_)) {
      Place_.Bof = Place_.Eof = false;
      return true;
    }
  }
  Place_.Slot = slot;
  Place_.Position = position;
  return false;
}

void TBTreeNavigator::MoveByWalk(int32_t n) {
  bool forward = n > 0;
  if (KeyList_) {
    int64_t index = static_cast<int64_t>(ListIndex_) + n;
    int64_t last = static_cast<int64_t>(KeyList_->size()) - 1;
    bool bof = index<0, eof = index> last;
    index = std::clamp<int64_t>(index, 0, std::max<int64_t>(last, 0));
    if (!GotoListKey(static_cast<size_t>(index))) return ClearPosition();
    Place_.Bof = bof;
    Place_.Eof = eof;
    return;
  }
  if (Place_.Empty()) return;
  SettleLeafCopy();
  std::memcpy(MoveKey_.data(), KeyAt(Place_), MoveKey_.size());
  bool restarted = false;
  enum {
    Moved,
    AtEnd,
    None
  } result = Tree_.Walk([&] {
    ResetChain();
    // The place's leaf as the cache holds it now (copied again only when the
    // cached page changed); when the index changed so much that the page is
    // no longer such a leaf (or after a restart), the key the move started
    // on is found again.
    bool refind = restarted;
    restarted = true;
    if (!refind) {
      uint32_t position = Place_.Position;
      refind = !Tree_.RefreshLeafCopy(Place_.LeafPage, Place_.Leaf, Place_.LeafVersion);
      Place_.Slot = std::clamp<size_t>(Place_.Slot, 1, Place_.Leaf.GetKeyCount());
      Place_.Position = position;
    }
    if (refind) {
      DescendSearch(Place_, MoveKey_.data(), true);
      if (Place_.Empty()) return None;
    }
    for (int64_t steps = forward ? n : -static_cast<int64_t>(n); steps > 0; --steps) {
      if (forward ? StepForward(Place_) : StepBackward(Place_)) continue;
      return (forward ? StepBackward(Place_) : StepForward(Place_)) ? AtEnd : None;
    }
    return Moved;
  });
  if (result == None) return ClearPosition();
  Place_.Bof = result == AtEnd && !forward;
  Place_.Eof = result == AtEnd && forward;
}

// ---- Queries --------------------------------------------------------------------

void TBTreeNavigator::AddKeyRangeToBitmap(TRecordsBitmap& bitmap, const uint8_t* endKey) {
  const uint8_t* current = GetCurrentKey();
  if (!current) return;
  size_t ks = Tree_.KeySize();
  std::vector<uint8_t> startKey(current, current + ks);
  std::vector<uint32_t> links;
  SettleLeafCopy();
  bool restarted = false;
  Tree_.Walk([&] {
    ResetChain();
    links.clear();
    Work_ = Place_;
    if (restarted && !DescendSearch(Work_, startKey.data(), true) && Work_.Empty()) return;
    restarted = true;
    // Every leaf from the current slot on, as far as its keys are not above
    // the end key; the records are set once the walk has completed.
    while (Tree_.CompareKeys(KeyAt(Work_), endKey, ks) <= 0) {
      size_t count = Work_.Leaf.GetKeyCount();
      size_t last = Tree_.LastNotAbove(Work_.Leaf, endKey, ks);
      for (size_t s = Work_.Slot; s <= last; ++s) links.push_back(Work_.Leaf.GetSlotLink(s));
      if (last < count) break;
      Work_.Slot = count;
      if (!StepNext(Work_)) break;
    }
  });
  for (uint32_t link : links) bitmap.SetBit(link);
}

uint32_t TBTreeNavigator::GetReadAheadCount(uint32_t limit, bool forward) {
  uint32_t result = 0;
  SettleLeafCopy();
  if (GetCurrentKey() && limit > 0) {
    const TPageContent& leaf = Place_.Leaf;
    size_t s = Place_.Slot;
    result = 1;
    while (result < limit) {
      size_t next = forward ? s + 1 : s - 1;
      if (next < 1 || next > leaf.GetKeyCount()) break;
      uint32_t want = forward ? leaf.GetSlotLink(s) + 1 : leaf.GetSlotLink(s) - 1;
      if (leaf.GetSlotLink(next) != want) break;
      s = next;
      ++result;
    }
  }
  ++ReadAheadCalls_;
  ReadAheadTotal_ += result;
  return result;
}

uint32_t TBTreeNavigator::CountBitmapReadAhead(const TRecordsBitmap& bitmap, uint32_t current,
                                               uint32_t limit, bool forward) {
  if (limit == 0) return 0;
  uint32_t count = 1, gap = 0;
  uint32_t bridge = limit / 4 + 2;
  int64_t r = current;
  while (count < limit) {
    r += forward ? 1 : -1;
    if (r < 1 || r > bitmap.Size()) break;
    if (bitmap.GetBit(static_cast<uint32_t>(r))) {
      ++count;
      gap = 0;
    } else if (++gap > bridge) {
      break;
    }
  }
  return count;
}

}  // namespace tolvan
