// INSERT ... VALUES and INSERT ... SELECT, and the storing of one evaluated
// value into a target column that UPDATE shares.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/valueconvert.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlupdatecommits.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// Longest value other than a BLOB that a column takes from an expression;
// a text is cut there and keeps its terminating zero.
constexpr size_t MaxStoredValue = 512;
// Widest value of a fixed-size type but BCD (a time stamp, a float, a large
// integer).
constexpr size_t MaxFixedValue = 8;

// Bytes of a text value up to its first zero (its size counts the zero and
// may be the declared length rather than the text's).
size_t TextLength(const TExpToken& value) {
  const size_t size = static_cast<size_t>(std::max(value.Size, 0));
  const size_t capacity = static_cast<size_t>(std::max(value.ValueCapacity(), 0));
  const size_t limit = std::min(size, capacity);
  const void* zero = std::memchr(value.Value(), 0, limit);
  return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - value.Value()) : limit;
}

// Bytes of a value of `type` that TemporalValueValid reads.
size_t TemporalCheckWidth(uint8_t type) {
  switch (type) {
    case fldDATE:
    case fldTIME: return 4;
    case fldTIMESTAMP: return 8;
    default: return 0;
  }
}

// Fixed-size types whose value a column of the same type and size takes as
// the bytes another record holds: StoreUpdateValue stores such a value from
// where it lies (as PutRawValue does), checking only the calendar of a
// temporal one.
bool CopiedAsStored(uint8_t type) {
  switch (type) {
    case fldSMALLINT:
    case fldINTEGER:
    case fldFLOAT:
    case fldDATE:
    case fldTIME:
    case fldTIMESTAMP:
    case fldWORD:
    case fldLARGEINT: return true;
    default: return false;
  }
}

// Stores the value of `from` in `row` as the value of `to` in `record`, two
// fields of one such type and size; false when the value is a day or time
// off the calendar.
bool CopyStoredValue(const TFieldDescriptor& from, std::span<const uint8_t> row,
                     const TFieldDescriptor& to, std::span<uint8_t> record) {
  const uint8_t* bytes = FieldValue(from, row.data(), row.size());
  if (bytes[-1] == 0) {
    PutFieldNull(to, record.data(), record.size());
    return true;
  }
  uint8_t value[MaxFixedValue] = {};
  std::memcpy(value, bytes, from.PhysicalSize);
  if (!TemporalValueValid(from.FieldType, value)) return false;
  PutRawValue(to, record.data(), record.size(), value);
  return true;
}

// Whether the cursor's SetTableFieldData stores a value of `size` bytes as
// the value of `desc` in `record` just as PutRawValue stores the value's
// first bytes: a stored column of a fixed-size type that takes its bytes as
// they are, nothing computed after it, every byte of it in the value, and
// the record as long as the cursor's records (which the store checks first).
bool StoredAsGiven(const TDataCursor& cursor, const TFieldDescriptor& desc, size_t size,
                   std::span<const uint8_t> record) {
  return CopiedAsStored(desc.FieldType) && !desc.Computed && desc.FieldNo < 0xFFFE &&
         !cursor.AnyComputedField() && size >= desc.PhysicalSize &&
         desc.PhysicalSize <= MaxFixedValue &&
         record.size() >= std::max<size_t>(cursor.GetRecordBufferLength(), RecordHeaderSize);
}

}  // namespace

void TDataQuery::MismatchOf(size_t index) const {
  RaiseExecutionError("Internal error: type mismatch between column " +
                      UpdateFields[index]->ColumnName + " and constant value " +
                      UpdateValues[index]->ValueText +
                      (Kind == skUpdate ? " in UPDATE statement" : " in INSERT statement"));
}

