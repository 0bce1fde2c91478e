// What every engine dataset shares: the cursor it shows, field values read
// and written in the cursor's record form (the native form of the fields),
// BLOB data and streams through the cursor's open BLOBs, and field
// definitions made from the cursor's field descriptors.
//
// A record buffer of the full dataset over a cursor (TTOLVANRecordLayout):
//
// | Position    | Size            | Content                                  |
// |-------------|-----------------|------------------------------------------|
// | 0           | RecordSize      | the cursor's record image                |
// | RecordSize  | calc-field size | calculated and lookup fields, each at    |
// |             |                 | its offset: a has-value byte, its data   |
// | RecInfoOfs  | 4               | record number (1-based in the cursor's   |
// |             |                 | current set)                             |
// | RecInfoOfs+4| 1               | bookmark flag (bfCurrent .. bfInserted)  |
// | RecInfoOfs+5| 3               | zeros                                    |
// | BookmarkOfs | BookmarkSize    | the cursor's bookmark of the record      |
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/datasets/dataset.h"
#include "engine/datasets/tolvanblobstream.h"
#include "engine/datasets/tolvanfielddefs.h"

namespace tolvan {

class TDataCursor;

struct TTOLVANRecordLayout {
  uint16_t RecordSize = 0;
  uint16_t CalcFieldsSize = 0;
  uint16_t BookmarkSize = 0;

  int RecInfoOfs() const { return RecordSize + CalcFieldsSize; }
  int BookmarkOfs() const { return RecInfoOfs() + 8; }
  int RecBufSize() const { return BookmarkOfs() + BookmarkSize; }

  // Every record read sets both: kept inline.
  uint32_t RecordNumber(const uint8_t* buffer) const {
    uint32_t number = 0;
    std::memcpy(&number, buffer + RecInfoOfs(), 4);
    return number;
  }
  void SetRecordNumber(uint8_t* buffer, uint32_t number) const {
    std::memcpy(buffer + RecInfoOfs(), &number, 4);
  }
  TBookmarkFlag BookmarkFlag(const uint8_t* buffer) const {
    const uint8_t flag = buffer[RecInfoOfs() + 4];
    return flag <= bfInserted ? static_cast<TBookmarkFlag>(flag) : bfCurrent;
  }
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) const {
    buffer[RecInfoOfs() + 4] = flag;
  }
  TBookmark Bookmark(const uint8_t* buffer) const;
  // A bookmark of another length than BookmarkSize is refused ("Invalid
  // bookmark"): it was taken under another index.
  void SetBookmark(uint8_t* buffer, const TBookmark& bookmark) const;
  // The cursor's bookmark written straight into the buffer, refused as
  // SetBookmark refuses one of another length.
  void SetBookmarkFrom(uint8_t* buffer, const TDataCursor& cursor) const;
};

// Whether the buffer a dataset reads in `state` has a calculated-field area
// that holds the record's calculated values: the ring's buffers in browse,
// edit, insert, calculation and block-read states. In every other state
// (set-key and filter among them) a calculated field reads as NULL.
bool CalcAreaReadable(TDataSetState state);

class TTOLVANBaseDataSet : public TDataSet, public ITOLVANBlobHost {
 public:
  using TDataSet::TDataSet;

  TDataCursor* Cursor() const { return Cursor_; }
  TDataCursor* BlobCursor() override { return Cursor_; }
  bool WritesOnlyWhileEditing() const override { return true; }

