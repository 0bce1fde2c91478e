// TDataSet: the dataset model the engine's dataset components fill. It keeps
// a ring of record buffers (the records a grid shows, one of them active),
// the dataset's state with temporary states, its fields and field
// definitions, navigation, editing with Before/After and error events, value
// bookmarks, calculated and lookup fields, and the data sources whose links
// it notifies.
//
// A dataset class supplies the record-level operations (the protected hooks
// below): how a buffer is allocated and laid out, how a record is read into
// a buffer (GetRecord), how the cursor moves (InternalFirst, InternalLast,
// InternalSetToRecord, InternalGotoBookmark), how field values are read and
// written in a buffer (GetFieldData, SetFieldData) and how records are
// posted, deleted and cancelled.
//
// A dataset class calls Destroying() and Close() in its own destructor: the
// base destructor can no longer reach the record-level operations.
//
// Buffer ring: Buffers_[0 .. BufferCount] are BufferCount + 1 buffers; the
// first FilledCount_ hold records in order, and the record read next goes
// into Buffers_[FilledCount_] (the spare when the ring is full) before it
// takes its place.
// CurrentRecord_ is the buffer the cursor stands on (-1: unknown), and
// ActiveRecord_ the buffer of the current record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/datasets/component.h"
#include "engine/datasets/dbtypes.h"
#include "engine/datasets/field.h"
#include "engine/datasets/fielddefs.h"
#include "engine/datasets/stream.h"
#include "engine/datasets/variant.h"

