// Join links answered through the joined table's index. A link whose
// condition holds an equality between a column that leads an index of the
// joined table and a value of the source table's row walks, for each source
// row, only the run of keys equal to that value: one search of the index
// for the run's first key, then steps while the keys stay in the run. No
// range is set on the cursor, so nothing is counted.
//
// The run is never narrower than the records the condition accepts: the
// condition itself is still tested on every record of the run, so inner
// and left outer rows stay exactly what the nested loop gives, unless the
// condition is that one equality of whole numbers, which the key decides
// alone. A run in a unique index of the key field alone ends after its one
// key without a step past it. Where the value cannot be written as a key of
// the column (a whole number out of the column's range), the whole table is
// tested.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/fieldtypes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlvalues.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/indexkey.h"
#include "engine/storage/keylayout.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

bool IsWholeNumber(uint8_t type) {
  return type == fldSMALLINT || type == fldWORD || type == fldINTEGER || type == fldLARGEINT;
}

// Types whose SQL equality is the equality of their keys: whole numbers of
// any width among themselves, else the same type. Floating values are left
// out (0 and -0 are equal but their keys are not).
bool KeyTypesFit(uint8_t column, uint8_t value) {
  if (IsWholeNumber(column) && IsWholeNumber(value)) return true;
  if (column != value) return false;
  return column == fldSTRING || column == fldDATE || column == fldTIME || column == fldTIMESTAMP ||
         column == fldBOOLEAN;
}

// Whether `node` can be worked out from the source table's row alone: its
// columns all belong to `source`; no sub-query, aggregate or text search.
bool ReadsOnlySource(const TExpToken& node, const TSourceTable* source) {
  switch (node.Kind) {
    case ekColumn: return node.SourceLink == source;
    case ekConstant: return true;
    case ekUnary:
    case ekBinary:
    case ekCompare:
    case ekFunction: break;
    default: return false;
  }
  if (node.Kind == ekFunction && (ContainsAggregateFunction(&node) || ContainsTextSearch(&node)))
    return false;
  for (const TExpToken* child : {node.Left.get(), node.Right.get()})
    if (child && !ReadsOnlySource(*child, source)) return false;
  for (const auto& argument : node.Args)
    if (argument && !ReadsOnlySource(*argument, source)) return false;
  return true;
}

// An equality that an index of the joined table answers.
struct TKeyTerm {
  const TExpToken* Node = nullptr;  // the equality itself
  const TExpToken* Column = nullptr;
  const TExpToken* Value = nullptr;
  uint8_t Slot = 0;
};

bool FindKeyTerm(const TExpToken& node, const TJoin& join, TKeyTerm& term) {
  if ((node.Kind != ekBinary && node.Kind != ekCompare) || node.Code != eoEqual || !node.Left ||
      !node.Right || node.PartialLength != 0)
    return false;
  TSourceTable* joined = join.JoinedTable;
  // A cursor reached through a server takes no ranges here.
  if (!joined || !joined->Cursor || joined->Cursor->IsRemote() || !join.SourceTable) return false;
  TDataCursor& cursor = *joined->Cursor;
  for (const auto& [column, value] : {std::pair{node.Left.get(), node.Right.get()},
                                      std::pair{node.Right.get(), node.Left.get()}}) {
    if (column->Kind != ekColumn || column->SourceLink != joined || column->FieldNo < 1 ||
        column->FieldNo > cursor.GetFieldCount())
      continue;
    const TFieldDescriptor& desc = cursor.GetFieldDesc(column->FieldNo);
    if (!KeyTypesFit(desc.FieldType, value->DataType)) continue;
    if (desc.FieldType == fldSTRING &&
        (desc.SubType == fldstWIDECHAR || value->SubType == fldstWIDECHAR ||
         cursor.GetLocaleID() != joined->Query->LocaleID))
      continue;
    if (!ReadsOnlySource(*value, join.SourceTable)) continue;
    // A comparison that ignores case needs an index that ignores it too;
    // any index serves one that does not (a case-blind range holds more).
    const int slot =
        cursor.FindIndexForField(column->FieldNo, node.CaseInsensitive, !node.CaseInsensitive);
    if (slot < 0) continue;
    term = {&node, column, value, static_cast<uint8_t>(slot)};
    return true;
  }
  return false;
}

