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

// The WHERE optimisation and scan expression sections every UPDATE and
// DELETE starts with.
void PrepareConditions(TDataQuery& query) {
  query.FilterCost = 0;
  query.FilterApplied = false;
  query.PreparedScan.reset();
  if (query.HasWhere && query.Where) {
    query.WriteWherePlanHeader();
    query.ApplyWhereConditions(1);
    query.ApplyWhereConditions(0);
  }
  query.PrepareScanExpression();
}

// After the current row was written or deleted without repositioning:
// places the cursor so that the next step reaches the row that followed
// the written one in the walked index. A row whose key went away leaves the
// index at its successor, which the next step would pass over.
void ResumeAfterWrite(TDataCursor& cursor, const std::vector<uint8_t>& before) {
  if (!cursor.Navigator()) return;
  if (cursor.SetToBookmark(before) || cursor.IsEOF()) return;
  cursor.GetPriorRecord();
}

}  // namespace

void TDataQuery::ExecuteUpdate() {
  PrepareConditions(*this);
  TSourceTable& target = *SourceTables.front();
  TDataCursor& cursor = *target.Cursor;
  RowsAffected = 0;
  TIntervalCommits commits(*target.Database, cursor, CommitIntervalGiven ? CommitInterval : 0,
                           CommitFlush, RowsAffected);
  TSelfUpdateScope selfUpdate(*this);
  std::vector<TExpTree> prepared;
  for (auto& value : UpdateValues)
    prepared.push_back(value->Value ? PrepareSourceExpression(*value->Value) : nullptr);
  // Every record written is remembered: a row whose key moves ahead of the
  // scan in the index being walked is met again and must not be updated
  // twice. With joins a row is updated once for each joined combination.
  TRecordsBitmap updated;
  updated.SetSize(cursor.GetPhysicalRecordCount());
  std::span<uint8_t> record(target.RecordBuffer);
  int64_t count = 0;
  bool stopped = false;
  StartProgress(cursor.Table()->DataFile().GetRecordCount());
  for (bool more = FirstCandidateRow(); more; more = NextCandidateRow()) {
    if (StepProgress(cursor.GetPhysicalRecordNumber())) {
      stopped = true;
      break;
    }
    if (!EvalScanExpression() || !EvalRowRemainder() ||
        (!HasJoins && updated.GetBit(cursor.GetPhysicalRecordNumber()))) {
      ReleaseSourceBlobs();
      continue;
    }
    const uint16_t status = cursor.GetCurrentRecord(record, true);
    if (status != 0) cursor.CheckError(status);
    const uint32_t written = cursor.GetPhysicalRecordNumber();
    const std::vector<uint8_t> before = cursor.GetBookmark();
    try {
      // All values read the row as it was before any of them is stored.
      for (size_t i = 0; i < prepared.size(); ++i)
        if (prepared[i]) EvaluateOnSources(*prepared[i]);
      for (size_t i = 0; i < prepared.size() && i < UpdateFields.size(); ++i)
        if (prepared[i]) StoreUpdateValue(i, *prepared[i], record);
      // The scan goes on from where the row stood, not from its new key.
      cursor.ModifyRecord(record, true, false, false);
    } catch (...) {
      cursor.CancelRecord();
      throw;
    }
    ResumeAfterWrite(cursor, before);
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
  bool more = FirstCandidateRow();
  while (more) {
    if (StepProgress(cursor.GetPhysicalRecordNumber())) {
      stopped = true;
      break;
    }
    if (!EvalScanExpression() || !EvalRowRemainder()) {
      ReleaseSourceBlobs();
      more = NextCandidateRow();
      continue;
    }
    ReleaseSourceBlobs();
    const std::vector<uint8_t> before = cursor.GetBookmark();
    cursor.DeleteRecord(record, false);
    ResumeAfterWrite(cursor, before);
    commits.RowDone(++count);
    // The next target row, whatever the deleted one joined to.
    more = ResumeCandidateRow();
  }
  if (!stopped) EndProgress();
  commits.Finish(count, stopped);
  Executed = true;
}

}  // namespace tolvan
