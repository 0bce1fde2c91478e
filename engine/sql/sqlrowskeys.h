// The keys of the rows a generator has seen (DISTINCT rows, GROUP BY
// groups), numbered in the order they first came: an open-addressing table
// over one byte arena, so that a row whose key is known costs one hash and
// one comparison, without an allocation.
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
  size_t Size() const { return Hashes_.size(); }

 private:
  static uint64_t Hash(std::string_view key);
  std::string_view KeyAt(size_t n) const {
    return {Bytes_.data() + Starts_[n], Starts_[n + 1] - Starts_[n]};
  }
  void Grow();

  std::vector<char> Bytes_;        // the keys one after the other
  std::vector<size_t> Starts_{0};  // where each key starts; then the end
  std::vector<uint64_t> Hashes_;   // each key's hash
  std::vector<uint32_t> Slots_;    // key number + 1, 0 for none
};

}  // namespace tolvan