// The level of the condition (AND rule over its AND operands); `first` is
// the first answerable equality met.
uint8_t ConditionLevel(const TExpToken& node, const TJoin& join, TKeyTerm& first) {
  TKeyTerm term;
  if (FindKeyTerm(node, join, term)) {
    if (!first.Column) first = term;
    return 2;
  }
  if (node.Kind == ekBinary && node.Code == eoAnd && node.Left && node.Right)
    return TDataCursor::CombineOptimizeLevels(ConditionLevel(*node.Left, join, first),
                                              ConditionLevel(*node.Right, join, first));
  return 0;
}

// Writes `value` into the record's key field; false when the column cannot
// hold it.
bool WriteKeyValue(TDataCursor& cursor, int32_t field, const TExpToken& value,
                   std::vector<uint8_t>& record) {
  if (value.IsNull) {
    cursor.SetFieldData(field, record, nullptr, 0);
    return true;
  }
  const uint8_t type = cursor.GetFieldDesc(field).FieldType;
  if (IsWholeNumber(type)) {
    const int64_t number = sqlvalues::IntegerOf(value.DataType, value.Value());
    uint8_t bytes[8] = {};
    switch (type) {
      case fldSMALLINT:
        if (number < std::numeric_limits<int16_t>::min() ||
            number > std::numeric_limits<int16_t>::max())
          return false;
        sqlvalues::Store(bytes, static_cast<int16_t>(number));
        break;
      case fldWORD:
        if (number < 0 || number > std::numeric_limits<uint16_t>::max()) return false;
        sqlvalues::Store(bytes, static_cast<uint16_t>(number));
        break;
      case fldINTEGER:
        if (number < std::numeric_limits<int32_t>::min() ||
            number > std::numeric_limits<int32_t>::max())
          return false;
        sqlvalues::Store(bytes, static_cast<int32_t>(number));
        break;
      default: sqlvalues::Store(bytes, number);
    }
    cursor.SetFieldData(field, record, bytes, sizeof bytes);
    return true;
  }
  if (type == fldSTRING) {
    const size_t capacity = static_cast<size_t>(std::max(value.ValueCapacity(), 0));
    const auto* text = value.Value();
    const size_t length = strnlen(reinterpret_cast<const char*>(text), capacity);
    std::vector<uint8_t> bytes(text, text + length);
    bytes.push_back(0);
    cursor.SetFieldData(field, record, bytes.data(), bytes.size());
    return true;
  }
  const size_t size = static_cast<size_t>(std::max(std::min(value.Size, value.ValueCapacity()), 0));
  cursor.SetFieldData(field, record, value.Value(), size);
  return true;
}

// The source table whose column `value` is, when that column's stored
// value is what WriteKeyValue would write into key field `field`: the same
// whole-number type and size.
const TSourceTable* StoredKeySource(const TExpToken& value, TDataCursor& cursor, int32_t field,
                                    const TFieldDescriptor*& sourceField) {
  const auto* source = static_cast<const TSourceTable*>(value.SourceLink);
  if (value.Kind != ekColumn || !source || !source->Cursor || value.FieldNo < 1 ||
      value.FieldNo > source->Cursor->GetFieldCount())
    return nullptr;
  const TFieldDescriptor& from = source->Cursor->GetFieldDesc(value.FieldNo);
  const TFieldDescriptor& to = cursor.GetFieldDesc(field);
  if (!IsWholeNumber(to.FieldType) || from.FieldType != to.FieldType ||
      value.DataType != to.FieldType || from.PhysicalSize != to.PhysicalSize || from.Computed)
    return nullptr;
  sourceField = &from;
  return source;
}

}  // namespace

uint8_t TJoin::GetKeyLevel() {
  TKeyTerm first;
  OptimizeLevel = Condition ? ConditionLevel(*Condition, *this, first) : 2;
  return OptimizeLevel;
}

