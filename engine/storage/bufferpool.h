// The data areas of a buffered file's buffers: equal slots carved from a few
// large chunks, handed out in address order. Buffers made one after the other
// (a read run taking new buffers) get adjacent data, and a run that reuses
// the buffers of an earlier run in the order it read them gets them adjacent
// again, so that the run is read by one positioned read straight into place
// rather than one part per block.
//
// Slots given back are reused first; chunks stay until Release, which frees
// them once no slot is out. A request of another size than the pool's slot
// size gets a slot of its own from the heap (the pool takes the new size
// only while none of its slots is out), so callers note which kind they got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tolvan {

class TBufferDataPool {
 public:
  // A zeroed data area of `size` bytes; `pooled` tells whether it came from
  // the pool (give it back with Give) or from the heap (delete[] it).
  uint8_t* Take(uint32_t size, bool& pooled);
  // As Take, but the bytes are as the slot's last holder left them (new
  // memory: unset), for a taker that writes every byte before it reads one.
  // A cache buffer is such a taker: it is cleared or loaded whole when it
  // takes a block, since a buffer reused for another block (a victim, a
  // spare) brings the old block's bytes anyway; zeroing the area first
  // would only be overwritten.
  uint8_t* TakeUncleared(uint32_t size, bool& pooled);
  void Give(uint8_t* data);
  // Frees the chunks when no slot is out; otherwise keeps them.
  void Release();
  size_t SlotsOut() const { return Out_; }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> Chunks_;
  std::vector<uint8_t*> Free_;  // slots given back, reused last-in first
  uint8_t* Next_ = nullptr;     // the next unused slot of the last chunk
  uint8_t* End_ = nullptr;
  uint32_t SlotSize_ = 0;
  size_t Slots_ = 0;  // slots in all chunks
  size_t Out_ = 0;
};

}  // namespace tolvan
