// The engine dataset over a cursor: its record buffers (laid out as
// TTOLVANRecordLayout tells), the active buffer of each state, field values
// read and written in the record image and the calculated-field area, record
// numbers, bookmark data and flags; opening and closing over the cursor a
// class makes (CreateCursor), navigation, bookmarks and editing through the
// cursor's record operations (tolvandatasetnav.cpp, tolvandatasetedit.cpp);
// the active index, key buffers and ranges (tolvandatasetkeys.cpp).
//
// A key buffer (KeyBufferHeaderSize + RecordSize bytes):
//
// | Position | Size       | Content                                        |
// |----------|------------|------------------------------------------------|
// | 0        | 1          | modified flag (1: key values were written)     |
// | 1        | 3          | zeros                                          |
// | 4        | 4          | field count (int32): key fields given, 0 = all |
// | 8        | RecordSize | record image the key values are written in     |
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/datasets/stream.h"
#include "engine/datasets/tolvanbasedataset.h"
#include "engine/tables/cursor.h"

namespace tolvan {

// The key buffers by purpose: the key searched for, the range being edited,
// the range in force, and the copy a key edit returns to when cancelled.
enum TKeyIndex : uint8_t {
  kiLookup,
  kiRangeStart,
  kiRangeEnd,
  kiCurRangeStart,
  kiCurRangeEnd,
  kiSave,
};
constexpr int KeyBufferCount = 6;
constexpr int KeyBufferHeaderSize = 8;

class TTOLVANDataSet : public TTOLVANBaseDataSet {
 public:
  using TTOLVANBaseDataSet::TTOLVANBaseDataSet;

  const TTOLVANRecordLayout& Layout() const { return Layout_; }
  // The buffer fields read and write in the current state; empty when none:
  // set-key the current key buffer, calculation the calculation buffer,
  // filter the record under test, old value the old-value buffer, edit,
  // insert and new value the active buffer, browse and block read the
  // active buffer unless the dataset is empty.
  std::span<uint8_t> GetActiveRecBuf() final;
  int RecNo() override;

  using TDataSet::GetFieldData;
  // A table field of the current record in browse, edit or insert state is
  // read straight from the active buffer; any other read as the base reads.
  // Final: FieldDataInPlace answers for these reads as they are.
  bool GetFieldData(TField* field, void* buffer) final;
  // The value in the active buffer when GetFieldData would copy it from
  // the field's kept slot.
  std::span<const uint8_t> FieldDataInPlace(TField* field, bool& notNull) final;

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
  virtual int GetCursorRecordCount();
  // Writes what the table holds in buffers to its files (an exclusive
  // cursor outside a transaction keeps changes buffered until then) and
  // asks the system to write its own buffers of them.
  void FlushBuffers();
  // Moves to the record of that 1-based position in the active index (one
  // outside the set goes to its nearer end); the current position moves
  // nowhere and fires no scroll events. Physical order has no positions.
  void SetRecNo(int value) override;
  // With the engine's FilterRecordCounts the records of a set the cursor
  // walks in index order are numbered; physical order is not.
  bool IsSequenced() override;
  // Records a remote cursor fetches per request (1 at first); 0 or less is
  // ignored; an open cursor takes it at once. Setting a block read size
  // above 0 sets it too.
  int RemoteReadSize() const { return RemoteReadSize_; }
  void SetRemoteReadSize(int count);
  void SetBlockReadSize(int value) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  // Both empty 0, only `a` empty 1, only `b` empty -1, else the cursor's order.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  // Whether the active record could be read again from the cursor.
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  // A key edit (set-key state) is ended too: kept by Post, dropped by Cancel.
  void Post() override;
  void Cancel() override;

  // With CopyOnAppend a new record starts as a copy of the record that was
  // current, BLOB contents included (auto-increment values are given anew).
  bool CopyOnAppend() const { return CopyOnAppend_; }
  void SetCopyOnAppend(bool value) { CopyOnAppend_ = value; }

