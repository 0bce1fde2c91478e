#include "engine/sql/sqlrowskeys.h"

#include <cstring>

namespace tolvan {

uint64_t TRowKeys::Hash(std::string_view key) {
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ key.size();
  size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, key.data() + at, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  uint64_t tail = 0;
  if (at < key.size()) std::memcpy(&tail, key.data() + at, key.size() - at);
  h = (h ^ tail) * 0x94D049BB133111EBULL;
  // The table is searched from the hash's low bits. Keys that differ only
  // in a byte or two (a NULL flag, then a small number) left those bits
  // crowded after one round, and searches walked long runs of slots: the
  // high half is folded down and mixed once more, which spreads them.
  h ^= h >> 32;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 29);
}

void TRowKeys::Grow() {
  const size_t capacity = Slots_.empty() ? 64 : Slots_.size() * 2;
  Slots_.assign(capacity, 0);
  const size_t mask = capacity - 1;
  for (size_t n = 0; n < Hashes_.size(); ++n) {
    size_t slot = Hashes_[n] & mask;
    while (Slots_[slot] != 0) slot = (slot + 1) & mask;
    Slots_[slot] = static_cast<uint32_t>(n + 1);
  }
}

std::pair<size_t, bool> TRowKeys::Insert(std::string_view key) {
  // At most half full, so that every search ends soon at an empty slot.
  if ((Hashes_.size() + 1) * 2 > Slots_.size()) Grow();
  const uint64_t hash = Hash(key);
  const size_t mask = Slots_.size() - 1;
  size_t slot = hash & mask;
  for (; Slots_[slot] != 0; slot = (slot + 1) & mask) {
    const size_t n = Slots_[slot] - 1;
    if (Hashes_[n] == hash && KeyAt(n) == key) return {n, false};
  }
  const size_t n = Hashes_.size();
  Bytes_.insert(Bytes_.end(), key.begin(), key.end());
  Starts_.push_back(Bytes_.size());
  Hashes_.push_back(hash);
  Slots_[slot] = static_cast<uint32_t>(n + 1);
  return {n, true};
}

}  // namespace tolvan
