// The engine object's cipher and compression operations: the installed hook
// when there is one, else the built-in Blowfish and zlib codecs.
#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/storage/compression.h"
#include "engine/storage/dataengine.h"

namespace tolvan {

namespace {

constexpr size_t kBlockSize = 8;

TBlowfishContext& BuiltInContext(TCryptoContext& context) {
  auto* blowfish = dynamic_cast<TBlowfishContext*>(&context);
  // A context made by a cipher hook that has since been removed.
  if (blowfish == nullptr) throw std::invalid_argument("Cipher context of another cipher");
  return *blowfish;
}

}  // namespace

std::unique_ptr<TCryptoContext> TDataEngine::InitCrypto(const uint8_t* key,
                                                        size_t keyLength) const {
  if (Hooks_.CryptoInit) {
    // A hook whose cipher keeps no state may answer no context; callers
    // still get one to pass back to the block hooks.
    std::unique_ptr<TCryptoContext> context = Hooks_.CryptoInit(key, keyLength);
    return context != nullptr ? std::move(context) : std::make_unique<TCryptoContext>();
  }
  auto context = std::make_unique<TBlowfishContext>();
  BlowfishInit(*context, key, keyLength);
  return context;
}

void TDataEngine::EncryptBlock(TCryptoContext& context, uint8_t* block8) const {
  if (Hooks_.EncryptBlock) return Hooks_.EncryptBlock(context, block8);
  BlowfishEncryptCBC(BuiltInContext(context), block8, block8);
}

void TDataEngine::DecryptBlock(TCryptoContext& context, uint8_t* block8) const {
  if (Hooks_.DecryptBlock) return Hooks_.DecryptBlock(context, block8);
  BlowfishDecryptCBC(BuiltInContext(context), block8, block8);
}

void TDataEngine::ResetCrypto(TCryptoContext& context) const {
  if (Hooks_.CryptoReset) return Hooks_.CryptoReset(context);
  BlowfishResetCBC(BuiltInContext(context));
}

void TDataEngine::CipherBuffer(bool encrypt, TCryptoContext& context, uint8_t* buffer,
                               size_t length) const {
  const TCryptoBlockHook& hook = encrypt ? Hooks_.EncryptBlock : Hooks_.DecryptBlock;
  // Every buffer is a chain of its own: reset also when a block step throws.
  try {
    if (hook) {
      for (size_t at = 0; at + kBlockSize <= length; at += kBlockSize) hook(context, buffer + at);
    } else {
      // The built-in context is looked up once per buffer, not per block.
      TBlowfishContext& blowfish = BuiltInContext(context);
      for (size_t at = 0; at + kBlockSize <= length; at += kBlockSize) {
        uint8_t* block = buffer + at;
        if (encrypt)
          BlowfishEncryptCBC(blowfish, block, block);
        else
          BlowfishDecryptCBC(blowfish, block, block);
      }
    }
  } catch (...) {
    try {
      ResetCrypto(context);
    } catch (...) {  // the block step's exception is the one to report
    }
    throw;
  }
  ResetCrypto(context);
}

void TDataEngine::EncryptBuffer(TCryptoContext& context, uint8_t* buffer, size_t length) const {
  CipherBuffer(true, context, buffer, length);
}

void TDataEngine::DecryptBuffer(TCryptoContext& context, uint8_t* buffer, size_t length) const {
  CipherBuffer(false, context, buffer, length);
}

std::vector<uint8_t> TDataEngine::CompressBuffer(const uint8_t* input, size_t length,
                                                 int level) const {
  try {
    if (Hooks_.Compress) return Hooks_.Compress(input, length, level);
    return tolvan::CompressBuffer(input, length, level);
  } catch (...) {
    RaiseError(TOLVAN_COMPRESS);
  }
}

std::vector<uint8_t> TDataEngine::DecompressBuffer(const uint8_t* input, size_t length,
                                                   size_t maxOutput) const {
  std::vector<uint8_t> output;
  try {
    if (Hooks_.Decompress)
      output = Hooks_.Decompress(input, length);
    else
      output = tolvan::DecompressBuffer(input, length, maxOutput);
  } catch (...) {
    RaiseError(TOLVAN_UNCOMPRESS);
  }
  // A hook's output is held to the same limit as the built-in one.
  if (maxOutput != 0 && output.size() > maxOutput) RaiseError(TOLVAN_UNCOMPRESS);
  return output;
}

}  // namespace tolvan
