// B-tree delete: descent with counts, slot removal, freeing of emptied pages,
// merge and share of underfull branch pages with a sibling under the same
// parent, and hand-over of a root left with one child.
#include <cstring>

#include "engine/base/lumenassert.h"
#include "engine/tables/btreewrite.h"

namespace tolvan {

void TBTreeWrite::Delete(const uint8_t* key, bool last, const TBTreeTrace* trace) {
  Path_.Clear();
  size_t ks = Tree_.KeySize_;
  uint32_t page = Tree_.RootPage(), parent = 0;
  if (page == 0) Damaged();
  // A descent traced for this key in the tree as it still is chose the
  // slots a search would choose now.
  if (trace && !Tree_.TraceHolds(*trace, key)) trace = nullptr;
  // The descent pins the path and changes nothing: a read on the way down
  // may still fail, and a key that is not there is no deletion.
  TPage* leaf = nullptr;
  for (int depth = 1;; ++depth) {
    TPage* p = FetchNode(page, depth);
    Path_.Depth = depth;
    Path_.Page[depth] = page;
    Path_.Parent[depth] = parent;
    size_t slot =
        trace && depth <= trace->Depth ? trace->Slot[depth] : Tree_.LastNotAbove(*p, key, ks);
    if (slot == 0) slot = 1;
    Path_.Slot[depth] = slot;
    if (p->IsLeaf()) {
      if (std::memcmp(p->GetSlotKey(slot), key, ks) != 0) Damaged();
      leaf = p;
      break;
    }
    if (Tree_.HasCounts() && p->GetSlotCount(slot) == 0) Damaged();
    parent = page;
    page = p->GetSlotLink(slot);
  }
  // A leaf that keeps a key leaves no page to free or merge: every page left
  // to change is pinned, so nothing from here on can fail and no undo copy
  // is taken.
  if (last && leaf->GetKeyCount() > 1) Guarded_ = false;
  for (int depth = 1; depth < Path_.Depth; ++depth) {
    TPage* p = Modify(Fetch(Path_.Page[depth]));
    size_t slot = Path_.Slot[depth];
    p->SetSlotCount(slot, p->GetSlotCount(slot) - 1);
  }
  RemoveSlotFromPage(Path_.Depth);
}

void TBTreeWrite::RemoveSlotFromPage(int depth) {
  TPage* p = Modify(Fetch(Path_.Page[depth]));
  size_t slot = Path_.Slot[depth];
  LUMEN_ASSERT(slot >= 1 && slot <= p->GetKeyCount());
  p->UpdateCompression(slot, false);
  p->DeleteSlot(slot);
  Path_.Slot[depth] = slot;
  if (p->GetKeyCount() > 0) UpdateParentKeys(depth);

  bool root = depth == 1;
  uint16_t n = p->GetKeyCount();
  if (n == 0) {
    // An emptied page, leaf or branch, leaves its level and its parent.
    if (root) {
      FreePage(p);
      SetRoot(0);
      return;
    }
    UnlinkFromLevel(p);
    FreePage(p);
    RemoveSlotFromPage(depth - 1);
    return;
  }
  if (p->IsLeaf()) return;
  if (root) {
    // A root branch with one child hands the root to it, whatever the page's
    // capacity: left alone, its last slot could go and take the tree along.
    if (n == 1) HandOverRoot(p);
    return;
  }
  if (n < p->GetMaxKeyCount() / 2) MergeOrShare(depth, p);
}

void TBTreeWrite::HandOverRoot(TPage* root) {
  for (int hops = 0; root->GetKeyCount() == 1; ++hops) {
    if (hops >= TBTreePath::MaxDepth) Damaged();
    uint32_t childNo = root->GetSlotLink(1);
    if (childNo == root->BlockNumber()) Damaged();
    TPage* child = Fetch(childNo);
    uint8_t kind = child->GetPageKind();
    if (child->GetKeyCount() == 0 || (kind != PAGE_BRANCH && kind != PAGE_LEAF)) Damaged();
    Modify(child)->SetPageKind(kind == PAGE_LEAF ? PAGE_ROOTLEAF : PAGE_ROOTBRANCH);
    child->SetPriorPage(0);
    child->SetNextPage(0);
    SetRoot(childNo);
    FreePage(root);
    if (child->IsLeaf()) return;
    root = child;
  }
}

void TBTreeWrite::UnlinkFromLevel(TPage* page) {
  uint32_t self = page->BlockNumber();
  uint32_t prior = page->GetPriorPage(), next = page->GetNextPage();
  if (prior == self || next == self || (prior != 0 && prior == next)) Damaged();
  if (next != 0) {
    TPage* right = Fetch(next);
    CheckSibling(right, self, right->GetNextPage());
    Modify(right)->SetPriorPage(prior);
  }
  if (prior != 0) {
    TPage* left = Fetch(prior);
    CheckSibling(left, left->GetPriorPage(), self);
    Modify(left)->SetNextPage(next);
  }
  Modify(page)->SetPriorPage(0);
  page->SetNextPage(0);
}

void TBTreeWrite::MergeOrShare(int depth, TPage* page) {
  TPage* parent = Fetch(Path_.Page[depth - 1]);
  size_t d = Path_.Slot[depth - 1];
  size_t m = parent->GetKeyCount();
  // Only a sibling under the same parent may take part: the neighbour on the
  // level beyond the parent's first or last child belongs to another parent,
  // whose separators and counts would go wrong. An only child stays as it is.
  if (m < 2) return;
  bool left = d > 1;
  uint32_t self = page->BlockNumber();
  uint32_t siblingNo = parent->GetSlotLink(left ? d - 1 : d + 1);
  if (siblingNo == self) Damaged();
  TPage* sibling = Fetch(siblingNo);
  if (sibling->GetPageKind() != PAGE_BRANCH || sibling->GetKeyCount() == 0) Damaged();
  if (left) {
    CheckSibling(page, siblingNo, page->GetNextPage());
  } else {
    CheckSibling(page, page->GetPriorPage(), siblingNo);
  }
  size_t p = page->GetKeyCount(), q = sibling->GetKeyCount();
  size_t capacity = page->GetMaxKeyCount();
  size_t t = p + q;
  // The keys under both pages, which a merge or share keeps, and whether
  // they are in order: found for the checks only.
  [[maybe_unused]] const uint32_t total =
      LUMEN_ASSERTS_ON ? page->GetTotalCount() + sibling->GetTotalCount() : 0;
  [[maybe_unused]] const bool ordered =
      LUMEN_ASSERTS_ON && (left ? InKeyOrder(*sibling, page) : InKeyOrder(*page, sibling));
  Keys_.clear();
  Slots_.clear();
  Modify(parent);
  if (left) {
    CopyOut(*sibling, 1, q);
    CopyOut(*page, 1, p);
    if (t < capacity) {
      Refill(sibling, 0, t);
      LUMEN_ASSERT(sibling->GetKeyCount() == t && sibling->GetTotalCount() == total);
      LUMEN_ASSERT(!ordered || InKeyOrder(*sibling));
      UnlinkFromLevel(page);
      FreePage(page);
      parent->SetSlotCount(d - 1, sibling->GetTotalCount());
      RemoveSlotFromPage(depth - 1);
      return;
    }
    Refill(sibling, 0, t - t / 2);
    Refill(page, t - t / 2, t);
    LUMEN_ASSERT(sibling->GetKeyCount() >= 1 && page->GetKeyCount() >= 1);
    LUMEN_ASSERT(sibling->GetTotalCount() + page->GetTotalCount() == total);
    LUMEN_ASSERT(!ordered || InKeyOrder(*sibling, page));
    parent->SetSlotKey(d, page->GetSlotKey(1));
    parent->SetSlotCount(d, page->GetTotalCount());
    parent->SetSlotCount(d - 1, sibling->GetTotalCount());
    return;
  }
  CopyOut(*page, 1, p);
  CopyOut(*sibling, 1, q);
  if (t < capacity) {
    Refill(sibling, 0, t);
    LUMEN_ASSERT(sibling->GetKeyCount() == t && sibling->GetTotalCount() == total);
    LUMEN_ASSERT(!ordered || InKeyOrder(*sibling));
    UnlinkFromLevel(page);
    FreePage(page);
    parent->SetSlotKey(d + 1, sibling->GetSlotKey(1));
    parent->SetSlotCount(d + 1, sibling->GetTotalCount());
    RemoveSlotFromPage(depth - 1);
    return;
  }
  Refill(page, 0, t / 2);
  Refill(sibling, t / 2, t);
  LUMEN_ASSERT(page->GetKeyCount() >= 1 && sibling->GetKeyCount() >= 1);
  LUMEN_ASSERT(page->GetTotalCount() + sibling->GetTotalCount() == total);
  LUMEN_ASSERT(!ordered || InKeyOrder(*page, sibling));
  parent->SetSlotCount(d, page->GetTotalCount());
  parent->SetSlotKey(d + 1, sibling->GetSlotKey(1));
  parent->SetSlotCount(d + 1, sibling->GetTotalCount());
}

}  // namespace tolvan
