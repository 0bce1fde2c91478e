// Editing of TDataSet: insert, append, edit, post, cancel, delete, refresh.
#include <exception>

#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"

namespace tolvan {

namespace {

bool IsEditing(TDataSetState state) { return state == dsEdit || state == dsInsert; }

}  // namespace

// Brings the dataset out of editing before another operation moves or replaces the record.
// UpdateRecord runs before the test of Modified_, so a change made while deUpdateRecord is handled
// still counts. A modified record is then posted, and an untouched edit or insert is cancelled
// instead of being written.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (State_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (Modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditing(State_) && State_ != dsSetKey) DatabaseError(dbmsg::NotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(dbmsg::DataSetReadOnly, this);
  DoBeforeInsert();
  DoBeforeScroll();
}

// The state becomes dsInsert before DoOnNewRecord, so its handlers run with the new record already
// being edited. If one throws, the dataset goes back to dsBrowse and resyncs before the exception
// moves on.
void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Cleared after DoOnNewRecord, so values filled in there do not count as changes:
  // CheckBrowseMode cancels a new record that nobody has touched since.
  Modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, while the active record is still the old one. The new record
  // later carries this bookmark as its place of insertion.
  const TBookmark oldCurrent = GetBookmark();
  // The new record takes the active place; the records from there move one
  // down (the last one leaves when the ring is full).
  MoveBuffer(FilledCount_, ActiveRecord_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (FilledCount_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, oldCurrent);
  // With 5 buffers and 3 filled the count becomes 4; with all 5 filled it stays 5, since the last
  // record has been pushed out.
  if (FilledCount_ < BufferCount_) ++FilledCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // Unlike Insert, this drops the loaded records: the new one becomes the only filled buffer,
  // marked bfEOF, and GetPriorRecords then loads records that stand before it.
  ClearBuffers();
  TRecordBuffer buffer = Buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  FilledCount_ = 1;
  Bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (IsEditing(State_)) return;
  if (FilledCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(dbmsg::DataSetReadOnly, this);
  DoBeforeEdit();
  // Runs before SetState, so an exception here leaves the dataset out of dsEdit.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::Post() {
  UpdateRecord();
  if (!IsEditing(State_)) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // An appended record stands at the end: a post that places the cursor on
  // the record it writes does not go there first.
  const bool placed = State_ == dsInsert && CurrentRecord_ != ActiveRecord_ && FilledCount_ > 0 &&
                      GetBookmarkFlag(ActiveBuffer()) == bfEOF && AppendPlacesCursor();
  // An exception from here skips the lines below, so the field buffers and the editing state stay
  // and the user can correct the record or cancel.
  CheckOperation([this] { InternalPost(); }, OnPostError, placed);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (!IsEditing(State_)) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Remembered now because SetState(dsBrowse) below overwrites the state that the last line
  // depends on.
  const bool scrolls = State_ == dsInsert;
  if (scrolls) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A record still being inserted has not been posted, so deleting it means cancelling it.
  if (State_ == dsInsert || State_ == dsSetKey) {
    Cancel();
    return;
  }
  if (FilledCount_ == 0) DatabaseError(dbmsg::DataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  DoAfterRefresh();
}

void TDataSet::ClearFields() {
  if (!IsEditing(State_)) DatabaseError(dbmsg::NotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  if (State_ != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  // Stops at the first empty required field. The focus event goes out before the exception, which
  // would otherwise prevent it.
  for (TField* field : Fields_)
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->IsNull()) {
      DataEvent(deFocusControl, reinterpret_cast<intptr_t>(field));
      DatabaseErrorFmt(dbmsg::FieldRequired, {field->DisplayName()}, this);
    }
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : Fields_) field->FreeBuffers();
}

}  // namespace tolvan
