// UPDATE and DELETE: the candidate rows of the statement's tables, each
// qualifying one changing or removing the target's current record, inside
// the change's transaction (sqlupdatecommits.h).
#include <string>
#include <vector>

#include "engine/base/locales.h"
#include "engine/base/recordsbitmap.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlupdatecommits.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// Self-update marks for the duration of a row loop, cleared also on an
// error.
class TSelfUpdateScope {
 public:
  explicit TSelfUpdateScope(TDataQuery& query) : Query_(query) {
    Query_.MarkTargetSelfUpdate(true);
  }
  ~TSelfUpdateScope() { Query_.MarkTargetSelfUpdate(false); }
  TSelfUpdateScope(const TSelfUpdateScope&) = delete;
  TSelfUpdateScope& operator=(const TSelfUpdateScope&) = delete;

 private:
  TDataQuery& Query_;
};

}  // namespace

void TDataQuery::MarkTargetSelfUpdate(bool on) {
  if (SourceTables.empty()) return;
  const TSourceTable& target = *SourceTables.front();
  for (auto& table : SourceTables) {
    if (!table->Cursor) continue;
    if (table.get() != &target &&
        (table->Database != target.Database || !AnsiSameText(table->TableName, target.TableName)))
      continue;
    table->Cursor->RefreshSuspended = on;
  }
}

namespace {

// The WHERE optimisation, join ordering and scan expression sections every
// UPDATE and DELETE starts with. The target stays the driver table: the
// ordering only works out the links' levels and writes its section.
void PrepareConditions(TDataQuery& query) {
  query.FilterCost = 0;
  query.FilterApplied = false;
  query.KeyRow.Active = query.KeyRow.Found = false;
  query.PreparedScan.reset();
  const bool where = query.HasWhere && query.Where;
  if (where) {
    query.WriteWherePlanHeader();
    query.ApplyWhereConditions(1);
  }
  // Rows are walked again: the target goes back to the index it walks.
  if (!query.KeyRow.Active) query.RestoreKeyRowIndex();
  if (query.HasJoins) query.OptimizeJoinOrder();
  if (where) query.ApplyWhereConditions(0);
  query.PrepareScanExpression();
}

// After the current row was written or deleted without repositioning:
// places the cursor so that the next step reaches the row that followed
// the written one in the walked index. A row whose key went away (or that
// the WHERE's filter no longer shows) leaves the cursor on its successor,
// which the next step takes as it stands: a step back and forward again
// would walk over every row the statement already moved out of the set,
// once per row.
void ResumeAfterWrite(TSourceTable& table, const std::vector<uint8_t>& before) {
  TDataCursor& cursor = *table.Cursor;
  if (!cursor.Navigator()) return;
  if (cursor.SetToBookmark(before) || cursor.IsEOF()) return;
  table.OnNextRow = true;
}

// The place the target's row had before its first write. One buffer serves
// the whole statement, and a second one the comparison after the write:
// taking and comparing the place allocates nothing per row.
class TResumePlace {
 public:
  bool Held() const { return Held_; }
  void Take(const TDataCursor& cursor) {
    Write(cursor, Mark_);
    Held_ = true;
  }
  void Drop() { Held_ = false; }
  const std::vector<uint8_t>& Mark() const { return Mark_; }
  // Whether the cursor's bookmark is the one taken.
  bool CursorStandsThere(const TDataCursor& cursor) {
    Write(cursor, Now_);
    return Now_ == Mark_;
  }

 private:
  static void Write(const TDataCursor& cursor, std::vector<uint8_t>& into) {
    into.resize(cursor.GetBookmarkSize());
    cursor.WriteBookmark(into);
  }

  bool Held_ = false;
  std::vector<uint8_t> Mark_;
  std::vector<uint8_t> Now_;
};

}  // namespace

