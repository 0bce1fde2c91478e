/*
 * Connects datasets to an engine cursor: reads fields and BLOBs from the active record buffer,
 * builds field definitions from the cursor's descriptors and notes which fields form the index.
 * The base class works on whatever buffer GetActiveRecBuf gives; with an empty buffer or no
 * cursor, a read finds no value. TTOLVANRecordDataSet presents a single record whose buffers
 * belong to the caller: Attach hands them over and opens or refreshes it. Fields are numbered by
 * the cursor or by the table, and one choice has to hold for related cursor calls.
 */
#include "engine/datasets/tolvanbasedataset.h"

#include <algorithm>
#include <cstring>

#include "engine/datasets/dberrors.h"
#include "engine/datasets/fieldclasses.h"
#include "engine/tables/cursor.h"

namespace tolvan {

// ---- TTOLVANRecordLayout ----

TBookmark TTOLVANRecordLayout::Bookmark(const uint8_t* buffer) const {
  const uint8_t* start = buffer + BookmarkOfs();
  return TBookmark(start, start + BookmarkSize);
}

void TTOLVANRecordLayout::SetBookmark(uint8_t* buffer, const TBookmark& bookmark) const {
  // The copy below trusts the length, so a bookmark of another size would spill into neighbouring
  // bytes or leave old ones behind.
  if (bookmark.size() != BookmarkSize) DatabaseError(dbmsg::BookmarkInvalid);
  std::memcpy(buffer + BookmarkOfs(), bookmark.data(), bookmark.size());
}

// Lets the cursor write straight into the record buffer, without a TBookmark in between.
void TTOLVANRecordLayout::SetBookmarkFrom(uint8_t* buffer, const TDataCursor& cursor) const {
  if (cursor.GetBookmarkSize() != BookmarkSize) DatabaseError(dbmsg::BookmarkInvalid);
  cursor.WriteBookmark(std::span<uint8_t>(buffer + BookmarkOfs(), BookmarkSize));
}

bool CalcAreaReadable(TDataSetState state) {
  switch (state) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsBlockRead: return true;
    default: return false;
  }
}

// ---- TTOLVANBaseDataSet ----

bool TTOLVANBaseDataSet::GetFieldData(TField* field, void* buffer) {
  // Numbers from 1 up are stored in the engine record; other fields are left to
  // ReadCalculatedField.
  if (field->FieldNo() > 0) return ReadFieldValue(field->FieldNo(), field, buffer);
  return ReadCalculatedField(field, buffer);
}

bool TTOLVANBaseDataSet::GetFieldData(int fieldNo, void* buffer) {
  // A null buffer only asks whether the field has a value, so the field object, needed for its
  // data size, is not looked up.
  return ReadFieldValue(fieldNo, buffer != nullptr ? FieldByNumber(fieldNo) : nullptr, buffer);
}

bool TTOLVANBaseDataSet::ReadFieldValue(int fieldNo, const TField* field, void* buffer) {
  const std::span<uint8_t> record = GetActiveRecBuf();
  if (record.empty() || Cursor_ == nullptr) return false;
  std::span<uint8_t> value;
  if (buffer != nullptr) {
    // The caller's buffer has to hold at least DataSize bytes, as the span claims that many.
    const int size = field != nullptr ? field->DataSize() : 0;
    value = std::span<uint8_t>(static_cast<uint8_t*>(buffer), static_cast<size_t>(size));
  }
  const bool blank = UsesTableFields() ? Cursor_->GetTableFieldData(fieldNo, record, value)
                                       : Cursor_->GetFieldData(fieldNo, record, value);
  // The cursor reports whether the field is blank; callers expect the opposite, true for a value.
  return !blank;
}

// Returns the number of bytes read, which callers must use instead of the buffer's size: the
// buffer grows when needed but does not shrink. A 30-byte BLOB read into a 100-byte buffer leaves
// its size at 100.
int TTOLVANBaseDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
  const std::span<uint8_t> record = GetActiveRecBuf();
  if (record.empty() || Cursor_ == nullptr) return 0;
  const bool byTable = UsesTableFields();
  const int32_t size = Cursor_->OpenBlob(fieldNo, record, byTable, BlobRead);
  int32_t read = 0;
  try {
    if (size > 0) {
      if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
      read = Cursor_->GetBlob(fieldNo, record, byTable, 0, size, buffer.data());
    }
  } catch (...) {
    // The BLOB opened above has to be freed on the error path as well, with the same numbering as
    // it was opened.
    Cursor_->FreeBlob(fieldNo, record, byTable);
    throw;
  }
  Cursor_->FreeBlob(fieldNo, record, byTable);
  return read;
}

