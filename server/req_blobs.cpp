// BLOB requests: opening a record's BLOB field in the server (the record
// comes back naming the open BLOB, with the whole contents), freeing it,
// and reading, writing, truncating and sizing an open BLOB. Reads never
// take a reply past the frame cap; a write's count is its item's length.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/requestcodes.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

// Room for the counts and the record with their lengths.
constexpr size_t kBlobReserve = 1024;

struct TBlobField {
  int32_t Field = 0;
  std::vector<uint8_t> Record;
};

TBlobField ReadField(TDataRequest& r, TDataCursor& cursor) {
  TBlobField f;
  f.Field = r.Items.ReadU16();
  f.Record = r.ReadRecord(cursor);
  return f;
}

// The most bytes a reply can carry beside `record`.
size_t ReplyRoom(const TDataRequest& r, const TDataCursor& cursor) {
  const size_t used = kBlobReserve + cursor.GetRecordBufferLength();
  return r.FrameCap > used ? r.FrameCap - used : 0;
}

void OpenBlob(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  TBlobField f = ReadField(r, cursor);
  const uint8_t mode = r.Items.ReadByte();
  const bool byTable = r.ReadFlag();
  if (mode < BlobRead || mode > BlobReadWrite) RaiseError(TOLVAN_REMOTEINVREQUEST);
  cursor.OpenBlob(f.Field, f.Record, byTable, mode);
  const int32_t size = cursor.GetBlobSize(f.Field, f.Record, byTable);
  if (size < 0 || static_cast<size_t>(size) > ReplyRoom(r, cursor)) {
    cursor.FreeBlob(f.Field, f.Record, byTable);
    RaiseError(TOLVAN_COMPRESS);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0) cursor.GetBlob(f.Field, f.Record, byTable, 0, size, bytes.data());
  r.Begin();
  r.Reply.WriteItem(f.Record.data(), f.Record.size());
  r.Reply.WriteU32(static_cast<uint32_t>(size));
  if (size > 0) r.Reply.WriteItem(bytes.data(), bytes.size());
}

void FreeBlob(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  TBlobField f = ReadField(r, cursor);
  const bool byTable = r.ReadFlag();
  cursor.FreeBlob(f.Field, f.Record, byTable);
  r.Begin();
}

void FreeAllBlobs(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  cursor.FreeAllBlobs(r.ReadFlag(), false);
  r.Begin();
}

void GetBlob(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  TBlobField f = ReadField(r, cursor);
  const uint32_t offset = r.Items.ReadU32();
  const uint32_t count = r.Items.ReadU32();
  const bool byTable = r.ReadFlag();
  // The buffer is sized by what the BLOB holds beyond the offset and what a
  // reply carries, never by the count alone.
  const int64_t size = cursor.GetBlobSize(f.Field, f.Record, byTable);
  const int64_t left = size > offset ? size - offset : 0;
  const size_t wanted = static_cast<size_t>(
      std::min<int64_t>({int64_t{count}, left, static_cast<int64_t>(ReplyRoom(r, cursor))}));
  std::vector<uint8_t> bytes(wanted);
  const int32_t read = wanted == 0 ? 0
                                   : cursor.GetBlob(f.Field, f.Record, byTable, offset,
                                                    static_cast<int64_t>(wanted), bytes.data());
  r.Begin();
  r.Reply.WriteU32(static_cast<uint32_t>(read));
  r.Reply.WriteItem(bytes.data(), static_cast<size_t>(std::max(read, 0)));
}

void PutBlob(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  TBlobField f = ReadField(r, cursor);
  const uint32_t offset = r.Items.ReadU32();
  const uint32_t count = r.Items.ReadU32();
  auto bytes = r.Items.Next();
  const bool byTable = r.ReadFlag();
  if (bytes.size() != count) RaiseError(TOLVAN_UNCOMPRESS);
  cursor.PutBlob(f.Field, f.Record, byTable, offset, count, bytes.data());
  r.Begin();
  r.Reply.WriteItem(f.Record.data(), f.Record.size());
}

void TruncateBlob(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  TBlobField f = ReadField(r, cursor);
  const uint32_t size = r.Items.ReadU32();
  const bool byTable = r.ReadFlag();
  cursor.TruncateBlob(f.Field, f.Record, byTable, size);
  r.Begin();
  r.Reply.WriteItem(f.Record.data(), f.Record.size());
}

void GetBlobSize(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  TBlobField f = ReadField(r, cursor);
  const bool byTable = r.ReadFlag();
  const int32_t size = cursor.GetBlobSize(f.Field, f.Record, byTable);
  r.Begin();
  r.Reply.WriteU32(static_cast<uint32_t>(size));
}

constexpr TDataRoute kRoutes[] = {
    {REQUEST_OPENBLOB, OpenBlob},         {REQUEST_FREEBLOB, FreeBlob},
    {REQUEST_FREEALLBLOBS, FreeAllBlobs}, {REQUEST_GETBLOB, GetBlob},
    {REQUEST_PUTBLOB, PutBlob},           {REQUEST_TRUNCATEBLOB, TruncateBlob},
    {REQUEST_GETBLOBSIZE, GetBlobSize},
};

}  // namespace

std::span<const TDataRoute> BlobRoutes() { return kRoutes; }

}  // namespace tolvan
