// MD5 digests (RFC 1321): they mark the engine's files and frames, key its
// cipher and fingerprint records.
#pragma once

#include <openssl/md5.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvan {

using TDigest = std::array<uint8_t, 16>;

// The three steps of RFC 1321; MD5Final clears the context after writing the
// digest.
struct TMD5Context {
  MD5_CTX State;
};
void MD5Init(TMD5Context& context);
void MD5Update(TMD5Context& context, const void* data, size_t count);
void MD5Final(TMD5Context& context, TDigest& digest);

// The digest of a text's characters (no length byte, no terminator).
TDigest MD5OfString(std::string_view text);
TDigest MD5OfBuffer(const void* data, size_t count);

inline bool SameDigest(const TDigest& a, const TDigest& b) { return a == b; }

// destination[i] = a[i] ^ b[i] for i < count.
void XorBytes(const uint8_t* a, const uint8_t* b, uint8_t* destination, size_t count);

}  // namespace tolvan
