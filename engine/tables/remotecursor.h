// The remote side of a cursor: one request of a remote cursor (its handle
// first, its place when the operation depends on it, the server's callbacks
// answered while it waits) and the cache of a block of records that a next
// or prior request read ahead.
//
// A read-ahead reply holds up to the asked number of entries, each
//
// | Item | Width      | Field                                        |
// |------|------------|----------------------------------------------|
// | 1    | u16        | result: 0, or 8705 / 8706 at the end          |
// | 2-11 | 4,4,4,4,4,8,4,key,1,1 | the cursor state after the step    |
// | 12   | record len | the record                                   |
//
// and stops after the first entry whose result is not 0.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/storage/remotechannel.h"
#include "engine/storage/replyreader.h"

namespace tolvan {

class TDataCursor;

// Server callback kinds that a cursor answers.
constexpr uint16_t kCallbackFilterTest = 1;
constexpr uint16_t kCallbackProgress = 2;
constexpr uint16_t kCallbackStep = 4;
constexpr uint16_t kCallbackLog = 5;
constexpr uint16_t kCallbackDataLost = 6;
constexpr uint16_t kCallbackRecordError = 8;

// Server versions from which a record-error callback carries the retry
// flag, and an error the line and column of its place.
constexpr int32_t kRecordErrorRetryVersion = 41900;
constexpr int32_t kReplyErrorPositionVersion = 40900;
// Server version from which an open may ask for physical record order.
constexpr int32_t kPhysicalOrderOpenVersion = 42600;

// Requests after which the server's cursor stands where it stood, so that a
// block of records read ahead stays valid.
bool LeavesCursorInPlace(uint16_t code);

// A private copy of the entries of a read-ahead reply, and the size of the
// next one.
//
// A cursor whose read size is 1 (the default) grows its blocks while it
// walks: the first step after anything else asks for one record, so that a
// lone step costs no more than it did and sees the server's data as it is
// now; each further block of the same walk asks for twice as many, up to
// kMaxReadAheadRecords and a reply of about kReadAheadBytes (a record and
// its cursor state, kEntryStateBytes, each), which the connection carries
// in one piece. A larger read size is taken
// as it stands. A block whose unread entries are older than
// kBlockFreshness is not used: the step asks the server again from the
// cursor's place and the walk starts over at one record, so that a walk
// stepped by hand sees other sessions' changes at each step.
class TRemoteBlockCache {
 public:
  static constexpr uint32_t kMaxReadAheadRecords = 512;
  static constexpr uint32_t kReadAheadBytes = 60 * 1024;
  static constexpr uint32_t kEntryStateBytes = 96;
  static constexpr std::chrono::milliseconds kBlockFreshness{1000};

  // Copies the items of `reply` from its position to its end.
  void Fill(TReplyReader& reply);
  bool HasUnread() const { return !Reader_.AtEnd(); }
  // Unread entries read ahead within kBlockFreshness.
  bool HasFreshUnread() const;
  TReplyReader& Reader() { return Reader_; }
  void Clear();
  // The records the next block asks for: `readSize` when above 1, else
  // twice the last block's when `walkGoesOn`, else 1; records of
  // `recordLength` bytes.
  uint32_t NextSize(bool walkGoesOn, uint32_t readSize, uint32_t recordLength);

 private:
  std::vector<uint8_t> Bytes_;
  TReplyReader Reader_{nullptr, 0};
  std::chrono::steady_clock::time_point FilledAt_{};
  uint32_t LastSize_ = 0;
};

// One request of a remote cursor, holding the session's request lock.
class TCursorRequest {
 public:
  // Starts request `code` with the cursor's handle and, with
  // `withPosition`, its place (bookmark, BOF, EOF).
  TCursorRequest(TDataCursor& cursor, uint16_t code, bool withPosition = false);
  ~TCursorRequest();
  TCursorRequest(const TCursorRequest&) = delete;
  TCursorRequest& operator=(const TCursorRequest&) = delete;
  TFrameWriter& Items() { return Request_.Items(); }
  // Sends and waits, answering the server's callbacks; raises the error of
  // a failed reply. `changesNothing`: the request only reads, so it may be
  // sent again after a lost reply.
  TReplyReader& Run(bool changesNothing = false);
  TRemoteRequest& Request() { return Request_; }

 private:
  TReplyReader& Callback(TReplyReader& reply);
  TReplyReader& RecordError(TReplyReader& reply);

  TDataCursor& Cursor_;
  uint16_t Code_;
  int Exceptions_ = std::uncaught_exceptions();
  TRemoteRequest Request_;
};

class TDataDirectoryBase;
// A new cursor of the server's database, answering its handle.
uint32_t CreateRemoteCursor(TDataDirectoryBase& database);
// Frees a server cursor; failures are dropped.
void FreeRemoteCursor(TDataDirectoryBase& database, uint32_t handle) noexcept;

// Reads an item that must fit `capacity` bytes: 15002 for a longer one.
std::vector<uint8_t> ReadBoundedItem(TReplyReader& reply, size_t capacity);

}  // namespace tolvan
