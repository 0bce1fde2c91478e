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

// Room for the buffer objects of one file's kind, all of one size: slots
// carved from chunks, so that a cache growing by many buffers (a long
// transaction appending a record buffer per row) asks the heap once per
// chunk rather than once per buffer. Slots given back are reused first;
// chunks stay until Release, which frees them once no slot is out. The
// first size asked for is the pool's for good; another size goes to the
// heap and back.
class TBufferObjectPool {
 public:
  void* Take(size_t size);
  // `size` is the one the slot was taken with.
  void Give(void* slot, size_t size);
  void Release();
  size_t SlotsOut() const { return Out_; }

 private:
  // A slot given back holds the next one given back before it.
  struct TFreeSlot {
    TFreeSlot* Next;
  };

  std::vector<std::unique_ptr<uint8_t[]>> Chunks_;
  TFreeSlot* Free_ = nullptr;
  uint8_t* Next_ = nullptr;  // the next unused slot of the last chunk
  uint8_t* End_ = nullptr;
  size_t SlotSize_ = 0;
  size_t Slots_ = 0;  // slots in all chunks
  size_t Out_ = 0;    // pooled slots taken and not given back
};

}  // namespace tolvan
