#include "engine/storage/digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/storage/datafilebytes.h"
#include "engine/storage/digestlanes.h"

// OpenSSL 3 marks the low-level MD5 functions deprecated in favour of EVP; they
// remain part of libcrypto, and the engine needs the plain streaming steps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tolvan {

void MD5Init(TMD5Context& context) { MD5_Init(&context.State); }

void MD5Update(TMD5Context& context, const void* data, size_t count) {
  if (count > 0) MD5_Update(&context.State, data, count);
}

void MD5Final(TMD5Context& context, TDigest& digest) {
  MD5_Final(digest.data(), &context.State);
  std::memset(&context.State, 0, sizeof(context.State));
}

TDigest MD5OfString(std::string_view text) { return MD5OfBuffer(text.data(), text.size()); }

// The bytes are digested where they lie, the whole blocks of 64 in one
// call; only the last part block, with the padding (0x80, zeros, the length in bits as a
// little-endian u64 in the last 8 bytes of the last block), is put together
// on the stack. A short record thus costs one block and no buffering.
TDigest MD5OfBuffer(const void* data, size_t count) {
  MD5_CTX state;
  MD5_Init(&state);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t whole = count & ~size_t{63};
  // Whole blocks in one call: the context holds no part block yet, so they
  // go straight to the block function without buffering.
  if (whole > 0) MD5_Update(&state, bytes, whole);
  uint8_t tail[128] = {};
  const size_t rest = count - whole;
  if (rest > 0) std::memcpy(tail, bytes + whole, rest);
  tail[rest] = 0x80;
  const size_t blocks = rest < 56 ? 1 : 2;
  PutLE64(tail + blocks * 64 - 8, static_cast<uint64_t>(count) * 8);
  for (size_t b = 0; b < blocks; ++b) MD5_Transform(&state, tail + b * 64);
  TDigest digest;
  PutLE32(digest.data(), state.A);
  PutLE32(digest.data() + 4, state.B);
  PutLE32(digest.data() + 8, state.C);
  PutLE32(digest.data() + 12, state.D);
  return digest;
}

