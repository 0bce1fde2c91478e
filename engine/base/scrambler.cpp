/*
 * XORs a buffer in place with two counters that start from the caller's seeds.
 */
#include "engine/base/scrambler.h"

namespace tolvan {

void ScrambleBuffer(std::span<uint8_t> buffer, uint8_t lowSeed, uint8_t highSeed) {
  if ((buffer.size() & 0xFFFF) == 0) return;
  uint8_t low = lowSeed, high = highSeed;
  for (uint8_t& byte : buffer) {
    byte = static_cast<uint8_t>(byte ^ high ^ low);
    ++low;
    // Wraps from 0 to 255.
    --high;
  }
}

}  // namespace tolvan
