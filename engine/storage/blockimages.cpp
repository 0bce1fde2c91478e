#include "engine/storage/blockimages.h"

#include <algorithm>
#include <bit>

namespace tolvan {

void TBlockImages::Configure(uint32_t blockSize, uint64_t memoryBytes) {
  Release();
  BlockSize_ = blockSize;
  PerChunk_ = blockSize == 0 ? 1 : std::max<uint32_t>(1, kChunkBytes / blockSize);
  const uint64_t chunkBytes = uint64_t{PerChunk_} * blockSize;
  const uint64_t chunks = chunkBytes == 0 ? 0 : memoryBytes / chunkBytes;
  MaxChunks_ = chunks < 2 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(chunks, 1u << 24));
}

const uint8_t* TBlockImages::Find(uint32_t block) const {
  if (block == 0) return nullptr;
  const TEntry* entry = Lookup((block - 1) / PerChunk_);
  if (!entry) return nullptr;
  const uint32_t within = (block - 1) % PerChunk_;
  if (within >= Chunks_[entry->Slot].Blocks) return nullptr;
  return Memory_.get() + size_t{entry->Slot} * ChunkBytes() + size_t{within} * BlockSize_;
}

uint8_t* TBlockImages::Prepare(uint32_t block) {
  if (!Memory_) {
    const size_t entries = std::bit_ceil(size_t{MaxChunks_} * 2);
    std::vector<TEntry> index(entries);
    std::vector<TChunk> chunks(MaxChunks_);
    Memory_ = std::make_unique_for_overwrite<uint8_t[]>(size_t{MaxChunks_} * ChunkBytes());
    Chunks_.swap(chunks);
    Index_.swap(index);
    Mask_ = entries - 1;
    Shift_ = 64 - static_cast<unsigned>(std::countr_zero(entries));
  }
  DropChunk((block - 1) / PerChunk_);
  const uint32_t slot = Hand_;
  Hand_ = (Hand_ + 1) % MaxChunks_;
  Used_ = std::max(Used_, slot + 1);
  if (Chunks_[slot].Blocks > 0) DropChunk(Chunks_[slot].Number);
  return Memory_.get() + size_t{slot} * ChunkBytes();
}

void TBlockImages::Commit(uint32_t block, uint32_t blocksRead) {
  if (blocksRead == 0) return;
  const uint32_t slot = (Hand_ + MaxChunks_ - 1) % MaxChunks_;
  const uint32_t number = (block - 1) / PerChunk_;
  Chunks_[slot] = {number, std::min(blocksRead, PerChunk_)};
  Enter(number, slot);
}

void TBlockImages::Enter(uint32_t number, uint32_t slot) {
  size_t i = Home(number);
  while (Index_[i].Slot != kNoSlot && Index_[i].Number != number) i = (i + 1) & Mask_;
  if (Index_[i].Slot == kNoSlot) ++Held_;
  Index_[i] = {number, slot};
}

void TBlockImages::DropChunk(uint32_t number) {
  const TEntry* entry = Lookup(number);
  if (!entry) return;
  size_t hole = static_cast<size_t>(entry - Index_.data());
  Chunks_[Index_[hole].Slot] = TChunk{};
  Index_[hole] = TEntry{};
  --Held_;
  // Backward shift: every later entry of the probe sequence that may stand
  // in the freed entry moves into it, so that no search stops short at it.
  for (size_t j = (hole + 1) & Mask_; Index_[j].Slot != kNoSlot; j = (j + 1) & Mask_) {
    const size_t home = Home(Index_[j].Number);
    if (((j - home) & Mask_) >= ((j - hole) & Mask_)) {
      Index_[hole] = Index_[j];
      Index_[j] = TEntry{};
      hole = j;
    }
  }
}

void TBlockImages::Drop(int64_t offset, int64_t count) {
  if (Held_ == 0 || count == 0) return;
  const int64_t chunkBytes = ChunkBytes();
  const int64_t first = std::max<int64_t>(0, offset) / chunkBytes;
  const int64_t last = count < 0 ? INT64_MAX : (offset + count - 1) / chunkBytes;
  // A range wider than the slots ever used is cheaper to meet by walking
  // those slots than by looking up each chunk number of the range.
  if (last - first >= static_cast<int64_t>(Used_)) {
    for (uint32_t slot = 0; slot < Used_ && Held_ > 0; ++slot) {
      const TChunk chunk = Chunks_[slot];
      if (chunk.Blocks > 0 && chunk.Number >= first && chunk.Number <= last) {
        DropChunk(chunk.Number);
      }
    }
    return;
  }
  for (int64_t number = first; number <= last && Held_ > 0; ++number) {
    DropChunk(static_cast<uint32_t>(number));
  }
}

void TBlockImages::Clear() {
  if (Held_ == 0) return;
  std::fill(Index_.begin(), Index_.end(), TEntry{});
  std::fill(Chunks_.begin(), Chunks_.end(), TChunk{});
  Held_ = 0;
}

void TBlockImages::Release() {
  Index_ = {};
  Chunks_ = {};
  Memory_.reset();
  Mask_ = 0;
  Shift_ = 64;
  Held_ = 0;
  Used_ = 0;
  Hand_ = 0;
}

}  // namespace tolvan
