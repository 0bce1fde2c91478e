// Record layout of a table: the 25-byte record header, the slot of each field,
// the record length, the rules for putting values into slots and the record hash.
//
// Record (record length bytes, a multiple of 8, at most 65528):
//
// | Offset | Width | Field                                                         |
// |--------|-------|---------------------------------------------------------------|
// | 0      | u8    | status: 0 active, 1 deleted (on the free chain)               |
// | 1      | u32   | link: next free record when deleted (0 = end), else its own number |
// | 5      | u32   | record ID (RecordID system field)                             |
// | 9      | 16    | record hash (RecordHash system field)                         |
// | 25     | ...   | per field in order: not-null byte (1 = has a value) + value   |
// | ...    | ...   | zero padding up to the record length                          |
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/datafilebytes.h"
#include "engine/storage/digest.h"
#include "engine/storage/fielddesc.h"

namespace tolvan {

constexpr size_t RecordHeaderSize = 25;
constexpr uint8_t RECORD_ACTIVE = 0;
constexpr uint8_t RECORD_DELETED = 1;
constexpr uint8_t RECORD_CHANGED = 3;  // written by a change-tracking cursor
// The largest record length: the largest multiple of 8 below 65535.
constexpr uint32_t MaxRecordLength = 65528;
constexpr uint32_t MinRecordLength = 32;  // header rounded up to 8

// 25 + the sum of (physical size + 1) over the fields that are not computed,
// rounded up to a multiple of 8 (not limited here).
uint32_t CalcRecordLength(const std::vector<TFieldDescriptor>& fields);
// Sets every field's physical size and its offset in the record, in order.
void AssignFieldOffsets(std::vector<TFieldDescriptor>& fields);

// Record header accessors over a record image; in line, as every step of a
// walk reads a record's status and link.
inline uint8_t GetRecordStatus(const uint8_t* record) { return record[0]; }
inline void SetRecordStatus(uint8_t* record, uint8_t status) { record[0] = status; }
inline uint32_t GetRecordLink(const uint8_t* record) { return GetLE32(record + 1); }
inline void SetRecordLink(uint8_t* record, uint32_t link) { PutLE32(record + 1, link); }
inline uint32_t GetRecordID(const uint8_t* record) { return GetLE32(record + 5); }
inline void SetRecordID(uint8_t* record, uint32_t id) { PutLE32(record + 5, id); }
TDigest GetRecordHash(const uint8_t* record);
void SetRecordHash(uint8_t* record, const TDigest& hash);

// Value rules. Each checks that the field's slot lies inside the record and
// raises 8962 otherwise.
bool IsFieldNull(const TFieldDescriptor& field, const uint8_t* record, size_t recordLength);
const uint8_t* FieldValue(const TFieldDescriptor& field, const uint8_t* record,
                          size_t recordLength);
void PutFieldNull(const TFieldDescriptor& field, uint8_t* record, size_t recordLength);
// String: zero-filled slot, at most physical size - 1 characters; trailing
// spaces removed except for CHAR; case mapped under the table locale; an empty
// result is NULL. WIDECHAR values follow the same rules in two-byte units
// (at most the declared size, case mapping only below 256).
void PutStringValue(const TFieldDescriptor& field, uint8_t* record, size_t recordLength,
                    std::string_view text, uint32_t localeId = 0);
// BOOLEAN: stored as 0 or 1.
void PutBooleanValue(const TFieldDescriptor& field, uint8_t* record, size_t recordLength,
                     bool value);
// Other types: the physical size bytes copied as given, not-null byte 1.
void PutRawValue(const TFieldDescriptor& field, uint8_t* record, size_t recordLength,
                 const uint8_t* value);

// MD5 of the bytes from offset 25 to the end, with every BLOB slot (not-null
// byte and 8 bytes) taken as zeros. A change to BLOB values alone therefore
// leaves the hash as it was; a check for changes by other users compares the
// BLOB slots (first block and stamp) besides the hash.
TDigest CalcRecordHash(const uint8_t* record, size_t recordLength,
                       const std::vector<TFieldDescriptor>& fields);
// The same digest, with `blobPositions` naming every BLOB field of `fields`
// (positions from 0, as TDataFile::BlobFieldPositions keeps them): only those
// descriptors are visited.
TDigest CalcRecordHash(const uint8_t* record, size_t recordLength,
                       const std::vector<TFieldDescriptor>& fields,
                       std::span<const uint16_t> blobPositions);

}  // namespace tolvan
