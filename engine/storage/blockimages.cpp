#include "engine/storage/blockimages.h"

#include <algorithm>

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
  if (block == 0 || Index_.empty()) return nullptr;
  const uint32_t number = (block - 1) / PerChunk_;
  const auto found = Index_.find(number);
  if (found == Index_.end()) return nullptr;
  const uint32_t within = (block - 1) % PerChunk_;
  if (within >= Chunks_[found->second].Blocks) return nullptr;
  return Memory_.get() + size_t{found->second} * ChunkBytes() + size_t{within} * BlockSize_;
}

uint8_t* TBlockImages::Prepare(uint32_t block) {
  if (!Memory_) {
    Memory_ = std::make_unique_for_overwrite<uint8_t[]>(size_t{MaxChunks_} * ChunkBytes());
    Chunks_.assign(MaxChunks_, TChunk{});
    Index_.reserve(MaxChunks_);
  }
  DropChunk((block - 1) / PerChunk_);
  const uint32_t slot = Hand_;
  Hand_ = (Hand_ + 1) % MaxChunks_;
  if (Chunks_[slot].Blocks > 0) DropChunk(Chunks_[slot].Number);
  return Memory_.get() + size_t{slot} * ChunkBytes();
}

void TBlockImages::Commit(uint32_t block, uint32_t blocksRead) {
  if (blocksRead == 0) return;
  const uint32_t slot = (Hand_ + MaxChunks_ - 1) % MaxChunks_;
  const uint32_t number = (block - 1) / PerChunk_;
  Chunks_[slot] = {number, std::min(blocksRead, PerChunk_)};
  Index_[number] = slot;
}

void TBlockImages::DropChunk(uint32_t number) {
  const auto found = Index_.find(number);
  if (found == Index_.end()) return;
  Chunks_[found->second] = TChunk{};
  Index_.erase(found);
}

void TBlockImages::Drop(int64_t offset, int64_t count) {
  if (Index_.empty() || count == 0) return;
  const int64_t chunkBytes = ChunkBytes();
  const int64_t first = std::max<int64_t>(0, offset) / chunkBytes;
  const int64_t last = count < 0 ? INT64_MAX : (offset + count - 1) / chunkBytes;
  if (last - first >= static_cast<int64_t>(Index_.size())) {
    std::vector<uint32_t> gone;
    for (const auto& [number, slot] : Index_) {
      if (number >= first && number <= last) gone.push_back(number);
    }
    for (uint32_t number : gone) DropChunk(number);
    return;
  }
  for (int64_t number = first; number <= last; ++number) {
    DropChunk(static_cast<uint32_t>(number));
  }
}

void TBlockImages::Clear() {
  if (Index_.empty()) return;
  Index_.clear();
  std::fill(Chunks_.begin(), Chunks_.end(), TChunk{});
}

void TBlockImages::Release() {
  Index_ = {};
  Chunks_ = {};
  Memory_.reset();
  Hand_ = 0;
}

}  // namespace tolvan
