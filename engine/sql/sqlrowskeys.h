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

// The keys seen so far when each fits a word (the DISTINCT key of a short
// row), numbered in the order they first came: a word is found by one
// multiplication and, mostly, one comparison.
class TWordKeys {
 public:
  // The number of `word` among the words seen so far and whether it is
  // new; a new word is kept under the next number.
  std::pair<size_t, bool> Insert(uint64_t word) {
    if (word == kEmpty) {
      const bool added = EmptyNumber_ == 0;
      if (added) EmptyNumber_ = static_cast<uint32_t>(++Count_);
      return {EmptyNumber_ - 1, added};
    }
    if ((Count_ + 1) * 2 > Slots_.size()) Grow();
    for (size_t slot = SlotOf(word);; slot = (slot + 1) & Mask_) {
      if (Slots_[slot].Word == word) return {Slots_[slot].Number - 1, false};
      if (Slots_[slot].Word == kEmpty) {
        Slots_[slot] = TSlot{word, static_cast<uint32_t>(++Count_)};
        return {Count_ - 1, true};
      }
    }
  }

 private:
  // Marks a free slot; the word itself is noted apart.
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  struct TSlot {
    uint64_t Word = kEmpty;
    uint32_t Number = 0;  // word number + 1
  };

  // The high bits of the word times the golden ratio: neighbouring small
  // numbers land far apart.
  size_t SlotOf(uint64_t word) const {
    return static_cast<size_t>((word * 0x9E3779B97F4A7C15ULL) >> Shift_);
  }
  void Grow();

  std::vector<TSlot> Slots_;
  size_t Count_ = 0;
  size_t Mask_ = 0;
  int Shift_ = 64;
  uint32_t EmptyNumber_ = 0;  // the all-ones word's number + 1, 0 before it came
};

}  // namespace tolvan