void TDataQuery::StoreUpdateValue(size_t index, TExpToken& value, std::span<uint8_t> record) {
  TUpdateField& field = *UpdateFields[index];
  TDataCursor& cursor = *SourceTables.front()->Cursor;
  const int32_t number = field.FieldNumber;
  const bool isUpdate = Kind == skUpdate;
  if (field.DataType == fldBLOB) {
    if (value.IsNull && !isUpdate) {
      cursor.SetTableFieldData(number, record, nullptr, 0);
      return;
    }
    cursor.OpenBlob(number, record, true, BlobReadWrite, true);
    if (isUpdate) cursor.TruncateBlob(number, record, true, 0);
    if (value.IsNull) {
      // The emptied value, set again, leaves the column NULL.
      uint8_t handle[4] = {};
      cursor.GetTableFieldData(number, record, handle);
      cursor.SetTableFieldData(number, record, handle, sizeof handle);
      return;
    }
    size_t size = static_cast<size_t>(std::max(value.Size, 0));
    if (value.DataType == fldSTRING)
      size = TextLength(value);
    else if (value.DataType == fldBLOB && value.SubType == fldstMEMO && size > 0)
      --size;  // the terminating zero stays out of a memo
    size = std::min(size, static_cast<size_t>(std::max(value.ValueCapacity(), 0)));
    if (size > 0)
      cursor.PutBlob(number, record, true, 0, static_cast<int64_t>(size), value.Value());
    return;
  }
  if (value.IsNull) {
    cursor.SetTableFieldData(number, record, nullptr, 0);
    return;
  }
  if (value.DataType == field.DataType) {
    // A value of the column's type is stored from where it lies when every
    // byte read is in it: a text with its zero within the limit, any other
    // value holding the bytes the temporal check reads.
    const size_t limit =
        static_cast<size_t>(std::min(std::max(value.Size, 0), std::max(value.ValueCapacity(), 0)));
    if (value.DataType == fldSTRING) {
      const size_t length = TextLength(value);
      if (length < limit && length <= MaxStoredValue) {
        cursor.SetTableFieldData(number, record, value.Value(), length + 1);
        return;
      }
    } else {
      const size_t size = std::min(limit, MaxStoredValue);
      if (size > 0 && size >= TemporalCheckWidth(value.DataType)) {
        if (!TemporalValueValid(field.DataType, value.Value())) MismatchOf(index);
        // The column's own type: its bytes go to the record as they are,
        // without the general store's steps.
        const TFieldDescriptor* desc = cursor.GetTableFieldDesc(number);
        if (desc && desc->FieldType == value.DataType &&
            StoredAsGiven(cursor, *desc, size, record)) {
          PutRawValue(*desc, record.data(), record.size(), value.Value());
          return;
        }
        cursor.SetTableFieldData(number, record, value.Value(), size);
        return;
      }
    }
  }
  // Only the bytes read are set: the value, zeros up to the widest fixed
  // value the temporal check reads, and all the rest before a conversion.
  uint8_t bytes[MaxStoredValue + 1];
  size_t size = 0;
  if (value.DataType == fldSTRING) {
    size = std::min(TextLength(value), MaxStoredValue);
    std::memcpy(bytes, value.Value(), size);
    bytes[size++] = 0;
  } else {
    size = std::min({static_cast<size_t>(std::max(value.Size, 0)),
                     static_cast<size_t>(std::max(value.ValueCapacity(), 0)), MaxStoredValue});
    std::memcpy(bytes, value.Value(), size);
  }
  if (value.DataType != field.DataType)
    std::memset(bytes + size, 0, sizeof bytes - size);
  else if (size < MaxFixedValue)
    std::memset(bytes + size, 0, MaxFixedValue - size);
  if (value.DataType != field.DataType) {
    if (!ConvertFieldValue(value.DataType, static_cast<int32_t>(size), bytes, sizeof bytes,
                           field.Scale, field.Size, field.DataType))
      MismatchOf(index);
    size = field.DataType == fldSTRING ? std::strlen(reinterpret_cast<const char*>(bytes)) + 1
                                       : static_cast<size_t>(std::max(field.Size, 0));
  }
  // A day or time off the calendar (date arithmetic past year 9999, a time
  // past midnight) would be stored as a value no one can read back.
  if (!TemporalValueValid(field.DataType, bytes)) MismatchOf(index);
  cursor.SetTableFieldData(number, record, bytes, std::min(size, sizeof bytes));
}

