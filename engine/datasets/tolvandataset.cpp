/*
 * Moves field values between TField objects and the record buffers of a cursor-backed dataset.
 * GetActiveRecBuf picks the buffer from the dataset's state; values then go straight to or from a
 * slot remembered in the field, or through the cursor, after which the slot is remembered for the
 * next time. A slot starts with a byte that is non-zero for a value, and the value follows.
 * InitBufferLayout sets the sizes that the buffer methods and the calculated-field area rely on,
 * so it has to come before them.
 */
#include "engine/datasets/tolvandataset.h"

#include <algorithm>
#include <cstring>

#include "engine/datasets/dberrors.h"
#include "engine/tables/cursor.h"

namespace tolvan {

// An empty span means there is no record to work on, and callers test for it. Edit and insert skip
// the IsEmpty test, since a first record being inserted already has its buffer.
std::span<uint8_t> TTOLVANDataSet::GetActiveRecBuf() {
  switch (State()) {
    case dsSetKey: return KeyRecordBuffer();
    case dsCalcFields: return Whole(CalcBuffer());
    case dsFilter: return FilterRecordBuffer();
    case dsOldValue: return OldValue_;
    case dsEdit:
    case dsInsert:
    case dsNewValue: return Whole(ActiveBuffer());
    case dsInactive:
    case dsBrowse:
    case dsBlockRead: return IsEmpty() ? std::span<uint8_t>() : Whole(ActiveBuffer());
    default: return {};
  }
}

// Points at the slot's flag byte, or gives null when the value has to be fetched by another route.
// Null covers a stale slot, an unsuitable state and the lack of a record, so the caller has to
// tell these apart.
inline const uint8_t* TTOLVANDataSet::KeptSlot(const TField* field) {
  const TDataSetState state = State();
  const int fieldNo = field->FieldNo();
  if (fieldNo < 1 || Cursor_ == nullptr ||
      (state != dsBrowse && state != dsEdit && state != dsInsert))
    return nullptr;
  // The buffer GetActiveRecBuf gives in these states.
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr || (state == dsBrowse && IsEmpty())) return nullptr;
  // The record image alone long enough: the whole buffer is too.
  const TField::TReadSlot& kept = field->ReadSlot();
  // A new layout stamp makes old offsets void, and the field number guards against a field bound
  // to another column. The length test keeps the read within the record.
  if (kept.Stamp == Cursor_->LayoutStamp() && kept.FieldNo == fieldNo &&
      Layout_.RecordSize >= kept.Needed)
    return active + kept.Offset;
  return nullptr;
}

// True means not null. A null buffer asks just for that answer and copies nothing.
bool TTOLVANDataSet::GetFieldData(TField* field, void* buffer) {
  if (const uint8_t* slot = KeptSlot(field)) {
    if (buffer != nullptr) CopyValue(buffer, slot + 1, field->ReadSlot().Copy);
    return slot[0] != 0;
  }
  return GetFieldDataAside(field, buffer);
}

// Gives a view into the record buffer itself, with no copy, so it lasts no longer than that
// buffer's content. An empty span means the value must be read through GetFieldData, and notNull
// is then left untouched. A null field still yields a span, so notNull has to be checked.
std::span<const uint8_t> TTOLVANDataSet::FieldDataInPlace(TField* field, bool& notNull) {
  const uint8_t* slot = KeptSlot(field);
  if (slot == nullptr) return {};
  notNull = slot[0] != 0;
  return {slot + 1, field->ReadSlot().Copy};
}

bool TTOLVANDataSet::GetFieldDataAside(TField* field, void* buffer) {
  const TDataSetState state = State();
  if (field->FieldNo() < 1 || Cursor_ == nullptr ||
      (state != dsBrowse && state != dsEdit && state != dsInsert))
    return TTOLVANBaseDataSet::GetFieldData(field, buffer);
  TRecordBuffer active = ActiveBuffer();
  // Tested again because KeptSlot gives null both for no record and for no usable slot.
  if (active == nullptr || (state == dsBrowse && IsEmpty())) return false;
  return ReadAndKeepSlot(field, Whole(active), buffer);
}

void TTOLVANDataSet::CopyValue(void* to, const uint8_t* from, size_t size) {
  // Numbers and dates are copied by their fixed size, texts by memcpy.
  switch (size) {
    case 2: std::memcpy(to, from, 2); break;
    case 4: std::memcpy(to, from, 4); break;
    case 8: std::memcpy(to, from, 8); break;
    default: std::memcpy(to, from, size);
  }
}

