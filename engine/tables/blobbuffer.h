// One opened BLOB value of a cursor: the whole value read from its block
// chain, worked on in memory and written back as a chain when its record is
// posted. The cursor names it in the record buffer's BLOB slot by a negative
// handle of its own handle table, never by an address.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/safeobject.h"
#include "engine/storage/blobchain.h"
#include "engine/storage/fielddesc.h"

namespace tolvan {

class TDataCursor;
struct TTableFileContext;

class TBlobBuffer : public TSafeObject {
 public:
  explicit TBlobBuffer(TDataCursor& cursor) : Cursor(cursor) {}

  TDataCursor& Cursor;
  bool Modified = false;
  uint32_t Stamp = 0;
  TFieldDescriptor Field;
  uint32_t FirstBlock = 0;
  uint32_t RecordNumber = 0;
  std::vector<uint8_t> Data;     // the value as the user sees it
  std::vector<uint8_t> OldData;  // kept for fields of the full-text index
  uint8_t Mode = 0;
  int16_t OpenCount = 0;
  bool Release = false;
  uint32_t ServerHandle = 0;
  uint8_t HandleIndex = 0;  // entry in the cursor's handle table

  int64_t Size() const { return static_cast<int64_t>(Data.size()); }
  // Marks modified and resizes when `size` differs; new bytes are zero. The
  // caller has checked 0 <= size <= MaxBlobValueSize.
  void SetSize(int64_t size);
  void AddOpen() { ++OpenCount; }
  void ReleaseOpen() {
    if (OpenCount > 0) --OpenCount;
  }
  void KeepOldCopy() { OldData = Data; }
  // The stored form of the value (compressed at the field's level); the
  // value itself stays as it is, so a buffer kept open after its record was
  // posted still reads plain bytes.
  std::vector<uint8_t> Compress(const TTableFileContext& table) const;
  // The value from its stored form, in place.
  void Decompress(const TTableFileContext& table);
};

// A freed record slot names no block of its freed BLOB values any more but
// keeps the stamps their blocks carry, so that a repair's undelete finds
// them again. `emptied` holds the BLOB fields as the emptied values were
// posted; `freed` is the freed slot's record.
void KeepFreedBlobStamps(const std::vector<TFieldDescriptor>& fields,
                         std::span<const uint8_t> emptied, std::span<uint8_t> freed);

}  // namespace tolvan
