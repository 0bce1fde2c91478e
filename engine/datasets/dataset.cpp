/*
 * Keeps a window of records from a derived class's cursor in a ring of buffers and moves that
 * window as the program navigates. SetActive opens the cursor, sizes the ring to the largest
 * active link and fills it; navigation then reads through GetNextRecord and GetPriorRecord, which
 * add a record at either end. BufferCount_ is the window's capacity, FilledCount_ the records in
 * it, ActiveRecord_ the place of the current one and CurrentRecord_ the place the cursor was last
 * set to, or -1. DataEvent tells the data sources of changes, unless controls are disabled or a
 * temporary state is set.
 */
#include "engine/datasets/dataset.h"

#include <algorithm>
#include <exception>

#include "engine/datasets/datasource.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/pointersnapshot.h"

namespace tolvan {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  Destroying();
  // The record-level operations belong to the derived class, which is gone
  // by now: a dataset class closes itself in its own destructor. Should it
  // not have, the buffers (its memory) are only forgotten here.
  State_ = dsInactive;
  Buffers_.clear();
  // The sources let go of this dataset without asking it anything more.
  while (!DataSources_.empty()) {
    TDataSource* source = DataSources_.back();
    DataSources_.pop_back();
    RemoveFreeNotification(source);
    source->DataSet_ = nullptr;
    source->SetState(dsInactive);
  }
  // The dataset frees its fields, persistent ones too; each leaves its owner.
  while (Fields_.Count() > 0) {
    TField* field = Fields_[Fields_.Count() - 1];
    Fields_.Remove(field);
    field->DataSet_ = nullptr;
    delete field;  // the dataset's fields die with it
  }
  DestroyComponents();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!StreamedActive_) return;
  // Cleared before the attempt, so a second Loaded does not open the dataset again, even after a
  // failure.
  StreamedActive_ = false;
  try {
    SetActive(true);
  } catch (const std::exception& error) {
    if (!IsDesigning()) throw;
    HandleApplicationException(error);
  }
}

void TDataSet::SetActive(bool value) {
  if (IsLoading()) {
    StreamedActive_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      SetState(dsInactive);
      CloseCursor();
      throw;
    }
    // An open that returns without having completed leaves the dataset closed, with no error and
    // no after-open event.
    if (!InternalOpenComplete_) {
      SetState(dsInactive);
      CloseCursor();
      return;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!IsDestroying()) DoBeforeClose();
    // The sources hear of the inactive state before CloseCursor frees the buffers they were
    // showing.
    SetState(dsInactive);
    CloseCursor();
    if (!IsDestroying()) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Read before InternalOpen: it records whether the dataset had no fields of its own beforehand.
  DefaultFields_ = Fields_.Count() == 0;
  InternalOpen();
  InternalOpenComplete_ = true;
  UpdateBufferCount();
  // Set last, because filling the ring in UpdateBufferCount passes through ActivateBuffers, which
  // clears it.
  Bof_ = true;
}