namespace {

// MD5 over several messages at once: lane l of every vector belongs to
// message l, and each of the 64 steps of a block runs on all lanes together.
// The block function is RFC 1321's, written once over GCC's vector types so
// that the same text serves four lanes (SSE2, or the target's own vectors),
// eight (AVX2), sixteen (AVX-512, whose rotates and three-input logic make
// a step a few instructions) and thirty-two (two AVX-512 registers).
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

using TLanes4 = uint32_t __attribute__((vector_size(16)));
using TLanes8 = uint32_t __attribute__((vector_size(32)));
using TLanes16 = uint32_t __attribute__((vector_size(64)));
// Two registers of sixteen lanes: every step is two independent halves,
// which the processor runs side by side while each waits on its own last
// result.
using TLanes32 = uint32_t __attribute__((vector_size(128)));

// One step: a := b + ((a + f + sine + word) <<< shift).
template <typename V>
[[gnu::always_inline]] inline void Md5Step(V& a, const V& b, const V& f, int i, const V& word) {
  const V sum = a + f + kSines[i] + word;
  const int shift = kShifts[(i / 16) * 4 + i % 4];
  a = b + ((sum << shift) | (sum >> (32 - shift)));
}

// The block function over the lanes: `words` holds the block's 16 words,
// lane by lane.
template <typename V>
[[gnu::always_inline]] inline void Md5Block(V* state, const V* words) {
  V a = state[0], b = state[1], c = state[2], d = state[3];
#pragma GCC unroll 16
  for (int i = 0; i < 16; i += 4) {
    Md5Step(a, b, d ^ (b & (c ^ d)), i, words[i]);
    Md5Step(d, a, c ^ (a & (b ^ c)), i + 1, words[i + 1]);
    Md5Step(c, d, b ^ (d & (a ^ b)), i + 2, words[i + 2]);
    Md5Step(b, c, a ^ (c & (d ^ a)), i + 3, words[i + 3]);
  }
#pragma GCC unroll 16
  for (int i = 16; i < 32; i += 4) {
    Md5Step(a, b, c ^ (d & (b ^ c)), i, words[(5 * i + 1) % 16]);
    Md5Step(d, a, b ^ (c & (a ^ b)), i + 1, words[(5 * i + 6) % 16]);
    Md5Step(c, d, a ^ (b & (d ^ a)), i + 2, words[(5 * i + 11) % 16]);
    Md5Step(b, c, d ^ (a & (c ^ d)), i + 3, words[(5 * i + 16) % 16]);
  }
#pragma GCC unroll 16
  for (int i = 32; i < 48; i += 4) {
    Md5Step(a, b, b ^ c ^ d, i, words[(3 * i + 5) % 16]);
    Md5Step(d, a, a ^ b ^ c, i + 1, words[(3 * i + 8) % 16]);
    Md5Step(c, d, d ^ a ^ b, i + 2, words[(3 * i + 11) % 16]);
    Md5Step(b, c, c ^ d ^ a, i + 3, words[(3 * i + 14) % 16]);
  }
#pragma GCC unroll 16
  for (int i = 48; i < 64; i += 4) {
    Md5Step(a, b, c ^ (b | ~d), i, words[(7 * i) % 16]);
    Md5Step(d, a, b ^ (a | ~c), i + 1, words[(7 * i + 7) % 16]);
    Md5Step(c, d, a ^ (d | ~b), i + 2, words[(7 * i + 14) % 16]);
    Md5Step(b, c, d ^ (c | ~a), i + 3, words[(7 * i + 21) % 16]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

using TMask4 = int32_t __attribute__((vector_size(16)));
using TMask8 = int32_t __attribute__((vector_size(32)));

template <typename V>
[[gnu::always_inline]] inline void LoadLanes(V& v, const uint8_t* bytes) {
  std::memcpy(&v, bytes, sizeof v);
}

// A block of each lane (64 little-endian bytes) turned lane-wise: words[w]
// holds word w of every lane. Each lane's block is loaded as whole vectors
// and the square of words transposed by shuffles, in place of a load and an
// insert for every word of every lane.
[[gnu::always_inline]] inline void TurnWords(const uint8_t* const* at, TLanes4* words) {
  for (int q = 0; q < 4; ++q) {
    TLanes4 r[4];
    for (int l = 0; l < 4; ++l) LoadLanes(r[l], at[l] + 16 * q);
    const TLanes4 t0 = __builtin_shuffle(r[0], r[1], TMask4{0, 4, 1, 5});
    const TLanes4 t1 = __builtin_shuffle(r[0], r[1], TMask4{2, 6, 3, 7});
    const TLanes4 t2 = __builtin_shuffle(r[2], r[3], TMask4{0, 4, 1, 5});
    const TLanes4 t3 = __builtin_shuffle(r[2], r[3], TMask4{2, 6, 3, 7});
    words[4 * q] = __builtin_shuffle(t0, t2, TMask4{0, 1, 4, 5});
    words[4 * q + 1] = __builtin_shuffle(t0, t2, TMask4{2, 3, 6, 7});
    words[4 * q + 2] = __builtin_shuffle(t1, t3, TMask4{0, 1, 4, 5});
    words[4 * q + 3] = __builtin_shuffle(t1, t3, TMask4{2, 3, 6, 7});
  }
}

[[gnu::always_inline]] inline void TurnWords(const uint8_t* const* at, TLanes8* words) {
  const TMask8 low32{0, 8, 1, 9, 4, 12, 5, 13}, high32{2, 10, 3, 11, 6, 14, 7, 15};
  const TMask8 low64{0, 1, 8, 9, 4, 5, 12, 13}, high64{2, 3, 10, 11, 6, 7, 14, 15};
  const TMask8 low128{0, 1, 2, 3, 8, 9, 10, 11}, high128{4, 5, 6, 7, 12, 13, 14, 15};
  for (int h = 0; h < 2; ++h) {
    TLanes8 r[8];
    for (int l = 0; l < 8; ++l) LoadLanes(r[l], at[l] + 32 * h);
    TLanes8 t[8], u[8];
    for (int p = 0; p < 4; ++p) {
      t[2 * p] = __builtin_shuffle(r[2 * p], r[2 * p + 1], low32);
      t[2 * p + 1] = __builtin_shuffle(r[2 * p], r[2 * p + 1], high32);
    }
    for (int p = 0; p < 2; ++p) {
      u[4 * p] = __builtin_shuffle(t[4 * p], t[4 * p + 2], low64);
      u[4 * p + 1] = __builtin_shuffle(t[4 * p], t[4 * p + 2], high64);
      u[4 * p + 2] = __builtin_shuffle(t[4 * p + 1], t[4 * p + 3], low64);
      u[4 * p + 3] = __builtin_shuffle(t[4 * p + 1], t[4 * p + 3], high64);
    }
    for (int k = 0; k < 4; ++k) {
      words[8 * h + k] = __builtin_shuffle(u[k], u[k + 4], low128);
      words[8 * h + k + 4] = __builtin_shuffle(u[k], u[k + 4], high128);
    }
  }
}

inline void TurnWords(const uint8_t* const* at, TLanes16* words);

// Twice the lanes of `Half`: each half of the lanes turned on its own and
// the two put side by side, word by word.
template <typename Half, typename V>
[[gnu::always_inline]] inline void TurnHalves(const uint8_t* const* at, V* words) {
  constexpr size_t halfLanes = sizeof(Half) / sizeof(uint32_t);
  Half low[16], high[16];
  TurnWords(at, low);
  TurnWords(at + halfLanes, high);
  for (int w = 0; w < 16; ++w) {
    auto* bytes = reinterpret_cast<uint8_t*>(&words[w]);
    std::memcpy(bytes, &low[w], sizeof(Half));
    std::memcpy(bytes + sizeof(Half), &high[w], sizeof(Half));
  }
}

// Sixteen lanes: two halves of eight.
[[gnu::always_inline]] inline void TurnWords(const uint8_t* const* at, TLanes16* words) {
  TurnHalves<TLanes8>(at, words);
}

// Thirty-two lanes: two halves of sixteen.
[[gnu::always_inline]] inline void TurnWords(const uint8_t* const* at, TLanes32* words) {
  TurnHalves<TLanes16>(at, words);
}

// A little-endian word of the message (the host's own load where it is
// little-endian).
[[gnu::always_inline]] inline uint32_t Md5Word(const uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  } else {
    return GetLE32(bytes);
  }
}

// Copies n < 64 bytes in pieces of fixed size, which for so few bytes cost
// less than a call to the library's copy.
[[gnu::always_inline]] inline void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) std::memcpy(to + i, from + i, 8);
  if (n - i >= 4) {
    std::memcpy(to + i, from + i, 4);
    i += 4;
  }
  if (n - i >= 2) {
    std::memcpy(to + i, from + i, 2);
    i += 2;
  }
  if (n > i) to[i] = from[i];
}

// The digests of the first `used` lanes of `state`.
template <typename V, size_t Lanes>
[[gnu::always_inline]] inline void PutDigests(const V* state, size_t used, TDigest* digests) {
  alignas(sizeof(V)) uint32_t out[4][Lanes];
  for (int k = 0; k < 4; ++k) std::memcpy(out[k], &state[k], sizeof(V));
  for (size_t l = 0; l < used; ++l) {
    for (int k = 0; k < 4; ++k) {
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(digests[l].data() + 4 * k, &out[k][l], 4);
      } else {
        PutLE32(digests[l].data() + 4 * k, out[k][l]);
      }
    }
  }
}

