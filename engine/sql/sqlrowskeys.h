// The keys of the rows a generator has seen (DISTINCT rows, GROUP BY
// groups), numbered in the order they first came: an open-addressing table
// over one byte arena, so that a row whose key is known costs one hash and
// one comparison, without an allocation. Each slot holds its key's hash
// beside its number, so that a search passes over the slots of other keys
// without reading their keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

class TRowKeys {
 public:
  // The number of `key` among the keys seen so far and whether it is new;
  // a new key is kept under the next number.
  std::pair<size_t, bool> Insert(std::string_view key);
  size_t Size() const { return Starts_.size() - 1; }

 private:
  struct TSlot {
    uint64_t Hash = 0;
    uint32_t Number = 0;  // key number + 1, 0 for none
  };

  static uint64_t Hash(std::string_view key);
  std::string_view KeyAt(size_t n) const {
    return {Bytes_.data() + Starts_[n], Starts_[n + 1] - Starts_[n]};
  }
  void Grow();

  std::vector<char> Bytes_;        // the keys one after the other
  std::vector<size_t> Starts_{0};  // where each key starts; then the end
  std::vector<TSlot> Slots_;
};

}  // namespace tolvan
