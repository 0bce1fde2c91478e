// The engine's own reversible byte scrambler, used on server configuration
// records, old table headers and old field descriptor blocks.
#pragma once

#include <cstdint>
#include <span>

namespace tolvan {

// Seed pairs (low, high) by use; writer and reader must use the same pair.
constexpr uint8_t kConfigScrambleLow = 0x5A, kConfigScrambleHigh = 0xC3;
constexpr uint8_t kOldHeaderScrambleLow = 0x3E, kOldHeaderScrambleHigh = 0x91;
constexpr uint8_t kOldFieldsScrambleLow = 0xA7, kOldFieldsScrambleHigh = 0x2C;

// Each byte is XORed with the high and the low state byte; then low counts up
// and high counts down, each modulo 256. Applying it again with the same
// seeds restores the data. A buffer whose length is a multiple of 65536 is
// left unchanged: stored blocks of such lengths were written plain, and
// readers depend on that.
void ScrambleBuffer(std::span<uint8_t> buffer, uint8_t lowSeed, uint8_t highSeed);

}  // namespace tolvan
