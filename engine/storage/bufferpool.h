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

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvan {

// One chunk of a pool: unset memory from the heap, or mapped on its own at
// a huge page boundary in whole huge pages and advised to be backed by
// them (advice the system may not take: the memory works the same on
// ordinary pages).
class TChunkMemory {
 public:
  // The size and alignment of huge pages.
  static constexpr size_t kHugePageBytes = size_t{2} << 20;

  TChunkMemory() = default;
  // `bytes` of unset memory; `huge` needs a multiple of kHugePageBytes.
  // Throws std::bad_alloc when no memory is had.
  TChunkMemory(size_t bytes, bool huge);
  TChunkMemory(TChunkMemory&& other) noexcept
      : Data_(std::exchange(other.Data_, nullptr)),
        Bytes_(std::exchange(other.Bytes_, 0)),
        Mapped_(std::exchange(other.Mapped_, false)) {}
  TChunkMemory& operator=(TChunkMemory&& other) noexcept;
  TChunkMemory(const TChunkMemory&) = delete;
  TChunkMemory& operator=(const TChunkMemory&) = delete;
  ~TChunkMemory() { Free(); }

  uint8_t* Get() const { return Data_; }
  size_t Bytes() const { return Bytes_; }
  bool Mapped() const { return Mapped_; }

 private:
  void Free() noexcept;

  uint8_t* Data_ = nullptr;
  size_t Bytes_ = 0;
  bool Mapped_ = false;
};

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
  std::vector<TChunkMemory> Chunks_;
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
// heap and back. Under AddressSanitizer a slot not out is poisoned, so that
// a use of an object after it was given back is caught as on the heap.
//
// Once the pool holds a huge page's worth (2 MB) or more, its further
// chunks are whole huge pages mapped on their own (TChunkMemory): the
// objects of a large cache, walked at scattered places, then cost the
// processor one address translation per huge page rather than one per
// page. A chunk's huge pages are backed as its slots are first written,
// so the memory a pool holds rounds up by less than one huge page. The
// data pool above keeps heap chunks: an index page's byte area is never written,
// and in huge pages it would be backed all the same.
class TBufferObjectPool {
 public:
  // `leastChunkSlots`: the slots of the first chunk (then as many as the
  // pool holds); a pool of large slots starts with one, so that a small
  // file does not take many of them.
  explicit TBufferObjectPool(size_t leastChunkSlots = 8) : LeastChunkSlots_(leastChunkSlots) {}
  ~TBufferObjectPool();
  TBufferObjectPool(const TBufferObjectPool&) = delete;
  TBufferObjectPool& operator=(const TBufferObjectPool&) = delete;

  void* Take(size_t size);
  // `size` is the one the slot was taken with.
  void Give(void* slot, size_t size);
  void Release();
  size_t SlotsOut() const { return Out_; }
  // Chunks held, and how many of them lie in huge pages.
  size_t ChunkCount() const { return Chunks_.size(); }
  size_t HugeChunkCount() const;

 private:
  // A slot given back holds the next one given back before it.
  struct TFreeSlot {
    TFreeSlot* Next;
  };

  std::vector<TChunkMemory> Chunks_;
  TFreeSlot* Free_ = nullptr;
  uint8_t* Next_ = nullptr;  // the next unused slot of the last chunk
  uint8_t* End_ = nullptr;
  size_t SlotSize_ = 0;
  size_t Slots_ = 0;  // slots in all chunks
  size_t Out_ = 0;    // pooled slots taken and not given back
  size_t LeastChunkSlots_;
};

// The arrays that hold a buffer's contents in another form than its bytes,
// about a block each (an index page's key slots, unpacked to a fixed
// stride, take up to about twice the page). An array of more than half a
// block and up to two blocks takes a slot of its size rounded up to an
// eighth of a block, each slot size from an object pool of its own: the
// arrays of a large cache then lie side by side in few chunks rather than
// scattered over the heap among everything else, and a slot holds at most
// an eighth of a block more than its array. Other sizes come from the
// heap; so does every array while no block size is set.
class TBlockArrayPool {
 public:
  // Set while no array is out; a file's block size stays for good.
  void SetBlockSize(size_t blockSize);
  void* Take(size_t bytes);
  // `bytes` is the size the array was taken with.
  void Give(void* array, size_t bytes);
  void Release();
  size_t SlotsOut() const;

 private:
  // Slot sizes are multiples of Step_, up to this many of them.
  static constexpr size_t kMostSteps = 16;

  // The steps of an array of `bytes` (its slot size in steps), or 0 for
  // one from the heap.
  size_t StepsFor(size_t bytes) const;

  // Made as a slot size is first asked for: a file whose buffers keep no
  // arrays has none.
  std::array<std::unique_ptr<TBufferObjectPool>, kMostSteps + 1> Pools_;
  size_t BlockSize_ = 0;
  size_t Step_ = 0;
};

// The allocator of a container whose storage comes from a block array
// pool, or from the heap when it has none. A copy of the container takes
// its storage from the heap (it may outlive the pool: a page's contents
// copied out of the cache), and assignments keep the storage where it is.
template <class T>
class TBlockArrayAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;
  using is_always_equal = std::false_type;

  TBlockArrayAllocator() = default;
  explicit TBlockArrayAllocator(TBlockArrayPool* pool) : Pool_(pool) {}
  template <class U>
  TBlockArrayAllocator(const TBlockArrayAllocator<U>& other) noexcept : Pool_(other.Pool()) {}

  T* allocate(size_t n) {
    if (!Pool_) return std::allocator<T>().allocate(n);
    return static_cast<T*>(Pool_->Take(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (!Pool_) return std::allocator<T>().deallocate(p, n);
    Pool_->Give(p, n * sizeof(T));
  }
  TBlockArrayAllocator select_on_container_copy_construction() const { return {}; }
  TBlockArrayPool* Pool() const { return Pool_; }
  template <class U>
  bool operator==(const TBlockArrayAllocator<U>& other) const {
    return Pool_ == other.Pool();
  }

 private:
  TBlockArrayPool* Pool_ = nullptr;
};

}  // namespace tolvan
