/*
 * Sets up a cursor for filling a table and streams BLOB values from one record to another. The
 * options are set before the cursor opens, and the caller owns the result. A BLOB copy opens the
 * source value, passes it through one reused buffer, and frees the source whether the copy
 * succeeds or throws; the target value is not freed here.
 */
#include "engine/tables/worktable.h"

#include <algorithm>
#include <vector>

#include "engine/tables/cursor.h"

namespace tolvan {

std::unique_ptr<TDataCursor> OpenWorkTable(TDataDirectoryBase& database, const std::string& name,
                                           bool fieldsByNumber) {
  auto target = std::make_unique<TDataCursor>(database);
  target->SetTableName(name);
  target->Exclusive = true;
  target->KeepRecordIDs = true;
  target->NoTriggers = true;
  target->PhysicalOrder = true;
  target->FieldsByNumber = fieldsByNumber;
  target->Open();
  return target;
}

void CopyBlobValue(TDataCursor& source, int32_t from, std::span<uint8_t> sourceRecord,
                   TDataCursor& target, int32_t to, std::span<uint8_t> targetRecord,
                   bool physical) {
  constexpr int64_t chunkSize = 65536;
  const int32_t size = source.OpenBlob(from, sourceRecord, physical, BlobRead);
  try {
    target.OpenBlob(to, targetRecord, physical, BlobReadWrite, true);
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(size, chunkSize)));
    for (int64_t at = 0; at < size; at += chunkSize) {
      // A size of 150000 is copied as 65536, 65536 and 18928 bytes; size 0 copies nothing.
      const int64_t count = std::min<int64_t>(chunkSize, size - at);
      source.GetBlob(from, sourceRecord, physical, at, count, chunk.data());
      target.PutBlob(to, targetRecord, physical, at, count, chunk.data());
    }
  } catch (...) {
    source.FreeBlob(from, sourceRecord, physical);
    throw;
  }
  source.FreeBlob(from, sourceRecord, physical);
}

}  // namespace tolvan
