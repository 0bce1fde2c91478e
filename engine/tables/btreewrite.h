// One insert or delete of a B-tree (inside the tree unit only): the pages it
// pins, a copy of each page taken before its first change, and the index
// header as the operation found it (taken before the operation's first
// change of the header: most operations change none). Every page the operation touches stays
// pinned until it ends, so the cache can neither evict nor write it half-way;
// a failure puts the copies and the header back without any I/O.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/tables/btree.h"

namespace tolvan {

class TBTreeWrite {
 public:
  explicit TBTreeWrite(TBTree& tree);
  // Releases what is still pinned (a normal end).
  ~TBTreeWrite();
  TBTreeWrite(const TBTreeWrite&) = delete;
  TBTreeWrite& operator=(const TBTreeWrite&) = delete;

  // Runs `body`; on a restart the table has dropped every buffer, so the pages
  // are forgotten untouched; on any other failure everything is put back.
  template <class Body>
  void Run(Body&& body) {
    try {
      body();
    } catch (const TBTreeRestart&) {
      Forget();
      throw;
    } catch (...) {
      Rollback();
      throw;
    }
    Release();
  }

  // `last`: no other change of this operation follows, so once nothing of
  // this one can fail its pages need no undo copies.
  // `place` as TBTree::InsertKey gives it.
  void Insert(const uint8_t* key, uint32_t record, bool last = true, TBTreeSpot* place = nullptr);
  // Raises 8965 when the key is not in the index. `trace` as
  // TBTree::DeleteKey takes it.
  void Delete(const uint8_t* key, bool last = true, const TBTreeTrace* trace = nullptr);
  // The key appended past the last key of the tree's tail (TBTree::Tail_)
  // as AppendPastLast would append it there: the same pins and releases in
  // the same order, the same page changes and place, without the descent's
  // checks of pages that did not change since. True when done; false,
  // having changed nothing, when there is no tail or the key does not go
  // past its last key into a leaf that surely takes it.
  static bool AppendAtTail(TBTree& tree, const uint8_t* key, uint32_t record, TBTreeSpot* place);

 private:
  struct TEntry {
    TPage* Page;
    uint32_t Number;
    // The page's undo copy in Copies_ (when Saved and not Appended).
    uint32_t Copy;
    uint16_t Pins;
    bool Saved;
    bool Dirty;
    bool Appended;
  };
  // The pages of the operation: the first InlineEntries in place (an insert
  // or delete of a tree of a few levels touches far fewer), more on the heap.
  static constexpr size_t InlineEntries = 16;
  // The deepest tree AppendPastLast walks; a deeper one takes Insert's way.
  static constexpr int AppendDepth = TBTree::TAppendTail::MaxDepth;
  // One slot of a page in the scratch area of a split, merge or share.
  struct TSlotCopy {
    size_t KeyAt = 0;
    uint32_t Link = 0;
    uint32_t Count = 0;
  };

  // A page of the tree, pinned for the operation (once, however often asked);
  // with `anyIndex` a page that may belong to another index (a free page).
  TPage* Fetch(uint32_t page, bool anyIndex = false);
  // The first entry `match` accepts; null when none.
  template <class Match>
  TEntry* FindEntry(Match&& match);
  TEntry* EntryOf(const TPage* page);
  TEntry& AddEntry(TPage* page, uint32_t number);
  template <class Visit>
  void ForEachEntry(Visit&& visit);
  // As Fetch, for a page met at `depth` of a descent: the root must be of a
  // root kind, every other page a branch or leaf, and none may be empty.
  TPage* FetchNode(uint32_t page, int depth);
  // Whether `page` may stand at `depth` of a descent, as FetchNode asks.
  static bool SoundAt(const TPageContent& page, int depth);
  // Copies the page before its first change (while guarded) and marks it
  // dirty.
  TPage* Modify(TPage* page);
  // A new page of `kind` from the free chain or the end of the file.
  TPage* NewPage(uint8_t kind);
  void FreePage(TPage* page);
  // Makes `page` the tree's root page (0: an empty tree).
  void SetRoot(uint32_t page);
  // Keeps the index header as the operation found it, before the first
  // change of it: only this operation's own calls change the header while
  // it runs (its table holds the write lock, so no read re-reads it).
  void SaveHeader();
  // Puts back every changed page and the header, then releases the pins.
  void Rollback();
  void Forget();
  void Release();
  // A page that cannot be right: everything is put back first, then the
  // tree decides between a restart and 8965.
  [[noreturn]] void Damaged();

  // Insert.
  // A key past the tree's last key, going to the end of a last leaf that
  // surely takes it, appended without page entries: true when done. False
  // with the pages pinned so far handed to the entries, as Insert's own
  // descent would have pinned them, so that it goes on from there.
  bool AppendPastLast(const uint8_t* key, uint32_t record, uint32_t root, TBTreeSpot* place);
  // False when the page overflowed and was split.
  bool InsertSlotInPage(int depth, const uint8_t* key, uint32_t count, uint32_t link);
  void UpdateParentKeys(int depth);
  // Whether inserting one key of `keySize` bytes into `leaf` surely leaves
  // it without overflow.
  static bool SurelyFits(const TPageContent& leaf, size_t keySize);
  // Moves the upper part of the overflowing `page` to the new `right`: half,
  // or only the last key for an `append`.
  void SplitPage(TPage* page, TPage* right, bool append);
  // Delete.
  void RemoveSlotFromPage(int depth);
  void HandOverRoot(TPage* root);
  void UnlinkFromLevel(TPage* page);
  void MergeOrShare(int depth, TPage* page);

  // Scratch: copies `count` slots of `page` from slot `from` on.
  void CopyOut(const TPageContent& page, size_t from, size_t count);
  // Makes `page` hold scratch slots [first, last) and sums its used bytes.
  void Refill(TPage* page, size_t first, size_t last);
  void CheckSibling(TPage* page, uint32_t expectedPrior, uint32_t expectedNext);
  // Whether the keys of `page` rise from slot to slot, and (given `next`,
  // the page right of it) stay below the keys of `next`: a split, merge or
  // share that found its pages in order leaves them in order (a pass over
  // the pages, which the refill made anyway).
  bool InKeyOrder(const TPageContent& page, const TPageContent* next = nullptr) const;

  TBTree& Tree_;
  TIndexFile& File_;
  TBTreePath& Path_;
  std::array<uint8_t, TableHeaderSize> Header_;
  // Whether Header_ holds the header: a rollback puts it back only then.
  bool HeaderSaved_ = false;
  uint32_t BlockCount_;
  // Cleared once nothing left of the operation can fail: pages changed after
  // that keep no copy.
  bool Guarded_ = true;
  std::array<TEntry, InlineEntries> Inline_;
  std::vector<TEntry> More_;
  size_t EntryCount_ = 0;
  std::vector<TPageContent> Copies_;
  std::vector<uint8_t> Keys_;
  std::vector<TSlotCopy> Slots_;
};

}  // namespace tolvan
