#include "engine/storage/compression.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace tolvan {

namespace {

constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr size_t kGrain = 256;
constexpr size_t kMaxCompressMessage = 40;
constexpr size_t kMaxDecompressMessage = 42;

size_t RoundUp(size_t value, size_t grain) { return (value + grain - 1) / grain * grain; }

// Throws "<prefix><zlib's text>" cut to maxLength: the stream's own message
// when it has one, else zlib's text for the result code.
[[noreturn]] void Fail(const char* prefix, int result, size_t maxLength,
                       const z_stream* stream = nullptr) {
  std::string text = prefix;
  text += stream != nullptr && stream->msg != nullptr ? stream->msg : zError(result);
  if (text.size() > maxLength) text.resize(maxLength);
  throw std::runtime_error(text);
}

// zlib counts in 32-bit units; one buffer never exceeds that.
void CheckLength(size_t length, const char* prefix, size_t maxLength) {
  if (length > std::numeric_limits<uInt>::max()) Fail(prefix, Z_BUF_ERROR, maxLength);
}

}  // namespace

std::vector<uint8_t> CompressBuffer(const uint8_t* input, size_t length, int level) {
  static const char* kPrefix = "Compression error: ";
  CheckLength(length, kPrefix, kMaxCompressMessage);
  std::vector<uint8_t> output(RoundUp(length + length / 10 + 12, kGrain));
  z_stream stream{};
  int result =
      deflateInit2(&stream, level, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (result != Z_OK) Fail(kPrefix, result, kMaxCompressMessage, &stream);
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  while ((result = deflate(&stream, Z_FINISH)) != Z_STREAM_END) {
    if (result < 0 && result != Z_BUF_ERROR) {
      deflateEnd(&stream);
      Fail(kPrefix, result, kMaxCompressMessage, &stream);
    }
    const size_t used = stream.total_out;
    output.resize(output.size() + kGrain);
    stream.next_out = output.data() + used;
    stream.avail_out = static_cast<uInt>(output.size() - used);
  }
  output.resize(stream.total_out);
  deflateEnd(&stream);
  return output;
}

std::vector<uint8_t> DecompressBuffer(const uint8_t* input, size_t length, size_t maxOutput) {
  static const char* kPrefix = "Decompression error: ";
  CheckLength(length, kPrefix, kMaxDecompressMessage);
  // Start with room for the input (or the known size) and double as needed,
  // so a large result costs a logarithmic number of reallocations.
  size_t capacity = RoundUp(length == 0 ? 1 : length, kGrain);
  if (maxOutput != 0 && capacity > maxOutput) capacity = maxOutput;
  std::vector<uint8_t> output(capacity);
  z_stream stream{};
  int result = inflateInit2(&stream, kWindowBits);
  if (result != Z_OK) Fail(kPrefix, result, kMaxDecompressMessage, &stream);
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  while ((result = inflate(&stream, Z_NO_FLUSH)) != Z_STREAM_END) {
    const bool outputFull = stream.avail_out == 0;
    // Without room left, Z_BUF_ERROR only asks for more output; with room
    // left it means the input ended before the stream did.
    if (result != Z_OK && !(result == Z_BUF_ERROR && outputFull)) {
      inflateEnd(&stream);
      Fail(kPrefix, result == Z_BUF_ERROR || result > 0 ? Z_DATA_ERROR : result,
           kMaxDecompressMessage, &stream);
    }
    if (!outputFull) continue;
    const size_t used = stream.total_out;
    if (maxOutput != 0 && used >= maxOutput) {
      inflateEnd(&stream);
      Fail(kPrefix, Z_BUF_ERROR, kMaxDecompressMessage);
    }
    size_t grown = output.size() * 2;
    if (grown > std::numeric_limits<uInt>::max()) grown = std::numeric_limits<uInt>::max();
    if (maxOutput != 0 && grown > maxOutput) grown = maxOutput;
    if (grown <= used) {
      inflateEnd(&stream);
      Fail(kPrefix, Z_MEM_ERROR, kMaxDecompressMessage);
    }
    output.resize(grown);
    stream.next_out = output.data() + used;
    stream.avail_out = static_cast<uInt>(output.size() - used);
  }
  output.resize(stream.total_out);
  inflateEnd(&stream);
  return output;
}

}  // namespace tolvan
