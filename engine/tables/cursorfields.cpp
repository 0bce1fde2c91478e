// Cursor field access: descriptors, field values in record buffers with the
// engine's string rules, computed fields, the record buffer header, the
// table's counters, cached blocks with their free chains and the page path.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/base/byteutils.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/textutils.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expverifier.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tablemaintenance.h"

namespace tolvan {

namespace {

// Both numbers lie at the top of the 16-bit range and mark a descriptor as a system field. The
// code here tells system fields by them alone, so a stored field must not carry either number.
constexpr uint16_t kRecordIDNumber = 0xFFFF;
constexpr uint16_t kRecordHashNumber = 0xFFFE;
// Offsets in the record header: the link takes bytes 1 to 4, the record ID bytes 5 to 8, and the
// hash starts at byte 9. No NULL byte precedes these values, which is why they cannot be read the
// way field slots are.
constexpr size_t kRecordLinkOffset = 1;
constexpr size_t kRecordIDOffset = 5;
constexpr size_t kRecordHashOffset = 9;

// Goes by the stored number and not by a field's place, so it works for a descriptor taken from
// the cursor or from the table.
bool IsSystemField(const TFieldDescriptor& desc) {
  return desc.FieldNo == kRecordIDNumber || desc.FieldNo == kRecordHashNumber;
}

// The two entries are built on first use and shared by every cursor, so pointers and references to
// them outlive any one cursor. Any number other than RecordIDFieldNo yields the hash; callers must
// have checked that the field is a system field.
const TCursorField& SystemField(int32_t field) {
  static const TCursorField recordID{RecordIDDescriptor(), nullptr, {}, kRecordIDNumber, {}};
  static const TCursorField recordHash{RecordHashDescriptor(), nullptr, {}, kRecordHashNumber, {}};
  return field == RecordIDFieldNo ? recordID : recordHash;
}

// Value bytes of a field's slot: 4 for a BLOB field (its first block or an
// open buffer's handle), else the physical size.
size_t ValueSize(const TFieldDescriptor& desc) {
  // A BLOB slot goes on after these 4 bytes: its stamp follows at value byte 4, so code that
  // clears or copies the value by this size leaves the stamp alone.
  return desc.FieldType == fldBLOB ? 4 : desc.PhysicalSize;
}

// The value bytes of a field's slot in a record and whether the value is
// NULL: a system field's bytes lie in the record header and are never NULL.
const uint8_t* SlotBytes(const TFieldDescriptor& desc, const uint8_t* record, size_t length,
                         bool& isNull) {
  if (IsSystemField(desc)) {
    isNull = false;
    return record + (desc.FieldNo == kRecordIDNumber ? kRecordIDOffset : kRecordHashOffset);
  }
  // FieldValue returns a pointer just past the slot's NULL byte, so bytes[-1] is that byte: 0
  // means NULL, anything else means a value is present.
  const uint8_t* bytes = FieldValue(desc, record, length);
  isNull = bytes[-1] == 0;
  return bytes;
}

// Out of line and cold: the field readers stay free of its frame.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseNoSuchField(const TDataCursor& cursor,
                                                             int32_t field) {
  cursor.Raise(TOLVAN_OUTOFRANGE, std::to_string(field));
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------

[[gnu::noinline]] const TCursorField* TDataCursor::FindCursorField(int32_t field) const {
  static_assert(kSystemStoredNumbers == kRecordHashNumber && kRecordIDNumber == 0xFFFF);
  // What FieldAtPlace finds is final. The steps below run only when it finds nothing: first the
  // system fields, by either of their two numbers, then the stored numbers or the places.
  if (const TCursorField* placed = FieldAtPlace(field)) return placed;
  if (field == RecordIDFieldNo || field == kRecordIDNumber) return &SystemField(RecordIDFieldNo);
  if (field == RecordHashFieldNo || field == kRecordHashNumber) {
    return &SystemField(RecordHashFieldNo);
  }
  // With FieldsByNumber the stored number decides and the first match wins. A remote cursor
  // ignores the flag and goes by place.
  if (FieldsByNumber && !IsRemote()) {
    for (const TCursorField& f : Fields_) {
      if (f.Desc.FieldNo == field) return &f;
    }
  } else if (field >= 1 && static_cast<size_t>(field) <= Fields_.size()) {
    // Places count from 1, so place 1 is Fields_[0]. The test for field >= 1 comes first because 0
    // would otherwise index before the first entry.
    return &Fields_[static_cast<size_t>(field) - 1];
  }
  return nullptr;
}

// The reference points into Fields_ or at a shared system field, so one into Fields_ must not be
// kept across a change of the field list.
const TCursorField& TDataCursor::FoundCursorField(int32_t field) const {
  if (const TCursorField* found = FindCursorField(field)) return *found;
  RaiseNoSuchField(*this, field);
}

uint64_t TDataCursor::NewLayoutStamp() {
  // One count for every cursor: a stamp names one layout of one cursor.
  static std::atomic<uint64_t> last{0};
  // fetch_add returns the count before the addition, so the first stamp is 1. Relaxed order is
  // enough: stamps need only differ, and no other data is published through the count.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Tells a caller where a field lies in the record so that it can reach the bytes without a lookup
// for each record. Offset is that of the NULL byte and the value starts one byte later. System
// fields give false, since they have no such byte.
bool TDataCursor::FieldSlot(int32_t field, TFieldSlot& slot) const {
  const TCursorField* found = FindCursorField(field);
  if (found == nullptr || IsSystemField(found->Desc)) return false;
  const TFieldDescriptor& desc = found->Desc;
  // The bounds CheckRecord and the slot check of FieldValue hold a read to.
  if (desc.Offset < RecordHeaderSize) return false;
  slot.Offset = desc.Offset;
  slot.Size = static_cast<uint32_t>(ValueSize(desc));
  // The shortest buffer in which the slot may be used. With Offset 40 and PhysicalSize 4 the slot
  // ends at 40 + 1 + 4 = 45, but a longer record or header raises the figure.
  slot.Needed = std::max<uint32_t>({RecordLength_, static_cast<uint32_t>(RecordHeaderSize),
                                    desc.Offset + 1u + desc.PhysicalSize});
  // SetFieldValue's branch of numbers, dates and packed decimals, with no
  // computed value to work out after it.
  const bool plain = !desc.Computed && !HasComputed_ && desc.FieldType != fldSTRING &&
                     desc.FieldType != fldBLOB && desc.FieldType != fldBOOLEAN &&
                     desc.PhysicalSize <= BCD_SIZE;
  // Width 0 tells the caller that a write has to go through SetFieldValue. HasComputed_ turns the
  // width off for every field of the cursor, because a write to any stored field may change a
  // computed one.
  slot.Width = plain ? desc.PhysicalSize : 0;
  return true;
}

// Takes a place whatever FieldsByNumber says, unlike FindCursorField. The system fields are known
// here by their field constants and not by their stored numbers.
const TFieldDescriptor& TDataCursor::GetFieldDescByIndex(int32_t position) const {
  if (position == RecordIDFieldNo || position == RecordHashFieldNo) {
    return SystemField(position).Desc;
  }
  if (position < 1 || static_cast<size_t>(position) > Fields_.size()) {
    Raise(TOLVAN_OUTOFRANGE, std::to_string(position));
  }
  return Fields_[static_cast<size_t>(position) - 1].Desc;
}

const TFieldDescriptor* TDataCursor::GetTableFieldDesc(int32_t field) const {
  if (!Table_) return nullptr;
  const TDataFile& data = Table_->DataFile();
  // Only positive numbers are looked up as stored numbers; the negative system field constants
  // have to go on to GetFieldDescriptor.
  if (FieldsByNumber && !IsRemote() && field > 0) return data.FindFieldByNumber(field);
  return data.GetFieldDescriptor(field);
}

const TFieldDescriptor* TDataCursor::GetTableFieldDescByIndex(int32_t position) const {
  return Table_ ? Table_->DataFile().GetFieldDescriptor(position) : nullptr;
}

const TFieldDescriptor& TDataCursor::GetFieldDescByName(const std::string& name) const {
  // SystemFieldNumber gives 0 for an ordinary name. System names are tried before Fields_, so they
  // win over a field of the same name.
  const uint16_t system = SystemFieldNumber(name);
  if (system == kRecordIDNumber) return SystemField(RecordIDFieldNo).Desc;
  if (system == kRecordHashNumber) return SystemField(RecordHashFieldNo).Desc;
  for (const TCursorField& f : Fields_) {
    if (AnsiSameText(f.Desc.Name, name)) return f.Desc;
  }
  Raise(TOLVAN_OUTOFRANGE, name);
}

bool TDataCursor::FieldExists(const std::string& name) const {
  if (SystemFieldNumber(name) != 0) return true;
  return std::any_of(Fields_.begin(), Fields_.end(),
                     [&](const TCursorField& f) { return AnsiSameText(f.Desc.Name, name); });
}

const TFieldDescriptor* TDataCursor::FindOriginFieldDesc(const std::string& name) const {
  for (const TCursorField& f : Fields_) {
    if (!AnsiSameText(f.Desc.Name, name)) continue;
    // The first field with the name settles the answer: if it has no origin in the table, the
    // search ends with nullptr and does not go on to a later field.
    if (f.OriginFieldNo == 0 || !Table_) return nullptr;
    return Table_->DataFile().FindFieldByNumber(f.OriginFieldNo);
  }
  return nullptr;
}

const TFieldDescriptor* TDataCursor::FindTableFieldDescByName(const std::string& name) const {
  return Table_ ? Table_->DataFile().FindFieldByName(name) : nullptr;
}

// System fields are answered even when no table is open. For the rest the result is a positive
// index or 0 for not found.
int32_t TDataCursor::GetTableFieldNumber(const std::string& name) const {
  const uint16_t system = SystemFieldNumber(name);
  if (system == kRecordIDNumber) return RecordIDFieldNo;
  if (system == kRecordHashNumber) return RecordHashFieldNo;
  if (!Table_) return 0;
  const int32_t index = Table_->DataFile().GetFieldIndex(name);
  // An index of 0 or below becomes 0, so a failed lookup can't be taken for one of the negative
  // system field numbers.
  return index > 0 ? index : 0;
}

void TDataCursor::UpdateFieldDescriptor(int32_t field, const TFieldDescriptor& desc) {
  if (field < 1 || static_cast<size_t>(field) > Fields_.size()) {
    Raise(TOLVAN_OUTOFRANGE, std::to_string(field));
  }
  Fields_[static_cast<size_t>(field) - 1].Desc = desc;
  // Both notes come after the assignment so that they see the new descriptor. What FieldSlot gave
  // out earlier was worked out from the old offset, size and type and no longer holds.
  NoteComputedFields();
  NoteLayoutChange();
}

const TIndexDescriptor* TDataCursor::GetIndexDesc(uint8_t slot) const {
  if (!Table_ || !Table_->IndexFile() || slot >= IndexSlotCount) return nullptr;
  return &Table_->IndexFile()->GetIndexDescriptor(slot);
}

uint16_t TDataCursor::GetBlobFieldCount() const {
  return static_cast<uint16_t>(std::count_if(
      Fields_.begin(), Fields_.end(), [](const auto& f) { return f.Desc.FieldType == fldBLOB; }));
}

uint16_t TDataCursor::GetPhysicalRecordSize() const {
  return Table_ ? Table_->DataFile().GetRecordLength() : 0;
}

// ---- Field values -----------------------------------------------------------

void TDataCursor::RaiseShortRecord() const { Raise(TOLVAN_INVALIDBLOBLEN); }

bool TDataCursor::FieldDataAnyCase(int32_t field, std::span<const uint8_t> record,
                                   std::span<uint8_t> value) const {
  const TErrorTableScope names = TableErrorScope();
  // The length is checked before the field number, so a short buffer is reported first when both
  // are wrong. The header size counts as well, because a system field is read from the header with
  // no further check of its slot.
  if (record.size() < std::max<size_t>(RecordLength_, RecordHeaderSize)) {
    Raise(TOLVAN_INVALIDBLOBLEN);
  }
  const TFieldDescriptor& desc = GetFieldDesc(field);
  bool isNull = false;
  const uint8_t* bytes = SlotBytes(desc, record.data(), record.size(), isNull);
  // An empty value span asks only whether the field is NULL. Otherwise the smaller size wins: a
  // 4-byte value read into 2 bytes gives its first 2, and read into 6 leaves the last 2 untouched.
  // The bytes of a NULL field are copied too.
  if (!value.empty()) CopyValueBytes(value.data(), bytes, std::min(ValueSize(desc), value.size()));
  return isNull;
}

bool TDataCursor::GetTableFieldData(int32_t field, std::span<const uint8_t> record,
                                    std::span<uint8_t> value) const {
  const TFieldDescriptor* desc = GetTableFieldDesc(field);
  if (!desc) Raise(TOLVAN_OUTOFRANGE, std::to_string(field));
  // System fields go to GetFieldData, because the code below takes the byte before the value for a
  // NULL byte, and in the header that byte belongs to something else.
  if (field == RecordIDFieldNo || field == RecordHashFieldNo) {
    return GetFieldData(field, record, value);
  }
  CheckRecord(record);
  const uint8_t* bytes = FieldValue(*desc, record.data(), record.size());
  if (!value.empty()) std::memcpy(value.data(), bytes, std::min(ValueSize(*desc), value.size()));
  return bytes[-1] == 0;
}

void TDataCursor::SetFieldData(int32_t field, std::span<uint8_t> record, const uint8_t* value,
                               size_t size, bool allowComputed) {
  SetFieldValue(GetCursorField(field).Desc, record, value, size, allowComputed);
}

void TDataCursor::SetTableFieldData(int32_t field, std::span<uint8_t> record, const uint8_t* value,
                                    size_t size, bool allowComputed) {
  const TFieldDescriptor* desc = GetTableFieldDesc(field);
  if (!desc) Raise(TOLVAN_OUTOFRANGE, std::to_string(field));
  SetFieldValue(*desc, record, value, size, allowComputed);
}

// Every write of a field value ends up here. The type picks the storing rule, and after a stored
// field has been written the computed fields are worked out again from the same record.
void TDataCursor::SetFieldValue(const TFieldDescriptor& desc, std::span<uint8_t> record,
                                const uint8_t* value, size_t size, bool allowComputed) {
  // Writes to system fields, and to computed fields without allowComputed, are dropped without an
  // error, so a caller that copies a whole row need not leave them out.
  if ((desc.Computed && !allowComputed) || IsSystemField(desc)) return;
  CheckRecord(record);
  uint8_t* data = record.data();
  const size_t length = record.size();
  // A null pointer means NULL for every type. For a BLOB, PutInOpenBlobSlot is asked first, and
  // the slot is cleared here only when it declines.
  if (!value) {
    if (desc.FieldType != fldBLOB || !PutInOpenBlobSlot(desc, record, 0)) {
      // Only the value bytes: a BLOB slot keeps its stamp.
      uint8_t* bytes = const_cast<uint8_t*>(FieldValue(desc, data, length));
      std::memset(bytes, 0, ValueSize(desc));
      bytes[-1] = 0;
    }
  } else if (desc.FieldType == fldSTRING) {
    PutStringValue(desc, data, length, std::string_view(reinterpret_cast<const char*>(value), size),
                   LocaleID_);
  } else if (desc.FieldType == fldBLOB) {
    // A BLOB value is a signed 32-bit little-endian number, and missing bytes count as zero. The
    // bytes FF FF FF FF give -1, which is a buffer handle, while 05 00 00 00 gives block 5.
    uint8_t four[4] = {};
    std::memcpy(four, value, std::min<size_t>(size, 4));
    const int32_t slot = static_cast<int32_t>(GetLE32(four));
    if (!PutInOpenBlobSlot(desc, record, slot)) {
      // A block number other than 0 means a value is present and 0 means NULL. For a handle the
      // size of the open buffer decides, so an open but empty BLOB is stored as NULL.
      bool notNull = slot != 0;
      // A negative value names an open buffer of this cursor; anything else
      // negative must never reach a record that could be written.
      if (slot < 0) notNull = ResolveBlobHandle(slot).Size() != 0;
      PutBlobSlot(desc, record, slot, notNull);
    }
  } else if (desc.FieldType == fldBOOLEAN) {
    bool truth = false;
    // Only the first two bytes count, and any bit set in them means true: {7, 0} is true, while
    // {0, 0} and an empty input are false.
    for (size_t i = 0; i < std::min<size_t>(size, 2); ++i) truth = truth || value[i] != 0;
    PutBooleanValue(desc, data, length, truth);
  } else if (desc.PhysicalSize <= BCD_SIZE) {
    // Numbers, dates and packed decimals: no heap buffer per value.
    uint8_t bytes[BCD_SIZE] = {};
    // The array starts as zeros, so a short input is filled up: {9} for a 4-byte number is stored
    // as 9, 0, 0, 0. A longer input is cut at PhysicalSize.
    std::memcpy(bytes, value, std::min<size_t>(size, desc.PhysicalSize));
    PutRawValue(desc, data, length, bytes);
  } else {
    std::vector<uint8_t> bytes(desc.PhysicalSize, 0);
    std::memcpy(bytes.data(), value, std::min<size_t>(size, bytes.size()));
    PutRawValue(desc, data, length, bytes.data());
  }
  // A write to a computed field must not start another round: CalcComputedFields stores its
  // results through this method and would call itself without end.
  if (!desc.Computed) CalcComputedFields(record);
}

void TDataCursor::SetFieldText(int32_t field, std::span<uint8_t> record, const std::string& text,
                               bool allowComputed) {
  // The text goes in as raw bytes without its terminator and is not converted: "1" written to an
  // integer field stores the byte 0x31 and not the number 1.
  SetFieldData(field, record, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
               allowComputed);
}

std::string TDataCursor::GetFieldText(int32_t field, std::span<const uint8_t> record) const {
  const TFieldDescriptor& desc = GetFieldDesc(field);
  // One byte more than the value holds, so a zero always follows it and the string built from the
  // pointer ends inside the vector. The text stops at the first zero byte, and a NULL field gives
  // an empty string.
  std::vector<uint8_t> value(ValueSize(desc) + 1, 0);
  if (GetFieldData(field, record, value)) return {};
  return std::string(reinterpret_cast<const char*>(value.data()));
}

// ---- Computed fields --------------------------------------------------------

namespace {

// Loads a BLOB field's contents from the record into the column node: a
// memo's text with its terminating zero (never NULL), other BLOBs as they
// are.
bool LoadBlobOperand(TDataCursor& cursor, const TFieldDescriptor& desc,
                     std::span<uint8_t> record, TExpToken& column) {
  const int32_t field = column.FieldNo;
  bool isNull = false;
  SlotBytes(desc, record.data(), record.size(), isNull);
  column.IsNull = isNull;
  std::vector<uint8_t> contents;
  if (!isNull) {
    // OpenBlob returns the size of the contents. Both ways out give this open back, so a BLOB the
    // caller already has open keeps the number of opens it had.
    const int32_t size = cursor.OpenBlob(field, record, false, BlobRead);
    try {
      contents.resize(static_cast<size_t>(size));
      cursor.GetBlob(field, record, false, 0, size, contents.data());
    } catch (...) {
      cursor.FreeBlob(field, record, false);
      throw;
    }
    cursor.FreeBlob(field, record, false);
  }
  // A NULL memo becomes an empty text of one zero byte, so joining it to another string gives that
  // string and not NULL. A memo "abc" has 4 bytes here.
  if (desc.SubType == fldstMEMO) {
    column.IsNull = false;
    contents.push_back(0);
  }
  // The size has to be set before the copy, since it makes the room behind Value(). It is at least
  // 1 even when there are no contents.
  column.SetDataSize(static_cast<int32_t>(std::max<size_t>(contents.size(), 1)));
  if (!contents.empty()) std::memcpy(column.Value(), contents.data(), contents.size());
  return true;
}

// Loads the named field's value from the record into the column node.
bool LoadColumn(void* owner, const void* record, TExpToken& column) {
  auto& cursor = *static_cast<TDataCursor*>(owner);
  // The owner is the cursor that CalcComputedFields passed to the evaluator. The record loses its
  // const because opening a BLOB takes a writable record.
  return cursor.LoadComputedOperand(static_cast<uint8_t*>(const_cast<void*>(record)), column);
}

}  // namespace

bool TDataCursor::LoadComputedOperand(uint8_t* recordData, TExpToken& column) {
  // While one operand is being loaded, a second load is refused and CalcComputedFields returns at
  // once, so work done during the load, such as opening a BLOB, can't start the evaluation again.
  if (ComputingNow_) return false;
  ComputingNow_ = true;
  // The destructor clears the flag on every way out, exceptions included. A flag left set would
  // stop the computed fields from ever being worked out again.
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{ComputingNow_};
  // The evaluator hands over a bare pointer, so the length is taken on trust from RecordLength_.
  // CalcComputedFields has checked its buffer before it starts the evaluation.
  std::span<uint8_t> record(recordData, RecordLength_);
  const TFieldDescriptor& desc = GetFieldDesc(column.FieldNo);
  CheckRecord(record);
  if (desc.FieldType == fldBLOB) return LoadBlobOperand(*this, desc, record, column);
  // A value of fixed size (a system field's too): its bytes, the rest of
  // the operand zeros; a string's size counts up to its terminator.
  bool isNull = false;
  const uint8_t* bytes = SlotBytes(desc, record.data(), record.size(), isNull);
  column.IsNull = isNull;
  const size_t size = desc.PhysicalSize;
  column.SetDataSize(static_cast<int32_t>(std::max<size_t>(size, 1)));
  // The capacity is asked after the size has been set, as it may depend on it. Everything past the
  // copied bytes is zeroed, since the node is used for record after record and may hold an earlier
  // value.
  const auto capacity = static_cast<size_t>(column.ValueCapacity());
  const size_t copied = std::min(size, capacity);
  std::memcpy(column.Value(), bytes, copied);
  std::memset(column.Value() + copied, 0, capacity - copied);
  if (desc.FieldType == fldSTRING) {
    // A string slot of 11 bytes holding "ab" gives strnlen 2 and a data size of 3, the terminator
    // included. The bound keeps the search inside the slot when it has no zero.
    column.SetDataSize(
        static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(column.Value()), size) + 1));
  }
  return true;
}

// Works out each field that has an expression and stores the result back in the same record.
// Expressions from CompileFieldExpression read stored fields only, so the order of the computed
// fields doesn't matter.
void TDataCursor::CalcComputedFields(std::span<uint8_t> record) {
  if (!HasComputed_ || ComputingNow_) return;
  CheckRecord(record);
  for (TCursorField& field : Fields_) {
    if (!field.Expression) continue;
    TExpToken& root = *field.Expression;
    // The result is left in the root node of the field's own tree, so the tree is changed by each
    // evaluation and two threads must not evaluate it at once.
    EvaluateExpression(root, record.data(), this, LocaleID_, LoadColumn);
    if (root.IsNull) {
      SetFieldValue(field.Desc, record, nullptr, 0, true);
    } else {
      // The whole capacity is passed and not the length of the result. SetFieldValue cuts it to
      // the field, and a string ends at its zero byte.
      const auto size = static_cast<size_t>(std::max(0, root.ValueCapacity()));
      SetFieldValue(field.Desc, record, root.Value(), size, true);
    }
  }
}

// Parses the text and binds its names to the fields the cursor has now, so the field list must be
// set before the call. Computed fields are not offered to it, which rules out expressions that
// depend on each other.
TExpTree TDataCursor::CompileFieldExpression(const std::string& text) {
  TExpressionParser parser;
  parser.SetSource(text);
  TExpTree tree = parser.ParseWholeExpression(0);
  TExpressionVerifier verifier;
  verifier.SetColumnResolver(
      [this](TExpToken& column) { return ResolveFieldColumn(column, true); });
  verifier.Verify(*tree, false, false);
  return tree;
}

bool TDataCursor::ResolveFieldColumn(TExpToken& column, bool storedOnly) {
  for (size_t i = 0; i < Fields_.size(); ++i) {
    const TFieldDescriptor& desc = Fields_[i].Desc;
    if ((storedOnly && desc.Computed) || !AnsiSameText(desc.Name, column.Name)) continue;
    // The column keeps the field's place and not its name. A tree compiled before the field list
    // is put in another order still carries the old places.
    column.FieldNo = static_cast<uint16_t>(i + 1);
    column.DataType = desc.FieldType;
    column.SubType = desc.SubType;
    // A BLOB has no fixed size; LoadBlobOperand sets the real one for each record.
    column.Size = desc.FieldType == fldBLOB ? 0 : desc.PhysicalSize;
    column.Scale = desc.Decimals;
    column.SourceLink = this;
    return true;
  }
  return false;
}

// ---- Record buffer header ---------------------------------------------------

uint8_t TDataCursor::GetBufferStatus(std::span<const uint8_t> record) const {
  // The header methods check the buffer first, because the helpers behind them get a bare pointer
  // and can't tell where the record ends.
  CheckRecord(record);
  return GetRecordStatus(record.data());
}
void TDataCursor::SetBufferStatus(std::span<uint8_t> record, uint8_t status) const {
  CheckRecord(record);
  SetRecordStatus(record.data(), status);
}
uint32_t TDataCursor::GetBufferRecordNumber(std::span<const uint8_t> record) const {
  CheckRecord(record);
  return GetLE32(record.data() + kRecordLinkOffset);
}
void TDataCursor::SetBufferRecordNumber(std::span<uint8_t> record, uint32_t number) const {
  CheckRecord(record);
  PutLE32(record.data() + kRecordLinkOffset, number);
}
uint32_t TDataCursor::GetBufferRecordID(std::span<const uint8_t> record) const {
  CheckRecord(record);
  return GetRecordID(record.data());
}
void TDataCursor::SetBufferRecordID(std::span<uint8_t> record, uint32_t id) const {
  CheckRecord(record);
  SetRecordID(record.data(), id);
}
TDigest TDataCursor::GetBufferRecordHash(std::span<const uint8_t> record) const {
  CheckRecord(record);
  return GetRecordHash(record.data());
}
void TDataCursor::SetBufferRecordHash(std::span<uint8_t> record, const TDigest& hash) const {
  CheckRecord(record);
  SetRecordHash(record.data(), hash);
}

uint32_t TDataCursor::GetBlobStamp(int32_t field, std::span<const uint8_t> record,
                                   bool byTable) const {
  CheckRecord(record);
  const TFieldDescriptor& desc = BlobFieldDesc(field, byTable);
  // The stamp takes bytes 4 to 7 of the value, after the 4 bytes of block number or handle. It can
  // be read for a NULL BLOB too, as the NULL byte is not looked at.
  return GetLE32(FieldValue(desc, record.data(), record.size()) + 4);
}

void TDataCursor::SetBlobStamp(int32_t field, std::span<uint8_t> record, uint32_t stamp,
                               bool byTable) const {
  CheckRecord(record);
  const TFieldDescriptor& desc = BlobFieldDesc(field, byTable);
  PutLE32(const_cast<uint8_t*>(FieldValue(desc, record.data(), record.size())) + 4, stamp);
}

void TDataCursor::ClearRecord(std::span<uint8_t> record) const {
  CheckRecord(record);
  // Zero bytes mean NULL in every slot, so this empties all fields at once, along with the header
  // and the BLOB stamps. Bytes of a longer buffer past RecordLength_ are left alone.
  std::memset(record.data(), 0, RecordLength_);
}

// ---- Counters -----------------------------------------------------------------

uint32_t TDataCursor::GetNextRecordIDValue() const {
  // Shows the next ID without taking it: after a last ID of 41 it gives 42, and gives 42 again
  // until NewRecordIDValue is called. Without a table it answers 0.
  return Table_ ? Table_->DataFile().GetLastRecordID() + 1 : 0;
}
void TDataCursor::SetNextRecordIDValue(uint32_t value) {
  // The table keeps the last ID used and not the next one, so 100 is stored as 99.
  if (Table_) Table_->DataFile().SetLastRecordID(value - 1);
}
uint32_t TDataCursor::NewRecordIDValue() {
  // Taking a number raises an error without a table, where the plain getters and setters answer 0
  // or do nothing: a made-up number could end up in a record.
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  return Table_->DataFile().NewRecordID();
}
void TDataCursor::SetLastAutoIncValue(uint32_t value) {
  if (Table_) Table_->DataFile().SetLastAutoInc(value);
}
uint32_t TDataCursor::NextBlobStamp() {
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  return Table_->DataFile().NewBlobStamp();
}

// ---- Cached blocks --------------------------------------------------------------


bool TDataCursor::AllocRecord(TRecord*& buffer) {
  return Table_->DataFile().AllocRecord(this, buffer);
}

void TDataCursor::FreeRecord(TRecord& buffer) {
  // With ChangeTracking the record is only marked as deleted and is not handed to the data file to
  // be freed.
  if (ChangeTracking) {
    buffer.SetStatus(RECORD_DELETED);
    return;
  }
  Table_->DataFile().FreeRecord(buffer);
}

bool TDataCursor::ReadIndexPage(uint8_t slot, uint32_t page, TPage*& buffer) {
  return Table_->GetIndexPage(this, slot, page, buffer);
}
void TDataCursor::ReleaseIndexPage(TPage* page) { Table_->ReleaseIndexPage(page); }

// True with a page means the caller holds it and must release it, true with nullptr means the
// index is empty, and false means the page could not be read.
bool TDataCursor::ReadRootPage(uint8_t slot, TPage*& page) {
  page = nullptr;
  const uint32_t root = GetRootPageNumber(slot);
  if (root == 0) return true;
  if (!ReadIndexPage(slot, root, page)) return false;
  // A root is a leaf (kind 0) or a branch (kind 3) and always holds a key.
  if ((page->GetPageKind() != 0 && page->GetPageKind() != 3) || page->GetKeyCount() == 0) {
    // The page has to be released before Raise, because the exception leaves the caller without a
    // pointer to release it by.
    ReleaseIndexPage(page);
    page = nullptr;
    Raise(TOLVAN_INDEXCORRUPT);
  }
  return true;
}

bool TDataCursor::AllocIndexPage(uint8_t slot, TPage*& page) {
  return Table_->IndexFile()->AllocPage(this, slot, page);
}
void TDataCursor::FreeIndexPage(TPage& page) { Table_->IndexFile()->FreePage(page); }
uint32_t TDataCursor::GetRootPageNumber(uint8_t slot) const {
  // A slot out of range reads as 0, the same as an index without a root, while setting a root for
  // such a slot raises an error.
  if (slot >= IndexSlotCount) return 0;
  return Table_->IndexFile()->GetRootPage(slot);
}
void TDataCursor::SetRootPageNumber(uint8_t slot, uint32_t page) {
  if (slot >= IndexSlotCount) Raise(TOLVAN_INDEXCORRUPT);
  Table_->IndexFile()->SetRootPage(slot, page);
}

bool TDataCursor::GetBlobBlock(uint32_t block, bool readAhead, TBlock*& buffer) {
  return Table_->GetBlobBlock(this, block, readAhead, buffer);
}
void TDataCursor::ReleaseBlobBlock(TBlock* block) { Table_->ReleaseBlobBlock(block); }
bool TDataCursor::AllocBlobBlock(TBlock*& block) {
  // A table may have no BLOB file, and a request to allocate or free a block in one is then
  // treated as damage.
  if (!Table_->BlobFile()) Raise(TOLVAN_MEMOCORRUPT);
  return Table_->BlobFile()->AllocBlock(this, block);
}
void TDataCursor::FreeBlobBlock(TBlock& block) {
  if (!Table_->BlobFile()) Raise(TOLVAN_MEMOCORRUPT);
  Table_->BlobFile()->FreeBlock(block);
}
void TDataCursor::DiscardBuffers() {
  if (Table_) Table_->DiscardBuffers(false, true, true);
}

// ---- Page path --------------------------------------------------------------------

uint32_t TDataCursor::GetPathPage(uint8_t level) const {
  // Levels count from 1, so level 1 is the first page pushed. The check is against the size of the
  // stack and not its present depth: a level above the depth gives whatever was last left there.
  if (level < 1 || level > MaxPathDepth) Raise(TOLVAN_INDEXCORRUPT);
  return PathPages_[level - 1];
}
void TDataCursor::SetPathPage(uint8_t level, uint32_t page) {
  if (level < 1 || level > MaxPathDepth) Raise(TOLVAN_INDEXCORRUPT);
  PathPages_[level - 1] = page;
}
// Clears the page numbers only; the depth and the slots stay.
void TDataCursor::ClearPathPages() { PathPages_.fill(0); }
uint32_t TDataCursor::GetPathSlot(uint8_t level) const {
  if (level < 1 || level > MaxPathDepth) Raise(TOLVAN_INDEXCORRUPT);
  return PathSlots_[level - 1];
}
void TDataCursor::SetPathSlot(uint8_t level, uint32_t slot) {
  if (level < 1 || level > MaxPathDepth) Raise(TOLVAN_INDEXCORRUPT);
  PathSlots_[level - 1] = slot;
}
void TDataCursor::ClearPathSlots() {
  PathSlots_.fill(0);
  // The depth goes back to 0 with the slots, while the page numbers stay readable through
  // GetPathPage until they are overwritten or cleared.
  PathDepth_ = 0;
}
void TDataCursor::PushPath(uint32_t page, uint32_t slot) {
  // A tree deeper than the stack is a damaged index.
  if (PathDepth_ >= MaxPathDepth) Raise(TOLVAN_INDEXCORRUPT);
  // PathDepth_ is the index of the next free entry: the first push fills entry 0, which is then
  // read as level 1.
  PathPages_[PathDepth_] = page;
  PathSlots_[PathDepth_] = slot;
  ++PathDepth_;
}
void TDataCursor::PopPath() {
  // Popping an empty path does nothing. The popped entry isn't erased; the next push overwrites
  // it.
  if (PathDepth_ > 0) --PathDepth_;
}

// ---- Values of open and closed tables -------------------------------------------

namespace {

uint32_t HeaderU32(const std::array<uint8_t, TableHeaderSize>& header, size_t at) {
  return GetLE32(header.data() + at);
}

}  // namespace

// Like the getters after it, this asks the data file when the table is open and otherwise reads
// the header of the closed table, without opening the cursor. The number given to HeaderU32 is the
// byte offset of the value in that header.
uint32_t TDataCursor::GetBlobBlockSize() {
  if (Table_) return Table_->DataFile().GetBlobBlockSize();
  std::array<uint8_t, TableHeaderSize> header{};
  LoadHeaderOfClosedTable(header);
  return HeaderU32(header, 51);
}
uint32_t TDataCursor::GetBlobBlockDataSize() {
  const uint32_t size = GetBlobBlockSize();
  // A size no larger than the block header gives 0; the unsigned subtraction would otherwise wrap
  // to a huge number. A block of 1024 with a header of 18 leaves 1006.
  return size > BlobBlockHeaderSize ? size - BlobBlockHeaderSize : 0;
}
uint32_t TDataCursor::GetIndexPageSize() {
  if (Table_) return Table_->DataFile().GetIndexPageSize();
  std::array<uint8_t, TableHeaderSize> header{};
  LoadHeaderOfClosedTable(header);
  return HeaderU32(header, 59);
}
uint32_t TDataCursor::GetUsablePageSize() {
  const uint32_t size = GetIndexPageSize();
  // The same guard against wrapping: a page of 4096 bytes leaves 4083, and one of 13 bytes or
  // fewer leaves 0.
  return size > 13 ? size - 13 : 0;
}
uint32_t TDataCursor::GetLocaleID() {
  if (Table_) return Table_->DataFile().GetLocaleID();
  std::array<uint8_t, TableHeaderSize> header{};
  LoadHeaderOfClosedTable(header);
  return HeaderU32(header, 189);
}
uint16_t TDataCursor::GetUserMajorVersion() {
  if (Table_) return Table_->DataFile().GetUserMajorVersion();
  std::array<uint8_t, TableHeaderSize> header{};
  LoadHeaderOfClosedTable(header);
  // The versions are 16-bit values: the major one takes bytes 193 and 194, the minor one the two
  // after them.
  return GetLE16(header.data() + 193);
}
uint16_t TDataCursor::GetUserMinorVersion() {
  if (Table_) return Table_->DataFile().GetUserMinorVersion();
  std::array<uint8_t, TableHeaderSize> header{};
  LoadHeaderOfClosedTable(header);
  return GetLE16(header.data() + 195);
}
std::string TDataCursor::GetTableVersion() {
  uint8_t version = 0;
  if (Table_) {
    version = Table_->DataFile().GetVersion();
  } else {
    // The file's own version: the header of an old table is read mapped.
    std::array<uint8_t, TableHeaderSize> header{};
    if (IsRemote()) {
      LoadHeaderOfClosedTable(header);
      version = header[8];  // the file version byte
    } else {
      // For a local table the version comes from the result of the read and not from the header
      // bytes, as the remote branch takes it.
      version = ReadClosedDataHeader(Database(), TableName_, GetDisplayName(), header).Version;
    }
  }
  return TDataEngine::GetTableVersionText(version);
}
uint32_t TDataCursor::GetLastAutoIncValue() {
  if (Table_) return Table_->DataFile().GetLastAutoInc();
  std::array<uint8_t, TableHeaderSize> header{};
  LoadHeaderOfClosedTable(header);
  return HeaderU32(header, 37);
}
int64_t TDataCursor::GetTableSize() {
  // The remote case comes first, so the size is asked for there whether or not Table_ is set. A
  // closed local table gives 0.
  if (IsRemote()) return RemoteTableSize();
  if (!Table_) return 0;
  return Table_->GetDataFileSize() + Table_->GetIndexFileSize() + Table_->GetBlobFileSize();
}

}  // namespace tolvan
