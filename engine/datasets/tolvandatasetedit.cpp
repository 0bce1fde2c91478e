// Editing the engine dataset: an edit reads the record again under the
// cursor's edit lock, a post modifies or appends the active buffer's image,
// a cancel lets the lock and the buffer's open BLOBs go, a delete removes the
// record the cursor stands on.
#include <algorithm>

#include "engine/datasets/tolvandataset.h"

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

void TTOLVANDataSet::DoOnNewRecord() {
  if (Cursor_ != nullptr && !OldValue_.empty())
    Cursor_->ClearRecord(std::span<uint8_t>(OldValue_).first(Layout_.RecordSize));
  TTOLVANBaseDataSet::DoOnNewRecord();
}

void TTOLVANDataSet::DoBeforeClose() {
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
  TTOLVANBaseDataSet::DoBeforeClose();
}

}  // namespace tolvan
