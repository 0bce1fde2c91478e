/*
 * Helpers over byte spans that hold no state; the span functions clamp their count to the spans'
 * sizes, so a count that is too large shortens the work.
 */
#include "engine/base/byteutils.h"

#include <algorithm>

namespace tolvan {

uint8_t CommonPrefixLength(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t n) {
  // The cap of 254 also lets the result fit a uint8_t: two equal keys of 300 bytes give 254.
  const size_t limit = std::min({n, size_t{254}, a.size(), b.size()});
  size_t i = 0;
  while (i < limit && a[i] == b[i]) ++i;
  return static_cast<uint8_t>(i);
}

uint8_t TrailingZeroCount(std::span<const uint8_t> bytes, size_t n) {
  const size_t limit = std::min({n, size_t{254}, bytes.size()});
  size_t count = 0;
  while (count < limit && bytes[bytes.size() - 1 - count] == 0) ++count;
  return static_cast<uint8_t>(count);
}

void ZeroFill(std::span<uint8_t> bytes, size_t n) {
  std::fill_n(bytes.begin(), std::min(n, bytes.size()), uint8_t{0});
}

int CompareBytes(std::span<const uint8_t> a, std::span<const uint8_t> b, uint16_t count,
                 bool descending) {
  // Tested before the direction, so descending does not reverse these answers; with both missing
  // the result is 1.
  if (a.data() == nullptr) return 1;
  if (b.data() == nullptr) return -1;
  const size_t limit = std::min({size_t{count}, a.size(), b.size()});
  for (size_t i = 0; i < limit; ++i) {
    if (a[i] != b[i]) {
      const int order = a[i] > b[i] ? 1 : -1;
      return descending ? -order : order;
    }
  }
  // Length does not count: {1, 2} against {1, 2, 3} with count 3 compares two bytes and gives 0.
  return 0;
}

void ResizeMemBlock(int64_t size, std::vector<uint8_t>& block, bool allowShrinking) {
  if (size <= 0) {
    block.clear();
    block.shrink_to_fit();
  } else if (static_cast<uint64_t>(size) > block.size()) {
    block.resize(static_cast<size_t>(size), 0);
  } else if (static_cast<uint64_t>(size) < block.size() && allowShrinking) {
    block.resize(static_cast<size_t>(size));
    block.shrink_to_fit();
  }
}

}  // namespace tolvan
