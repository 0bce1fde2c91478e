// A value buffer for the conversion tests: built from a text or a value,
// read back as a text or a value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tolvan {

template <size_t N>
struct TTestBuffer {
  uint8_t Bytes[N] = {};
  explicit TTestBuffer(const char* text) : TTestBuffer(std::string(text)) {}
  // A text longer than the buffer fills it, without a terminator.
  explicit TTestBuffer(const std::string& text) {
    std::memcpy(Bytes, text.c_str(), std::min(text.size() + 1, N));
  }
  template <typename T>
  explicit TTestBuffer(T value) {
    static_assert(sizeof value <= N);
    std::memcpy(Bytes, &value, sizeof value);
  }
  template <typename T>
  T As() const {
    T v;
    std::memcpy(&v, Bytes, sizeof v);
    return v;
  }
  std::string Text() const { return reinterpret_cast<const char*>(Bytes); }
};

}  // namespace tolvan
