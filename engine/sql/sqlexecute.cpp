// Execution of a prepared statement: the order of its steps, the choice of
// the SELECT row generator, transactions, the "Result Set Generation" plan
// section, and the progress of row loops.
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/tables/cursor.h"

namespace tolvan {

bool TDataQuery::Execute(TDataCursor*& cursor) {
  const uint32_t start = Statement.TickSource ? Statement.TickSource() : 0;
  WritePlanHeader();
  // The SELECT of an INSERT that only copies stored values is read where
  // the rows are, without its result table.
  const bool copied = Kind == skInsert && ValuesFromSelect() && ReadCopiedSelectRows();
  for (auto& sub : SubQueries) {
    if (copied && sub == SubQueries.front()) continue;
    TDataCursor* unused = nullptr;
    if (!sub->Execute(unused)) return false;
  }
  for (auto& part : SetQueries) {
    TDataCursor* unused = nullptr;
    if (!part->Execute(unused)) return false;
  }
  cursor = nullptr;
  bool finished = true;
  switch (Kind) {
    case skSelect:
      finished = ExecuteSelect();
      cursor = ResultCursor;
      break;
    case skStartTransaction:
    case skRollback:
    case skCommit: ExecuteTransaction(); break;
    case skInsert:
    case skUpdate:
    case skDelete: ExecuteDataChange(); break;
    default: ExecuteTableStatement();
  }
  const uint32_t end = Statement.TickSource ? Statement.TickSource() : 0;
  // Unsigned: a tick count that wrapped between the two gives 0 seconds.
  ExecutionTime = end > start ? (end - start) / 1000.0 : 0;
  WritePlanFooter();
  return finished;
}

void TDataQuery::ExecuteTransaction() {
  TDataDirectory* database = Statement.Directory;
  if (!database) RaiseExecutionError("No database for the statement");
  const std::string name = database->GetDisplayLocation();
  switch (Kind) {
    case skStartTransaction: {
      if (database->InTransaction)
        RaiseExecutionError("Transaction already in progress for " + name + " database");
      std::vector<std::string> tables;
      if (TransactionTables) tables = *TransactionTables;
      database->StartTransaction(false, tables.empty() ? nullptr : &tables);
      break;
    }
    case skRollback:
      if (!database->InTransaction)
        RaiseExecutionError("No transaction in progress for " + name + " database");
      database->Rollback();
      break;
    default:
      if (!database->InTransaction)
        RaiseExecutionError("No transaction in progress for " + name + " database");
      database->Commit(CommitFlush, true);
  }
}

void TDataQuery::ExecuteDataChange() {
  ResetExecution();
  RowRemainder.reset();
  HasRowRemainder = false;
  if (Kind == skInsert) {
    if (Statement.ParamCount > 0) VerifyBoundUpdateValues();
    if (!ValuesFromSelect()) {
      ExecuteInsertValues();
      return;
    }
    WriteTablesInvolved();
    CheckAutoIncTables();
    ExecuteInsertSelect();
    return;
  }
  if (Statement.ParamCount > 0) {
    if (Kind == skUpdate) VerifyBoundUpdateValues();
    if (HasWhere && Where) VerifyBoundWhere();
    if (HasScanExpression) VerifyScanExpression();
    if (HasJoins) VerifyJoinConditions();
  }
  WriteTablesInvolved();
  CheckAutoIncTables();
  if (Kind == skUpdate)
    ExecuteUpdate();
  else
    ExecuteDelete();
}

void TDataQuery::ResetExecution() {
  // A plan states the levels as they are worked out now; parameters may
  // give the conditions other constants.
  if (PlanWanted() || Statement.ParamCount > 0) ConditionLevels.clear();
  SubQueryFilterWritten = false;
  if (!WhereSetsKept) WhereNodeSets.clear();
  SubQueryKeys = {};
  DropSubQueryFilter();
  for (auto& table : SourceTables) {
    for (auto& join : table->Joins) join->DropFilter();
    table->PreparedRowCondition.reset();
    table->AtBeginning = table->AtEnd = false;
    table->PlacedAtBegin = false;
  }
  // The WHERE filters of the last execution (after the links dropped
  // theirs, which may stand on any of these cursors), except a kept filter
  // that still stands alone on its cursor.
  const bool keep = KeptFilter.Filter && HasWhere && Where && CanKeepFilter();
  for (auto& table : SourceTables) {
    TDataCursor* cursor = table->Cursor.get();
    if (KeptFilter.Table == table.get()) {
      if (keep && KeptFilter.Cursor == cursor && cursor && cursor->GetFilterCount() == 1) {
        KeptFilter.Pending = true;
        continue;
      }
      KeptFilter = {};
    }
    if (cursor && cursor->GetFilterCount() > 0) cursor->DropFilter(nullptr);
  }
}

namespace {

// Holds the read lock of every source table from the start of a SELECT to
// its end, so that planning, filters and the row loop see one state of each
// table and take the lock once instead of at every read. Each cursor is
// refreshed under the lock as it is taken.
class TSourceReads {
 public:
  explicit TSourceReads(std::vector<std::unique_ptr<TSourceTable>>& tables) {
    for (auto& table : tables) {
      TDataCursor* cursor = table->Cursor.get();
      if (!cursor || !cursor->IsOpen()) continue;
      try {
        cursor->RefreshUnderReadLock();
        cursor->BeginRead();
      } catch (...) {
        Quietly(*cursor);
        throw;
      }
      Cursors_.push_back(cursor);
    }
  }
  ~TSourceReads() {
    for (TDataCursor* cursor : Cursors_) Quietly(*cursor);
  }
  TSourceReads(const TSourceReads&) = delete;
  TSourceReads& operator=(const TSourceReads&) = delete;

