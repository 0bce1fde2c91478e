/*
 * Keeps block images in equal slots of one memory area, with a hash index from chunk number to
 * slot. Configure fixes the layout and the first Prepare takes the memory. A miss then goes
 * through Prepare, a read into the room it returns, and Commit, which must come before another
 * Prepare because it finds its slot from the reuse hand. Slots are reused in turn, passing over
 * those with dirty blocks. Dirty and ahead bits go with counts per slot, and a count of zero lets
 * the code skip the bits.
 */
#include "engine/storage/blockimages.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tolvan {

// Old chunks go first, since their layout depends on the block size. With 512-byte blocks and 1
// MiB, a chunk has 8 blocks and there are 256 chunks; a block of 65536 bytes gets a chunk of its
// own. A block size of 0 leaves the images off.
void TBlockImages::Configure(uint32_t blockSize, uint64_t memoryBytes) {
  Release();
  BlockSize_ = blockSize;
  PerChunk_ = blockSize == 0 ? 1 : std::max<uint32_t>(1, kChunkBytes / blockSize);
  const uint64_t chunkBytes = uint64_t{PerChunk_} * blockSize;
  const uint64_t chunks = chunkBytes == 0 ? 0 : memoryBytes / chunkBytes;
  MaxChunks_ = chunks < 2 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(chunks, 1u << 24));
  WordsPerSlot_ = (PerChunk_ + 63) / 64;
}

// The pointer leads into the slot itself, so the bytes may change with a later Store, Prepare or
// Release.
const uint8_t* TBlockImages::Find(uint32_t block) const {
  const std::optional<TPlace> place = Place(block);
  if (!place) return nullptr;
  return Memory_.get() + size_t{place->Slot} * ChunkBytes() + size_t{place->Within} * BlockSize_;
}

uint8_t* TBlockImages::Prepare(uint32_t block) {
  // Everything that can throw runs before the members change, with the image memory last, so a
  // failed allocation leaves the object without memory and the next call tries again.
  if (!Memory_) {
    // A power of two lets the mask wrap positions: 300 chunks give 1024 entries, mask 1023 and
    // shift 54, which keeps the top 10 bits of the hash product.
    const size_t entries = std::bit_ceil(size_t{MaxChunks_} * 2);
    std::vector<TEntry> index(entries);
    std::vector<TChunk> chunks(MaxChunks_);
    std::vector<uint64_t> dirtyBits(size_t{MaxChunks_} * WordsPerSlot_);
    std::vector<uint32_t> slotDirty(MaxChunks_);
    std::vector<uint64_t> aheadBits(dirtyBits.size());
    std::vector<uint32_t> slotAhead(MaxChunks_);
    Memory_ = std::make_unique_for_overwrite<uint8_t[]>(size_t{MaxChunks_} * ChunkBytes());
    Chunks_.swap(chunks);
    Index_.swap(index);
    DirtyBits_.swap(dirtyBits);
    SlotDirty_.swap(slotDirty);
    AheadBits_.swap(aheadBits);
    SlotAhead_.swap(slotAhead);
    Mask_ = entries - 1;
    Shift_ = 64 - static_cast<unsigned>(std::countr_zero(entries));
  }
  const uint32_t number = (block - 1) / PerChunk_;
  // A chunk ahead of the disk is not read again, and no slot of such a
  // chunk is reused.
  if (const TEntry* held = Lookup(number); held && SlotDirty_[held->Slot] > 0) return nullptr;
  // This also guarantees that the search below ends, as it stops only at a slot without dirty
  // blocks. With the images off it is 0 >= 0 and answers null.
  if (DirtySlots_ >= MaxChunks_) return nullptr;
  // The chunk may be held clean and is about to be read into another slot; dropping it keeps one
  // entry per number.
  DropChunk(number);
  while (SlotDirty_[Hand_] > 0) Hand_ = (Hand_ + 1) % MaxChunks_;
  const uint32_t slot = Hand_;
  Hand_ = (Hand_ + 1) % MaxChunks_;
  Used_ = std::max(Used_, slot + 1);
  // The slot has no dirty blocks, so no parked one is lost. If no Commit follows, the slot just
  // stays free.
  if (Chunks_[slot].Blocks > 0) DropChunk(Chunks_[slot].Number);
  return Memory_.get() + size_t{slot} * ChunkBytes();
}

void TBlockImages::Commit(uint32_t block, uint32_t blocksRead) {
  if (blocksRead == 0) return;
  // The slot Prepare gave out is one behind the hand: with 4 slots and the hand at 0, (0 + 3) % 4
  // = 3.
  const uint32_t slot = (Hand_ + MaxChunks_ - 1) % MaxChunks_;
  const uint32_t number = (block - 1) / PerChunk_;
  Chunks_[slot] = {number, std::min(blocksRead, PerChunk_)};
  Enter(number, slot);
}

