// The row generators of a canned SELECT: plain rows, distinct rows, grouped
// rows, the single grouped row of aggregates without GROUP BY and the
// identity row; with the row limits of TOP and the maximum row count.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlrowskeys.h"
#include "engine/sql/sqlrowsplan.h"
#include "engine/sql/sqltoprows.h"
#include "engine/sql/sqlvalues.h"
#include "engine/storage/keylayout.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/integerkeys.h"
#include "engine/tables/resultappend.h"

namespace tolvan {

namespace {

// Makes a cursor's index current for a row loop and the former one current
// again afterwards.
class TScanIndex {
 public:
  TScanIndex(TDataCursor& cursor, uint8_t slot) : Cursor_(cursor), Former_(cursor.GetIndexSlot()) {
    if (slot != Former_) Cursor_.SelectIndex(slot);
  }
  ~TScanIndex() {
    try {
      if (Cursor_.GetIndexSlot() != Former_) Cursor_.SelectIndex(Former_);
    } catch (...) {
    }
  }
  TScanIndex(const TScanIndex&) = delete;
  TScanIndex& operator=(const TScanIndex&) = delete;

 private:
  TDataCursor& Cursor_;
  uint8_t Former_;
};

// The index whose walk a scan in physical order may stand in for, or
// nullptr. The scan needs no index walk; it gives the same rows where
// nothing but the rows' arrival depends on the order they come in, and a
// generator that orders the rows by their keys in that index as the walk
// would gives them in the same order: one local table, each of whose
// records is a candidate row unless its filters hide it, no value worked
// out per row, no row limit counting candidates, and no progress handler
// that could stop the scan half-way.
std::shared_ptr<const TKeyLayout> WalkLayout(const TDataQuery& query, const TSourceTable& driver) {
  const TDataCursor& cursor = *driver.Cursor;
  if (query.SourceTables.size() != 1 || !driver.Joins.empty() || driver.IncomingJoin ||
      driver.RowCondition || query.HasExpressionColumns || query.PreparedScan ||
      query.HasRowRemainder || query.MaxRowCount >= 0 || query.Statement.QueryProgressHandler ||
      cursor.IsRemote())
    return nullptr;
  const uint8_t slot = cursor.GetIndexSlot();
  if (slot == PhysicalOrderSlot || !cursor.GetKeyLayout() || cursor.GetKeyLayout()->IsTextIndex())
    return nullptr;
  // The layout the walk compares with, under the table's own locale.
  std::shared_ptr<const TKeyLayout> layout = cursor.TableKeyLayout(slot);
  return layout.get() == cursor.GetKeyLayout() ? layout : nullptr;
}

// The walk a TOP over a temporary ordering may stand in for
// (TTopRows::OrderTiesBy).
std::shared_ptr<const TKeyLayout> TopWalkLayout(const TDataQuery& query,
                                                const TSourceTable& driver) {
  return query.HasOrderBy ? WalkLayout(query, driver) : nullptr;
}

// The keys of the driver's records in the index whose walk a scan for
// DISTINCT rows may stand in for, when they are ascending integers whose
// ranks order the records as the walk does (TIntegerKeys::Ranked): a rank
// costs next to nothing, where building an index key per row through the
// key layout would cost what the walk saves.
std::optional<TIntegerKeys> DistinctWalkKeys(const TDataQuery& query, const TSourceTable& driver) {
  if (!WalkLayout(query, driver)) return std::nullopt;
  const TDataCursor& cursor = *driver.Cursor;
  TDataTable& table = *cursor.Table();
  const TIndexDescriptor& index = table.IndexFile()->GetIndexDescriptor(cursor.GetIndexSlot());
  std::optional<TIntegerKeys> keys =
      TIntegerKeys::For(index, table.DataFile().Fields(), driver.RecordBuffer.size());
  if (keys && !keys->Ranked()) keys.reset();
  return keys;
}

// Whether nothing a plain row loop does between the driver's steps reads
// more of the driver's cursor than its record buffer and record number: no
// link, condition or computed value is worked out on it, no BLOB of it is
// opened and no progress handler is called back. Its steps may then leave
// the rest of the cursor's place to be settled later (TLeafSteps).
bool StepsMaySettleLater(const TDataQuery& query, const TSourceTable& driver,
                         const TResultRowPlan& plan) {
  return query.SourceTables.size() == 1 && driver.Joins.empty() && !driver.IncomingJoin &&
         !driver.RowCondition && !query.PreparedScan && !query.HasRowRemainder &&
         !query.HasExpressionColumns && !query.HasBlobColumns &&
         !query.Statement.QueryProgressHandler && plan.CoversAllValues();
}

// The driver's next candidate row, as TSourceTable::Next finds it for a
// table with no link and no condition of its own (NextQualifying): the
// steps inside a leaf through `steps`, every other one the general way.
// The record buffer holds a whole record header (TLeafSteps steps only
// then): its status is read in place.
bool NextPlainRow(TSourceTable& driver, TDataCursor::TLeafSteps& steps) {
  driver.AtEnd = false;
  while (steps.Step())
    if (GetRecordStatus(driver.RecordBuffer.data()) == 0) return true;
  steps.Settle();
  return driver.Next();
}

uint32_t DriverTotal(const TSourceTable& driver) {
  return driver.Cursor->Table()->DataFile().GetRecordCount();
}

// Re-reads the row at the cursor's place for a change.
bool BeginChange(TDataCursor& cursor, std::span<uint8_t> row) {
  return cursor.GetCurrentRecord(row, true) == 0;
}

}  // namespace

bool TDataQuery::RowLimitReached(int64_t count) const {
  if (MaxRowCount >= 0 && count >= MaxRowCount) return true;
  return Top >= 0 && SetOperation == soNone && SetQueries.empty() && !HavingGiven && !HasGroupBy &&
         !Distinct && (!HasOrderBy || OrderByIndexed) && count == Top;
}

bool TDataQuery::TopByTrim() const {
  return Top >= 0 && SetOperation == soNone && SetQueries.empty() &&
         !(HasOrderBy && OrderByIndexed);
}

void TDataQuery::BuildResultRow(std::span<uint8_t> row, const TResultRowPlan& plan) {
  TargetCursor->InitRecord(row);
  // Where the plan writes every column that is not computed, the general
  // path would only hand the row to it.
  if (plan.CoversAllValues())
    plan.WriteCovered(row);
  else
    WriteSourceColumns(row, &plan);
  if (HasExpressionColumns) WriteExpressionColumns(row);
  if (plan.HasCanonicalColumns()) plan.Canonical(row);
}

namespace {

// Deletes rows from the end of the result's primary order until `n` are
// left (TOP over a temporary ordering keeps the first n).
void TrimResult(TDataCursor& result, int64_t n) {
  result.SelectIndex(0);
  std::vector<uint8_t> row(result.GetRecordBufferLength());
  int64_t count = result.Table()->DataFile().GetRecordCount();
  result.SetToEnd();
  while (count > n && result.GetPriorRecord(row) == 0) {
    if (!BeginChange(result, row)) break;
    result.DeleteRecord(row, false);
    --count;
    result.SetToEnd();
  }
}

}  // namespace

bool TDataQuery::GeneratePlainRows() {
  TSourceTable& driver = *GetDriverTable();
  TDataCursor& result = *TargetCursor;
  const TResultRowPlan plan(*this, result);
  const TIndexDescriptor* primary = result.GetIndexDesc(0);
  const bool keepIds = SourceTables.size() == 1 && primary && IsDefaultPrimaryIndex(*primary);
  // TOP over a temporary ordering keeps its rows in memory (rows with BLOBs
  // are written and trimmed, their BLOBs being open in the result).
  std::optional<TTopRows> top;
  if (TopByTrim() && !HasBlobColumns) top.emplace(*this, result, Top);
  std::shared_ptr<const TKeyLayout> walk = top ? TopWalkLayout(*this, driver) : nullptr;
  if (walk) top->OrderTiesBy(walk, driver.RecordBuffer);
  // Rows that keep their source RecordIDs are ordered by them in the result
  // whatever the scan order: the table is then read in physical order, as
  // it is for TOP standing in for an index walk.
  const uint8_t slot = HasOrderBy && OrderByIndexed ? OrderByIndexNo
                       : keepIds || walk            ? PhysicalOrderSlot
                                                    : driver.Cursor->GetIndexSlot();
  TScanIndex scan(*driver.Cursor, slot);
  result.KeepRecordIDs = keepIds;
  std::vector<uint8_t> row(result.GetRecordBufferLength());
  // A row that TOP would drop is told by its first ORDER BY value, read in
  // its source record, without building it (unless a computed column asks
  // for every row to be built).
  const int firstKey = top && !HasExpressionColumns && top->FirstKeyColumn() != 0
                           ? plan.CopiedColumn(top->FirstKeyColumn())
                           : -1;
  // Every record of the driver may give a row (TOP keeps its rows aside).
  TResultAppender appender(result, TResultAppender::kMaxGathered, top ? 0 : DriverTotal(driver));
  // The driver's steps through a whole index (no range or filter, whose
  // steps TLeafSteps leaves to the cursor), settled before the scan's index
  // is put back.
  std::optional<TDataCursor::TLeafSteps> steps;
  const TDataCursor& source = *driver.Cursor;
  if (source.Navigator() && !source.IsRangeActive() && !source.IsBitmapNeeded() &&
      StepsMaySettleLater(*this, driver, plan))
    steps.emplace(*driver.Cursor, driver.RecordBuffer);
  int64_t count = 0;
  bool stopped = false;
  // The rows of the candidate rows `next` finds; false when the progress
  // handler stops them. Made for each way of stepping, so that a row does
  // not ask which one it takes.
  const auto writeRows = [&](auto next) {
    for (bool more = FirstCandidateRow(); more; more = next()) {
      if (StepProgress(driver.Cursor->GetPhysicalRecordNumber())) return false;
      if (!RowQualifies()) {
        ReleaseSourceBlobs();
        continue;
      }
      if (RowLimitReached(count)) break;
      if (firstKey >= 0 && top->Drops(plan.CopiedValue(firstKey))) {
        ReleaseSourceBlobs();
        ++count;
        continue;
      }
      BuildResultRow(row, plan);
      if (keepIds)
        result.SetBufferRecordID(row, driver.Cursor->GetBufferRecordID(driver.RecordBuffer));
      if (top)
        top->Offer(row);
      else
        appender.Append(row);
      ReleaseSourceBlobs();
      ++count;
    }
    return true;
  };
  try {
    StartProgress(DriverTotal(driver));
    stopped = steps ? !writeRows([&] { return NextPlainRow(driver, *steps); })
                    : !writeRows([&] { return driver.Next(); });
    if (steps) steps->Settle();
    if (!stopped) EndProgress();
    if (top) top->WriteTo(appender);
    appender.Finish();
  } catch (...) {
    result.KeepRecordIDs = false;
    throw;
  }
  result.KeepRecordIDs = false;
  if (!stopped && TopByTrim() && !top) TrimResult(result, Top);
  return !stopped;
}

bool TDataQuery::GenerateDistinctRows() {
  TSourceTable& driver = *GetDriverTable();
  TDataCursor& result = *TargetCursor;
  const TResultRowPlan plan(*this, result);
  std::vector<uint8_t> row(result.GetRecordBufferLength());
  TRowKeys seen;
  std::string probe;
  constexpr size_t ShortRow = 64;
  const bool byBytes = !HasBlobColumns && result.GetBlobFieldCount() == 0 &&
                       row.size() > RecordHeaderSize && row.size() - RecordHeaderSize <= ShortRow;
  // When every column of such a row is copied unchanged from a source
  // record, its bytes differ from another row's exactly where the source
  // values do: the row is told apart by those values, read where they lie,
  // and only a new row is built.
  std::vector<int> copied;
  if (byBytes && !HasExpressionColumns && !plan.HasCanonicalColumns() &&
      static_cast<size_t>(result.GetFieldCount()) == ResultFields.size()) {
    for (const auto& field : ResultFields) {
      const int column = plan.CopiedColumn(field->ResultColumn);
      if (column < 0) {
        copied.clear();
        break;
      }
      copied.push_back(column);
    }
  }
  // Room for the key of such a row, made once.
  size_t copiedRoom = 0;
  for (const int column : copied) copiedRoom += plan.CopiedValueRoom(column);
  std::string copiedKey(copiedRoom, '\0');
  // Such a key that fits a word is looked up as one: the values written
  // one after the other tell where each ends, so that the zero bytes above
  // a shorter key never make it equal to a longer one.
  const bool byWord = !copied.empty() && copiedRoom <= sizeof(uint64_t);
  TWordKeys seenWords;
  std::optional<TTopRows> top;
  if (TopByTrim() && !HasBlobColumns) top.emplace(*this, result, Top);
  // Rows read in the ORDER BY index's order: TOP ends the scan after that
  // many distinct rows.
  const bool topInScanOrder =
      Top >= 0 && !TopByTrim() && SetOperation == soNone && SetQueries.empty();
  std::optional<TScanIndex> scan;
  if (topInScanOrder) scan.emplace(*driver.Cursor, OrderByIndexNo);
  // Every distinct row written, and none counted, the rows may come from a
  // scan in physical order instead of the index walk: each short row is
  // kept with the least walk rank of the records it came from (where the
  // walk first met it), and the rows are written in that order at the end,
  // the order the walk would have written them in.
  std::optional<TIntegerKeys> walk;
  if (byBytes && Top < 0 && SetOperation == soNone && SetQueries.empty())
    walk = DistinctWalkKeys(*this, driver);
  if (walk) scan.emplace(*driver.Cursor, PhysicalOrderSlot);
  std::vector<uint8_t> walkRows;
  std::vector<TIntegerKeys::TRank> walkRanks;
  TResultAppender appender(result);
  int64_t written = 0;
  int64_t count = 0;
  bool stopped = false;
  StartProgress(DriverTotal(driver));
  for (bool more = FirstCandidateRow(); more; more = NextCandidateRow()) {
    if (StepProgress(driver.Cursor->GetPhysicalRecordNumber())) {
      stopped = true;
      break;
    }
    if (!RowQualifies()) {
      ReleaseSourceBlobs();
      continue;
    }
    if (RowLimitReached(count) || (topInScanOrder && written >= Top)) break;
    // The digest of the row's column data decides, not a comparison of
    // columns; the "Distinct" index holds the same digests. A short row
    // without BLOBs is told apart by the bytes the digest is made of (or
    // by the source values they are copied from), and only a new row is
    // digested.
    // The key is looked up in a reused buffer: only a new row is copied
    // into the set.
    std::string_view key;
    bool added = false;
    size_t number = 0;
    if (byWord) {
      uint64_t word = 0;
      for (size_t at = 0; const int column : copied) {
        size_t length = 0;
        word |= plan.CopiedWord(column, length) << (8 * at);
        at += length;
      }
      std::tie(number, added) = seenWords.Insert(word);
    } else if (!copied.empty()) {
      size_t length = 0;
      for (const int column : copied)
        length += plan.WriteCopiedValue(column, copiedKey.data() + length);
      key = std::string_view(copiedKey.data(), length);
    } else if (byBytes) {
      BuildResultRow(row, plan);
      probe.assign(reinterpret_cast<const char*>(row.data() + RecordHeaderSize),
                   row.size() - RecordHeaderSize);
      key = probe;
    } else {
      BuildResultRow(row, plan);
      const TDigest digest = result.ComputeRecordHash(row);
      result.SetBufferRecordHash(row, digest);
      probe.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
      key = probe;
    }
    if (!byWord) std::tie(number, added) = seen.Insert(key);
    if (added && !copied.empty()) BuildResultRow(row, plan);
    if (added && byBytes) result.SetBufferRecordHash(row, result.ComputeRecordHash(row));
    if (walk) {
      const TIntegerKeys::TRank rank = walk->Rank(driver.RecordBuffer.data());
      if (added) {
        walkRows.insert(walkRows.end(), row.begin(), row.end());
        walkRanks.push_back(rank);
      } else if (rank < walkRanks[number]) {
        walkRanks[number] = rank;
      }
    } else if (added) {
      if (top)
        top->Offer(row);
      else
        appender.Append(row, /*hashed=*/true);
      ++written;
    }
    ReleaseSourceBlobs();
    ++count;
  }
  if (!stopped) EndProgress();
  if (top) top->WriteTo(appender);
  if (walk) {
    std::vector<uint32_t> order(walkRanks.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return walkRanks[a] < walkRanks[b]; });
    for (const uint32_t n : order) {
      std::copy_n(walkRows.begin() + static_cast<ptrdiff_t>(size_t{n} * row.size()), row.size(),
                  row.begin());
      appender.Append(row, /*hashed=*/true);
    }
  }
  appender.Finish();
  if (!stopped && TopByTrim() && !top) TrimResult(result, Top);
  return !stopped;
}

