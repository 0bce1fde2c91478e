/*
 * Gives live objects 32-bit handles and refuses those handles once the object is gone.
 * Constructing an object with a table registers it in a slot, and destroying it frees the slot. A
 * lookup takes the slot number from the handle, rebuilds the handle from that slot's current
 * generation and compares the two. One mutex guards the slots, the free list and the count.
 */
#include "engine/base/safeobject.h"

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {
namespace {

constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kMaxSlots = 1u << kSlotBits;
constexpr uint32_t kGenerationLimit = 1u << (32 - kSlotBits);  // generations 1..4095

// Slot 5 in generation 2 gives 0x00200005. Generations start at 1, so even slot 0 never yields
// handle 0.
uint32_t MakeHandle(uint32_t slot, uint32_t generation) { return (generation << kSlotBits) | slot; }

}  // namespace

TSafeObject::TSafeObject(TSafeObjectTable* table) {
  if (table != nullptr) {
    Handle_ = table->Register(*this);
    Table_ = table;
  }
}

TSafeObject::~TSafeObject() {
  if (Table_ != nullptr) Table_->Unregister(Handle_);
}

TSafeObjectTable::~TSafeObjectTable() {
  std::lock_guard lock(Mutex_);
  for (TSlot& slot : Slots_) {
    if (slot.Object != nullptr) {
      // Without this, the object's destructor would later call Unregister on a destroyed table.
      slot.Object->Table_ = nullptr;
      slot.Object->Handle_ = 0;
    }
  }
}

uint32_t TSafeObjectTable::Register(TSafeObject& object) {
  std::lock_guard lock(Mutex_);
  uint32_t slot;
  if (!FreeSlots_.empty()) {
    slot = FreeSlots_.front();
    FreeSlots_.pop_front();
  } else {
    // A larger slot number would spill into the generation bits.
    if (Slots_.size() >= kMaxSlots) {
      TErrorContext context;
      context.Message = "too many open handles";
      RaiseError(TOLVAN_INTERNALLIMIT, context);
    }
    slot = static_cast<uint32_t>(Slots_.size());
    Slots_.emplace_back();
  }
  Slots_[slot].Object = &object;
  ++Count_;
  return MakeHandle(slot, Slots_[slot].Generation);
}

void TSafeObjectTable::Unregister(uint32_t handle) {
  std::lock_guard lock(Mutex_);
  uint32_t slot = handle & kSlotMask;
  if (slot >= Slots_.size() || MakeHandle(slot, Slots_[slot].Generation) != handle) return;
  TSlot& entry = Slots_[slot];
  entry.Object = nullptr;
  // Generation 4095 wraps to 1, skipping 0, which would give slot 0 the reserved handle 0.
  entry.Generation = entry.Generation + 1 < kGenerationLimit ? entry.Generation + 1 : 1;
  FreeSlots_.push_back(slot);
  --Count_;
}

TSafeObject* TSafeObjectTable::Find(uint32_t handle) const {
  std::lock_guard lock(Mutex_);
  uint32_t slot = handle & kSlotMask;
  if (handle == 0 || slot >= Slots_.size()) return nullptr;
  const TSlot& entry = Slots_[slot];
  if (entry.Object == nullptr || MakeHandle(slot, entry.Generation) != handle) return nullptr;
  return entry.Object;
}

size_t TSafeObjectTable::Count() const {
  std::lock_guard lock(Mutex_);
  return Count_;
}

}  // namespace tolvan
