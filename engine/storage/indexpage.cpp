// Index page contents and their packing on disk.
#include "engine/storage/indexpage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/base/byteutils.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

namespace {

// Leading bytes two keys of `keySize` bytes share (at most 254). On a
// little-endian host whole words are compared: the first byte two unequal
// words differ in is the lowest set byte of their exclusive or. Two slots
// of a page (`InSlots`) each hold at least 8 bytes past the key (link,
// count, lead and trail), so the bytes after the key's last whole word are
// read as one word too, those past the key masked off; keys from elsewhere
// (a caller's array, whose last key may end the array) finish byte by byte.
template <bool InSlots = true>
uint8_t SharedLead(const uint8_t* a, const uint8_t* b, size_t keySize) {
  if constexpr (std::endian::native != std::endian::little)
    return CommonPrefixLength({a, keySize}, {b, keySize}, keySize);
  const size_t limit = std::min<size_t>(keySize, 254);
  size_t i = 0;
  for (; i + 8 <= limit; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return static_cast<uint8_t>(i + std::countr_zero(x ^ y) / 8);
  }
  if constexpr (!InSlots) {
    while (i < limit && a[i] == b[i]) ++i;
    return static_cast<uint8_t>(i);
  }
  if (i == limit) return static_cast<uint8_t>(i);
  uint64_t x, y;
  std::memcpy(&x, a + i, 8);
  std::memcpy(&y, b + i, 8);
  const uint64_t differ = (x ^ y) & ((uint64_t{1} << ((limit - i) * 8)) - 1);
  return static_cast<uint8_t>(differ == 0 ? limit : i + std::countr_zero(differ) / 8);
}

// Zero bytes at the end of a key behind its first `lead` bytes (at most
// 254); in a non-unique index the 4-byte record-ID suffix is never cut.
uint8_t KeyTrail(const uint8_t* key, const TPageParams& params, uint8_t lead) {
  const size_t ks = params.KeySize;
  if (!params.Unique && ks < lead + 5u) return 0;
  // Most keys end in a byte that is not zero: nothing to count.
  const size_t end = params.Unique ? ks : ks - 4;
  if (end == 0 || key[end - 1] != 0) return 0;
  return TrailingZeroCount({key, end}, end - lead);
}

// Stored size of a leaf slot of compression `mode` with these counts.
size_t LeafSlotSize(uint8_t mode, size_t ks, uint8_t lead, uint8_t trail) {
  switch (mode) {
    case 1: return ks - lead + 5;
    case 2: return ks - trail + 5;
    case 3: return ks - lead - trail + 6;
    default: return ks + 4;
  }
}

// Copies a key of `ks` bytes; one of 8 to 16 bytes as two words that may
// overlap, which for so few bytes costs less than the library's copy.
void CopyKey(uint8_t* to, const uint8_t* from, size_t ks) {
  if (ks < 8 || ks > 16) {
    std::memcpy(to, from, ks);
    return;
  }
  uint64_t head, tail;
  std::memcpy(&head, from, 8);
  std::memcpy(&tail, from + ks - 8, 8);
  std::memcpy(to, &head, 8);
  std::memcpy(to + ks - 8, &tail, 8);
}

}  // namespace

void TPageContent::Clear(const TPageParams& params) {
  Params_ = params;
  Kind_ = 0;
  KeyCount_ = 0;
  PriorPage_ = 0;
  NextPage_ = 0;
  UsedBytes_ = 0;
  Slots_.clear();
  Raw_.clear();
  Total_.Known = false;
}

bool TPageContent::SetPageKind(uint8_t kind) {
  if (Kind_ == kind) return false;
  Kind_ = kind;
  Total_.Known = false;
  return true;
}

bool TPageContent::SetKeyCount(uint16_t count) {
  Slots_.resize(static_cast<size_t>(count) * Stride());
  Total_.Known = false;
  if (KeyCount_ == count) return false;
  KeyCount_ = count;
  return true;
}

