#include "engine/storage/digest.h"

#include <cstring>

#include "engine/storage/datafilebytes.h"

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

void XorBytes(const uint8_t* a, const uint8_t* b, uint8_t* destination, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace tolvan

#pragma GCC diagnostic pop
