// Record blocks: many records read, refreshed, added, changed or deleted by
// one call, as the dataset components fetch them through a database server.
// Every block runs as one read operation of the cursor; the failures of one
// record of a refresh, add, update or delete block go into that record's
// status and code, and the block goes on with the next record.
#include "engine/tables/cursorblocks.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorreadscope.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// These go into the record's status. kGone covers both a record that could not be found and one
// that a delete block has just removed. With kFailed the record number field carries the error
// code.
constexpr uint8_t kDone = 0, kGone = 1, kFailed = 2;

std::span<uint8_t> Entry(std::span<uint8_t> items, size_t size, uint32_t i) {
  // The product is formed in size_t, so a large index cannot wrap at 32 bits. The index must lie
  // below the count that CheckRecordBlock accepted, since subspan does no check of its own.
  return items.subspan(size_t{i} * size, size);
}

void Zero(std::span<uint8_t> bytes) { std::fill(bytes.begin(), bytes.end(), 0); }

}  // namespace

// Writes a presence byte and then exactly physicalSize bytes, zeros for NULL, so
// SetBlockFieldValues can step over the value without looking at the flag. A NULL of 4 bytes
// becomes 00 00 00 00 00.
void AppendBlockFieldValue(std::vector<uint8_t>& block, const uint8_t* value, size_t physicalSize) {
  block.push_back(value ? 1 : 0);
  if (value) {
    block.insert(block.end(), value, value + physicalSize);
  } else {
    block.insert(block.end(), physicalSize, 0);
  }
}

// Writes a presence byte, a 4-byte little-endian length and the bytes. "abc" becomes 01 03 00 00
// 00 61 62 63; NULL is five zero bytes and an empty value 01 00 00 00 00. The length has 32 bits,
// so larger values do not fit this form.
void AppendBlockBlobValue(std::vector<uint8_t>& block, std::span<const uint8_t> bytes,
                          bool isNull) {
  block.push_back(isNull ? 0 : 1);
  uint8_t length[4];
  PutLE32(length, isNull ? 0 : static_cast<uint32_t>(bytes.size()));
  block.insert(block.end(), length, length + 4);
  if (!isNull) block.insert(block.end(), bytes.begin(), bytes.end());
}

// ---- Checks and helpers ---------------------------------------------------------------

void TDataCursor::CheckRecordBlock(uint32_t count, std::span<const uint8_t> records,
                                   std::span<const uint8_t> bookmarks) const {
  OpenTableOrRaise();
  // Dividing avoids the product of count and length, which could overflow. With 299 bytes, a
  // length of 100 and a count of 3, 299 / 100 = 2 is below 3 and the call raises. The table is
  // opened first, before the lengths serve as divisors.
  if (records.size() / RecordLength_ < count || bookmarks.size() / GetBookmarkSize() < count) {
    Raise(TOLVAN_INVALIDBLOBLEN);
  }
}

void TDataCursor::MoveCursorBy(int32_t n) {
  if (n == 0) return;
  // With a navigator the whole distance is one move, after which the cursor's own state is brought
  // in line with it. Otherwise the cursor goes record by record.
  if (Navigator_) {
    Navigator_->MoveBy(n);
    SyncFromNavigator();
    return;
  }
  const bool forward = n > 0;
  // Counted in 64 bits, because negating INT32_MIN does not fit in 32. The walk ends quietly at
  // the first step that fails, so a distance beyond either end stops there.
  for (int64_t i = 0; i < (forward ? int64_t{n} : -int64_t{n}); ++i) {
    if (StepAndRead(forward, {}) != 0) return;
  }
}

void TDataCursor::SetBlockFieldValues(std::span<const uint8_t> fieldValues,
                                      std::span<uint8_t> record) {
  size_t at = 0;
  auto take = [&](size_t size) {
    // `at` never passes the end, so the difference cannot wrap. A length that claims more than is
    // left raises before any byte of it is read.
    if (fieldValues.size() - at < size) Raise(TOLVAN_INVALIDBLOBLEN);
    const uint8_t* bytes = fieldValues.data() + at;
    at += size;
    return bytes;
  };
  for (int32_t field = 1; field <= GetFieldCount(); ++field) {
    const TCursorField& entry = Fields_[static_cast<size_t>(field) - 1];
    // The values arrive in the order of the fields, but with FieldsByNumber set the calls below
    // are given the field's number instead of its position.
    const int32_t name = FieldsByNumber ? entry.Desc.FieldNo : field;
    const bool notNull = *take(1) != 0;
    if (entry.Desc.FieldType == fldBLOB) {
      // Length and bytes are consumed even for a NULL value, so that the next field starts at the
      // right place.
      const uint32_t length = GetLE32(take(4));
      const uint8_t* bytes = take(length);
      // Opened with the release flag, so that FreeAllBlobs(false, true) in the callers' error
      // paths lets the buffer go.
      OpenBlob(name, record, false, BlobReadWrite, true);
      // Emptied before the new bytes go in. Otherwise 4 bytes written over an old value of 10
      // would keep its last 6, and a NULL would leave the old value standing.
      TruncateBlob(name, record, false, 0);
      if (notNull && length > 0) PutBlob(name, record, false, 0, length, bytes);
    } else {
      const uint8_t* bytes = take(entry.Desc.PhysicalSize);
      SetFieldData(name, record, notNull ? bytes : nullptr, entry.Desc.PhysicalSize);
    }
  }
  // Bytes left over mean that the sender's field layout differs from this cursor's, so the values
  // are refused even though each one could be read.
  if (at != fieldValues.size()) Raise(TOLVAN_INVALIDBLOBLEN);
  CalcComputedFields(record);
}