namespace tolvan {

class TBlobField;
class TDataSource;
class TDataLink;
class TStrings;

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;

  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // Activation. While loading, Active is remembered and applied by Loaded.
  bool Active() const { return State_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void Loaded() override;

  TDataSetState State() const { return State_; }
  bool Modified() const { return Modified_; }
  bool Bof() const { return Bof_; }
  bool Eof() const { return Eof_; }
  bool IsEmpty() const { return !Active() || (Bof_ && Eof_ && FilledCount_ == 0); }
  bool Found() const { return Found_; }
  bool CanModify() { return GetCanModify(); }
  bool DefaultFields() const { return DefaultFields_; }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves `distance` records (negative: back); the distance moved.
  int MoveBy(int distance);
  virtual int RecordCount() { return -1; }
  virtual int RecNo() { return -1; }
  virtual void SetRecNo(int) {}
  virtual bool IsSequenced() { return true; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  // Searches by field values ("eno;year" with an array of values for several
  // fields). The base versions walk the records in order and compare; a
  // dataset with a faster way overrides them. Locate stands on the record
  // found (else stays); Lookup does not move and answers Null when no record
  // matches.
  virtual bool Locate(std::string_view keyFields, const TVariant& keyValues,
                      TLocateOptions options);
  virtual TVariant Lookup(std::string_view keyFields, const TVariant& keyValues,
                          std::string_view resultFields);

  // Editing.
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void Refresh();
  // Posts a modified record or cancels an unmodified one; posts a key edit.
  void CheckBrowseMode();
  // Lets the links write pending control edits into the fields.
  void UpdateRecord();
  void ClearFields();
  void CheckActive() const;
  void CheckInactive() const;

  // Bookmarks: values that carry their length; empty is none.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1; an empty bookmark sorts after any other.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // Fields and definitions.
  TFields& Fields() { return Fields_; }
  int FieldCount() const { return Fields_.Count(); }
  TField* FindField(std::string_view name) const { return Fields_.FindField(name); }
  TField* FieldByName(std::string_view name) const { return Fields_.FieldByName(name); }
  TField* FieldByNumber(int fieldNo) const { return Fields_.FieldByNumber(fieldNo); }
  // The fields named in "a;b;c" ("Field '%s' not found" for a missing one).
  std::vector<TField*> GetFieldList(std::string_view fieldNames) const;
  void GetFieldNames(TStrings& list) const;
  // The value of one field, or an array of the values of several.
  TVariant GetFieldValues(std::string_view fieldNames) const;
  TFieldDefs& FieldDefs() { return FieldDefs_; }
  // Fills the field definitions (opening the cursor for it when closed).
  void InitFieldDefs();
  virtual void UpdateIndexDefs() {}
  // A definition collection changed (designers and tables react).
  virtual void DefChanged(TDefCollection*) {}
  // Makes the field class of a type (the platform's class for each type);
  // "Field '%s' is of an unsupported type" for types without one.
  virtual TField* MakeField(TFieldType type, TComponent* owner);

  // Controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return DisableCount_ > 0; }
  int BlockReadSize() const { return BlockReadSize_; }
  virtual void SetBlockReadSize(int value);
  bool AutoCalcFields() const { return AutoCalcFields_; }
  void SetAutoCalcFields(bool value) { AutoCalcFields_ = value; }

  // Filter properties (stored here; a dataset that filters overrides the
  // setters).
  const std::string& Filter() const { return FilterText_; }
  virtual void SetFilterText(std::string_view text) { FilterText_ = std::string(text); }
  bool Filtered() const { return Filtered_; }
  virtual void SetFiltered(bool value) { Filtered_ = value; }
  TFilterOptions FilterOptions() const { return FilterOptions_; }
  virtual void SetFilterOptions(TFilterOptions options) { FilterOptions_ = options; }
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;
  const TFilterRecordEvent& OnFilterRecord() const { return OnFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent event) { OnFilterRecord_ = std::move(event); }

  // The ring, as data links read it.
  int ActiveRecord() const { return ActiveRecord_; }
  int BufferCount() const { return BufferCount_; }
  // Records filled in the ring (at most BufferCount).
  int FilledCount() const { return FilledCount_; }
  TRecordBuffer ActiveBuffer() const {
    const auto active = static_cast<size_t>(ActiveRecord_);
    return active < Buffers_.size() ? Buffers_[active] : nullptr;
  }
  // The master data source of a detail dataset; null here.
  virtual TDataSource* DataSource() const { return nullptr; }
  // Whether `source` leads, through master links, back to this dataset.
  bool IsLinkedTo(const TDataSource* source) const;

  // Field data, as the fields read and write it. Derived classes that
  // override one GetFieldData bring the others in with a using-declaration.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  // By definition number, in native form; false (NULL) here.
  virtual bool GetFieldData(int /*fieldNo*/, void* /*buffer*/) { return false; }
  // The bytes GetFieldData would copy for `field`, where they lie, for a
  // reader that needs no copy of its own (a span shorter than the field's
  // DataSize: the rest reads as zeros), with `notNull` set as GetFieldData
  // would answer. A span without data (always here): the dataset keeps no
  // such place for the field now, and the reader goes through GetFieldData.
  // A class that reads a field another way than its base (GetFieldData)
  // answers for this too.
  virtual std::span<const uint8_t> FieldDataInPlace(TField* /*field*/, bool& /*notNull*/) {
    return {};
  }
  // A BLOB's whole contents into `buffer` (grown when shorter); the bytes.
  virtual int GetBlobFieldData(int /*fieldNo*/, std::vector<uint8_t>& /*buffer*/) { return 0; }
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  // Native form to value form and back: dates and date-times as TDateTime
  // doubles, BCD as Currency; others as they are.
  virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // A BLOB field's whole value: written as a write stream writes it (the
  // value emptied, then the bytes), read from the start of a read stream,
  // or its size. Here through CreateBlobStream; a dataset whose streams
  // need no heap object of their own makes them in place.
  virtual void WriteBlobValue(TBlobField& field, std::string_view bytes);
  virtual std::string ReadBlobValue(TBlobField& field);
  virtual int64_t BlobValueSize(TBlobField& field);
  virtual void CloseBlob(TField*) {}
  virtual TVariant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value);
  virtual bool GetIsIndexField(TField*) { return false; }
  // The master fields a detail follows and its own fields they fill.
  virtual void GetDetailLinkFields(std::vector<TField*>& /*masterFields*/,
                                   std::vector<TField*>& /*detailFields*/) {}
  virtual bool GetCurrentRecord(TRecordBuffer) { return false; }

  // Tells the data sources (and through them the links) of an event; held
  // back while controls are disabled or a temporary state runs.
  virtual void DataEvent(TDataEvent event, intptr_t info);
  void SetModified(bool value) { Modified_ = value; }
  // Hands the exception being handled (call it inside a catch) to the
  // application's handler.
  virtual void InternalHandleException();

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // Record buffers.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TBookmark GetBookmarkData(TRecordBuffer) { return {}; }
  virtual void SetBookmarkData(TRecordBuffer, const TBookmark&) {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}
  // Bytes of a valid bookmark; 0 when any length is taken.
  virtual int BookmarkSize() { return 0; }
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual int GetRecordSize() { return 0; }
  virtual bool GetCanModify() { return true; }

  // Cursor operations.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() {}
  virtual void InternalLast() {}
  virtual void InternalSetToRecord(TRecordBuffer) {}
  virtual void InternalGotoBookmark(const TBookmark&) {}
  virtual void InternalInitRecord(TRecordBuffer) {}
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  // Refuses a record whose required data fields are NULL.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() {}
  virtual void InternalAddRecord(TRecordBuffer, bool /*append*/) {}
  virtual void InternalRefresh() {}
  virtual bool FindRecord(bool /*restart*/, bool /*goForward*/) { return false; }

  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer) {}
  // Computes calculated and lookup fields of `buffer` (CalcBuffer while it
  // runs), when the dataset has any.
  void GetCalcFields(TRecordBuffer buffer) {
    if (CalcFieldsSize_ > 0 || OnCalcFields) CalculateFields(buffer);
  }
  virtual void CalculateFields(TRecordBuffer buffer);
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  bool GetNextRecord();
  bool GetPriorRecord();

