// The engine dataset over a cursor: its record buffers (laid out as
// TTOLVANRecordLayout tells), the active buffer of each state, field values
// read and written in the record image and the calculated-field area, record
// numbers, bookmark data and flags; opening and closing over the cursor a
// class makes (CreateCursor), navigation, bookmarks and editing through the
// cursor's record operations (tolvandatasetnav.cpp, tolvandatasetedit.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/datasets/tolvanbasedataset.h"
#include "engine/tables/cursor.h"

namespace tolvan {

class TTOLVANDataSet : public TTOLVANBaseDataSet {
 public:
  using TTOLVANBaseDataSet::TTOLVANBaseDataSet;

  const TTOLVANRecordLayout& Layout() const { return Layout_; }
  // The buffer fields read and write in the current state; empty when none:
  // set-key the current key buffer, calculation the calculation buffer,
  // filter the record under test, old value the old-value buffer, edit,
  // insert and new value the active buffer, browse and block read the
  // active buffer unless the dataset is empty.
  std::span<uint8_t> GetActiveRecBuf() override;
  int RecNo() override;

  using TDataSet::SetFieldData;
  // Writes in edit, insert, set-key, calculation, filter, new-value and
  // internal-calculation states ("Table is not in edit or insert mode"
  // elsewhere, and for table fields in calculation state). In set-key state
  // only index fields. A read-only table field only in set-key and filter
  // states. Key and filter buffers have no calculated-field area: a
  // calculated field is not stored there.
  void SetFieldData(TField* field, const void* buffer) override;
  // The old value cannot be written ("Field '%s' cannot be modified").
  void SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) override;

  // With AutoDisplayLabels, every data field whose cursor field has a
  // description shows it as its label (applied again when switched on).
  bool AutoDisplayLabels() const { return AutoDisplayLabels_; }
  void SetAutoDisplayLabels(bool value);
  void SetDisplayLabels();
  // Every data field's Origin becomes its cursor field's "table.field".
  void SetFieldOrigins();

  // Records of the cursor's current set; 0 without cursor.
  int RecordCount() override;
  // Moves to the record of that 1-based position in the active index (one
  // outside the set goes to its nearer end); the current position moves
  // nowhere and fires no scroll events. Physical order has no positions.
  void SetRecNo(int value) override;
  // With the engine's FilterRecordCounts the records of a set the cursor
  // walks in index order are numbered; physical order is not.
  bool IsSequenced() override;
  // Records a remote cursor fetches per request (1 at first); 0 or less is
  // ignored. Setting a block read size above 0 sets it too.
  int RemoteReadSize() const { return RemoteReadSize_; }
  void SetRemoteReadSize(int count);
  void SetBlockReadSize(int value) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  // Both empty 0, only `a` empty 1, only `b` empty -1, else the cursor's order.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  // Whether the active record could be read again from the cursor.
  bool GetCurrentRecord(TRecordBuffer buffer) override;

 protected:
  // The cursor the dataset opens on; null (none here) refuses the open with
  // "Error creating table handle".
  virtual std::unique_ptr<TDataCursor> CreateCursor() { return nullptr; }
  // Closes and frees the cursor CreateCursor made.
  virtual void DestroyCursor();
  // Opens the cursor (from CreateCursor) before the base class opens.
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return Cursor_ != nullptr && CursorOpen_; }
  void InternalHandleException() override { TDataSet::InternalHandleException(); }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  // Reads the record again with the edit lock (8708 when another user
  // changed it since it was read) and keeps its image as the old value.
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalRefresh() override;
  // A new record starts from the cursor's defaults; so does its old value.
  void DoOnNewRecord() override;
  // A pending edit (or key edit) is cancelled before the dataset closes.
  void DoBeforeClose() override;

  // Takes the record size, the bookmark size of the active index (4 in
  // physical order) and the read-only flag from the open cursor and
  // allocates the old-value buffer; run when the cursor opens and whenever
  // the active index changes.
  void InitBufferLayout();
  // The key buffer a key is being edited in, and the record a filter tests.
  virtual std::span<uint8_t> KeyRecordBuffer() { return {}; }
  virtual std::span<uint8_t> FilterRecordBuffer() { return {}; }

  TRecordBuffer StateBuffer() override;
  TRecordBuffer OldValueBuffer() override { return OldValue_.empty() ? nullptr : OldValue_.data(); }
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TBookmark GetBookmarkData(TRecordBuffer buffer) override { return Layout_.Bookmark(buffer); }
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override {
    Layout_.SetBookmark(buffer, data);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return Layout_.BookmarkFlag(buffer);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    Layout_.SetBookmarkFlag(buffer, flag);
  }
  int BookmarkSize() override { return Layout_.BookmarkSize; }
  int GetRecordSize() override { return Layout_.RecordSize; }
  bool GetCanModify() override { return CanModify_; }
  void ClearCalcFields(TRecordBuffer buffer) override;
  void InitRecord(TRecordBuffer buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalInitFieldDefs() override { InitFieldDefsFromCursor(false); }
  bool ReadCalculatedField(TField* field, void* buffer) override;

 private:
  std::span<uint8_t> Whole(TRecordBuffer buffer) const;
  // The record image part of a buffer.
  std::span<uint8_t> Image(TRecordBuffer buffer) const {
    return Whole(buffer).first(Layout_.RecordSize);
  }

  TTOLVANRecordLayout Layout_;
  bool CanModify_ = false;
  bool AutoDisplayLabels_ = false;
  std::vector<uint8_t> OldValue_;
  bool CursorOpen_ = false;
  int RemoteReadSize_ = 1;
  std::unique_ptr<TDataCursor> OwnedCursor_;
};

}  // namespace tolvan
