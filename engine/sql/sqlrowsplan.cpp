/*
 * Works out once which bare result columns can be filled straight from source record slots, and
 * records a step for each, so that building a row is a run through those steps. The constructor
 * has Plan test each result field; WriteCovered then applies the steps to whatever the source
 * tables' record buffers hold at that moment. CopiedColumn gives the index of a copying step, by
 * which the remaining readers fetch the same value or pack it as key bytes. The steps keep
 * pointers to tables, descriptors and buffers, which must stay in place while the plan is used.
 */
#include "engine/sql/sqlrowsplan.h"

#include <cstring>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/sqlitems.h"
#include "engine/sql/sqlvalues.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"

namespace tolvan {

using namespace sqlvalues;

namespace {

bool IsSmallInteger(uint8_t type) {
  return type == fldSMALLINT || type == fldWORD || type == fldINTEGER;
}

// A slot that is written or read here exactly as the cursor's own value
// calls would: a stored (not computed) field of a type whose bytes are
// copied as they stand.
bool PlainSlot(const TFieldDescriptor& desc) {
  return !desc.Computed && desc.FieldType != fldBLOB && desc.FieldType != fldSTRING &&
         desc.FieldType != fldBOOLEAN && desc.FieldNo != 0xFFFF && desc.FieldNo != 0xFFFE;
}

// Copies a value of `size` bytes: the common sizes as words rather than
// by a call.
void CopyValue(void* out, const uint8_t* value, size_t size) {
  switch (size) {
    case 4: std::memcpy(out, value, 4); break;
    case 8: std::memcpy(out, value, 8); break;
    default: std::memcpy(out, value, size);
  }
}

}  // namespace

TResultRowPlan::TResultRowPlan(const TDataQuery& query, TDataCursor& result) : Result_(result) {
  // Gathered before the early return below, so that Canonical still has its columns when the plan
  // covers none.
  for (int32_t column = 1; column <= result.GetFieldCount(); ++column) {
    const uint8_t type = result.GetFieldDesc(column).FieldType;
    if (type == fldFLOAT || type == fldBCD) Numbers_.push_back(column);
  }
  Covered_.assign(query.ResultFields.size(), false);
  // A result with computed fields recalculates them after each value.
  if (result.AnyComputedField()) return;
  // Plan looks up both descriptors before it adds a step, so an error caught here leaves no
  // half-made step behind.
  for (size_t i = 0; i < query.ResultFields.size(); ++i) {
    try {
      Plan(*query.ResultFields[i], i);
    } catch (const ETOLVANEngineError&) {
      // A column the cursors do not know takes the general path, which
      // raises the error at its first row as it always has.
    }
  }
  // Expressions are passed over, so a query of nothing but expressions ends with true as well.
  CoversAllValues_ = true;
  for (size_t i = 0; i < query.ResultFields.size(); ++i)
    if (!Covered_[i] && !query.ResultFields[i]->IsExpression) CoversAllValues_ = false;
}

void TResultRowPlan::Plan(const TResultField& field, size_t i) {
  TDataCursor& result = Result_;
  if (field.IsExpression || field.ResultColumn == 0) return;
  const TFieldDescriptor& target = result.GetFieldDesc(field.ResultColumn);
  if (!PlainSlot(target)) return;
  // A slot is one not-null byte and then the value: at offset 20 a 4-byte value takes bytes 20 to
  // 24, so the record needs at least 25. WriteCovered relies on this and checks only the row's
  // length.
  const uint8_t kind = field.AggregateKind;
  // The cursor's own calls check each slot against the record as they go.
  if (target.Offset < RecordHeaderSize ||
      target.Offset + 1u + target.PhysicalSize > result.GetRecordBufferLength())
    return;
  if (field.CountStar) {
    if (kind != akCount || target.FieldType != fldINTEGER || target.PhysicalSize != 4) return;
    Columns_.push_back(
        TColumn{TStep::Count, field.ResultColumn, nullptr, nullptr, &target, 0, target.Offset, 0});
    Covered_[i] = true;
    return;
  }
  const TSourceTable* table = field.SourceTable;
  const int32_t number = field.SourceFieldNumber();
  if (!table || !table->Cursor || number <= 0) return;
  const TFieldDescriptor& source = table->Cursor->GetFieldDesc(number);
  if (source.FieldType == fldBLOB || source.Computed || source.Offset < RecordHeaderSize) return;
  TStep step = TStep::Copy;
  // COUNT reads just the source's not-null byte, so a string column qualifies here although
  // PlainSlot would refuse it.
  if (kind == akCount) {
    if (target.FieldType != fldINTEGER || target.PhysicalSize != 4) return;
    step = TStep::Count;
  } else if (!PlainSlot(source)) {
    return;
  } else if (kind == akNone || kind == akMin || kind == akMax ||
             ((kind == akSum || kind == akRunSum) && source.FieldType != fldBCD)) {
    const bool same =
        source.FieldType == target.FieldType && source.PhysicalSize == target.PhysicalSize;
    // A sum may outgrow its source type: a fldSMALLINT source with an 8-byte fldLARGEINT target is
    // widened, while other differences in type or size leave the column uncovered.
    const bool widen = (kind == akSum || kind == akRunSum) && target.FieldType == fldLARGEINT &&
                       target.PhysicalSize == 8 && IsSmallInteger(source.FieldType);
    if (!same && !widen) return;
    step = same ? TStep::Copy : TStep::Widen;
  } else {
    return;
  }
  // The step holds the address of the buffer object, not of its bytes, so a buffer that
  // reallocates is still read correctly.
  Columns_.push_back(TColumn{step, field.ResultColumn, table, &source, &target, source.Offset,
                             target.Offset, source.Offset + 1u + source.PhysicalSize,
                             &table->RecordBuffer, target.PhysicalSize});
  Covered_[i] = true;
}

const uint8_t* TResultRowPlan::SourceValue(const TColumn& column) {
  // Without a record of its source the column is left as it is.
  const std::vector<uint8_t>& record = column.Table->RecordBuffer;
  if (record.empty()) return nullptr;
  // Callers read value[-1] as the not-null byte, so either branch has to give a pointer with that
  // byte just before it.
  return record.size() >= column.SourceEnd
             ? record.data() + column.SourceAt + 1
             : FieldValue(*column.Source, record.data(), record.size());
}

void TResultRowPlan::WriteCovered(std::span<uint8_t> row) const {
  if (row.size() < Result_.GetRecordBufferLength()) Result_.Raise(TOLVAN_INVALIDBLOBLEN);
  for (const TColumn& column : Columns_) {
    const uint8_t* value = nullptr;
    if (column.Table) {
      value = SourceValue(column);
      if (!value) continue;
      // NULL clears the value bytes along with the flag, so nothing of an earlier row stays in the
      // slot. This holds for COUNT of a column too: a NULL source gives NULL, not 0.
      if (value[-1] == 0) {
        uint8_t* slot = row.data() + column.TargetAt + 1;
        std::memset(slot, 0, column.Target->PhysicalSize);
        slot[-1] = 0;
        continue;
      }
    }
    uint8_t* slot = row.data() + column.TargetAt + 1;
    // Only COUNT(*) gets here without a value, and its step writes the constant 1, so the copying
    // and widening branches can read theirs.
    slot[-1] = 1;
    // Copies, most columns, are told first rather than through a table of
    // the steps.
    if (column.Step == TStep::Copy) {
      CopyValue(slot, value, column.Size);
    } else if (column.Step == TStep::Widen) {
      Store(slot, IntegerOf(column.Source->FieldType, value));
    } else {
      Store(slot, int32_t{1});
    }
  }
}

// Widened and counted columns answer -1, because the bytes in their source are not those of the
// result slot.
int TResultRowPlan::CopiedColumn(int32_t column) const {
  for (size_t i = 0; i < Columns_.size(); ++i)
    if (Columns_[i].Column == column && Columns_[i].Step == TStep::Copy && Columns_[i].Table)
      return static_cast<int>(i);
  return -1;
}

const uint8_t* TResultRowPlan::CopiedValue(int copied) const {
  return SourceValue(Columns_[static_cast<size_t>(copied)]);
}

void TResultRowPlan::Canonical(std::span<uint8_t> row) const {
  for (const int32_t column : Numbers_) CanonicalColumn(Result_, column, row);
}

size_t TResultRowPlan::CopiedValueRoom(int copied) const {
  return 1 + Columns_[static_cast<size_t>(copied)].Target->PhysicalSize;
}

// A 4-byte zero gives the bytes 1 0 0 0 0 and NULL a single 0, so the first byte tells how many
// follow and keys written one after another stay distinct.
size_t TResultRowPlan::WriteCopiedValue(int copied, char* out) const {
  const TColumn& column = Columns_[static_cast<size_t>(copied)];
  const uint8_t* value = SourceValue(column);
  if (!value || value[-1] == 0) {
    out[0] = '\0';
    return 1;
  }
  out[0] = '\1';
  const size_t size = column.Target->PhysicalSize;
  CopyValue(out + 1, value, size);
  return 1 + size;
}

uint64_t TResultRowPlan::OtherCopiedWord(const TColumn& column, size_t& length) {
  const uint8_t* value = SourceValue(column);
  if (!value || value[-1] == 0) {
    length = 1;
    return 0;
  }
  const size_t size = column.Target->PhysicalSize;
  length = 1 + size;
  uint64_t bytes = 0;
  // Seven bytes are the limit because the shift by 8 below makes room for the leading 1. A 2-byte
  // value 0x0102 packs to 0x010201 with length 3.
  for (size_t i = 0; i < size && i < 7; ++i) bytes |= uint64_t{value[i]} << (8 * i);
  return 1 | (bytes << 8);
}

}  // namespace tolvan