 private:
  static void Quietly(TDataCursor& cursor) {
    try {
      cursor.ReleaseReadLock();
    } catch (...) {
    }
  }
  std::vector<TDataCursor*> Cursors_;
};

}  // namespace

bool TDataQuery::ExecuteSelect() {
  ResetExecution();
  FilterCost = 0;
  FilterApplied = false;
  RowRemainder.reset();
  HasRowRemainder = false;
  PreparedScan.reset();
  if (Statement.ParamCount > 0) {
    if (HasWhere && Where) VerifyBoundWhere();
    if (HasScanExpression) VerifyScanExpression();
    if (HasJoins) VerifyJoinConditions();
  }
  // Taken before anything reads the tables, let go when the result is
  // made. Every read in between nests in it.
  const TSourceReads reading(SourceTables);
  WriteTablesInvolved(false);
  CheckAutoIncTables();

  if (ResultLive) {
    WriteResultSetGeneration();
    // The WHERE conditions become filters of the table's own cursor.
    if (HasWhere && Where) {
      WriteWherePlanHeader();
      ApplyWhereConditions(0);
    }
    ResultCursor = GetDriverTable()->Cursor.get();
    ResultCursor->SetToBegin();
    RowsAffected = static_cast<int32_t>(
        ResultCursor->IsBitmapNeeded()
            ? ResultCursor->GetVisibleRecordCount()
            : (ResultCursor->Navigator() ? ResultCursor->Navigator()->GetRecordCount()
                                         : ResultCursor->Table()->DataFile().GetRecordCount()));
    Executed = true;
    return true;
  }

  WriteResultSetGeneration();
  EmptyResultTable();
  if (HasWhere && Where) {
    WriteWherePlanHeader();
    ApplyWhereConditions(1);
  }
  if (HasJoins && !(HasOrderBy && OrderByIndexed)) OptimizeJoinOrder();
  if (HasWhere && Where) ApplyWhereConditions(0);
  PrepareScanExpression();
  if (HasJoins) {
    AddPlanTitle("Join Execution");
    if (JoinOptimizeCosts) {
      AddPlanLine("Costs ARE being taken into account when executing this join");
      AddPlanLine(
          "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
          "optimizer to stop considering costs when optimizing this join");
    } else {
      AddPlanLine("Costs ARE NOT being taken into account when executing this join");
      AddPlanLine(
          "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
          "optimizer to consider costs when optimizing this join");
    }
    AddPlanLine();
  }
  bool finished = true;
  if (SelectIdentity)
    finished = GenerateIdentityRow();
  else if (ImplicitGroup)
    finished = GenerateSingleGroupRow();
  else if (HasGroupBy)
    finished = GenerateGroupedRows();
  else if (Distinct)
    finished = GenerateDistinctRows();
  else
    finished = GeneratePlainRows();
  if (finished) MergeSetQueries();
  TDataCursor& result = *TargetCursor;
  result.Resync();
  result.SelectIndex(0);
  result.SetToBegin();
  ResultCursor = &result;
  RowsAffected = static_cast<int32_t>(result.Table()->DataFile().GetRecordCount());
  Executed = true;
  ResultTableSound = true;
  return finished;
}

void TDataQuery::PrepareScanExpression() {
  if (!HasScanExpression || !ScanExpression) return;
  AddPlanTitle("Scan Expression Execution");
  AddPlanLine("The expression:");
  AddPlanLine();
  AddPlanLine(ExpressionToText(ScanExpression.get()));
  AddPlanLine();
  AddPlanLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the "
      "result set is generated");
  AddPlanLine();
  PreparedScan = PrepareSourceExpression(*ScanExpression);
}

