// Bounds-checked reader of the parameters of a server reply, used by the
// table files of a remote table to take their headers and counts.
//
// A reply body is a run of parameters, one after the other:
//
// | Offset | Width  | Field                                              |
// |--------|--------|----------------------------------------------------|
// | 0      | u32    | parameter length n (little-endian)                 |
// | 4      | n      | the value: integers little-endian, flags one byte, |
// |        |        | texts without a length byte                        |
//
// Fixed-width values (headers, descriptors, integers) must come with exactly
// their width, and a short text (a name, a message) with at most 255
// characters; a reply that ends early or carries another width raises 15002,
// the engine's error for a damaged frame. The server reads request items
// with the same reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tolvan {

class TReplyReader {
 public:
  TReplyReader(const uint8_t* data, size_t size) : Data_(data), Size_(size) {}

  // The next parameter's bytes (a view into the reply).
  std::span<const uint8_t> Next();
  // The next parameter, which must be exactly `size` bytes, copied to `out`.
  void ReadExact(uint8_t* out, size_t size);
  uint8_t ReadByte();
  uint16_t ReadU16();
  uint32_t ReadU32();
  int64_t ReadI64();
  double ReadDouble();
  // A text of any length (a statement, a BLOB's bytes as text).
  std::string ReadText();
  // A text of at most 255 characters.
  std::string ReadShortText();

  size_t Position() const { return Pos_; }
  // The bytes not read yet, as they stand (a cache keeps them to read later).
  std::span<const uint8_t> Rest() const {
    return Pos_ < Size_ ? std::span<const uint8_t>(Data_ + Pos_, Size_ - Pos_)
                        : std::span<const uint8_t>();
  }
  bool AtEnd() const { return Pos_ >= Size_; }

 private:
  const uint8_t* Data_;
  size_t Size_;
  size_t Pos_ = 0;
};

}  // namespace tolvan