bool TPageContent::SetPriorPage(uint32_t page) {
  if (PriorPage_ == page) return false;
  PriorPage_ = page;
  return true;
}

bool TPageContent::SetNextPage(uint32_t page) {
  if (NextPage_ == page) return false;
  NextPage_ = page;
  return true;
}

// Slot numbers come from the B-tree code, never from disk; an out-of-range one
// is a programming fault, so CheckSlot stops it instead of corrupting memory.
void TPageContent::RaiseSlotOutOfRange() {
  throw std::out_of_range("index page slot out of range");
}

void TPageContent::SetSlotKey(size_t n, const uint8_t* key) {
  CheckSlot(n);
  std::memcpy(SlotAt(n), key, Params_.KeySize);
}

bool TPageContent::SetSlotLink(size_t n, uint32_t link) {
  CheckSlot(n);
  uint8_t* p = SlotAt(n) + Params_.KeySize;
  if (GetLE32(p) == link) return false;
  PutLE32(p, link);
  return true;
}

uint32_t TPageContent::GetSlotCount(size_t n) const {
  if (IsLeaf()) return 1;
  if (KeyCount_ == 0) return 0;
  CheckSlot(n);
  return GetLE32(SlotAt(n) + Params_.KeySize + 4);
}

bool TPageContent::SetSlotCount(size_t n, uint32_t count) {
  if (IsLeaf() || Params_.NoCounts || KeyCount_ == 0) return false;
  CheckSlot(n);
  uint8_t* p = SlotAt(n) + Params_.KeySize + 4;
  const uint32_t old = GetLE32(p);
  if (old == count) return false;
  PutLE32(p, count);
  // The sum wraps as the stored counts do, so the difference keeps it exact.
  if (Total_.Known) Total_.Sum += count - old;
  return true;
}

bool TPageContent::IncSlotCount(size_t n) {
  if (IsLeaf() || Params_.NoCounts || KeyCount_ == 0) return false;
  return SetSlotCount(n, GetSlotCount(n) + 1u);
}

bool TPageContent::DecSlotCount(size_t n) {
  if (IsLeaf() || Params_.NoCounts || KeyCount_ == 0) return false;
  return SetSlotCount(n, GetSlotCount(n) - 1u);
}

uint32_t TPageContent::GetTotalCount() const {
  if (!IsBranch()) return KeyCount_;
  if (!Total_.Known) {
    Total_.Sum = SumCounts(0, KeyCount_);
    Total_.Known = true;
  }
  return Total_.Sum;
}

uint32_t TPageContent::SumCounts(size_t from, size_t to) const {
  // Straight from the slots: the count of each sits 4 bytes after its key.
  const size_t stride = Stride();
  const uint8_t* count = Slots_.data() + from * stride + Params_.KeySize + 4;
  uint32_t sum = 0;
  for (size_t i = from; i < to; ++i, count += stride) sum += GetLE32(count);
  return sum;
}

uint32_t TPageContent::GetCountBefore(size_t n) const {
  if (!IsBranch()) return n > 0 ? static_cast<uint32_t>(n - 1) : 0;
  size_t last = std::min<size_t>(n > 0 ? n - 1 : 0, KeyCount_);
  if (last == 0) return 0;
  // Past the middle the counts from the slot on come off the page's total
  // (worked out once per page): at most half the slots are summed. The sums
  // wrap as the stored counts do, so the difference is the same number.
  if (last > KeyCount_ / 2) return GetTotalCount() - SumCounts(last, KeyCount_);
  return SumCounts(0, last);
}

