/*
 * Carries a BLOB field's reads and writes to the cursor's open BLOB for the current record buffer.
 * The constructor decides whether to make an open of its own or to share the one a modified field
 * already holds, and whether changes are allowed; the other calls follow those decisions through
 * the opened and writable flags. A change sets the modified flag, and the destructor uses it to
 * either hand the open over to the field or give it back. An open must be released by just one of
 * the two.
 */
#include "engine/datasets/tolvanblobstream.h"

#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fieldclasses.h"
#include "engine/tables/cursor.h"

namespace tolvan {

namespace {

// The cast goes sideways from the dataset to an interface it may also implement, so it yields null
// for a plain dataset and for a field without a dataset; both end in the error.
ITOLVANBlobHost& HostOf(TBlobField& field) {
  auto* host = dynamic_cast<ITOLVANBlobHost*>(field.DataSet());
  if (host == nullptr) DatabaseError(dbmsg::InvalidTypecast, field.DataSet());
  return *host;
}

bool IsTemporaryReadState(TDataSetState state) { return state == dsFilter || state == dsOldValue; }

}  // namespace

TTOLVANBlobStream::TTOLVANBlobStream(TBlobField& field, TBlobStreamMode mode)
    : TTOLVANBlobStream(field, HostOf(field), mode) {}

TTOLVANBlobStream::TTOLVANBlobStream(TBlobField& field, ITOLVANBlobHost& host, TBlobStreamMode mode)
    : Field_(field), DataSet_(field.DataSet()) {
  Cursor_ = host.BlobCursor();
  FieldNo_ = field.FieldNo();
  Record_ = host.GetActiveRecBuf();
  // Opened_ stays false here, before the read-only and editing checks, so a write stream without a
  // record raises no error and does nothing.
  if (Record_.empty()) return;
  const TDataSetState state = DataSet_->State();
  // In the filter and old-value states the stream makes its own open even when the field is
  // modified.
  if (IsTemporaryReadState(state) || !Field_.Modified()) {
    uint8_t openMode = BlobRead;
    if (mode != bmRead) {
      if (Field_.ReadOnly()) DatabaseErrorFmt(dbmsg::FieldReadOnly, {Field_.DisplayName()});
      const bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
      if (host.WritesOnlyWhileEditing() && !editing)
        DatabaseError(dbmsg::TableNotEditing, DataSet_);
      if (editing) openMode = BlobReadWrite;
    }
    if (Cursor_ != nullptr) {
      Cursor_->OpenBlob(FieldNo_, Record_, false, openMode);
      MadeOpen_ = true;
    }
    // For a single-record dataset outside editing the mode is still BlobRead, so even a write
    // stream becomes one that cannot change anything.
    Writable_ = openMode == BlobReadWrite;
  } else {
    // The field's own open, kept by the stream that changed it while editing.
    Writable_ = mode != bmRead;
  }
  // Must be set before Truncate, which returns at once on a stream that is not opened.
  Opened_ = true;
  if (mode == bmWrite) {
    try {
      Truncate();
    } catch (...) {
      // The stream is not made, so its destructor will not give the open back.
      if (MadeOpen_) Cursor_->FreeBlob(FieldNo_, Record_, false);
      throw;
    }
  }
}

TTOLVANBlobStream::~TTOLVANBlobStream() {
  if (!Opened_) return;
  try {
    // A stream that changed the field leaves its open to the field, which
    // the record's post or cancel gives back; any other gives back the open
    // it made.
    if (Modified_) Field_.SetModified(true);
    if (MadeOpen_ && !Modified_) Cursor_->FreeBlob(FieldNo_, Record_, false);
    // Sent last: if a handler throws, the field is already marked modified and keeps its open.
    if (Modified_) DataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&Field_));
  } catch (const std::exception&) {
    DataSet_->InternalHandleException();
  } catch (...) {
    // Nothing else may leave a destructor; there is no message to show.
  }
}

int32_t TTOLVANBlobStream::Read(void* buffer, int32_t count) {
  TDataCursor* cursor = Cursor();
  if (cursor == nullptr || count <= 0) return 0;
  const int32_t read =
      cursor->GetBlob(FieldNo_, Record_, false, Position_, count, static_cast<uint8_t*>(buffer));
  Position_ += read;
  return read;
}

int32_t TTOLVANBlobStream::Write(const void* buffer, int32_t count) {
  if (!Opened_ || !Writable_ || count <= 0) return 0;
  // A write may not end past the limit: at position 2^31 - 1 no room is left, so even one byte is
  // refused before anything is changed.
  if (count > kMaxPosition - Position_) DatabaseError(dbmsg::InvalidSeek);
  if (Cursor_ != nullptr)
    Cursor_->PutBlob(FieldNo_, Record_, false, Position_, count,
                     static_cast<const uint8_t*>(buffer));
  Position_ += count;
  Modified_ = true;
  return count;
}

int64_t TTOLVANBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t size = origin == TSeekOrigin::soEnd ? GetBlobSize() : 0;
  // A refused position throws before the assignment, which keeps the old one.
  Position_ = NewPosition(Position_, size, offset, origin);
  return Position_;
}

void TTOLVANBlobStream::SetSize(int64_t newSize) {
  if (newSize < 0 || newSize > kMaxPosition) DatabaseError(dbmsg::InvalidSeek);
  if (!Opened_ || !Writable_) return;
  const int64_t size = GetBlobSize();
  if (newSize == size) return;
  if (Cursor_ != nullptr) {
    // Writing zero bytes at the new size is how the BLOB grows: from 3 to 5, the put lies at 5 and
    // carries no data.
    if (newSize > size)
      Cursor_->PutBlob(FieldNo_, Record_, false, newSize, 0, nullptr);
    else
      Cursor_->TruncateBlob(FieldNo_, Record_, false, newSize);
  }
  Modified_ = true;
}

void TTOLVANBlobStream::Truncate() {
  if (!Opened_ || !Writable_) return;
  if (Cursor_ != nullptr) Cursor_->TruncateBlob(FieldNo_, Record_, false, Position_);
  // Set even if nothing was cut, unlike SetSize with an equal size: a write stream on an empty
  // BLOB still counts as a change.
  Modified_ = true;
}

int64_t TTOLVANBlobStream::GetBlobSize() {
  TDataCursor* cursor = Cursor();
  return cursor != nullptr ? cursor->GetBlobSize(FieldNo_, Record_, false) : 0;
}

}  // namespace tolvan
