// B+-tree of one index: page searches, walks, key checks and verification.
#include "engine/tables/btree.h"

#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {

TBTree::TBTree(TIndexFile& file, uint8_t slot, const TKeyLayout& layout, IBTreeChanges* changes,
               TDataCursor* cursor)
    : File_(file),
      Slot_(slot),
      Layout_(layout),
      Changes_(changes),
      Cursor_(cursor),
      Params_(file.PageParams(slot)),
      KeySize_(Params_.KeySize) {
  // The layout and the descriptor must agree, or every comparison would read
  // past the keys the pages hold.
  if (KeySize_ == 0 || KeySize_ > MaxKeyBufferSize || Layout_.KeySize() != KeySize_) RaiseCorrupt();
}

void TBTree::RaiseCorrupt() const { File_.Table().Raise(TOLVAN_INDEXCORRUPT); }

void TBTree::Surprise() {
  if (Changes_ && Changes_->FilesChanged()) throw TBTreeRestart{};
  RaiseCorrupt();
}

void TBTree::NoteTrace(TBTreeTrace& trace, int depth, uint32_t root, uint64_t stamp,
                       uint64_t leafVersion) const {
  trace.Depth = 0;
  // Two layouts that compare as bytes over one key size order keys alike,
  // whichever of them made the trace.
  if (!Traceable() || depth < 1 || depth > TBTreePath::MaxDepth || leafVersion == 0) return;
  trace.File = &File_;
  trace.IndexSlot = Slot_;
  trace.Root = root;
  trace.Stamp = stamp;
  trace.LeafVersion = leafVersion;
  trace.Depth = depth;
}

bool TBTree::TraceHolds(const TBTreeTrace& trace, const uint8_t* key) const {
  return trace.Depth > 0 && trace.File == &File_ && trace.IndexSlot == Slot_ &&
         Layout_.Bytewise() && trace.Key.size() == KeySize_ && trace.Root == RootPage() &&
         trace.Stamp == File_.CacheStamp() && std::memcmp(trace.Key.data(), key, KeySize_) == 0;
}

void TBTree::RaiseDuplicateKey() const {
  TErrorContext context;
  const std::string& name = File_.GetIndexDescriptor(Slot_).Name;
  context.Index = name.empty() ? "Primary" : name;
  context.Table = File_.Table().TableName;
  context.Database = File_.Table().DatabaseName;
  RaiseError(TOLVAN_KEYVIOL, context);
}

TPage* TBTree::Pin(uint32_t page, bool anyIndex) {
  if (page == 0 || page > File_.GetBlockCount()) RaiseCorrupt();
  TBuffer* buffer = nullptr;
  if (!File_.GetBuffer(Cursor_, Slot_, page, false, TBufferedFile::kNoDirection, buffer)) {
    throw TBTreeRestart{};
  }
  auto* p = static_cast<TPage*>(buffer);
  // A page cached for another index (or none) has other slot parameters; its
  // slots would be read with the wrong stride.
  if (!anyIndex && p->GetPageKind() != PAGE_RAW && p->Params() != Params_) {
    File_.ReleaseBuffer(p);
    Surprise();
  }
  return p;
}

// ---- Page searches ------------------------------------------------------------

// The searches below read slot keys straight from the slot array (slot n's
// key lies (n - 1) strides past slot 1's): every probe is within 1..count,
// so the bounds check of GetSlotKey would only cost a call per probe.

// A page the processor's cache does not hold costs a memory wait per probe,
// and each probe's address waits on the comparison before it. The searches
// ask for both keys the next probe may take while the current one is
// compared, so that the waits of successive probes overlap.
namespace {

inline void PrefetchSlot(const uint8_t* first, size_t stride, size_t n) {
  __builtin_prefetch(first + (n - 1) * stride);
}

}  // namespace