// The one padded block of messages of `count` < 56 bytes, lane-wise, put
// together from the messages' own words: past them every lane holds the
// same padding (0x80, zeros, the length in bits), which goes in whole
// vectors rather than through a copy of each lane's block.
template <typename V, size_t Lanes>
[[gnu::always_inline]] inline void ShortBlockWords(const uint8_t* const* lane, size_t count,
                                                   V* words) {
  const size_t full = count / 4, part = count % 4;
  for (int w = 0; w < 16; ++w) words[w] = V{};
  alignas(sizeof(V)) uint32_t turned[Lanes];
  for (size_t w = 0; w <= full; ++w) {
    for (size_t l = 0; l < Lanes; ++l) {
      if (w < full) {
        turned[l] = Md5Word(lane[l] + 4 * w);
        continue;
      }
      // The message's last bytes, then the 0x80 that ends it.
      uint32_t last = 0x80u << (8 * part);
      for (size_t b = 0; b < part; ++b) last |= uint32_t{lane[l][4 * full + b]} << (8 * b);
      turned[l] = last;
    }
    std::memcpy(&words[w], turned, sizeof(V));
  }
  words[14] += static_cast<uint32_t>(count * 8);
}

// The digests of `Lanes` messages of `count` bytes (lanes beyond `used`
// repeat the first message and are not given back). Whole blocks are read
// where they lie; the last one or two, padded, are put together per lane.
template <typename V, size_t Lanes>
[[gnu::always_inline]] inline void Md5Lanes(const uint8_t* const* messages, size_t used,
                                            size_t count, TDigest* digests) {
  const size_t whole = count & ~size_t{63};
  const size_t rest = count - whole;
  const size_t tailBlocks = rest < 56 ? 1 : 2;
  V state[4];
  for (size_t l = 0; l < Lanes; ++l) {
    state[0][l] = 0x67452301;
    state[1][l] = 0xefcdab89;
    state[2][l] = 0x98badcfe;
    state[3][l] = 0x10325476;
  }
  const uint8_t* lane[Lanes];
  for (size_t l = 0; l < Lanes; ++l) lane[l] = messages[l < used ? l : 0];
  V words[16];
  if (whole == 0 && tailBlocks == 1) {
    ShortBlockWords<V, Lanes>(lane, count, words);
    Md5Block(state, words);
    PutDigests<V, Lanes>(state, used, digests);
    return;
  }
  // The padding is the same in every lane: laid down once, copied whole
  // into each lane's tail, then the lane's last bytes go in front of it.
  uint8_t padding[128] = {};
  padding[rest] = 0x80;
  PutLE64(padding + tailBlocks * 64 - 8, static_cast<uint64_t>(count) * 8);
  uint8_t tails[Lanes][128];
  for (size_t l = 0; l < Lanes; ++l) {
    std::memcpy(tails[l], padding, sizeof padding);
    CopyShort(tails[l], lane[l] + whole, rest);
  }
  // The block's words turned lane-wise: word w of every lane side by side.
  alignas(sizeof(V)) uint32_t turned[16][Lanes];
  const size_t blocks = whole / 64 + tailBlocks;
  for (size_t block = 0; block < blocks; ++block) {
    const uint8_t* at[Lanes];
    for (size_t l = 0; l < Lanes; ++l)
      at[l] = block * 64 < whole ? lane[l] + block * 64 : tails[l] + (block * 64 - whole);
    if constexpr (std::endian::native == std::endian::little) {
      TurnWords(at, words);
    } else {
      for (size_t l = 0; l < Lanes; ++l) {
        for (int w = 0; w < 16; ++w) turned[w][l] = Md5Word(at[l] + 4 * w);
      }
      for (int w = 0; w < 16; ++w) std::memcpy(&words[w], turned[w], sizeof(V));
    }
    Md5Block(state, words);
  }
  PutDigests<V, Lanes>(state, used, digests);
}

