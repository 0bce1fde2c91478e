// Opening and closing the engine dataset over the cursor a class makes,
// reading records into the ring's buffers, counts and bookmarks.
#include <algorithm>
#include <cstring>

#include "engine/base/errorcodes.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/tolvandataset.h"
#include "engine/datasets/tolvanengine.h"
#include "engine/tables/datatable.h"

namespace tolvan {

void TTOLVANDataSet::OpenCursor(bool infoQuery) {
  if (Cursor_ == nullptr) {
    OwnedCursor_ = CreateCursor();
    if (!OwnedCursor_) DatabaseError(dbmsg::CreateHandleError, this);
    Cursor_ = OwnedCursor_.get();
  }
  CursorOpen_ = true;
  TDataSet::OpenCursor(infoQuery);
}

void TTOLVANDataSet::CloseCursor() {
  TDataSet::CloseCursor();
  CursorOpen_ = false;
  DestroyCursor();
  Cursor_ = nullptr;
  // A field's size and type change only while its dataset is closed.
  for (TField* field : Fields()) field->ReadSlot() = {};
}

void TTOLVANDataSet::DestroyCursor() { OwnedCursor_.reset(); }

void TTOLVANDataSet::InternalOpen() {
  if (Cursor_ == nullptr) return;
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  LoadIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetDisplayLabels();
  SetFieldOrigins();
  InitBufferLayout();
  AllocKeyBuffers();
  Cursor_->RemoteReadSize = static_cast<uint32_t>(RemoteReadSize_);
  InitCursorIndex();
  if (Filtered()) ActivateFilters();
  Cursor_->SetToBegin();
}

void TTOLVANDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  SetIndexFields({});
  IndexCaseInsensitive_ = false;
  IndexKeySize_ = 0;
  OldValue_.clear();
  for (std::vector<uint8_t>& key : KeyBuffers_) key.clear();
  CanModify_ = false;
  ExprFilter_ = CallbackFilter_ = FiltersActive_ = FiltersForced_ = false;
  // The cursor owns its filters; one that stays open drops this one (a
  // cursor already closed has dropped it: closing goes on regardless).
  if (ExprFilterHandle_ != nullptr && Cursor_ != nullptr) {
    try {
      Cursor_->DropFilter(ExprFilterHandle_);
    } catch (const ETOLVANEngineError&) {
    }
  }
  ExprFilterHandle_ = SavedFilters_.ExprFilterHandle = nullptr;
  FilterBuffer_.clear();
}

TGetResult TTOLVANDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  if (Cursor_ == nullptr) return grError;
  const std::span<uint8_t> image = Image(buffer);
  uint16_t code = 0;
  // The record the cursor landed on past a record gone is the next one,
  // as long as the cursor has not moved since.
  bool landedOnNext = false;
  if (!LandedPastGone_.empty()) {
    landedOnNext = mode == gmNext && Cursor_->GetBookmark() == LandedPastGone_;
    LandedPastGone_.clear();
  }
  // Without a filter handler or calculated fields no code of the program's
  // runs between the step and the end of the read: the step writes the
  // record's bookmark as it lands, and it is not asked for again.
  std::span<uint8_t> mark;
  if (mode != gmCurrent && !(FiltersActive_ && CallbackFilter_ && OnFilterRecord()) &&
      CalcFieldsSize() == 0 && !OnCalcFields &&
      Cursor_->GetBookmarkSize() == Layout_.BookmarkSize)
    mark = {buffer + Layout_.BookmarkOfs(), Layout_.BookmarkSize};
  bool marked = false;
  try {
    // Records the filters turn away are passed over in the direction read;
    // the current record turned away is no record.
    bool accepted = false;
    while (!accepted) {
      switch (mode) {
        case gmCurrent: code = Cursor_->GetCurrentRecord(image, false); break;
        case gmNext:
          if (landedOnNext) {
            landedOnNext = false;
            code = Cursor_->GetCurrentRecord(image, false);
            if (code == 0) break;
          }
          code = Cursor_->GetNextRecord(image, mark);
          marked = !mark.empty();
          break;
        case gmPrior:
          code = Cursor_->GetPriorRecord(image, mark);
          marked = !mark.empty();
          break;
      }
      accepted = code != 0 || RecordAccepted(image);
      if (!accepted && mode == gmCurrent) return grError;
    }
  } catch (const ETOLVANEngineError&) {
    if (doCheck) throw;
    return grError;
  }
  switch (code) {
    case 0:
      Layout_.SetBookmarkFlag(buffer, bfCurrent);
      Layout_.SetRecordNumber(buffer, Cursor_->GetPosition());
      GetCalcFields(buffer);
      if (!marked) Layout_.SetBookmarkFrom(buffer, *Cursor_);
      return grOK;
    case TOLVAN_BOF: Layout_.SetRecordNumber(buffer, Cursor_->GetPosition()); return grBOF;
    case TOLVAN_EOF: Layout_.SetRecordNumber(buffer, Cursor_->GetPosition()); return grEOF;
    default:
      if (code == TOLVAN_NOCURRREC) Layout_.SetRecordNumber(buffer, Cursor_->GetPosition());
      if (doCheck) Cursor_->Raise(code);
      return grError;
  }
}

