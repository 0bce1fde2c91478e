// TValueBuffer: a caller's value buffer with its capacity, through which the
// conversion routines read and write values in place without leaving it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/base/currency.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"

namespace tolvan {

class TValueBuffer {
 public:
  TValueBuffer(uint8_t* data, size_t capacity) : Data_(data), Capacity_(capacity) {}

  size_t Capacity() const { return Capacity_; }

  // The zero-terminated text, read within `size` bytes (0: the capacity).
  std::string Text(int32_t size) const {
    size_t limit = Capacity_;
    if (size > 0 && static_cast<size_t>(size) < limit) limit = static_cast<size_t>(size);
    const void* zero = std::memchr(Data_, 0, limit);
    const size_t length =
        zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - Data_) : limit;
    return std::string(reinterpret_cast<const char*>(Data_), length);
  }
  // Writes the text and its zero byte, cut at the capacity.
  void PutText(const std::string& text) {
    if (Capacity_ == 0) return;
    const size_t length = std::min(text.size(), Capacity_ - 1);
    std::memcpy(Data_, text.data(), length);
    Data_[length] = 0;
  }
  // Whether the text and its zero byte fit.
  bool Holds(const std::string& text) const { return text.size() < Capacity_; }

  template <typename T>
  T Get() const {
    T value{};
    std::memcpy(&value, Data_, std::min(sizeof(T), Capacity_));
    return value;
  }
  template <typename T>
  void Put(T value) {
    if (sizeof(T) <= Capacity_) std::memcpy(Data_, &value, sizeof(T));
  }
  void Zero(int32_t size) { std::memset(Data_, 0, Bounded(size)); }
  void CutAt(int32_t targetSize) {
    if (targetSize >= 1 && static_cast<size_t>(targetSize) <= Capacity_) Data_[targetSize - 1] = 0;
  }
  // Writes the low bytes of an integer as the target integer type.
  void PutInteger(uint8_t type, uint64_t bits) {
    switch (type) {
      case fldSMALLINT:
      case fldWORD: Put(static_cast<uint16_t>(bits)); break;
      case fldINTEGER: Put(static_cast<uint32_t>(bits)); break;
      default: Put(bits); break;
    }
  }
  // CurrencyToBcd raises an engine error for a scale or value it cannot hold.
  void PutBcd(Currency c, uint8_t scale) {
    const TBcd bcd = CurrencyToBcd(scale, c);
    if (bcd.size() <= Capacity_) std::memcpy(Data_, bcd.data(), bcd.size());
  }
  // BcdToCurrency refuses a malformed record with an engine error.
  Currency GetBcd() const {
    TBcd bcd{};
    std::memcpy(bcd.data(), Data_, std::min(bcd.size(), Capacity_));
    return BcdToCurrency(bcd);
  }
  size_t Bounded(int32_t size) const {
    return size <= 0 ? 0 : std::min(static_cast<size_t>(size), Capacity_);
  }

 private:
  uint8_t* Data_;
  size_t Capacity_;
};

}  // namespace tolvan