// Probes to a free entry or the number's own. The index is at most half full, so the search ends.
void TBlockImages::Enter(uint32_t number, uint32_t slot) {
  size_t i = Home(number);
  while (Index_[i].Slot != kNoSlot && Index_[i].Number != number) i = (i + 1) & Mask_;
  if (Index_[i].Slot == kNoSlot) ++Held_;
  Index_[i] = {number, slot};
}

void TBlockImages::DropChunk(uint32_t number) {
  const TEntry* entry = Lookup(number);
  if (!entry) return;
  // Kept as a position, because later entries may move into it below.
  size_t hole = static_cast<size_t>(entry - Index_.data());
  const uint32_t slot = Index_[hole].Slot;
  if (SlotDirty_[slot] > 0) {
    std::fill_n(DirtyWords(slot), WordsPerSlot_, 0);
    DirtyTotal_ -= SlotDirty_[slot];
    SlotDirty_[slot] = 0;
    --DirtySlots_;
  }
  if (SlotAhead_[slot] > 0) {
    std::fill_n(AheadWords(slot), WordsPerSlot_, 0);
    SlotAhead_[slot] = 0;
  }
  Chunks_[slot] = TChunk{};
  Index_[hole] = TEntry{};
  --Held_;
  // Backward shift: every later entry of the probe sequence that may stand
  // in the freed entry moves into it, so that no search stops short at it.
  for (size_t j = (hole + 1) & Mask_; Index_[j].Slot != kNoSlot; j = (j + 1) & Mask_) {
    const size_t home = Home(Index_[j].Number);
    // The entry at j may fill the hole if its home is not after the hole on the way to j. With
    // mask 7, hole 3 and j 5, home 3 gives 2 >= 2 and moves; home 4 gives 1 >= 2 and stays, since
    // a search from 4 to 5 never passes 3.
    if (((j - home) & Mask_) >= ((j - hole) & Mask_)) {
      Index_[hole] = Index_[j];
      Index_[j] = TEntry{};
      hole = j;
    }
  }
}

template <typename F>
void TBlockImages::ForEachHeldIn(int64_t first, int64_t last, F visit) const {
  // A range wider than the slots ever used is cheaper to meet by walking
  // those slots than by looking up each chunk number of the range. A visit
  // may drop the chunk it is given, which changes no other slot.
  if (last - first >= static_cast<int64_t>(Used_)) {
    for (uint32_t slot = 0; slot < Used_ && Held_ > 0; ++slot) {
      const TChunk chunk = Chunks_[slot];
      if (chunk.Blocks > 0 && chunk.Number >= first && chunk.Number <= last) visit(chunk.Number);
    }
    return;
  }
  for (int64_t number = first; number <= last && Held_ > 0; ++number) {
    if (Lookup(static_cast<uint32_t>(number))) visit(static_cast<uint32_t>(number));
  }
}

void TBlockImages::Drop(int64_t offset, int64_t count) {
  if (Held_ == 0 || count == 0) return;
  const int64_t chunkBytes = ChunkBytes();
  // Whole chunks go, however little is touched: with 4096-byte chunks, 200 bytes from offset 4000
  // end at 4199 and drop chunks 0 and 1.
  const int64_t first = std::max<int64_t>(0, offset) / chunkBytes;
  const int64_t last = count < 0 ? INT64_MAX : (offset + count - 1) / chunkBytes;
  ForEachHeldIn(first, last, [&](uint32_t number) { DropChunk(number); });
}

void TBlockImages::Store(int64_t offset, const uint8_t* data, int64_t count) {
  if (Held_ == 0 || count <= 0) return;
  const int64_t chunkBytes = ChunkBytes();
  const int64_t end = offset + count;
  const int64_t first = std::max<int64_t>(0, offset) / chunkBytes;
  const int64_t last = (end - 1) / chunkBytes;
  ForEachHeldIn(first, last, [&](uint32_t number) {
    const TEntry* entry = Lookup(number);
    const uint32_t slot = entry->Slot;
    const int64_t base = int64_t{number} * chunkBytes;
    const int64_t from = std::max(offset, base);
    int64_t held = base + int64_t{Chunks_[slot].Blocks} * BlockSize_;
    if (from <= held && end > held && Chunks_[slot].Blocks < PerChunk_) {
      // A short chunk (read where the file then ended) takes the blocks the
      // write carries whole on from its end: they are on disk now. Without
      // them a block appended there could never be parked.
      const int64_t reach = std::min(end, base + chunkBytes);
      // Rounded down to whole blocks: with 512-byte blocks, a chunk at 4096 holding 3 ends at
      // 5632; a write from there to 6700 reaches 2604 bytes in, so it now holds 5.
      Chunks_[slot].Blocks = static_cast<uint32_t>((reach - base) / BlockSize_);
      held = base + int64_t{Chunks_[slot].Blocks} * BlockSize_;
    }
    const int64_t to = std::min(end, held);
    if (from >= to) return;
    // A write of parked images passes the images themselves.
    std::memmove(Memory_.get() + size_t{slot} * ChunkBytes() + (from - base),
                 data + (from - offset), static_cast<size_t>(to - from));
    if (SlotDirty_[slot] == 0 && SlotAhead_[slot] == 0) return;
    // The blocks written whole are the disk's again.
    const int64_t firstWhole = (from - base + BlockSize_ - 1) / BlockSize_;
    // Start rounded up, end rounded down: with 512-byte blocks, a write from byte 100 to 1536 of a
    // chunk cleans places 1 and 2. Place 0 was written only in part and keeps its bits.
    const int64_t endWhole = (to - base) / BlockSize_;
    for (int64_t k = firstWhole; k < endWhole; ++k) {
      SetDirty(static_cast<uint32_t>(base / BlockSize_ + k + 1), false);
      ClearAhead(slot, static_cast<uint32_t>(k));
    }
  });
}