void Md5Lanes4(const uint8_t* const* messages, size_t used, size_t count, TDigest* digests) {
  Md5Lanes<TLanes4, 4>(messages, used, count, digests);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TOLVAN_MD5_AVX2 1
[[gnu::target("avx2")]] void Md5Lanes8(const uint8_t* const* messages, size_t used, size_t count,
                                       TDigest* digests) {
  Md5Lanes<TLanes8, 8>(messages, used, count, digests);
}
[[gnu::target("avx512f")]] void Md5Lanes16(const uint8_t* const* messages, size_t used,
                                           size_t count, TDigest* digests) {
  Md5Lanes<TLanes16, 16>(messages, used, count, digests);
}
[[gnu::target("avx512f")]] void Md5Lanes32(const uint8_t* const* messages, size_t used,
                                           size_t count, TDigest* digests) {
  Md5Lanes<TLanes32, 32>(messages, used, count, digests);
}
#endif

}  // namespace

void MD5OfBuffers(const uint8_t* const* messages, size_t count, size_t n, TDigest* digests) {
  size_t done = 0;
#ifdef TOLVAN_MD5_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
  // A last group of one to eight (sixteen) messages takes the narrower
  // lanes.
  if (avx512) {
    while (n - done > 16) {
      const size_t used = std::min<size_t>(32, n - done);
      Md5Lanes32(messages + done, used, count, digests + done);
      done += used;
    }
    while (n - done > 8) {
      const size_t used = std::min<size_t>(16, n - done);
      Md5Lanes16(messages + done, used, count, digests + done);
      done += used;
    }
  }
  if (avx2) {
    while (n - done > 4) {
      const size_t used = std::min<size_t>(8, n - done);
      Md5Lanes8(messages + done, used, count, digests + done);
      done += used;
    }
  }
#endif
  while (done < n) {
    const size_t used = std::min<size_t>(4, n - done);
    Md5Lanes4(messages + done, used, count, digests + done);
    done += used;
  }
}

void XorBytes(const uint8_t* a, const uint8_t* b, uint8_t* destination, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace tolvan

#pragma GCC diagnostic pop
