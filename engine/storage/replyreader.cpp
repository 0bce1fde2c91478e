// Reader of reply parameters.
#include "engine/storage/replyreader.h"

#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

std::span<const uint8_t> TReplyReader::Next() {
  if (Pos_ > Size_ || Size_ - Pos_ < 4) RaiseError(TOLVAN_UNCOMPRESS);
  uint32_t length = GetLE32(Data_ + Pos_);
  // Compares with what is left instead of adding to Pos_, so a huge length cannot wrap around.
  // With 10 bytes left, a length of 6 passes and 7 is refused. Pos_ moves only after both checks.
  if (length > Size_ - Pos_ - 4) RaiseError(TOLVAN_UNCOMPRESS);
  std::span<const uint8_t> value(Data_ + Pos_ + 4, length);
  Pos_ += 4 + static_cast<size_t>(length);
  return value;
}

void TReplyReader::ReadExact(uint8_t* out, size_t size) {
  auto value = Next();
  // Next has already moved past the parameter, so after a width error the reader stands behind it.
  if (value.size() != size) RaiseError(TOLVAN_UNCOMPRESS);
  if (size) std::memcpy(out, value.data(), size);
}

uint8_t TReplyReader::ReadByte() {
  uint8_t b = 0;
  ReadExact(&b, 1);
  return b;
}

uint16_t TReplyReader::ReadU16() {
  uint8_t b[2];
  ReadExact(b, 2);
  return GetLE16(b);
}

uint32_t TReplyReader::ReadU32() {
  uint8_t b[4];
  ReadExact(b, 4);
  return GetLE32(b);
}

int64_t TReplyReader::ReadI64() {
  uint8_t b[8];
  ReadExact(b, 8);
  return static_cast<int64_t>(GetLE64(b));
}

double TReplyReader::ReadDouble() {
  uint8_t b[8];
  ReadExact(b, 8);
  return GetLEDouble(b);
}

std::string TReplyReader::ReadText() {
  auto value = Next();
  // A copy, which may outlive the reply buffer, unlike the view Next returns.
  return std::string(reinterpret_cast<const char*>(value.data()), value.size());
}

std::string TReplyReader::ReadShortText() {
  auto value = Next();
  // Checked before the copy, so an oversized text costs no allocation.
  if (value.size() > 255) RaiseError(TOLVAN_UNCOMPRESS);
  return std::string(reinterpret_cast<const char*>(value.data()), value.size());
}

}  // namespace tolvan
