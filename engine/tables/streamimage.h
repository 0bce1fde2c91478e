// Stream images: a table's records packed into one memory block that names
// its fields, so that it loads into any table whose fields have those names.
// Mode 0 holds plain records, mode 1 records with their identities (record
// number, RecordID, RecordHash, status), mode 2 a change image whose entries
// are applied by physical record number as deletes, updates and inserts.
//
// Image layout (integers little-endian):
//
// | part              | size      | content                                           |
// |-------------------|-----------|---------------------------------------------------|
// | signature digest  | 16        | the engine's signature digest (or the default's)  |
// | format version    | 8         | int64; written as 42600                           |
// | field count       | 2         | uint16, at most 1024                              |
// | field definitions | per field | type (u8); physical size (u16, a single u8 below   |
// |                   |           | version 40200); physical decimals (u8); name      |
// |                   |           | length (u8) and the name's characters             |
// | entries           | to the end| one per record, below                             |
//
// Entry:
//
// | part            | size | present                        | content                       |
// |-----------------|------|--------------------------------|-------------------------------|
// | record number   | 4    | modes 1 and 2                  | u32; mode 2: 0 = a new record |
// | RecordID        | 4    | modes 1 and 2                  | u32                           |
// | RecordHash      | 16   | modes 1 and 2, version >= 41800| the record's digest           |
// | status          | 1    | modes 1 and 2                  | the record header's status    |
// | per field       |      | always, in definition order    | NULL byte (1 = a value        |
// |                 |      |                                | follows, 0 = NULL, others are |
// |                 |      |                                | refused); a BLOB value is its |
// |                 |      |                                | u32 length and its bytes, any |
// |                 |      |                                | other value the field's       |
// |                 |      |                                | physical size in bytes        |
//
// The whole image stays below 4 GiB, the size that a remote reply carries.
// Source files: streamimagesave.cpp (SaveToStream, ReloadLinkedCopy),
// streamimageload.cpp (LoadFromStream).
#pragma once

#include <cstdint>
#include <span>

#include "engine/base/engineerror.h"

namespace tolvan {

constexpr int64_t StreamFormatVersion = 42600;
// From this version on the physical size of a definition is 16-bit.
constexpr int64_t StreamWordSizeVersion = 40200;
// From this version on the entries of modes 1 and 2 carry the RecordHash.
constexpr int64_t StreamRecordHashVersion = 41800;
constexpr uint16_t MaxStreamFields = 1024;
constexpr uint64_t MaxStreamImageSize = 0xFFFFFFFFu;

constexpr uint8_t StreamPlain = 0;
constexpr uint8_t StreamWithIdentities = 1;
constexpr uint8_t StreamChanges = 2;

// Kinds of change of a mode-2 entry, and what the error handler answers.
constexpr uint8_t StreamInsert = 0;
constexpr uint8_t StreamUpdate = 1;
constexpr uint8_t StreamDelete = 2;
constexpr uint8_t StreamActionFail = 0;
constexpr uint8_t StreamActionAbort = 1;
constexpr uint8_t StreamActionRetry = 2;
// Any other answer skips the entry.

// Asked when a mode-2 entry cannot be applied. `newRecord` is the buffer the
// entry was built in; a retry applies it again as the handler left it.
// `currentRecord` is the table's record as the cursor last read it.
class IStreamErrorHandler {
 public:
  virtual ~IStreamErrorHandler() = default;
  virtual uint8_t StreamRecordError(uint32_t recordNumber, uint16_t recordSize, uint8_t changeKind,
                                    bool retry, const ETOLVANEngineError& error,
                                    std::span<uint8_t> newRecord,
                                    std::span<const uint8_t> currentRecord) = 0;
};

// Whether an image of `size` bytes can take `more` bytes and stay within
// MaxStreamImageSize; never wraps.
inline bool StreamImageFits(uint64_t size, uint64_t more) {
  return size <= MaxStreamImageSize && more <= MaxStreamImageSize - size;
}

// The largest physical size a definition of `type` may give; 0 for a type
// code that is no field type.
uint32_t MaxStreamPhysicalSize(uint8_t type);

}  // namespace tolvan
