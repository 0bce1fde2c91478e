// Index page contents: the 13-byte page header, the key slots unpacked into a
// fixed-stride array, and their packing on disk in every page kind and leaf
// compression mode. Independent of the cache; TPage wraps it as a buffer.
//
// Page layout (page size bytes; page N of the index file):
//
// | Offset | Width | Field                                                      |
// |--------|-------|------------------------------------------------------------|
// | 0      | u8    | page kind: 0 root branch, 1 branch, 2 leaf, 3 root leaf, 4 raw |
// | 1      | u16   | key count                                                  |
// | 3      | u32   | prior page (left sibling, 0 = none)                        |
// | 7      | u32   | next page (right sibling; next raw page; next free page)   |
// | 11     | u16   | used bytes: total stored size of a compressed leaf's slots |
// | 13     | ...   | slots one after the other, no padding (below)              |
//
// | Kind        | Compression | Stored slot                                        |
// |-------------|-------------|----------------------------------------------------|
// | 0, 1 branch | any         | key, link u32, count u32 (no count without counts) |
// | 2, 3 leaf   | 0           | key, link u32                                      |
// | 2, 3 leaf   | 1           | L u8, key[L..], link u32                 (ks-L+5)  |
// | 2, 3 leaf   | 2           | T u8, head, link u32                     (ks-T+5)  |
// | 2, 3 leaf   | 3           | L u8, T u8, middle, link u32             (ks-L-T+6)|
// | 4 raw       | -           | the whole usable area (page size - 13) as bytes    |
//
// L: leading bytes shared with the previous slot (<= 254; slot 1 stores its whole
// key). T: zero bytes at the key's end (<= 254), never reaching into the first L
// bytes; in a non-unique index the 4-byte record-ID suffix is stored whole and T
// counts the zeros before it (T is 0 when key size - L is below 5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/storage/bufferpool.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

constexpr size_t IndexPageHeaderSize = 13;
// The largest key: 4106 bytes of key fields plus the 4-byte record-ID suffix of a
// non-unique index.
constexpr size_t MaxKeyBufferSize = 4110;

enum : uint8_t {
  PAGE_ROOTBRANCH = 0,
  PAGE_BRANCH = 1,
  PAGE_LEAF = 2,
  PAGE_ROOTLEAF = 3,
  PAGE_RAW = 4,
};

// The slot parameters a page takes from its index descriptor.
struct TPageParams {
  uint16_t KeySize = 0;
  bool Unique = false;
  bool NoCounts = false;
  uint8_t Compression = 0;

  bool operator==(const TPageParams&) const = default;
};

// The contents of one page. Setters change only the contents: a cached page
// (TPage) is marked dirty by its caller, which the setters' answers serve.
class TPageContent {
 public:
  TPageContent() = default;
  explicit TPageContent(uint32_t pageSize) : PageSize_(pageSize) {}
  // The key slots' array taken from `arrays` (a cached page's file's pool);
  // a copy of the contents takes its array from the heap.
  TPageContent(uint32_t pageSize, TBlockArrayPool* arrays)
      : PageSize_(pageSize), Slots_(TBlockArrayAllocator<uint8_t>(arrays)) {}

  // Zeroes header and slots and takes the given slot parameters.
  void Clear(const TPageParams& params);
  // Takes a page image of PageSize bytes; answers false (the caller raises 8965)
  // when the kind, the key count or a slot's lead and trail counts do not fit the
  // page or the key size.
  bool Unpack(const uint8_t* image);
  // Writes the page image (PageSize bytes); bytes after the last slot are zero.
  // Answers false when the slots do not fit the page.
  bool Pack(uint8_t* image) const;

  uint32_t PageSize() const { return PageSize_; }
  const TPageParams& Params() const { return Params_; }
  // In memory every slot is the whole key, link u32, subtree count u32, lead
  // count u8 and trail count u8, whatever its stored form.
  size_t Stride() const { return Params_.KeySize + 10u; }
  bool IsLeaf() const { return Kind_ == PAGE_LEAF || Kind_ == PAGE_ROOTLEAF; }
  bool IsBranch() const { return Kind_ == PAGE_ROOTBRANCH || Kind_ == PAGE_BRANCH; }
  bool IsCompressedLeaf() const { return IsLeaf() && Params_.Compression != 0; }

  // Header fields. Setters answer whether the value changed.
  uint8_t GetPageKind() const { return Kind_; }
  bool SetPageKind(uint8_t kind);
  uint16_t GetKeyCount() const { return KeyCount_; }
  bool SetKeyCount(uint16_t count);
  uint32_t GetPriorPage() const { return PriorPage_; }
  bool SetPriorPage(uint32_t page);
  uint32_t GetNextPage() const { return NextPage_; }
  bool SetNextPage(uint32_t page);
  // Kept wider than the on-disk field: an overflowing leaf passes 65535 before
  // it is split.
  uint32_t GetUsedBytes() const { return UsedBytes_; }

