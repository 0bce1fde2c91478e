#include "engine/sql/sqlrowskeys.h"

#include <bit>
#include <cstring>

namespace tolvan {

namespace {

// The `n` bytes at `p` (n < 8) as a little-endian word, zero above them:
// read in at most three loads rather than a copy of a variable length,
// which would be a call. Short keys are the common case.
uint64_t ShortWord(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t low = 0, high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    // The two words overlap where n < 8; the bytes there are the same.
    return low | (static_cast<uint64_t>(high) << (8 * (n - 4)));
  }
  if (n == 0) return 0;
  const auto byte = [p](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(p[i])); };
  return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

// Whether the keys are the same; short keys as words.
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() < 8) return ShortWord(a.data(), a.size()) == ShortWord(b.data(), b.size());
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

uint64_t TRowKeys::Hash(std::string_view key) {
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ key.size();
  size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, key.data() + at, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  const uint64_t tail = ShortWord(key.data() + at, key.size() - at);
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
  std::vector<TSlot> old = std::move(Slots_);
  const size_t capacity = old.empty() ? 64 : old.size() * 2;
  Slots_.assign(capacity, TSlot{});
  const size_t mask = capacity - 1;
  for (const TSlot& entry : old) {
    if (entry.Number == 0) continue;
    size_t slot = entry.Hash & mask;
    while (Slots_[slot].Number != 0) slot = (slot + 1) & mask;
    Slots_[slot] = entry;
  }
}

void TWordKeys::Grow() {
  std::vector<TSlot> old = std::move(Slots_);
  const size_t capacity = old.empty() ? 64 : old.size() * 2;
  Slots_.assign(capacity, TSlot{});
  Mask_ = capacity - 1;
  Shift_ = 64 - std::countr_zero(capacity);
  for (const TSlot& entry : old) {
    if (entry.Word == kEmpty) continue;
    size_t slot = SlotOf(entry.Word);
    while (Slots_[slot].Word != kEmpty) slot = (slot + 1) & Mask_;
    Slots_[slot] = entry;
  }
}

std::pair<size_t, bool> TRowKeys::Insert(std::string_view key) {
  // At most half full, so that every search ends soon at an empty slot.
  if ((Size() + 1) * 2 > Slots_.size()) Grow();
  const uint64_t hash = Hash(key);
  const size_t mask = Slots_.size() - 1;
  size_t slot = hash & mask;
  for (; Slots_[slot].Number != 0; slot = (slot + 1) & mask) {
    const TSlot& entry = Slots_[slot];
    if (entry.Hash != hash) continue;
    const size_t n = entry.Number - 1;
    if (SameKey(KeyAt(n), key)) return {n, false};
  }
  const size_t n = Size();
  Bytes_.insert(Bytes_.end(), key.begin(), key.end());
  Starts_.push_back(Bytes_.size());
  Slots_[slot] = TSlot{hash, static_cast<uint32_t>(n + 1)};
  return {n, true};
}

}  // namespace tolvan
