// Pages, copies and undo of one B-tree write, and the public write calls.
#include "engine/tables/btreewrite.h"

#include <cstring>

namespace tolvan {

TBTreeWrite::TBTreeWrite(TBTree& tree)
    : Tree_(tree),
      File_(tree.File_),
      Path_(tree.Path_),
      Header_(tree.File_.GetHeader()),
      BlockCount_(tree.File_.GetBlockCount()) {
  Path_.Clear();
}

TBTreeWrite::~TBTreeWrite() { Release(); }

TPage* TBTreeWrite::Fetch(uint32_t page, bool anyIndex) {
  for (TEntry& e : Entries_) {
    if (e.Number == page) return e.Page;
  }
  TPage* p = Tree_.Pin(page, anyIndex);
  TEntry& e = Entries_.emplace_back();
  e.Page = p;
  e.Number = page;
  e.Pins = 1;
  return p;
}

TPage* TBTreeWrite::FetchNode(uint32_t page, int depth) {
  if (depth > TBTreePath::MaxDepth) Damaged();
  TPage* p = Fetch(page);
  uint8_t kind = p->GetPageKind();
  bool sound =
      p->GetKeyCount() > 0 && (depth == 1 ? (kind == PAGE_ROOTBRANCH || kind == PAGE_ROOTLEAF)
                                          : (kind == PAGE_BRANCH || kind == PAGE_LEAF));
  // A page met twice on one path means a cycle.
  for (int d = 1; d < depth && sound; ++d) {
    if (Path_.Page[d] == page) sound = false;
  }
  if (!sound) Damaged();
  return p;
}

TPage* TBTreeWrite::Modify(TPage* page) {
  for (TEntry& e : Entries_) {
    if (e.Page != page) continue;
    if (!e.Saved && Guarded_) {
      e.Saved = true;
      e.Dirty = page->Dirty();
      e.Appended = e.Number > BlockCount_;
      e.Content = static_cast<const TPageContent&>(*page);
    }
    break;
  }
  page->SetDirty(true);
  return page;
}

TPage* TBTreeWrite::NewPage(uint8_t kind) {
  uint32_t head = File_.GetFreeHead();
  if (head != 0) {
    // The free page's content is kept before AllocPage clears it, and a page
    // on the free chain that still holds keys is a live page: taking it would
    // overwrite part of a tree.
    TPage* free = Fetch(head, true);
    if (free->GetKeyCount() != 0) Damaged();
    Modify(free);
  }
  TPage* p = nullptr;
  if (!File_.AllocPage(nullptr, Tree_.Slot_, p)) throw TBTreeRestart{};
  bool known = false;
  for (TEntry& e : Entries_) {
    if (e.Page == p) {
      ++e.Pins;
      known = true;
    }
  }
  if (!known) {
    TEntry& e = Entries_.emplace_back();
    e.Page = p;
    e.Number = p->BlockNumber();
    e.Pins = 1;
    e.Saved = true;
    e.Appended = true;
  }
  p->SetPageKind(kind);
  p->SetDirty(true);
  return p;
}

void TBTreeWrite::FreePage(TPage* page) {
  Modify(page);
  page->SetPriorPage(0);
  page->SetNextPage(0);
  File_.FreePage(*page);
}

void TBTreeWrite::Rollback() {
  for (TEntry& e : Entries_) {
    if (!e.Saved) continue;
    if (e.Appended) {
      // A block appended by this operation lies past the restored end of the
      // file: clean, it is never written and the next append takes it over.
      e.Page->Clear(Tree_.Slot_);
      e.Page->SetDirty(false);
    } else {
      static_cast<TPageContent&>(*e.Page) = e.Content;
      e.Page->Touch();
      e.Page->SetDirty(e.Dirty);
    }
  }
  File_.RestoreHeader(Header_);
  Release();
}

void TBTreeWrite::Forget() { Entries_.clear(); }

void TBTreeWrite::Release() {
  for (TEntry& e : Entries_) {
    for (; e.Pins > 0; --e.Pins) File_.ReleaseBuffer(e.Page);
  }
  Entries_.clear();
}

void TBTreeWrite::Damaged() {
  Rollback();
  Tree_.Surprise();
}

void TBTreeWrite::CopyOut(const TPageContent& page, size_t from, size_t count) {
  size_t ks = Tree_.KeySize_;
  for (size_t i = 0; i < count; ++i) {
    size_t n = from + i;
    TSlotCopy slot;
    slot.KeyAt = Keys_.size();
    Keys_.insert(Keys_.end(), page.GetSlotKey(n), page.GetSlotKey(n) + ks);
    slot.Link = page.GetSlotLink(n);
    slot.Count = page.GetSlotCount(n);
    Slots_.push_back(slot);
  }
}

void TBTreeWrite::Refill(TPage* page, size_t first, size_t last) {
  Modify(page);
  page->SetKeyCount(0);
  page->RecalcUsedBytes();
  for (size_t i = first; i < last; ++i) {
    size_t pos = i - first;
    page->InsertSlot(pos, Keys_.data() + Slots_[i].KeyAt);
    page->SetSlotLink(pos, Slots_[i].Link);
    page->SetSlotCount(pos, Slots_[i].Count);
    page->UpdateCompression(pos, true);
  }
}

void TBTreeWrite::CheckSibling(TPage* page, uint32_t expectedPrior, uint32_t expectedNext) {
  if (page->GetPriorPage() != expectedPrior || page->GetNextPage() != expectedNext) Damaged();
}

// ---- Public write calls --------------------------------------------------------

void TBTree::InsertKey(const uint8_t* key, uint32_t record) {
  Walk([&] {
    TBTreeWrite write(*this);
    write.Run([&] { write.Insert(key, record); });
  });
}

void TBTree::DeleteKey(const uint8_t* key) {
  Walk([&] {
    TBTreeWrite write(*this);
    write.Run([&] { write.Delete(key); });
  });
}

void TBTree::ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, uint32_t record) {
  // One operation, so that a failed insert also puts the old key back.
  Walk([&] {
    TBTreeWrite write(*this);
    write.Run([&] {
      write.Delete(oldKey, false);
      write.Insert(newKey, record);
    });
  });
}

}  // namespace tolvan
