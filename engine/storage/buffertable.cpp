#include "engine/storage/buffertable.h"

#include <bit>
#include <utility>

namespace tolvan {

bool TBufferTable::Insert(std::unique_ptr<TBuffer>& buffer) {
  const uint32_t block = buffer->BlockNumber();
  if (block == 0) return false;
  if ((Size_ + 1) * 2 > Slots_.size()) Grow();
  size_t i = Home(block);
  for (; Slots_[i].Block != 0; i = (i + 1) & Mask_) {
    if (Slots_[i].Block == block) return false;
  }
  Slots_[i].Block = block;
  Slots_[i].Buffer = std::move(buffer);
  ++Size_;
  return true;
}

std::unique_ptr<TBuffer> TBufferTable::Remove(const TBuffer* buffer) {
  const uint32_t block = buffer->BlockNumber();
  if (Size_ == 0 || block == 0) return nullptr;
  size_t i = Home(block);
  for (; Slots_[i].Block != block; i = (i + 1) & Mask_) {
    if (Slots_[i].Block == 0) return nullptr;
  }
  if (Slots_[i].Buffer.get() != buffer) return nullptr;
  std::unique_ptr<TBuffer> taken = std::move(Slots_[i].Buffer);
  Slots_[i].Block = 0;
  --Size_;
  // Backward shift: every later entry of the probe sequence that may stand
  // in the freed slot moves into it, so that no search stops short at it.
  size_t hole = i;
  for (size_t j = (i + 1) & Mask_; Slots_[j].Block != 0; j = (j + 1) & Mask_) {
    size_t home = Home(Slots_[j].Block);
    if (((j - home) & Mask_) >= ((j - hole) & Mask_)) {
      Slots_[hole].Block = Slots_[j].Block;
      Slots_[hole].Buffer = std::move(Slots_[j].Buffer);
      Slots_[j].Block = 0;
      hole = j;
    }
  }
  return taken;
}

void TBufferTable::Clear() {
  if (Size_ == 0) return;
  for (TSlot& slot : Slots_) {
    slot.Block = 0;
    slot.Buffer.reset();
  }
  Size_ = 0;
}

void TBufferTable::Release() {
  Clear();
  Slots_ = std::vector<TSlot>();
  Mask_ = 0;
  Shift_ = 64;
}

void TBufferTable::Grow() {
  const size_t capacity = Slots_.empty() ? 16 : Slots_.size() * 2;
  // Allocated before anything moves: a failure leaves the table as it was.
  std::vector<TSlot> slots(capacity);
  slots.swap(Slots_);
  Mask_ = capacity - 1;
  Shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  for (TSlot& slot : slots) {
    if (slot.Block == 0) continue;
    size_t i = Home(slot.Block);
    while (Slots_[i].Block != 0) i = (i + 1) & Mask_;
    Slots_[i].Block = slot.Block;
    Slots_[i].Buffer = std::move(slot.Buffer);
  }
}

}  // namespace tolvan