uint32_t TPageContent::GetCountBefore(size_t n, size_t known, uint32_t count) const {
  if (!IsBranch() || n < 1 || n > KeyCount_ || known < 1 || known > KeyCount_) {
    return GetCountBefore(n);
  }
  const size_t distance = n > known ? n - known : known - n;
  if (distance > std::min<size_t>(n, KeyCount_ - n)) return GetCountBefore(n);
  // The sums wrap as the stored counts do: the difference is exact.
  return n >= known ? count + SumCounts(known - 1, n - 1) : count - SumCounts(n - 1, known - 1);
}

void TPageContent::ReserveSlot() {
  const size_t stride = Stride();
  if (Slots_.size() + stride <= Slots_.capacity()) return;
  // Room for a full page and the one slot it overflows by, taken once
  // (a page read from disk holds only its own slots); a compressed leaf,
  // which may hold more, grows by doubling beyond that.
  size_t room = std::max<size_t>(GetMaxKeyCount(), 2u * KeyCount_) + 1;
  Slots_.reserve(room * stride);
}

void TPageContent::InsertSlot(size_t& position, const uint8_t* key) {
  if (position > KeyCount_) throw std::out_of_range("index page slot out of range");
  size_t stride = Stride();
  ReserveSlot();
  Slots_.insert(Slots_.begin() + static_cast<ptrdiff_t>(position * stride), stride, 0);
  std::memcpy(Slots_.data() + position * stride, key, Params_.KeySize);
  ++KeyCount_;
  ++position;
}

void TPageContent::DeleteSlot(size_t& n) {
  CheckSlot(n);
  size_t stride = Stride();
  auto first = Slots_.begin() + static_cast<ptrdiff_t>((n - 1) * stride);
  Slots_.erase(first, first + static_cast<ptrdiff_t>(stride));
  Total_.Known = false;
  --KeyCount_;
  if (n > KeyCount_) n = KeyCount_;
}

bool TPageContent::AppendSlot(const uint8_t* key, uint32_t link, uint32_t count) {
  const size_t ks = Params_.KeySize;
  const size_t stride = Stride();
  const size_t n = size_t{KeyCount_} + 1;
  // A compressed leaf's new last slot takes counts from its key and the
  // slot before it alone (no slot follows it). They are counted with the
  // key in its slot; a key that does not fit takes the slot away again,
  // leaving the page as it was.
  const bool compressed = IsCompressedLeaf();
  if (!compressed && n > GetMaxKeyCount()) return false;
  if (Slots_.size() + stride > Slots_.capacity()) ReserveSlot();
  // The new slot comes zeroed: a leaf's count and the counts of an
  // uncompressed page stay 0, as after InsertSlot.
  const size_t size = Slots_.size();
  Slots_.resize(size + stride);
  uint8_t* slot = SlotAt(n);
  std::memcpy(slot, key, ks);
  uint8_t lead = 0, trail = 0;
  uint32_t used = 0;
  if (compressed) {
    const uint8_t mode = Params_.Compression;
    if ((mode == 1 || mode == 3) && n > 1) lead = SharedLead(SlotAt(n - 1), slot, ks);
    if (mode == 2 || mode == 3) trail = KeyTrail(slot, Params_, lead);
    used = UsedBytes_ + static_cast<uint32_t>(LeafSlotSize(mode, ks, lead, trail));
    if (used > UsableSize()) {
      Slots_.resize(size);
      return false;
    }
  }
  PutLE32(slot + ks, link);
  if (compressed) {
    slot[ks + 8] = lead;
    slot[ks + 9] = trail;
  } else if (IsBranch() && !Params_.NoCounts) {
    PutLE32(slot + ks + 4, count);
    if (Total_.Known) Total_.Sum += count;
  }
  UsedBytes_ = used;
  KeyCount_ = static_cast<uint16_t>(n);
  return true;
}

