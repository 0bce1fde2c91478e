// The CRC-32 of zlib (ISO-HDLC: polynomial 0x04C11DB7 reflected, initial and
// final value all ones), the checksum of the rollback journal's entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvan {

// The CRC of `count` bytes (not null) carried on from `crc` (0 to start):
// exactly the value zlib's crc32(crc, bytes, count) gives. A processor with carry-less
// multiplication folds 64 bytes at a time; the rest goes through zlib.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count);

}  // namespace tolvan
