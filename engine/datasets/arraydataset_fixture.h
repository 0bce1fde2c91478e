// A small in-memory dataset for the tests of the dataset layer: records kept
// as record images in an array, read into the ring's buffers as an engine
// dataset reads its cursor. Included by tests only.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/dataset.h"
#include "engine/datasets/datasource.h"
#include "engine/datasets/dberrors.h"

namespace tolvan {

// The order of the columns fixes the order of the field definitions, and through Offsets_ the
// place of each value in the record image.
struct TColumn {
  std::string Name;
  TFieldType Type;
  int Size = 0;
  bool Required = false;
};

// Record buffer: the record image (per field a not-null byte and the value
// in native form), the calculated-field area, then the record number (4
// bytes), the bookmark flag (1 byte) and the bookmark, the record's ID (4
// bytes).
class TArrayDataSet : public TDataSet {
 public:
  TArrayDataSet(TComponent* owner, std::vector<TColumn> columns)
      : TDataSet(owner), Columns_(std::move(columns)) {}
  ~TArrayDataSet() override {
    // Closing has to happen here: once the base destructor runs, virtual calls no longer reach
    // this class's InternalClose or FreeRecordBuffer, and Pool_ is gone.
    Destroying();
    Close();
  }

  int Reads = 0;  // records read into buffers
  TDataSource* MasterSource = nullptr;
  bool ReadOnlyData = false;

  TDataSource* DataSource() const override { return MasterSource; }
  int RecordCount() override {
    CheckActive();
    return static_cast<int>(Rows_.size());
  }
  int RecNo() override {
    CheckActive();
    // While fields are calculated, the record in question is in the calculation buffer, not the
    // active one. The number comes from the buffer rather than Cur_, because Cur_ follows the last
    // record read, which need not be the active one.
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (buffer == nullptr || IsEmpty()) return 0;
    int32_t recNo = 0;
    std::memcpy(&recNo, buffer + InfoOfs_, 4);
    return recNo;
  }
  void SetRecNo(int value) override {
    CheckBrowseMode();
    // The current number or one outside 1 to the row count is ignored without scroll events.
    // Otherwise number 3 becomes row index 2.
    if (value == RecNo() || value < 1 || value > static_cast<int>(Rows_.size())) return;
    DoBeforeScroll();
    Cur_ = value - 1;
    Resync(rmCenter);
    DoAfterScroll();
  }

  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  bool GetFieldData(TField* field, void* buffer) override {
    TRecordBuffer record = StateBuffer();
    if (record == nullptr) return false;
    if (field->FieldNo() > 0) {
      // Field numbers start at 1, offsets at 0. The slot's first byte is 0 for null, and the value
      // follows it.
      const uint8_t* slot = record + Offsets_[static_cast<size_t>(field->FieldNo() - 1)];
      if (slot[0] == 0) return false;
      // A null buffer only asks whether the field has a value.
      if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
      return true;
    }
    // Only these states' buffers have a calculated-field area.
    switch (State()) {
      case dsBrowse:
      case dsEdit:
      case dsInsert:
      case dsCalcFields:
      case dsBlockRead: return ReadCalcFieldData(record + RecordSize_, field, buffer);
      default: return false;
    }
  }

  void SetFieldData(TField* field, const void* buffer) override {
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsCalcFields)
      DatabaseError(dbmsg::NotEditing, this);
    TRecordBuffer record = StateBuffer();
    if (field->FieldNo() < 1) {
      WriteCalcFieldData(record + RecordSize_, field, buffer);
    } else {
      // A calculation may write calculated fields only, so the data fields of a record being read
      // stay as stored.
      if (state == dsCalcFields) DatabaseError(dbmsg::NotEditing, this);
      if (field->ReadOnly()) DatabaseErrorFmt(dbmsg::FieldReadOnly, {field->DisplayName()}, this);
      // Validation comes before the first write to the slot, so a value it rejects by raising
      // leaves the old one in place.
      field->Validate(buffer);
      uint8_t* slot = record + Offsets_[static_cast<size_t>(field->FieldNo() - 1)];
      // A null buffer clears the field: the flag becomes 0 and the value bytes are zeroed too.
      slot[0] = buffer != nullptr ? 1 : 0;
      const auto size = static_cast<size_t>(field->DataSize());
      if (buffer != nullptr)
        std::memcpy(slot + 1, buffer, size);
      else
        std::memset(slot + 1, 0, size);
    }
    // Calculation runs for each record GetRecord reads, so its writes raise no change event.
    if (state != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }

