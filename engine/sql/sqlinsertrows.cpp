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
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/expressions/valueconvert.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlupdatecommits.h"
#include "engine/storage/datafilebytes.h"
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

// Makes an index (or the physical order) of a cursor current for the read
// and the former index current again afterwards.
class TIndexScan {
 public:
  TIndexScan(TDataCursor& cursor, uint8_t slot) : Cursor_(cursor), Former_(cursor.GetIndexSlot()) {
    if (Former_ != slot) Cursor_.SelectIndex(slot);
  }
  ~TIndexScan() {
    try {
      if (Cursor_.GetIndexSlot() != Former_) Cursor_.SelectIndex(Former_);
    } catch (...) {
    }
  }
  TIndexScan(const TIndexScan&) = delete;
  TIndexScan& operator=(const TIndexScan&) = delete;

 private:
  TDataCursor& Cursor_;
  uint8_t Former_;
};

// -1, 0 or 1: two stored values of a key field of a type CopiedUnchanged
// takes, in the order of an ascending index over them.
int CompareKeyValues(uint8_t type, const uint8_t* a, const uint8_t* b) {
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (type) {
    case fldSMALLINT:
      return sign(static_cast<int16_t>(GetLE16(a)), static_cast<int16_t>(GetLE16(b)));
    case fldWORD: return sign(GetLE16(a), GetLE16(b));
    case fldINTEGER:
    case fldDATE:
    case fldTIME:
      return sign(static_cast<int32_t>(GetLE32(a)), static_cast<int32_t>(GetLE32(b)));
    case fldLARGEINT:
      return sign(static_cast<int64_t>(GetLE64(a)), static_cast<int64_t>(GetLE64(b)));
    // NaN is neither above nor below: it ends a physical read.
    case fldTIMESTAMP: return sign(GetLEDouble(a), GetLEDouble(b));
    default: return 0;
  }
}

// Stores a value kept as a NULL flag (0: NULL) and its stored bytes as the
// value of `to` in `record`, as PutFieldNull and PutRawValue store them;
// false when the value is a day or time off the calendar. `slotChecked`:
// the field's slot is known to lie within a record of this length (else
// it is checked as those calls check it).
bool StoreCopiedValue(const TFieldDescriptor& to, const uint8_t* kept, std::span<uint8_t> record,
                      bool slotChecked) {
  const auto check = [&] {
    if (!slotChecked) (void)FieldValue(to, record.data(), record.size());
  };
  uint8_t* slot = record.data() + to.Offset;
  if (kept[0] == 0) {
    check();
    std::memset(slot, 0, to.PhysicalSize + 1u);
    return true;
  }
  if (!TemporalValueValid(to.FieldType, kept + 1)) return false;
  check();
  slot[0] = 1;
  TDataCursor::CopyValueBytes(slot + 1, kept + 1, to.PhysicalSize);
  return true;
}

// Records made ahead of their appends: the digests of a batch are worked
// out side by side (TDataCursor::HashRecords), 32 lanes at a time where
// the processor has them.
constexpr size_t CopiedBatch = 32;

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
  // Records appended in key order lie in the primary index's order: they
  // are then read in physical order, which walks no index. Each record's
  // key must be above the one before; at the first that is not, the rows
  // read so far are dropped and the index is walked after all.
  const TIndexDescriptor& primary = *source.GetIndexDesc(0);
  const bool ascending = std::all_of(primary.DescendingFields.begin(),
                                     primary.DescendingFields.begin() + primary.FieldCount,
                                     [](uint8_t d) { return d == 0; });
  TCopyRead read = TCopyRead::OutOfOrder;
  if (ascending) {
    TIndexScan scan(source, PhysicalOrderSlot);
    read = CopyRows(source, rowSize, true);
  }
  if (read == TCopyRead::OutOfOrder) {
    CopiedRows.clear();
    CopiedRowCount = 0;
    TIndexScan scan(source, 0);
    read = CopyRows(source, rowSize, false);
  }
  if (read != TCopyRead::Done) {
    CopiedRows.clear();
    CopiedRowCount = 0;
    return false;
  }
  RowsCopied = true;
  return true;
}

TDataQuery::TCopyRead TDataQuery::CopyRows(TDataCursor& source, size_t rowSize, bool keysRise) {
  // The key values of the row before, each in MaxCopiedValue bytes.
  std::vector<uint8_t> last(CopiedKeyFields.size() * MaxCopiedValue);
  bool first = true;
  // FieldValue checks that a field's slot lies within the record: each
  // field is checked as it is first read from a record of a length, and
  // then read in place in every record of that length.
  size_t keysChecked = 0, columnsChecked = 0;
  const auto valueAt = [](const TFieldDescriptor& field, std::span<const uint8_t> record,
                          bool checked) {
    return checked ? record.data() + field.Offset + 1
                   : FieldValue(field, record.data(), record.size());
  };
  source.SetToBegin();
  while (source.GetNextRecord() == 0) {
    // The values are read from the cursor's own copy of the record.
    const std::span<const uint8_t> record = source.GetCurrentRecordData();
    if (source.GetBufferStatus(record) != 0) continue;
    // NULL keys may stand in another order in the source's index than
    // in the result's: the result table decides then.
    int order = first ? 1 : 0;
    uint8_t* kept = last.data();
    const bool keysKnown = record.size() == keysChecked;
    for (const TFieldDescriptor* key : CopiedKeyFields) {
      const uint8_t* value = valueAt(*key, record, keysKnown);
      if (value[-1] == 0) return TCopyRead::NullKey;
      if (keysRise) {
        if (order == 0) order = CompareKeyValues(key->FieldType, value, kept);
        TDataCursor::CopyValueBytes(kept, value, key->PhysicalSize);
        kept += MaxCopiedValue;
      }
    }
    keysChecked = record.size();
    if (keysRise && order <= 0) return TCopyRead::OutOfOrder;
    first = false;
    // Each value as a NULL flag (1: a value) and its bytes, the row's
    // room taken at once.
    const size_t start = CopiedRows.size();
    CopiedRows.resize(start + rowSize, 0);
    uint8_t* at = CopiedRows.data() + start;
    const bool columnsKnown = record.size() == columnsChecked;
    for (const TCopiedColumn& column : CopiedColumns) {
      const uint8_t* bytes = valueAt(*column.From, record, columnsKnown);
      at[0] = bytes[-1] == 0 ? 0 : 1;
      if (bytes[-1] != 0) TDataCursor::CopyValueBytes(at + 1, bytes, column.From->PhysicalSize);
      at += MaxCopiedValue + 1;
    }
    columnsChecked = record.size();
    ++CopiedRowCount;
  }
  return TCopyRead::Done;
}