// Acts only when the bit really changes, so marking a block twice cannot upset the counts.
void TBlockImages::SetDirty(uint32_t block, bool dirty) {
  const std::optional<TPlace> place = Place(block);
  if (!place) return;
  const auto [slot, within] = *place;
  uint64_t& word = DirtyWords(slot)[within / 64];
  const uint64_t bit = uint64_t{1} << (within % 64);
  if (((word & bit) != 0) == dirty) return;
  word ^= bit;
  if (dirty) {
    if (SlotDirty_[slot]++ == 0) ++DirtySlots_;
    ++DirtyTotal_;
  } else {
    if (--SlotDirty_[slot] == 0) --DirtySlots_;
    --DirtyTotal_;
  }
}

// Clearing the dirty bit lets the chunk be evicted once no other block in it is dirty, while the
// ahead bit makes HoldsDiskImage answer false.
void TBlockImages::TakeBack(uint32_t block) {
  SetDirty(block, false);
  const std::optional<TPlace> place = Place(block);
  if (!place) return;
  const auto [slot, within] = *place;
  uint64_t& word = AheadWords(slot)[within / 64];
  const uint64_t bit = uint64_t{1} << (within % 64);
  if ((word & bit) != 0) return;
  word |= bit;
  ++SlotAhead_[slot];
}

void TBlockImages::ClearAhead(uint32_t slot, uint32_t within) {
  if (SlotAhead_[slot] == 0) return;
  uint64_t& word = AheadWords(slot)[within / 64];
  const uint64_t bit = uint64_t{1} << (within % 64);
  if ((word & bit) == 0) return;
  word &= ~bit;
  --SlotAhead_[slot];
}

bool TBlockImages::HoldsDiskImage(uint32_t block) const {
  const std::optional<TPlace> place = Place(block);
  if (!place) return false;
  const auto [slot, within] = *place;
  const uint64_t bit = uint64_t{1} << (within % 64);
  return (SlotDirty_[slot] == 0 || (DirtyWords(slot)[within / 64] & bit) == 0) &&
         (SlotAhead_[slot] == 0 || (AheadWords(slot)[within / 64] & bit) == 0);
}

// Needs no check of the blocks held: SetDirty marks held blocks only, and DropChunk clears the
// bits before a slot is reused.
bool TBlockImages::IsDirty(uint32_t block) const {
  if (DirtyTotal_ == 0 || block == 0) return false;
  const TEntry* entry = Lookup((block - 1) / PerChunk_);
  if (!entry || SlotDirty_[entry->Slot] == 0) return false;
  const uint32_t within = (block - 1) % PerChunk_;
  return (DirtyWords(entry->Slot)[within / 64] >> (within % 64) & 1) != 0;
}

bool TBlockImages::AnyDirtyIn(uint32_t first, uint32_t last) const {
  if (DirtyTotal_ == 0 || first == 0 || first > last) return false;
  for (uint32_t number = (first - 1) / PerChunk_; number <= (last - 1) / PerChunk_; ++number) {
    const TEntry* entry = Lookup(number);
    if (!entry || SlotDirty_[entry->Slot] == 0) continue;
    const uint32_t base = number * PerChunk_ + 1;
    // Clipped to this chunk: with 8 blocks a chunk, 6 to 10 is searched as 6 to 8, then 9 to 10.
    for (uint32_t block = std::max(first, base); block <= std::min(last, base + PerChunk_ - 1);
         ++block) {
      if (IsDirty(block)) return true;
    }
  }
  return false;
}

