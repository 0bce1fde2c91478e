// IN (SELECT ...) and NOT IN (SELECT ...): the evaluator asks, for each row
// of the outer query, how many rows of the sub-query's result equal the IN
// node's left operand for that row. Equal is the evaluator's =, as for an IN
// list: a NULL operand equals the NULL values of the result (and so is IN a
// result that holds one), a NULL value equals no other operand.
//
// The sub-query's result cursor carries a filter, result column = the outer
// operand's value, built at the first outer row (its plan section written
// then, once) and re-evaluated for each later row; the index of the result's
// ordering answers it. Whole-number operands are answered from the result
// column's values, read once per execution. An operand that the filter
// cannot recompute by itself (a function, a nested sub-query) is compared
// with each row of the result.
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/expoperators.h"
#include "engine/expressions/expprepare.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlplanwrap.h"
#include "engine/sql/sqlservices.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorfilter.h"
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

TExpTree TDataQuery::BuildSubQueryFilter(TDataQuery& subQuery, TExpToken& inNode) {
  TDataCursor& result = *subQuery.ResultCursor;
  TExpToken& left = *inNode.GetArgument(0);
  const TFieldDescriptor& desc = result.GetFieldDesc(1);
  auto column = std::make_unique<TExpToken>();
  column->Kind = ekColumn;
  column->Name = desc.Name;
  column->Text = desc.Name;
  column->FieldNo = 1;
  column->DataType = desc.FieldType;
  column->SubType = desc.SubType;
  column->Size = desc.FieldType == fldBLOB ? 0 : desc.PhysicalSize;
  column->Scale = static_cast<uint8_t>(desc.Decimals);
  column->SourceLink = &result;
  // The outer operand in the column's type (its own type, marked as not
  // fitting, when the conversion is not exact); recomputed for each row.
  TExpTree value = FoldConstantNode(*column, left, this, ReadSourceColumn, LocaleID);
  value->FoldedFrom = &left;
  auto compare = std::make_unique<TExpToken>();
  compare->Kind = ekBinary;
  compare->Code = eoEqual;
  compare->Text = "=";
  compare->DataType = fldBOOLEAN;
  compare->SetDataSize(2);
  column->Parent = compare.get();
  value->Parent = compare.get();
  compare->Left = std::move(column);
  compare->Right = std::move(value);
  return compare;
}

void TDataQuery::DropSubQueryFilter() {
  TFilter* filter = SubQueryFilter;
  SubQueryFilter = nullptr;
  // A canned result is made again (its cursor closed) before it is read;
  // a live result is the driver table's own cursor.
  if (!filter || !ResultLive || ResultCursor != filter->Cursor || !ResultCursor->IsOpen()) return;
  ResultCursor->DropFilter(filter);
}

namespace {

// An outer operand the filter can recompute from the outer rows alone.
bool IsFilterOperand(const TExpToken& node) {
  switch (node.Kind) {
    case ekColumn:
    case ekConstant: break;
    case ekUnary:
    case ekBinary: break;
    default: return false;
  }
  for (const TExpToken* child : {node.Left.get(), node.Right.get()})
    if (child && !IsFilterOperand(*child)) return false;
  return node.Args.empty();
}

}  // namespace

int32_t TDataQuery::ApplySubQueryFilter(TDataQuery& subQuery, TExpToken& inNode) {
  TExpToken* left = inNode.GetArgument(0);
  TDataCursor* result = subQuery.ResultCursor;
  if (!left || !result || !result->IsOpen()) RaiseExecutionError("Internal error: sub-query error");
  // The outer operand for the outer tables' current rows.
  EvaluateOnSources(*left);
  const TFieldDescriptor& desc = result->GetFieldDesc(1);
  TExpToken column;
  column.Kind = ekColumn;
  column.FieldNo = 1;
  column.DataType = desc.FieldType;
  column.SubType = desc.SubType;
  column.Scale = static_cast<uint8_t>(desc.Decimals);
  std::vector<uint8_t> row(result->GetRecordBufferLength());
  TSubQueryKeys& keys = subQuery.SubQueryKeys;
  if (!keys.Ready) {
    // Whole numbers compare by value whatever their width: the column's
    // values are read once (before the filter narrows the result) and each
    // outer row looks its value up.
    keys.Ready = true;
    keys.Usable = IsWholeNumberType(desc.FieldType);
    if (keys.Usable) {
      result->SetToBegin();
      while (result->GetNextRecord(row) == 0) {
        if (result->GetBufferStatus(row) != 0) continue;
        result->LoadComputedOperand(row.data(), column);
        if (column.IsNull)
          keys.HasNull = true;
        else
          keys.Values.insert(WholeNumberOf(desc.FieldType, column.Value()));
      }
      result->SetToBegin();
    }
  }
  const bool byKeys = keys.Usable && IsWholeNumberType(left->DataType);
  bool fresh = false;
  if (!subQuery.SubQueryFilterWritten) {
    subQuery.SubQueryFilterWritten = true;
    TFilter* filter = nullptr;
    if (IsFilterOperand(*left) && desc.FieldType != fldBLOB && !result->IsRemote()) {
      TExpTree tree = BuildSubQueryFilter(subQuery, inNode);
      filter =
          result->AddFilter(nullptr, {}, tree.release(), true, nullptr, false, true, false, true);
      subQuery.SubQueryFilter = filter;
      fresh = true;
    }
    if (PlanWanted()) {
      const uint64_t cost =
          filter ? static_cast<uint64_t>(std::max<int64_t>(filter->Expression->EstimatedBytes, 0))
                 : uint64_t{result->Table()->DataFile().GetRecordCount()} *
                       result->GetRecordBufferLength();
      const uint8_t level = filter ? filter->OptimizeLevel : FilterUnoptimized;
      const char* name = FilterLevelName(level);
      AddPlanTitle("Sub-Query Execution");
      AddPlanLine("The expression:");
      AddPlanLine();
      AddPlanLine(ExpressionToText(&inNode));
      AddPlanLine();
      AddPlanLine(std::string(filter && filter->Reordered ? "has been rewritten and is " : "is ") +
                  name + " and is estimated to cost " + std::to_string(cost) +
                  " bytes per candidate row");
      AddPlanLine();
    }
    if (filter) result->ActivateFilter(filter);
  }
  if (byKeys) {
    if (left->IsNull) return keys.HasNull ? 1 : 0;
    return keys.Values.count(WholeNumberOf(left->DataType, left->Value())) > 0 ? 1 : 0;
  }
  if (TFilter* filter = subQuery.SubQueryFilter) {
    if (!fresh) result->ReapplyFilter(filter, LocaleID, ReadSourceColumn, this);
    // IN and NOT IN only ask whether any row is left.
    return result->GetVisibleRecordCount() > 0 ? 1 : 0;
  }
  TExpToken answer;
  answer.DataType = fldBOOLEAN;
  answer.SetDataSize(2);
  const uint8_t slot = result->GetIndexSlot();
  int32_t count = 0;
  result->SetToBegin();
  while (result->GetNextRecord(row) == 0) {
    if (result->GetBufferStatus(row) != 0) continue;
    result->LoadComputedOperand(row.data(), column);
    EvaluateBinaryOperator(eoEqual, *left, column, LocaleID, answer);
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