size_t TPageContent::AppendLeafSlots(const uint8_t* keys, const uint32_t* links,
                                     const uint32_t* order, size_t count) {
  const size_t ks = Params_.KeySize;
  const auto at = [order](size_t j) { return order ? size_t{order[j]} : j; };
  // A branch, and a few keys, go one at a time: for a one-row result the
  // batch's setup would cost more than it saves.
  if (!IsLeaf() || count < 8) {
    size_t j = 0;
    while (j < count && AppendSlot(keys + at(j) * ks, links[at(j)], 1)) ++j;
    return j;
  }
  // The checks and counts of AppendSlot, a batch of keys at a time: first
  // how many of the batch fit and their lead and trail counts, each key
  // against the one before it, then the batch's slots are zeroed at once
  // (a leaf slot keeps its count bytes 0) and filled.
  const size_t stride = Stride();
  const uint8_t mode = Params_.Compression;
  const bool leads = mode == 1 || mode == 3, trails = mode == 2 || mode == 3;
  const size_t usable = UsableSize();
  const size_t maxCount = std::min<size_t>(mode == 0 ? GetMaxKeyCount() : SIZE_MAX, UINT16_MAX);
  const size_t first = KeyCount_;
  size_t n = first;
  size_t used = UsedBytes_;
  constexpr size_t kBatch = 256;
  // Written for a batch's keys before they are read.
  std::array<uint8_t, kBatch> lead, trail;
  for (size_t j = 0; j < count && n < maxCount;) {
    const size_t batch = std::min({kBatch, count - j, maxCount - n});
    size_t fit = 0;
    const uint8_t* prior = n > 0 ? SlotAt(n) : nullptr;
    for (; fit < batch; ++fit) {
      const uint8_t* key = keys + at(j + fit) * ks;
      uint8_t l = 0, t = 0;
      if (mode != 0) {
        if (leads && prior) l = SharedLead<false>(prior, key, ks);
        if (trails) t = KeyTrail(key, Params_, l);
        const size_t size = used + LeafSlotSize(mode, ks, l, t);
        if (size > usable) break;
        used = size;
      }
      lead[fit] = l;
      trail[fit] = t;
      prior = key;
    }
    if (fit == 0) break;
    if (Slots_.size() + stride > Slots_.capacity()) ReserveSlot();
    Slots_.resize((n + fit) * stride);
    for (size_t f = 0; f < fit; ++f) {
      const size_t o = at(j + f);
      uint8_t* slot = SlotAt(n + 1 + f);
      CopyKey(slot, keys + o * ks, ks);
      PutLE32(slot + ks, links[o]);
      slot[ks + 8] = lead[f];
      slot[ks + 9] = trail[f];
    }
    n += fit;
    j += fit;
    if (fit < batch) break;
  }
  if (n == first) return 0;
  UsedBytes_ = mode == 0 ? 0 : static_cast<uint32_t>(used);
  KeyCount_ = static_cast<uint16_t>(n);
  return n - first;
}

size_t TPageContent::GetMaxKeyCount() const {
  size_t per = Params_.KeySize + ((IsBranch() && !Params_.NoCounts) ? 8u : 4u);
  return UsableSize() / per;
}

bool TPageContent::IsOverflow() const {
  if (IsCompressedLeaf()) return UsedBytes_ > UsableSize();
  return KeyCount_ > GetMaxKeyCount();
}

uint8_t TPageContent::CalcLead(size_t n) const {
  if (n <= 1) return 0;
  return SharedLead(SlotAt(n - 1), SlotAt(n), Params_.KeySize);
}

uint8_t TPageContent::CalcTrail(size_t n, uint8_t lead) const {
  return KeyTrail(SlotAt(n), Params_, lead);
}

void TPageContent::RecountSlot(size_t n) {
  uint8_t lead = 0, trail = 0;
  uint8_t mode = Params_.Compression;
  if (mode == 1 || mode == 3) lead = CalcLead(n);
  if (mode == 2 || mode == 3) trail = CalcTrail(n, lead);
  SlotAt(n)[Params_.KeySize + 8] = lead;
  SlotAt(n)[Params_.KeySize + 9] = trail;
}

