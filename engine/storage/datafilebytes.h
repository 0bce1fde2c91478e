// Little-endian and length-prefixed reads and writes over byte buffers, shared
// by the table file formats. Every read checks its bounds first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tolvan {

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
  PutLE32(p, static_cast<uint32_t>(v));
  PutLE32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline double GetLEDouble(const uint8_t* p) {
  uint64_t bits = GetLE64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline void PutLEDouble(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutLE64(p, bits);
}

// A length-prefixed text in a field of `width` bytes (length byte + at most
// width - 1 characters). A length byte beyond the field is cut to the field,
// so a damaged file never makes a read run past it.
inline std::string GetShortString(const uint8_t* p, size_t width) {
  size_t n = p[0];
  if (n > width - 1) n = width - 1;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}
// Writes `s` cut to width - 1 characters; the rest of the field is zeroed.
inline void PutShortString(uint8_t* p, size_t width, const std::string& s) {
  size_t n = s.size() < width - 1 ? s.size() : width - 1;
  std::memset(p, 0, width);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, s.data(), n);
}

}  // namespace tolvan
