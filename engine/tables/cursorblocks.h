// The field values of an add or update record block (TDataCursor's
// AddRecordBlock and UpdateRecordBlock) and the helpers that write them.
//
// One entry per cursor field, in position order, back to back:
//
// | Field        | Bytes                                                     |
// |--------------|-----------------------------------------------------------|
// | not a BLOB   | u8 not-null (0: NULL), then the field's physical size of  |
// |              | value bytes (zeros for NULL)                              |
// | BLOB         | u8 not-null (0: NULL), u32 length n, then n value bytes   |
//
// A BLOB value travels as its bytes, never as a reference to them. The
// reader checks every length against the bytes given and refuses a block
// that is short or has bytes left over (10029). Values given for computed
// fields are read and ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolvan {

// Appends a non-BLOB entry: `value` (null: NULL) holds `physicalSize` bytes.
void AppendBlockFieldValue(std::vector<uint8_t>& block, const uint8_t* value, size_t physicalSize);
// Appends a BLOB entry; `isNull` writes a NULL value without bytes.
void AppendBlockBlobValue(std::vector<uint8_t>& block, std::span<const uint8_t> bytes,
                          bool isNull = false);

}  // namespace tolvan
