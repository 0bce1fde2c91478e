// The B+-tree of one index of a table: key comparison, page searches, descents
// from the root with restart after another writer, key checks, subtree
// verification, insert with split and delete with merge. It works on the index
// file's pages through the cache and keeps no place of its own: a cursor (or a
// test harness) keeps its place and descent path and calls in. Page and key
// formats: indexpage.h, indexfile.h, indexkey.h.
//
// Shape of a tree:
//  - every key sits in a leaf (kind 2; kind 3 when the leaf is the root); a leaf
//    slot's link is the physical record number of the key's record;
//  - a branch slot (kind 1; kind 0 at the root) holds the first key of its
//    child's subtree, the child's page number and, unless the index keeps no
//    counts, the number of keys under the child;
//  - the pages of one level are chained both ways by prior and next page;
//  - a root pointer of 0 is an empty index.
// A write checks what it makes of this shape itself (LUMEN_ASSERT, in Debug
// and sanitized builds): the slot it takes lies within its page, a leaf's new
// key stands between its neighbours, and a split, merge or share leaves its
// pages with keys, holding every key and count they shared out, in order
// where the keys it took were in order. What the file holds is never
// asserted: a damaged page raises 8965 where it is found.
//
// Failures: a write (InsertKey, DeleteKey, ReplaceKey) that raises leaves
// pages, counts, free chain and index header as it found them. Every walk is
// bounded (64 levels; no more chain pages than the file holds) and restarts
// from the root only after the table has seen another writer's change; a
// surprise without a change raises 8965.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/indexfile.h"
#include "engine/storage/keylayout.h"

namespace tolvan {

class TDataCursor;

// What the tree needs of the shared open table to tell another writer's change
// from a damaged file.
class IBTreeChanges {
 public:
  virtual ~IBTreeChanges() = default;
  // Asked when a walk meets a page that cannot be right in a sound tree (an
  // empty leaf in the chain, a page without keys, a page of the wrong kind).
  // True when another writer changed the table's files since the walk began;
  // the table has then dropped its buffers and re-read its headers, and the
  // walk starts again from the root. False: the file is damaged (8965).
  virtual bool FilesChanged() = 0;
};

// Thrown inside the tree unit when a walk must start again from the root; the
// public operations catch it and start over.
struct TBTreeRestart {};

// The descent path of an insert or delete: per depth (1 = root) the page, the
// slot chosen in it and the parent's page number. Only depths 1..Depth hold
// anything: a descent writes each depth before it is read, so the arrays are
// left unset (a tree is made for every key written, and zeroing them each
// time cost more than the descent's own writes).
struct TBTreePath {
  static constexpr int MaxDepth = 64;
  std::array<uint32_t, MaxDepth + 2> Page;
  std::array<size_t, MaxDepth + 2> Slot;
  std::array<uint32_t, MaxDepth + 2> Parent;
  int Depth = 0;

  void Clear() { Depth = 0; }
};

// Where a descent ended: the leaf page, the slot in it, the 1-based position
// of that slot among all keys of the index, and whether the key was found.
struct TBTreeSpot {
  uint32_t Page = 0;
  size_t Slot = 0;
  uint32_t Position = 0;
  bool Hit = false;
};

// The branch a descent passed through last, right above its leaf: a later
// descent for a key that lies between the branch's first and last key can
// start there (TBTree::DescendBelow). Page 0: the leaf was the root.
struct TBTreeBranch {
  uint32_t Page = 0;
  // The position the descent had counted before the branch's first key.
  uint32_t Before = 0;
  // Whether the branch is the tree's root.
  bool Root = false;
  // The slot the descent chose in the branch and the keys before it there
  // (slot 0: not counted), from which a later descent through the same
  // branch, while it is unchanged, counts on to a slot nearby.
  size_t Slot = 0;
  uint32_t Counted = 0;
};

// The slots a descent for one exact key chose, level by level (1 = root),
// with what the choice rested on: the index file and slot, the root page,
// the way keys compare, and the file's cache stamp. While the root and the
// stamp stay (no page of the file changed or left the cache), a descent for
// the same key under the same comparison chooses the same slots again.
struct TBTreeTrace {
  const TIndexFile* File = nullptr;
  uint8_t IndexSlot = 0;
  uint32_t Root = 0;
  uint64_t Stamp = 0;
  // Levels traced; 0: no trace.
  int Depth = 0;
  std::array<uint16_t, TBTreePath::MaxDepth + 2> Slot;
  // The version of the leaf the descent ended on (see TPage::Version).
  uint64_t LeafVersion = 0;
  // The key, copied from a copy of that leaf only when the trace is handed
  // to a delete (TBTreeNavigator::ExactTrace): a look-up that no delete
  // follows copies no key.
  std::vector<uint8_t> Key;
};

class TBTree {
 public:
  // `changes` may be null (a table never changed by others); `cursor` is
  // handed to the cache for its on-demand read lock.
  TBTree(TIndexFile& file, uint8_t slot, const TKeyLayout& layout, IBTreeChanges* changes = nullptr,
         TDataCursor* cursor = nullptr);