  // Slots are 1-based. The readers are inline: a walk reads a key and a
  // link at every step.
  const uint8_t* GetSlotKey(size_t n) const {
    CheckSlot(n);
    return SlotAt(n);
  }
  void SetSlotKey(size_t n, const uint8_t* key);
  uint32_t GetSlotLink(size_t n) const {
    if (KeyCount_ == 0) return 0;
    CheckSlot(n);
    return GetLE32(SlotAt(n) + Params_.KeySize);
  }
  bool SetSlotLink(size_t n, uint32_t link);
  // Subtree count of a branch slot; a leaf slot answers 1.
  uint32_t GetSlotCount(size_t n) const;
  // Ignored in a leaf, in an index without counts and in an empty page.
  bool SetSlotCount(size_t n, uint32_t count);
  // Adds or takes one from the count of branch slot n, ignored as SetSlotCount
  // is. The count wraps as the stored u32 does; a B-tree keeps it above 0.
  bool IncSlotCount(size_t n);
  bool DecSlotCount(size_t n);
  // The keys under the page: a leaf's key count, a branch's slot counts
  // summed (once; SetSlotCount keeps the sum).
  uint32_t GetTotalCount() const;
  uint32_t GetCountBefore(size_t n) const;
  // The same, given the count before slot `known` (`count`): summed from
  // there where that is nearer than the page's ends.
  uint32_t GetCountBefore(size_t n, size_t known, uint32_t count) const;
  uint8_t GetLeadCount(size_t n) const { return SlotAt(n)[Params_.KeySize + 8]; }
  uint8_t GetTrailCount(size_t n) const { return SlotAt(n)[Params_.KeySize + 9]; }

  // Inserts a slot after 0-based `position`, which becomes the new 1-based slot.
  void InsertSlot(size_t& position, const uint8_t* key);
  // Removes slot n; n is clamped to the new count.
  void DeleteSlot(size_t& n);
  // Adds a slot after the last one, as InsertSlot, SetSlotLink, SetSlotCount
  // and UpdateCompression at the end would; false, the page unchanged, when
  // the page would then overflow. For pages filled in key order.
  bool AppendSlot(const uint8_t* key, uint32_t link, uint32_t count);
  // AppendSlot for the next `count` keys of a leaf filled in key order, as
  // many as fit, one after another: the j-th takes the key of KeySize bytes
  // at `keys` + o * KeySize and the link links[o], o being order[j] (j
  // without `order`). Answers how many slots were added; the page is left as
  // that many AppendSlot calls leave it.
  size_t AppendLeafSlots(const uint8_t* keys, const uint32_t* links, const uint32_t* order,
                         size_t count);

  size_t GetMaxKeyCount() const;
  bool IsOverflow() const;
  // Keeps lead/trail counts and used bytes of a compressed leaf after slot n was
  // inserted (inserted true) or before it is removed (false).
  void UpdateCompression(size_t n, bool inserted);
  void RecalcUsedBytes();
  // Stored size of slot n from its kept counts.
  size_t StoredSlotSize(size_t n) const;

  // Raw pages: the whole usable area.
  std::vector<uint8_t>& RawData() { return Raw_; }
  const std::vector<uint8_t>& RawData() const { return Raw_; }
  void SetFullSize();

  // Same page size, parameters, header and slots.
  bool operator==(const TPageContent&) const = default;

 private:
  uint8_t* SlotAt(size_t n) { return Slots_.data() + (n - 1) * Stride(); }
  const uint8_t* SlotAt(size_t n) const { return Slots_.data() + (n - 1) * Stride(); }
  void CheckSlot(size_t n) const {
    if (n < 1 || n > KeyCount_) RaiseSlotOutOfRange();
  }
  [[noreturn]] static void RaiseSlotOutOfRange();
  // Capacity for one more slot.
  void ReserveSlot();
  uint8_t CalcLead(size_t n) const;
  uint8_t CalcTrail(size_t n, uint8_t lead) const;
  void RecountSlot(size_t n);
  // The counts of the 0-based slots [from, to) of a branch, summed.
  uint32_t SumCounts(size_t from, size_t to) const;
  size_t UsableSize() const { return PageSize_ - IndexPageHeaderSize; }

  uint32_t PageSize_ = 0;
  TPageParams Params_;
  uint8_t Kind_ = 0;
  uint16_t KeyCount_ = 0;
  uint32_t PriorPage_ = 0;
  uint32_t NextPage_ = 0;
  uint32_t UsedBytes_ = 0;
  std::vector<uint8_t, TBlockArrayAllocator<uint8_t>> Slots_;
  std::vector<uint8_t> Raw_;
  // The sum of a branch's slot counts once worked out: kept by SetSlotCount,
  // forgotten by every other change of the slots or the kind. Derived from
  // the slots, so it plays no part in comparing pages.
  struct TTotal {
    uint32_t Sum = 0;
    bool Known = false;
    bool operator==(const TTotal&) const { return true; }
  };
  mutable TTotal Total_;
};

}  // namespace tolvan
