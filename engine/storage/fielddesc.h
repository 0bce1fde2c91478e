// Field descriptor of a table: the in-memory form of the 768-byte descriptor that
// follows the data file header once per field, and its encoding.
//
// Field descriptor (768 bytes; field N at data file offset 512 + (N - 1) x 768):
//
// | Offset | Width     | Field                                                    |
// |--------|-----------|----------------------------------------------------------|
// | 0      | u16       | field number (its position 1..N; 0xFFFF RecordID, 0xFFFE RecordHash) |
// | 2      | 61        | name: length byte + up to 60 characters                  |
// | 63     | 101       | description: length byte + up to 100 characters          |
// | 164    | u8        | field type                                               |
// | 165    | u8        | subtype                                                  |
// | 166    | u16       | declared size (string, BYTES, VARBYTES; else 0)          |
// | 168    | u8        | declared decimals (BCD scale; else 0)                    |
// | 169    | u16       | physical size of the value                               |
// | 171    | u8        | physical decimals (copy of the declared decimals)        |
// | 172    | u16       | offset of the field's slot in the record                 |
// | 174    | u8        | required                                                 |
// | 175    | u8        | character case: 0 unchanged, 1 lower, 2 upper            |
// | 176    | 101       | minimum value text (length byte + up to 100)             |
// | 277    | 101       | maximum value text                                       |
// | 378    | 101       | default value text                                       |
// | 479    | u8        | BLOB compression level 0..9                              |
// | 480    | u8        | computed (never set in a table's data file)              |
// | 481    | 287       | reserved; written as zeros                               |
//
// Integers are little-endian. A length byte larger than its field is read as
// the field's capacity, so a damaged descriptor never reads past itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvan {

constexpr size_t FieldDescriptorSize = 768;
constexpr size_t MaxFieldNameLength = 60;
constexpr size_t MaxFieldTextLength = 100;

struct TFieldDescriptor {
  uint16_t FieldNo = 0;
  std::string Name;
  std::string Description;
  uint8_t FieldType = 0;
  uint8_t SubType = 0;
  uint16_t Size = 0;
  uint8_t Decimals = 0;
  uint16_t PhysicalSize = 0;
  uint8_t PhysicalDecimals = 0;
  uint16_t Offset = 0;
  uint8_t Required = 0;
  uint8_t CharCase = 0;
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  uint8_t CompressionLevel = 0;
  uint8_t Computed = 0;

  bool IsBlob() const;
  bool IsString() const;
  // An INTEGER field whose values the engine numbers.
  bool IsAutoInc() const;
  bool operator==(const TFieldDescriptor&) const = default;
};

// Auto-increment fields are INTEGERs and take any value given them. The
// table's counter is the largest positive value written, from 0 up to this
// largest INTEGER; once it stands there the values are spent and a field
// left null is refused (9731), rather than numbered 1 again and again.
inline constexpr uint32_t AutoIncLargest = 2147483647;

void EncodeFieldDescriptor(const TFieldDescriptor& desc, uint8_t* out);
TFieldDescriptor DecodeFieldDescriptor(const uint8_t* in);

// Sets physical size and decimals from type, subtype and declared size.
void CalcPhysicalSize(TFieldDescriptor& desc);

// The two system fields, which have no descriptor in the file.
const TFieldDescriptor& RecordIDDescriptor();
const TFieldDescriptor& RecordHashDescriptor();

}  // namespace tolvan