  using TDataSet::GetFieldData;
  // Table fields (number above 0) through GetFieldData by number; others
  // are left to the dataset class (ReadCalculatedField).
  bool GetFieldData(TField* field, void* buffer) override;
  // The value in the cursor's record form; false when NULL or when there is
  // no active buffer.
  bool GetFieldData(int fieldNo, void* buffer) override;
  int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) override;
  void CloseBlob(TField* field) override;
  // A table field of the active index's key.
  bool GetIsIndexField(TField* field) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // As the dataset's BLOB streams, made in place.
  void WriteBlobValue(TBlobField& field, std::string_view bytes) override;
  std::string ReadBlobValue(TBlobField& field) override;
  int64_t BlobValueSize(TBlobField& field) override;

 protected:
  // Adds a field definition for a descriptor's values (ftUnknown: none).
  virtual void AddFieldDesc(const TTOLVANFieldDefValues& values);
  // One definition per visible cursor field (table field when `tableFields`).
  void InitFieldDefsFromCursor(bool tableFields);
  // A calculated or lookup field: NULL unless the dataset keeps a calc area.
  virtual bool ReadCalculatedField(TField* /*field*/, void* /*buffer*/) { return false; }
  // Whether field numbers name the table's fields rather than the cursor's.
  virtual bool UsesTableFields() const { return false; }
  // The field numbers of the active index's key: read from the cursor (the
  // primary index in physical order), or set by a class that changes indexes.
  void ReadIndexFields();
  void SetIndexFields(std::vector<uint16_t> fields) { IndexFields_ = std::move(fields); }
  const std::vector<uint16_t>& IndexFields() const { return IndexFields_; }

  TDataCursor* Cursor_ = nullptr;

 private:
  // The value of table field `fieldNo` into `buffer` (the field's data size,
  // from `field`); false when NULL or without an active buffer.
  bool ReadFieldValue(int fieldNo, const TField* field, void* buffer);

  std::vector<uint16_t> IndexFields_;
};

// A dataset of exactly one record buffer owned by someone else (a trigger's
// record): its one record lies between beginning and end of file.
class TTOLVANRecordDataSet : public TTOLVANBaseDataSet {
 public:
  using TTOLVANBaseDataSet::TTOLVANBaseDataSet;
  ~TTOLVANRecordDataSet() override;

  void Attach(TDataCursor* cursor, uint32_t recordNumber, bool tableFields,
              std::span<uint8_t> record, std::span<uint8_t> oldRecord);
  std::span<uint8_t> GetActiveRecBuf() override;
  bool WritesOnlyWhileEditing() const override { return false; }
  int RecordCount() override { return 1; }
  int RecNo() override { return static_cast<int>(RecordNumber_); }

  using TDataSet::SetFieldData;
  // Written in edit, insert and set-key states only; elsewhere dropped.
  void SetFieldData(TField* field, const void* buffer) override;
  void SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) override;

 protected:
  bool UsesTableFields() const override { return TableFields_; }
  TRecordBuffer AllocRecordBuffer() override { return Record_.data(); }
  void FreeRecordBuffer(TRecordBuffer& buffer) override { buffer = nullptr; }
  int GetRecordSize() override { return static_cast<int>(Record_.size()); }
  bool GetCanModify() override { return true; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return Open_; }
  void InternalInitFieldDefs() override { InitFieldDefsFromCursor(TableFields_); }
  void InternalFirst() override { Position_ = 0; }
  void InternalLast() override { Position_ = 2; }
  void InternalHandleException() override { TDataSet::InternalHandleException(); }

 private:
  uint32_t RecordNumber_ = 0;
  bool TableFields_ = false;
  std::span<uint8_t> Record_;
  std::span<uint8_t> OldRecord_;
  int Position_ = 0;
  bool Open_ = false;
};

// One engine record shown as a dataset, handed to trigger handlers.
class TTOLVANRecord {
 public:
  TTOLVANRecord() : DataSet_(std::make_unique<TTOLVANRecordDataSet>()) {}

  TTOLVANRecordDataSet& DataSet() { return *DataSet_; }
  // Shows `record` (refreshing an open dataset, else opening it).
  void Attach(TDataCursor* cursor, uint32_t recordNumber, bool tableFields,
              std::span<uint8_t> record, std::span<uint8_t> oldRecord);
  void Edit() { DataSet_->Edit(); }
  // Posts a modified edit, cancels an unmodified one.
  void FinishEdit();
  bool IsEditing() const { return DataSet_->State() == dsEdit; }

 private:
  std::unique_ptr<TTOLVANRecordDataSet> DataSet_;
};

}  // namespace tolvan