// ---- Readers --------------------------------------------------------------------------

uint16_t TDataCursor::ReadRecordsForward(uint32_t first, uint32_t& count,
                                         std::span<uint8_t> records, std::span<uint8_t> bookmarks) {
  CheckRecordBlock(count, records, bookmarks);
  TCursorReadScope read(*this, true);
  uint16_t result = 0;
  // Entries before `first` are left untouched but are included in the count answered. With first
  // 2, count 5 and two records read, the answer is 4.
  uint32_t i = std::min(first, count);
  for (; i < count; ++i) {
    const std::span<uint8_t> record = Entry(records, RecordLength_, i);
    const std::span<uint8_t> bookmark = Entry(bookmarks, GetBookmarkSize(), i);
    // Past the end already: no step, which could start over at the front.
    const uint16_t code = Eof_ && !Bof_ ? TOLVAN_EOF : GetNextRecord(record);
    if (code != 0) {
      Zero(record);
      Zero(bookmark);
      // Whatever code the step gave, the block answers the end of the table. The entry that failed
      // is zeroed and not counted.
      result = TOLVAN_EOF;
      break;
    }
    WriteBookmark(bookmark);
  }
  count = i;
  return result;
}

uint16_t TDataCursor::ReadRecordsBackward(uint32_t& count, std::span<uint8_t> records, bool compact,
                                          std::span<uint8_t> bookmarks) {
  CheckRecordBlock(count, records, bookmarks);
  TCursorReadScope read(*this, true);
  const size_t recordSize = RecordLength_, bookmarkSize = GetBookmarkSize();
  uint16_t result = 0;
  uint32_t filled = 0;
  // Filled from the last entry down, so that records read backwards still stand in forward order.
  for (uint32_t i = count; i-- > 0;) {
    const std::span<uint8_t> record = Entry(records, recordSize, i);
    const std::span<uint8_t> bookmark = Entry(bookmarks, bookmarkSize, i);
    const uint16_t code = Bof_ && !Eof_ ? TOLVAN_BOF : GetPriorRecord(record);
    if (code != 0) {
      Zero(record);
      Zero(bookmark);
      result = TOLVAN_BOF;
      break;
    }
    WriteBookmark(bookmark);
    ++filled;
  }
  // Moves the records found to the front. With count 5 and 2 filled, entries 3 and 4 go to 0 and
  // 1. The ranges may overlap, as with 3 filled, hence memmove. Without `compact` the records stay
  // at the end of the block.
  if (compact && filled < count) {
    const uint32_t from = count - filled;
    std::memmove(records.data(), records.data() + from * recordSize, filled * recordSize);
    std::memmove(bookmarks.data(), bookmarks.data() + from * bookmarkSize, filled * bookmarkSize);
  }
  count = filled;
  return result;
}

uint16_t TDataCursor::ReadFirstRecordBlock(uint32_t& count, std::span<uint8_t> records,
                                           std::span<uint8_t> bookmarks) {
  if (IsRemote())
    return RemoteReadForward(REQUEST_READFIRSTRECORDBLOCK, {}, count, records, bookmarks);
  CheckRecordBlock(count, records, bookmarks);
  // Opened here although ReadRecordsForward opens one too: the move to the beginning and the reads
  // then fall into one read operation.
  TCursorReadScope read(*this, true);
  SetToBegin();
  return ReadRecordsForward(0, count, records, bookmarks);
}

uint16_t TDataCursor::ReadNextRecordBlock(uint32_t& count, std::span<uint8_t> records,
                                          std::span<uint8_t> bookmarks) {
  if (IsRemote())
    return RemoteReadForward(REQUEST_READNEXTRECORDBLOCK, {}, count, records, bookmarks);
  // Continues from where the cursor stands; the checks and the read scope are those of
  // ReadRecordsForward.
  return ReadRecordsForward(0, count, records, bookmarks);
}

