// Handle objects: engine objects that a caller or a remote request names by a
// 32-bit handle, and the per-owner table that turns handles back into objects.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace tolvan {

class TSafeObjectTable;

// Base of every object that is handed out by handle (cursors, databases,
// BLOB buffers, statements, sessions). Registering it with a table gives it a
// handle; destroying it makes the handle stale. A handle is never a pointer:
// a stale or forged handle is refused by the table without reading any object.
class TSafeObject {
 public:
  // Registers with `table` when one is given. The table must outlive the
  // object, or be destroyed first (it then lets go of the object).
  explicit TSafeObject(TSafeObjectTable* table = nullptr);
  virtual ~TSafeObject();
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  // 0 when the object is in no table.
  uint32_t Handle() const { return Handle_; }

 private:
  friend class TSafeObjectTable;
  TSafeObjectTable* Table_ = nullptr;
  uint32_t Handle_ = 0;
};

// Handles of one owner (an engine, a session, a server connection). A handle
// holds a slot number in its low 20 bits and the slot's generation in its high
// 12 bits; a slot's generation moves on each time it is freed, and freed slots
// are reused oldest first, so a stale handle would have to survive 4095 reuses
// of its slot to be mistaken for a live one. Thread-safe; guards against stale
// handles, not against an object being freed while another thread uses it.
class TSafeObjectTable {
 public:
  TSafeObjectTable() = default;
  ~TSafeObjectTable();
  TSafeObjectTable(const TSafeObjectTable&) = delete;
  TSafeObjectTable& operator=(const TSafeObjectTable&) = delete;

  // The object of a live handle; nullptr for 0, a stale or an unknown handle.
  TSafeObject* Find(uint32_t handle) const;
  template <class T>
  T* FindAs(uint32_t handle) const {
    return dynamic_cast<T*>(Find(handle));
  }
  bool IsValid(uint32_t handle) const { return Find(handle) != nullptr; }
  size_t Count() const;

 private:
  friend class TSafeObject;
  struct TSlot {
    TSafeObject* Object = nullptr;
    uint32_t Generation = 1;
  };

  // Raises an engine error when every slot is in use.
  uint32_t Register(TSafeObject& object);
  void Unregister(uint32_t handle);

  mutable std::mutex Mutex_;
  std::vector<TSlot> Slots_;
  std::deque<uint32_t> FreeSlots_;
  size_t Count_ = 0;
};

}  // namespace tolvan