  // ---- Active index and key buffers (tolvandatasetkeys.cpp) ----
  // Makes the named index active (empty: the primary index; 10022 when the
  // table has none of that name), dropping a range and keeping the current
  // record; the ring and its bookmarks are laid out for the new key. The
  // new bookmark size.
  int SwitchToIndex(const std::string& indexName);
  // Reads the active index's case option, key fields and key size.
  void LoadIndexInfo();
  bool IndexCaseInsensitive() const { return IndexCaseInsensitive_; }
  int IndexFieldCount() const { return static_cast<int>(IndexFields().size()); }
  // The field of key field `index` (0-based): "Field index out of range"
  // outside the key, "Cannot access index field '%s'" when the dataset has
  // no field of that number.
  TField* GetIndexField(int index);
  void SetIndexField(int index, const TVariant& value);
  // The whole key buffer (header and record image); empty while closed.
  std::span<uint8_t> GetKeyBuffer(TKeyIndex keyIndex);
  // Starts editing key buffer `keyIndex` (cleared when `clear`) in set-key
  // state; a cancelled edit returns to its contents as they were.
  void SetKeyBuffer(TKeyIndex keyIndex, bool clear);
  // Ends the key edit, keeping its values (`commit`) or restoring them.
  void PostKeyBuffer(bool commit);
  // Fills key buffer `keyIndex` with `values` for the first key fields.
  void SetKeyFields(TKeyIndex keyIndex, const std::vector<TVariant>& values);
  // A range start and end equal to the values of `masterFields`.
  void SetLinkRanges(const std::vector<TField*>& masterFields);
  // Applies the range start and end buffers to the cursor; false when they
  // equal the range in force already.
  bool ApplyRange();
  // Whether a range was in force (it is gone afterwards).
  bool CancelRange();
  // Searches the active index for the key in the lookup key buffer, over
  // the key fields it was given: exactly, or (`nearest`) the first key at
  // or after it. False without cursor or when the exact key is missing.
  bool FindLookupKey(bool nearest);

  // ---- Filters and record search (tolvandatasetsearch.cpp) ----
  // Filtered, Filter, FilterOptions and OnFilterRecord install and drop the
  // dataset's filters while it is open; Filtered also goes to the first
  // record. OnFilterRecord is asked for each record read while filtering;
  // an exception it raises goes to the application's exception handler and
  // the record keeps the answer it had (accepted).
  void SetFiltered(bool value) override;
  void SetFilterText(std::string_view text) override;
  void SetFilterOptions(TFilterOptions options) override;
  void SetOnFilterRecord(TFilterRecordEvent event) override;
  // Searches through the cursor (an index that fits, else a scan); the
  // number of values must equal the number of fields.
  bool Locate(std::string_view keyFields, const TVariant& keyValues,
              TLocateOptions options) override;
  TVariant Lookup(std::string_view keyFields, const TVariant& keyValues,
                  std::string_view resultFields) override;
  bool LocateRecord(std::string_view keyFields, const TVariant& keyValues, TLocateOptions options);
  // Around work that must see every record: the filters and key buffers are
  // put aside (the filters deactivated) and brought back; ResetFilters drops
  // them and the range (whether one was in force); ResumeFilters applies the
  // range again (whether it was applied).
  virtual void SuspendFilters();
  bool ResetFilters();
  virtual bool ResumeFilters();

  // ---- Events of long operations (the dataset as sender) ----
  // Transfers fire theirs here; the index, optimise, alter, verify, repair
  // and data-loss events are the query's statements', the upgrade events
  // the table's upgrade; the copy event is published but never fired.
  using TProgressEvent = std::function<void(TComponent& sender, uint16_t percentDone)>;
  using TSteppedProgressEvent =
      std::function<void(TComponent& sender, const std::string& step, uint16_t percentDone)>;
  using TLogEvent = std::function<void(TComponent& sender, const std::string& logMessage)>;
  enum TDataLossCause : uint8_t {
    dlUnknown,
    dlKeyViolation,
    dlValidityCheckFail,
    dlFieldDeletion,
    dlFieldConversion,
  };
  using TDataLostEvent =
      std::function<void(TComponent& sender, TDataLossCause cause, const std::string& contextInfo,
                         bool& continueWork, bool& stopAsking)>;
  TProgressEvent OnImportProgress, OnExportProgress, OnLoadFromStreamProgress,
      OnSaveToStreamProgress, OnIndexProgress, OnOptimizeProgress, OnAlterProgress;
  TProgressEvent OnCopyProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