// Also cleans up after an open that failed halfway, hence the IsCursorOpen test. BufferCount_ must
// return to 0, or the next open would find the count unchanged in SetBufferCount and leave the
// ring without buffers.
void TDataSet::CloseCursor() {
  BlockReadSize_ = 0;
  InternalOpenComplete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  BufferCount_ = 0;
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TDataSet::CheckActive() const {
  if (State_ == dsInactive) DatabaseError(dbmsg::DataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (State_ != dsInactive) DatabaseError(dbmsg::DataSetOpen, this);
}

// --- ring -----------------------------------------------------------------

void TDataSet::SetBufListSize(int value) {
  value = std::max(value, 0);
  const auto size = static_cast<size_t>(value);
  while (Buffers_.size() > size) {
    TRecordBuffer buffer = Buffers_.back();
    Buffers_.pop_back();
    FreeRecordBuffer(buffer);
  }
  while (Buffers_.size() < size) Buffers_.push_back(AllocRecordBuffer());
}

// The ring must serve the link that shows the most records: active links wanting 5 and 12 give 12,
// and with no link it holds 1.
void TDataSet::UpdateBufferCount() {
  if (IsDestroying() || !IsCursorOpen()) return;
  int count = 1;
  for (TDataSource* source : DataSources_)
    for (TDataLink* link : source->Links_)
      if (link->Active()) count = std::max(count, link->BufferCount());
  SetBufferCount(count);
}

// Shrinking from 10 full places to 4 with ActiveRecord_ 7 gives shift 7 - 3 = 4: four leading
// buffers go to the back, the active record lands in place 3 and FilledCount_ becomes 4. Growing
// moves nothing and only fills the new places.
void TDataSet::SetBufferCount(int value) {
  if (value == BufferCount_) return;
  int shift = 0;
  if (value < BufferCount_ && FilledCount_ > value) {
    // Keep the active record: records before it leave first, then those
    // after it. Leaving buffers go to the back of the list, which is cut.
    shift = std::max(0, ActiveRecord_ - (value - 1));
    for (int i = 0; i < shift; ++i) MoveBuffer(0, static_cast<int>(Buffers_.size()) - 1);
    ActiveRecord_ -= shift;
    FilledCount_ = std::min(FilledCount_ - shift, value);
    CursorPosChanged();
  }
  // One buffer more than the window holds: the spare, into which the next record is read before it
  // is known to exist.
  SetBufListSize(value + 1);
  BufferCount_ = value;
  ShiftLinks(-shift);
  GetNextRecords();
  // Records put in front push the others down, so the links' first record moves by the number
  // added.
  ShiftLinks(GetPriorRecords());
}

void TDataSet::ShiftLinks(int delta) {
  if (delta == 0) return;
  for (TDataSource* source : DataSources_)
    for (TDataLink* link : source->Links_)
      if (link->Active()) link->FirstRecord_ += delta;
}

// Empties the window but keeps the buffers allocated. Bof_ and Eof_ both true mean an empty
// dataset, and -1 matches no place, so the next SetCurrentRecord really moves the cursor.
void TDataSet::ClearBuffers() {
  FilledCount_ = 0;
  ActiveRecord_ = 0;
  CurrentRecord_ = -1;
  Bof_ = true;
  Eof_ = true;
}

void TDataSet::ActivateBuffers() {
  FilledCount_ = 1;
  ActiveRecord_ = 0;
  Bof_ = false;
  Eof_ = false;
}

// Moves one buffer and closes the gap, keeping the others in order: A B C D becomes B C D A for 0
// to 3, and D A B C for 3 to 0.
void TDataSet::RotateBuffer(int from, int to) {
  const auto at = [this](int index) { return Buffers_.begin() + index; };
  if (from < to)
    std::rotate(at(from), at(from + 1), at(to + 1));
  else
    std::rotate(at(to), at(from), at(from + 1));
}

void TDataSet::SetCurrentRecord(int index) {
  if (CurrentRecord_ == index) return;
  TRecordBuffer buffer = Buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    // A record being inserted carries the bookmark of the record it stands
    // before: the cursor goes there, so that a cancel comes back to it.
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    default: break;
  }
  // Noted only after the move, so an exception leaves the old place on record.
  CurrentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (FilledCount_ > 0) SetCurrentRecord(ActiveRecord_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FilledCount_ > 0) {
    // The cursor goes to the last record of the window first, so that gmNext yields the one just
    // after it.
    SetCurrentRecord(FilledCount_ - 1);
    // A record being inserted stands before the cursor's record, which is
    // then the next one.
    if (State_ == dsInsert && CurrentRecord_ == ActiveRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // The record is read into the first unfilled buffer (the spare when full).
  if (GetRecord(Buffers_[static_cast<size_t>(FilledCount_)], mode, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FilledCount_ == 0)
    ActivateBuffers();
  else if (FilledCount_ < BufferCount_)
    ++FilledCount_;
  else
    MoveBuffer(0, FilledCount_);  // the first record leaves; its buffer is the spare
  // With 3 places full, the record was read into place 3 and the rotation brought it to place 2.
  // ActiveRecord_ keeps its number, so it now names the following record.
  CurrentRecord_ = FilledCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (FilledCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(Buffers_[static_cast<size_t>(FilledCount_)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FilledCount_ == 0) {
    ActivateBuffers();
  } else {
    // The new record goes first; with the ring full the last one leaves
    // into the spare place.
    MoveBuffer(FilledCount_, 0);
    if (FilledCount_ < BufferCount_) {
      ++FilledCount_;
      // Everything moved down one place, so the index follows to keep the same record active. When
      // the ring is full it stays, and the active place then shows the record before.
      ++ActiveRecord_;
    }
  }
  CurrentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (FilledCount_ < BufferCount_ && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (FilledCount_ < BufferCount_ && GetPriorRecord()) ++count;
  return count;
}

// Rebuilds the window around the cursor's record and needs an open dataset, as it reads into the
// spare. With rmExact a missing record is an error; otherwise the next and then the prior record
// stand in, and if none can be read the window is emptied.
void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer temp = Buffers_[static_cast<size_t>(FilledCount_)];
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(temp, gmCurrent, true) != grOK) DatabaseError(dbmsg::RecordNotFound, this);
  } else if (GetRecord(temp, gmCurrent, false) != grOK && GetRecord(temp, gmNext, false) != grOK &&
             GetRecord(temp, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of records wanted ahead of the current one: rmCenter with 11 places gives 5,
  // otherwise the record keeps its former row if enough records precede it.
  int count = (mode & rmCenter) != 0 ? (BufferCount_ - 1) / 2 : ActiveRecord_;
  MoveBuffer(FilledCount_, 0);
  ActivateBuffers();
  CurrentRecord_ = 0;
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data the forward fill falls short, so the remaining places are filled
    // from the front.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

// --- navigation -----------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    Bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // ActivateBuffers cleared the flag when the first record was read.
  Bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBiDirectional();
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // Each further prior record raises ActiveRecord_, so the last record stays active while the
    // window fills in front of it.
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    Eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  Eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records really moved, which is smaller in size than `distance` when
// an end is met. Eof_ is set only by a read that fails: stepping onto the last record leaves it
// false, and one more step sets it.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !Eof_) || (distance < 0 && !Bof_)) {
    Bof_ = false;
    Eof_ = false;
    const int oldFilled = FilledCount_;
    int scroll = 0;
    // A window that grew is announced as a full change; otherwise the links learn by how many
    // places its contents slid.
    auto finish = [&] {
      if (FilledCount_ != oldFilled)
        DataEvent(deDataSetChange, 0);
      else
        DataEvent(deDataSetScroll, scroll);
    };
    try {
      while (distance > 0) {
        if (ActiveRecord_ < FilledCount_ - 1) {
          ++ActiveRecord_;
        } else {
          // A full ring slides under a fixed active place, while one with room grows and the place
          // moves. With 3 places full and ActiveRecord_ 1, MoveBy(3) steps to place 2, then slides
          // twice: scroll is -2 and the result 3.
          const int shifted = FilledCount_ < BufferCount_ ? 0 : 1;
          if (!GetNextRecord()) {
            Eof_ = true;
            break;
          }
          scroll -= shifted;
          if (shifted == 0) ++ActiveRecord_;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (ActiveRecord_ > 0) {
          --ActiveRecord_;
        } else {
          const int shifted = FilledCount_ < BufferCount_ ? 0 : 1;
          if (!GetPriorRecord()) {
            Bof_ = true;
            break;
          }
          scroll += shifted;
          // GetPriorRecord raised the index to keep the old record active; this steps back onto
          // the new one.
          if (shifted == 0) --ActiveRecord_;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
    DoAfterScroll();
  }
  return moved;
}

// --- links and events -----------------------------------------------------

void TDataSet::AddDataSource(TDataSource* source) {
  DataSources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  DataSources_.erase(std::remove(DataSources_.begin(), DataSources_.end(), source),
                     DataSources_.end());
  UpdateBufferCount();
}

// Follows the chain from a source to its dataset and on to that dataset's own source, to tell
// whether it leads back here.
bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // A chain that loops without reaching this dataset ends the walk too.
  std::vector<const TDataSet*> seen;
  while (source != nullptr) {
    const TDataSet* dataSet = source->DataSet();
    if (dataSet == nullptr) break;
    if (dataSet == this) return true;
    if (std::find(seen.begin(), seen.end(), dataSet) != seen.end()) break;
    seen.push_back(dataSet);
    source = dataSet->DataSource();
  }
  return false;
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      const auto* field = reinterpret_cast<TField*>(info);
      // Happens in a temporary state too; the calculations, the change handler and the sources are
      // what such a state holds back.
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) SetModified(true);
      if (TempStateDepth_ > 0) return;
      // Most datasets have no calculated fields and most fields no change
      // handler: neither call would do anything.
      if (CalcFieldsSize_ != 0 || OnCalcFields) UpdateCalcFields();
      if (field->OnChange) const_cast<TField*>(field)->Change();
      break;
    }
    case deLayoutChange:
      if (Active()) UpdateBufferCount();
      break;
    default: break;
  }
  if (TempStateDepth_ > 0) return;
  if (DisableCount_ == 0 && State_ != dsBlockRead) {
    // Most datasets a program walks have no data source: nothing to copy.
    if (!DataSources_.empty()) NotifyDataSources(event, info);
  } else if (event == deLayoutChange || (event == deUpdateState && State_ == dsInactive)) {
    // Other events are dropped while controls are disabled; a layout change is remembered, so that
    // EnableControls sends it instead of the plain dataset change.
    EnableEvent_ = deLayoutChange;
  }
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  for (TDataSource* source : TPointerSnapshot<TDataSource>(DataSources_))
    source->DataEvent(event, info);
}

void TDataSet::DisableControls() {
  if (DisableCount_ == 0) {
    DisableState_ = State_;
    EnableEvent_ = deDataSetChange;
  }
  ++DisableCount_;
}

// Calls nest, and only the one that brings the count to 0 sends anything: a state event if the
// state differs from the saved one, then a single event for whatever was missed, provided the
// dataset was open before and still is.
void TDataSet::EnableControls() {
  if (DisableCount_ == 0) return;
  if (--DisableCount_ > 0) return;
  if (DisableState_ != State_) DataEvent(deUpdateState, 0);
  if (DisableState_ != dsInactive && State_ != dsInactive) DataEvent(EnableEvent_, 0);
}

void TDataSet::SetBlockReadSize(int value) {
  if (value > 0) {
    CheckActive();
    if (State_ == dsBrowse) {
      CheckBrowseMode();
      // Assigned directly, since SetState would send the links a state event.
      State_ = dsBlockRead;
    }
    BlockReadSize_ = value;
  } else {
    BlockReadSize_ = 0;
    if (State_ == dsBlockRead) {
      State_ = dsBrowse;
      // Links saw nothing while reading in blocks: show where the dataset is.
      DataEvent(deDataSetChange, 0);
    }
  }
}

void TDataSet::SetState(TDataSetState value) {
  if (State_ == value) return;
  State_ = value;
  Modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches state without telling the sources. Each call needs its RestoreState with the returned
// value, even on an exception, or the raised depth keeps DataEvent silent.
TDataSet::TSavedState TDataSet::SetTempState(TDataSetState value) {
  const TSavedState saved{State_, Modified_};
  State_ = value;
  ++TempStateDepth_;
  Modified_ = false;
  return saved;
}

void TDataSet::RestoreState(const TSavedState& saved) {
  State_ = saved.State;
  Modified_ = saved.Modified;
  --TempStateDepth_;
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  for (TField* field : Fields_)
    if (field->LookupDataSet_ == component) field->LookupDataSet_ = nullptr;
}

// Must be called from inside a catch block: the bare throw raises the exception being handled, and
// with none the program terminates. One not derived from std::exception passes on to the caller.
void TDataSet::InternalHandleException() {
  try {
    throw;
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
}

// True asks the caller to try the operation again, false to let the error stand, which is also the
// answer without a handler. daAbort leaves through EAbort instead.
bool TDataSet::RetryAfter(EDatabaseError& error, const TDataSetErrorEvent& errorEvent) {
  TDataAction action = daFail;
  if (errorEvent) errorEvent(*this, error, action);
  if (action == daFail) return false;
  if (action == daAbort) Abort();
  return true;
}

// --- bookmarks ------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
  if (!Active() || IsEmpty() || ActiveBuffer() == nullptr) return {};
  if (State_ != dsBrowse && State_ != dsEdit && State_ != dsBlockRead) return {};
  // A record still being inserted has no bookmark of its own, so the result is empty.
  if (GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return {};
  return GetBookmarkData(ActiveBuffer());
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  const int size = BookmarkSize();
  // A size of 0 means there is no fixed length to check. The test comes before any scrolling, so a
  // bad bookmark leaves the position alone.
  if (size > 0 && static_cast<int>(bookmark.size()) != size)
    DatabaseError(dbmsg::BookmarkInvalid, this);
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// Checks the length only; the record may be gone, which GotoBookmark finds out through rmExact.
bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.empty()) return false;
  const int size = BookmarkSize();
  return size == 0 || static_cast<int>(bookmark.size()) == size;
}

// An empty bookmark sorts after a filled one, and two empty ones are equal.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace tolvan