  TIndexFile& File() const { return File_; }
  uint8_t Slot() const { return Slot_; }
  const TKeyLayout& Layout() const { return Layout_; }
  size_t KeySize() const { return KeySize_; }
  bool Unique() const { return Params_.Unique; }
  bool HasCounts() const { return !Params_.NoCounts; }
  uint32_t RootPage() const { return File_.GetRootPage(Slot_); }
  const TBTreePath& Path() const { return Path_; }

  // ---- Comparison and page searches ---------------------------------------
  // -1, 0, 1 over the first `length` bytes of two keys of this index.
  int CompareKeys(const uint8_t* a, const uint8_t* b, size_t length) const {
    return Layout_.CompareKeys(a, b, length);
  }
  // Last slot whose key is not above `key` over `length` bytes; 0 when all are.
  size_t LastNotAbove(const TPageContent& page, const uint8_t* key, size_t length) const;
  // First slot whose key is not below `key`; key count + 1 when none.
  size_t FirstNotBelow(const TPageContent& page, const uint8_t* key, size_t length) const;
  // Branch: last slot not above the key (1 when all are above). Leaf: the
  // equal slot, else the first above, else the last.
  size_t FindKeyInPage(const TPageContent& page, const uint8_t* key) const;
  // Last slot not above the key, 1 when all are above.
  size_t FindLastKeyInPage(const TPageContent& page, const uint8_t* key) const;
  // As FindLastKeyInPage over `length` bytes; true for an equal key in a leaf.
  bool SearchPage(const TPageContent& page, const uint8_t* key, size_t length, size_t& slot) const;
  // Branch: last slot not above; leaf with `nearest`: first slot not below,
  // else the last; leaf without: last not above. True for an equal key.
  bool SearchPageCounted(const TPageContent& page, const uint8_t* key, bool nearest,
                         size_t& slot) const;

  // ---- Walks ----------------------------------------------------------------
  // Records under the index (the root's total count); 0 when empty.
  uint32_t TotalCount();
  // Descends from the root choosing in every page the slot `choose` answers
  // (1..key count; given the page and whether it is a leaf), adding the counts
  // before each chosen slot to the position unless `positioned` is false
  // (the position is then 0: summing a branch's counts costs a pass over its
  // slots, which a mere key check does not need). The leaf is copied into
  // `leaf` when given, and the cached page's version into `version` when
  // given. When `version` holds the version `leaf` was copied at and the
  // leaf reached is still at it, the copy already is that leaf and is not
  // taken again (versions are unique over all pages). False for an empty
  // index. May throw TBTreeRestart: callers run it inside Walk.
  template <class Choose>
  bool Descend(Choose&& choose, TBTreeSpot& spot, TPageContent* leaf, bool positioned = true,
               uint64_t* version = nullptr) {
    return DescendBelow(TBTreeBranch{RootPage(), 1, true}, choose, spot, leaf, positioned, version,
                        nullptr);
  }
  // As Descend, starting at `from` (a branch, or the root) with its position
  // counted so far, as a descent from the root that passes through it would
  // go on; `above` (when given) gets the branch right above the leaf.
  template <class Choose>
  bool DescendBelow(TBTreeBranch from, Choose&& choose, TBTreeSpot& spot, TPageContent* leaf,
                    bool positioned, uint64_t* version, TBTreeBranch* above);
  // Runs `body` until it completes without a restart.
  template <class Body>
  auto Walk(Body&& body) -> decltype(body());
  // Reads page `page` into `copy` (and the cached page's version into
  // `version` when given); a page without keys, of another kind than the
  // expected leaf or branch kinds, is a surprise. Throws TBTreeRestart.
  void ReadLeafCopy(uint32_t page, TPageContent& copy, uint64_t* version = nullptr);
  // As ReadLeafCopy, but answers false for a page that is no leaf of this
  // index with keys: a place kept from an earlier walk may simply be stale.
  bool TryReadLeafCopy(uint32_t page, TPageContent& copy, uint64_t* version = nullptr);
  // As TryReadLeafCopy for a copy taken at `version`: copies only when the
  // cached page changed since. The leaf last found sound is not looked up
  // again while the file's cache stamp stays: it is cached still, unchanged.
  bool RefreshLeafCopy(uint32_t page, TPageContent& copy, uint64_t& version);
  // Whether a copy of leaf `page` taken at `version` is the leaf last found
  // sound and no page of the file changed or left the cache since: the copy
  // then is the cached leaf as it stands (RefreshLeafCopy would keep it).
  bool LeafCopyCurrent(uint32_t page, uint64_t version) const {
    return version != 0 && SoundLeaf_.Page == page && SoundLeaf_.Version == version &&
           SoundLeaf_.Stamp == File_.CacheStamp() && page <= File_.GetBlockCount();
  }
  // Calls `visit(leaf, version)` on leaf `page` where the cache holds it,
  // pinned for the call, instead of copying it: for a look that keeps only
  // a few keys or links. `visit` must not reach the cache. False (no call)
  // for a page that is no leaf of this index with keys. Throws
  // TBTreeRestart.
  template <class Visit>
  bool VisitLeaf(uint32_t page, Visit&& visit);
  // VisitLeaf for a page whose buffer `listed` the caller found in the
  // cache (TBufferedFile::CachedBuffer) with no buffer leaving it since
  // (BufferDepartures the same): pinned as the look-up would pin it.
  template <class Visit>
  bool VisitLeaf(uint32_t page, TBuffer* listed, Visit&& visit);
  // A page that cannot be right: starts the walk over when the table saw
  // another writer's change, else raises 8965. No page may be pinned.
  [[noreturn]] void Surprise();
  [[noreturn]] void RaiseCorrupt() const;

