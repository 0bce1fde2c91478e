#include "engine/storage/buffertable.h"

#include <algorithm>
#include <bit>

namespace tolvan {

namespace {

// Room in `list` for `count` entries, at least doubling what it has when it
// must grow: a cache that keeps adding groups (a long transaction) copies
// each entry a bounded number of times rather than once per new group.
template <class T>
void ReserveFor(std::vector<T>& list, size_t count) {
  if (list.capacity() < count) list.reserve(std::max(count, list.capacity() * 2));
}

}  // namespace

TBufferTable::TSlot* TBufferTable::AddGroup(uint32_t number) {
  // Everything that may fail to allocate comes first: a failure leaves the
  // table as it was. Spare_ keeps room for every group owned, so that a group
  // given back never allocates.
  if (Spare_.empty()) {
    const size_t count = std::clamp<size_t>(Owned_, kFirstChunk, kLargestChunk);
    ReserveFor(Chunks_, Chunks_.size() + 1);
    ReserveFor(Spare_, Owned_ + count);
    Chunks_.push_back(std::make_unique<TGroup[]>(count));
    Owned_ += count;
    // Taken from the back: the chunk's groups serve in address order.
    TGroup* const chunk = Chunks_.back().get();
    for (size_t i = count; i-- > 0;) Spare_.push_back(chunk + i);
  }
  if ((Groups_ + 1) * 2 > Slots_.size()) {
    const size_t filled = Groups_ - Empty_ + 1;
    const bool grow = filled * 8 > Slots_.size() || Slots_.size() < kGrowBelow;
    Rebuild(Slots_.empty() ? 16 : grow ? Slots_.size() * 2 : Slots_.size());
  }
  TGroup* group = Spare_.back();
  Spare_.pop_back();
  group->Number = number;
  ++Empty_;
  return Index(group, 0);
}

TBufferTable::TSlot* TBufferTable::Index(TGroup* group, TPlaces present) {
  if (group->Number == Unlisted_) Unlisted_ = kNoGroup;
  size_t i = Home(group->Number);
  while (Slots_[i].Group) i = (i + 1) & Mask_;
  Slots_[i] = {group->Number, present, group};
  ++Groups_;
  return &Slots_[i];
}

bool TBufferTable::MoveGroup(uint32_t from, uint32_t to, TPlaces places) {
  TSlot* source = FindSlot(from);
  if (!source || places == 0 || (source->Present & places) != places) return false;
  TSlot* target = FindSlot(to);
  if (target && (target->Present & places) != 0) return false;
  ++Departures_;
  if (source->Present == places && (!target || target->Present == 0)) {
    if (target) {
      // The empty group of `to` gives its place; Spare_ has room for every
      // group: this never allocates.
      TGroup* empty = target->Group;
      Unindex(target);
      --Empty_;
      Spare_.push_back(empty);
      source = FindSlot(from);  // the removal may have moved it
    }
    TGroup* group = source->Group;
    Unindex(source);
    group->Number = to;
    Index(group, places);
    return true;
  }
  if (!target) {
    target = AddGroup(to);
    source = FindSlot(from);  // a rebuild may have moved it
  }
  TGroup* const into = target->Group;
  for (TPlaces left = places; left != 0; left &= static_cast<TPlaces>(left - 1)) {
    std::unique_ptr<TBuffer>& buffer = into->Buffers[std::countr_zero(left)];
    buffer = std::move(source->Group->Buffers[std::countr_zero(left)]);
    buffer->Group_ = into;
  }
  if (target->Present == 0) --Empty_;
  target->Present |= places;
  source->Present &= static_cast<TPlaces>(~places);
  if (source->Present == 0) {
    // A run moves blocks away from the scan's past: the group it emptied
    // leaves the index at once rather than swelling it until the next
    // rebuild. Spare_ has room for every group: this never allocates.
    TGroup* emptied = source->Group;
    Unindex(source);
    Spare_.push_back(emptied);
  }
  return true;
}

TBufferTable::TPlaces TBufferTable::Unindex(TSlot* slot) {
  const TPlaces present = slot->Present;
  size_t hole = static_cast<size_t>(slot - Slots_.data());
  Slots_[hole] = {};
  --Groups_;
  // Backward shift: every later entry of the probe sequence that may stand
  // in the freed slot moves into it, so that no search stops short at it.
  for (size_t j = (hole + 1) & Mask_; Slots_[j].Group; j = (j + 1) & Mask_) {
    size_t home = Home(Slots_[j].Number);
    if (((j - home) & Mask_) >= ((j - hole) & Mask_)) {
      Slots_[hole] = Slots_[j];
      Slots_[j] = {};
      hole = j;
    }
  }
  return present;
}

void TBufferTable::Clear() {
  Last_ = nullptr;
  ++Departures_;
  if (Size_ == 0) return;
  for (TSlot& slot : Slots_) {
    if (!slot.Group) continue;
    for (std::unique_ptr<TBuffer>& buffer : slot.Group->Buffers) buffer.reset();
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
  Chunks_ = std::vector<std::unique_ptr<TGroup[]>>();
  Owned_ = 0;
  Spare_ = std::vector<TGroup*>();
  Mask_ = 0;
  Shift_ = 64;
}

void TBufferTable::Rebuild(size_t capacity) {
  // Allocated before anything moves: a failure leaves the table as it was.
  // A rebuild at the same size takes the slots of the last one.
  if (SpareSlots_.size() != capacity) SpareSlots_ = std::vector<TSlot>(capacity);
  SpareSlots_.swap(Slots_);
  Last_ = nullptr;
  Mask_ = capacity - 1;
  Shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  Groups_ = 0;
  for (TSlot& slot : SpareSlots_) {
    TGroup* group = slot.Group;
    const TPlaces present = slot.Present;
    slot = {};
    if (!group) continue;
    if (present == 0) {
      // Spare_ has room for every group: this never allocates.
      Spare_.push_back(group);
      continue;
    }
    Index(group, present);
  }
  Empty_ = 0;
  // The old slots, all free now, serve the next rebuild at this size.
  if (SpareSlots_.size() != capacity) SpareSlots_ = std::vector<TSlot>();
}

}  // namespace tolvan
