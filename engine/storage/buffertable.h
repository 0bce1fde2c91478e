// The buffer list of a buffered file: every cached buffer, owned, found by its
// block number in constant time. An open-addressing hash table with linear
// probing; block 0, which is never cached, marks a free slot. It keeps no
// order: the few operations that need the buffers in block order (a flush
// writing runs of consecutive blocks) sort what they collect, so that reading
// and replacing blocks costs no tree walk, insertion or erasure per block.
//
// Memory: the slots grow (doubling) when the table would be more than half
// full, and are kept when buffers leave, so that a cache at its limit takes
// and gives back buffers without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/buffercache.h"

namespace tolvan {

class TBufferTable {
 public:
  // The buffer of `block`, or null.
  TBuffer* Find(uint32_t block) const {
    if (Size_ == 0) return nullptr;
    for (size_t i = Home(block);; i = (i + 1) & Mask_) {
      const TSlot& slot = Slots_[i];
      if (slot.Block == block) return slot.Buffer.get();
      if (slot.Block == 0) return nullptr;
    }
  }
  // Lists `buffer` under its block number (not 0) and takes it over; answers
  // false, leaving `buffer` with the caller, when the block is listed already.
  bool Insert(std::unique_ptr<TBuffer>& buffer);
  // Takes `buffer` out of the table; null when it is not the buffer listed
  // under its block number.
  std::unique_ptr<TBuffer> Remove(const TBuffer* buffer);
  // Frees every buffer, in no particular order; the slots stay.
  void Clear();
  // Frees every buffer and the slots.
  void Release();
  size_t Size() const { return Size_; }

  // Calls f(TBuffer&) for every listed buffer, in no particular order. f must
  // not insert or remove.
  template <class F>
  void ForEach(F&& f) const {
    if (Size_ == 0) return;
    for (const TSlot& slot : Slots_) {
      if (slot.Block != 0) f(*slot.Buffer);
    }
  }

 private:
  struct TSlot {
    uint32_t Block = 0;
    std::unique_ptr<TBuffer> Buffer;
  };

  // Fibonacci hashing: consecutive block numbers land far apart, so a run of
  // blocks read at once does not build one long probe sequence.
  size_t Home(uint32_t block) const {
    return static_cast<size_t>((static_cast<uint64_t>(block) * 0x9E3779B97F4A7C15ull) >> Shift_);
  }
  void Grow();

  std::vector<TSlot> Slots_;
  size_t Mask_ = 0;
  unsigned Shift_ = 64;
  size_t Size_ = 0;
};

}  // namespace tolvan