  // ---- Key checks -----------------------------------------------------------
  // Whether the exact key (full key size) is in the index.
  bool KeyExists(const uint8_t* key);
  // Whether the key is in the index over `length` bytes; the leaf spot found
  // (page and slot; no position).
  bool SearchExactKey(const uint8_t* key, size_t length, TBTreeSpot& spot);
  // The exact key exists, its link is `record`, and on the way down every
  // child's first key equals its separator.
  bool KeyLinksTo(const uint8_t* key, uint32_t record);
  // Checks the subtree under `page`: readable, with keys, first key equal to
  // `firstKey`, leaf links in 1..recordCount, branch children recursively with
  // their slot keys and counts, and the keys under it adding up to `count`.
  // Never raises for a damaged page; false instead. At most 64 levels.
  bool VerifySubtree(uint32_t page, const uint8_t* firstKey, uint32_t count, uint32_t recordCount);
  // VerifySubtree from the root (an empty index is sound when no root).
  bool VerifyTree(uint32_t recordCount);
  // Whether exact look-ups in this tree are traced: a non-unique index, or
  // keys that do not compare as bytes, are not.
  bool Traceable() const { return Params_.Unique && Layout_.Bytewise(); }
  // Notes in `trace` the slots a descent just chose (trace.Slot 1..depth,
  // ending on a leaf at `leafVersion`) as the state of the tree at `root` and
  // `stamp`; the key is left to the caller.
  void NoteTrace(TBTreeTrace& trace, int depth, uint32_t root, uint64_t stamp,
                 uint64_t leafVersion) const;
  // Whether `trace` holds for `key` in this tree as it is now.
  bool TraceHolds(const TBTreeTrace& trace, const uint8_t* key) const;
  // Raises 9729 naming the index ("Primary" for the unnamed primary index).
  [[noreturn]] void RaiseDuplicateKey() const;

  // ---- Writes ---------------------------------------------------------------
  // With `place`: where the key went (leaf page, slot and position, as a
  // counted descent for it would now find them) when its leaf took it
  // without a split; Hit false otherwise.
  void InsertKey(const uint8_t* key, uint32_t record, TBTreeSpot* place = nullptr);
  // Raises 8965 when the key is not in the index. With a `trace` that holds
  // for the key, its slots are taken instead of searched for.
  void DeleteKey(const uint8_t* key, const TBTreeTrace* trace = nullptr);
  // Raises 8965 when the old key is not in the index.
  void ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, uint32_t record);

 private:
  friend class TBTreeWrite;

  // `upper`: the key the subtree must stay below (null: none); expectedKind
  // -1 for the root.
  bool VerifyLevel(uint32_t page, const uint8_t* firstKey, const uint8_t* upper, uint32_t count,
                   uint32_t recordCount, int depth, int expectedKind);
  // Pins page `page` (0 and numbers past the file raise 8965); throws
  // TBTreeRestart when the cache asks for it. A page cached for another index
  // is a surprise unless `anyIndex` (a free page, which any index may take).
  TPage* Pin(uint32_t page, bool anyIndex = false);
  // Notes leaf `page`, pinned and sound at `version`, as the leaf last seen.
  void NoteSoundLeaf(uint32_t page, uint64_t version) {
    SoundLeaf_ = {page, version, File_.CacheStamp()};
  }

