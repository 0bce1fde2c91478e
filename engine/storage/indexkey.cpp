// Key forms of field values.
#include "engine/storage/indexkey.h"

#include <cstring>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/numberutils.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

static void PutBE(uint64_t v, size_t bytes, uint8_t* out) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

void IntegerToKeyBytes(int32_t value, uint8_t* out) {
  PutBE(static_cast<uint32_t>(value) ^ 0x80000000u, 4, out);
}
void SmallIntToKeyBytes(int16_t value, uint8_t* out) {
  PutBE(static_cast<uint16_t>(value) ^ 0x8000u, 2, out);
}
void WordToKeyBytes(uint16_t value, uint8_t* out) { PutBE(value, 2, out); }
void FloatToKeyBytes(double value, uint8_t* out) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Minus zero takes the form of plus zero, so both compare equal.
  if (value == 0) bits = 0;
  bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  PutBE(bits, 8, out);
}
void CurrencyToKeyBytes(int64_t raw, uint8_t* out) { LargeIntToKeyBytes(raw, out); }
void LargeIntToKeyBytes(int64_t value, uint8_t* out) {
  PutBE(static_cast<uint64_t>(value) ^ (uint64_t{1} << 63), 8, out);
}

int64_t BcdBytesToCurrency(const uint8_t* bcd) {
  TBcd value;
  std::memcpy(value.data(), bcd, value.size());
  try {
    return BcdToCurrency(value).Raw();
  } catch (const ETOLVANEngineError&) {
    // A value the Currency form cannot hold (or damaged digits) still needs a
    // key, and one that keeps its place at the end of its sign's range, so
    // that index maintenance over a damaged record never stops half-way.
    return (bcd[1] & 0x80) ? INT64_MIN : INT64_MAX;
  }
}

uint16_t GetFieldKeySize(const TFieldDescriptor& field) {
  return field.FieldType == fldBCD ? 8 : field.PhysicalSize;
}

void FieldValueToKey(const TFieldDescriptor& field, uint8_t* value, uint8_t* key, uint32_t localeId,
                     bool upperCase) {
  uint16_t width = GetFieldKeySize(field);
  switch (field.FieldType) {
    case fldSTRING: {
      std::memset(key, 0, width);
      if (field.SubType == fldstWIDECHAR) {
        // Two-byte characters hold zero bytes inside the text; the whole value is
        // keyed so that different texts never share a key.
        std::memcpy(key, value, width);
        break;
      }
      size_t length = strnlen(reinterpret_cast<const char*>(value), width);
      if (upperCase) LocaleUpperCase(localeId, reinterpret_cast<char*>(value), length);
      std::memcpy(key, value, length < width ? length + 1 : width);
      break;
    }
    case fldDATE:
    case fldINTEGER:
    case fldTIME: IntegerToKeyBytes(static_cast<int32_t>(GetLE32(value)), key); break;
    case fldSMALLINT: SmallIntToKeyBytes(static_cast<int16_t>(GetLE16(value)), key); break;
    case fldBOOLEAN:
    case fldWORD: WordToKeyBytes(GetLE16(value), key); break;
    case fldFLOAT:
    case fldTIMESTAMP: FloatToKeyBytes(GetLEDouble(value), key); break;
    case fldBCD: CurrencyToKeyBytes(BcdBytesToCurrency(value), key); break;
    case fldLARGEINT: LargeIntToKeyBytes(static_cast<int64_t>(GetLE64(value)), key); break;
    default: std::memcpy(key, value, width); break;
  }
}

}  // namespace tolvan