 protected:
  // The cursor the dataset opens on; null (none here) refuses the open with
  // "Error creating table handle".
  virtual std::unique_ptr<TDataCursor> CreateCursor() { return nullptr; }
  // Closes and frees the cursor CreateCursor made.
  virtual void DestroyCursor();
  // Selects the cursor's index once it is open (a table's chosen index).
  virtual void InitCursorIndex() {}
  // Opens the cursor (from CreateCursor) before the base class opens.
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return Cursor_ != nullptr && CursorOpen_; }
  void InternalHandleException() override { TDataSet::InternalHandleException(); }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  // Refills with the cursor's remote read size raised to the buffer count,
  // and put back afterwards.
  int GetNextRecords() override;
  int GetPriorRecords() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  // Reads the record again with the edit lock (8708 when another user
  // changed it since it was read) and keeps its image as the old value.
  void InternalEdit() override;
  void InternalPost() override;
  // A local cursor in key order finds the record it appended by its key
  // whatever its place before; the cursor writes the new record's number in
  // the image once the record is written.
  bool AppendPlacesCursor() override;
  bool CursorOnPosted() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalRefresh() override;
  // A new record starts from the cursor's defaults (with CopyOnAppend from
  // the record current before the insert); so does its old value.
  void DoBeforeInsert() override;
  void DoOnNewRecord() override;
  // A pending edit (or key edit) is cancelled before the dataset closes.
  void DoBeforeClose() override;

