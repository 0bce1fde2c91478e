// Cursor requests: creating, opening, closing and freeing the session's
// cursors, moving them, reading records (several at once when asked),
// finding, locating, ranges and the text-index parameters. Every reply that
// moves a cursor tells the client where it stands (the cursor state).
//
// An open carries the table name, the Exclusive and ReadOnly flags and,
// from clients that open in physical record order, a fourth item: one byte,
// 1 for physical order. A client sends it only to servers of version 42600
// and up; without it the cursor opens on the primary index.
#include <array>
#include <string>
#include <vector>

#include "engine/base/charset.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/datatable.h"
#include "server/datarequest.h"

namespace tolvan {

namespace {

// A field number takes two bytes, so 128 numbers fill the 256-byte array exactly. The two limits
// must change together, or the loop in Locate would index past the array.
constexpr uint32_t kMaxLocateFields = 128;
constexpr size_t kLocateFieldBytes = 256;
// The options are separate bits: 3 asks for both, 0 for a case-sensitive match on whole values.
constexpr uint8_t kLocateCaseInsensitive = 1;
constexpr uint8_t kLocatePartial = 2;
// Room a reply keeps for the frame's own header, padding and the error
// tail, so that a read-ahead reply never grows past the frame cap.
constexpr size_t kReplyReserve = 1024;

// If writing the reply throws, the client never learns the handle and could not free the cursor,
// so it is freed here before the error goes on.
void CreateCursor(TDataRequest& r) {
  TDataDirectory& database = r.ReadDatabase();
  TDataCursor& cursor = r.Objects.CreateCursor(database);
  try {
    r.Begin();
    r.Reply.WriteU32(cursor.Handle());
  } catch (...) {
    r.Objects.FreeCursor(cursor);
    throw;
  }
}

void OpenCursor(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  TDataDirectory& database = r.Objects.DatabaseOf(cursor);
  // The right is checked ahead of the table name and flags, so a user without it is refused
  // whatever the rest of the request holds.
  r.CheckRight(database, drRead);
  const std::string table = r.Items.ReadShortText();
  const bool exclusive = r.ReadFlag();
  const bool readOnly = r.ReadFlag();
  // The order of the operands matters: ReadFlag runs only when an item is left, and a request that
  // ends after ReadOnly gives false.
  const bool physicalOrder = !r.Items.AtEnd() && r.ReadFlag();
  // Stands before the filters are dropped and the settings change, so a refusal here leaves the
  // cursor as it was.
  r.Objects.CheckNotBusy(&cursor);
  r.Objects.ForgetFilters(cursor);
  cursor.SetTableName(table);
  cursor.Exclusive = exclusive;
  cursor.ReadOnly = readOnly;
  cursor.PhysicalOrder = physicalOrder;
  cursor.Open();
  r.Begin();
  // Only an open that brings the table's count to 1 carries the structure. Later ones get just the
  // state and the index slot, so a client must keep the structure from the first.
  if (cursor.Table()->OpenCount() == 1) {
    // The rights are a bit mask and the dr values are bit positions; the shift binds tighter than
    // the &. With insert, update and delete all clear, the structure tells the client the table is
    // read-only, even if the table itself is not.
    const uint32_t rights = r.Objects.Rights(database);
    const bool writable =
        (rights >> drInsert & 1u) || (rights >> drUpdate & 1u) || (rights >> drDelete & 1u);
    r.WriteTableStructure(cursor, !writable || cursor.Table()->IsReadOnly());
  }
  r.WriteCursorState(cursor);
  r.Reply.WriteByte(cursor.GetIndexSlot());
}

void CloseCursor(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  r.Objects.CheckNotBusy(&cursor);
  r.Objects.ForgetFilters(cursor);
  cursor.Close();
  r.Begin();
}

void FreeCursor(TDataRequest& r) {
  r.Objects.FreeCursor(r.ReadCursor());
  r.Begin();
}

void SetIndexName(TDataRequest& r) {
  TDataCursor& cursor = r.ReadCursor();
  // Must come before the name is read, because the client's position stands ahead of it in the
  // request. It also puts the cursor back where the client is, which a read-ahead may have left
  // behind.
  r.SyncPosition(cursor);
  cursor.SetIndexName(r.Items.ReadShortText());
  r.Begin();
  r.WriteCursorState(cursor);
}

// The request carries no position: the result does not depend on where the cursor stood, so there
// is nothing to sync. SetToEnd and SetToRecNo work the same way.
void SetToBegin(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  cursor.SetToBegin();
  r.Begin();
  r.WriteCursorState(cursor);
}

void SetToEnd(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  cursor.SetToEnd();
  r.Begin();
  r.WriteCursorState(cursor);
}

void SetToRecNo(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  cursor.SetToRecNo(r.Items.ReadU32());
  r.Begin();
  r.WriteCursorState(cursor);
}

void SetToCursor(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  // The target's position is read here but applied only after the second cursor is read and
  // synced, so an error raised on the second leaves the target unmoved.
  const std::vector<uint8_t> bookmark = r.ReadBookmark(cursor);
  const bool bof = r.ReadFlag();
  const bool eof = r.ReadFlag();
  TDataCursor& other = r.ReadOpenCursor();
  r.SyncPosition(other);
  cursor.SyncToBookmark(bookmark, bof, eof);
  cursor.SetToCursor(other);
  r.Begin();
  r.WriteCursorState(cursor);
}

void GetCurrentRecord(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  r.SyncPosition(cursor);
  // The client's own record buffer goes in and the same buffer goes back, filled by the engine.
  // The engine's result travels as the first item of the reply and is not raised as an error.
  std::vector<uint8_t> record = r.ReadRecord(cursor);
  const bool lock = r.ReadFlag();
  const uint16_t result = cursor.GetCurrentRecord(record, lock);
  r.Begin();
  r.Reply.WriteU16(result);
  r.WriteCursorState(cursor);
  r.Reply.WriteItem(record.data(), record.size());
}

// One entry of a read-ahead: the result, the state and the record. The
// reply stops before an entry that would take it past the frame cap; the
// client counts the entries it got.
void ReadAhead(TDataRequest& r, bool forward) {
  TDataCursor& cursor = r.ReadOpenCursor();
  r.SyncPosition(cursor);
  // The count is signed: 0xFFFFFFFF arrives as -1 and, like 0, gives an empty reply with no
  // entries and no move.
  const auto count = static_cast<int32_t>(r.Items.ReadU32());
  r.Begin();
  if (count <= 0) return;
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  // Result, ten state items, the record, each with its 4-byte length.
  const size_t entry = 12 * 4 + 2 + 4 * 5 + 8 + 4 + cursor.GetBookmarkSize() + 2 + record.size();
  for (int32_t i = 0; i < count; ++i) {
    // Checked before the cursor moves, so a record that does not fit is not skipped: the cursor
    // stays on the last one sent.
    if (r.Reply.PayloadLength() + entry + kReplyReserve > r.FrameCap) break;
    const uint16_t result = forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
    r.Reply.WriteU16(result);
    r.WriteCursorState(cursor);
    r.Reply.WriteItem(record.data(), record.size());
    // The entry with the nonzero result is still sent, so the client sees why the reading stopped,
    // such as the end of the table.
    if (result != 0) break;
  }
}

void GetNextRecord(TDataRequest& r) { ReadAhead(r, true); }
void GetPriorRecord(TDataRequest& r) { ReadAhead(r, false); }

void Refresh(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  r.SyncPosition(cursor);
  cursor.Refresh();
  r.Begin();
  r.WriteCursorState(cursor);
}

void SetToBookmark(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  const std::vector<uint8_t> bookmark = r.ReadBookmark(cursor);
  const bool nearest = r.ReadFlag();
  const bool noReadLock = r.ReadFlag();
  const bool found = cursor.SetToBookmark(bookmark, nearest, noReadLock);
  r.Begin();
  // With nearest set the answer is 1 even when the bookmark itself was not found, since landing on
  // a neighbour is what was asked for.
  r.Reply.WriteByte(found || nearest ? 1 : 0);
  r.WriteCursorState(cursor);
}

void Find(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  r.SyncPosition(cursor);
  const std::vector<uint8_t> key = r.ReadBookmark(cursor);
  const uint32_t fields = r.Items.ReadU32();
  const bool partial = r.ReadFlag();
  // The length is in the request even when partial is off, so it has to be read to reach the next
  // flag. It is then passed on as 0.
  const uint16_t length = r.Items.ReadU16();
  const bool wanted = r.ReadFlag();
  std::vector<uint8_t> record(wanted ? cursor.GetRecordBufferLength() : 0);
  const bool found = cursor.Find(true, key, record, partial ? length : 0, false, fields);
  r.Begin();
  r.Reply.WriteByte(found ? 1 : 0);
  r.WriteCursorState(cursor);
  if (wanted) r.Reply.WriteItem(record.data(), record.size());
}

void Locate(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  r.SyncPosition(cursor);
  const uint16_t count = r.Items.ReadU16();
  std::array<uint8_t, kLocateFieldBytes> numbers{};
  // The array comes at its full 256 bytes whatever the count says, so a client naming one field
  // still sends them all.
  r.Items.ReadExact(numbers.data(), numbers.size());
  std::vector<uint8_t> values = r.ReadRecord(cursor);
  const uint8_t options = r.Items.ReadByte();
  const uint16_t length = r.Items.ReadU16();
  const bool wanted = r.ReadFlag();
  // Must precede the loop: with a count of 129 the last pass would read bytes 256 and 257 of a
  // 256-byte array.
  if (count > kMaxLocateFields) RaiseError(TOLVAN_OUTOFRANGE);
  std::vector<int32_t> fields(count);
  for (uint16_t i = 0; i < count; ++i) {
    // Low byte first: 0xE7 and 0x03 give 231 + 768 = 999. Fields count from 1, so the zero of an
    // unused slot is refused too.
    fields[i] = numbers[2 * i] | numbers[2 * i + 1] << 8;
    if (fields[i] < 1 || fields[i] > cursor.GetFieldCount()) RaiseError(TOLVAN_OUTOFRANGE);
  }
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  const bool found = cursor.Locate(fields, record, (options & kLocatePartial) ? length : 0,
                                   (options & kLocateCaseInsensitive) != 0, values);
  r.Begin();
  r.Reply.WriteByte(found ? 1 : 0);
  r.WriteCursorState(cursor);
  if (wanted) r.Reply.WriteItem(record.data(), record.size());
}

void SetRange(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  r.SyncPosition(cursor);
  const std::vector<uint8_t> start = r.ReadBookmark(cursor);
  const uint32_t startFields = r.Items.ReadU32();
  const std::vector<uint8_t> end = r.ReadBookmark(cursor);
  const uint32_t endFields = r.Items.ReadU32();
  cursor.SetRange(true, start, endFields, end, startFields);
  r.Begin();
  r.WriteCursorState(cursor);
}

void ResetRange(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  r.SyncPosition(cursor);
  cursor.ResetRange();
  r.Begin();
  r.WriteCursorState(cursor);
}

void TextIndexParams(TDataRequest& r) {
  TDataCursor& cursor = r.ReadOpenCursor();
  cursor.LoadTextIndexParams();
  // The reference is taken after the load, which has to run first for the words and both character
  // sets below.
  const std::vector<std::string>& words = cursor.GetTextIndexStopWords();
  r.Begin();
  r.Reply.WriteU32(static_cast<uint32_t>(words.size()));
  for (const auto& word : words) r.Reply.WriteText(word.substr(0, 255));
  r.Reply.WriteText(CharSetToChars(cursor.GetTextIndexSpaceChars()));
  r.Reply.WriteText(CharSetToChars(cursor.GetTextIndexIncludeChars()));
}

// The handlers are local to this file, so one without an entry here cannot be reached by a
// request.
constexpr TDataRoute kRoutes[] = {
    {REQUEST_CREATECURSOR, CreateCursor},
    {REQUEST_OPENCURSOR, OpenCursor},
    {REQUEST_CLOSECURSOR, CloseCursor},
    {REQUEST_FREECURSOR, FreeCursor},
    {REQUEST_SETINDEXNAME, SetIndexName},
    {REQUEST_SETTOBEGIN, SetToBegin},
    {REQUEST_SETTOEND, SetToEnd},
    {REQUEST_SETTORECNO, SetToRecNo},
    {REQUEST_SETTOCURSOR, SetToCursor},
    {REQUEST_GETCURRECORD, GetCurrentRecord},
    {REQUEST_GETNEXTRECORD, GetNextRecord},
    {REQUEST_GETPRIORRECORD, GetPriorRecord},
    {REQUEST_REFRESH, Refresh},
    {REQUEST_SETTOBOOKMARK, SetToBookmark},
    {REQUEST_FIND, Find},
    {REQUEST_LOCATE, Locate},
    {REQUEST_SETRANGE, SetRange},
    {REQUEST_RESETRANGE, ResetRange},
    {REQUEST_TEXTINDEXPARAMS, TextIndexParams},
};

}  // namespace

// The span only points at the table, which lasts as long as the program, so callers may keep it.
std::span<const TDataRoute> CursorRoutes() { return kRoutes; }

}  // namespace tolvan