uint16_t TDataCursor::ReadPriorRecordBlock(uint32_t& count, std::span<uint8_t> records,
                                           std::span<uint8_t> bookmarks) {
  if (IsRemote())
    return RemoteReadBackward(REQUEST_READPRIORRECORDBLOCK, count, records, bookmarks);
  return ReadRecordsBackward(count, records, true, bookmarks);
}

uint16_t TDataCursor::ReadLastRecordBlock(uint32_t& count, std::span<uint8_t> records,
                                          std::span<uint8_t> bookmarks) {
  if (IsRemote()) return RemoteReadBackward(REQUEST_READLASTRECORDBLOCK, count, records, bookmarks);
  CheckRecordBlock(count, records, bookmarks);
  TCursorReadScope read(*this, true);
  SetToEnd();
  return ReadRecordsBackward(count, records, true, bookmarks);
}

uint16_t TDataCursor::ReadAbsoluteRecordBlock(uint32_t position, uint32_t& count,
                                              std::span<uint8_t> records,
                                              std::span<uint8_t> bookmarks) {
  if (IsRemote()) return RemoteReadAbsolute(position, count, records, bookmarks);
  CheckRecordBlock(count, records, bookmarks);
  TCursorReadScope read(*this, true);
  if (Navigator_) {
    Navigator_->GotoPosition(position);
    SyncFromNavigator();
  } else {
    // Physical order counts from the nearer end: from BOF p steps reach
    // position p, from EOF total - p + 1 steps do, counting the records the
    // filters let through.
    const uint32_t total = BitmapNeeded_ ? VisibleCount_ : Table_->DataFile().GetRecordCount();
    // Beyond the last record the cursor goes to the end, and the read below then answers EOF with
    // a count of 0.
    if (position > total) {
      SetToEnd();
    } else if (position > total / 2) {
      SetToEnd();
      // With total 10 and position 8, three steps back from the end pass 10 and 9 and reach 8; the
      // block then starts with the record after it. The limit keeps the number of steps within
      // int32_t.
      MoveCursorBy(-static_cast<int32_t>(std::min<uint32_t>(total - position + 1, INT32_MAX)));
    } else {
      SetToBegin();
      // No limit is needed here, since the position is at most half of a 32-bit total. Position 0
      // takes no step, so the block starts with the first record.
      MoveCursorBy(static_cast<int32_t>(position));
    }
  }
  return ReadRecordsForward(0, count, records, bookmarks);
}

uint16_t TDataCursor::ReadBookmarkRecordBlock(int32_t offset, std::span<const uint8_t> bookmark,
                                              bool returnToBookmark, uint32_t& count,
                                              std::span<uint8_t> records,
                                              std::span<uint8_t> bookmarks) {
  if (IsRemote())
    return RemoteReadFromBookmark(offset, bookmark, returnToBookmark, count, records, bookmarks);
  CheckRecordBlock(count, records, bookmarks);
  TCursorReadScope read(*this, true);
  // If the bookmark's record cannot be found, the answer is an empty block and the buffers stay as
  // they were.
  if (!SetToBookmark(bookmark, false, true)) {
    count = 0;
    return TOLVAN_EOF;
  }
  uint16_t result = 0;
  try {
    MoveCursorBy(
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{offset} - 1, -INT32_MAX, INT32_MAX)));
    result = ReadRecordsForward(0, count, records, bookmarks);
  } catch (...) {
    // The cursor is put back on the failing path as well, before the exception goes on to the
    // caller.
    if (returnToBookmark) SetToBookmark(bookmark, true, true);
    throw;
  }
  if (returnToBookmark) SetToBookmark(bookmark, true, true);
  return result;
}

// ---- Refresh, add, update, delete -------------------------------------------------------

void TDataCursor::RefreshRecordBlock(uint32_t count, std::span<uint8_t> records,
                                     std::span<uint8_t> bookmarks) {
  if (IsRemote()) return RemoteRefreshBlock(count, records, bookmarks);
  CheckRecordBlock(count, records, bookmarks);
  TCursorReadScope read(*this, true);
  // Under the read lock for the whole block, which the scope lets go.
  if (!GetSession().StrictChangeDetection) RefreshUnderReadLock();
  for (uint32_t i = 0; i < count; ++i) {
    const std::span<uint8_t> record = Entry(records, RecordLength_, i);
    const std::span<uint8_t> bookmark = Entry(bookmarks, GetBookmarkSize(), i);
    uint8_t status = kDone;
    uint16_t code = 0;
    try {
      if (!SetToBookmark(bookmark, false, true)) {
        // Zeroed before the status is set below, since the status lies in the same buffer and
        // would be wiped out.
        Zero(record);
        status = kGone;
        code = TOLVAN_KEYORRECDELETED;
      } else if ((code = GetCurrentRecord(record, false)) != 0) {
        status = kFailed;
      } else {
        WriteBookmark(bookmark);
      }
    } catch (const std::exception& error) {
      status = kFailed;
      code = GetErrorCode(error);
    }
    SetBufferStatus(record, status);
    // The record number field carries the error code unless the status is kDone, so a reader must
    // look at the status first.
    if (status != kDone) SetBufferRecordNumber(record, code);
  }
}

