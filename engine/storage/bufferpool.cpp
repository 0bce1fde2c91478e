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
    if (Next_ == End_) {
      const size_t most = std::max<size_t>(1, kMaxChunkBytes / SlotSize_);
      const size_t count = std::min(most, std::max(kMinChunkSlots, Slots_));
      // Reserved first: a failure to allocate leaves the pool as it was.
      // At least doubled when it grows, so that a pool that keeps adding
      // chunks (a cache growing in a long transaction) does not copy the
      // free list for each one.
      if (Free_.capacity() < Slots_ + count) {
        Free_.reserve(std::max(Slots_ + count, Free_.capacity() * 2));
      }
      Chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(count * SlotSize_));
      Next_ = Chunks_.back().get();
      End_ = Next_ + count * SlotSize_;
      Slots_ += count;
    }
    slot = Next_;
    Next_ += SlotSize_;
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
    if (Next_ == End_) {
      // As the data pool's chunks: as many slots as the pool has, within
      // bounds. Slot sizes are multiples of the objects' alignment, which
      // the heap's chunk start meets.
      const size_t most = std::max<size_t>(1, kMaxChunkBytes / SlotSize_);
      const size_t count = std::min(most, std::max(kMinChunkSlots, Slots_));
      Chunks_.reserve(Chunks_.size() + 1);
      Chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(count * SlotSize_));
      Next_ = Chunks_.back().get();
      End_ = Next_ + count * SlotSize_;
      Slots_ += count;
    }
    slot = Next_;
    Next_ += SlotSize_;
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