size_t TPageContent::StoredSlotSize(size_t n) const {
  size_t ks = Params_.KeySize;
  if (IsBranch()) return ks + (Params_.NoCounts ? 4 : 8);
  const uint8_t mode = IsLeaf() ? Params_.Compression : 0;
  if (mode < 1 || mode > 3) return ks + 4;
  return LeafSlotSize(mode, ks, GetLeadCount(n), GetTrailCount(n));
}

void TPageContent::UpdateCompression(size_t n, bool inserted) {
  if (!IsCompressedLeaf()) {
    UsedBytes_ = 0;
    return;
  }
  CheckSlot(n);
  int64_t used = UsedBytes_;
  bool leads = Params_.Compression != 2;
  if (inserted) {
    RecountSlot(n);
    used += static_cast<int64_t>(StoredSlotSize(n));
    if (leads && n < KeyCount_) {
      used -= static_cast<int64_t>(StoredSlotSize(n + 1));
      RecountSlot(n + 1);
      used += static_cast<int64_t>(StoredSlotSize(n + 1));
    }
  } else {
    used -= static_cast<int64_t>(StoredSlotSize(n));
    if (leads && n < KeyCount_) {
      used -= static_cast<int64_t>(StoredSlotSize(n + 1));
      uint8_t* next = SlotAt(n + 1);
      uint8_t lead = n == 1 ? 0 : SharedLead(SlotAt(n - 1), next, Params_.KeySize);
      next[Params_.KeySize + 8] = lead;
      if (Params_.Compression == 3) next[Params_.KeySize + 9] = CalcTrail(n + 1, lead);
      used += static_cast<int64_t>(StoredSlotSize(n + 1));
    }
  }
  UsedBytes_ = static_cast<uint32_t>(std::max<int64_t>(used, 0));
}

void TPageContent::RecalcUsedBytes() {
  if (!IsCompressedLeaf()) {
    UsedBytes_ = 0;
    return;
  }
  size_t used = 0;
  for (size_t i = 1; i <= KeyCount_; ++i) used += StoredSlotSize(i);
  UsedBytes_ = static_cast<uint32_t>(used);
}

void TPageContent::SetFullSize() { Raw_.assign(UsableSize(), 0); }

bool TPageContent::Unpack(const uint8_t* image) {
  if (PageSize_ <= IndexPageHeaderSize) return false;
  Kind_ = image[0];
  KeyCount_ = GetLE16(image + 1);
  PriorPage_ = GetLE32(image + 3);
  NextPage_ = GetLE32(image + 7);
  UsedBytes_ = 0;
  Slots_.clear();
  Raw_.clear();
  Total_.Known = false;
  if (Kind_ > PAGE_RAW) return false;
  const uint8_t* body = image + IndexPageHeaderSize;
  size_t usable = UsableSize();
  if (Kind_ == PAGE_RAW) {
    // A raw page holds no key slots; one that claims keys is damaged, and
    // taking its count would let slot reads run past the empty slot array.
    if (KeyCount_ != 0) return false;
    Raw_.assign(body, body + usable);
    return true;
  }
  if (KeyCount_ == 0) return true;
  size_t ks = Params_.KeySize;
  if (ks == 0 || ks > MaxKeyBufferSize) return false;
  // Every stored slot takes at least 5 bytes, so this bounds the allocation
  // before any slot is looked at.
  if (KeyCount_ > usable / 5) return false;
  bool compressed = IsCompressedLeaf();
  if (!compressed && KeyCount_ > GetMaxKeyCount()) return false;
  Slots_.assign(static_cast<size_t>(KeyCount_) * Stride(), 0);

  size_t pos = 0;
  for (size_t n = 1; n <= KeyCount_; ++n) {
    uint8_t* slot = SlotAt(n);
    if (!compressed) {
      size_t size = StoredSlotSize(n);
      if (pos + size > usable) return false;
      std::memcpy(slot, body + pos, size);
      pos += size;
      continue;
    }
    uint8_t mode = Params_.Compression;
    size_t lead = 0, trail = 0;
    if (mode == 1 || mode == 3) {
      if (pos >= usable) return false;
      lead = n == 1 ? 0 : body[pos];
      ++pos;
    }
    if (mode == 2 || mode == 3) {
      if (pos >= usable) return false;
      trail = body[pos];
      ++pos;
    }
    if (lead > ks || lead > 254) return false;
    bool suffix = !Params_.Unique && ks >= lead + 5;
    if (!Params_.Unique && !suffix && trail != 0) return false;
    if (lead + trail + (suffix ? 4 : 0) > ks) return false;
    size_t middle = ks - lead - trail - (suffix ? 4 : 0);
    size_t tail = suffix ? 4 : 0;
    if (pos + middle + tail + 4 > usable) return false;
    if (lead > 0) std::memcpy(slot, SlotAt(n - 1), lead);
    std::memcpy(slot + lead, body + pos, middle);
    pos += middle;
    if (tail) {
      std::memcpy(slot + ks - 4, body + pos, 4);
      pos += 4;
    }
    std::memcpy(slot + ks, body + pos, 4);
    pos += 4;
    slot[ks + 8] = static_cast<uint8_t>(lead);
    slot[ks + 9] = static_cast<uint8_t>(trail);
  }
  if (compressed) UsedBytes_ = static_cast<uint32_t>(pos);
  return true;
}

