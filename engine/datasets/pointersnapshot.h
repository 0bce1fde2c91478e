// A copy of a short list of pointers, taken before walking it so that the
// handlers called on the way may add to or remove from the list itself. Up
// to `Inline` entries stay on the stack: telling a dataset's few data
// sources and links of every scroll allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolvan {

template <typename T, size_t Inline = 8>
class TPointerSnapshot {
 public:
  explicit TPointerSnapshot(const std::vector<T*>& list) : Size_(list.size()) {
    if (Size_ > Inline) {
      Large_.assign(list.begin(), list.end());
      Data_ = Large_.data();
    } else {
      std::copy(list.begin(), list.end(), Small_);
    }
  }
  TPointerSnapshot(const TPointerSnapshot&) = delete;
  TPointerSnapshot& operator=(const TPointerSnapshot&) = delete;

  T* const* begin() const { return Data_; }
  T* const* end() const { return Data_ + Size_; }

 private:
  size_t Size_;
  T* Small_[Inline];
  std::vector<T*> Large_;
  T** Data_ = Small_;
};

}  // namespace tolvan
