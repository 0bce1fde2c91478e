// Conditions of a query as filters of one source table's cursor.
#include "engine/sql/sqlfilter.h"

#include <algorithm>
#include <cstring>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/expoperators.h"
#include "engine/expressions/expprepare.h"
#include "engine/expressions/expvalues.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/sqlservices.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorfilter.h"
#include "engine/tables/datatable.h"
#include "engine/tables/keycounts.h"

namespace tolvan {

namespace {

// The column reader handed to the preparation: only column-free parts are
// worked out there, so a column met reads as NULL.
bool NoColumnValue(void* owner, const void* record, TExpToken& column) {
  (void)owner;
  (void)record;
  column.IsNull = true;
  return true;
}

bool IsComparisonNode(const TExpToken& node) {
  return (node.Kind == ekBinary || node.Kind == ekCompare) && node.Code >= eoEqual &&
         node.Code <= eoLessEqual && node.Left && node.Right;
}

bool IsTableField(uint16_t fieldNo) { return fieldNo >= 1 && fieldNo < 0xFFFE; }

// Visits every node below and including `node`.
template <typename Visit>
bool EveryNode(const TExpToken* node, Visit& visit) {
  if (!node) return true;
  if (!visit(*node)) return false;
  if (!EveryNode(node->Left.get(), visit) || !EveryNode(node->Right.get(), visit)) return false;
  for (const auto& arg : node->Args)
    if (!EveryNode(arg.get(), visit)) return false;
  return true;
}

// Comparisons with the column on the right are turned (5 < x becomes
// x > 5), through NOT, AND and OR, as the filter logic keys the left side.
void PutColumnsLeft(TExpToken& node) {
  if (node.Kind == ekUnary && node.Left) {
    PutColumnsLeft(*node.Left);
  } else if (node.Kind == ekBinary && (node.Code == eoAnd || node.Code == eoOr) && node.Left &&
             node.Right) {
    PutColumnsLeft(*node.Left);
    PutColumnsLeft(*node.Right);
  } else if (IsComparisonNode(node) && !ContainsColumnReference(node.Left.get()) &&
             ContainsColumnReference(node.Right.get())) {
    ReverseComparison(node);
  }
}

}  // namespace

int32_t CursorFieldOfTableField(const TDataCursor& cursor, int32_t tableField) {
  const TFieldDescriptor* table = cursor.GetTableFieldDesc(tableField);
  if (!table) return 0;
  const int32_t count = static_cast<int32_t>(cursor.GetFieldCount());
  for (int32_t i = 1; i <= count; ++i) {
    const TFieldDescriptor& desc = cursor.GetFieldDescByIndex(i);
    if (!desc.Computed && desc.FieldNo == table->FieldNo && desc.FieldType == table->FieldType)
      return i;
  }
  return 0;
}

bool CanFilterTable(const TExpToken& condition, const TSourceTable& table) {
  if (!table.Cursor) return false;
  const TDataCursor& cursor = *table.Cursor;
  const bool textFunctions = ContainsTextSearch(&condition);
  auto usable = [&](const TExpToken& node) {
    if (node.Kind == ekExtended && (node.Code == eoInSelect || node.Code == eoNotInSelect))
      return false;
    if (node.Kind == ekFunction && IsAggregateCode(node.Code)) return false;
    if (node.Kind == ekFunction && node.Code == efTextOccurs) return false;
    if (node.Kind != ekColumn) return true;
    if (node.SourceLink != &table || !IsTableField(node.FieldNo)) return false;
    const int32_t field = CursorFieldOfTableField(cursor, node.FieldNo);
    // The word search reads the text index by the table's own numbering.
    return field > 0 && (!textFunctions || field == node.FieldNo);
  };
  return EveryNode(&condition, usable);
}

namespace {

// The context in which a table filter's column-free parts are folded.
TExpEvalContext FoldContext(TDataQuery& query) {
  return TExpEvalContext{nullptr, &query, query.LocaleID, NoColumnValue, &query.EvalServices()};
}

bool IsBareNode(const TExpToken& node) { return !node.Left && !node.Right && node.Args.empty(); }

}  // namespace

TExpTree MakeTableFilterExpression(TDataQuery& query, TSourceTable& table,
                                   const TExpToken& condition) {
  if (!CanFilterTable(condition, table)) return nullptr;
  TDataCursor& cursor = *table.Cursor;
  TExpTree prepared = PrepareExpressionTree(&condition, FoldContext(query), false, false);
  if (!prepared) return nullptr;
  PutColumnsLeft(*prepared);
  auto renumber = [&](const TExpToken& node) {
    if (node.Kind != ekColumn) return true;
    auto& column = const_cast<TExpToken&>(node);
    column.FieldNo = static_cast<uint16_t>(CursorFieldOfTableField(cursor, column.FieldNo));
    column.SourceLink = &cursor;
    return true;
  };
  EveryNode(prepared.get(), renumber);
  return prepared;
}

namespace {

// The column of `condition` when it compares a column of `table` with a
// bare constant (a parameter or a literal).
const TExpToken* BareComparedColumn(const TExpToken& condition, const TSourceTable& table) {
  if (!IsComparisonNode(condition) || !table.Cursor) return nullptr;
  const TExpToken& column = *condition.Left;
  const TExpToken& value = *condition.Right;
  if (column.Kind != ekColumn || !IsBareNode(column) || column.SourceLink != &table ||
      !IsTableField(column.FieldNo) || value.Kind != ekConstant || !IsBareNode(value))
    return nullptr;
  return &column;
}

// Whether the preparation goes on to rewrite the comparison `condition`
// whose value folded to `folded`: a number the column's type cannot hold
// exactly, a text pattern.
bool FoldRewritesComparison(const TExpToken& condition, const TExpToken& folded) {
  if (folded.Overflow) return true;
  return folded.DataType == fldSTRING &&
         (condition.Code == eoEqual || condition.Code == eoNotEqual) &&
         IsTrailingWildcardPattern(expval::TextOf(folded), '*', 0);
}

// The record that `key` (whole) links to in the unique index of `tree`, 0
// when the index lacks it: one descent, as the range walk from `key` to
// itself finds the one key (equal keys are one key). A link of 0 or above
// `records` (the table's record slots) is a damaged index (8965).
uint32_t UniqueKeyRecord(TBTree& tree, const uint8_t* key, uint32_t records) {
  uint32_t link = 0;
  const bool found = tree.Walk([&] {
    bool hit = false;
    TBTreeSpot spot;
    const bool any = tree.Descend(
        [&](const TPageContent& page, bool leaf) {
          size_t slot = 1;
          hit = tree.SearchPage(page, key, tree.KeySize(), slot);
          if (leaf && hit) link = page.GetSlotLink(slot);
          return slot;
        },
        spot, nullptr, false);
    return any && hit;
  });
  if (!found) return 0;
  if (link == 0 || link > records) tree.RaiseCorrupt();
  return link;
}

}  // namespace

bool RefoldTableFilterValue(TDataQuery& query, TSourceTable& table, const TExpToken& condition,
                            TExpToken& prepared) {
  // The condition: column <op> constant, the column this table's.
  const TExpToken* compared = BareComparedColumn(condition, table);
  if (!compared) return false;
  const TExpToken& column = *compared;
  // The tree: that comparison as the preparation copies it, unchanged (no
  // bound made exact, no prefix compare), of the same cursor field.
  if (!IsComparisonNode(prepared) || !prepared.Args.empty() || prepared.Kind != condition.Kind ||
      prepared.Code != condition.Code || prepared.Text != condition.Text ||
      prepared.CaseInsensitive != condition.CaseInsensitive ||
      prepared.PartialLength != condition.PartialLength)
    return false;
  const TExpToken& kept = *prepared.Left;
  const int32_t field = CursorFieldOfTableField(*table.Cursor, column.FieldNo);
  if (kept.Kind != ekColumn || !IsBareNode(kept) || field <= 0 || kept.FieldNo != field ||
      kept.SourceLink != table.Cursor.get() || kept.DataType != column.DataType ||
      kept.SubType != column.SubType || prepared.Right->Kind != ekConstant ||
      !IsBareNode(*prepared.Right))
    return false;
  // Folded against the column as the preparation folds a comparison's
  // value; a value it would go on to rewrite leaves the tree to be made anew.
  TExpTree folded = FoldConstantNode(column, *condition.Right, FoldContext(query));
  if (FoldRewritesComparison(condition, *folded)) return false;
  prepared.Right = std::move(folded);
  return true;
}

bool KeyRecordOf(TDataQuery& query, TSourceTable& table, const TExpToken& condition,
                 uint32_t& record) {
  const TExpToken* column = BareComparedColumn(condition, table);
  if (!column || condition.Code != eoEqual || !condition.Args.empty() ||
      condition.PartialLength != 0 || condition.CaseInsensitive)
    return false;
  TDataCursor& cursor = *table.Cursor;
  const int32_t field = CursorFieldOfTableField(cursor, column->FieldNo);
  if (cursor.IsRemote() || !cursor.Table() || field <= 0) return false;
  // The index the condition's filter would be keyed by, unique over that
  // field alone: equal keys are one key.
  const int slot = cursor.FindIndexForField(field, false, false);
  if (slot < 0) return false;
  TIndexFile& file = *cursor.Table()->IndexFile();
  const TIndexDescriptor& index = file.GetIndexDescriptor(static_cast<uint8_t>(slot));
  if (!index.Unique || index.FieldCount != 1) return false;
  // The value as the filter's preparation folds it, keyed as its set is: a
  // text, or a value of the column's type, folds to itself.
  const TExpToken& value = *condition.Right;
  TExpTree folded;
  if (value.Overflow || (value.DataType != fldSTRING && value.DataType != column->DataType))
    folded = FoldConstantNode(*column, value, FoldContext(query));
  const TExpToken& constant = folded ? *folded : value;
  const TFieldDescriptor& desc = cursor.GetFieldDesc(field);
  if (FoldRewritesComparison(condition, constant) || constant.IsNull ||
      constant.DataType != desc.FieldType)
    return false;
  if (desc.FieldType == fldSTRING) {
    const size_t capacity = static_cast<size_t>(std::max(constant.ValueCapacity(), 0));
    const auto* text = reinterpret_cast<const char*>(constant.Value());
    if (strnlen(text, capacity) + 1 > desc.PhysicalSize) return false;
  }
  const std::shared_ptr<const TKeyLayout> layout =
      cursor.TableKeyLayout(static_cast<uint8_t>(slot));
  const TConditionRanges ranges =
      ConditionKeyRanges(*layout, index.CaseInsensitive != 0,
                         cursor.Table()->DataFile().GetLocaleID(), desc, condition.Code,
                         &constant, 0);
  if (ranges.Unkeyed || ranges.Complement || ranges.Ranges.size() != 1) return false;
  const auto& [low, high] = ranges.Ranges.front();
  if (layout->CompareKeys(low.data(), high.data(), layout->KeySize()) != 0) return false;
  TBTree tree(file, static_cast<uint8_t>(slot), *layout, cursor.Table(), &cursor);
  TReadOperation read(cursor);
  record = UniqueKeyRecord(tree, low.data(), cursor.Table()->GetPhysicalRecordCount());
  return true;
}

uint8_t TableConditionLevel(TDataQuery& query, TSourceTable& table, const TExpToken& condition) {
  TExpTree expression = MakeTableFilterExpression(query, table, condition);
  if (!expression) return FilterUnoptimized;
  TDataCursor& cursor = *table.Cursor;
  cursor.BeginRead();
  struct TRelease {
    TDataCursor& Cursor;
    ~TRelease() { Cursor.ReleaseReadLock(); }
  } release{cursor};
  return cursor.GetOptimizeLevel(*expression, false);
}

TFilter* AddTableFilter(TDataQuery& query, TSourceTable& table, const TExpToken& condition) {
  TExpTree expression = MakeTableFilterExpression(query, table, condition);
  if (!expression) return nullptr;
  return table.Cursor->AddFilter(nullptr, std::string(), expression.release(), true, {}, false,
                                 true, false, false);
}

}  // namespace tolvan
