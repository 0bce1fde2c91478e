// Candidate rows of a query (combinations of the source tables' current
// records) and the conditions tested on them: column values read from the
// source tables' record buffers or from a result record, expressions
// prepared once per execution and evaluated per row.
#include <cstring>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/expprepare.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlservices.h"
#include "engine/tables/cursor.h"

namespace tolvan {

// A column bound to a source table reads that table's record buffer; any
// other column node reads NULL. A NULL memo reads as an empty text but stays
// NULL, as the record has it (IS NULL finds it, as a cursor filter does).
bool ReadSourceColumn(void* owner, const void* record, TExpToken& column) {
  (void)owner;
  (void)record;
  auto* table = static_cast<TSourceTable*>(column.SourceLink);
  if (!table || !table->Cursor || table->RecordBuffer.empty()) {
    column.IsNull = true;
    return true;
  }
  TDataCursor& cursor = *table->Cursor;
  const bool loaded = cursor.LoadComputedOperand(table->RecordBuffer.data(), column);
  const TFieldDescriptor& desc = cursor.GetFieldDesc(column.FieldNo);
  if (loaded && desc.FieldType == fldBLOB && desc.SubType == fldstMEMO)
    column.IsNull = cursor.GetFieldData(column.FieldNo, table->RecordBuffer);
  return loaded;
}

namespace {

// A column of the result table, by result column number, from `record`.
bool ReadResultColumn(void* owner, const void* record, TExpToken& column) {
  auto* query = static_cast<TDataQuery*>(owner);
  if (!record || !query->TargetCursor || column.FieldNo == 0) {
    column.IsNull = true;
    return true;
  }
  return query->TargetCursor->LoadComputedOperand(static_cast<uint8_t*>(const_cast<void*>(record)),
                                                  column);
}

bool IsTrue(const TExpToken& node) {
  if (node.IsNull) return false;
  uint16_t word = 0;
  std::memcpy(&word, node.Value(), sizeof word);
  return word != 0;
}

}  // namespace

TSqlEvalServices& TDataQuery::EvalServices() {
  if (!EvalServices_) EvalServices_ = std::make_unique<TSqlEvalServices>(*this);
  return *EvalServices_;
}

TExpTree TDataQuery::PrepareSourceExpression(const TExpToken& tree) {
  return PrepareExpressionTree(
      &tree, TExpEvalContext{nullptr, this, LocaleID, ReadSourceColumn, &EvalServices()}, false,
      false);
}

TExpTree TDataQuery::PrepareResultExpression(const TExpToken& tree) {
  return PrepareExpressionTree(
      &tree, TExpEvalContext{nullptr, this, LocaleID, ReadResultColumn, &EvalServices()}, false,
      false);
}

void TDataQuery::EvaluateOnSources(TExpToken& prepared) {
  EvaluateExpression(prepared,
                     TExpEvalContext{nullptr, this, LocaleID, ReadSourceColumn, &EvalServices()});
}

void TDataQuery::EvaluateOnResult(TExpToken& prepared, const uint8_t* resultRecord) {
  EvaluateExpression(
      prepared, TExpEvalContext{resultRecord, this, LocaleID, ReadResultColumn, &EvalServices()});
}

bool TDataQuery::EvalCondition(TExpToken& prepared, const uint8_t* resultRecord) {
  if (resultRecord)
    EvaluateOnResult(prepared, resultRecord);
  else
    EvaluateOnSources(prepared);
  return IsTrue(prepared);
}

bool TDataQuery::EvalScanExpression() { return !PreparedScan || EvalCondition(*PreparedScan); }

bool TDataQuery::EvalRowRemainder() {
  if (!HasRowRemainder || !RowRemainder) return true;
  return EvalCondition(*RowRemainder);
}

bool TDataQuery::EvalHaving(std::span<const uint8_t> record) {
  if (!Having) return true;
  if (!PreparedHaving) PreparedHaving = PrepareResultExpression(*Having);
  return EvalCondition(*PreparedHaving, record.data());
}

bool TDataQuery::FirstCandidateRow() {
  // A condition that reads no column is decided once for every row.
  if (PreparedScan && !ContainsColumnReference(PreparedScan.get()) && !EvalScanExpression())
    return false;
  if (HasRowRemainder && RowRemainder && !ContainsColumnReference(RowRemainder.get()) &&
      !EvalRowRemainder())
    return false;
  TSourceTable* driver = GetDriverTable();
  return driver && driver->First();
}

bool TDataQuery::NextCandidateRow() { return GetDriverTable()->Next(); }
bool TDataQuery::PriorCandidateRow() { return GetDriverTable()->Prior(); }
bool TDataQuery::LastCandidateRow() { return GetDriverTable()->Last(); }
bool TDataQuery::ResumeCandidateRow() { return GetDriverTable()->NextDriverRow(); }

void TDataQuery::ReleaseSourceBlobs() {
  if (!HasBlobColumns) return;
  for (auto& table : SourceTables) {
    if (!table->Cursor || table->RecordBuffer.empty()) continue;
    table->Cursor->CloseRecordBlobs(table->RecordBuffer);
    table->Cursor->FreeAllBlobs(true, true);
  }
}

}  // namespace tolvan