 protected:
  TRecordBuffer AllocRecordBuffer() override {
    // Pool_ owns the buffers and the caller gets a bare pointer. BufSize_ is set in InternalOpen,
    // so that must have run first.
    Pool_.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(BufSize_)));
    return Pool_.back().get();
  }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    Pool_.erase(std::remove_if(Pool_.begin(), Pool_.end(),
                               [&](const auto& p) { return p.get() == buffer; }),
                Pool_.end());
    buffer = nullptr;
  }
  TBookmark GetBookmarkData(TRecordBuffer buffer) override {
    return TBookmark(buffer + InfoOfs_ + 5, buffer + InfoOfs_ + 9);
  }
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override {
    // A bookmark of another length, such as an empty one, leaves the ID bytes in the buffer as
    // they were.
    if (bookmark.size() == 4) std::memcpy(buffer + InfoOfs_ + 5, bookmark.data(), 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(buffer[InfoOfs_ + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    buffer[InfoOfs_ + 4] = flag;
  }
  int BookmarkSize() override { return 4; }
  int GetRecordSize() override { return RecordSize_; }
  bool GetCanModify() override { return !ReadOnlyData; }

  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    const int n = static_cast<int>(Rows_.size());
    // Cur_ may rest on a row, at -1 before the first or at the row count after the last. With two
    // rows, gmNext from -1 gives rows 0 and 1, then sets Cur_ to 2 and answers grEOF; gmPrior from
    // there gives row 1 again.
    switch (mode) {
      case gmCurrent:
        if (Cur_ < 0 || Cur_ >= n) return grError;
        break;
      case gmNext:
        if (Cur_ + 1 >= n) {
          Cur_ = n;
          return grEOF;
        }
        ++Cur_;
        break;
      case gmPrior:
        if (Cur_ - 1 < 0) {
          Cur_ = -1;
          return grBOF;
        }
        --Cur_;
        break;
    }
    const Row& row = Rows_[static_cast<size_t>(Cur_)];
    std::memcpy(buffer, row.Image.data(), row.Image.size());
    const int32_t recNo = Cur_ + 1;
    std::memcpy(buffer + InfoOfs_, &recNo, 4);
    buffer[InfoOfs_ + 4] = bfCurrent;
    std::memcpy(buffer + InfoOfs_ + 5, &row.ID, 4);
    ++Reads;
    // Runs after the copy, because calculations may read the data fields just placed in the
    // buffer.
    GetCalcFields(buffer);
    return grOK;
  }

  void InternalOpen() override {
    // Clearing the mark makes Update rebuild the definitions from Columns_. The steps depend on
    // each other: definitions, then fields, then binding, and only then the sizes and offsets.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    Offsets_.clear();
    RecordSize_ = 0;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      Offsets_.push_back(RecordSize_);
      // The extra byte is the not-null flag. Value sizes 4 and 8 give offsets 0 and 5 and a
      // RecordSize_ of 14.
      RecordSize_ +=
          FieldDataSize(FieldDefs().Items(i)->DataType(), FieldDefs().Items(i)->Size()) + 1;
    }
    InfoOfs_ = RecordSize_ + CalcFieldsSize();
    // Nine bytes hold the record number (4), the flag (1) and the ID (4). A 14-byte image without
    // calculated fields makes a 23-byte buffer.
    BufSize_ = InfoOfs_ + 9;
    OldBuffer_.assign(static_cast<size_t>(BufSize_), 0);
    for (Row& row : Rows_) row.Image.resize(static_cast<size_t>(RecordSize_));
    Cur_ = -1;
    Open_ = true;
  }
  void InternalClose() override {
    BindFields(false);
    DestroyFields();
    // Rows_ is kept, so the records are there again after the next open.
    Open_ = false;
  }
  bool IsCursorOpen() override { return Open_; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const TColumn& c : Columns_) FieldDefs().Add(c.Name, c.Type, c.Size, c.Required);
  }
  void InternalFirst() override { Cur_ = -1; }
  void InternalLast() override { Cur_ = static_cast<int>(Rows_.size()); }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    int32_t id = 0;
    std::memcpy(&id, buffer + InfoOfs_ + 5, 4);
    // Looks up by ID, since positions shift with inserts and deletes. An unknown ID leaves the
    // cursor where it is, whereas InternalGotoBookmark raises an error.
    const int at = IndexOfID(id);
    if (at >= 0) Cur_ = at;
  }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    int32_t id = 0;
    std::memcpy(&id, bookmark.data(), 4);
    const int at = IndexOfID(id);
    if (at < 0) DatabaseError(dbmsg::RecordNotFound, this);
    Cur_ = at;
  }
  void InternalInitRecord(TRecordBuffer buffer) override {
    // Zeroed flag bytes make each data field null. The calculated area, record number and bookmark
    // bytes are not touched.
    std::memset(buffer, 0, static_cast<size_t>(RecordSize_));
  }
  void ClearCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + RecordSize_, 0, static_cast<size_t>(CalcFieldsSize()));
  }
  // An inserted record has no earlier values, so its old values all read as null.
  void InternalInsert() override { std::fill(OldBuffer_.begin(), OldBuffer_.end(), 0); }
  void InternalEdit() override {
    std::memcpy(OldBuffer_.data(), ActiveBuffer(), static_cast<size_t>(BufSize_));
  }
  void InternalPost() override {
    // The base goes first, so an error it raises leaves Rows_ unchanged.
    TDataSet::InternalPost();
    TRecordBuffer buffer = ActiveBuffer();
    std::vector<uint8_t> image(buffer, buffer + RecordSize_);
    if (State() == dsEdit) {
      Rows_[static_cast<size_t>(Cur_)].Image = std::move(image);
      return;
    }
    int at = 0;
    // The bookmark flag decides the place: bfEOF appends, bfBOF inserts at the front, anything
    // else inserts before the row whose ID is in the buffer. With IDs 1, 2, 3 and ID 2 in the
    // buffer, the new row gets ID 4 and the order becomes 1, 4, 2, 3.
    if (GetBookmarkFlag(buffer) == bfEOF) {
      at = static_cast<int>(Rows_.size());
    } else if (GetBookmarkFlag(buffer) != bfBOF) {
      int32_t id = 0;
      std::memcpy(&id, buffer + InfoOfs_ + 5, 4);
      at = std::max(IndexOfID(id), 0);
    }
    // IDs only count upwards, so the bookmark of a deleted row cannot match a later one.
    Rows_.insert(Rows_.begin() + at, Row{NextID_++, std::move(image)});
    Cur_ = at;
  }
  // Cur_ now names the row that followed. After deleting the last row it equals the row count,
  // where gmCurrent answers grError and gmPrior steps back to a row.
  void InternalDelete() override { Rows_.erase(Rows_.begin() + Cur_); }
  TRecordBuffer OldValueBuffer() override {
    return State() == dsOldValue && ActiveBuffer() != nullptr ? OldBuffer_.data() : nullptr;
  }

 private:
  struct Row {
    int32_t ID;
    std::vector<uint8_t> Image;
  };
  int IndexOfID(int32_t id) const {
    for (size_t i = 0; i < Rows_.size(); ++i)
      if (Rows_[i].ID == id) return static_cast<int>(i);
    return -1;
  }

  std::vector<TColumn> Columns_;
  std::vector<Row> Rows_;
  int32_t NextID_ = 1;
  int Cur_ = -1;
  bool Open_ = false;
  std::vector<int> Offsets_;
  int RecordSize_ = 0;
  int InfoOfs_ = 0;
  int BufSize_ = 0;
  std::vector<uint8_t> OldBuffer_;
  std::vector<std::unique_ptr<uint8_t[]>> Pool_;
};

// A link that records what it hears.
class TRecordingLink : public TDataLink {
 public:
  // Texts in order of arrival, so a test can compare the whole sequence of events.
  std::vector<std::string> Heard;

 protected:
  void ActiveChanged() override { Heard.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Heard.push_back("changed"); }
  void DataSetScrolled(int distance) override {
    Heard.push_back("scrolled " + std::to_string(distance));
  }
  void EditingChanged() override { Heard.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* field) override {
    // A null field stands for the whole record and is noted without a name.
    Heard.push_back(field != nullptr ? "record " + field->FieldName() : "record");
  }
};

}  // namespace tolvan