  // The buffer a field reads and writes in the current state: the
  // calculation buffer in dsCalcFields, OldValueBuffer in dsOldValue, the
  // active buffer while editing, in browse or block read when not empty;
  // null otherwise. A dataset with buffers of its own for other states
  // overrides it.
  virtual TRecordBuffer StateBuffer();
  virtual TRecordBuffer OldValueBuffer() { return nullptr; }
  TRecordBuffer CalcBuffer() const { return CalcBuffer_; }
  // The first unfilled buffer: where the next record is read.
  TRecordBuffer TempBuffer() const {
    return Buffers_.empty() ? nullptr : Buffers_[static_cast<size_t>(FilledCount_)];
  }
  TRecordBuffer Buffer(int index) const { return Buffers_.at(static_cast<size_t>(index)); }
  int CalcFieldsSize() const { return CalcFieldsSize_; }
  // Calculated-field area helpers: a has-value byte, then the field's data,
  // at the field's Offset within `calcArea`.
  static bool ReadCalcFieldData(const uint8_t* calcArea, const TField* field, void* buffer);
  static void WriteCalcFieldData(uint8_t* calcArea, const TField* field, const void* buffer);

  // Ring upkeep.
  void SetBufListSize(int value);
  void SetBufferCount(int value);
  void UpdateBufferCount();
  void ClearBuffers();
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  void UpdateCursorPos();
  void CursorPosChanged() { CurrentRecord_ = -1; }
  void Resync(TResyncMode mode);

  // States.
  void SetState(TDataSetState value);
  struct TSavedState {
    TDataSetState State;
    bool Modified;
  };
  TSavedState SetTempState(TDataSetState value);
  void RestoreState(const TSavedState& saved);
  void SetFound(bool value) { Found_ = value; }

  // Fields.
  void CreateFields();
  void DestroyFields();
  void BindFields(bool binding);
  void CheckRequiredFields();