bool TPageContent::Pack(uint8_t* image) const {
  if (PageSize_ <= IndexPageHeaderSize) return false;
  std::memset(image, 0, PageSize_);
  image[0] = Kind_;
  PutLE16(image + 1, KeyCount_);
  PutLE32(image + 3, PriorPage_);
  PutLE32(image + 7, NextPage_);
  uint8_t* body = image + IndexPageHeaderSize;
  size_t usable = UsableSize();
  if (Kind_ == PAGE_RAW) {
    if (!Raw_.empty()) std::memcpy(body, Raw_.data(), std::min(usable, Raw_.size()));
    return true;
  }
  size_t ks = Params_.KeySize;
  bool compressed = IsCompressedLeaf();
  uint8_t mode = Params_.Compression;
  size_t pos = 0;
  for (size_t n = 1; n <= KeyCount_; ++n) {
    const uint8_t* slot = SlotAt(n);
    if (!compressed) {
      size_t size = StoredSlotSize(n);
      if (pos + size > usable) return false;
      std::memcpy(body + pos, slot, size);
      pos += size;
      continue;
    }
    // Counts are worked out afresh from the keys, so the image is sound even when
    // a caller changed keys without keeping the counts.
    size_t lead = (mode == 1 || mode == 3) ? CalcLead(n) : 0;
    size_t trail = (mode == 2 || mode == 3) ? CalcTrail(n, static_cast<uint8_t>(lead)) : 0;
    bool suffix = !Params_.Unique && ks >= lead + 5;
    size_t middle = ks - lead - trail - (suffix ? 4 : 0);
    size_t size = (mode == 3 ? 2 : 1) + middle + (suffix ? 4 : 0) + 4;
    if (pos + size > usable) return false;
    if (mode == 1 || mode == 3) body[pos++] = static_cast<uint8_t>(lead);
    if (mode == 2 || mode == 3) body[pos++] = static_cast<uint8_t>(trail);
    std::memcpy(body + pos, slot + lead, middle);
    pos += middle;
    if (suffix) {
      std::memcpy(body + pos, slot + ks - 4, 4);
      pos += 4;
    }
    std::memcpy(body + pos, slot + ks, 4);
    pos += 4;
  }
  PutLE16(image + 11, compressed ? static_cast<uint16_t>(pos) : 0);
  return true;
}

}  // namespace tolvan