bool TDataQuery::GenerateGroupedRows() {
  TSourceTable& driver = *GetDriverTable();
  TDataCursor& result = *TargetCursor;
  const TResultRowPlan plan(*this, result);
  const size_t length = result.GetRecordBufferLength();
  std::vector<uint8_t> row(length);
  // The groups are gathered in memory by their key (each grouped column's
  // NULL flag and bytes), then written once.
  // Groups are ordered by their keys in the result: any scan order will do.
  TScanIndex scan(*driver.Cursor,
                  SourceTables.size() == 1 ? PhysicalOrderSlot : driver.Cursor->GetIndexSlot());
  TRowKeys index;
  std::vector<std::vector<uint8_t>> groups;
  std::vector<uint8_t> value;
  // The grouped columns, looked up once; a stored column's bytes are read
  // where they lie in the row. The key lives in one reused buffer.
  struct TGroupColumn {
    uint16_t Column;
    const TFieldDescriptor* Desc;
    bool InPlace;
  };
  std::vector<TGroupColumn> keyColumns;
  for (const auto& item : GroupBy) {
    if (keyColumns.size() >= 128) break;
    const uint16_t column = static_cast<uint16_t>(item->ColumnNumber);
    keyColumns.push_back(TGroupColumn{column, nullptr, false});
    try {
      const TFieldDescriptor& desc = result.GetFieldDesc(column);
      keyColumns.back().Desc = &desc;
      keyColumns.back().InPlace =
          desc.FieldType != fldBLOB && !desc.Computed && desc.FieldNo < 0xFFFE;
    } catch (const ETOLVANEngineError&) {
      // Raised again by the first row, as the general path always has.
    }
  }
  std::string key;
  int64_t count = 0;
  bool stopped = false;
  StartProgress(DriverTotal(driver));
  for (bool more = FirstCandidateRow(); more; more = NextCandidateRow()) {
    if (StepProgress(driver.Cursor->GetPhysicalRecordNumber())) {
      stopped = true;
      break;
    }
    if (!RowQualifies()) {
      ReleaseSourceBlobs();
      continue;
    }
    BuildResultRow(row, plan);
    if (RowLimitReached(count)) break;
    key.clear();
    for (const TGroupColumn& item : keyColumns) {
      const TFieldDescriptor& desc = item.Desc ? *item.Desc : result.GetFieldDesc(item.Column);
      bool isNull = false;
      const uint8_t* bytes = nullptr;
      if (item.InPlace) {
        bytes = sqlvalues::SlotValue(desc, row.data(), row.size());
        isNull = bytes[-1] == 0;
      } else {
        value.assign(static_cast<size_t>(desc.PhysicalSize) + 1, 0);
        isNull = result.GetFieldData(item.Column, row, value);
        bytes = value.data();
      }
      key += isNull ? '\0' : '\1';
      if (!isNull) key.append(reinterpret_cast<const char*>(bytes), desc.PhysicalSize);
    }
    const auto [number, added] = index.Insert(key);
    if (!added) {
      MergeIntoGroup(row, groups[number]);
    } else {
      ZeroNullCounts(row);
      groups.push_back(row);
    }
    ReleaseSourceBlobs();
    ++count;
  }
  if (!stopped) EndProgress();
  const bool finishing = HasAvg || HasStdDev || HasAggregateExpressions || HavingGiven;
  TResultAppender appender(result);
  if (!HasRunSum) {
    // Without running sums the groups are finished before they are written.
    for (auto& group : groups) {
      if (!stopped && finishing) {
        FinishAverages(group);
        WriteAggregateExpressionColumns(group);
        if (HavingGiven && !EvalHaving(group)) continue;
      }
      appender.Append(group);
    }
    appender.Finish();
  } else {
    for (auto& group : groups) appender.Append(group);
    appender.Finish();
    if (!stopped) {
      // Running sums follow the result's order.
      result.SelectIndex(0);
      result.SetToBegin();
      std::vector<uint8_t> running;
      bool first = true;
      while (result.GetNextRecord(row) == 0) {
        if (!BeginChange(result, row)) continue;
        if (first) {
          running = row;
          first = false;
        } else {
          AddRunningSum(row, running);
        }
        result.ModifyRecord(row, true, false, false);
      }
      if (finishing) {
        result.SetToBegin();
        while (result.GetNextRecord(row) == 0) {
          if (!BeginChange(result, row)) continue;
          FinishAverages(row);
          WriteAggregateExpressionColumns(row);
          if (HavingGiven && !EvalHaving(row))
            result.DeleteRecord(row, false);
          else
            result.ModifyRecord(row, true, false, false);
        }
      }
    }
  }
  if (!stopped && Top >= 0 && SetOperation == soNone) TrimResult(result, Top);
  return !stopped;
}

