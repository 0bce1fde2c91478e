// The stream through which a BLOB, memo or graphic field of an engine dataset
// reads and writes its contents. It works on the cursor's open BLOB of the
// dataset's current record buffer: the first stream that writes a field
// leaves that BLOB open (the field turns modified), later streams on the
// field use it as it is, and posting or cancelling the record releases it.
#pragma once

#include <cstdint>
#include <span>

#include "engine/datasets/dbtypes.h"
#include "engine/datasets/stream.h"

namespace tolvan {

class TBlobField;
class TDataCursor;
class TDataSet;

// What an engine dataset offers its BLOB streams.
class ITOLVANBlobHost {
 public:
  virtual ~ITOLVANBlobHost() = default;
  // The dataset's cursor; null when it has none (every cursor call is then
  // skipped).
  virtual TDataCursor* BlobCursor() = 0;
  // The record buffer of the current record in the cursor's record form;
  // empty when there is none (an empty dataset in browse state).
  virtual std::span<uint8_t> GetActiveRecBuf() = 0;
  // True for a table or query dataset, whose streams write only in edit,
  // insert or set-key state; false for a single-record dataset, whose
  // streams outside those states only read.
  virtual bool WritesOnlyWhileEditing() const = 0;
};

class TTOLVANBlobStream : public TStream {
 public:
  // Opens the field's BLOB in the current record buffer. A write or
  // read-write stream refuses a read-only field ("Field '%s' cannot be
  // modified") and, on a table, a dataset not editing ("Table is not in edit
  // or insert mode"). A write stream empties the BLOB at once. The field's
  // dataset must be an engine dataset ("Invalid class typecast").
  TTOLVANBlobStream(TBlobField& field, TBlobStreamMode mode);
  // The same for a field of the dataset `host` is, known to the caller.
  TTOLVANBlobStream(TBlobField& field, ITOLVANBlobHost& host, TBlobStreamMode mode);
  // Marks the field modified when the stream changed it (the field keeps the
  // stream's open then), else gives back the open the stream made, and tells
  // the dataset of the change (an error of that notice goes to the dataset's
  // exception handling). A stream that may not change the BLOB (outside
  // editing) writes, sizes and cuts nothing.
  ~TTOLVANBlobStream() override;
  TTOLVANBlobStream(const TTOLVANBlobStream&) = delete;
  TTOLVANBlobStream& operator=(const TTOLVANBlobStream&) = delete;

  // Bytes read from the position (0 past the end, for a count of 0 or less,
  // or when not opened).
  int32_t Read(void* buffer, int32_t count) override;
  // Writes at the position (a gap past the end reads as zeros) and answers
  // the count; nothing for a count of 0 or less or when not opened.
  int32_t Write(const void* buffer, int32_t count) override;
  // Positions lie in 0 .. 2^31 - 1; others are refused ("Invalid stream
  // position") and the position stays. The position may pass the end.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return GetBlobSize(); }
  // Grows (zeros) or cuts the BLOB; an equal size changes nothing. The
  // position stays. Refused like Seek outside 0 .. 2^31 - 1.
  void SetSize(int64_t newSize) override;
  // Cuts the BLOB at the position.
  void Truncate();
  // 0 when not opened or without a cursor.
  int64_t GetBlobSize();

  bool Opened() const { return Opened_; }
  bool Modified() const { return Modified_; }

 private:
  // The cursor, or null when not opened or the dataset has none.
  TDataCursor* Cursor() const { return Opened_ ? Cursor_ : nullptr; }

  TBlobField& Field_;
  TDataSet* DataSet_;
  TDataCursor* Cursor_ = nullptr;
  std::span<uint8_t> Record_;
  int32_t FieldNo_ = 0;
  bool Opened_ = false;
  bool MadeOpen_ = false;  // the stream opened the BLOB itself
  bool Writable_ = false;  // the open may be changed (editing, or the field's own)
  bool Modified_ = false;
  int64_t Position_ = 0;
};

}  // namespace tolvan
