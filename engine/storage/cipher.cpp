#include "engine/storage/cipher.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// OpenSSL 3 marks the low-level Blowfish functions deprecated; they stay in the
// default libcrypto, while EVP would need the legacy provider loaded. The
// engine drives the block function itself, so the low-level form fits.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tolvan {

namespace {
constexpr size_t kMaxKeyBytes = 72;  // 18 P entries x 4 bytes
}

void BlowfishInit(TBlowfishContext& context, const uint8_t* key, size_t keyLength,
                  const uint8_t* initialVector) {
  // The key schedule cycles through the key bytes; an empty key has none.
  if (key == nullptr || keyLength == 0) throw std::invalid_argument("Empty cipher key");
  const int length = static_cast<int>(std::min(keyLength, kMaxKeyBytes));
  BF_set_key(&context.Key, length, key);
  if (initialVector != nullptr)
    std::memcpy(context.InitialVector, initialVector, 8);
  else
    std::memset(context.InitialVector, 0, 8);
  std::memcpy(context.ChainVector, context.InitialVector, 8);
}

void BlowfishEncipher(const TBlowfishContext& context, uint8_t block[8]) {
  BF_ecb_encrypt(block, block, &context.Key, BF_ENCRYPT);
}

void BlowfishDecipher(const TBlowfishContext& context, uint8_t block[8]) {
  BF_ecb_encrypt(block, block, &context.Key, BF_DECRYPT);
}

void BlowfishEncryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]) {
  uint8_t block[8];
  for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(in[i] ^ context.ChainVector[i]);
  BlowfishEncipher(context, block);
  std::memcpy(out, block, 8);
  std::memcpy(context.ChainVector, block, 8);
}

void BlowfishDecryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]) {
  // The cipher text chains into the next block; keep it, as `out` may be
  // `in`.
  uint8_t cipherText[8];
  std::memcpy(cipherText, in, 8);
  uint8_t block[8];
  std::memcpy(block, in, 8);
  BlowfishDecipher(context, block);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(block[i] ^ context.ChainVector[i]);
  std::memcpy(context.ChainVector, cipherText, 8);
}

void BlowfishResetCBC(TBlowfishContext& context) {
  std::memcpy(context.ChainVector, context.InitialVector, 8);
}

}  // namespace tolvan

#pragma GCC diagnostic pop
