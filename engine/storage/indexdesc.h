// Index descriptor: the in-memory form of one of the 32 descriptor slots of an
// index file, its encoding, and the key size rule.
//
// Index descriptor slot (768 bytes; slot N at index file offset 512 + 768 x N):
//
// | Offset | Width      | Field                                                  |
// |--------|------------|--------------------------------------------------------|
// | 0      | 61         | name: length byte + up to 60 characters (primary: empty) |
// | 61     | u16        | key size in bytes                                      |
// | 63     | 63         | not used (zero)                                        |
// | 126    | u8         | descending option of the index as a whole              |
// | 127    | u8         | case-insensitive                                       |
// | 128    | u8         | unique (0: keys carry a 4-byte record-ID suffix)       |
// | 129    | u8         | leaf compression mode 0..3                             |
// | 130    | u8         | number of key fields 1..128                            |
// | 131    | 128 x u8   | descending flag per key field                          |
// | 259    | 128 x u16  | field number per key field (0xFFFF RecordID, 0xFFFE RecordHash) |
// | 515    | u8         | no subtree counts                                      |
// | 516    | u8         | changed mark during alter (0 in the file)              |
// | 517    | u8         | repair's remove mark (0 in the file)                   |
// | 518    | 250        | zero                                                   |
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/fielddesc.h"

namespace tolvan {

constexpr size_t IndexDescriptorSize = 768;
constexpr size_t MaxIndexKeyFields = 128;
constexpr size_t MaxIndexNameLength = 60;
// Key bytes of the key fields (without the record-ID suffix).
constexpr uint32_t MaxKeyFieldBytes = 4106;
constexpr uint8_t TextIndexSlot = 31;
constexpr uint16_t TextIndexKeySize = 68;
constexpr const char* TextIndexName = "Sys Text";

struct TIndexDescriptor {
  std::string Name;
  uint16_t KeySize = 0;
  uint8_t Descending = 0;
  uint8_t CaseInsensitive = 0;
  uint8_t Unique = 0;
  uint8_t Compression = 0;
  uint8_t FieldCount = 0;
  std::array<uint8_t, MaxIndexKeyFields> DescendingFields{};
  std::array<uint16_t, MaxIndexKeyFields> FieldNumbers{};
  uint8_t NoCounts = 0;
  uint8_t ChangedMark = 0;
  uint8_t RemoveMark = 0;

  bool operator==(const TIndexDescriptor&) const = default;
};

void EncodeIndexDescriptor(const TIndexDescriptor& desc, uint8_t* out);
TIndexDescriptor DecodeIndexDescriptor(const uint8_t* in);

// Empty name, unique, one key field RecordID, key size 5.
TIndexDescriptor DefaultPrimaryIndex();
// Name "Sys Text", key size 68, compression 3, no counts; no fields.
TIndexDescriptor EmptyTextIndex();
bool IsDefaultPrimaryIndex(const TIndexDescriptor& desc);

// The field a key field number names: the RecordID and RecordHash system
// fields for their numbers, else the table field carrying that number; null
// when there is none.
const TFieldDescriptor* FindKeyField(uint16_t number, const std::vector<TFieldDescriptor>& fields);
// Bytes one key field takes in a key: its key width (physical size worked out
// from the type, never taken from the file) plus the NULL byte.
uint32_t KeyFieldBytes(const TFieldDescriptor& field);
// Largest key-field byte sum for a page size: three keys must fit the page's
// usable area (the page less its 13-byte header).
inline uint32_t MaxKeyFieldBytesFor(uint32_t pageSize) {
  uint32_t byPage = pageSize > 13 ? (pageSize - 13) / 3 : 0;
  return byPage < MaxKeyFieldBytes ? byPage : MaxKeyFieldBytes;
}

}  // namespace tolvan
