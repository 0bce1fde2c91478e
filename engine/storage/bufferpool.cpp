#include "engine/storage/bufferpool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tolvan {

namespace {

// A chunk holds as many slots as the pool already has (so memory at most
// doubles what the buffers need), at least a few and at most about 256 KB.
constexpr size_t kMinChunkSlots = 8;
constexpr size_t kMaxChunkBytes = size_t{256} * 1024;

// The next unused slot of the last chunk; when it is used up, a new chunk
// is added (`beforeChunk` told the slot count it brings the pool to first).
template <class BeforeChunk>
uint8_t* CarveSlot(std::vector<std::unique_ptr<uint8_t[]>>& chunks, uint8_t*& next, uint8_t*& end,
                   size_t& slots, size_t slotSize, BeforeChunk&& beforeChunk) {
  if (next == end) {
    const size_t most = std::max<size_t>(1, kMaxChunkBytes / slotSize);
    const size_t count = std::min(most, std::max(kMinChunkSlots, slots));
    beforeChunk(slots + count);
    chunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(count * slotSize));
    next = chunks.back().get();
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

void* TBufferObjectPool::Take(size_t size) {
  if (SlotSize_ == 0 && size >= sizeof(TFreeSlot)) SlotSize_ = size;
  if (size != SlotSize_) return ::operator new(size);
  void* slot = nullptr;
  if (Free_) {
    slot = Free_;
    Free_ = Free_->Next;
  } else {
    // Slot sizes are multiples of the objects' alignment, which the heap's
    // chunk start meets.
    slot = CarveSlot(Chunks_, Next_, End_, Slots_, SlotSize_, [](size_t) {});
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
  --Out_;
}

void TBufferObjectPool::Release() {
  if (Out_ > 0) return;
  Chunks_.clear();
  Free_ = nullptr;
  Next_ = End_ = nullptr;
  Slots_ = 0;
}

void TBufferDataPool::Release() {
  if (Out_ > 0) return;
  Chunks_.clear();
  Free_ = {};
  Next_ = End_ = nullptr;
  Slots_ = 0;
}

}  // namespace tolvan
