// Fields of TDataSet: making and binding them, field data in native and value
// form, calculated and lookup fields, and the searching base versions.
#include <cmath>
#include <cstring>
#include <span>

#include "engine/base/dateutils.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/numberutils.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fieldclasses.h"
#include "engine/datasets/stringlist.h"
#include "engine/datasets/valuebuffer.h"

namespace tolvan {

namespace {

// A packed decimal's native form (34 bytes) and every smaller one.
constexpr size_t kConvertedValueBytes = 40;

// Splits a semicolon list, trimming blanks and skipping empty names: "A; B;;C" gives A, B and C.
// The results are views into the argument, so its text must outlive them.
std::vector<std::string_view> SplitNames(std::string_view names) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view name = names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) out.push_back(name);
    start = end + 1;
  }
  return out;
}

// Whether a field's value matches a search value.
bool FieldMatches(const TField* field, const TVariant& value, TLocateOptions options) {
  // A clear search value matches only a NULL field, and a NULL field matches nothing else.
  // Handling both here keeps NULL out of the comparisons below, where a string field could pass
  // for an empty text.
  if (value.IsClear()) return field->IsNull();
  if (field->IsNull()) return false;
  switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftMemo: {
      std::string have = field->AsString();
      const std::string want = value.AsString();
      // For a partial key the field's text is cut to the length of the search text: "Smithson"
      // sought by "Smith" is compared as "Smith". A shorter field text stays whole and so fails to
      // match. The length counts bytes, not characters.
      if ((options & loPartialKey) != 0 && have.size() > want.size()) have.resize(want.size());
      return (options & loCaseInsensitive) != 0 ? AnsiSameText(have, want) : have == want;
    }
    default: return field->Value() == value;
  }
}

}  // namespace

// Maps a field type to its class. TStringField serves two types and is therefore told which one it
// stands for. A type without a case raises an error, so the caller never gets a null pointer.
TField* TDataSet::MakeField(TFieldType type, TComponent* owner) {
  switch (type) {
    case ftString:
    case ftFixedChar: return new TStringField(owner, type);
    case ftGuid: return new TGuidField(owner);
    case ftWideString: return new TWideStringField(owner);
    case ftSmallint: return new TSmallintField(owner);
    case ftInteger: return new TIntegerField(owner);
    case ftWord: return new TWordField(owner);
    case ftAutoInc: return new TAutoIncField(owner);
    case ftLargeint: return new TLargeintField(owner);
    case ftBoolean: return new TBooleanField(owner);
    case ftFloat: return new TFloatField(owner);
    case ftCurrency: return new TCurrencyField(owner);
    case ftBCD: return new TBCDField(owner);
    case ftDate: return new TDateField(owner);
    case ftTime: return new TTimeField(owner);
    case ftDateTime: return new TDateTimeField(owner);
    case ftBytes: return new TBytesField(owner);
    case ftVarBytes: return new TVarBytesField(owner);
    case ftBlob: return new TBlobField(owner);
    case ftMemo: return new TMemoField(owner);
    case ftGraphic: return new TGraphicField(owner);
    default: DatabaseErrorFmt(dbmsg::FieldTypeNotSupported, {FieldTypeName(type)}, this);
  }
}

