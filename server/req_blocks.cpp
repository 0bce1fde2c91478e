// Record block requests: blocks of records and their bookmarks read from
// the start, the end, the current place, a record number or a bookmark;
// blocks refreshed; records added, updated and deleted through blocks (with
// the insert, update and delete rights of the single-record requests).
// A block read never takes a reply past the frame cap: it asks the engine
// for fewer records and reports the count read.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursorblocks.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

constexpr uint16_t kAddRecordBlock = 1340;
constexpr uint16_t kUpdateRecordBlock = 1350;
constexpr uint16_t kDeleteRecordBlock = 1360;
// Room for the result, the state and the counts with their lengths.
constexpr size_t kBlockReserve = 1024;
// A BLOB field's value item: not-null byte, length, four ignored bytes.
constexpr size_t kBlobValueItem = 9;

// The most records a reply can carry within the frame cap.
uint32_t BlockLimit(const TDataRequest& r, const TDataCursor& cursor) {
  const size_t entry = size_t{cursor.GetRecordBufferLength()} + cursor.GetBookmarkSize();
  if (r.FrameCap <= kBlockReserve || entry == 0) return 0;
  return static_cast<uint32_t>((r.FrameCap - kBlockReserve) / entry);
}

struct TBlock {
  uint32_t Count = 0;
  std::vector<uint8_t> Records;
  std::vector<uint8_t> Bookmarks;
};

TBlock AllocateBlock(const TDataRequest& r, const TDataCursor& cursor, uint32_t wanted) {
  TBlock block;
  block.Count = std::min(wanted, BlockLimit(r, cursor));
  block.Records.resize(size_t{block.Count} * cursor.GetRecordBufferLength());
  block.Bookmarks.resize(size_t{block.Count} * cursor.GetBookmarkSize());
  return block;
}

// A block the client sends: the count and two items of exactly count
// records and count bookmarks.
TBlock ReadBlock(TDataRequest& r, const TDataCursor& cursor) {
  TBlock block;
  block.Count = r.Items.ReadU32();
  auto records = r.Items.Next();
  auto bookmarks = r.Items.Next();
  if (records.size() != uint64_t{block.Count} * cursor.GetRecordBufferLength() ||
      bookmarks.size() != uint64_t{block.Count} * cursor.GetBookmarkSize())
    RaiseError(TOLVAN_UNCOMPRESS);
  block.Records.assign(records.begin(), records.end());
  block.Bookmarks.assign(bookmarks.begin(), bookmarks.end());
  return block;
}

void ReplyRead(TDataRequest& r, TDataCursor& cursor, uint16_t result, const TBlock& block) {
  r.Begin();
  r.Reply.WriteU16(result);
  r.WriteCursorState(cursor);
  r.Reply.WriteU32(block.Count);
  r.Reply.WriteItem(block.Records.data(), size_t{block.Count} * cursor.GetRecordBufferLength());
  r.Reply.WriteItem(block.Bookmarks.data(), size_t{block.Count} * cursor.GetBookmarkSize());
}

template <typename Read>
void ReadBlockRequest(TDataRequest& r, Read read) {
  TDataCursor& cursor = r.ReadOpenCursor();
  const uint32_t wanted = r.Items.ReadU32();
  TBlock block = AllocateBlock(r, cursor, wanted);
  const uint16_t result = read(cursor, block);
  ReplyRead(r, cursor, result, block);
}

void ReadNext(TDataRequest& r) {
  ReadBlockRequest(r, [](TDataCursor& c, TBlock& b) {
    return c.ReadNextRecordBlock(b.Count, b.Records, b.Bookmarks);
  });
}

void ReadPrior(TDataRequest& r) {
  ReadBlockRequest(r, [](TDataCursor& c, TBlock& b) {
    return c.ReadPriorRecordBlock(b.Count, b.Records, b.Bookmarks);
  });
}

void ReadFirst(TDataRequest& r) {
  ReadBlockRequest(r, [](TDataCursor& c, TBlock& b) {
    return c.ReadFirstRecordBlock(b.Count, b.Records, b.Bookmarks);
  });
}

void ReadLast(TDataRequest& r) {
  ReadBlockRequest(r, [](TDataCursor& c, TBlock& b) {
    return c.ReadLastRecordBlock(b.Count, b.Records, b.Bookmarks);
  });
}

void ReadAbsolute(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  const uint32_t position = r.Items.ReadU32();
  TBlock block = AllocateBlock(r, cursor, r.Items.ReadU32());
  const uint16_t result =
      cursor.ReadAbsoluteRecordBlock(position, block.Count, block.Records, block.Bookmarks);
  ReplyRead(r, cursor, result, block);
}

