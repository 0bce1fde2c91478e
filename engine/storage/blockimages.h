// The second level of a buffered file's cache: on-disk images of its blocks,
// kept in chunks of consecutive blocks (about 4 KiB each) in the memory the
// engine's buffer setting leaves over when the buffer count limit is
// reached first, or the buffers of small blocks take their share of it
// (TBufferedFile::BufferLimit). A block that misses the buffers is copied from here rather
// than read from the file; a chunk is read whole on its first miss. Images
// are the file's bytes as they are on disk: every write through the file
// drops the chunks it touches, and whatever drops the buffers (the files
// changed on disk, a rollback, a close) drops them all.
//
// A held block may also be parked: a changed block whose buffer the cache
// needed is put into its image and marked dirty, so that the image is ahead
// of the disk until a flush writes it. A chunk with a dirty block is never
// evicted nor read again; a write through the file that covers a block
// whole makes its image clean again. A parked block taken back into a
// buffer leaves its image ahead of the disk as well until such a write:
// only images neither parked nor taken back hold the disk's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvan {

class TBlockImages {
 public:
  // Bytes a chunk aims at; a chunk holds at least one block.
  static constexpr uint32_t kChunkBytes = 4096;

  // Sets the block size and the memory for images, dropping every chunk;
  // memory for fewer than two chunks leaves the images off.
  void Configure(uint32_t blockSize, uint64_t memoryBytes);
  bool Enabled() const { return MaxChunks_ > 0; }
  uint32_t BlocksPerChunk() const { return PerChunk_; }

  // The image of `block` (1-based), or null when its chunk is not held or
  // does not reach that far.
  const uint8_t* Find(uint32_t block) const;
  // Room for the chunk of `block`, evicting the oldest chunk without dirty
  // blocks when all are in use: fill `ChunkBytes()` bytes from the chunk's
  // first block on, then Commit with the count of whole blocks read. Null
  // when the chunk is held with dirty blocks, or every slot holds some.
  uint8_t* Prepare(uint32_t block);
  void Commit(uint32_t block, uint32_t blocksRead);
  uint32_t ChunkBytes() const { return PerChunk_ * BlockSize_; }
  uint32_t FirstBlockOfChunk(uint32_t block) const {
    return (block - 1) / PerChunk_ * PerChunk_ + 1;
  }

  // Drops the chunks holding any byte of [offset, offset + count) of the
  // block area (offsets from the first block's start, offset >= 0); count
  // < 0 drops every chunk from offset on. Dirty blocks there are lost.
  void Drop(int64_t offset, int64_t count);
  // After `count` bytes of `data` reached the disk at `offset` of the block
  // area: the held images take the bytes, and the blocks written whole are
  // clean. A chunk held short of its end takes the blocks written whole
  // that follow on from its last one.
  void Store(int64_t offset, const uint8_t* data, int64_t count);

  // ---- Parked blocks --------------------------------------------------------
  // The image of a held block to overwrite, or null.
  uint8_t* Mutable(uint32_t block) { return const_cast<uint8_t*>(Find(block)); }
  // Marks a held block dirty (ahead of the disk) or clean.
  void SetDirty(uint32_t block, bool dirty);
  bool IsDirty(uint32_t block) const;
  uint32_t DirtyCount() const { return DirtyTotal_; }
  // A parked block taken back into a buffer (dirty there): no longer dirty
  // here, but its image stays ahead of the disk until a write reaches it.
  void TakeBack(uint32_t block);
  // Whether the image of `block` is held and holds the disk's bytes: neither
  // parked nor taken back since a write or read of the disk.
  bool HoldsDiskImage(uint32_t block) const;
  // Whether a block of [first, last] is dirty.
  bool AnyDirtyIn(uint32_t first, uint32_t last) const;
  // Whether every slot holds a dirty block: no chunk can be read or taken.
  bool Crowded() const { return MaxChunks_ > 0 && DirtySlots_ >= MaxChunks_; }
  uint32_t SlotCount() const { return MaxChunks_; }
  // The numbers of up to `count` chunks holding dirty blocks, from the
  // slot the next chunk would take on (those held longest, in the main).
  std::vector<uint32_t> DirtyChunksAhead(uint32_t count) const;
  // What a write of held chunk `number` takes to make it clean: runs from a
  // dirty block to a dirty block, with the blocks between that hold the
  // disk's bytes (written again as they are), as (first block, count).
  std::vector<std::pair<uint32_t, uint32_t>> DirtyRuns(uint32_t number) const;
  // The dirty blocks, in no order.
  std::vector<uint32_t> DirtyBlocks() const;
  // The dirty blocks of the chunks holding any byte of [offset, offset +
  // count) of the block area, as Drop counts them.
  std::vector<uint32_t> DirtyBlocksIn(int64_t offset, int64_t count) const;
  void Clear();
  // Clear and give the memory back.
  void Release();
  size_t ChunkCount() const { return Held_; }

