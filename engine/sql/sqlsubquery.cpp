// IN (SELECT ...) and NOT IN (SELECT ...): the evaluator asks, for each row
// of the outer query, how many rows of the sub-query's result equal the IN
// node's left operand for that row.
//
// Until cursors take filters, the comparison of the sub-query's column with
// the outer value is tested on each row of the sub-query's result; the
// answer is the same as through a filter on the result cursor. The plan
// section is written once, when the first outer row is tested.
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/expoperators.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlservices.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

bool IsWholeNumberType(uint8_t type) {
  return type == fldSMALLINT || type == fldWORD || type == fldINTEGER || type == fldLARGEINT;
}

int64_t WholeNumberOf(uint8_t type, const uint8_t* p) {
  switch (type) {
    case fldSMALLINT: {
      int16_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case fldWORD: {
      uint16_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case fldLARGEINT: {
      int64_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
}

bool IsTrueValue(const TExpToken& node) {
  if (node.IsNull) return false;
  uint16_t word = 0;
  std::memcpy(&word, node.Value(), sizeof word);
  return word != 0;
}

}  // namespace

int32_t TDataQuery::ApplySubQueryFilter(TDataQuery& subQuery, TExpToken& inNode) {
  TExpToken* left = inNode.GetArgument(0);
  TDataCursor* result = subQuery.ResultCursor;
  if (!left || !result || !result->IsOpen()) RaiseExecutionError("Internal error: sub-query error");
  if (!subQuery.SubQueryFilterWritten) {
    subQuery.SubQueryFilterWritten = true;
    if (PlanWanted()) {
      const uint64_t rows = result->Table()->DataFile().GetRecordCount();
      const uint64_t cost = rows * result->GetRecordBufferLength();
      AddPlanTitle("Sub-Query Execution");
      AddPlanLine("The expression:");
      AddPlanLine();
      AddPlanLine(ExpressionToText(&inNode));
      AddPlanLine();
      AddPlanLine("is UN-OPTIMIZED and is estimated to cost " + std::to_string(cost) +
                  " bytes per candidate row");
      AddPlanLine();
    }
  }
  // The outer operand for the outer tables' current rows.
  EvaluateOnSources(*left);
  TExpToken column;
  column.Kind = ekColumn;
  column.FieldNo = 1;
  const TFieldDescriptor& desc = result->GetFieldDesc(1);
  column.DataType = desc.FieldType;
  column.SubType = desc.SubType;
  column.Scale = static_cast<uint8_t>(desc.Decimals);
  TExpToken answer;
  answer.DataType = fldBOOLEAN;
  answer.SetDataSize(2);
  std::vector<uint8_t> row(result->GetRecordBufferLength());
  const uint8_t slot = result->GetIndexSlot();
  TSubQueryKeys& keys = subQuery.SubQueryKeys;
  if (!keys.Ready) {
    // Whole numbers compare by value whatever their width: the column's
    // values are read once and each outer row looks its value up.
    keys.Ready = true;
    keys.Usable = IsWholeNumberType(desc.FieldType);
    if (keys.Usable) {
      result->SetToBegin();
      while (result->GetNextRecord(row) == 0) {
        if (result->GetBufferStatus(row) != 0) continue;
        result->LoadComputedOperand(row.data(), column);
        if (!column.IsNull) keys.Values.insert(WholeNumberOf(desc.FieldType, column.Value()));
      }
      result->SetToBegin();
    }
  }
  if (keys.Usable && IsWholeNumberType(left->DataType)) {
    if (left->IsNull) return 0;
    return keys.Values.count(WholeNumberOf(left->DataType, left->Value())) > 0 ? 1 : 0;
  }
  int32_t count = 0;
  result->SetToBegin();
  while (result->GetNextRecord(row) == 0) {
    if (result->GetBufferStatus(row) != 0) continue;
    result->LoadComputedOperand(row.data(), column);
    if (column.IsNull || left->IsNull) continue;
    EvaluateBinaryOperator(eoEqual, *left, column, LocaleID, answer);
    // IN and NOT IN only ask whether any row is left.
    if (IsTrueValue(answer)) {
      ++count;
      break;
    }
  }
  if (result->GetIndexSlot() != slot) result->SelectIndex(slot);
  result->SetToBegin();
  return count;
}

int32_t TSqlEvalServices::SubQueryRecordCount(TDataQuery* subQuery, TExpToken& inNode) {
  if (!subQuery) return TExpEvalServices::SubQueryRecordCount(subQuery, inNode);
  return Query_.ApplySubQueryFilter(*subQuery, inNode);
}

}  // namespace tolvan