void TDataCursor::AddRecordBlock(uint32_t& count, std::span<const uint8_t> fieldValues,
                                 std::span<uint8_t> bookmark, std::span<uint8_t> record) {
  if (IsRemote())
    return RemoteWriteBlock(REQUEST_ADDRECORDBLOCK, count, fieldValues, bookmark, record);
  CheckRecordBlock(1, record, bookmark);
  TCursorReadScope read(*this, true);
  // Stays 0 until the record is stored and its bookmark written, so the caller can tell success by
  // the count alone.
  count = 0;
  try {
    // The record is made from the values alone.
    Zero(record.first(RecordLength_));
    SetBlockFieldValues(fieldValues, record);
    AppendRecord(record, true, false, false, false, true);
    SetBufferStatus(record, kDone);
    WriteBookmark(bookmark);
    count = 1;
  } catch (const std::exception& error) {
    // Ends the pending change and frees the BLOB buffers that SetBlockFieldValues opened, so the
    // next call does not meet leftovers of this one. The failure is then reported in the record,
    // not thrown.
    CancelRecord();
    FreeAllBlobs(false, true);
    SetBufferStatus(record, kFailed);
    SetBufferRecordNumber(record, GetErrorCode(error));
  }
}

void TDataCursor::UpdateRecordBlock(uint32_t& count, std::span<const uint8_t> fieldValues,
                                    std::span<uint8_t> bookmark, std::span<uint8_t> record) {
  if (IsRemote())
    return RemoteWriteBlock(REQUEST_UPDATERECORDBLOCK, count, fieldValues, bookmark, record);
  CheckRecordBlock(1, record, bookmark);
  TCursorReadScope read(*this, true);
  count = 0;
  uint16_t code = 0;
  try {
    // Nothing has been changed or opened at this point, so this way out needs none of the clean-up
    // in the handler below.
    if (!SetToBookmark(bookmark, false, true)) {
      Zero(record.first(RecordLength_));
      SetBufferStatus(record, kGone);
      SetBufferRecordNumber(record, TOLVAN_KEYORRECDELETED);
      return;
    }
    code = GetCurrentRecord(record, true);
    // Raised inside the try so that a failed read takes the same way as a failed update, with the
    // clean-up and the code in the record.
    if (code != 0) Raise(code);
    SetBlockFieldValues(fieldValues, record);
    ModifyRecord(record, true, false, true);
    SetBufferStatus(record, kDone);
    WriteBookmark(bookmark);
    count = 1;
  } catch (const std::exception& error) {
    CancelRecord();
    FreeAllBlobs(false, true);
    SetBufferStatus(record, kFailed);
    SetBufferRecordNumber(record, GetErrorCode(error));
  }
}

void TDataCursor::DeleteRecordBlock(uint32_t count, uint32_t& deleted, std::span<uint8_t> records,
                                    std::span<uint8_t> bookmarks) {
  if (IsRemote()) return RemoteDeleteBlock(count, deleted, records, bookmarks);
  CheckRecordBlock(count, records, bookmarks);
  TCursorReadScope read(*this, true);
  deleted = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const std::span<uint8_t> record = Entry(records, RecordLength_, i);
    const std::span<uint8_t> bookmark = Entry(bookmarks, GetBookmarkSize(), i);
    try {
      if (!SetToBookmark(bookmark, false, true)) {
        Zero(record);
        SetBufferStatus(record, kGone);
        SetBufferRecordNumber(record, TOLVAN_KEYORRECDELETED);
        // A record that was already missing gets the same status as a deleted one, but it is not
        // counted in `deleted` and carries a code.
        continue;
      }
      DeleteRecord(record, true);
      // Back to the record before, so that the next step reaches the one
      // that followed the deleted record.
      MoveCursorBy(-1);
      SetBufferStatus(record, kGone);
      ++deleted;
    } catch (const std::exception& error) {
      SetBufferStatus(record, kFailed);
      SetBufferRecordNumber(record, GetErrorCode(error));
    }
  }
}

}  // namespace tolvan
