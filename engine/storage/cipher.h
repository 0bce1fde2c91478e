// The engine's block cipher: Blowfish on 8-byte blocks, chained in CBC mode
// from an initial vector that every buffer starts again from.
#pragma once

#include <openssl/blowfish.h>

#include <cstddef>
#include <cstdint>

namespace tolvan {

// A cipher context. The built-in cipher uses TBlowfishContext; a cipher hook
// derives its own context type and the engine only holds and passes it.
class TCryptoContext {
 public:
  virtual ~TCryptoContext() = default;
};

// Built-in context: initial vector, chaining vector and the key schedule
// (S-boxes and P-array), which is computed once per key.
class TBlowfishContext : public TCryptoContext {
 public:
  uint8_t InitialVector[8] = {};
  uint8_t ChainVector[8] = {};
  BF_KEY Key{};
};

// Key schedule for `key` (1..72 bytes used; longer keys are cut to 72 as the
// cipher defines; an empty key throws std::invalid_argument); both vectors
// become `initialVector`, or zero without one.
void BlowfishInit(TBlowfishContext& context, const uint8_t* key, size_t keyLength,
                  const uint8_t* initialVector = nullptr);

// The 16-round function on one block, read and written as two big-endian
// 32-bit halves.
void BlowfishEncipher(const TBlowfishContext& context, uint8_t block[8]);
void BlowfishDecipher(const TBlowfishContext& context, uint8_t block[8]);

// CBC steps; in and out may be the same block.
void BlowfishEncryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);
void BlowfishDecryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);
// The chaining vector becomes the initial vector again.
void BlowfishResetCBC(TBlowfishContext& context);

}  // namespace tolvan