bool TDataQuery::GenerateSingleGroupRow() {
  TSourceTable& driver = *GetDriverTable();
  TDataCursor& result = *TargetCursor;
  const TResultRowPlan plan(*this, result);
  std::vector<uint8_t> row(result.GetRecordBufferLength());
  std::vector<uint8_t> group(result.GetRecordBufferLength());
  result.InitRecord(group);
  bool stopped = false;
  const bool shortcut = SingleAggregate && !HasRowRemainder && !HasScanExpression && !HasJoins;
  const TResultField& only = *ResultFields.front();
  if (shortcut && only.CountStar) {
    // WHERE conditions stand as filters of the cursor: their visible set.
    const TDataCursor& cursor = *driver.Cursor;
    const int32_t n = static_cast<int32_t>(cursor.IsBitmapNeeded() ? cursor.GetVisibleRecordCount()
                                                                   : DriverTotal(driver));
    result.SetFieldData(only.ResultColumn, group, reinterpret_cast<const uint8_t*>(&n), 4);
  } else if (shortcut) {
    TDataCursor& cursor = *driver.Cursor;
    const uint8_t slot = cursor.GetIndexSlot();
    cursor.SelectIndex(SingleAggregateIndexNo);
    const TIndexDescriptor* index = cursor.GetIndexDesc(SingleAggregateIndexNo);
    const bool ascending = !index || index->DescendingFields[0] == 0;
    const bool forward = (only.AggregateKind == akMin) == ascending;
    if (forward)
      cursor.SetToBegin();
    else
      cursor.SetToEnd();
    const int32_t number = only.SourceFieldNumber();
    while ((forward ? cursor.GetNextRecord(driver.RecordBuffer)
                    : cursor.GetPriorRecord(driver.RecordBuffer)) == 0) {
      if (cursor.GetBufferStatus(driver.RecordBuffer) != 0) continue;
      if (cursor.GetFieldData(number, driver.RecordBuffer)) continue;
      BuildResultRow(group, plan);
      break;
    }
    cursor.SelectIndex(slot);
  } else {
    TScanIndex scan(*driver.Cursor,
                    SourceTables.size() == 1 ? PhysicalOrderSlot : driver.Cursor->GetIndexSlot());
    int64_t count = 0;
    StartProgress(DriverTotal(driver));
    for (bool more = FirstCandidateRow(); more; more = NextCandidateRow()) {
      if (StepProgress(driver.Cursor->GetPhysicalRecordNumber())) {
        stopped = true;
        break;
      }
      if (!RowQualifies()) {
        ReleaseSourceBlobs();
        continue;
      }
      if (RowLimitReached(count)) break;
      BuildResultRow(row, plan);
      if (count == 0) {
        group = row;
        ZeroNullCounts(group);
      } else {
        MergeIntoGroup(row, group);
      }
      ReleaseSourceBlobs();
      ++count;
    }
    if (!stopped) EndProgress();
    // No row was accepted: the items that read no column keep their value.
    if (count == 0 && HasExpressionColumns) WriteExpressionColumns(group, true);
  }
  if (stopped) return false;
  // Counts are 0, never NULL, when nothing was counted.
  ZeroNullCounts(group);
  if (HasAvg || HasStdDev) FinishAverages(group);
  if (HasAggregateExpressions) WriteAggregateExpressionColumns(group);
  sqlvalues::AppendResultRow(result, group);
  return true;
}

bool TDataQuery::GenerateIdentityRow() {
  TDataCursor& result = *TargetCursor;
  std::vector<uint8_t> row(result.GetRecordBufferLength());
  result.InitRecord(row);
  const int32_t last = result.GetSession().LastAutoInc;
  result.SetFieldData(1, row, reinterpret_cast<const uint8_t*>(&last), 4);
  sqlvalues::AppendResultRow(result, row);
  return true;
}

}  // namespace tolvan
