#include "engine/storage/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TOLVAN_CRC32_CLMUL 1
#endif

namespace tolvan {

namespace {

// zlib in pieces that its length type holds.
uint32_t ZlibCrc32(uint32_t crc, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const size_t piece = count < (size_t{1} << 30) ? count : (size_t{1} << 30);
    crc = static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(piece)));
    bytes += piece;
    count -= piece;
  }
  return crc;
}

#ifdef TOLVAN_CRC32_CLMUL

#define TOLVAN_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

TOLVAN_CLMUL_TARGET inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// a * k (its low and high halves each by the constant's) + b.
TOLVAN_CLMUL_TARGET inline __m128i Fold(__m128i a, __m128i k, __m128i b) {
  const __m128i low = _mm_clmulepi64_si128(a, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(a, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), b);
}

// Folding by carry-less multiplication (Gopal et al., "Fast CRC Computation
// for Generic Polynomials Using PCLMULQDQ Instruction", Intel 2009), in the
// bit-reflected domain of the zlib polynomial. `state` is the register
// (the CRC inverted); `count` is a multiple of 16, at least 64. Four lanes of
// 16 bytes are folded 64 bytes on at a time, then into one lane, which takes
// the remaining 16-byte blocks; the 128 bits left are reduced to 64, and by
// Barrett reduction to the 32 of the register.
TOLVAN_CLMUL_TARGET uint32_t FoldCrc32(uint32_t state, const uint8_t* bytes, size_t count) {
  // x^(4*128+32) and x^(4*128-32) mod P, reflected and shifted: 64-byte folds.
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  // x^(128+32) and x^(128-32): 16-byte folds.
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  // x^64: 64 bits to 32.
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  // P reflected, and the Barrett constant floor(x^64 / P) reflected.
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = Load(bytes + 16);
  __m128i x3 = Load(bytes + 32);
  __m128i x4 = Load(bytes + 48);
  bytes += 64;
  count -= 64;
  for (; count >= 64; bytes += 64, count -= 64) {
    x1 = Fold(x1, k1k2, Load(bytes));
    x2 = Fold(x2, k1k2, Load(bytes + 16));
    x3 = Fold(x3, k1k2, Load(bytes + 32));
    x4 = Fold(x4, k1k2, Load(bytes + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; count >= 16; bytes += 16, count -= 16) x1 = Fold(x1, k3k4, Load(bytes));

  // 128 bits to 64.
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction to 32 bits.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) {
#ifdef TOLVAN_CRC32_CLMUL
  if (count >= 64 && HasClmul()) {
    const size_t folded = count & ~size_t{15};
    crc = ~FoldCrc32(~crc, bytes, folded);
    bytes += folded;
    count -= folded;
  }
#endif
  return ZlibCrc32(crc, bytes, count);
}

}  // namespace tolvan