void TJoin::ApplyFilter() {
  if (!KeyChecked) {
    KeyChecked = true;
    TKeyTerm term;
    OptimizeLevel = Condition ? ConditionLevel(*Condition, *this, term) : 2;
    // A range that something else set on the joined cursor stays: the
    // condition is then tested on every record it shows.
    const TBTreeNavigator* navigator =
        JoinedTable->Cursor ? JoinedTable->Cursor->Navigator() : nullptr;
    if (term.Column && navigator && navigator->RangeActive()) {
      term = {};
      OptimizeLevel = 0;
    }
    if (term.Column) {
      TDataCursor& cursor = *JoinedTable->Cursor;
      KeyTable = JoinedTable;
      KeyField = term.Column->FieldNo;
      KeySlot = term.Slot;
      SavedSlot = cursor.GetIndexSlot();
      KeyValue = SourceTable->Query->PrepareSourceExpression(*term.Value);
      KeyFromTable = StoredKeySource(*term.Value, cursor, KeyField, KeyFromDesc);
      if (KeyFromTable && !cursor.AnyComputedField()) KeyToDesc = &cursor.GetFieldDesc(KeyField);
      KeyRecord.assign(cursor.GetRecordBufferLength(), 0);
      cursor.InitRecord(KeyRecord);
      if (SavedSlot != KeySlot) cursor.SwitchIndex(KeySlot);
      // Keys that hold more than the key field (further fields, or the
      // record ID of a non-unique index) are padded low and high behind it.
      const TIndexDescriptor* index = cursor.GetIndexDesc(KeySlot);
      const TFieldDescriptor* field =
          index ? FindKeyField(index->FieldNumbers[0], cursor.Table()->DataFile().Fields())
                : nullptr;
      KeyPadding =
          index && field && (index->FieldCount > 1 || !index->Unique) ? KeyFieldBytes(*field) : 0;
      // A unique index of the one field holds at most one key of a run.
      SingleKeyRun = index && field && KeyPadding == 0;
      // Its key is what BuildKey makes of the key record: the field's NULL
      // byte, then the key bytes of its value, nothing after them.
      const TKeyLayout* layout = cursor.GetKeyLayout();
      KeyDirect = SingleKeyRun && KeyToDesc && layout && !layout->IsTextIndex() &&
                  layout->Unique() && layout->KeySize() == 1u + GetFieldKeySize(*KeyToDesc);
      // Whole numbers are equal exactly when their keys are (the value was
      // checked to fit the column, NULL has its own key), so when the
      // equality is the whole condition a record of the run passes it.
      KeyDecides = term.Node == Condition.get() &&
                   IsWholeNumber(cursor.GetFieldDesc(KeyField).FieldType) &&
                   IsWholeNumber(term.Value->DataType);
      LowKey.assign(MaxKeyBufferSize, 0);
      HighKey.assign(MaxKeyBufferSize, 0);
      Floor.assign(MaxKeyBufferSize, 0);
      FloorValid = false;
      // Only a statement that writes nothing while it reads keeps a floor:
      // a write could put a key below the cursor's.
      StepToRuns = SourceTable->Query->Kind == skSelect;
    }
  }
  KeyReady = false;
  if (!KeyTable) return;
  TDataCursor& cursor = *KeyTable->Cursor;
  const TKeyLayout* layout = cursor.GetKeyLayout();
  if (!layout || !cursor.Navigator()) return;
  if (KeyFromTable) {
    // The source record's value bytes, as the evaluated column would carry
    // them (a table without a record reads NULL).
    const std::vector<uint8_t>& from = KeyFromTable->RecordBuffer;
    const uint8_t* bytes =
        from.empty() ? nullptr : FieldValue(*KeyFromDesc, from.data(), from.size());
    const bool null = !bytes || bytes[-1] == 0;
    if (KeyDirect) {
      // A NULL value is keyed as zero bytes behind its NULL byte.
      uint8_t value[8] = {};
      if (!null) std::memcpy(value, bytes, std::min<size_t>(KeyToDesc->PhysicalSize, sizeof value));
      LowKey[0] = null ? 0 : 1;
      FieldValueToKey(*KeyToDesc, value, LowKey.data() + 1, layout->LocaleID(), false);
      std::copy_n(LowKey.begin(), layout->KeySize(), HighKey.begin());
      KeyReady = true;
      return;
    }
    if (!KeyToDesc)
      cursor.SetFieldData(KeyField, KeyRecord, null ? nullptr : bytes, KeyFromDesc->PhysicalSize);
    else if (null)
      PutFieldNull(*KeyToDesc, KeyRecord.data(), KeyRecord.size());
    else
      PutRawValue(*KeyToDesc, KeyRecord.data(), KeyRecord.size(), bytes);
  } else {
    SourceTable->Query->EvaluateOnSources(*KeyValue);
    if (!WriteKeyValue(cursor, KeyField, *KeyValue, KeyRecord)) return;
  }
  layout->BuildKey(KeyRecord.data(), KeyRecord.size(), LowKey.data());
  std::copy_n(LowKey.begin(), layout->KeySize(), HighKey.begin());
  if (KeyPadding > 0) {
    layout->FillKeyLowFrom(LowKey.data(), KeyPadding);
    layout->FillKeyHighFrom(HighKey.data(), KeyPadding);
  }
  KeyReady = true;
}