 private:
  struct TChunk {
    uint32_t Number = 0;  // chunk number, 0-based
    uint32_t Blocks = 0;  // whole blocks held; 0: free
  };
  // An entry of the index: open addressing with linear probing, at least
  // twice as many entries as slots, so that it is never more than half full
  // and never grows. A free entry has no slot.
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  struct TEntry {
    uint32_t Number = 0;
    uint32_t Slot = kNoSlot;
  };
  // Fibonacci hashing of chunk numbers.
  size_t Home(uint32_t number) const {
    return static_cast<size_t>((static_cast<uint64_t>(number) * 0x9E3779B97F4A7C15ull) >> Shift_);
  }
  // The entry of chunk `number`, or null.
  const TEntry* Lookup(uint32_t number) const {
    if (Held_ == 0) return nullptr;
    for (size_t i = Home(number);; i = (i + 1) & Mask_) {
      const TEntry& entry = Index_[i];
      if (entry.Slot == kNoSlot) return nullptr;
      if (entry.Number == number) return &entry;
    }
  }
  // Where a held block lies: its chunk's slot and its place in the chunk
  // (0-based); none for block 0 or a block no held chunk holds whole.
  struct TPlace {
    uint32_t Slot;
    uint32_t Within;
  };
  std::optional<TPlace> Place(uint32_t block) const {
    const TEntry* entry = block == 0 ? nullptr : Lookup((block - 1) / PerChunk_);
    if (!entry) return std::nullopt;
    const uint32_t within = (block - 1) % PerChunk_;
    if (within >= Chunks_[entry->Slot].Blocks) return std::nullopt;
    return TPlace{entry->Slot, within};
  }
  // Lists chunk `number` (not listed) as held in `slot`.
  void Enter(uint32_t number, uint32_t slot);
  void DropChunk(uint32_t number);
  // Calls `visit(number)` for each held chunk number in [first, last].
  template <typename F>
  void ForEachHeldIn(int64_t first, int64_t last, F visit) const;
  // The dirty bits of a slot's blocks.
  uint64_t* DirtyWords(uint32_t slot) { return DirtyBits_.data() + size_t{slot} * WordsPerSlot_; }
  const uint64_t* DirtyWords(uint32_t slot) const {
    return DirtyBits_.data() + size_t{slot} * WordsPerSlot_;
  }

  uint32_t BlockSize_ = 0;
  uint32_t PerChunk_ = 1;
  uint32_t MaxChunks_ = 0;
  std::unique_ptr<uint8_t[]> Memory_;
  std::vector<TChunk> Chunks_;  // slot i holds its images at i x ChunkBytes()
  std::vector<TEntry> Index_;   // chunk number -> slot
  size_t Mask_ = 0;
  unsigned Shift_ = 64;
  uint32_t Held_ = 0;  // chunks listed in the index
  uint32_t Used_ = 0;  // slots handed out since the memory was taken: the rest are free
  uint32_t Hand_ = 0;  // the next slot to reuse, in turn
  // Dirty blocks: a bit per block of each slot, and counts per slot and in
  // all; made with the memory.
  std::vector<uint64_t> DirtyBits_;
  std::vector<uint32_t> SlotDirty_;
  uint32_t WordsPerSlot_ = 1;
  // Blocks taken back (TakeBack): a bit per block of each slot, and counts
  // per slot.
  std::vector<uint64_t> AheadBits_;
  std::vector<uint32_t> SlotAhead_;
  uint64_t* AheadWords(uint32_t slot) { return AheadBits_.data() + size_t{slot} * WordsPerSlot_; }
  const uint64_t* AheadWords(uint32_t slot) const {
    return AheadBits_.data() + size_t{slot} * WordsPerSlot_;
  }
  // Clears the taken-back bit of `within` (0-based) in `slot`.
  void ClearAhead(uint32_t slot, uint32_t within);
  uint32_t DirtyTotal_ = 0;
  uint32_t DirtySlots_ = 0;
};

}  // namespace tolvan
