// INSERT ... SELECT without the SELECT's result table, where that table
// would hold nothing but a copy of source values in the source's own order:
// one source table, bare columns of whole-number, date and time types
// copied as stored, every column of the table's unique primary index among
// them, no WHERE, ordering, grouping, TOP, set operation or sub-query. The
// values are read into memory under the source's read lock, as the result
// table would be filled, and appended after the lock is let go, in the
// order the result table's primary index would give (the source's primary
// index order). Nobody sees the difference: no plan is wanted and no query
// progress handler listens for the SELECT's own steps.
#include <cstring>
#include <span>

#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// Types whose stored bytes the result table and the target take unchanged
// (float values are made canonical in a result row, so they are left out).
bool CopiedUnchanged(uint8_t type) {
  switch (type) {
    case fldSMALLINT:
    case fldINTEGER:
    case fldDATE:
    case fldTIME:
    case fldTIMESTAMP:
    case fldWORD:
    case fldLARGEINT: return true;
    default: return false;
  }
}

// Past this many bytes of copied values the result table is used: a huge
// source is not held in memory.
constexpr size_t MaxCopiedBytes = size_t{64} << 20;

// Holds the read lock of one cursor, taken after a refresh under it.
class TReadHold {
 public:
  explicit TReadHold(TDataCursor& cursor) : Cursor_(cursor) {
    try {
      Cursor_.RefreshUnderReadLock();
      Cursor_.BeginRead();
    } catch (...) {
      Quietly();
      throw;
    }
  }
  ~TReadHold() { Quietly(); }
  TReadHold(const TReadHold&) = delete;
  TReadHold& operator=(const TReadHold&) = delete;

 private:
  void Quietly() {
    try {
      Cursor_.ReleaseReadLock();
    } catch (...) {
    }
  }
  TDataCursor& Cursor_;
};

// Makes index 0 of a cursor current for the read and the former index
// current again afterwards.
class TPrimaryScan {
 public:
  explicit TPrimaryScan(TDataCursor& cursor) : Cursor_(cursor), Former_(cursor.GetIndexSlot()) {
    if (Former_ != 0) Cursor_.SelectIndex(0);
  }
  ~TPrimaryScan() {
    try {
      if (Cursor_.GetIndexSlot() != Former_) Cursor_.SelectIndex(Former_);
    } catch (...) {
    }
  }
  TPrimaryScan(const TPrimaryScan&) = delete;
  TPrimaryScan& operator=(const TPrimaryScan&) = delete;

 private:
  TDataCursor& Cursor_;
  uint8_t Former_;
};

}  // namespace

