/*
 * Moves a block's bytes between its own memory, callers and on-disk images, with SetDirty keeping
 * a chained buffer in its owner's matching chain.
 */
#include "engine/storage/buffercache.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/bufferedfile.h"

namespace tolvan {

// The initializer of Data_ uses Size_ and Pooled_, so both must stay declared before it.
TBuffer::TBuffer(TBufferedFile& owner)
    : Owner_(owner), Size_(owner.GetBufferSize()), Data_(owner.DataPool().TakeUncleared(Size_, Pooled_)) {}

TBuffer::~TBuffer() {
  if (Pooled_) {
    Owner_.DataPool().Give(Data_);
  } else {
    delete[] Data_;
  }
}

void TBuffer::ChangeDirty(bool dirty) {
  // Otherwise a later SetDirty(false) would make HoldsDiskImage true again for changed bytes.
  if (dirty) DiskImage_ = false;
  if (Chained_) {
    Owner_.MoveBetweenChains(this, dirty);
  } else {
    Dirty_ = dirty;
  }
}

void TBuffer::Assign(const TBuffer& other) {
  SetDirty(other.Dirty_);
  // Cleared here as well, since SetDirty skips ChangeDirty when both flags already agree.
  DiskImage_ = false;
  BlockNumber_ = other.BlockNumber_;
  std::memcpy(Data_, other.Data_, std::min(Size_, other.Size_));
}

void TBuffer::SetData(const void* source) {
  std::memcpy(Data_, source, Size_);
  SetDirty(true);
}

void TBuffer::GetData(void* target) const { std::memcpy(target, Data_, Size_); }

void TBuffer::Clear(int32_t) {
  std::memset(Data_, 0, Size_);
  SetDirty(false);
  DiskImage_ = false;
}

void TBuffer::LoadFromDisk(uint8_t* image) {
  std::memcpy(Data_, image, Size_);
  SetDirty(false);
}

void TBuffer::LoadInPlace() { SetDirty(false); }

void TBuffer::SaveToDisk(uint8_t* image) {
  std::memcpy(image, Data_, Size_);
  SetDirty(false);
}

bool TBuffer::SameAs(const TBuffer& other) const {
  // The size test comes first so that memcmp cannot run past a smaller block.
  return Size_ == other.Size_ && std::memcmp(Data_, other.Data_, Size_) == 0;
}

bool TBuffer::SameAsData(const void* data) const { return std::memcmp(Data_, data, Size_) == 0; }

}  // namespace tolvan
