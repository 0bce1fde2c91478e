// B-tree insert: descent with counts, slot insert, first-key propagation,
// split and growth at the root.
#include <array>
#include <cstring>

#include "engine/base/errorcodes.h"
#include "engine/base/lumenassert.h"
#include "engine/tables/btreewrite.h"

namespace tolvan {

void TBTreeWrite::Insert(const uint8_t* key, uint32_t record, bool last, TBTreeSpot* place) {
  Path_.Clear();
  if (place) *place = TBTreeSpot{};
  size_t ks = Tree_.KeySize_;
  uint32_t root = Tree_.RootPage();
  if (root == 0) {
    TPage* p = NewPage(PAGE_ROOTLEAF);
    size_t pos = 0;
    p->InsertSlot(pos, key);
    p->SetSlotLink(pos, record);
    p->UpdateCompression(pos, true);
    SetRoot(p->BlockNumber());
    if (place) *place = {p->BlockNumber(), pos, static_cast<uint32_t>(pos), true};
    return;
  }
  if (last && EntryCount_ == 0 && AppendPastLast(key, record, root, place)) return;
  // The keys before the chosen slot of every branch on the way down: with
  // the leaf slot, the key's position, summed as a counted descent sums it.
  // Neither the counts raised below nor a new separator change them.
  uint32_t before = 0;
  // The descent pins the path and changes nothing: a read on the way down
  // may still fail.
  uint32_t page = root, parent = 0;
  TPage* leaf = nullptr;
  for (int depth = 1;; ++depth) {
    TPage* p = FetchNode(page, depth);
    Path_.Depth = depth;
    Path_.Page[depth] = page;
    Path_.Parent[depth] = parent;
    // The last slot not above the key; 0 when the key is below them all.
    // Keys appended in order go down the last page of every level, past its
    // last key: one comparison finds that slot there.
    const size_t count = p->GetKeyCount();
    size_t slot =
        p->GetNextPage() == 0 && count > 0 && Tree_.CompareKeys(p->GetSlotKey(count), key, ks) <= 0
            ? count
            : Tree_.LastNotAbove(*p, key, ks);
    if (p->IsLeaf()) {
      // Keys of one index always differ (a non-unique index appends the
      // record ID), so an equal key would break the order every search needs.
      if (slot > 0 && std::memcmp(p->GetSlotKey(slot), key, ks) == 0) {
        Rollback();
        Tree_.RaiseDuplicateKey();
      }
      Path_.Slot[depth] = slot;
      leaf = p;
      break;
    }
    // Below every key: the key goes down the first slot and becomes the first
    // key of that subtree (UpdateParentKeys corrects the separators).
    if (slot == 0) slot = 1;
    LUMEN_ASSERT(slot <= count);
    if (place) before += p->GetCountBefore(slot);
    Path_.Slot[depth] = slot;
    parent = page;
    page = p->GetSlotLink(slot);
  }
  // A leaf that surely takes the key needs no split: every page left to
  // change is pinned, so nothing from here on can fail and no undo copy is
  // taken.
  const bool fits = last && SurelyFits(*leaf, Tree_.KeySize_);
  if (fits) Guarded_ = false;
  for (int depth = 1; depth < Path_.Depth; ++depth) {
    TPage* p = Modify(Fetch(Path_.Page[depth]));
    size_t slot = Path_.Slot[depth];
    p->SetSlotCount(slot, p->GetSlotCount(slot) + 1);
  }
  const int depth = Path_.Depth;
  // A key past the last of a leaf that surely takes it goes in as its new
  // last slot, as InsertSlotInPage would put it: no slot moves, no next
  // slot's lead is counted again, and the separators above stay (the leaf's
  // first key stays).
  if (fits && Path_.Slot[depth] == leaf->GetKeyCount()) {
    if (!Modify(leaf)->AppendSlot(key, record, 0)) Damaged();
    const size_t slot = ++Path_.Slot[depth];
    LUMEN_ASSERT(slot == leaf->GetKeyCount());
    if (place) *place = {Path_.Page[depth], slot, before + static_cast<uint32_t>(slot), true};
    return;
  }
  // A split moves keys to another page and separators above it: the place
  // is then left to a search.
  if (InsertSlotInPage(depth, key, 0, record) && place) {
    const size_t slot = Path_.Slot[depth];
    *place = {Path_.Page[depth], slot, before + static_cast<uint32_t>(slot), true};
  }
}

// The pages are pinned, checked and changed in the order, and with the
// calls, of Insert's descent and append below, and released in the order
// Release takes the entries: the cache, the pages and their versions end as
// Insert would leave them. Whatever Insert would refuse or split (a page
// that is not sound, a page met twice, a duplicate key, a full leaf) is
// handed over to it untouched.
bool TBTreeWrite::AppendPastLast(const uint8_t* key, uint32_t record, uint32_t root,
                                 TBTreeSpot* place) {
  const size_t ks = Tree_.KeySize_;
  std::array<TPage*, AppendDepth> pinned;
  int depth = 0;
  const auto handOver = [&] {
    for (int d = 0; d < depth; ++d) AddEntry(pinned[d], Path_.Page[d + 1]);
    return false;
  };
  uint32_t page = root, parent = 0, before = 0;
  TPage* leaf = nullptr;
  try {
    for (;;) {
      if (depth == AppendDepth) return handOver();
      for (int d = 1; d <= depth; ++d) {
        if (Path_.Page[d] == page) return handOver();
      }
      TPage* p = Tree_.Pin(page);
      pinned[depth++] = p;
      Path_.Depth = depth;
      Path_.Page[depth] = page;
      Path_.Parent[depth] = parent;
      if (!SoundAt(*p, depth) || p->GetNextPage() != 0) return handOver();
      const size_t count = p->GetKeyCount();
      const uint8_t* lastKey = p->GetSlotKey(count);
      if (Tree_.CompareKeys(lastKey, key, ks) > 0) return handOver();
      Path_.Slot[depth] = count;
      if (p->IsLeaf()) {
        if (std::memcmp(lastKey, key, ks) == 0 || !SurelyFits(*p, ks)) return handOver();
        leaf = p;
        break;
      }
      if (place) before += p->GetCountBefore(count);
      parent = page;
      page = p->GetSlotLink(count);
    }
  } catch (...) {
    handOver();
    throw;
  }
  // As Insert for a leaf that surely takes the key: nothing from here on
  // can fail, and no page keeps an undo copy.
  Guarded_ = false;
  for (int d = 1; d < depth; ++d) {
    TPage* p = pinned[d - 1];
    p->SetDirty(true);
    const size_t slot = Path_.Slot[d];
    p->SetSlotCount(slot, p->GetSlotCount(slot) + 1);
  }
  leaf->SetDirty(true);
  if (!leaf->AppendSlot(key, record, 0)) {
    handOver();
    Damaged();
  }
  const size_t slot = ++Path_.Slot[depth];
  if (place) *place = {page, slot, before + static_cast<uint32_t>(slot), true};
  for (int d = 0; d < depth; ++d) File_.ReleaseBuffer(pinned[d]);
  TBTree::TAppendTail& tail = Tree_.Tail_;
  tail.Depth = depth;
  tail.Root = root;
  tail.Before = before;
  tail.Counted = place != nullptr;
  for (int d = 0; d < depth; ++d) {
    tail.Pages[d] = pinned[d];
    tail.Numbers[d] = Path_.Page[d + 1];
  }
  tail.Stamp = File_.CacheStamp();
  return true;
}

// The pages of the tail are unchanged since AppendPastLast found them sound,
// last of their level and on the way to the last key (or since the last
// call here): only the leaf's last key and room are checked again. A branch's
// last key is at most the leaf's last key, which the key must pass.
bool TBTreeWrite::AppendAtTail(TBTree& tree, const uint8_t* key, uint32_t record,
                               TBTreeSpot* place) {
  TBTree::TAppendTail& tail = tree.Tail_;
  const int depth = tail.Depth;
  TIndexFile& file = tree.File_;
  if (depth == 0 || (place && !tail.Counted) || tail.Stamp != file.CacheStamp() ||
      tail.Root != tree.RootPage()) {
    return false;
  }
  LUMEN_ASSERT(depth <= TBTree::TAppendTail::MaxDepth);
  TPage* const leaf = tail.Pages[depth - 1];
  const size_t ks = tree.KeySize_;
  const size_t count = leaf->GetKeyCount();
  const uint8_t* lastKey = leaf->GetSlotKey(count);
  if (tree.CompareKeys(lastKey, key, ks) > 0 || std::memcmp(lastKey, key, ks) == 0 ||
      !SurelyFits(*leaf, ks)) {
    return false;
  }
  // Pinned as Pin pins each page on the way down: the cache lists every
  // page of the tail under its number while the stamp stays, so each would
  // be a hit on the same buffer, and is pinned as that hit pins it.
  for (int d = 0; d < depth; ++d) {
    if (tail.Numbers[d] > file.GetBlockCount()) {
      for (int e = 0; e < d; ++e) file.ReleaseBuffer(tail.Pages[e]);
      tail.Depth = 0;
      return false;
    }
    file.PinListed(tail.Pages[d]);
  }
  TBTreePath& path = tree.Path_;
  path.Depth = depth;
  uint32_t parent = 0;
  for (int d = 1; d <= depth; ++d) {
    path.Page[d] = tail.Numbers[d - 1];
    path.Parent[d] = parent;
    parent = path.Page[d];
  }
  for (int d = 1; d < depth; ++d) {
    TPage* p = tail.Pages[d - 1];
    p->SetDirty(true);
    const size_t slot = p->GetKeyCount();
    path.Slot[d] = slot;
    p->SetSlotCount(slot, p->GetSlotCount(slot) + 1);
  }
  leaf->SetDirty(true);
  if (!leaf->AppendSlot(key, record, 0)) {
    for (int d = 0; d < depth; ++d) file.ReleaseBuffer(tail.Pages[d]);
    tail.Depth = 0;
    tree.Surprise();
  }
  const size_t slot = count + 1;
  path.Slot[depth] = slot;
  if (place) {
    *place = {tail.Numbers[depth - 1], slot, tail.Before + static_cast<uint32_t>(slot), true};
  }
  for (int d = 0; d < depth; ++d) file.ReleaseBuffer(tail.Pages[d]);
  tail.Stamp = file.CacheStamp();
  return true;
}

bool TBTreeWrite::SurelyFits(const TPageContent& leaf, size_t keySize) {
  if (!leaf.IsCompressedLeaf()) return leaf.GetKeyCount() < leaf.GetMaxKeyCount();
  // The new slot and its successor, whose shared lead is counted afresh,
  // each store at most the whole key and 6 bytes.
  size_t widest = 2 * (keySize + 6);
  return leaf.GetUsedBytes() + widest <= leaf.PageSize() - IndexPageHeaderSize;
}

bool TBTreeWrite::InsertSlotInPage(int depth, const uint8_t* key, uint32_t count, uint32_t link) {
  TPage* p = Modify(Fetch(Path_.Page[depth]));
  size_t pos = Path_.Slot[depth];
  // A key past the page's last one is appended: the same slot bytes and
  // stored size as the insert below makes, without its shift and its
  // recount of a next slot. A page the key would overflow is left as it is
  // and split below.
  if (pos == p->GetKeyCount() && p->AppendSlot(key, link, count)) {
    Path_.Slot[depth] = pos + 1;
    UpdateParentKeys(depth);
    return true;
  }
  p->InsertSlot(pos, key);
  Path_.Slot[depth] = pos;
  p->SetSlotLink(pos, link);
  p->SetSlotCount(pos, count);
  p->UpdateCompression(pos, true);
  LUMEN_ASSERT(pos >= 1 && pos <= p->GetKeyCount());
  // A leaf's key goes after the last key not above it (the searches find
  // that slot in any page), so it stands between its neighbours.
  LUMEN_ASSERT(!p->IsLeaf() || pos == 1 ||
               Tree_.CompareKeys(p->GetSlotKey(pos - 1), key, Tree_.KeySize_) <= 0);
  LUMEN_ASSERT(!p->IsLeaf() || pos == p->GetKeyCount() ||
               Tree_.CompareKeys(key, p->GetSlotKey(pos + 1), Tree_.KeySize_) < 0);
  UpdateParentKeys(depth);
  if (!p->IsOverflow()) return true;

  // A key past the last of its level's last page (below the root) is an
  // append: the full page stays as it is and the new page starts with the
  // key alone, so that keys loaded in order fill their pages. A root splits
  // in halves.
  bool wasRoot = depth == 1;
  bool append = !wasRoot && p->GetNextPage() == 0 && pos == p->GetKeyCount();
  TPage* right = NewPage(p->IsLeaf() ? PAGE_LEAF : PAGE_BRANCH);
  SplitPage(p, right, append);
  if (wasRoot) {
    TPage* root = NewPage(PAGE_ROOTBRANCH);
    for (TPage* child : {p, right}) {
      size_t at = root->GetKeyCount();
      root->InsertSlot(at, child->GetSlotKey(1));
      root->SetSlotLink(at, child->BlockNumber());
      root->SetSlotCount(at, child->GetTotalCount());
    }
    LUMEN_ASSERT(root->GetKeyCount() == 2 && !root->IsOverflow());
    SetRoot(root->BlockNumber());
    Path_.Slot[1] = 2;
    return false;
  }
  TPage* parent = Modify(Fetch(Path_.Page[depth - 1]));
  parent->SetSlotCount(Path_.Slot[depth - 1], p->GetTotalCount());
  InsertSlotInPage(depth - 1, right->GetSlotKey(1), right->GetTotalCount(), right->BlockNumber());
  return false;
}

void TBTreeWrite::UpdateParentKeys(int depth) {
  size_t ks = Tree_.KeySize_;
  for (int d = depth; d > 1 && Path_.Slot[d] == 1; --d) {
    TPage* child = Fetch(Path_.Page[d]);
    TPage* parent = Fetch(Path_.Page[d - 1]);
    size_t at = Path_.Slot[d - 1];
    if (at == 0) at = Path_.Slot[d - 1] = 1;
    // Separators above an unchanged one are right already.
    if (std::memcmp(parent->GetSlotKey(at), child->GetSlotKey(1), ks) == 0) break;
    Modify(parent)->SetSlotKey(at, child->GetSlotKey(1));
  }
}

void TBTreeWrite::SplitPage(TPage* page, TPage* right, bool append) {
  size_t n = page->GetKeyCount();
  bool leaf = page->IsLeaf();
  // The keys under the page, which the two halves share out between them
  // (a sum that wraps as the stored counts do), and whether they are in
  // order: found for the checks only.
  [[maybe_unused]] const uint32_t total = LUMEN_ASSERTS_ON ? page->GetTotalCount() : 0;
  [[maybe_unused]] const bool ordered = LUMEN_ASSERTS_ON && InKeyOrder(*page);
  LUMEN_ASSERT(right->GetKeyCount() == 0);
  Modify(page)->SetPageKind(leaf ? PAGE_LEAF : PAGE_BRANCH);
  Modify(right)->SetPageKind(leaf ? PAGE_LEAF : PAGE_BRANCH);

  // The new page goes right of the old one on its level.
  uint32_t next = page->GetNextPage();
  if (next != 0) {
    if (next == page->BlockNumber()) Damaged();
    TPage* old = Fetch(next);
    CheckSibling(old, page->BlockNumber(), old->GetNextPage());
    Modify(old)->SetPriorPage(right->BlockNumber());
  }
  right->SetNextPage(next);
  right->SetPriorPage(page->BlockNumber());
  page->SetNextPage(right->BlockNumber());

  // The larger half stays (an append keeps all but the new last key). The
  // kept slots stay as they stand and only the moved ones are copied, where
  // the cut is final: for an append (the page held the rest before the key
  // came, and no slot's shared lead depends on a later one) and for slots
  // of one stored size. A compressed leaf split in halves moves the cut
  // until both halves fit by stored size.
  size_t keep = append ? n - 1 : n - n / 2;
  Keys_.clear();
  Slots_.clear();
  if (append || !page->IsCompressedLeaf()) {
    CopyOut(*page, keep + 1, n - keep);
    for (size_t last = n; last > keep; last = page->GetKeyCount()) {
      page->UpdateCompression(last, false);
      page->DeleteSlot(last);
    }
    Refill(right, 0, n - keep);
  } else {
    CopyOut(*page, 1, n);
    Refill(page, 0, keep);
    Refill(right, keep, n);
    while (page->IsOverflow() && keep > 1) {
      --keep;
      Refill(page, 0, keep);
      Refill(right, keep, n);
    }
    while (right->IsOverflow() && keep + 1 < n) {
      ++keep;
      Refill(page, 0, keep);
      Refill(right, keep, n);
    }
  }
  if (page->IsOverflow() || right->IsOverflow()) Damaged();
  // Both halves keep keys, every key and count of the page, and its order.
  LUMEN_ASSERT(page->GetKeyCount() >= 1 && right->GetKeyCount() >= 1);
  LUMEN_ASSERT(size_t{page->GetKeyCount()} + right->GetKeyCount() == n);
  LUMEN_ASSERT(page->GetTotalCount() + right->GetTotalCount() == total);
  LUMEN_ASSERT(page->GetNextPage() == right->BlockNumber() &&
               right->GetPriorPage() == page->BlockNumber());
  LUMEN_ASSERT(!ordered || InKeyOrder(*page, right));
}

}  // namespace tolvan