bool TTOLVANDataSet::ReadAndKeepSlot(TField* field, std::span<uint8_t> record, void* buffer) {
  const int fieldNo = field->FieldNo();
  // Without a buffer the cursor gets an empty span and is asked just whether the field is null.
  const size_t size = buffer != nullptr ? static_cast<size_t>(field->DataSize()) : 0;
  const bool isNull = Cursor_->GetFieldData(
      fieldNo, record, std::span<uint8_t>(static_cast<uint8_t*>(buffer), size));
  KeepSlot(field);
  return !isNull;
}

void TTOLVANDataSet::KeepSlot(TField* field) {
  const int fieldNo = field->FieldNo();
  TDataCursor::TFieldSlot slot;
  // If the cursor offers no slot, the field keeps what it had and goes on through the cursor. The
  // copied length is the smaller of the two sizes, so a read overruns neither: stored 20 and field
  // 11 gives 11.
  if (Cursor_->FieldSlot(fieldNo, slot)) {
    field->ReadSlot() = {Cursor_->LayoutStamp(),
                         fieldNo,
                         slot.Offset,
                         std::min(slot.Size, static_cast<uint32_t>(field->DataSize())),
                         slot.Needed,
                         slot.Width};
  }
}

void TTOLVANDataSet::WriteFieldData(TField* field, std::span<uint8_t> record,
                                    const uint8_t* value) {
  const int fieldNo = field->FieldNo();
  const auto size = static_cast<size_t>(field->DataSize());
  const TField::TReadSlot& kept = field->ReadSlot();
  if (value != nullptr && kept.Width != 0 && kept.Stamp == Cursor_->LayoutStamp() &&
      kept.FieldNo == fieldNo && record.size() >= kept.Needed) {
    uint8_t* slot = record.data() + kept.Offset;
    const size_t copied = std::min<size_t>(size, kept.Width);
    slot[0] = 1;
    CopyValue(slot + 1, value, copied);
    // The unused rest is cleared so that no bytes of a longer earlier value remain: with a size of
    // 11 and a Width of 20, 9 bytes are zeroed.
    if (copied < kept.Width) std::memset(slot + 1 + copied, 0, kept.Width - copied);
    return;
  }
  Cursor_->SetFieldData(fieldNo, record, value, size);
  if (kept.Stamp != Cursor_->LayoutStamp() || kept.FieldNo != fieldNo) KeepSlot(field);
}

TRecordBuffer TTOLVANDataSet::StateBuffer() {
  const std::span<uint8_t> buffer = GetActiveRecBuf();
  return buffer.empty() ? nullptr : buffer.data();
}

int TTOLVANDataSet::RecNo() {
  CheckActive();
  // While calculated fields are worked out, the record in question is in the calc buffer, not the
  // active one.
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr) return 0;
  return static_cast<int>(Layout_.RecordNumber(buffer));
}

bool TTOLVANDataSet::ReadCalculatedField(TField* field, void* buffer) {
  if (!CalcAreaReadable(State())) return false;
  const std::span<uint8_t> record = GetActiveRecBuf();
  if (record.empty()) return false;
  return ReadCalcFieldData(record.data() + Layout_.RecordSize, field, buffer);
}

// Checks the state, writes into the buffer that belongs to it, then notifies. Fields numbered
// below 1 go to the calculated area behind the record image, others through WriteFieldData.
void TTOLVANDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: break;
    default: DatabaseError(dbmsg::TableNotEditing, this);
  }
  // With no index fields listed, a field numbered 0 or higher is accepted as part of a key.
  if (state == dsSetKey &&
      (field->FieldNo() < 0 || (!IndexFields().empty() && !GetIsIndexField(field))))
    DatabaseErrorFmt(dbmsg::NotIndexField, {field->DisplayName()}, this);
  // An edit or insert writes the active buffer (as GetActiveRecBuf gives it).
  const std::span<uint8_t> record =
      state == dsEdit || state == dsInsert ? Whole(ActiveBuffer()) : GetActiveRecBuf();
  if (field->FieldNo() < 1) {
    // Key and filter buffers hold the record image only.
    if (state != dsSetKey && state != dsFilter && !record.empty())
      WriteCalcFieldData(record.data() + Layout_.RecordSize, field, buffer);
  } else {
    if (state == dsCalcFields) DatabaseError(dbmsg::TableNotEditing, this);
    // Search keys and filter values do not change the record, so a read-only field accepts them.
    if (field->ReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseErrorFmt(dbmsg::FieldReadOnly, {field->DisplayName()}, this);
    // Validated before writing, so a handler that throws leaves the record as it was.
    if (field->OnValidate) field->Validate(buffer);
    if (field->FieldKind() != fkInternalCalc && Cursor_ != nullptr && !record.empty())
      WriteFieldData(field, record, static_cast<const uint8_t*>(buffer));
  }
  if (state == dsCalcFields || state == dsFilter || state == dsNewValue) return;
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  if (field->FieldKind() != fkData || Cursor_ == nullptr || !Cursor_->AnyComputedField()) return;
  // Fields the cursor computes from others change with them.
  for (int i = 0; i < FieldCount(); ++i) {
    TField* other = Fields().Fields(i);
    const TFieldKind kind = other->FieldKind();
    if (other == field || other->FieldNo() < 1 || other->FieldNo() > Cursor_->GetFieldCount())
      continue;
    if (kind != fkData && kind != fkInternalCalc && kind != fkAggregate) continue;
    if (Cursor_->GetFieldDesc(other->FieldNo()).Computed != 0)
      DataEvent(deFieldChange, reinterpret_cast<intptr_t>(other));
  }
}