void TTOLVANDataSet::InternalFirst() {
  if (Cursor_ != nullptr) Cursor_->SetToBegin();
}

void TTOLVANDataSet::InternalLast() {
  if (Cursor_ != nullptr) Cursor_->SetToEnd();
}

void TTOLVANDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  LandedPastGone_.clear();
  if (Cursor_ == nullptr) return;
  // A key that is no longer there leaves an index cursor on the record after
  // it; reading on from there must not pass that record by. A remote
  // cursor walks its index on the server.
  const bool indexOrder = Cursor_->IsRemote() ? Cursor_->GetIndexSlot() != PhysicalOrderSlot
                                              : Cursor_->Navigator() != nullptr;
  if (!Cursor_->SetToBookmark(Layout_.Bookmark(buffer)) && indexOrder)
    LandedPastGone_ = Cursor_->GetBookmark();
}

void TTOLVANDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  if (Cursor_ == nullptr) return;
  if (bookmark.size() != Layout_.BookmarkSize) DatabaseError(dbmsg::BookmarkInvalid, this);
  // The record marked is gone when the cursor finds only a neighbour of it:
  // showing that one would pass it off as the record marked.
  if (!Cursor_->SetToBookmark(bookmark)) {
    CursorPosChanged();
    DatabaseError(dbmsg::RecordNotFound, this);
  }
}

void TTOLVANDataSet::InternalRefresh() {
  if (Cursor_ != nullptr) Cursor_->Refresh();
}

int TTOLVANDataSet::RecordCount() {
  CheckActive();
  return GetCursorRecordCount();
}

int TTOLVANDataSet::GetCursorRecordCount() {
  if (Cursor_ == nullptr || Cursor_->Table() == nullptr) return 0;
  if (Cursor_->IsRemote()) return GetRemoteRecordCount();
  // Without filtered counts a filtered set counts the whole table.
  if (!DefaultEngine().FilterRecordCounts() &&
      (Cursor_->IsBitmapNeeded() || (FiltersActive_ && CallbackFilter_))) {
    return static_cast<int>(Cursor_->Table()->DataFile().GetRecordCount());
  }
  if (FiltersActive_ && CallbackFilter_) return CountAcceptedRecords();
  // The cursor counts the records its active filters let through.
  if (Cursor_->IsBitmapNeeded()) return static_cast<int>(Cursor_->GetVisibleRecordCount());
  if (const TBTreeNavigator* nav = Cursor_->Navigator())
    return static_cast<int>(nav->GetRecordCount());
  return static_cast<int>(Cursor_->Table()->DataFile().GetRecordCount());
}

// The server counts a remote cursor's set, range and filters applied, in
// every reply; the table's count comes with it.
int TTOLVANDataSet::GetRemoteRecordCount() {
  if (!DefaultEngine().FilterRecordCounts() && (FiltersActive_ || Cursor_->PhysicalOrder)) {
    return static_cast<int>(Cursor_->Table()->DataFile().GetRecordCount());
  }
  if (FiltersActive_ && CallbackFilter_) return CountAcceptedRecords();
  return static_cast<int>(Cursor_->GetRemoteRecordCount());
}

void TTOLVANDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  if (Cursor_ == nullptr || !Cursor_->HasKeyOrder() || value == RecNo()) return;
  const int count = RecordCount();
  if (count == 0) return;
  const auto position = static_cast<uint32_t>(std::clamp(value, 1, count));
  DoBeforeScroll();
  // The server moves a remote cursor to the position.
  if (Cursor_->IsRemote()) {
    Cursor_->SetToRecNo(position);
    Resync(rmCenter);
    DoAfterScroll();
    return;
  }
  Cursor_->BeginRead();
  try {
    Cursor_->Navigator()->GotoPosition(position);
    Cursor_->SyncFromNavigator();
  } catch (...) {
    Cursor_->ReleaseReadLock();
    throw;
  }
  Cursor_->ReleaseReadLock();
  Resync(rmCenter);
  DoAfterScroll();
}

bool TTOLVANDataSet::IsSequenced() {
  if (Cursor_ == nullptr) return false;
  // Positions count every record of the set, not the ones the handler shows.
  if (FiltersActive_ && CallbackFilter_) return false;
  if (!DefaultEngine().FilterRecordCounts()) return true;
  // A set walked through the filters' records has no positions of its own.
  return Cursor_->HasKeyOrder() && !Cursor_->HasActiveFilter();
}

void TTOLVANDataSet::SetRemoteReadSize(int count) {
  if (count <= 0 || count == RemoteReadSize_) return;
  RemoteReadSize_ = count;
  if (Cursor_ != nullptr && IsCursorOpen()) Cursor_->RemoteReadSize = static_cast<uint32_t>(count);
}

namespace {

// While the ring refills its buffers, a remote cursor fetches at least as
// many records per request as there are buffers: one request a screenful.
class TRemoteReadScope {
 public:
  TRemoteReadScope(TDataCursor* cursor, int bufferCount, int readSize) : Cursor_(cursor) {
    if (Cursor_ == nullptr) return;
    Saved_ = Cursor_->RemoteReadSize;
    Cursor_->RemoteReadSize = static_cast<uint32_t>(std::max({bufferCount, readSize, 1}));
  }
  ~TRemoteReadScope() {
    if (Cursor_ != nullptr) Cursor_->RemoteReadSize = Saved_;
  }
  TRemoteReadScope(const TRemoteReadScope&) = delete;
  TRemoteReadScope& operator=(const TRemoteReadScope&) = delete;

 private:
  TDataCursor* Cursor_;
  uint32_t Saved_ = 1;
};

}  // namespace

// A full ring reads nothing (a resync after each post finds it so): the
// read size need not be set and put back.
int TTOLVANDataSet::GetNextRecords() {
  if (FilledCount() >= BufferCount()) return 0;
  const TRemoteReadScope scope(Cursor_, BufferCount(), RemoteReadSize_);
  return TTOLVANBaseDataSet::GetNextRecords();
}

int TTOLVANDataSet::GetPriorRecords() {
  if (FilledCount() >= BufferCount()) return 0;
  const TRemoteReadScope scope(Cursor_, BufferCount(), RemoteReadSize_);
  return TTOLVANBaseDataSet::GetPriorRecords();
}

void TTOLVANDataSet::SetBlockReadSize(int value) {
  TTOLVANBaseDataSet::SetBlockReadSize(value);
  SetRemoteReadSize(value);
}

bool TTOLVANDataSet::BookmarkValid(const TBookmark& bookmark) {
  // A bookmark taken under another index has another length: not valid here.
  if (Cursor_ == nullptr || bookmark.size() != Layout_.BookmarkSize) return false;
  CursorPosChanged();
  return Cursor_->SetToBookmark(bookmark);
}

int TTOLVANDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  if (Cursor_ == nullptr || a.size() != Layout_.BookmarkSize || b.size() != Layout_.BookmarkSize)
    DatabaseError(dbmsg::BookmarkInvalid, this);
  return Cursor_->CompareBookmarks(a, b);
}

bool TTOLVANDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (Cursor_ == nullptr || IsEmpty() || ActiveBuffer() == nullptr ||
      Layout_.BookmarkFlag(ActiveBuffer()) != bfCurrent)
    return false;
  UpdateCursorPos();
  return Cursor_->GetCurrentRecord(Image(buffer), false) == 0;
}

}  // namespace tolvan