std::vector<uint32_t> TBlockImages::DirtyChunksAhead(uint32_t count) const {
  std::vector<uint32_t> chunks;
  for (uint32_t k = 0; k < MaxChunks_ && chunks.size() < count && DirtyTotal_ > 0; ++k) {
    // With 4 slots and the hand at 2 the order is 2, 3, 0, 1, the order in which Prepare would
    // come to them.
    const uint32_t slot = (Hand_ + k) % MaxChunks_;
    if (slot < SlotDirty_.size() && SlotDirty_[slot] > 0) chunks.push_back(Chunks_[slot].Number);
  }
  return chunks;
}

// Places dirty, clean, dirty, ahead, dirty in chunk 0 give (1, 3) and (5, 1): the clean block is
// bridged, the ahead one splits the run.
std::vector<std::pair<uint32_t, uint32_t>> TBlockImages::DirtyRuns(uint32_t number) const {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  const TEntry* entry = Lookup(number);
  if (!entry || SlotDirty_[entry->Slot] == 0) return runs;
  const uint32_t slot = entry->Slot;
  const uint32_t base = number * PerChunk_ + 1;
  uint32_t start = 0;  // of the open run
  uint32_t end = 0;    // past its last dirty block; 0: no run open
  for (uint32_t k = 0; k < Chunks_[slot].Blocks; ++k) {
    const uint64_t bit = uint64_t{1} << (k % 64);
    // Tested before the ahead bit, as a block taken back and parked again has both and must be
    // written.
    if ((DirtyWords(slot)[k / 64] & bit) != 0) {
      if (end == 0) start = k;
      end = k + 1;
    } else if (end != 0 && (AheadWords(slot)[k / 64] & bit) != 0) {
      // Ahead of the disk and not parked: its image is no block to write.
      runs.emplace_back(base + start, end - start);
      end = 0;
    }
  }
  if (end != 0) runs.emplace_back(base + start, end - start);
  return runs;
}

std::vector<uint32_t> TBlockImages::DirtyBlocks() const {
  std::vector<uint32_t> blocks;
  blocks.reserve(DirtyTotal_);
  for (uint32_t slot = 0; slot < Used_ && blocks.size() < DirtyTotal_; ++slot) {
    if (SlotDirty_[slot] == 0) continue;
    const uint64_t* words = DirtyWords(slot);
    for (uint32_t k = 0; k < PerChunk_; ++k) {
      if (words[k / 64] >> (k % 64) & 1) blocks.push_back(Chunks_[slot].Number * PerChunk_ + k + 1);
    }
  }
  return blocks;
}

// Answers by whole chunks, so the same arguments name the blocks that Drop would lose.
std::vector<uint32_t> TBlockImages::DirtyBlocksIn(int64_t offset, int64_t count) const {
  std::vector<uint32_t> blocks;
  if (DirtyTotal_ == 0 || count == 0) return blocks;
  const int64_t chunkBytes = ChunkBytes();
  const int64_t first = std::max<int64_t>(0, offset) / chunkBytes;
  const int64_t last = count < 0 ? INT64_MAX : (offset + count - 1) / chunkBytes;
  ForEachHeldIn(first, last, [&](uint32_t number) {
    const uint32_t slot = Lookup(number)->Slot;
    if (SlotDirty_[slot] == 0) return;
    for (uint32_t k = 0; k < PerChunk_; ++k) {
      if (DirtyWords(slot)[k / 64] >> (k % 64) & 1) blocks.push_back(number * PerChunk_ + k + 1);
    }
  });
  return blocks;
}

// The memory, index size and hand stay for reuse. With no chunk held nothing needs wiping, since
// DropChunk clears bits and counts as it goes.
void TBlockImages::Clear() {
  if (Held_ == 0) return;
  std::fill(Index_.begin(), Index_.end(), TEntry{});
  std::fill(Chunks_.begin(), Chunks_.end(), TChunk{});
  std::fill(DirtyBits_.begin(), DirtyBits_.end(), 0);
  std::fill(SlotDirty_.begin(), SlotDirty_.end(), 0);
  std::fill(AheadBits_.begin(), AheadBits_.end(), 0);
  std::fill(SlotAhead_.begin(), SlotAhead_.end(), 0);
  Held_ = 0;
  DirtyTotal_ = 0;
  DirtySlots_ = 0;
}

// Block size and chunk limit stay, so the next Prepare takes memory anew; until then Held_ at 0
// keeps Lookup off the empty index.
void TBlockImages::Release() {
  Index_ = {};
  Chunks_ = {};
  Memory_.reset();
  DirtyBits_ = {};
  SlotDirty_ = {};
  AheadBits_ = {};
  SlotAhead_ = {};
  DirtyTotal_ = 0;
  DirtySlots_ = 0;
  Mask_ = 0;
  Shift_ = 64;
  Held_ = 0;
  Used_ = 0;
  Hand_ = 0;
}

}  // namespace tolvan
