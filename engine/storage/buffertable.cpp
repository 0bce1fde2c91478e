#include "engine/storage/buffertable.h"

#include <bit>

namespace tolvan {

TBufferTable::TGroup* TBufferTable::AddGroup(uint32_t number) {
  // Everything that may fail to allocate comes first: a failure leaves the
  // table as it was.
  if (Spare_.empty()) {
    Spare_.reserve(Owned_.size() + 1);
    Owned_.reserve(Owned_.size() + 1);
    Owned_.push_back(std::make_unique<TGroup>());
    Spare_.push_back(Owned_.back().get());
  }
  if ((Groups_ + 1) * 2 > Slots_.size()) {
    const size_t filled = Groups_ - Empty_ + 1;
    Rebuild(Slots_.empty() ? 16 : filled * 4 > Slots_.size() ? Slots_.size() * 2 : Slots_.size());
  }
  TGroup* group = Spare_.back();
  Spare_.pop_back();
  group->Number = number;
  Index(group);
  ++Empty_;
  return group;
}

void TBufferTable::Index(TGroup* group) {
  size_t i = Home(group->Number);
  while (Slots_[i].Group) i = (i + 1) & Mask_;
  Slots_[i] = {group->Number, group};
  ++Groups_;
}

void TBufferTable::DropGroup(TGroup* group) {
  Unindex(group);
  --Empty_;
  // Spare_ has room for every group: this never allocates.
  Spare_.push_back(group);
}

bool TBufferTable::RenumberGroup(uint32_t from, uint32_t to) {
  TGroup* group = FindGroup(from);
  if (!group || group->Count != kGroupMask + 1) return false;
  if (TGroup* target = FindGroup(to)) {
    if (target->Count > 0) return false;
    DropGroup(target);
  }
  Unindex(group);
  group->Number = to;
  Index(group);
  return true;
}

void TBufferTable::Unindex(TGroup* group) {
  if (Last_ == group) Last_ = nullptr;
  size_t i = Home(group->Number);
  while (Slots_[i].Group != group) i = (i + 1) & Mask_;
  Slots_[i] = {};
  --Groups_;
  // Backward shift: every later entry of the probe sequence that may stand
  // in the freed slot moves into it, so that no search stops short at it.
  size_t hole = i;
  for (size_t j = (i + 1) & Mask_; Slots_[j].Group; j = (j + 1) & Mask_) {
    size_t home = Home(Slots_[j].Number);
    if (((j - home) & Mask_) >= ((j - hole) & Mask_)) {
      Slots_[hole] = Slots_[j];
      Slots_[j] = {};
      hole = j;
    }
  }
}

void TBufferTable::Clear() {
  Last_ = nullptr;
  if (Size_ == 0) return;
  for (TSlot& slot : Slots_) {
    if (!slot.Group) continue;
    for (std::unique_ptr<TBuffer>& buffer : slot.Group->Buffers) buffer.reset();
    slot.Group->Count = 0;
    Spare_.push_back(slot.Group);
    slot = {};
  }
  Size_ = 0;
  Groups_ = 0;
  Empty_ = 0;
}

void TBufferTable::Release() {
  Clear();
  Slots_ = std::vector<TSlot>();
  SpareSlots_ = std::vector<TSlot>();
  Owned_ = std::vector<std::unique_ptr<TGroup>>();
  Spare_ = std::vector<TGroup*>();
  Mask_ = 0;
  Shift_ = 64;
}

void TBufferTable::Rebuild(size_t capacity) {
  // Allocated before anything moves: a failure leaves the table as it was.
  // A rebuild at the same size takes the slots of the last one.
  if (SpareSlots_.size() != capacity) SpareSlots_ = std::vector<TSlot>(capacity);
  SpareSlots_.swap(Slots_);
  Mask_ = capacity - 1;
  Shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  Groups_ = 0;
  for (TSlot& slot : SpareSlots_) {
    TGroup* group = slot.Group;
    slot = {};
    if (!group) continue;
    if (group->Count == 0) {
      // Spare_ has room for every group: this never allocates.
      if (Last_ == group) Last_ = nullptr;
      Spare_.push_back(group);
      continue;
    }
    Index(group);
  }
  Empty_ = 0;
  // The old slots, all free now, serve the next rebuild at this size.
  if (SpareSlots_.size() != capacity) SpareSlots_ = std::vector<TSlot>();
}

}  // namespace tolvan
