// A zeroed scratch buffer for one field value in native or value form: on
// the stack up to `Inline` bytes, on the heap beyond, so that reading or
// writing a value of the usual size allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tolvan {

template <size_t Inline>
class TValueScratch {
 public:
  // `size` bytes, all zero.
  explicit TValueScratch(size_t size) : Size_(size) {
    if (size > Inline) {
      Large_ = std::make_unique<uint8_t[]>(size);  // value-initialised: zeros
      Data_ = Large_.get();
    } else if constexpr (Inline <= 64) {
      // A small buffer is cleared whole: a fixed size needs no library call.
      std::memset(Small_, 0, Inline);
    } else {
      std::memset(Small_, 0, size);
    }
  }
  TValueScratch(const TValueScratch&) = delete;
  TValueScratch& operator=(const TValueScratch&) = delete;

  uint8_t* Data() { return Data_; }
  char* Chars() { return reinterpret_cast<char*>(Data_); }
  size_t Size() const { return Size_; }

 private:
  size_t Size_;
  uint8_t Small_[Inline];
  std::unique_ptr<uint8_t[]> Large_;
  uint8_t* Data_ = Small_;
};

}  // namespace tolvan
