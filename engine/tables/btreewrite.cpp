// Pages, copies and undo of one B-tree write, and the public write calls.
#include "engine/tables/btreewrite.h"

#include <algorithm>
#include <cstring>

#include "engine/base/lumenassert.h"

namespace tolvan {

TBTreeWrite::TBTreeWrite(TBTree& tree)
    : Tree_(tree), File_(tree.File_), Path_(tree.Path_), BlockCount_(tree.File_.GetBlockCount()) {
  Path_.Clear();
  // The operation may change the last pages; a successful AppendPastLast
  // notes them again.
  tree.Tail_.Depth = 0;
}

TBTreeWrite::~TBTreeWrite() {
  Release();
  LUMEN_ASSERT(EntryCount_ == 0 && More_.empty());
}

template <class Visit>
void TBTreeWrite::ForEachEntry(Visit&& visit) {
  size_t inPlace = std::min(EntryCount_, InlineEntries);
  for (size_t i = 0; i < inPlace; ++i) visit(Inline_[i]);
  for (TEntry& e : More_) visit(e);
}

template <class Match>
TBTreeWrite::TEntry* TBTreeWrite::FindEntry(Match&& match) {
  size_t inPlace = std::min(EntryCount_, InlineEntries);
  for (size_t i = 0; i < inPlace; ++i) {
    if (match(Inline_[i])) return &Inline_[i];
  }
  for (TEntry& e : More_) {
    if (match(e)) return &e;
  }
  return nullptr;
}

TBTreeWrite::TEntry* TBTreeWrite::EntryOf(const TPage* page) {
  return FindEntry([&](const TEntry& e) { return e.Page == page; });
}

TBTreeWrite::TEntry& TBTreeWrite::AddEntry(TPage* page, uint32_t number) {
  TEntry& e = EntryCount_ < InlineEntries ? Inline_[EntryCount_] : More_.emplace_back();
  ++EntryCount_;
  e = TEntry{page, number, 0, 1, false, false, false};
  return e;
}

TPage* TBTreeWrite::Fetch(uint32_t page, bool anyIndex) {
  if (TEntry* e = FindEntry([&](const TEntry& e) { return e.Number == page; })) return e->Page;
  TPage* p = Tree_.Pin(page, anyIndex);
  AddEntry(p, page);
  return p;
}

TPage* TBTreeWrite::FetchNode(uint32_t page, int depth) {
  if (depth > TBTreePath::MaxDepth) Damaged();
  TPage* p = Fetch(page);
  bool sound = SoundAt(*p, depth);
  // A page met twice on one path means a cycle.
  for (int d = 1; d < depth && sound; ++d) {
    if (Path_.Page[d] == page) sound = false;
  }
  if (!sound) Damaged();
  return p;
}

bool TBTreeWrite::SoundAt(const TPageContent& page, int depth) {
  const uint8_t kind = page.GetPageKind();
  return page.GetKeyCount() > 0 && (depth == 1 ? (kind == PAGE_ROOTBRANCH || kind == PAGE_ROOTLEAF)
                                               : (kind == PAGE_BRANCH || kind == PAGE_LEAF));
}

TPage* TBTreeWrite::Modify(TPage* page) {
  TEntry* e = Guarded_ ? EntryOf(page) : nullptr;
  // A page changed while a failure may still come is one the operation
  // pinned, or the rollback could not put it back.
  LUMEN_ASSERT(!Guarded_ || e != nullptr);
  if (e && !e->Saved) {
    e->Saved = true;
    e->Dirty = page->Dirty();
    // A block past the file's end as the operation found it did not exist
    // before: undo clears it, so it needs no copy.
    e->Appended = e->Number > BlockCount_;
    if (!e->Appended) {
      e->Copy = static_cast<uint32_t>(Copies_.size());
      Copies_.push_back(static_cast<const TPageContent&>(*page));
    }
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
  SaveHeader();
  if (!File_.AllocPage(nullptr, Tree_.Slot_, p)) throw TBTreeRestart{};
  if (TEntry* known = EntryOf(p)) {
    ++known->Pins;
  } else {
    TEntry& e = AddEntry(p, p->BlockNumber());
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
  SaveHeader();
  File_.FreePage(*page);
}

void TBTreeWrite::SetRoot(uint32_t page) {
  SaveHeader();
  File_.SetRootPage(Tree_.Slot_, page);
}

void TBTreeWrite::SaveHeader() {
  if (HeaderSaved_) return;
  Header_ = File_.GetHeader();
  HeaderSaved_ = true;
}

void TBTreeWrite::Rollback() {
  ForEachEntry([&](TEntry& e) {
    if (!e.Saved) return;
    if (e.Appended) {
      // A block appended by this operation lies past the restored end of the
      // file: clean, it is never written and the next append takes it over.
      e.Page->Clear(Tree_.Slot_);
      e.Page->SetDirty(false);
    } else {
      LUMEN_ASSERT(e.Copy < Copies_.size());
      static_cast<TPageContent&>(*e.Page) = Copies_[e.Copy];
      e.Page->Touch();
      e.Page->SetDirty(e.Dirty);
    }
  });
  if (HeaderSaved_) File_.RestoreHeader(Header_);
  Release();
}

void TBTreeWrite::Forget() {
  EntryCount_ = 0;
  More_.clear();
  Copies_.clear();
}

void TBTreeWrite::Release() {
  // No entries, nothing pinned or copied (an append AppendPastLast made
  // alone, or a second call).
  if (EntryCount_ == 0) return;
  ForEachEntry([&](TEntry& e) {
    // Every entry holds the pin that Fetch or NewPage took for it.
    LUMEN_ASSERT(e.Pins > 0);
    for (; e.Pins > 0; --e.Pins) File_.ReleaseBuffer(e.Page);
  });
  Forget();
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

bool TBTreeWrite::InKeyOrder(const TPageContent& page, const TPageContent* next) const {
  const size_t ks = Tree_.KeySize_;
  const size_t n = page.GetKeyCount();
  for (size_t s = 2; s <= n; ++s) {
    if (Tree_.CompareKeys(page.GetSlotKey(s - 1), page.GetSlotKey(s), ks) > 0) return false;
  }
  if (!next) return true;
  if (n > 0 && next->GetKeyCount() > 0 &&
      Tree_.CompareKeys(page.GetSlotKey(n), next->GetSlotKey(1), ks) > 0) {
    return false;
  }
  return InKeyOrder(*next);
}

// ---- Public write calls --------------------------------------------------------

void TBTree::InsertKey(const uint8_t* key, uint32_t record, TBTreeSpot* place) {
  Walk([&] {
    if (TBTreeWrite::AppendAtTail(*this, key, record, place)) return;
    TBTreeWrite write(*this);
    write.Run([&] { write.Insert(key, record, true, place); });
  });
}

void TBTree::DeleteKey(const uint8_t* key, const TBTreeTrace* trace) {
  Walk([&] {
    TBTreeWrite write(*this);
    write.Run([&] { write.Delete(key, true, trace); });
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