void TDataSet::CreateFields() {
  for (int i = 0; i < FieldDefs_.Count(); ++i) {
    TFieldDef* def = FieldDefs_.Items(i);
    // Definitions of unknown type and hidden columns get no field, so the field list can be
    // shorter than FieldDefs_ and the two must not be matched by index.
    if (def->DataType() == ftUnknown || (def->Attributes() & faHiddenCol) != 0) continue;
    def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  // Fields that were not made by default outlive the closing of the dataset and are left alone.
  if (!DefaultFields_) return;
  while (Fields_.Count() > 0) {
    TField* field = Fields_[Fields_.Count() - 1];
    Fields_.Remove(field);
    // Taken out of the list and detached before the delete, so the field no longer points to this
    // dataset while its destructor runs.
    field->DataSet_ = nullptr;
    delete field;  // a default field belongs to the open dataset
  }
}

// Ties each field to its definition, or to a slot in the calculated area. Both totals restart at
// zero, so binding again does not add to the old layout, and unbinding leaves an empty area.
void TDataSet::BindFields(bool binding) {
  CalcFieldsSize_ = 0;
  HasLookupFields_ = false;
  for (TField* field : Fields_) {
    if (binding) {
      if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
        field->FieldNo_ = -1;
        field->Offset_ = CalcFieldsSize_;
        // Each slot is one flag byte followed by the data. Two calculated fields of 4 and 8 bytes
        // get offsets 0 and 5, and the area becomes 14 bytes long. ReadCalcFieldData and
        // WriteCalcFieldData depend on this layout.
        CalcFieldsSize_ += field->DataSize() + 1;
        HasLookupFields_ = HasLookupFields_ || field->FieldKind() == fkLookup;
      } else {
        const auto* def = static_cast<TFieldDef*>(
            static_cast<TDefCollection&>(FieldDefs_).Find(field->FieldName()));
        if (def == nullptr) DatabaseErrorFmt(dbmsg::FieldNotFound, {field->FieldName()}, this);
        // The types must agree, because field data is copied and converted by the field's own
        // type. The one exception is a string field over a fixed-length character column.
        if (def->DataType() != field->DataType() &&
            !(field->DataType() == ftString && def->DataType() == ftFixedChar))
          DatabaseErrorFmt("Type mismatch for field '%s', expecting: %s actual: %s",
                           {field->DisplayName(), FieldTypeName(field->DataType()),
                            FieldTypeName(def->DataType())},
                           this);
        field->FieldNo_ = def->FieldNo();
        // A size already set on a field that was not made by default is kept; default fields take
        // the definition's size each time.
        if (field->Size_ == 0 || DefaultFields_) field->Size_ = def->Size();
      }
    }
    field->Bind(binding);
  }
}