bool TJoin::SeekKeyRun(std::span<uint8_t> record) {
  TDataCursor& cursor = *KeyTable->Cursor;
  const TKeyLayout& layout = *cursor.GetKeyLayout();
  const size_t size = cursor.GetKeySize();
  const uint8_t* at = FloorValid && !cursor.IsEOF() && !cursor.IsBOF()
                          ? cursor.Navigator()->GetCurrentKey()
                          : nullptr;
  FloorValid = false;
  if (at && layout.CompareKeys(at, LowKey.data(), size) >= 0) {
    // No key lies between the floor and the cursor's key: when the run
    // starts at or above the floor, the cursor already stands on its first
    // key (the record it read is still its current record).
    const int floor = layout.CompareKeys(Floor.data(), LowKey.data(), size);
    if (FloorInclusive ? floor <= 0 : floor < 0) {
      const std::span<const uint8_t> current = cursor.GetCurrentRecordData();
      std::copy_n(current.begin(), std::min(current.size(), record.size()), record.begin());
      FloorValid = true;
      return true;
    }
  } else if (at) {
    // A run a few keys further on is reached by stepping there.
    for (int step = 0; step < MaxStepsToRun; ++step) {
      std::copy_n(at, size, Floor.begin());
      if (cursor.GetNextRecord(record) != 0) return false;
      at = cursor.Navigator()->GetCurrentKey();
      if (!at) break;
      if (layout.CompareKeys(at, LowKey.data(), size) >= 0) {
        FloorInclusive = false;
        FloorValid = true;
        return true;
      }
    }
  }
  cursor.Find(true, LowKey, record, 0, true);
  // Past the last key the cursor stands on the last one with EOF set.
  if (cursor.IsEOF() || cursor.IsBOF()) return false;
  std::copy_n(LowKey.begin(), size, Floor.begin());
  FloorInclusive = true;
  FloorValid = StepToRuns;
  return true;
}

void TJoin::StepWithinRun() {
  FloorValid = false;
  const TDataCursor& cursor = *KeyTable->Cursor;
  const uint8_t* at = cursor.Navigator() ? cursor.Navigator()->GetCurrentKey() : nullptr;
  StepFromKnown = at != nullptr;
  if (at) std::copy_n(at, cursor.GetKeySize(), Floor.begin());
}

void TJoin::LeaveKeyRun() {
  // No key lies between the key the step started from and the cursor's.
  FloorInclusive = false;
  FloorValid = StepToRuns && StepFromKnown;
}

bool TJoin::PastKeyRun() const {
  const TDataCursor& cursor = *KeyTable->Cursor;
  const uint8_t* key = cursor.Navigator() ? cursor.Navigator()->GetCurrentKey() : nullptr;
  return !key || cursor.GetKeyLayout()->CompareKeys(key, HighKey.data(), cursor.GetKeySize()) > 0;
}

void TJoin::ReleaseKey() {
  if (KeyTable && KeyTable->Cursor && KeyTable->Cursor->IsOpen()) {
    TDataCursor& cursor = *KeyTable->Cursor;
    if (cursor.GetIndexSlot() != SavedSlot) cursor.SwitchIndex(SavedSlot);
  }
  if (KeyTable) KeyTable->KeyWalk = KeyTable->HeldOnRun = false;
  KeyReady = false;
  KeyTable = nullptr;
  KeyValue.reset();
  KeyFromTable = nullptr;
  KeyFromDesc = KeyToDesc = nullptr;
  KeyRecord.clear();
  LowKey.clear();
  HighKey.clear();
  KeyChecked = false;
  SingleKeyRun = false;
  KeyDirect = false;
  KeyDecides = false;
  Floor.clear();
  FloorValid = false;
}

uint64_t TJoin::EstimateCost() {
  const TSourceTable* table = KeyTable ? KeyTable : JoinedTable;
  if (!table || !table->Cursor) return 0;
  TDataCursor& cursor = *table->Cursor;
  if (!KeyTable || !cursor.Navigator())
    return cursor.Table()->DataFile().GetRecordCount() * cursor.GetRecordBufferLength();
  // The records the cursor shows for the current run, counted through a
  // range (taken off again: the step that follows seeks the run itself).
  FloorValid = false;
  if (KeyReady) cursor.SetRangeKeys(LowKey.data(), HighKey.data());
  const uint64_t records = cursor.Navigator()->GetRecordCount();
  if (KeyReady) cursor.ResetRange();
  return records * cursor.GetRecordBufferLength();
}

}  // namespace tolvan
