// Buffer compression for compressed BLOB fields, file copies and frames: each
// buffer is one complete zlib stream (RFC 1950 around RFC 1951 deflate data,
// window bits 15, memory level 8, default strategy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvan {

// Compresses `length` bytes at `level` (0..9). A zlib failure throws
// std::runtime_error "Compression error: <zlib text>" (at most 40 characters).
std::vector<uint8_t> CompressBuffer(const uint8_t* input, size_t length, int level);

// Inflates one zlib stream. A caller that knows the size of the result passes
// it as `maxOutput` (0: no limit); a larger result is refused. Corrupt or
// truncated input, and output beyond the limit, throw std::runtime_error
// "Decompression error: <zlib text>" (at most 42 characters).
std::vector<uint8_t> DecompressBuffer(const uint8_t* input, size_t length, size_t maxOutput = 0);

}  // namespace tolvan