size_t TBTree::LastNotAbove(const TPageContent& page, const uint8_t* key, size_t length) const {
  size_t lo = 0, hi = page.GetKeyCount();  // answer in lo..hi
  if (hi == 0) return 0;
  const uint8_t* first = page.GetSlotKey(1);
  const size_t stride = page.Stride();
  while (lo < hi) {
    size_t mid = lo + (hi - lo + 1) / 2;
    // The next probe lies in mid..hi, or in lo..mid - 1 (0 ends the search).
    PrefetchSlot(first, stride, mid + (hi - mid + 1) / 2);
    if (const size_t below = lo + (mid - lo) / 2; below > 0) PrefetchSlot(first, stride, below);
    if (CompareKeys(first + (mid - 1) * stride, key, length) <= 0) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

size_t TBTree::FirstNotBelow(const TPageContent& page, const uint8_t* key, size_t length) const {
  size_t lo = 1, hi = page.GetKeyCount() + 1u;  // answer in lo..hi
  if (hi == 1) return 1;
  const uint8_t* first = page.GetSlotKey(1);
  const size_t stride = page.Stride();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    // The next probe lies in mid + 1..hi - 1 (hi ends the search), or in
    // lo..mid - 1.
    if (mid + 1 < hi) PrefetchSlot(first, stride, mid + 1 + (hi - mid - 1) / 2);
    PrefetchSlot(first, stride, lo + (mid - lo) / 2);
    if (CompareKeys(first + (mid - 1) * stride, key, length) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

size_t TBTree::FindKeyInPage(const TPageContent& page, const uint8_t* key) const {
  if (page.GetKeyCount() == 0) RaiseCorrupt();
  if (page.IsLeaf()) {
    size_t s = FirstNotBelow(page, key, KeySize_);
    return s > page.GetKeyCount() ? page.GetKeyCount() : s;
  }
  return FindLastKeyInPage(page, key);
}

size_t TBTree::FindLastKeyInPage(const TPageContent& page, const uint8_t* key) const {
  if (page.GetKeyCount() == 0) RaiseCorrupt();
  size_t s = LastNotAbove(page, key, KeySize_);
  return s == 0 ? 1 : s;
}

bool TBTree::SearchPage(const TPageContent& page, const uint8_t* key, size_t length,
                        size_t& slot) const {
  if (page.GetKeyCount() == 0) RaiseCorrupt();
  size_t s = LastNotAbove(page, key, length);
  slot = s == 0 ? 1 : s;
  return page.IsLeaf() && s > 0 && CompareKeys(page.GetSlotKey(s), key, length) == 0;
}

bool TBTree::SearchPageCounted(const TPageContent& page, const uint8_t* key, bool nearest,
                               size_t& slot) const {
  if (page.GetKeyCount() == 0) RaiseCorrupt();
  if (page.IsLeaf() && nearest) {
    size_t s = FirstNotBelow(page, key, KeySize_);
    slot = s > page.GetKeyCount() ? page.GetKeyCount() : s;
  } else {
    size_t s = LastNotAbove(page, key, KeySize_);
    slot = s == 0 ? 1 : s;
  }
  return CompareKeys(page.GetSlotKey(slot), key, KeySize_) == 0;
}

// ---- Walks --------------------------------------------------------------------

uint32_t TBTree::TotalCount() {
  return Walk([&]() -> uint32_t {
    uint32_t root = RootPage();
    if (root == 0) return 0;
    TPage* p = Pin(root);
    uint8_t kind = p->GetPageKind();
    bool sound = p->GetKeyCount() > 0 && (kind == PAGE_ROOTBRANCH || kind == PAGE_ROOTLEAF);
    uint32_t total = p->GetTotalCount();
    File_.ReleaseBuffer(p);
    if (!sound) Surprise();
    return total;
  });
}

void TBTree::ReadLeafCopy(uint32_t page, TPageContent& copy, uint64_t* version) {
  if (!TryReadLeafCopy(page, copy, version)) Surprise();
}

bool TBTree::TryReadLeafCopy(uint32_t page, TPageContent& copy, uint64_t* version) {
  TPage* p = Pin(page, true);
  bool sound = p->Params() == Params_ && p->IsLeaf() && p->GetKeyCount() > 0;
  if (sound) {
    copy = static_cast<const TPageContent&>(*p);
    if (version) {
      *version = p->Version();
      NoteSoundLeaf(page, *version);
    }
  }
  File_.ReleaseBuffer(p);
  return sound;
}

bool TBTree::RefreshLeafCopy(uint32_t page, TPageContent& copy, uint64_t& version) {
  // A walk steps through one leaf many times over: while no page of the
  // file changed or left the cache since this leaf was found sound at this
  // version, the cache would answer the same page at the same version.
  if (LeafCopyCurrent(page, version)) return true;
  TPage* p = Pin(page, true);
  bool sound = p->Params() == Params_ && p->IsLeaf() && p->GetKeyCount() > 0;
  if (sound) {
    if (p->Version() != version) {
      copy = static_cast<const TPageContent&>(*p);
      version = p->Version();
    }
    NoteSoundLeaf(page, version);
  }
  File_.ReleaseBuffer(p);
  return sound;
}

// ---- Key checks ---------------------------------------------------------------

bool TBTree::SearchExactKey(const uint8_t* key, size_t length, TBTreeSpot& spot) {
  return Walk([&] {
    bool hit = false;
    bool any = Descend(
        [&](const TPageContent& page, bool) {
          size_t slot = 1;
          hit = SearchPage(page, key, length, slot);
          return slot;
        },
        spot, nullptr, false);
    spot.Hit = any && hit;
    return spot.Hit;
  });
}

bool TBTree::KeyExists(const uint8_t* key) {
  TBTreeSpot spot;
  return SearchExactKey(key, KeySize_, spot);
}

bool TBTree::KeyLinksTo(const uint8_t* key, uint32_t record) {
  return Walk([&] {
    std::vector<uint8_t> separator;
    bool linked = true, hit = false;
    uint32_t link = 0;
    TBTreeSpot spot;
    bool any = Descend(
        [&](const TPageContent& page, bool leaf) {
          if (!separator.empty() &&
              std::memcmp(page.GetSlotKey(1), separator.data(), KeySize_) != 0) {
            linked = false;
          }
          size_t slot = 1;
          hit = SearchPage(page, key, KeySize_, slot);
          if (leaf) {
            link = page.GetSlotLink(slot);
          } else {
            separator.assign(page.GetSlotKey(slot), page.GetSlotKey(slot) + KeySize_);
          }
          return slot;
        },
        spot, nullptr, false);
    return any && hit && linked && link == record;
  });
}

bool TBTree::VerifyTree(uint32_t recordCount) {
  uint32_t root = RootPage();
  if (root == 0) return true;
  if (!File_.IsValidPagePointer(root)) return false;
  // The root's own first key and total are what the subtree must show.
  std::vector<uint8_t> first(KeySize_);
  uint32_t total = 0;
  try {
    TPage* p = Pin(root);
    uint8_t kind = p->GetPageKind();
    bool ok = p->GetKeyCount() > 0 && (kind == PAGE_ROOTBRANCH || kind == PAGE_ROOTLEAF);
    if (ok) {
      std::memcpy(first.data(), p->GetSlotKey(1), KeySize_);
      total = p->GetTotalCount();
    }
    File_.ReleaseBuffer(p);
    if (!ok) return false;
  } catch (const ETOLVANEngineError&) {
    return false;
  } catch (const TBTreeRestart&) {
    return false;
  }
  return VerifySubtree(root, first.data(), total, recordCount);
}

bool TBTree::VerifySubtree(uint32_t page, const uint8_t* firstKey, uint32_t count,
                           uint32_t recordCount) {
  try {
    return VerifyLevel(page, firstKey, nullptr, count, recordCount, 1, -1);
  } catch (const ETOLVANEngineError&) {
    return false;
  } catch (const TBTreeRestart&) {
    return false;
  }
}

bool TBTree::VerifyLevel(uint32_t page, const uint8_t* firstKey, const uint8_t* upper,
                         uint32_t count, uint32_t recordCount, int depth, int expectedKind) {
  if (depth > TBTreePath::MaxDepth) return false;
  if (page == 0 || !File_.IsValidPagePointer(page)) return false;
  // A copy, so that no page stays pinned while the children are read.
  TPageContent copy;
  {
    TPage* p = Pin(page);
    copy = static_cast<const TPageContent&>(*p);
    File_.ReleaseBuffer(p);
  }
  uint16_t n = copy.GetKeyCount();
  if (n == 0) return false;
  uint8_t kind = copy.GetPageKind();
  bool kindOk = expectedKind < 0 ? kind <= PAGE_ROOTLEAF : kind == expectedKind;
  if (!kindOk) return false;
  if (std::memcmp(copy.GetSlotKey(1), firstKey, KeySize_) != 0) return false;
  for (size_t s = 2; s <= n; ++s) {
    if (CompareKeys(copy.GetSlotKey(s - 1), copy.GetSlotKey(s), KeySize_) >= 0) return false;
  }
  if (upper && CompareKeys(copy.GetSlotKey(n), upper, KeySize_) >= 0) return false;
  if (copy.IsLeaf()) {
    for (size_t s = 1; s <= n; ++s) {
      uint32_t link = copy.GetSlotLink(s);
      if (link < 1 || link > recordCount) return false;
    }
    return !HasCounts() || n == count;
  }
  // The children of one page are all leaves or all branches.
  int childKind = -1;
  uint64_t sum = 0;
  for (size_t s = 1; s <= n; ++s) {
    uint32_t child = copy.GetSlotLink(s);
    if (child == page || child == 0 || !File_.IsValidPagePointer(child)) return false;
    if (childKind < 0) {
      TPage* c = Pin(child);
      childKind = c->GetPageKind();
      File_.ReleaseBuffer(c);
      if (childKind != PAGE_BRANCH && childKind != PAGE_LEAF) return false;
    }
    const uint8_t* next = s < n ? copy.GetSlotKey(s + 1) : upper;
    if (!VerifyLevel(child, copy.GetSlotKey(s), next, copy.GetSlotCount(s), recordCount, depth + 1,
                     childKind)) {
      return false;
    }
    sum += copy.GetSlotCount(s);
  }
  return !HasCounts() || sum == count;
}

}  // namespace tolvan
