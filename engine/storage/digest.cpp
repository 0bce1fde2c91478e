#include "engine/storage/digest.h"

#include <cstring>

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

TDigest MD5OfBuffer(const void* data, size_t count) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, data, count);
  TDigest digest;
  MD5Final(context, digest);
  return digest;
}

void XorBytes(const uint8_t* a, const uint8_t* b, uint8_t* destination, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace tolvan

#pragma GCC diagnostic pop