// Fills the calculated part of the given record. While the state is dsCalcFields, StateBuffer
// returns CalcBuffer_, which directs field access to this record instead of the active one. Under
// dsInternalCalc only the buffer pointer is set and nothing is computed.
void TDataSet::CalculateFields(TRecordBuffer buffer) {
  CalcBuffer_ = buffer;
  if (State_ == dsInternalCalc) return;
  const TSavedState saved = SetTempState(dsCalcFields);
  try {
    ClearCalcFields(CalcBuffer_);
    // Lookup values come before DoOnCalcFields, so its handlers can build on them.
    if (HasLookupFields_)
      for (TField* field : Fields_)
        if (field->FieldKind() == fkLookup) field->CalcLookupValue();
    DoOnCalcFields();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

void TDataSet::UpdateCalcFields() {
  // GetCalcFields computes nothing for a dataset without calculated fields.
  if (CalcFieldsSize_ == 0 && !OnCalcFields) return;
  if (State_ == dsSetKey || !AutoCalcFields_ || ActiveBuffer() == nullptr) return;
  if (State_ == dsEdit || State_ == dsInsert) GetCalcFields(ActiveBuffer());
}

// Chooses the record that field access works on in the current state. Null means there is no
// record to use, as when browsing an empty dataset. GetStateFieldValue and SetStateFieldValue rely
// on this choice by switching the state for a moment.
TRecordBuffer TDataSet::StateBuffer() {
  switch (State_) {
    case dsCalcFields: return CalcBuffer_;
    case dsOldValue: return OldValueBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsBrowse:
    case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    default: return nullptr;
  }
}

bool TDataSet::ReadCalcFieldData(const uint8_t* calcArea, const TField* field, void* buffer) {
  const uint8_t* slot = calcArea + field->Offset();
  // A zero flag byte means NULL, and the caller's buffer is then left untouched. A null buffer
  // turns the call into a plain NULL test.
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void TDataSet::WriteCalcFieldData(uint8_t* calcArea, const TField* field, const void* buffer) {
  uint8_t* slot = calcArea + field->Offset();
  // A null buffer stores NULL. The data bytes are zeroed as well, so no part of the former value
  // stays in the record.
  slot[0] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr)
    std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  else
    std::memset(slot + 1, 0, static_cast<size_t>(field->DataSize()));
}

bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  // Without a buffer only the NULL test remains, which needs no conversion.
  if (nativeFormat || buffer == nullptr) return GetFieldData(field, buffer);
  // At least one byte, so the scratch buffer below is not empty even for a field that reports size
  // 0.
  const auto size = static_cast<size_t>(std::max(field->DataSize(), 1));
  // The whole value where it lies converts from there.
  bool notNull = false;
  // The shortcut holds only if the span covers exactly the field's size; otherwise the value is
  // copied to the scratch buffer first.
  if (const std::span<const uint8_t> value = FieldDataInPlace(field, notNull);
      value.data() != nullptr && value.size() == size) {
    if (!notNull) return false;
    DataConvert(field, value.data(), buffer, false);
    return true;
  }
  // Converted values (dates, times, packed decimals) are small.
  TValueScratch<kConvertedValueBytes> native(size);
  if (!GetFieldData(field, native.Data())) return false;
  DataConvert(field, native.Data(), buffer, false);
  return true;
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  // A lookup field takes its value only from its calculation: written while
  // editing, the value would show until the next recalculation and never
  // reach the key fields it is looked up by.
  if (field->FieldKind() == fkLookup &&
      (State_ == dsEdit || State_ == dsInsert || State_ == dsNewValue))
    DatabaseErrorFmt(dbmsg::FieldReadOnly, {field->DisplayName()}, this);
  // A null buffer sets the field to NULL and goes straight on, since DataConvert would read from
  // it.
  if (nativeFormat || buffer == nullptr) return SetFieldData(field, buffer);
  TValueScratch<kConvertedValueBytes> native(static_cast<size_t>(std::max(field->DataSize(), 1)));
  DataConvert(field, buffer, native.Data(), true);
  SetFieldData(field, native.Data());
}

// Converts between the stored form and the form that fields work with. Dates and times are a
// double in days for the field; stored, a date is an int32 day number, a time an int32 of
// milliseconds, and a date-time a double of milliseconds. The copies use memcpy because the
// buffers need not be aligned.
void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  switch (field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
      if (toNative) {
        double dateTime = 0;
        std::memcpy(&dateTime, source, sizeof dateTime);
        const TTimeStamp stamp = DateTimeToTimeStamp(dateTime);
        if (field->DataType() == ftDateTime) {
          // Day 2 with a time of 1000 ms is stored as 2 * 86400000 + 1000 = 172801000.
          const double ms = static_cast<double>(stamp.Date) * MSECS_PER_DAY + stamp.Time;
          std::memcpy(dest, &ms, sizeof ms);
        } else {
          const int32_t v = field->DataType() == ftDate ? stamp.Date : stamp.Time;
          std::memcpy(dest, &v, sizeof v);
        }
      } else {
        TTimeStamp stamp;
        if (field->DataType() == ftDateTime) {
          double ms = 0;
          std::memcpy(&ms, source, sizeof ms);
          // The reverse split: 172801000 gives day 2 with 1000 ms left. Rounding down, not toward
          // zero, keeps the time of day from going negative.
          const double days = std::floor(ms / MSECS_PER_DAY);
          // Written as a negated range test so that NaN, which fails every comparison, is rejected
          // too. It must stand before the cast, since converting a double outside the int32 range
          // is undefined.
          if (!(days >= MinTimeStampDate - 1 && days <= MaxTimeStampDate))
            DatabaseError(dbmsg::InvalidVariantType, this);
          stamp.Date = static_cast<int32_t>(days);
          stamp.Time = static_cast<int32_t>(ms - days * MSECS_PER_DAY);
        } else {
          int32_t v = 0;
          std::memcpy(&v, source, sizeof v);
          if (field->DataType() == ftDate) {
            stamp.Date = v;
          } else {
            // A bare time borrows this day so that the subtraction of DATE_DELTA leaves only the
            // fraction: 21600000 ms becomes 0.25. It also keeps the time from being taken for the
            // empty day 0 below.
            stamp.Date = DATE_DELTA;
            stamp.Time = v;
          }
        }
        double dateTime = 0;
        // Day 0 (a NULL date's zeros) reads as date-time 0, not as an error.
        // TimeStampToDateTime adds a time of day 0 as a zero fraction, which
        // leaves the day count as it is: a date alone needs no division.
        if (stamp.Date != 0)
          dateTime = stamp.Time == 0 ? static_cast<double>(stamp.Date) - DATE_DELTA
                                     : TimeStampToDateTime(stamp);
        // Drops whole days from a time: 1.25 becomes 0.25.
        if (field->DataType() == ftTime) dateTime -= std::floor(dateTime);
        std::memcpy(dest, &dateTime, sizeof dateTime);
      }
      break;
    }
    case ftBCD: {
      // The field works with Currency while the record holds the packed decimal, so the
      // destination must have room for the full packed form here, and only for a Currency in the
      // other direction.
      if (toNative) {
        Currency value;
        std::memcpy(&value, source, sizeof value);
        // The whole packed form is written, so no stale digit survives.
        const TBcd bcd = CurrencyToBcd(std::clamp(field->Size(), 0, 32), value);
        std::memcpy(dest, bcd.data(), bcd.size());
      } else {
        const Currency value =
            BcdToCurrency(std::span<const uint8_t, 34>(static_cast<const uint8_t*>(source), 34));
        std::memcpy(dest, &value, sizeof value);
      }
      break;
    }
    // Other types look the same in both forms, so their bytes are copied unchanged.
    default: std::memcpy(dest, source, static_cast<size_t>(field->DataSize()));
  }
}

