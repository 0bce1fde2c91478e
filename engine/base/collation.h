// Character orders of the engine's locales: the rank of every Windows-1252
// character and the 256-entry collation table (characters in rank order).
#pragma once

#include <array>
#include <cstdint>

namespace tolvan {

// Character at each sort position: position 0 holds the lowest character.
using TCollationTable = std::array<uint8_t, 256>;
// Sort position of each character: the inverse of a collation table.
using TCollationRanks = std::array<uint8_t, 256>;

// The two orders the engine knows.
enum class TCollationKind {
  Bytes,       // "ANSI Standard": plain unsigned byte order
  Dictionary,  // Windows-1252 dictionary order, used by every named locale
};

// The orders as tables; both are built once, are immutable and thread-safe.
const TCollationTable& CollationTableOf(TCollationKind kind);
const TCollationRanks& CollationRanksOf(TCollationKind kind);

}  // namespace tolvan
