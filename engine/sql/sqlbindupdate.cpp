// Binding of INSERT and UPDATE: the assigned columns to the target table's
// fields, the values checked against them, and the values of INSERT ...
// SELECT taken from the sub-select's result columns.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/base/fieldtypes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/fielddesc.h"
#include "engine/tables/cursor.h"

namespace tolvan {

namespace {

constexpr const char* OnlyTargetColumns =
    "Only columns from the table being updated can be assigned a value";

// Copies the description of field `number`, counted from 1, into the field and its token.
// table.Cursor must be set. Without a description only the table, number and qualifier are filled
// in.
void BindUpdateField(TUpdateField& field, TSourceTable& table, int32_t number) {
  const TFieldDescriptor* desc = table.Cursor->GetTableFieldDesc(number);
  field.SourceTable = &table;
  field.FieldNumber = static_cast<uint16_t>(number);
  field.TableQualifier = table.CorrelationName;
  if (!desc) return;
  field.ColumnName = desc->Name;
  field.DataType = desc->FieldType;
  field.SubType = desc->SubType;
  field.Size = desc->PhysicalSize;
  field.Scale = desc->Decimals;
  // VerifyUpdateValue hands the token, not the field, to the verifier, so the token needs the same
  // type, size and scale.
  if (!field.ColumnToken) return;
  TExpToken& node = *field.ColumnToken;
  node.SourceLink = &table;
  node.FieldNo = field.FieldNumber;
  node.Qualifier = table.CorrelationName;
  node.DataType = field.DataType;
  node.SubType = field.SubType;
  node.SetDataSize(field.Size);
  node.Scale = field.Scale;
}

}  // namespace

// Binds each assigned column to the target, which is the first source table, then compares the
// counts. UpdateValues must be complete by now: for INSERT ... SELECT, AddSubSelectValues has to
// run first.
void TDataQuery::BindUpdateColumns(bool isInsert) {
  if (SourceTables.empty()) return;
  TSourceTable& target = *SourceTables.front();
  // No step in the header: a star is replaced by a varying number of bound fields, and i must jump
  // past them.
  for (size_t i = 0; i < UpdateFields.size();) {
    TUpdateField& field = *UpdateFields[i];
    if (field.ColumnName == "*") {
      if (!isInsert) V().RaiseExpected(*field.ColumnToken, "column name");
      TSourceTable* table = FindSourceTableByName(field.TableQualifier);
      if (table != &target) V().RaiseErrorAtToken(*field.ColumnToken, OnlyTargetColumns);
      // One column per field of the target, placed where the star stands.
      const TExpTree star = std::move(field.ColumnToken);
      std::vector<std::unique_ptr<TUpdateField>> columns;
      const int32_t count = target.Cursor ? target.Cursor->GetFieldCount() : 0;
      for (int32_t f = 1; f <= count; ++f) {
        // f still counts the skipped fields, so FieldNumber stays the position in the table, not
        // in the list.
        if (IsSysResultField(target.Cursor->GetFieldDesc(f))) continue;
        auto column = std::make_unique<TUpdateField>(this);
        column->ColumnToken = std::make_unique<TExpToken>();
        column->ColumnToken->Kind = ekColumn;
        column->ColumnToken->QueryLink = this;
        // The new columns have no text of their own, so errors at them point to the star.
        column->ColumnToken->Line = star->Line;
        column->ColumnToken->Column = star->Column;
        BindUpdateField(*column, target, f);
        column->ColumnToken->Name = column->ColumnToken->Text = column->ColumnText =
            column->ColumnName;
        columns.push_back(std::move(column));
      }
      const size_t inserted = columns.size();
      // Destroys the object behind `field`, which must not be used below.
      UpdateFields.erase(UpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
      UpdateFields.insert(UpdateFields.begin() + static_cast<std::ptrdiff_t>(i),
                          std::make_move_iterator(columns.begin()),
                          std::make_move_iterator(columns.end()));
      i += inserted;
      continue;
    }
    int32_t number = 0;
    TSourceTable* table = FindSourceTable(field.TableQualifier, field.ColumnName, false, number);
    // The search is not limited to the target: with b joined, UPDATE a SET b.code finds b and gets
    // the second refusal, while a name found nowhere gets the first.
    if (!table) V().RaiseExpected(*field.ColumnToken, "column name");
    if (table != &target) V().RaiseErrorAtToken(*field.ColumnToken, OnlyTargetColumns);
    BindUpdateField(field, target, number);
    ++i;
  }
  if (UpdateFields.size() != UpdateValues.size()) {
    static const std::string mismatch =
        "The number of columns must match match the number of values";
    if (UpdateFields.empty()) V().RaiseErrorAt(0, 0, mismatch);
    // Points at the last column if values are left over, else at the first column without one:
    // (id) VALUES (1, 'x') reports id, and (id, code) VALUES (1) reports UpdateFields[1], code.
    const TUpdateField& at = UpdateFields.size() < UpdateValues.size()
                                 ? *UpdateFields.back()
                                 : *UpdateFields[UpdateValues.size()];
    V().RaiseErrorAtToken(*at.ColumnToken, mismatch);
  }
  for (const auto& field : UpdateFields)
    if (field->DataType == fldBLOB) HasBlobColumns = true;
}

bool TDataQuery::ValuesFromSelect() const {
  return Kind == skInsert && !SubQueries.empty() && SubQueries.front()->QueryRole == qrInsertSelect;
}

void TDataQuery::VerifyUpdateValues() {
  for (size_t i = 0; i < UpdateValues.size() && i < UpdateFields.size(); ++i) VerifyUpdateValue(i);
}

// The order matters: the value is verified, then a string constant is coerced to the column, and
// the comparison sees what both steps left.
void TDataQuery::VerifyUpdateValue(size_t index) {
  TExpToken* value = UpdateValues[index]->Value.get();
  TExpToken* column = UpdateFields[index]->ColumnToken.get();
  if (!value || !column) return;
  // The values of a sub-select are its bound result columns already.
  if (!ValuesFromSelect()) {
    // An UPDATE value may read columns, as in a = a + 1. For INSERT the null also clears a
    // resolver set earlier.
    if (Kind == skInsert)
      V().SetColumnResolver(nullptr);
    else
      V().SetColumnResolver([this](TExpToken& c) { return ResolveSourceColumn(c); });
    V().Verify(*value, false, true);
  }
  V().CoerceStringConstant(*column, *value);
  V().CheckComparableOperands(*column, *value, true);
}

namespace {

bool IsTemporalType(uint8_t type) {
  return type == fldDATE || type == fldTIME || type == fldTIMESTAMP;
}

}  // namespace

// What the check of one value reads decides when it is repeated:
//  - a bare "?" value: its bound type and subtype against the column's, and
//    its text when a temporal column reads the text as a date or time;
//  - a tree without "?" marks (and without sub-queries): nothing that
//    changes between runs, as for a statement without parameters;
//  - any other tree: anything, so it is checked at every run.
TDataQuery::TValueCheck TDataQuery::ClassifyUpdateValue(size_t index) const {
  const TExpToken* value = UpdateValues[index]->Value.get();
  if (!value) return TValueCheck::Once;
  const auto& params = Statement.Params;
  // Compares addresses, so Params must point to the very nodes of the tree.
  auto isParam = [&params](const TExpToken& node) {
    return std::find(params.begin(), params.end(), &node) != params.end();
  };
  // Must precede the walk, which would class a bare mark as EveryRun.
  if (isParam(*value)) return TValueCheck::BoundType;
  bool fixed = true;
  auto walk = [&](auto& self, const TExpToken& node) -> void {
    if (!fixed) return;
    // Either finding ends the walk: a + 1 comes out as Once, a + ? as EveryRun.
    if (isParam(node) || (node.QueryLink && node.QueryLink != this)) {
      fixed = false;
      return;
    }
    if (node.Left) self(self, *node.Left);
    if (node.Right) self(self, *node.Right);
    for (const auto& arg : node.Args)
      if (arg) self(self, *arg);
  };
  walk(walk, *value);
  return fixed ? TValueCheck::Once : TValueCheck::EveryRun;
}

// Skips values whose earlier check still holds. Values from a sub-select have no such record and
// are checked at each call.
void TDataQuery::VerifyBoundUpdateValues() {
  if (ValuesFromSelect()) return VerifyUpdateValues();
  const size_t count = std::min(UpdateValues.size(), UpdateFields.size());
  // Only a change of the count resets the kinds and earlier results.
  if (ValueChecks_.size() != count) {
    ValueChecks_.assign(count, {});
    for (size_t i = 0; i < count; ++i) ValueChecks_[i].Kind = ClassifyUpdateValue(i);
  }
  for (size_t i = 0; i < count; ++i) {
    TCheckedValue& check = ValueChecks_[i];
    uint16_t bound = 0;
    if (check.Kind == TValueCheck::BoundType) {
      const TExpToken& value = *UpdateValues[i]->Value;
      // Type in the high byte, subtype in the low one: 3 and 2 would give 770. It is taken before
      // the check, so a type changed by coercion does not enter it.
      bound = static_cast<uint16_t>(value.DataType << 8 | value.SubType);
      // The next run can bind another text under the same type, so an equal `bound` proves nothing
      // here.
      const bool textRead =
          value.DataType == fldSTRING && IsTemporalType(UpdateFields[i]->DataType);
      if (check.Checked && check.Bound == bound && !textRead) continue;
    } else if (check.Kind == TValueCheck::Once && check.Checked) {
      continue;
    }
    // Unchecked until the check passes: a refused value is checked again.
    check.Checked = false;
    VerifyUpdateValue(i);
    check.Checked = true;
    check.Bound = bound;
  }
}

// Needs the sub-select's result columns bound. It appends, so a second call would double the
// values and fail the count check of BindUpdateColumns.
void TDataQuery::AddSubSelectValues() {
  if (SubQueries.empty() || SubQueries.front()->QueryRole != qrInsertSelect) return;
  TDataQuery& select = *SubQueries.front();
  for (const auto& field : select.ResultFields) {
    // Hidden aggregates only feed an expression: SELECT SUM(a) / COUNT(a) has three result columns
    // but gives one value.
    if (field->IsHiddenAggregate) continue;
    auto value = std::make_unique<TUpdateValue>(this);
    value->ValueText = field->ExpressionText;
    auto node = std::make_unique<TExpToken>();
    node->Kind = ekColumn;
    node->Name = node->Text = field->ResultName;
    node->FieldNo = field->ResultColumn;
    node->QueryLink = &select;
    node->DataType = field->ResultType;
    node->SubType = field->ResultSubType;
    node->SetDataSize(field->ResultSize);
    node->Scale = field->ResultScale;
    if (const TExpToken* at = field->Expression.get()) {
      node->Line = at->Line;
      node->Column = at->Column;
    }
    value->Value = std::move(node);
    UpdateValues.push_back(std::move(value));
  }
}

}  // namespace tolvan
