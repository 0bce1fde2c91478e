// Remote branches of a cursor's record operations: stepping through the
// read-ahead block, the current record, append, modify and delete with the
// BLOB values the client changed, bookmarks, find, locate and ranges. The
// server runs the local operation on its cursor after taking the client's
// place, and answers where its cursor stands.
#include <algorithm>
#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/remotecursor.h"

namespace tolvan {

namespace {

constexpr size_t kLocateFieldBytes = 256;
constexpr size_t kMaxLocateFields = 128;
constexpr uint8_t kLocateCaseInsensitive = 1;
constexpr uint8_t kLocatePartial = 2;

}  // namespace

// A record item of the reply into `out` (the cursor's record length): 15002
// when it is longer or shorter.
static void TakeRecord(TReplyReader& reply, std::span<uint8_t> out) {
  auto item = reply.Next();
  if (item.size() != out.size()) RaiseError(TOLVAN_UNCOMPRESS);
  std::copy(item.begin(), item.end(), out.begin());
}

uint16_t TDataCursor::RemoteStep(bool forward, std::span<uint8_t> record) {
  if (!record.empty()) CheckRecord(record);
  const uint16_t code = forward ? REQUEST_GETNEXTRECORD : REQUEST_GETPRIORRECORD;
  if (!BlockCache_) BlockCache_ = std::make_unique<TRemoteBlockCache>();
  const bool sameWalk = LastMoveCode_ == code;
  if (!sameWalk || !BlockCache_->HasFreshUnread()) {
    // A block read to its end goes on growing; one left unread, too old or
    // after another request starts the walk over from the client's place.
    const bool walkGoesOn = sameWalk && !BlockCache_->HasUnread();
    BlockCache_->Clear();
    const uint32_t size = BlockCache_->NextSize(walkGoesOn, RemoteReadSize, RecordLength_);
    TCursorRequest request(*this, code, true);
    request.Items().WriteU32(size);
    BlockCache_->Fill(request.Run(true));
  }
  TReplyReader& block = BlockCache_->Reader();
  const uint16_t result = block.ReadU16();
  ReadCursorState(block);
  auto item = block.Next();
  if (result == 0) {
    if (item.size() != RecordLength_) RaiseError(TOLVAN_UNCOMPRESS);
    std::copy(item.begin(), item.end(), CurrentRecord_.begin());
    if (!record.empty()) std::copy_n(CurrentRecord_.begin(), RecordLength_, record.begin());
  } else if (!record.empty()) {
    std::fill(record.begin(), record.end(), 0);
  }
  return result;
}

uint16_t TDataCursor::RemoteGetCurrentRecord(std::span<uint8_t> record, bool lock) {
  CheckRecord(record);
  TCursorRequest request(*this, REQUEST_GETCURRECORD, true);
  const std::vector<uint8_t> sent = ServerBlobRecord(record);
  request.Items().WriteItem(sent.data(), sent.size());
  request.Items().WriteByte(lock ? 1 : 0);
  TReplyReader& reply = request.Run(!lock);
  const uint16_t result = reply.ReadU16();
  ReadCursorState(reply);
  TakeRecord(reply, record.first(RecordLength_));
  if (result == 0) std::copy_n(record.begin(), RecordLength_, CurrentRecord_.begin());
  if (lock && result == 0 && GetSession().LockProtocol == lpPessimistic && Table_) {
    Table_->NoteRemoteRecordLock(PhysicalRecord_, true);
  }
  return result;
}

void TDataCursor::RemoteWrite(uint16_t code, std::span<uint8_t> record, bool releaseEditLock,
                              bool reposition) {
  CheckRecord(record);
  const uint32_t edited = PhysicalRecord_;
  {
    TCursorRequest request(*this, code, true);
    const std::vector<uint8_t> sent = ServerBlobRecord(record);
    request.Items().WriteItem(sent.data(), sent.size());
    if (code == REQUEST_MODIFYRECORD) request.Items().WriteByte(releaseEditLock ? 1 : 0);
    request.Items().WriteByte(reposition ? 1 : 0);
    if (code != REQUEST_DELETERECORD) WriteChangedBlobs(request, record);
    ReadCursorState(request.Run(false));
  }
  if (code == REQUEST_APPENDRECORD) {
    GetSession().LastAutoInc = static_cast<int32_t>(Table_->DataFile().GetLastAutoInc());
  }
  const bool pessimistic = GetSession().LockProtocol == lpPessimistic;
  if (code == REQUEST_MODIFYRECORD && releaseEditLock && pessimistic) {
    Table_->NoteRemoteRecordLock(edited, false);
  }
  // The server posted the values and let go of those opened for this write
  // alone; the client follows.
  if (code != REQUEST_DELETERECORD && Table_->HasBlobFields()) {
    for (const auto& buffer : OpenBlobs_) buffer->Modified = false;
    FreeAllBlobs(false, true);
  }
}

void TDataCursor::RemoteCancelRecord() {
  TCursorRequest request(*this, REQUEST_CANCELRECORD);
  request.Run(false);
  if (GetSession().LockProtocol == lpPessimistic && Table_) {
    Table_->NoteRemoteRecordLock(PhysicalRecord_, false);
  }
}

bool TDataCursor::RemoteSetToBookmark(std::span<const uint8_t> bookmark, bool restore,
                                      bool noBeginRead) {
  const size_t size = GetBookmarkSize();
  if (bookmark.size() < size) Raise(TOLVAN_INVALIDBLOBLEN);
  TCursorRequest request(*this, REQUEST_SETTOBOOKMARK);
  request.Items().WriteItem(bookmark.data(), size);
  request.Items().WriteByte(restore ? 1 : 0);
  request.Items().WriteByte(noBeginRead ? 1 : 0);
  TReplyReader& reply = request.Run(true);
  const bool found = reply.ReadByte() != 0;
  ReadCursorState(reply);
  return found;
}

void TDataCursor::RemoteSetToCursor(TDataCursor& other) {
  if (!other.IsRemote() || other.RemoteHandle_ == 0 || &other.GetSession() != &GetSession()) {
    Raise(TOLVAN_RECNOTFOUND);
  }
  TCursorRequest request(*this, REQUEST_SETTOCURSOR, true);
  request.Items().WriteU32(other.RemoteHandle_);
  const std::vector<uint8_t> bookmark = other.GetBookmark();
  request.Items().WriteItem(bookmark.data(), bookmark.size());
  request.Items().WriteByte(other.Bof_ ? 1 : 0);
  request.Items().WriteByte(other.Eof_ ? 1 : 0);
  ReadCursorState(request.Run(true));
}

bool TDataCursor::RemoteFind(std::span<const uint8_t> key, std::span<uint8_t> record,
                             uint16_t charCount, uint32_t fieldCount, bool nearest) {
  if (!RemoteKeyed_) Raise(TOLVAN_INDEXCORRUPT);
  // The request carries no nearest flag. A search over part of a key, or on
  // an index whose keys end in a record ID, always stands on the first key
  // at or after the one searched. A whole key of a unique index goes as
  // such a search over all its fields but the last and a character count
  // that reaches the last one's end: the compared length is the whole key,
  // so the server lands where a nearest search lands and finds what it finds.
  const uint32_t count = IndexDesc_.FieldCount;
  const uint32_t fields = std::min(fieldCount, count);
  const bool partial =
      (fields > 0 && fields < count) || !IndexDesc_.Unique || (fields == 0 && charCount > 0);
  if (nearest && !partial && count > 0) {
    fieldCount = count - 1;
    charCount = static_cast<uint16_t>(ComparedKeyLength(IndexDesc_, count, 0) -
                                      ComparedKeyLength(IndexDesc_, count - 1, 0) - 1);
  }
  TCursorRequest request(*this, REQUEST_FIND, true);
  request.Items().WriteItem(key.data(), KeySize_);
  request.Items().WriteU32(fieldCount);
  request.Items().WriteByte(charCount > 0 ? 1 : 0);
  request.Items().WriteU16(charCount);
  request.Items().WriteByte(record.empty() ? 0 : 1);
  TReplyReader& reply = request.Run(true);
  const bool found = reply.ReadByte() != 0;
  ReadCursorState(reply);
  if (!record.empty()) {
    CheckRecord(record);
    TakeRecord(reply, record.first(RecordLength_));
    std::copy_n(record.begin(), RecordLength_, CurrentRecord_.begin());
  }
  return found;
}

bool TDataCursor::RemoteFindKey(bool rawKey, std::span<const uint8_t> keyOrRecord,
                                std::span<uint8_t> record, uint16_t charCount, bool nearest,
                                uint32_t fieldCount) {
  if (!RemoteKeyed_) Raise(TOLVAN_INDEXCORRUPT);
  std::vector<uint8_t> key(MaxKeyBufferSize, 0);
  if (rawKey) {
    if (keyOrRecord.size() < KeySize_) RaiseForIndex(TOLVAN_INVALIDKEY, IndexDesc_.Name);
    std::copy_n(keyOrRecord.begin(), KeySize_, key.begin());
  } else {
    CheckRecord(keyOrRecord);
    KeyLayout_->BuildKey(keyOrRecord.data(), RecordLength_, key.data());
  }
  return RemoteFind(key, record, charCount, fieldCount, nearest);
}

bool TDataCursor::RemoteSetToRecNo(uint32_t n) {
  TCursorRequest request(*this, REQUEST_SETTORECNO);
  request.Items().WriteU32(n);
  ReadCursorState(request.Run(true));
  return !Bof_ && !Eof_ && Position_ == n;
}

int64_t TDataCursor::RemoteTableSize() {
  TCursorRequest request(*this, REQUEST_TABLESIZE);
  return request.Run(true).ReadI64();
}

bool TDataCursor::RemoteLocate(std::span<const int32_t> fields, std::span<uint8_t> record,
                               uint16_t charCount, bool caseInsensitive,
                               std::span<const uint8_t> values) {
  if (fields.size() > kMaxLocateFields) Raise(TOLVAN_OUTOFRANGE);
  CheckRecord(values);
  std::array<uint8_t, kLocateFieldBytes> numbers{};
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] < 1 || fields[i] > GetFieldCount()) Raise(TOLVAN_OUTOFRANGE);
    numbers[2 * i] = static_cast<uint8_t>(fields[i]);
    numbers[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
  TCursorRequest request(*this, REQUEST_LOCATE, true);
  request.Items().WriteU16(static_cast<uint16_t>(fields.size()));
  request.Items().WriteItem(numbers.data(), numbers.size());
  request.Items().WriteItem(values.data(), RecordLength_);
  request.Items().WriteByte((caseInsensitive ? kLocateCaseInsensitive : 0) |
                            (charCount > 0 ? kLocatePartial : 0));
  request.Items().WriteU16(charCount);
  request.Items().WriteByte(record.empty() ? 0 : 1);
  TReplyReader& reply = request.Run(true);
  const bool found = reply.ReadByte() != 0;
  ReadCursorState(reply);
  if (!record.empty()) {
    CheckRecord(record);
    TakeRecord(reply, record.first(RecordLength_));
    if (found) std::copy_n(record.begin(), RecordLength_, CurrentRecord_.begin());
  }
  return found;
}

void TDataCursor::RemoteSetRange(std::span<const uint8_t> start, uint32_t startFields,
                                 std::span<const uint8_t> end, uint32_t endFields) {
  TCursorRequest request(*this, REQUEST_SETRANGE, true);
  request.Items().WriteItem(start.data(), KeySize_);
  request.Items().WriteU32(startFields);
  request.Items().WriteItem(end.data(), KeySize_);
  request.Items().WriteU32(endFields);
  ReadCursorState(request.Run(true));
  RangeActive_ = true;
}

}  // namespace tolvan