// The rows are made a batch at a time and appended in order. Making a
// record changes nothing outside it, so a batch made ahead is appended as
// the rows made one by one would be: each row's progress step comes before
// its append, and a value that cannot be stored is raised when its row's
// turn comes, after the rows before it are appended. Where the append
// leaves the given fields as they are (AppendKeepsFields), it takes the
// RecordHash worked out here over the same bytes. Rows whose progress
// steps call no handler, and before the last of which no interval commit
// falls, go to the target as one run (TDataCursor::AppendRecords): a step
// that calls no handler only counts, so the steps of a run may follow its
// appends. The target leaves a row it does not take in the run to the
// row's own append.
bool TDataQuery::AppendCopiedRows(TDataCursor& target, TIntervalCommits& commits, int64_t& count) {
  StartProgress(static_cast<uint32_t>(CopiedRowCount));
  const size_t rowSize = CopiedColumns.size() * (MaxCopiedValue + 1);
  const size_t length = target.GetRecordBufferLength();
  std::vector<uint8_t> records(CopiedBatch * length);
  // The progress steps from here on that only count (StepProgress).
  const auto quietSteps = [this]() -> uint64_t {
    if (!ProgressStarted_ || ProgressStopped_ || ProgressCounter_ >= ProgressNextCount_) return 0;
    return ProgressNextCount_ - ProgressCounter_;
  };
  // The rows up to the one whose RowDone commits next.
  const auto rowsToCommit = [&commits, &count]() -> uint64_t {
    const uint32_t interval = commits.Interval();
    if (interval == 0) return UINT64_MAX;
    return interval - static_cast<uint64_t>(count) % interval;
  };
  bool stopped = false;
  // Every record is `length` long: once one is made whole, each column's
  // slot is known to lie within all of them.
  bool slotsChecked = false;
  for (size_t first = 0; first < CopiedRowCount && !stopped; first += CopiedBatch) {
    const size_t rows = std::min(CopiedBatch, CopiedRowCount - first);
    // The rows made whole; the column of the first value not stored.
    size_t made = 0;
    const TCopiedColumn* failed = nullptr;
    for (; made < rows && !failed; ++made) {
      const std::span<uint8_t> record(records.data() + made * length, length);
      target.InitRecord(record);
      const uint8_t* at = CopiedRows.data() + (first + made) * rowSize;
      for (const TCopiedColumn& column : CopiedColumns) {
        if (!StoreCopiedValue(*column.To, at, record, slotsChecked)) {
          failed = &column;
          break;
        }
        at += MaxCopiedValue + 1;
      }
      if (failed) break;
      slotsChecked = true;
    }
    const bool hashed = made > 0 && target.AppendKeepsFields();
    if (hashed) target.HashRecords(records.data(), length, made);
    for (size_t i = 0; i < rows;) {
      const size_t run = static_cast<size_t>(
          std::min<uint64_t>({made > i ? made - i : 0, quietSteps(), rowsToCommit()}));
      size_t appended = 0;
      const auto stepAndCount = [&](size_t steps, size_t done) {
        for (size_t j = 0; j < steps; ++j) StepProgress(static_cast<uint32_t>(first + i + j + 1));
        // No interval commit falls before a run's last row: only the last
        // count can commit, and it is the one left in the rows affected.
        if (done == 0) return;
        count += static_cast<int64_t>(done);
        commits.RowDone(count);
      };
      if (run > 0) {
        // A run appends only where the append keeps the given fields.
        try {
          target.AppendRecords(records.data() + i * length, length, run, !hashed, appended);
        } catch (...) {
          // The failed row's step came before its append.
          stepAndCount(appended + 1, appended);
          target.FreeRecordBlobs({records.data() + (i + appended) * length, length});
          throw;
        }
        stepAndCount(appended, appended);
        i += appended;
        if (appended == run) continue;
      }
      if (StepProgress(static_cast<uint32_t>(first + i + 1))) {
        stopped = true;
        break;
      }
      const std::span<uint8_t> record(records.data() + i * length, length);
      try {
        if (i == made) MismatchOf(failed->Value);
        // A trigger wanted from now on may change the fields.
        target.AppendRecord(record, false, false, false, false,
                            /*computeHash=*/!(hashed && target.AppendKeepsFields()));
      } catch (...) {
        target.FreeRecordBlobs(record);
        throw;
      }
      commits.RowDone(++count);
      ++i;
    }
  }
  CopiedRows.clear();
  if (!stopped) EndProgress();
  return stopped;
}

}  // namespace tolvan