void TDataQuery::ExecuteUpdate() {
  PrepareConditions(*this);
  TSourceTable& target = *SourceTables.front();
  TDataCursor& cursor = *target.Cursor;
  RowsAffected = 0;
  TIntervalCommits commits(*target.Database, cursor, CommitIntervalGiven ? CommitInterval : 0,
                           CommitFlush, RowsAffected);
  TSelfUpdateScope selfUpdate(*this);
  // The values as the row loop reads them. A constant or a bound parameter
  // stands as it is, as in INSERT: its prepared copy would hold the same
  // value, and evaluating it changes nothing. Any other value is prepared
  // and evaluated on each row.
  struct TRowValue {
    TExpTree Prepared;
    TExpToken* Node = nullptr;
  };
  std::vector<TRowValue> values(UpdateValues.size());
  for (size_t i = 0; i < values.size(); ++i) {
    TExpToken* value = UpdateValues[i]->Value.get();
    if (value && value->Kind != ekConstant) {
      values[i].Prepared = PrepareSourceExpression(*value);
      value = values[i].Prepared.get();
    }
    values[i].Node = value;
  }
  // Every record written is remembered: a row whose key moves ahead of the
  // scan in the index being walked is met again and must not be updated
  // twice. With joins a row is written once for each joined combination of
  // its own driver row, never again as a later driver row.
  TRecordsBitmap& updated = UpdatedRecords;
  updated.ClearAll();
  updated.SetSize(cursor.GetPhysicalRecordCount());
  uint32_t owner = 0;  // the driver row whose combinations are being written
  // The place the target's row had before its first write: the walk goes
  // on from there once the joined combinations of the row are done.
  TResumePlace resume;
  TSourceTable& driver = *GetDriverTable();
  // A row looked up by its key is the only candidate.
  const bool keyRow = KeyRow.Active;
  const auto nextRow = [&] {
    if (keyRow) return false;
    if (!driver.Joins.empty() && driver.NextInLinks(driver.Joins.size())) return true;
    owner = 0;
    if (resume.Held()) {
      ResumeAfterWrite(target, resume.Mark());
      resume.Drop();
    }
    return driver.NextDriverRow();
  };
  std::span<uint8_t> record(target.RecordBuffer);
  int64_t count = 0;
  bool stopped = false;
  StartProgress(cursor.Table()->DataFile().GetRecordCount());
  for (bool more = keyRow ? KeyRow.Found : FirstCandidateRow(); more; more = nextRow()) {
    const uint32_t physical = cursor.GetPhysicalRecordNumber();
    if (StepProgress(physical)) {
      stopped = true;
      break;
    }
    if ((updated.GetBit(physical) && physical != owner) || !EvalScanExpression() ||
        !EvalRowRemainder()) {
      ReleaseSourceBlobs();
      continue;
    }
    const uint16_t status = cursor.GetCurrentRecord(record, true);
    if (status != 0) cursor.CheckError(status);
    const uint32_t written = cursor.GetPhysicalRecordNumber();
    if (!resume.Held()) resume.Take(cursor);
    try {
      // All values read the row as it was before any of them is stored.
      for (TRowValue& value : values)
        if (value.Prepared) EvaluateOnSources(*value.Prepared);
      for (size_t i = 0; i < values.size() && i < UpdateFields.size(); ++i)
        if (values[i].Node) StoreUpdateValue(i, *values[i].Node, record);
      cursor.ModifyRecord(record);
    } catch (...) {
      cursor.CancelRecord();
      throw;
    }
    // The row as written: a further joined combination of it reads and
    // changes it from there. A lone target reads its next row over it
    // before anything looks at the buffer (its BLOB handles aside), and the
    // cursor keeps the written image as its current record.
    const bool lone = &driver == &target && driver.Joins.empty();
    if (!lone || HasBlobColumns || cursor.IsRemote()) cursor.GetCurrentRecord(record, false);
    // Without joins, a row whose key in the walked index stayed leaves the
    // cursor where the walk would be put back: no second seek.
    if (lone && resume.Held() && cursor.Navigator() && resume.CursorStandsThere(cursor)) {
      resume.Drop();
    }
    owner = written;
    if (written > updated.Size()) updated.SetSize(written);
    if (written > 0) updated.SetBit(written);
    ReleaseSourceBlobs();
    commits.RowDone(++count);
  }
  if (!stopped) EndProgress();
  commits.Finish(count, stopped);
  Executed = true;
}

void TDataQuery::ExecuteDelete() {
  PrepareConditions(*this);
  TSourceTable& target = *SourceTables.front();
  TDataCursor& cursor = *target.Cursor;
  RowsAffected = 0;
  TIntervalCommits commits(*target.Database, cursor, CommitIntervalGiven ? CommitInterval : 0,
                           CommitFlush, RowsAffected);
  TSelfUpdateScope selfUpdate(*this);
  std::span<uint8_t> record(target.RecordBuffer);
  int64_t count = 0;
  bool stopped = false;
  StartProgress(cursor.Table()->DataFile().GetRecordCount());
  // A row looked up by its key is the only candidate.
  const bool keyRow = KeyRow.Active;
  bool more = keyRow ? KeyRow.Found : FirstCandidateRow();
  while (more) {
    if (StepProgress(cursor.GetPhysicalRecordNumber())) {
      stopped = true;
      break;
    }
    if (!EvalScanExpression() || !EvalRowRemainder()) {
      ReleaseSourceBlobs();
      more = !keyRow && NextCandidateRow();
      continue;
    }
    ReleaseSourceBlobs();
    const std::vector<uint8_t> before = cursor.GetBookmark();
    cursor.DeleteRecord(record, false);
    ResumeAfterWrite(target, before);
    commits.RowDone(++count);
    // The next target row, whatever the deleted one joined to.
    more = !keyRow && ResumeCandidateRow();
  }
  if (!stopped) EndProgress();
  commits.Finish(count, stopped);
  Executed = true;
}

}  // namespace tolvan
