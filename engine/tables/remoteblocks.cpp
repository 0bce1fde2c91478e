// Remote branches of the record blocks: each block is one request, and the
// server runs the local block operation on its cursor.
//
// A block read is answered by
//
// | Item | Width           | Field                                         |
// |------|-----------------|-----------------------------------------------|
// | 1    | u16             | result: 0, or 8705 / 8706 at the end           |
// | 2-11 | state           | the cursor state after the read                |
// | 12   | u32             | n, the records read (at most the count asked)  |
// | 13   | n * record len  | the records                                    |
// | 14   | n * key size    | their bookmarks                                |
//
// A server fits its reply into its frame cap by reading fewer records than
// asked with result 0; the client then asks for the rest, so a caller sees
// fewer records only at the end of the set. The block reads carry no place:
// the next and prior blocks read from where the server's cursor stands,
// which is the client's place except while a read-ahead block still holds
// unread records or after a request that moves failed; the server's cursor
// is then put back first. For the same reason those two are never sent
// again after a lost reply: the server may have moved on already.
#include <algorithm>
#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/remotecursor.h"

namespace tolvan {

namespace {

// A BLOB field's value item: not-null byte, length, four bytes the server
// ignores; its bytes follow as an item of their own.
constexpr size_t kBlobValueItem = 9;
// The items of the cursor state in a reply.
constexpr size_t kStateItems = 10;

// An item of exactly `out.size()` bytes into `out`: 15002 otherwise.
void TakeExact(TReplyReader& reply, std::span<uint8_t> out) {
  auto item = reply.Next();
  if (item.size() != out.size()) RaiseError(TOLVAN_UNCOMPRESS);
  std::copy(item.begin(), item.end(), out.begin());
}

}  // namespace

void TDataCursor::SyncServerPlace() {
  const bool readAhead =
      LastMoveCode_ == REQUEST_GETNEXTRECORD || LastMoveCode_ == REQUEST_GETPRIORRECORD;
  if (ServerPlaceStale_ || (readAhead && BlockCache_ && BlockCache_->HasUnread())) {
    RemoteMove(REQUEST_REFRESH, true, true);
  }
}

uint16_t TDataCursor::RemoteReadBlock(uint16_t code, const TBlockReadItems& items, uint32_t& count,
                                      std::span<uint8_t> records, std::span<uint8_t> bookmarks) {
  const size_t recordSize = RecordLength_, bookmarkSize = GetBookmarkSize();
  TCursorRequest request(*this, code);
  if (items) items(request.Items());
  request.Items().WriteU32(count);
  const bool relative = code == REQUEST_READNEXTRECORDBLOCK || code == REQUEST_READPRIORRECORDBLOCK;
  TReplyReader& reply = request.Run(!relative);
  // The whole reply is checked before the cursor takes its state: a damaged
  // one leaves the cursor where it stood.
  TReplyReader check = reply;
  check.ReadU16();
  for (size_t i = 0; i < kStateItems; ++i) check.Next();
  const uint32_t got = check.ReadU32();
  if (got > count || check.Next().size() != got * recordSize ||
      check.Next().size() != got * bookmarkSize) {
    RaiseError(TOLVAN_UNCOMPRESS);
  }
  const uint16_t result = reply.ReadU16();
  ReadCursorState(reply);
  reply.ReadU32();
  TakeExact(reply, records.first(got * recordSize));
  TakeExact(reply, bookmarks.first(got * bookmarkSize));
  count = got;
  return result;
}

uint16_t TDataCursor::RemoteReadForward(uint16_t code, const TBlockReadItems& items,
                                        uint32_t& count, std::span<uint8_t> records,
                                        std::span<uint8_t> bookmarks, const TBlockRestItems& rest) {
  CheckRecordBlock(count, records, bookmarks);
  if (code == REQUEST_READNEXTRECORDBLOCK) SyncServerPlace();
  const size_t recordSize = RecordLength_, bookmarkSize = GetBookmarkSize();
  const uint32_t wanted = count;
  uint32_t filled = count;
  uint16_t result = RemoteReadBlock(code, items, filled, records, bookmarks);
  // A reply the server cut to its frame cap: the rest from where it stopped.
  while (result == 0 && filled < wanted) {
    uint32_t more = wanted - filled;
    const uint16_t next = rest ? REQUEST_READBOOKMARKRECORDBLOCK : REQUEST_READNEXTRECORDBLOCK;
    const uint32_t done = filled;
    TBlockReadItems restItems;
    if (rest) restItems = [&](TFrameWriter& w) { rest(w, done); };
    result = RemoteReadBlock(next, restItems, more, records.subspan(filled * recordSize),
                             bookmarks.subspan(filled * bookmarkSize));
    if (more == 0 && result == 0) break;
    filled += more;
  }
  count = filled;
  return result;
}

uint16_t TDataCursor::RemoteReadBackward(uint16_t code, uint32_t& count, std::span<uint8_t> records,
                                         std::span<uint8_t> bookmarks) {
  CheckRecordBlock(count, records, bookmarks);
  if (code == REQUEST_READPRIORRECORDBLOCK) SyncServerPlace();
  const size_t recordSize = RecordLength_, bookmarkSize = GetBookmarkSize();
  const uint32_t wanted = count;
  uint32_t filled = count;
  uint16_t result = RemoteReadBlock(code, {}, filled, records, bookmarks);
  // A cut reply: the records before the ones read go in front of them.
  std::vector<uint8_t> moreRecords, moreBookmarks;
  while (result == 0 && filled < wanted) {
    uint32_t more = wanted - filled;
    moreRecords.resize(more * recordSize);
    moreBookmarks.resize(more * bookmarkSize);
    result = RemoteReadBlock(REQUEST_READPRIORRECORDBLOCK, {}, more, moreRecords, moreBookmarks);
    if (more == 0) break;
    std::memmove(records.data() + more * recordSize, records.data(), filled * recordSize);
    std::memmove(bookmarks.data() + more * bookmarkSize, bookmarks.data(), filled * bookmarkSize);
    std::copy_n(moreRecords.begin(), more * recordSize, records.begin());
    std::copy_n(moreBookmarks.begin(), more * bookmarkSize, bookmarks.begin());
    filled += more;
  }
  count = filled;
  return result;
}

uint16_t TDataCursor::RemoteReadAbsolute(uint32_t position, uint32_t& count,
                                         std::span<uint8_t> records, std::span<uint8_t> bookmarks) {
  return RemoteReadForward(
      REQUEST_READABSOLUTERECORDBLOCK, [&](TFrameWriter& w) { w.WriteU32(position); }, count,
      records, bookmarks);
}

uint16_t TDataCursor::RemoteReadFromBookmark(int32_t offset, std::span<const uint8_t> bookmark,
                                             bool returnToBookmark, uint32_t& count,
                                             std::span<uint8_t> records,
                                             std::span<uint8_t> bookmarks) {
  const size_t size = GetBookmarkSize();
  if (bookmark.size() < size) Raise(TOLVAN_INVALIDBLOBLEN);
  auto write = [&](TFrameWriter& w, uint32_t skipped) {
    const int64_t from = std::clamp<int64_t>(int64_t{offset} + skipped, INT32_MIN, INT32_MAX);
    w.WriteU32(static_cast<uint32_t>(from));
    w.WriteItem(bookmark.data(), size);
    w.WriteByte(returnToBookmark ? 1 : 0);
  };
  // The rest of a cut reply is asked from the same bookmark, so that a
  // cursor sent back to it reads on from the right record.
  return RemoteReadForward(
      REQUEST_READBOOKMARKRECORDBLOCK, [&](TFrameWriter& w) { write(w, 0); }, count, records,
      bookmarks, write);
}

void TDataCursor::RemoteRefreshBlock(uint32_t count, std::span<uint8_t> records,
                                     std::span<uint8_t> bookmarks) {
  CheckRecordBlock(count, records, bookmarks);
  const size_t recordBytes = count * size_t{RecordLength_};
  const size_t bookmarkBytes = count * GetBookmarkSize();
  TCursorRequest request(*this, REQUEST_REFRESHRECORDBLOCK);
  request.Items().WriteU32(count);
  request.Items().WriteItem(records.data(), recordBytes);
  request.Items().WriteItem(bookmarks.data(), bookmarkBytes);
  TReplyReader& reply = request.Run(true);
  ReadCursorState(reply);
  TakeExact(reply, records.first(recordBytes));
  TakeExact(reply, bookmarks.first(bookmarkBytes));
}

void TDataCursor::WriteBlockFieldItems(TFrameWriter& w, std::span<const uint8_t> values) const {
  size_t at = 0;
  auto take = [&](size_t size) {
    if (values.size() - at < size) Raise(TOLVAN_INVALIDBLOBLEN);
    const uint8_t* bytes = values.data() + at;
    at += size;
    return bytes;
  };
  for (const TCursorField& field : Fields_) {
    const uint8_t* entry = take(1);
    if (field.Desc.FieldType == fldBLOB) {
      const uint8_t* length = take(4);
      const uint32_t size = GetLE32(length);
      const uint8_t* bytes = take(size);
      uint8_t head[kBlobValueItem] = {entry[0], length[0], length[1], length[2], length[3]};
      w.WriteItem(head, sizeof head);
      w.WriteItem(bytes, size);
    } else {
      take(field.Desc.PhysicalSize);
      w.WriteItem(entry, size_t{field.Desc.PhysicalSize} + 1);
    }
  }
  if (at != values.size()) Raise(TOLVAN_INVALIDBLOBLEN);
}

void TDataCursor::RemoteWriteBlock(uint16_t code, uint32_t& count,
                                   std::span<const uint8_t> fieldValues,
                                   std::span<uint8_t> bookmark, std::span<uint8_t> record) {
  CheckRecordBlock(1, record, bookmark);
  const size_t bookmarkSize = GetBookmarkSize();
  TCursorRequest request(*this, code);
  const std::vector<uint8_t> sent = ServerBlobRecord(record);
  request.Items().WriteItem(sent.data(), sent.size());
  request.Items().WriteItem(bookmark.data(), bookmarkSize);
  WriteBlockFieldItems(request.Items(), fieldValues);
  TReplyReader& reply = request.Run(false);
  ReadCursorState(reply);
  const uint32_t done = reply.ReadU32();
  if (done > 1) RaiseError(TOLVAN_UNCOMPRESS);
  TakeExact(reply, record.first(RecordLength_));
  TakeExact(reply, bookmark.first(bookmarkSize));
  count = done;
}

void TDataCursor::RemoteDeleteBlock(uint32_t count, uint32_t& deleted, std::span<uint8_t> records,
                                    std::span<uint8_t> bookmarks) {
  CheckRecordBlock(count, records, bookmarks);
  const size_t recordBytes = count * size_t{RecordLength_};
  TCursorRequest request(*this, REQUEST_DELETERECORDBLOCK);
  request.Items().WriteU32(count);
  request.Items().WriteItem(records.data(), recordBytes);
  request.Items().WriteItem(bookmarks.data(), count * GetBookmarkSize());
  TReplyReader& reply = request.Run(false);
  ReadCursorState(reply);
  const uint32_t done = reply.ReadU32();
  if (done > count) RaiseError(TOLVAN_UNCOMPRESS);
  TakeExact(reply, records.first(recordBytes));
  deleted = done;
}

}  // namespace tolvan
