#include "engine/storage/bufferpool.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tolvan {

TChunkMemory::TChunkMemory(size_t bytes, bool huge) : Bytes_(bytes) {
  if (!huge) {
    Data_ = new uint8_t[bytes];
    return;
  }
  // Mapped with a huge page to spare, then cut to the huge page boundaries
  // within: the pieces before and after go back at once.
  const size_t spread = bytes + kHugePageBytes;
  void* mapped = mmap(nullptr, spread, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* const start = static_cast<uint8_t*>(mapped);
  const size_t lead =
      (kHugePageBytes - reinterpret_cast<uintptr_t>(start) % kHugePageBytes) % kHugePageBytes;
  if (lead > 0) munmap(start, lead);
  munmap(start + lead + bytes, kHugePageBytes - lead);
  // Advice only: where the system keeps no huge pages for it, the memory is
  // backed by ordinary pages.
  madvise(start + lead, bytes, MADV_HUGEPAGE);
  Data_ = start + lead;
  Mapped_ = true;
}

TChunkMemory& TChunkMemory::operator=(TChunkMemory&& other) noexcept {
  if (this != &other) {
    Free();
    Data_ = std::exchange(other.Data_, nullptr);
    Bytes_ = std::exchange(other.Bytes_, 0);
    Mapped_ = std::exchange(other.Mapped_, false);
  }
  return *this;
}

void TChunkMemory::Free() noexcept {
  if (Mapped_) {
    munmap(Data_, Bytes_);
  } else {
    delete[] Data_;
  }
  Data_ = nullptr;
  Bytes_ = 0;
  Mapped_ = false;
}

namespace {

// A chunk holds as many slots as the pool already has (so memory at most
// doubles what the buffers need), at least a few and at most about 256 KB.
// A pool that may take huge chunks and holds a huge page's worth or more
// (a large cache) takes whole huge pages instead, as many as it holds
// rounded down: its objects, looked up at scattered places, then cost one
// address translation per huge page rather than one per page. Smaller
// pools keep heap chunks, so that a small file does not round its memory
// up to a huge page.
constexpr size_t kMinChunkSlots = 8;
constexpr size_t kMaxChunkBytes = size_t{256} * 1024;

// The next unused slot of the last chunk; when it is used up, a new chunk
// is added (`beforeChunk` told the slot count it brings the pool to first).
template <class BeforeChunk>
uint8_t* CarveSlot(std::vector<TChunkMemory>& chunks, uint8_t*& next, uint8_t*& end, size_t& slots,
                   size_t slotSize, BeforeChunk&& beforeChunk, size_t leastSlots = kMinChunkSlots,
                   bool hugeChunks = false) {
  if (next == end) {
    constexpr size_t kHuge = TChunkMemory::kHugePageBytes;
    const size_t held = slots * slotSize;
    const bool huge = hugeChunks && held >= kHuge;
    size_t count = 0;
    size_t bytes = 0;
    if (huge) {
      count = std::max<size_t>(1, held / kHuge * kHuge / slotSize);
      bytes = (count * slotSize + kHuge - 1) / kHuge * kHuge;
    } else {
      const size_t most = std::max<size_t>(1, kMaxChunkBytes / slotSize);
      count = std::min(most, std::max(leastSlots, slots));
      bytes = count * slotSize;
    }
    beforeChunk(slots + count);
    chunks.emplace_back(bytes, huge);
    next = chunks.back().Get();
    end = next + count * slotSize;
    slots += count;
  }
  uint8_t* slot = next;
  next += slotSize;
  return slot;
}

}  // namespace

uint8_t* TBufferDataPool::Take(uint32_t size, bool& pooled) {
  uint8_t* data = TakeUncleared(size, pooled);
  std::memset(data, 0, size);
  return data;
}

uint8_t* TBufferDataPool::TakeUncleared(uint32_t size, bool& pooled) {
  if (size != SlotSize_) {
    if (Out_ > 0 || size == 0) {
      pooled = false;
      return new uint8_t[size];
    }
    Release();
    SlotSize_ = size;
  }
  uint8_t* slot = nullptr;
  if (!Free_.empty()) {
    slot = Free_.back();
    Free_.pop_back();
  } else {
    // Reserved first: a failure to allocate leaves the pool as it was. At
    // least doubled when it grows, so that a pool that keeps adding chunks
    // (a cache growing in a long transaction) does not copy the free list
    // for each one.
    slot = CarveSlot(Chunks_, Next_, End_, Slots_, SlotSize_, [&](size_t total) {
      if (Free_.capacity() < total) Free_.reserve(std::max(total, Free_.capacity() * 2));
    });
  }
  ++Out_;
  pooled = true;
  return slot;
}

void TBufferDataPool::Give(uint8_t* data) {
  // Free_ has room for every slot: giving back never allocates.
  Free_.push_back(data);
  --Out_;
}

TBufferObjectPool::~TBufferObjectPool() {
  // The chunks go back to the heap unpoisoned, whatever slots are out.
  Out_ = 0;
  Release();
}

void* TBufferObjectPool::Take(size_t size) {
  if (SlotSize_ == 0 && size >= sizeof(TFreeSlot)) SlotSize_ = size;
  if (size != SlotSize_) return ::operator new(size);
  void* slot = nullptr;
  if (Free_) {
    slot = Free_;
    ASAN_UNPOISON_MEMORY_REGION(slot, SlotSize_);
    Free_ = Free_->Next;
  } else {
    // Slot sizes are multiples of the objects' alignment, which the heap's
    // chunk start meets. A new chunk is poisoned whole, and each slot
    // unpoisoned as it is handed out.
    const size_t before = Chunks_.size();
    slot = CarveSlot(
        Chunks_, Next_, End_, Slots_, SlotSize_, [](size_t) {}, LeastChunkSlots_, true);
    if (Chunks_.size() != before)
      ASAN_POISON_MEMORY_REGION(slot, End_ - static_cast<uint8_t*>(slot));
    ASAN_UNPOISON_MEMORY_REGION(slot, SlotSize_);
  }
  ++Out_;
  return slot;
}

void TBufferObjectPool::Give(void* slot, size_t size) {
  if (size != SlotSize_) {
    ::operator delete(slot);
    return;
  }
  Free_ = ::new (slot) TFreeSlot{Free_};
  ASAN_POISON_MEMORY_REGION(slot, SlotSize_);
  --Out_;
}

void TBufferObjectPool::Release() {
  if (Out_ > 0) return;
  for ([[maybe_unused]] const TChunkMemory& chunk : Chunks_) {
    ASAN_UNPOISON_MEMORY_REGION(chunk.Get(), chunk.Bytes());
  }
  Chunks_.clear();
  Free_ = nullptr;
  Next_ = End_ = nullptr;
  Slots_ = 0;
}

size_t TBufferObjectPool::HugeChunkCount() const {
  return static_cast<size_t>(std::count_if(Chunks_.begin(), Chunks_.end(),
                                           [](const TChunkMemory& c) { return c.Mapped(); }));
}

void TBlockArrayPool::SetBlockSize(size_t blockSize) {
  BlockSize_ = blockSize;
  // An eighth of a block, a multiple of 16 so that every slot keeps the
  // alignment of the heap's chunk start.
  Step_ = (blockSize / 8 + 15) / 16 * 16;
}

size_t TBlockArrayPool::StepsFor(size_t bytes) const {
  if (Step_ == 0 || bytes * 2 <= BlockSize_ || bytes > 2 * BlockSize_) return 0;
  const size_t steps = (bytes + Step_ - 1) / Step_;
  return steps <= kMostSteps ? steps : 0;
}

void* TBlockArrayPool::Take(size_t bytes) {
  const size_t steps = StepsFor(bytes);
  if (steps == 0) return ::operator new(bytes);
  std::unique_ptr<TBufferObjectPool>& pool = Pools_[steps];
  // A pool of large slots starts with a chunk of one.
  if (!pool) pool = std::make_unique<TBufferObjectPool>(1);
  return pool->Take(steps * Step_);
}

void TBlockArrayPool::Give(void* array, size_t bytes) {
  const size_t steps = StepsFor(bytes);
  if (steps == 0) {
    ::operator delete(array);
  } else {
    Pools_[steps]->Give(array, steps * Step_);
  }
}

size_t TBlockArrayPool::SlotsOut() const {
  size_t out = 0;
  for (const auto& pool : Pools_) {
    if (pool) out += pool->SlotsOut();
  }
  return out;
}

void TBlockArrayPool::Release() {
  for (const auto& pool : Pools_) {
    if (pool) pool->Release();
  }
}

void TBufferDataPool::Release() {
  if (Out_ > 0) return;
  Chunks_.clear();
  Free_ = {};
  Next_ = End_ = nullptr;
  Slots_ = 0;
}

}  // namespace tolvan