void TDataQuery::ExecuteInsertValues() {
  RowsAffected = 0;
  TDataCursor& cursor = *SourceTables.front()->Cursor;
  // The row is made in the buffer the last execution used: InitRecord sets
  // every byte of it.
  InsertRecord.resize(cursor.GetRecordBufferLength());
  const std::span<uint8_t> record(InsertRecord);
  cursor.InitRecord(record);
  try {
    for (size_t i = 0; i < UpdateValues.size() && i < UpdateFields.size(); ++i) {
      if (!UpdateValues[i]->Value) continue;
      TExpToken& value = *UpdateValues[i]->Value;
      // A constant or a bound parameter stands as it is: its prepared copy
      // would hold the same value.
      if (value.Kind == ekConstant) {
        StoreUpdateValue(i, value, record);
        continue;
      }
      TExpTree prepared = PrepareSourceExpression(value);
      EvaluateOnSources(*prepared);
      StoreUpdateValue(i, *prepared, record);
    }
    // Nothing reads the target's place after the row: it is not looked up
    // in the walked index again (as INSERT ... SELECT leaves it).
    cursor.AppendRecord(record, false);
  } catch (...) {
    cursor.FreeRecordBlobs(record);
    throw;
  }
  RowsAffected = 1;
  Executed = true;
}

void TDataQuery::ExecuteInsertSelect() {
  RowsAffected = 0;
  TSourceTable& target = *SourceTables.front();
  TDataCursor& cursor = *target.Cursor;
  TDataQuery& select = *SubQueries.front();
  if (!select.ResultCursor) RaiseExecutionError("No result for the SELECT of INSERT");
  TDataCursor& source = *select.ResultCursor;
  TIntervalCommits commits(*target.Database, cursor, CommitIntervalGiven ? CommitInterval : 0,
                           CommitFlush, RowsAffected);
  std::vector<TExpTree> prepared;
  for (auto& value : UpdateValues)
    prepared.push_back(value->Value ? select.PrepareResultExpression(*value->Value) : nullptr);
  // A result column of the target column's fixed-size type and size is
  // copied from the result row as it is stored there: the bytes the
  // evaluated column would carry to StoreUpdateValue. A target with
  // computed fields works them out as each value is set.
  std::vector<std::pair<const TFieldDescriptor*, const TFieldDescriptor*>> copied(
      prepared.size(), {nullptr, nullptr});
  for (size_t i = 0; i < prepared.size() && i < UpdateFields.size(); ++i) {
    const TExpToken* node = prepared[i].get();
    const TFieldDescriptor* to = cursor.GetTableFieldDesc(UpdateFields[i]->FieldNumber);
    if (!node || node->Kind != ekColumn || !select.TargetCursor || !to || to->Computed ||
        cursor.AnyComputedField() || node->FieldNo < 1 ||
        node->FieldNo > select.TargetCursor->GetFieldCount())
      continue;
    const TFieldDescriptor& from = select.TargetCursor->GetFieldDesc(node->FieldNo);
    if (CopiedAsStored(to->FieldType) && from.FieldType == to->FieldType &&
        node->DataType == to->FieldType && UpdateFields[i]->DataType == to->FieldType &&
        from.PhysicalSize == to->PhysicalSize && to->PhysicalSize <= MaxFixedValue &&
        !from.Computed)
      copied[i] = {&from, to};
  }
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  int64_t count = 0;
  bool stopped = false;
  if (RowsCopied) {
    // The values were read from the source table (sqlinsertrows.cpp).
    RowsCopied = false;
    stopped = AppendCopiedRows(cursor, commits, count);
    commits.Finish(count, stopped);
    Executed = true;
    return;
  }
  std::vector<uint8_t> row(source.GetRecordBufferLength());
  StartProgress(source.Table()->DataFile().GetRecordCount());
  source.SetToBegin();
  uint32_t seen = 0;
  while (source.GetNextRecord(row) == 0) {
    // Every source row moves the progress on.
    if (StepProgress(++seen)) {
      stopped = true;
      break;
    }
    if (source.GetBufferStatus(row) != 0) continue;
    cursor.InitRecord(record);
    try {
      for (size_t i = 0; i < prepared.size() && i < UpdateFields.size(); ++i) {
        if (!prepared[i]) continue;
        if (copied[i].first) {
          if (!CopyStoredValue(*copied[i].first, row, *copied[i].second, record)) MismatchOf(i);
          continue;
        }
        select.EvaluateOnResult(*prepared[i], row.data());
        StoreUpdateValue(i, *prepared[i], record);
      }
      cursor.AppendRecord(record, false);
    } catch (...) {
      cursor.FreeRecordBlobs(record);
      throw;
    }
    commits.RowDone(++count);
  }
  if (!stopped) EndProgress();
  commits.Finish(count, stopped);
  Executed = true;
}

}  // namespace tolvan
