// A byte vector whose growth leaves the new bytes unset, for buffers that are
// filled right after they grow (file images, journal entries): a resize then
// costs no clearing pass over memory that is overwritten anyway.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tolvan {

template <typename T>
struct TNoInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TNoInitAllocator<U>;
  };
  TNoInitAllocator() = default;
  template <typename U>
  TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
  // Value-initialisation (resize, the count constructor) becomes default
  // initialisation: nothing for bytes. Other constructions are unchanged.
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using TRawBytes = std::vector<uint8_t, TNoInitAllocator<uint8_t>>;

}  // namespace tolvan