  // ---- Filters and transfer (tolvandatasetsearch.cpp, tolvandatasettransfer.cpp) ----
  bool FindRecord(bool restart, bool goForward) override;
  void ActivateFilters();
  void DeactivateFilters();
  void SetFiltersForced(bool value);
  // A new, inactive expression filter of `text` on the cursor (null without
  // cursor); a text the cursor cannot compile raises its engine error.
  virtual TFilter* AddExprFilter(const std::string& text, TFilterOptions options);
  // Replaces the expression filter with `filter` (null: none): the old one is
  // dropped from the cursor, the new one activated while filters apply.
  void SetExprFilterHandle(TFilter* filter);
  // Whether a record image read from the cursor passes the active filters.
  bool RecordAccepted(std::span<const uint8_t> image);
  // The records of the cursor's set that the record handler accepts.
  int CountAcceptedRecords();
  // The count of a remote cursor's set.
  int GetRemoteRecordCount();
  // Text import and export and stream images through `cursor` (the open
  // one or a temporary one); `fieldNames` null: every field.
  void DoImportTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                     bool readHeaders, const std::vector<std::string>* fieldNames,
                     const std::string& dateFormat, const std::string& timeFormat,
                     char decimalSeparator);
  void DoExportTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                     bool writeHeaders, const std::vector<std::string>* fieldNames,
                     const std::string& dateFormat, const std::string& timeFormat,
                     char decimalSeparator);
  void DoLoadFromStream(TDataCursor& cursor, TStream& stream);
  void DoSaveToStream(TDataCursor& cursor, TStream& stream);

  // Takes the record size, the bookmark size of the active index (4 in
  // physical order) and the read-only flag from the open cursor and
  // allocates the old-value buffer; run when the cursor opens and whenever
  // the active index changes.
  void InitBufferLayout();
  // The record image of the key buffer being edited, and the record a
  // filter tests.
  virtual std::span<uint8_t> KeyRecordBuffer();
  virtual std::span<uint8_t> FilterRecordBuffer() { return FilterBuffer_; }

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
  bool UsesTableFields() const final { return false; }

 private:
  std::span<uint8_t> Whole(TRecordBuffer buffer) const {
    if (buffer == nullptr) return {};
    return {buffer, static_cast<size_t>(Layout_.RecBufSize())};
  }
  // The record image part of a buffer.
  std::span<uint8_t> Image(TRecordBuffer buffer) const {
    return Whole(buffer).first(Layout_.RecordSize);
  }

  // Key buffers: allocated with the old-value buffer, zeroed and cleared.
  void AllocKeyBuffers();
  void InitKeyBuffer(TKeyIndex keyIndex);
  static bool KeyModified(std::span<const uint8_t> key) { return key[0] != 0; }
  static void SetKeyModified(std::span<uint8_t> key, bool value) { key[0] = value ? 1 : 0; }
  static int32_t KeyFieldCount(std::span<const uint8_t> key);
  static void SetKeyFieldCount(std::span<uint8_t> key, int32_t count);
  // The key of the active index for the record image of a key buffer, padded
  // low (or high) past its first `fieldCount` key fields as a partial key.
  std::vector<uint8_t> BuildRangeKey(std::span<uint8_t> keyBuffer, bool high);
  // Starts a new record as a copy of the current one (CopyOnAppend).
  void CloneCurrentRecord(std::span<uint8_t> image);
  void CopyBlobContents(int32_t field, std::span<uint8_t> from, std::span<uint8_t> to);

  // GetFieldData's read through the cursor, for a field whose slot is not
  // kept under the cursor's present layout (TField::ReadSlot, stamped with
  // the cursor's LayoutStamp): keeps it for the reads after, so that they
  // copy the value without the cursor's look-up and checks.
  bool ReadAndKeepSlot(TField* field, std::span<uint8_t> record, void* buffer);
  // The field's kept slot (its not-null byte, the value after it) in the
  // active buffer, when GetFieldData reads it from there; null otherwise.
  const uint8_t* KeptSlot(const TField* field);
  // GetFieldData when the field has no kept slot to read.
  bool GetFieldDataAside(TField* field, void* buffer);
  static void CopyValue(void* to, const uint8_t* from, size_t size);
  void KeepSlot(TField* field);
  // The cursor's SetFieldData of a field's value (null: NULL) into `record`;
  // a plain value (TDataCursor::TFieldSlot's Width) is stored straight into
  // its kept slot, as the cursor would store it.
  void WriteFieldData(TField* field, std::span<uint8_t> record, const uint8_t* value);

  TTOLVANRecordLayout Layout_;
  bool CanModify_ = false;
  bool CopyOnAppend_ = false;
  bool IndexCaseInsensitive_ = false;
  uint16_t IndexKeySize_ = 0;
  std::array<std::vector<uint8_t>, KeyBufferCount> KeyBuffers_;
  TKeyIndex KeyIndex_ = kiLookup;
  TBookmark CopySource_;
  // Where the cursor landed when the record of a buffer it was sent to had
  // gone (deleted, or its key changed): on the record after it, which is
  // then the next one to read. Empty when the record was found.
  std::vector<uint8_t> LandedPastGone_;
  bool AutoDisplayLabels_ = false;
  std::vector<uint8_t> OldValue_;
  bool CursorOpen_ = false;
  int RemoteReadSize_ = 1;
  std::unique_ptr<TDataCursor> OwnedCursor_;

  // Filters: whether the expression and callback filters are installed,
  // whether they are applied, and whether a search forces them.
  bool ExprFilter_ = false;
  bool CallbackFilter_ = false;
  bool FiltersActive_ = false;
  bool FiltersForced_ = false;
  // The cursor's expression filter (owned by the cursor; null when none).
  TFilter* ExprFilterHandle_ = nullptr;
  // The record a filter or a search writes and reads in filter state.
  std::vector<uint8_t> FilterBuffer_;
  struct TSavedFilters {
    bool Filtered = false;
    bool Forced = false;
    std::string Filter;
    TFilterOptions Options = 0;
    bool ExprFilter = false;
    bool CallbackFilter = false;
    bool Active = false;
    TFilter* ExprFilterHandle = nullptr;
    TFilterRecordEvent OnFilterRecord;
    std::array<std::vector<uint8_t>, KeyBufferCount> Keys;
  };
  TSavedFilters SavedFilters_;
};

}  // namespace tolvan