  // Runs `operation` with the cursor on the active record, offering an
  // EDatabaseError to `errorEvent`: daFail raises it again, daAbort raises
  // EAbort, daRetry runs the operation again. With `placesCursor` the first
  // run leaves the cursor where it is, the operation standing it on the
  // active record itself; should that run fail, the cursor goes to the
  // active record before the error goes on, as it would have gone first.
  template <typename TOperation>
  void CheckOperation(const TOperation& operation, const TDataSetErrorEvent& errorEvent,
                      bool placesCursor = false) {
    for (;;) {
      try {
        if (placesCursor) {
          placesCursor = false;
          try {
            operation();
          } catch (...) {
            UpdateCursorPos();
            throw;
          }
          if (CursorOnPosted())
            CurrentRecord_ = ActiveRecord_;
          else
            UpdateCursorPos();
        } else {
          UpdateCursorPos();
          operation();
        }
        return;
      } catch (EDatabaseError& error) {
        if (!RetryAfter(error, errorEvent)) throw;
      }
    }
  }
  // Whether the record-level post of an appended record stands the cursor on
  // the record it wrote whatever its place before: the post need not send
  // the cursor to the end first.
  virtual bool AppendPlacesCursor() { return false; }
  // After such a post: whether it wrote the record (and so stands on it).
  virtual bool CursorOnPosted() { return false; }

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;

  // Offers a failed operation's error to `errorEvent`: true to run it again,
  // false to raise the error again; EAbort for daAbort.
  bool RetryAfter(EDatabaseError& error, const TDataSetErrorEvent& errorEvent);
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void DoInternalOpen();
  void FreeFieldBuffers();
  // The buffer at `from` moves to `to`; those between close up behind it.
  // Neighbours trade places: a one-record ring scrolls so on every record.
  void MoveBuffer(int from, int to) {
    if (from - to == 1 || to - from == 1)
      std::swap(Buffers_[static_cast<size_t>(from)], Buffers_[static_cast<size_t>(to)]);
    else if (from != to)
      RotateBuffer(from, to);
  }
  void RotateBuffer(int from, int to);
  // DataEvent's hand-over to the data sources (there are some).
  void NotifyDataSources(TDataEvent event, intptr_t info);
  void BeginInsertAppend();
  void EndInsertAppend();
  void UpdateCalcFields();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void ShiftLinks(int delta);
  void CheckBiDirectional() const {}

  TDataSetState State_ = dsInactive;
  bool Modified_ = false;
  bool Bof_ = true;
  bool Eof_ = true;
  bool Found_ = false;
  bool DefaultFields_ = false;
  bool StreamedActive_ = false;
  bool AutoCalcFields_ = true;
  bool InternalOpenComplete_ = false;
  int BlockReadSize_ = 0;
  int DisableCount_ = 0;
  int TempStateDepth_ = 0;
  TDataSetState DisableState_ = dsInactive;
  TDataEvent EnableEvent_ = deDataSetChange;

  std::vector<TRecordBuffer> Buffers_;
  int BufferCount_ = 0;
  int FilledCount_ = 0;
  int ActiveRecord_ = 0;
  int CurrentRecord_ = -1;
  TRecordBuffer CalcBuffer_ = nullptr;
  int CalcFieldsSize_ = 0;
  bool HasLookupFields_ = false;

  std::string FilterText_;
  bool Filtered_ = false;
  TFilterOptions FilterOptions_ = 0;
  TFilterRecordEvent OnFilterRecord_;

  TFields Fields_{this};
  TFieldDefs FieldDefs_{this, this};
  std::vector<TDataSource*> DataSources_;
};

inline bool TField::FetchData(void* buffer, bool nativeFormat) const {
  // Every read passes here: the rarer cases are left to a call of their own
  // so that the common one hands over to the dataset straight.
  if (DataSet_ == nullptr || Validating_) return GetDataAside(buffer, nativeFormat);
  // The native form is the dataset's own: no conversion to choose.
  if (nativeFormat) return DataSet_->GetFieldData(const_cast<TField*>(this), buffer);
  return DataSet_->GetFieldData(const_cast<TField*>(this), buffer, false);
}

inline std::span<const uint8_t> TField::DataInPlace(bool& notNull) const {
  // GetData's own cases (no dataset, a value being validated) go through it.
  if (DataSet_ == nullptr || Validating_) return {};
  return DataSet_->FieldDataInPlace(const_cast<TField*>(this), notNull);
}

}  // namespace tolvan