bool TDataQuery::PlanCopiedSelectRows() {
  CopiedColumns.clear();
  CopiedKeyFields.clear();
  if (!ValuesFromSelect() || PlanWanted() || Statement.QueryProgressHandler) return false;
  if (!AutoIncTables.empty() || SubQueries.size() != 1 || SourceTables.empty()) return false;
  TDataQuery& select = *SubQueries.front();
  if (select.SourceTables.size() != 1 || select.HasJoins || !select.JoinExpressions.empty() ||
      select.HasWhere || select.Where || select.HasScanExpression || select.HasRowRemainder ||
      select.HasGroupBy || select.ImplicitGroup || select.HasAggregateColumns ||
      select.HavingGiven || select.Distinct || select.HasOrderBy || select.Top >= 0 ||
      select.MaxRowCount >= 0 || select.SetOperation != soNone || !select.SetQueries.empty() ||
      !select.SubQueries.empty() || !select.AutoIncTables.empty() || select.SelectIdentity ||
      select.HasExpressionColumns || select.HasBlobColumns || select.HasBlobExpression ||
      !select.AggregateFields.empty())
    return false;
  const TSourceTable& from = *select.SourceTables.front();
  const TSourceTable& into = *SourceTables.front();
  if (!from.Cursor || !into.Cursor || !from.Cursor->IsOpen() || from.Cursor->IsRemote() ||
      from.Cursor->AnyComputedField() || into.Cursor->AnyComputedField() ||
      from.Cursor->Table() == into.Cursor->Table() || AnsiSameText(from.TableName, into.TableName))
    return false;
  TDataCursor& source = *from.Cursor;
  TDataCursor& target = *into.Cursor;
  // Every result column a bare stored column of the source.
  for (const auto& field : select.ResultFields) {
    if (field->IsExpression || field->AggregateKind != akNone || field->IsHiddenAggregate ||
        field->SourceTable != &from || field->FieldNumber < 1 || field->FieldNumber >= 0xFFFE ||
        field->FieldNumber > source.GetFieldCount())
      return false;
  }
  // The result table's order: its primary index holds the source primary
  // index's fields, which are whole numbers, dates or times here.
  const TIndexDescriptor* primary = source.GetIndexDesc(0);
  if (!primary || !primary->Unique || primary->Descending || primary->FieldCount == 0) return false;
  for (uint8_t i = 0; i < primary->FieldCount; ++i) {
    const uint16_t number = static_cast<uint16_t>(primary->FieldNumbers[i]);
    const TResultField* shown = nullptr;
    for (const auto& field : select.ResultFields)
      if (field->FieldNumber == number) shown = field.get();
    if (!shown) return false;
    const TFieldDescriptor& desc = source.GetFieldDesc(shown->SourceFieldNumber());
    if (!CopiedUnchanged(desc.FieldType) || desc.Computed) return false;
    CopiedKeyFields.push_back(&desc);
  }
  // Every value copied as stored into a column of its type and size.
  const size_t count = std::min(UpdateValues.size(), UpdateFields.size());
  for (size_t i = 0; i < count; ++i) {
    const TExpToken* node = UpdateValues[i]->Value.get();
    if (!node) continue;
    if (node->Kind != ekColumn || node->QueryLink != &select || node->FieldNo < 1 ||
        node->FieldNo > select.ResultFields.size())
      return false;
    const TResultField& column = *select.ResultFields[node->FieldNo - 1u];
    const TFieldDescriptor& desc = source.GetFieldDesc(column.SourceFieldNumber());
    const TFieldDescriptor* to = target.GetTableFieldDesc(UpdateFields[i]->FieldNumber);
    if (!to || to->Computed || !CopiedUnchanged(to->FieldType) || desc.Computed ||
        desc.FieldType != to->FieldType || node->DataType != to->FieldType ||
        UpdateFields[i]->DataType != to->FieldType || desc.PhysicalSize != to->PhysicalSize)
      return false;
    CopiedColumns.push_back({i, &desc, to});
  }
  return true;
}

bool TDataQuery::ReadCopiedSelectRows() {
  CopiedRows.clear();
  CopiedRowCount = 0;
  RowsCopied = false;
  if (!PlanCopiedSelectRows()) return false;
  TDataQuery& select = *SubQueries.front();
  select.ResetExecution();
  TDataCursor& source = *select.SourceTables.front()->Cursor;
  TReadHold hold(source);
  const size_t rowSize = CopiedColumns.size() * (MaxCopiedValue + 1);
  const uint64_t records = source.Table()->DataFile().GetRecordCount();
  if (rowSize > 0 && records > MaxCopiedBytes / rowSize) return false;
  CopiedRows.reserve(static_cast<size_t>(records) * rowSize);
  TPrimaryScan scan(source);
  source.SetToBegin();
  while (source.GetNextRecord() == 0) {
    // The values are read from the cursor's own copy of the record.
    const std::span<const uint8_t> record = source.GetCurrentRecordData();
    if (source.GetBufferStatus(record) != 0) continue;
    // NULL keys may stand in another order in the source's index than
    // in the result's: the result table decides then.
    for (const TFieldDescriptor* key : CopiedKeyFields) {
      if (FieldValue(*key, record.data(), record.size())[-1] == 0) {
        CopiedRows.clear();
        CopiedRowCount = 0;
        return false;
      }
    }
    // Each value as a NULL flag (1: a value) and its bytes, the row's
    // room taken at once.
    const size_t start = CopiedRows.size();
    CopiedRows.resize(start + rowSize, 0);
    uint8_t* at = CopiedRows.data() + start;
    for (const TCopiedColumn& column : CopiedColumns) {
      const uint8_t* bytes = FieldValue(*column.From, record.data(), record.size());
      at[0] = bytes[-1] == 0 ? 0 : 1;
      if (bytes[-1] != 0) std::memcpy(at + 1, bytes, column.From->PhysicalSize);
      at += MaxCopiedValue + 1;
    }
    ++CopiedRowCount;
  }
  RowsCopied = true;
  return true;
}

}  // namespace tolvan
