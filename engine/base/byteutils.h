// Byte-buffer helpers (key prefix compression, comparisons, growing blocks)
// and the engine's minimum/maximum helpers, where the first argument wins a tie.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/currency.h"

namespace tolvan {

// Equal leading bytes, at most n, at most 254 and at most the shorter span.
uint8_t CommonPrefixLength(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t n);
// Zero bytes counted backwards from the end of `bytes`, at most n and 254.
uint8_t TrailingZeroCount(std::span<const uint8_t> bytes, size_t n);
// The first n bytes (at most the span) set to 0.
void ZeroFill(std::span<uint8_t> bytes, size_t n);
// Compares up to `count` bytes as unsigned (never past either span): 0 when
// all are equal, 1 when a's byte is greater, -1 when smaller; reversed when
// descending. A missing a (no data) answers 1, a missing b -1.
int CompareBytes(std::span<const uint8_t> a, std::span<const uint8_t> b, uint16_t count,
                 bool descending);
// Size 0 or less empties the block; a larger size grows it with zero bytes; a
// smaller size shrinks it only when allowed.
void ResizeMemBlock(int64_t size, std::vector<uint8_t>& block, bool allowShrinking);

inline int32_t IntMax(int32_t a, int32_t b) { return b > a ? b : a; }
inline int32_t IntMin(int32_t a, int32_t b) { return b < a ? b : a; }
inline int64_t Int64Max(int64_t a, int64_t b) { return b > a ? b : a; }
inline int64_t Int64Min(int64_t a, int64_t b) { return b < a ? b : a; }
inline uint16_t WordMax(uint16_t a, uint16_t b) { return b > a ? b : a; }
inline uint16_t WordMin(uint16_t a, uint16_t b) { return b < a ? b : a; }
inline int16_t SmallIntMax(int16_t a, int16_t b) { return b > a ? b : a; }
inline int16_t SmallIntMin(int16_t a, int16_t b) { return b < a ? b : a; }
inline Currency CurrencyMax(Currency a, Currency b) { return b > a ? b : a; }
inline Currency CurrencyMin(Currency a, Currency b) { return b < a ? b : a; }
inline double FloatMax(double a, double b) { return b > a ? b : a; }
inline double FloatMin(double a, double b) { return b < a ? b : a; }
inline uint8_t ByteMax(uint8_t a, uint8_t b) { return b > a ? b : a; }

}  // namespace tolvan