void TTOLVANBaseDataSet::CloseBlob(TField* field) {
  const std::span<uint8_t> record = GetActiveRecBuf();
  if (record.empty() || Cursor_ == nullptr) return;
  Cursor_->FreeBlob(field->FieldNo(), record, UsesTableFields());
}

std::unique_ptr<TStream> TTOLVANBaseDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  auto* blob = dynamic_cast<TBlobField*>(field);
  // The dereference below relies on this error leaving the method.
  if (blob == nullptr) DatabaseErrorFmt(dbmsg::NotABlobField, {field->DisplayName()}, this);
  return std::make_unique<TTOLVANBlobStream>(*blob, *this, mode);
}

void TTOLVANBaseDataSet::WriteBlobValue(TBlobField& field, std::string_view bytes) {
  TTOLVANBlobStream stream(field, *this, bmWrite);
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A short read gives a shorter string and no error, as ReadWhole works that way.
std::string TTOLVANBaseDataSet::ReadBlobValue(TBlobField& field) {
  TTOLVANBlobStream stream(field, *this, bmRead);
  return stream.ReadWhole();
}

int64_t TTOLVANBaseDataSet::BlobValueSize(TBlobField& field) {
  TTOLVANBlobStream stream(field, *this, bmRead);
  return stream.Size();
}

void TTOLVANBaseDataSet::AddFieldDesc(const TTOLVANFieldDefValues& values) {
  // An unknown type gets no definition, so the list can be shorter than the cursor's field count.
  if (values.DataType == ftUnknown) return;
  TFieldDefs& defs = FieldDefs();
  defs.BeginUpdate();
  try {
    TFieldDef* def = defs.AddFieldDef();
    def->SetName(values.Name);
    // The type goes in before the size, because SetSize checks the size against the type.
    def->SetDataType(values.DataType);
    def->SetSize(values.Size);
    def->SetRequired(values.Required && values.DataType != ftAutoInc);
    def->SetFieldNo(values.FieldNo);
  } catch (...) {
    // Ends the bracket before passing the error on; otherwise the list would stay in update mode.
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
}

// Replaces the definitions with new ones from the cursor; without a cursor the list ends up empty.
void TTOLVANBaseDataSet::InitFieldDefsFromCursor(bool tableFields) {
  FieldDefs().Clear();
  if (Cursor_ == nullptr) return;
  const int count = Cursor_->GetFieldCount();
  for (int i = 1; i <= count; ++i) {
    // A result column the cursor hides gets no definition (nor field).
    if (!tableFields && Cursor_->GetCursorField(i).Hidden) continue;
    const TFieldDescriptor* desc =
        tableFields ? Cursor_->GetTableFieldDesc(i) : &Cursor_->GetFieldDesc(i);
    if (desc == nullptr) continue;
    TTOLVANFieldDefValues values = GetFieldDefValues(*desc);
    // The number is the place in the cursor, not in the list: with the second of three columns
    // hidden, the definitions carry 1 and 3.
    values.FieldNo = i;
    AddFieldDesc(values);
  }
}

bool TTOLVANBaseDataSet::GetIsIndexField(TField* field) {
  if (field->FieldNo() <= 0) return false;
  for (uint16_t number : IndexFields_)
    if (number == field->FieldNo()) return true;
  return false;
}

void TTOLVANBaseDataSet::ReadIndexFields() {
  IndexFields_.clear();
  if (Cursor_ == nullptr) return;
  uint8_t slot = Cursor_->GetIndexSlot();
  // In physical order no index is active, so the fields of the index in slot 0 are taken instead.
  if (slot == PhysicalOrderSlot) slot = 0;
  const TIndexDescriptor* index = Cursor_->GetIndexDesc(slot);
  if (index == nullptr) return;
  const size_t count = std::min<size_t>(index->FieldCount, MaxIndexKeyFields);
  IndexFields_.assign(index->FieldNumbers.begin(), index->FieldNumbers.begin() + count);
}

// ---- TTOLVANRecordDataSet ----

TTOLVANRecordDataSet::~TTOLVANRecordDataSet() {
  // Close has to run in this destructor: once it is over, virtual calls no longer reach this
  // class's InternalClose.
  Destroying();
  Close();
}

void TTOLVANRecordDataSet::Attach(TDataCursor* cursor, uint32_t recordNumber, bool tableFields,
                                  std::span<uint8_t> record, std::span<uint8_t> oldRecord) {
  // Closes only for another cursor, numbering or record buffer, and does so while the old ones are
  // still set. A new record number in the same buffer takes the cheaper Refresh below and keeps
  // the fields.
  if (Active() &&
      (cursor != Cursor_ || tableFields != TableFields_ || record.data() != Record_.data())) {
    Close();  // the buffers and fields of another record go with it
  }
  Cursor_ = cursor;
  RecordNumber_ = recordNumber;
  TableFields_ = tableFields;
  Record_ = record;
  OldRecord_ = oldRecord;
  if (Active())
    Refresh();
  else
    Open();
}

std::span<uint8_t> TTOLVANRecordDataSet::GetActiveRecBuf() {
  // The base class reads through this method, so switching the state to dsOldValue is enough to
  // make field reads give the old record.
  return State() == dsOldValue ? OldRecord_ : Record_;
}

void TTOLVANRecordDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  // In other states the value is dropped without an error and without a change event.
  if (state != dsEdit && state != dsInsert && state != dsSetKey) return;
  if (field->FieldNo() > 0 && Cursor_ != nullptr && !Record_.empty()) {
    const auto* value = static_cast<const uint8_t*>(buffer);
    const auto size = static_cast<size_t>(field->DataSize());
    if (TableFields_)
      Cursor_->SetTableFieldData(field->FieldNo(), Record_, value, size);
    else
      Cursor_->SetFieldData(field->FieldNo(), Record_, value, size);
  }
  // Sent also for a field numbered 0 or less, for which nothing was stored in the record.
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TTOLVANRecordDataSet::SetStateFieldValue(TDataSetState state, TField* field,
                                              const TVariant& value) {
  // Old values cannot be changed; the attempt is ignored rather than refused.
  if (state == dsOldValue) return;
  TDataSet::SetStateFieldValue(state, field, value);
}

// Plays a set of one record with Position_ 0 before it, 1 on it and 2 after it. From 0, gmNext
// gives grOK and a second one grEOF; gmPrior then gives grOK and the next one grBOF. The buffer
// argument is unused, since fields are read from the attached record.
TGetResult TTOLVANRecordDataSet::GetRecord(TRecordBuffer, TGetMode mode, bool) {
  if (Cursor_ == nullptr) return grError;
  switch (mode) {
    case gmCurrent:
      if (Position_ == 1) return grOK;
      return Position_ > 1 ? grEOF : grBOF;
    case gmNext: ++Position_; return Position_ < 2 ? grOK : grEOF;
    case gmPrior: --Position_; return Position_ < 1 ? grBOF : grOK;
  }
  return grError;
}

void TTOLVANRecordDataSet::InternalOpen() {
  // Dropping the flag first makes Update rebuild the definitions for the cursor now attached; the
  // fields created below depend on them.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  ReadIndexFields();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Starts before the record, so that the first gmNext lands on it.
  Position_ = 0;
  Open_ = true;
}

void TTOLVANRecordDataSet::InternalClose() {
  // Undoes InternalOpen in reverse: fields are unbound while they still exist, then destroyed if
  // they were created by default.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  SetIndexFields({});
  Open_ = false;
}

// ---- TTOLVANRecord ----

void TTOLVANRecord::Attach(TDataCursor* cursor, uint32_t recordNumber, bool tableFields,
                           std::span<uint8_t> record, std::span<uint8_t> oldRecord) {
  DataSet_->Attach(cursor, recordNumber, tableFields, record, oldRecord);
}

// Ends an edit by posting it if something was modified and cancelling it otherwise, so an
// untouched record is not posted. Other states, dsInsert among them, are left as they are.
void TTOLVANRecord::FinishEdit() {
  if (DataSet_->State() != dsEdit) return;
  if (DataSet_->Modified())
    DataSet_->Post();
  else
    DataSet_->Cancel();
}

}  // namespace tolvan