// The base version has no blob storage and raises an error for any field; the three blob helpers
// below depend on this method for their stream.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  DatabaseErrorFmt(dbmsg::NotABlobField, {field->DisplayName()}, this);
}

void TDataSet::WriteBlobValue(TBlobField& field, std::string_view bytes) {
  // The stream is a temporary, destroyed at the end of this statement, so whatever it does on
  // closing is done before the method returns.
  CreateBlobStream(&field, bmWrite)->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string TDataSet::ReadBlobValue(TBlobField& field) {
  return CreateBlobStream(&field, bmRead)->ReadWhole();
}

int64_t TDataSet::BlobValueSize(TBlobField& field) {
  return CreateBlobStream(&field, bmRead)->Size();
}

// Reads a field as it looks in another state, for example its old value, by switching the state
// around the call. The state is restored on both paths, because a leftover temporary state would
// send later field access to the wrong record.
TVariant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  const TSavedState saved = SetTempState(state);
  try {
    TVariant value = field->Value();
    RestoreState(saved);
    return value;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

// The writing counterpart of GetStateFieldValue, with the same guarantee that the former state
// returns even if SetValue throws.
void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) {
  const TSavedState saved = SetTempState(state);
  try {
    field->SetValue(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view fieldNames) const {
  std::vector<TField*> fields;
  for (std::string_view name : SplitNames(fieldNames)) fields.push_back(FieldByName(name));
  return fields;
}

void TDataSet::GetFieldNames(TStrings& list) const {
  list.BeginUpdate();
  list.Clear();
  for (const TField* field : Fields_) list.Add(field->FieldName());
  list.EndUpdate();
}

TVariant TDataSet::GetFieldValues(std::string_view fieldNames) const {
  const std::vector<TField*> fields = GetFieldList(fieldNames);
  // A single name gives the bare value; several give an array in the order of the names, and no
  // names give an empty array.
  if (fields.size() == 1) return fields[0]->Value();
  std::vector<TVariant> values;
  for (const TField* field : fields) values.push_back(field->Value());
  return TVariant(std::move(values));
}

// Searches record by record from the first one, so the cost grows with the size of the dataset.
// Pending edits are posted or cancelled before the cursor moves. On success the cursor stays on
// the match; otherwise it goes back to where it was.
bool TDataSet::Locate(std::string_view keyFields, const TVariant& keyValues,
                      TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.empty()) return false;
  const auto matches = [&] {
    for (size_t i = 0; i < fields.size(); ++i) {
      // A single field may be given its value bare; otherwise values pair with fields by position.
      // With two fields and the array {1}, the second field is compared with a default TVariant.
      const TVariant& want =
          fields.size() == 1 && !keyValues.IsArray()
              ? keyValues
              : (static_cast<int>(i) < keyValues.ArrayCount() ? keyValues.Elements()[i]
                                                              : TVariant());
      if (!FieldMatches(fields[i], want, options)) return false;
    }
    return true;
  };
  const TBookmark start = GetBookmark();
  bool found = false;
  DisableControls();
  try {
    for (First(); !Eof(); Next())
      if (matches()) {
        found = true;
        break;
      }
    // An empty bookmark means there was no record to return to.
    if (!found && !start.empty()) GotoBookmark(start);
  } catch (...) {
    // Both ways out must undo DisableControls, or the attached controls would stay frozen after a
    // failed search.
    EnableControls();
    throw;
  }
  EnableControls();
  SetFound(found);
  return found;
}

// Reads values from a matching record without leaving the cursor there: the start is bookmarked,
// Locate moves, the values are taken, and the cursor returns whether or not a match was found. The
// result stays Null without a match.
TVariant TDataSet::Lookup(std::string_view keyFields, const TVariant& keyValues,
                          std::string_view resultFields) {
  CheckActive();
  const TBookmark start = GetBookmark();
  TVariant result = TVariant::Null();
  // Encloses the disabling inside Locate, so controls do not show the matching record between the
  // search and the return.
  DisableControls();
  try {
    // With options 0, text must match in full and in case. The values have to be read before
    // GotoBookmark leaves the found record.
    if (Locate(keyFields, keyValues, 0)) result = GetFieldValues(resultFields);
    if (!start.empty()) GotoBookmark(start);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  return result;
}

}  // namespace tolvan