void TTOLVANDataSet::SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) {
  if (state == dsOldValue) DatabaseErrorFmt(dbmsg::FieldReadOnly, {field->DisplayName()}, this);
  TDataSet::SetStateFieldValue(state, field, value);
}

void TTOLVANDataSet::SetAutoDisplayLabels(bool value) {
  if (value == AutoDisplayLabels_) return;
  AutoDisplayLabels_ = value;
  SetDisplayLabels();
}

// Switching the option off leaves the labels already set, and a field without a description keeps
// its own.
void TTOLVANDataSet::SetDisplayLabels() {
  if (!AutoDisplayLabels_ || Cursor_ == nullptr) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields().Fields(i);
    if (field->Calculated() || field->Lookup()) continue;
    if (field->FieldNo() < 1 || field->FieldNo() > Cursor_->GetFieldCount()) continue;
    const std::string& description = Cursor_->GetFieldDesc(field->FieldNo()).Description;
    if (!description.empty()) field->SetDisplayLabel(description);
  }
}

void TTOLVANDataSet::SetFieldOrigins() {
  if (Cursor_ == nullptr) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields().Fields(i);
    if (field->Calculated() || field->Lookup()) continue;
    // Field numbers start at 1, and one beyond the cursor's count has no cursor field to take an
    // origin from.
    if (field->FieldNo() < 1 || field->FieldNo() > Cursor_->GetFieldCount()) continue;
    field->SetOrigin(Cursor_->GetCursorField(field->FieldNo()).Origin);
  }
}

void TTOLVANDataSet::InitBufferLayout() {
  if (Cursor_ == nullptr) return;
  Layout_.RecordSize = Cursor_->GetRecordBufferLength();
  Layout_.CalcFieldsSize = static_cast<uint16_t>(CalcFieldsSize());
  // Physical order needs 4 bytes for a bookmark; an index order uses its key size.
  Layout_.BookmarkSize =
      Cursor_->GetIndexSlot() == PhysicalOrderSlot ? uint16_t{4} : Cursor_->GetKeySize();
  CanModify_ = !Cursor_->ReadOnly;
  // Comes last, because the buffer size depends on the sizes set above.
  OldValue_.assign(static_cast<size_t>(Layout_.RecBufSize()), 0);
}

// The length comes from the layout of the moment, so buffers made under an older layout do not fit
// a new one. The array form of new pairs with delete[] in FreeRecordBuffer.
TRecordBuffer TTOLVANDataSet::AllocRecordBuffer() {
  auto* buffer = new uint8_t[static_cast<size_t>(Layout_.RecBufSize())];
  std::memset(buffer, 0, static_cast<size_t>(Layout_.RecBufSize()));
  return buffer;
}

void TTOLVANDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TTOLVANDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + Layout_.RecordSize, 0, Layout_.CalcFieldsSize);
}

void TTOLVANDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  // A new record has no position yet, so RecNo gives 0 for it.
  Layout_.SetRecordNumber(buffer, 0);
  Layout_.SetBookmarkFlag(buffer, bfInserted);
}

void TTOLVANDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Zeros and the fields' default values, so a new record shows them.
  if (Cursor_ != nullptr) Cursor_->InitRecord(Whole(buffer).first(Layout_.RecordSize));
}

}  // namespace tolvan
