// Editing the engine dataset: an edit reads the record again under the
// cursor's edit lock, a post modifies or appends the active buffer's image,
// a cancel lets the lock and the buffer's open BLOBs go, a delete removes the
// record the cursor stands on. A new record starts from the field defaults
// or, with CopyOnAppend, as a copy of the record that was current.
#include <algorithm>

#include "engine/base/fieldtypes.h"
#include "engine/datasets/fieldclasses.h"
#include "engine/datasets/tolvandataset.h"
#include "engine/tables/datatable.h"

namespace tolvan {

void TTOLVANDataSet::InternalEdit() {
  if (Cursor_ == nullptr) return;
  UpdateCursorPos();
  const std::span<uint8_t> image = Image(ActiveBuffer());
  const uint16_t code = Cursor_->GetCurrentRecord(image, true);
  std::copy(image.begin(), image.end(), OldValue_.begin());
  if (code != 0) Cursor_->Raise(code);
}

void TTOLVANDataSet::InternalPost() {
  TTOLVANBaseDataSet::InternalPost();
  if (Cursor_ == nullptr) return;
  if (State() == dsEdit) {
    Cursor_->ModifyRecord(Image(ActiveBuffer()));
  } else if (State() == dsInsert) {
    Cursor_->AppendRecord(Image(ActiveBuffer()));
  }
}

bool TTOLVANDataSet::AppendPlacesCursor() {
  return Cursor_ != nullptr && !Cursor_->IsRemote() && Cursor_->HasKeyOrder() &&
         ActiveBuffer() != nullptr && Cursor_->GetBufferRecordNumber(Image(ActiveBuffer())) == 0;
}

bool TTOLVANDataSet::CursorOnPosted() {
  return Cursor_ != nullptr && ActiveBuffer() != nullptr &&
         Cursor_->GetBufferRecordNumber(Image(ActiveBuffer())) != 0;
}

void TTOLVANDataSet::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
  if (Cursor_ != nullptr) Cursor_->AppendRecord(Image(buffer));
}

void TTOLVANDataSet::InternalCancel() {
  if (Cursor_ == nullptr) return;
  if (State() == dsEdit) Cursor_->CancelRecord();
  if (ActiveBuffer() != nullptr) Cursor_->FreeRecordBlobs(Image(ActiveBuffer()));
}

void TTOLVANDataSet::InternalDelete() {
  if (Cursor_ == nullptr) return;
  InternalCancel();
  UpdateCursorPos();
  Cursor_->DeleteRecord(Image(ActiveBuffer()));
}

void TTOLVANDataSet::DoBeforeInsert() {
  // The record a copying insert starts from is the one current now: an
  // append leaves the ring before the new record is made.
  CopySource_.clear();
  if (CopyOnAppend_ && !IsEmpty() && ActiveBuffer() != nullptr &&
      Layout_.BookmarkFlag(ActiveBuffer()) == bfCurrent)
    CopySource_ = Layout_.Bookmark(ActiveBuffer());
  TTOLVANBaseDataSet::DoBeforeInsert();
}

void TTOLVANDataSet::DoOnNewRecord() {
  if (Cursor_ != nullptr && !OldValue_.empty()) {
    const std::span<uint8_t> old = std::span<uint8_t>(OldValue_).first(Layout_.RecordSize);
    if (!CopySource_.empty() && ActiveBuffer() != nullptr) {
      const TBookmark source = std::move(CopySource_);
      CopySource_.clear();
      CursorPosChanged();
      if (Cursor_->SetToBookmark(source)) CloneCurrentRecord(Image(ActiveBuffer()));
      const std::span<uint8_t> image = Image(ActiveBuffer());
      std::copy(image.begin(), image.end(), old.begin());
    } else {
      Cursor_->ClearRecord(old);
    }
  }
  TTOLVANBaseDataSet::DoOnNewRecord();
}

void TTOLVANDataSet::CloneCurrentRecord(std::span<uint8_t> image) {
  std::vector<uint8_t> source(Layout_.RecordSize);
  if (Cursor_->GetCurrentRecord(source, false) != 0) return;
  for (int32_t field = 1; field <= Cursor_->GetFieldCount(); ++field) {
    const TFieldDescriptor& desc = Cursor_->GetFieldDesc(field);
    // Computed values follow the others; an auto-increment value is new.
    if (desc.Computed != 0 || (desc.FieldType == fldINTEGER && desc.SubType == fldstAUTOINC))
      continue;
    if (desc.IsBlob()) {
      CopyBlobContents(field, source, image);
      continue;
    }
    std::vector<uint8_t> value(desc.PhysicalSize + size_t{2}, 0);
    const bool isNull = Cursor_->GetFieldData(field, source, value);
    Cursor_->SetFieldData(field, image, isNull ? nullptr : value.data(), value.size(), true);
  }
}

void TTOLVANDataSet::CopyBlobContents(int32_t field, std::span<uint8_t> from,
                                      std::span<uint8_t> to) {
  // The copy gets a BLOB of its own: sharing the source's blocks would let
  // one record's change reach the other. The new record's open BLOB belongs
  // to its field, which gives it back when the record is posted or
  // cancelled; a BLOB the dataset shows no field of starts empty.
  Cursor_->SetFieldData(field, to, nullptr, 0, true);
  auto* blobField = dynamic_cast<TBlobField*>(FieldByNumber(field));
  if (blobField == nullptr) return;
  const int32_t size = Cursor_->OpenBlob(field, from, false, BlobRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, int32_t{0})));
  try {
    if (!bytes.empty()) Cursor_->GetBlob(field, from, false, 0, size, bytes.data());
  } catch (...) {
    Cursor_->FreeBlob(field, from, false);
    throw;
  }
  Cursor_->FreeBlob(field, from, false);
  if (bytes.empty()) return;
  Cursor_->OpenBlob(field, to, false, BlobReadWrite);
  blobField->SetModified(true);
  Cursor_->PutBlob(field, to, false, 0, size, bytes.data());
}

void TTOLVANDataSet::FlushBuffers() {
  CheckActive();
  if (Cursor_ == nullptr) return;
  if (Cursor_->Exclusive && !Cursor_->Table()->IsInTransaction())
    Cursor_->FlushBuffers(true, false, true, true, true);
  Cursor_->FlushOSBuffers();
}

void TTOLVANDataSet::Post() {
  TTOLVANBaseDataSet::Post();
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TTOLVANDataSet::Cancel() {
  TTOLVANBaseDataSet::Cancel();
  if (State() == dsSetKey) PostKeyBuffer(false);
}

void TTOLVANDataSet::DoBeforeClose() {
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
  TTOLVANBaseDataSet::DoBeforeClose();
}

}  // namespace tolvan