void TDataQuery::WriteResultSetGeneration() {
  if (!PlanWanted()) return;
  AddPlanTitle("Result Set Generation");
  auto sentence = [this](const std::string& text) {
    AddPlanLine(text);
    AddPlanLine();
  };
  const TSourceTable* driver = GetDriverTable();
  const std::string table = driver ? driver->TableName : std::string();
  auto indexSentence = [&](uint8_t slot) {
    if (slot == PhysicalOrderSlot) {
      sentence("Result set will be in physical record order for the table " + table);
    } else if (slot == 0) {
      sentence("Result set will be ordered by the primary index for the table " + table);
    } else {
      const TIndexDescriptor* index = driver->Cursor->GetIndexDesc(slot);
      sentence("Result set will be ordered by the secondary index " +
               (index ? index->Name : std::string()) + " for the table " + table);
    }
  };
  if (ResultLive) {
    sentence("Result set will be live");
    sentence("Result set will consist of one or more rows");
    const bool physical = QueryRole == qrInSubQuery || SetOperation != soNone;
    indexSentence(physical ? PhysicalOrderSlot : (OrderByIndexed ? OrderByIndexNo : 0));
    return;
  }
  sentence("Result set will be canned");
  if (ImplicitGroup) {
    sentence("Result set will consist of one grouped row");
  } else if (HasGroupBy) {
    sentence("Result set will consist of one or more grouped rows");
    sentence("Result set will be grouped by the following column(s) using a temporary index:");
    for (const auto& item : GroupBy) {
      const size_t n = static_cast<size_t>(item->ColumnNumber);
      if (n >= 1 && n <= ResultFields.size()) AddPlanLine(ResultFields[n - 1]->ResultName);
    }
    AddPlanLine();
    if (HasHaving && Having) {
      sentence("The expression:");
      sentence(HavingText);
      sentence(
          "will be applied to each grouped row in the result set after the result set is "
          "generated");
    }
  } else if (Distinct) {
    sentence("Result set will consist of one or more distinct rows");
    sentence(
        "Duplicate result set rows will be removed using a temporary index on all of the "
        "result set columns");
  } else {
    sentence("Result set will consist of one or more rows");
  }
  if (HasOrderBy && OrderByIndexed && driver) {
    indexSentence(OrderByIndexNo);
  } else if (HasOrderBy) {
    sentence(OrderByNoCase ? "Result set will be ordered by the following column(s) using a "
                             "case-insensitive temporary index:"
                           : "Result set will be ordered by the following column(s) using a "
                             "case-sensitive temporary index:");
    size_t used = 0;
    for (const auto& item : OrderBy) {
      if (++used > 127) break;
      const size_t n = static_cast<size_t>(item->ColumnNumber);
      if (n >= 1 && n <= ResultFields.size())
        AddPlanLine(ResultFields[n - 1]->ResultName + (item->Descending ? " DESC" : " ASC"));
    }
    AddPlanLine();
  } else if (HasGroupBy && !ImplicitGroup) {
    sentence("Result set will be ordered by the temporary index created for the grouping");
  }
  if (!SetQueries.empty())
    sentence(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
}

// ---- Progress ----
//
// A counted row reports the percent of the driver records counted so far
// (capped at 100) once it is at least the percent step past the last one
// reported. The percent only grows with the count, so the count at which it
// next reaches that mark is worked out when the mark moves (at the start and
// after each report, when the caller may have changed the step) and a row
// before it costs a comparison.

void TDataQuery::StartProgress(uint32_t total) {
  ProgressTotal_ = total;
  ProgressCounter_ = 1;
  ProgressLast_ = 0;
  ProgressStarted_ = false;
  ProgressStopped_ = false;
  ProgressNextCount_ = NextProgressCount();
}

uint64_t TDataQuery::NextProgressCount() const {
  const TSourceTable* driver = GetDriverTable();
  const int32_t step = driver && driver->Cursor ? driver->Cursor->GetProgressPercentStep() : 100;
  // The mark as the report test adds it up (unsigned, as it wraps).
  const uint32_t mark = static_cast<uint32_t>(ProgressLast_) + static_cast<uint32_t>(step);
  if (mark > 100) return UINT64_MAX;  // the capped percent never reaches it
  const uint64_t total = ProgressTotal_ == 0 ? 1 : ProgressTotal_;
  // The least count with count * 100 / total >= mark.
  return (uint64_t{mark} * total + 99) / 100;
}

bool TDataQuery::StepProgressReport(uint32_t driverRecord) {
  if (ProgressStopped_) return true;
  // The first candidate row's record is the first one seen; progress moves
  // whenever the driver's record changes.
  if (!ProgressStarted_ || driverRecord == ProgressLastRecord_) {
    ProgressStarted_ = true;
    ProgressLastRecord_ = driverRecord;
    return false;
  }
  ProgressLastRecord_ = driverRecord;
  const uint32_t counter = ProgressCounter_++;
  if (counter < ProgressNextCount_) return false;
  const uint64_t total = ProgressTotal_ == 0 ? 1 : ProgressTotal_;
  const uint64_t raw = static_cast<uint64_t>(counter) * 100 / total;
  ProgressLast_ = static_cast<uint16_t>(raw > 100 ? 100 : raw);
  if (DoQueryProgress(ProgressLast_)) ProgressStopped_ = true;
  ProgressNextCount_ = NextProgressCount();
  return ProgressStopped_;
}

void TDataQuery::EndProgress() {
  if (!ProgressStopped_ && ProgressLast_ != 100) {
    ProgressLast_ = 100;
    DoQueryProgress(100);
  }
}

bool TDataQuery::DoQueryProgress(uint16_t percent) { return Statement.DoQueryProgress(percent); }

}  // namespace tolvan