void ReadFromBookmark(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  const auto offset = static_cast<int32_t>(r.Items.ReadU32());
  const std::vector<uint8_t> bookmark = r.ReadBookmark(cursor);
  const bool back = r.ReadFlag();
  TBlock block = AllocateBlock(r, cursor, r.Items.ReadU32());
  const uint16_t result = cursor.ReadBookmarkRecordBlock(offset, bookmark, back, block.Count,
                                                         block.Records, block.Bookmarks);
  ReplyRead(r, cursor, result, block);
}

void Refresh(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  TBlock block = ReadBlock(r, cursor);
  cursor.RefreshRecordBlock(block.Count, block.Records, block.Bookmarks);
  r.Begin();
  r.WriteCursorState(cursor);
  r.Reply.WriteItem(block.Records.data(), block.Records.size());
  r.Reply.WriteItem(block.Bookmarks.data(), block.Bookmarks.size());
}

// The field values, one item per cursor field (a BLOB field's 9-byte item
// followed by its bytes), laid out as the engine's block reader takes them.
std::vector<uint8_t> ReadFieldValues(TDataRequest& r, const TDataCursor& cursor) {
  std::vector<uint8_t> values;
  for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
    const TFieldDescriptor& desc = cursor.GetFieldDescByIndex(i);
    auto item = r.Items.Next();
    if (desc.FieldType == fldBLOB) {
      if (item.size() != kBlobValueItem) RaiseError(TOLVAN_UNCOMPRESS);
      const uint32_t length = GetLE32(item.data() + 1);
      auto bytes = r.Items.Next();
      if (bytes.size() != length) RaiseError(TOLVAN_UNCOMPRESS);
      AppendBlockBlobValue(values, bytes, item[0] == 0);
    } else {
      if (item.size() != size_t{desc.PhysicalSize} + 1) RaiseError(TOLVAN_UNCOMPRESS);
      AppendBlockFieldValue(values, item[0] == 0 ? nullptr : item.data() + 1, desc.PhysicalSize);
    }
  }
  return values;
}

template <typename Write>
void WriteBlock(TDataRequest& r, TDatabaseRight right, Write write) {
  TDataCursor& cursor = r.ReadOpenCursor(right);
  std::vector<uint8_t> record = r.ReadRecord(cursor);
  std::vector<uint8_t> bookmark = r.ReadBookmark(cursor);
  const std::vector<uint8_t> values = ReadFieldValues(r, cursor);
  uint32_t count = 1;
  write(cursor, count, values, bookmark, record);
  r.Begin();
  r.WriteCursorState(cursor);
  r.Reply.WriteU32(count);
  r.Reply.WriteItem(record.data(), record.size());
  r.Reply.WriteItem(bookmark.data(), bookmark.size());
}

void AddBlock(TDataRequest& r) {
  WriteBlock(r, drInsert, [](TDataCursor& c, uint32_t& n, auto& v, auto& b, auto& rec) {
    c.AddRecordBlock(n, v, b, rec);
  });
}

void UpdateBlock(TDataRequest& r) {
  WriteBlock(r, drUpdate, [](TDataCursor& c, uint32_t& n, auto& v, auto& b, auto& rec) {
    c.UpdateRecordBlock(n, v, b, rec);
  });
}

void DeleteBlock(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor(drDelete);
  TBlock block = ReadBlock(r, cursor);
  uint32_t deleted = 0;
  cursor.DeleteRecordBlock(block.Count, deleted, block.Records, block.Bookmarks);
  r.Begin();
  r.WriteCursorState(cursor);
  r.Reply.WriteU32(deleted);
  r.Reply.WriteItem(block.Records.data(), block.Records.size());
}

constexpr TDataRoute kRoutes[] = {
    {REQUEST_READNEXTRECORDBLOCK, ReadNext},
    {REQUEST_READPRIORRECORDBLOCK, ReadPrior},
    {REQUEST_READFIRSTRECORDBLOCK, ReadFirst},
    {REQUEST_READLASTRECORDBLOCK, ReadLast},
    {REQUEST_READABSOLUTERECORDBLOCK, ReadAbsolute},
    {REQUEST_READBOOKMARKRECORDBLOCK, ReadFromBookmark},
    {REQUEST_REFRESHRECORDBLOCK, Refresh},
    {kAddRecordBlock, AddBlock},
    {kUpdateRecordBlock, UpdateBlock},
    {kDeleteRecordBlock, DeleteBlock},
};

}  // namespace

std::span<const TDataRoute> BlockRoutes() { return kRoutes; }

}  // namespace tolvan