  TIndexFile& File_;
  uint8_t Slot_;
  const TKeyLayout& Layout_;
  IBTreeChanges* Changes_;
  TDataCursor* Cursor_;
  TPageParams Params_;
  size_t KeySize_;
  TBTreePath Path_;
  // The leaf last found a sound leaf of this index in the cache, its
  // version and the file's cache stamp then (page 0: none).
  struct TSoundLeaf {
    uint32_t Page = 0;
    uint64_t Version = 0;
    uint64_t Stamp = 0;
  } SoundLeaf_;
  // The last page of every level as the last key appended past the tree's
  // last key left them (TBTreeWrite::AppendPastLast), the root then and
  // the file's cache stamp right after: while the root and the stamp stay,
  // no page of the file changed or left the cache since, so the next key
  // past that one goes down the same pages, each already found sound, to
  // the same slots (TBTreeWrite::AppendAtTail). Depth 0: none.
  struct TAppendTail {
    static constexpr int MaxDepth = 8;
    int Depth = 0;
    uint32_t Root = 0;
    uint64_t Stamp = 0;
    // The keys before the last slot of every branch of the path, when
    // Counted (summed only for an append that was asked its place).
    uint32_t Before = 0;
    bool Counted = false;
    std::array<TPage*, MaxDepth> Pages;
    std::array<uint32_t, MaxDepth> Numbers;
  } Tail_;
};

// ---- Template bodies ----------------------------------------------------------

template <class Body>
auto TBTree::Walk(Body&& body) -> decltype(body()) {
  // A restart follows only a change another writer made, and the table's read
  // lock keeps the next one out until the walk ends; the bound only stops a
  // table that keeps answering "changed" from spinning forever.
  constexpr int MaxRestarts = 1000;
  for (int attempt = 0;; ++attempt) {
    try {
      return body();
    } catch (const TBTreeRestart&) {
      if (attempt >= MaxRestarts) RaiseCorrupt();
    }
  }
}

template <class Choose>
bool TBTree::DescendBelow(TBTreeBranch from, Choose&& choose, TBTreeSpot& spot, TPageContent* leaf,
                          bool positioned, uint64_t* version, TBTreeBranch* above) {
  spot = TBTreeSpot{};
  if (above) *above = TBTreeBranch{};
  uint32_t page = from.Page;
  if (page == 0) return false;
  if (positioned) spot.Position = from.Before;
  for (int depth = 1;; ++depth) {
    if (depth > TBTreePath::MaxDepth) Surprise();
    TPage* p = Pin(page);
    bool root = depth == 1 && from.Root;
    uint8_t kind = p->GetPageKind();
    bool sound = p->GetKeyCount() > 0 && (root ? (kind == PAGE_ROOTBRANCH || kind == PAGE_ROOTLEAF)
                                               : (kind == PAGE_BRANCH || kind == PAGE_LEAF));
    if (!sound) {
      File_.ReleaseBuffer(p);
      Surprise();
    }
    size_t slot = choose(static_cast<const TPageContent&>(*p), p->IsLeaf());
    if (slot < 1 || slot > p->GetKeyCount()) slot = slot < 1 ? 1 : p->GetKeyCount();
    const uint32_t before = spot.Position;
    uint32_t counted = 0;
    if (positioned) {
      counted = depth == 1 && from.Slot != 0 ? p->GetCountBefore(slot, from.Slot, from.Counted)
                                             : p->GetCountBefore(slot);
      spot.Position += counted;
    }
    if (p->IsLeaf()) {
      spot.Page = page;
      spot.Slot = slot;
      const bool held = version && *version != 0 && *version == p->Version();
      if (leaf && !held) *leaf = static_cast<const TPageContent&>(*p);
      if (version) *version = p->Version();
      File_.ReleaseBuffer(p);
      return true;
    }
    if (above) *above = TBTreeBranch{page, before, root, positioned ? slot : 0, counted};
    page = p->GetSlotLink(slot);
    File_.ReleaseBuffer(p);
  }
}

template <class Visit>
bool TBTree::VisitLeaf(uint32_t page, Visit&& visit) {
  return VisitLeaf(page, nullptr, visit);
}

template <class Visit>
bool TBTree::VisitLeaf(uint32_t page, TBuffer* listed, Visit&& visit) {
  TPage* p = nullptr;
  if (listed && page != 0 && page <= File_.GetBlockCount() && listed->BlockNumber() == page) {
    File_.PinListed(listed);
    p = static_cast<TPage*>(listed);
  } else {
    p = Pin(page, true);
  }
  const bool sound = p->Params() == Params_ && p->IsLeaf() && p->GetKeyCount() > 0;
  if (sound) {
    try {
      visit(static_cast<const TPageContent&>(*p), p->Version());
    } catch (...) {
      File_.ReleaseBuffer(p);
      throw;
    }
  }
  File_.ReleaseBuffer(p);
  return sound;
}

}  // namespace tolvan
