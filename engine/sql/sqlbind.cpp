// Binding of a SELECT: source tables opened, names resolved to table fields
// and result columns, result column types and names fixed, and the checks of
// the select list, ORDER BY, GROUP BY, DISTINCT, HAVING and set chains. Every
// refusal is the parse error at the token it concerns.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/fielddesc.h"
#include "engine/tables/cursor.h"

namespace tolvan {

namespace {

// Compared with the list after stars are expanded and hidden aggregates appended. SELECT * over
// two tables of 600 columns is one item in the statement but 1200 columns here, and is refused.
constexpr size_t MaxResultColumns = 1024;
// Shared by ORDER BY and GROUP BY through CheckByItems. Exactly 1024 items pass; with more, the
// error points at items[1024], the first one over.
constexpr size_t MaxByItems = 1024;
// Covers the whole name, including the "_1" style suffix that MakeResultColumnName adds to tell
// equal names apart.
constexpr size_t MaxResultNameLength = 60;
// Largest size a result column takes from its expression: 512 characters
// and the terminating zero.
constexpr int32_t MaxResultValueSize = 513;

std::string Limit(size_t limit) { return std::to_string(limit); }

// Tests the node itself, not its children: SUM(a) qualifies, while SUM(a) + 1 is an operator with
// an aggregate somewhere below it.
bool IsAggregateCall(const TExpToken& node) {
  return node.Kind == ekFunction && IsAggregateCode(node.Code);
}

// Cuts from the front, so a long name keeps its end. Text no longer than count comes back
// unchanged.
std::string LastCharacters(const std::string& text, size_t count) {
  return text.size() > count ? text.substr(text.size() - count) : text;
}

// Supplies the name of a column without an alias. SUM over notes gives "Sum Of notes" and over an
// unnamed expression "Sum Of Expr"; a plain column keeps its own name, and a plain expression
// becomes "Expression".
std::string AggregateBaseName(uint8_t kind, const std::string& column) {
  const char* prefix = "";
  switch (kind) {
    case akSum: prefix = "Sum Of "; break;
    case akRunSum: prefix = "Running Sum Of "; break;
    case akMin: prefix = "Min Of "; break;
    case akMax: prefix = "Max Of "; break;
    case akAvg: prefix = "Average Of "; break;
    case akStdDev: prefix = "StdDev Of "; break;
    case akCount: prefix = "Count Of "; break;
    default: return column.empty() ? "Expression" : column;
  }
  return std::string(prefix) + (column.empty() ? "Expr" : column);
}

// True when the node stands inside the argument of an aggregate call.
bool InsideAggregate(const TExpToken& node) {
  // The walk starts at the parent, so an aggregate call does not count as inside itself. It relies
  // on correct Parent links, which is why ResultColumnNode copies the link when it replaces a
  // node.
  for (const TExpToken* p = node.Parent; p; p = p->Parent)
    if (IsAggregateCall(*p)) return true;
  return false;
}

// A column-reference node standing for a result column, in place of `old`.
TExpTree ResultColumnNode(const TResultField& column, const TExpToken& old) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = ekColumn;
  node->Name = column.ResultName;
  node->Text = old.Text;
  // Here FieldNo is a 1-based position in the result, not a table field number as BindToField
  // stores. The column must already have been numbered by NameAndBindColumn, or this would copy 0.
  node->FieldNo = column.ResultColumn;
  node->QueryLink = old.QueryLink;
  node->Parent = old.Parent;
  node->Line = old.Line;
  node->Column = old.Column;
  node->DataType = column.ResultType;
  node->SubType = column.ResultSubType;
  node->SetDataSize(column.ResultSize);
  node->Scale = column.ResultScale;
  return node;
}

// Binds a column node to a table field.
void BindToField(TExpToken& node, TSourceTable& table, int32_t fieldNumber) {
  const TFieldDescriptor* desc =
      table.Cursor ? table.Cursor->GetTableFieldDesc(fieldNumber) : nullptr;
  node.SourceLink = &table;
  node.FieldNo = static_cast<uint16_t>(fieldNumber);
  node.Qualifier = table.CorrelationName;
  // Without a descriptor the node is still tied to its table and field number, but its type, size
  // and scale stay as they were.
  if (!desc) return;
  node.DataType = desc->FieldType;
  node.SubType = desc->SubType;
  node.SetDataSize(desc->PhysicalSize);
  node.Scale = desc->Decimals;
}

// Where a result column's refusals point: a hidden aggregate at its call in
// the select expression (while that call still stands), else its expression.
const TExpToken* PositionOf(const TResultField& field) {
  // The call comes first because it stands where the user wrote it. ReplaceAggregateCalls clears
  // this pointer before it frees the call, so later refusals fall through to the expression.
  if (field.AggregateNode) return field.AggregateNode;
  if (field.Expression) return field.Expression.get();
  return field.AliasToken.get();
}

}  // namespace

// ---- Source tables ----

void TDataQuery::OpenSourceTables() {
  uint16_t level = 0;
  // One flag serves all source tables: a live request or a data-changing statement opens each of
  // them for writing, including those it only reads.
  const bool write = RequestLive || Kind == skInsert || Kind == skUpdate || Kind == skDelete;
  for (auto& table : SourceTables) {
    // Join levels start at 1 and follow the order of SourceTables.
    table->JoinLevel = ++level;
    table->Open(write);
  }
  // Must follow the loop, as the locale is read from an open cursor. A locale given explicitly
  // wins; otherwise the first table decides, whatever the others use.
  if (!LocaleGiven && !SourceTables.empty() && SourceTables.front()->Cursor)
    LocaleID = SourceTables.front()->Cursor->GetLocaleID();
}

void TDataQuery::OpenAutoIncTables() {
  for (auto& table : AutoIncTables) table->Open(false);
}

// Expects OpenAutoIncTables to have run. A table still without a cursor is refused with an
// execution error that carries the database location, since there is no token to point at.
void TDataQuery::CheckAutoIncTables() {
  for (auto& table : AutoIncTables) {
    if (!table->Cursor) {
      TErrorContext context;
      context.Database = Statement.GetDisplayLocation();
      context.Message = "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions";
      RaiseError(TOLVAN_SQLEXEC, std::move(context));
    }
    table->Cursor->Refresh();
  }
}

// Returns the first table, in SourceTables order, that matches the qualifier and has the field, so
// an unqualified name held by two tables goes to the earlier one without an ambiguity error. For
// "*", or an empty name when starAllowed is set, the first table with a fitting qualifier is
// returned and fieldNumber is left untouched. Callers therefore initialise it to 0.
TSourceTable* TDataQuery::FindSourceTable(const std::string& qualifier, const std::string& name,
                                          bool starAllowed, int32_t& fieldNumber) const {
  const bool star = name == "*" || (name.empty() && starAllowed);
  for (const auto& table : SourceTables) {
    if (!qualifier.empty() && !AnsiSameText(table->CorrelationName, qualifier)) continue;
    if (star) return table.get();
    const int32_t number = table->GetFieldNumber(name);
    if (number != 0) {
      fieldNumber = number;
      return table.get();
    }
  }
  return nullptr;
}

// Looks only at correlation names. An empty name means the first table, which is how an
// unqualified COUNT(*) gets its table.
TSourceTable* TDataQuery::FindSourceTableByName(const std::string& name) const {
  if (SourceTables.empty()) return nullptr;
  if (name.empty()) return SourceTables.front().get();
  for (const auto& table : SourceTables)
    if (AnsiSameText(table->CorrelationName, name)) return table.get();
  return nullptr;
}

// Looks for an alias first, then for source and result names over the whole list. Null with
// *ambiguous false means nothing matched; null with it true means two different columns did.
// number is written only on success, and a caller that passes no ambiguous pointer cannot tell the
// two cases apart.
TResultField* TDataQuery::FindResultColumn(bool aggregatesAllowed, const std::string& name,
                                           const std::string& qualifier, int32_t& number,
                                           bool* ambiguous) const {
  if (ambiguous) *ambiguous = false;
  // A column's alias names that column, whatever other columns read.
  if (qualifier.empty())
    for (const auto& field : ResultFields)
      if (field->AliasToken && AnsiSameText(field->ResultName, name)) {
        number = field->ResultColumn;
        return field.get();
      }
  TResultField* found = nullptr;
  for (const auto& field : ResultFields) {
    // The restriction covers the source column name only. With aggregates disallowed, title does
    // not find MAX(title), but the column can still be reached by its result name or alias.
    const bool allowed = aggregatesAllowed || field->AggregateKind == akNone;
    bool matches;
    if (!qualifier.empty())
      matches = allowed && AnsiSameText(field->TableQualifier, qualifier) &&
                AnsiSameText(field->ColumnName, name);
    else
      matches = (allowed && AnsiSameText(field->ColumnName, name)) ||
                AnsiSameText(field->ResultName, name);
    if (!matches) continue;
    if (!found) {
      found = field.get();
      continue;
    }
    // Two columns showing the same source column are one choice.
    const bool same = !found->IsExpression && !field->IsExpression &&
                      found->SourceTable == field->SourceTable &&
                      found->FieldNumber == field->FieldNumber &&
                      found->AggregateKind == field->AggregateKind;
    if (!same) {
      if (ambiguous) *ambiguous = true;
      return nullptr;
    }
  }
  if (found) number = found->ResultColumn;
  return found;
}

// ---- Column resolvers ----

bool TDataQuery::ResolveSourceColumn(TExpToken& column) {
  // A node linked to another query is looked up in that query's tables, which lets a sub-query
  // refer to a column of a different query. Without a link, this query's own tables are used.
  TDataQuery& query = column.QueryLink ? *column.QueryLink : *this;
  int32_t number = 0;
  TSourceTable* table = query.FindSourceTable(column.Qualifier, column.Name, false, number);
  if (!table) return false;
  BindToField(column, *table, number);
  return true;
}

// A reference into an IN sub-query takes its type from that sub-query's first result column
// instead of a table field. Every other column is resolved as a source column.
bool TDataQuery::ResolveWhereColumn(TExpToken& column) {
  TDataQuery* other = column.QueryLink;
  if (other && other != this && other->QueryRole == qrInSubQuery && !other->ResultFields.empty()) {
    const TResultField& first = *other->ResultFields.front();
    // ResultColumn is 0 until NameAndBindColumn numbers the column, so this asks whether the
    // sub-query has been bound. If it has not, the name is looked up in the source tables below.
    if (first.ResultColumn != 0) {
      // The sub-query's result is read through its first result column.
      column.Qualifier = first.TableQualifier;
      column.FieldNo = first.ResultColumn;
      column.Name = first.ResultName;
      column.DataType = first.ResultType;
      column.SubType = first.ResultSubType;
      column.SetDataSize(first.ResultSize);
      column.Scale = first.ResultScale;
      return true;
    }
  }
  return ResolveSourceColumn(column);
}

bool TDataQuery::ResolveHavingAggregateColumn(TExpToken& column) {
  // Returning true without touching the node tells the verifier that the name is accepted for now.
  // The second VerifyHaving pass in BindHaving resolves it.
  if (!InsideAggregate(column)) return true;  // bound to a result column later
  return ResolveSourceColumn(column);
}

// Binds to a position in the result. SourceLink is cleared because FieldNo no longer refers to a
// table field, and aggregate columns are allowed since HAVING filters on them.
bool TDataQuery::ResolveResultColumn(TExpToken& column) {
  int32_t number = 0;
  bool ambiguous = false;
  const TResultField* field =
      FindResultColumn(true, column.Name, column.Qualifier, number, &ambiguous);
  if (ambiguous) V().RaiseErrorAtToken(column, "Ambiguous column name " + column.Name);
  if (!field) return false;
  column.SourceLink = nullptr;
  column.FieldNo = static_cast<uint16_t>(number);
  column.DataType = field->ResultType;
  column.SubType = field->ResultSubType;
  column.SetDataSize(field->ResultSize);
  column.Scale = field->ResultScale;
  return true;
}

void TDataQuery::VerifyCondition(TExpToken& condition) {
  // The resolver stays installed in the shared verifier after this call, so each routine that
  // verifies sets its own first. Verifying without doing so would resolve names by the previous
  // clause's rules.
  V().SetColumnResolver([this](TExpToken& c) { return ResolveWhereColumn(c); });
  V().Verify(condition, true, true);
  V().CheckConditionType(condition, true);
}

// ---- Result names ----

std::string TDataQuery::MakeResultColumnName(const std::string& columnName,
                                             const std::string& alias, size_t index,
                                             uint8_t aggregateKind) const {
  // An alias replaces the whole generated name, so SUM(a) AS total has no "Sum Of " prefix.
  const std::string base = LastCharacters(
      alias.empty() ? AggregateBaseName(aggregateKind, columnName) : alias, MaxResultNameLength);
  // The names before this column, upper-cased once: a long select list of
  // one name stays quadratic at worst.
  std::unordered_set<std::string> before;
  // Only earlier columns count, and their names are already final because columns are named in
  // index order. The first holder of a name keeps it, and a later one changes even if it is an
  // alias: SELECT a, b AS a gives a and a_1.
  for (size_t i = 0; i < index && i < ResultFields.size(); ++i)
    before.insert(AnsiUpperCase(ResultFields[i]->ResultName));
  // The two system column names count as taken from the start, so a user column with such a name
  // gets a suffix too.
  auto taken = [&](const std::string& name) {
    return AnsiSameText(name, RECORDID_NAME) || AnsiSameText(name, RECORDHASH_NAME) ||
           before.count(AnsiUpperCase(name)) > 0;
  };
  std::string name = base;
  for (uint32_t counter = 1; taken(name); ++counter) {
    const std::string suffix = "_" + std::to_string(counter);
    // The base is shortened to make room for the suffix: with "_1" its last 58 characters remain,
    // with "_10" the last 57, so the result never exceeds 60. It is cut from base each time, so
    // suffixes do not pile up.
    name = LastCharacters(base, MaxResultNameLength - suffix.size()) + suffix;
  }
  return name;
}

// ---- Select list ----

std::unique_ptr<TResultField> TDataQuery::MakeTableColumn(TSourceTable& table,
                                                          const TFieldDescriptor& desc,
                                                          int32_t fieldNumber,
                                                          const TExpToken& star) {
  auto field = std::make_unique<TResultField>(this);
  field->SourceTable = &table;
  field->TableQualifier = table.CorrelationName;
  field->ColumnName = field->ExpressionText = field->ResultName = desc.Name;
  field->FieldNumber = static_cast<uint16_t>(fieldNumber);
  auto node = std::make_unique<TExpToken>();
  node->Kind = ekColumn;
  node->Name = node->Text = desc.Name;
  node->Qualifier = table.CorrelationName;
  // The node is built here rather than parsed, so it needs what later steps read: the owning query
  // for name lookup, and the star's line and column so that errors about an expanded column point
  // at the star.
  node->QueryLink = this;
  node->Line = star.Line;
  node->Column = star.Column;
  field->Expression = std::move(node);
  return field;
}

void TDataQuery::ExpandStarColumns() {
  for (size_t i = 0; i < ResultFields.size();) {
    TResultField& item = *ResultFields[i];
    // COUNT(*) also has "*" as its column name. The aggregate test keeps it out of the expansion.
    if (item.ColumnName != "*" || item.AggregateKind != akNone || item.IsHiddenAggregate) {
      ++i;
      continue;
    }
    if (item.AliasToken)
      V().RaiseErrorAtToken(*item.AliasToken,
                            "Invalid use of column correlation name " + item.AliasToken->Name);
    std::vector<TSourceTable*> tables;
    if (!item.TableQualifier.empty()) {
      int32_t unused = 0;
      TSourceTable* table = FindSourceTable(item.TableQualifier, "*", false, unused);
      if (!table) V().RaiseExpected(*item.Expression, "column name");
      tables.push_back(table);
    } else {
      for (auto& table : SourceTables) tables.push_back(table.get());
    }
    // Moved out before the item is erased, because every column made below copies its position
    // from this node. After the erase, item refers to a destroyed object and must not be used.
    const TExpTree star = std::move(item.Expression);
    std::vector<std::unique_ptr<TResultField>> columns;
    for (TSourceTable* table : tables) {
      // A table without a cursor contributes no columns. If no table contributes any, the star
      // item simply disappears from the list.
      if (!table->Cursor) continue;
      const int32_t count = table->Cursor->GetFieldCount();
      for (int32_t f = 1; f <= count; ++f) {
        const TFieldDescriptor* desc = table->Cursor->GetTableFieldDescByIndex(f);
        if (desc && !IsSysResultField(*desc))
          columns.push_back(MakeTableColumn(*table, *desc, f, *star));
      }
    }
    const size_t inserted = columns.size();
    ResultFields.erase(ResultFields.begin() + static_cast<std::ptrdiff_t>(i));
    ResultFields.insert(ResultFields.begin() + static_cast<std::ptrdiff_t>(i),
                        std::make_move_iterator(columns.begin()),
                        std::make_move_iterator(columns.end()));
    // Steps over the new columns so they are not examined again. When none were inserted, i stays
    // put, as the next item has moved into this place.
    i += inserted;
  }
}

// Records two types: the source type is that of an aggregate's argument, the result type that of
// the whole expression. For COUNT(title) the source is a string while the result has the type of
// the call. Outside aggregates both come from the same node. Both sizes are capped at 513.
void TDataQuery::TakeColumnTypes(TResultField& field) {
  if (!field.Expression) return;
  V().SetColumnResolver([this](TExpToken& c) { return ResolveSourceColumn(c); });
  V().Verify(*field.Expression, false, true);
  const TExpToken& expression = *field.Expression;
  const TExpToken* source = &expression;
  if (field.AggregateKind != akNone && IsAggregateCall(expression) && expression.GetArgument(0))
    source = expression.GetArgument(0);
  // The star in COUNT(*) is no real column, so its source type, size and scale are set to 0.
  const bool starArgument = source->Kind == ekColumn && source->Name == "*";
  field.SourceType = starArgument ? 0 : source->DataType;
  field.SourceSubType = starArgument ? 0 : source->SubType;
  field.SourceSize = starArgument ? 0 : std::min(source->Size, MaxResultValueSize);
  field.SourceScale = starArgument ? 0 : source->Scale;
  field.ResultType = expression.DataType;
  field.ResultSubType = expression.SubType;
  field.ResultSize = std::min(expression.Size, MaxResultValueSize);
  field.ResultScale = expression.Scale;
  // Judged by the source type, so an aggregate over a BLOB sets the flag even when its result is
  // not a BLOB. CheckSetQueries looks at result types again for that reason.
  if (field.SourceType == fldBLOB) {
    HasBlobColumns = true;
    if (field.IsExpression) HasBlobExpression = true;
  }
  switch (field.SourceType) {
    case fldSTRING:
      // Size 1 leaves room for the terminating zero alone, meaning the expression gave no usable
      // length. The column gets the full 513 so that its values fit.
      if (field.SourceSize == 1) field.SourceSize = MaxResultValueSize;
      if (field.ResultSize == 1) field.ResultSize = MaxResultValueSize;
      break;
    case fldBYTES:
    case fldVARBYTES:
      if (field.SourceSize > static_cast<int32_t>(MAX_STRING_SIZE) ||
          field.ResultSize > static_cast<int32_t>(MAX_STRING_SIZE))
        V().RaiseErrorAtToken(expression, "Maximum field size (" + Limit(MAX_STRING_SIZE) +
                                              ") exceeded for column expression " +
                                              field.ExpressionText);
      // Byte values have no terminating zero, so here 0 marks the unknown length, and it becomes
      // the largest allowed size.
      if (field.SourceSize == 0) field.SourceSize = MAX_STRING_SIZE;
      if (field.ResultSize == 0) field.ResultSize = MAX_STRING_SIZE;
      break;
    default:
      if (expression.Kind == ekConstant && expression.IsNull)
        V().RaiseErrorAtToken(expression, "Invalid column expression");
  }
}

// Finds the column's table, gives it its number and final name, and sets HasAggregateColumns and
// HasPlainColumns for the GROUP BY checks. Must be called in index order, since
// MakeResultColumnName compares with the names already fixed.
void TDataQuery::NameAndBindColumn(TResultField& field, size_t index) {
  const TExpToken* position = PositionOf(field);
  TSourceTable* table = nullptr;
  int32_t number = 0;
  std::string nameFrom;
  if (field.AggregateKind != akNone) {
    HasAggregateColumns = true;
    if (field.AggregateKind == akCount && field.ColumnName == "*") {
      field.CountStar = true;
      table = FindSourceTableByName(field.TableQualifier);
      // COUNT(*) names no field, so field 1 of the table stands in for it.
      number = 1;
      nameFrom = "*";
    } else {
      nameFrom = field.IsExpression ? std::string() : field.ColumnName;
      // An expression passes an empty name, which with starAllowed returns the first table that
      // fits the qualifier. It is thus attached to a table without being tied to a field.
      table = FindSourceTable(field.TableQualifier, nameFrom, true, number);
    }
  } else {
    // SUM(a) + 1 and a bare constant are not plain, while SUM(a) + b is, because b has a value per
    // row and needs grouping.
    if (!field.IsExpression || ContainsColumnOutsideAggregate(field.Expression.get()))
      HasPlainColumns = true;
    nameFrom = field.IsExpression ? std::string() : field.ColumnName;
    table = FindSourceTable(field.TableQualifier, nameFrom, true, number);
  }
  if (!table) {
    const TExpToken* column =
        field.Expression ? FindColumnReference(field.Expression.get()) : nullptr;
    V().RaiseExpected(column ? *column : *position, "column name");
  }
  field.SourceTable = table;
  if (!field.IsExpression || field.CountStar) field.FieldNumber = static_cast<uint16_t>(number);
  field.TableQualifier = table->CorrelationName;
  // Numbers are 1-based, leaving 0 to mean not yet bound, which ResolveWhereColumn and
  // CheckSetQueries test for.
  field.ResultColumn = static_cast<uint16_t>(index + 1);
  field.ResultName = MakeResultColumnName(nameFrom, field.ResultName, index, field.AggregateKind);
}

// Swaps each call for a reference to the hidden column that computes it, so in SELECT a, SUM(b) +
// 1 the sum is read from hidden column 3. Calls are matched by node address, not by content, so
// the tree must not be copied between parsing and this step.
void TDataQuery::ReplaceAggregateCalls(TExpTree& slot) {
  if (!slot) return;
  if (IsAggregateCall(*slot)) {
    for (auto& hidden : ResultFields) {
      if (!hidden->IsHiddenAggregate || hidden->AggregateNode != slot.get()) continue;
      hidden->AggregateNode = nullptr;  // the call is freed now
      slot = ResultColumnNode(*hidden, *slot);
      return;
    }
    // A call without a hidden column stays as it is, and its arguments are not searched.
    return;
  }
  ReplaceAggregateCalls(slot->Left);
  ReplaceAggregateCalls(slot->Right);
  for (auto& argument : slot->Args) ReplaceAggregateCalls(argument);
}

void TDataQuery::BindResultColumns() {
  // 1. Hidden aggregate columns go behind the visible ones.
  for (auto& hidden : AggregateFields) ResultFields.push_back(std::move(hidden));
  AggregateFields.clear();
  // 2. Star items.
  ExpandStarColumns();
  // 3. Column limit.
  if (ResultFields.size() > MaxResultColumns)
    V().RaiseErrorAtToken(*PositionOf(*ResultFields[MaxResultColumns]),
                          "Maximum number of columns (" + Limit(MaxResultColumns) + ") exceeded");
  // 4. Types.
  for (auto& field : ResultFields) TakeColumnTypes(*field);
  // 5. Names and bindings.
  for (size_t i = 0; i < ResultFields.size(); ++i) NameAndBindColumn(*ResultFields[i], i);
  // 7. Aggregates beside plain columns need GROUP BY.
  if (HasAggregateColumns && HasPlainColumns && !HasGroupBy) {
    for (const auto& field : ResultFields)
      if (field->AggregateKind != akNone)
        V().RaiseErrorAtToken(
            *PositionOf(*field),
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }
  // 8. An IN sub-query yields one column.
  if (QueryRole == qrInSubQuery && ResultFields.size() > 1)
    V().RaiseErrorAtToken(*PositionOf(*ResultFields[1]),
                          "The number of columns in an IN sub-query cannot be more than 1");
  // 6. Expressions over aggregates read the hidden columns (after the checks
  // above, which point at the calls).
  for (auto& field : ResultFields)
    if (field->HasAggregates) ReplaceAggregateCalls(field->Expression);
  // 9. The queries of a set chain.
  CheckSetQueries();
}

// Compares this query with every other one in the chain by visible columns only, since hidden
// aggregates are working columns and do not count towards a match.
void TDataQuery::CheckSetQueries() {
  auto visible = [](const TDataQuery& q) {
    std::vector<const TResultField*> columns;
    for (const auto& field : q.ResultFields)
      if (!field->IsHiddenAggregate) columns.push_back(field.get());
    return columns;
  };
  const auto mine = visible(*this);
  for (auto& other : SetQueries) {
    // The queries of the chain are bound before they are compared.
    if (other->ResultFields.empty() || other->ResultFields.front()->ResultColumn == 0) {
      other->OpenSourceTables();
      other->BindResultColumns();
    }
    const auto theirs = visible(*other);
    if (theirs.size() != mine.size() && !theirs.empty()) {
      // Points at the first surplus column, or at the last one if there are too few. Against two
      // columns here, a query with three is reported at its third and a query with one at its
      // first.
      const TResultField& at = theirs.size() > mine.size() ? *theirs[mine.size()] : *theirs.back();
      V().RaiseErrorAtToken(*PositionOf(at),
                            "The number of columns in queries involved in a UNION, INTERSECT, "
                            "or EXCEPT operation must match");
    }
    // The ALL forms are left out: only the forms without ALL refuse BLOB columns.
    const bool withoutAll = other->SetOperation == soUnion || other->SetOperation == soIntersect ||
                            other->SetOperation == soExcept;
    if (withoutAll && HasBlobColumns) {
      for (const TResultField* field : mine)
        if (field->ResultType == fldBLOB)
          V().RaiseErrorAtToken(*PositionOf(*field),
                                "You cannot perform a UNION, INTERSECT, or EXCEPT operation "
                                "without the ALL clause on queries containing BLOB columns");
    }
    for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
      const TExpToken* a = mine[i]->Expression.get();
      const TExpToken* b = theirs[i]->Expression.get();
      if (!a || !b) continue;
      V().CheckComparableOperands(*a, *b, true);
      if (mine[i]->ResultType == fldBLOB || theirs[i]->ResultType == fldBLOB) {
        V().CheckBlobType(*a, false);
        V().CheckBlobType(*b, false);
      }
    }
  }
}

// ---- GROUP BY, HAVING, ORDER BY, DISTINCT ----

void TDataQuery::CheckHavingWithoutGroupBy() {
  // Reads flags that BindResultColumns sets, so it belongs after it. SELECT COUNT(*) without GROUP
  // BY is turned into an implicit group here, and HasGroupBy is then true although the statement
  // has no such clause.
  if (HasGroupBy) return;
  if (HavingGiven && Having)
    V().RaiseErrorAtToken(*Having,
                          "A GROUP BY clause must exist in order to use the HAVING clause");
  if (HasAggregateColumns && !HasPlainColumns) ImplicitGroup = HasGroupBy = true;
}

// Turns every item into a checked result column: positions are range-checked, names are looked up
// and their number is stored in ColumnNumber. Afterwards both kinds can be read by ColumnNumber
// alone. TItem must offer Token, ColumnName, TableQualifier and ColumnNumber.
template <typename TItem>
void TDataQuery::CheckByItems(std::vector<std::unique_ptr<TItem>>& items, const char* clause) {
  const std::string name = clause;
  if (items.size() > MaxByItems) {
    const TExpToken* at = items[MaxByItems]->Token.get();
    const std::string message =
        "Maximum number of " + name + " columns (" + Limit(MaxByItems) + ") exceeded";
    if (at) V().RaiseErrorAtToken(*at, message);
    V().RaiseErrorAt(0, 0, message);
  }
  for (auto& item : items) {
    const TResultField* column = nullptr;
    if (item->ColumnName.empty()) {
      // Checked in full width before it is used as a position.
      if (item->ColumnNumber < 1 ||
          item->ColumnNumber > static_cast<int64_t>(ResultFields.size())) {
        if (item->Token) V().RaiseExpected(*item->Token, "column number");
        V().RaiseErrorAt(0, 0, "Expected column number");
      }
      // Positions are 1-based, so ORDER BY 2 reads ResultFields[1].
      column = ResultFields[static_cast<size_t>(item->ColumnNumber - 1)].get();
      if (column->SourceType == fldBLOB && item->Token)
        V().RaiseErrorAtToken(*item->Token, "Invalid " + name + " BLOB column number");
    } else {
      int32_t number = 0;
      bool ambiguous = false;
      column =
          FindResultColumn(false, item->ColumnName, item->TableQualifier, number, &ambiguous);
      if (ambiguous) V().RaiseErrorAtToken(*item->Token, "Ambiguous column name " + item->ColumnName);
      if (!column) V().RaiseExpected(*item->Token, "column name");
      item->ColumnNumber = number;
      if (column->SourceType == fldBLOB)
        V().RaiseErrorAtToken(*item->Token, "Invalid " + name + " BLOB column name");
    }
  }
}

void TDataQuery::CheckOrderBy() { CheckByItems(OrderBy, "ORDER BY"); }

void TDataQuery::CheckGroupBy() { CheckByItems(GroupBy, "GROUP BY"); }

void TDataQuery::CheckDistinct() {
  if (!Distinct) return;
  if (ResultFields.size() > MaxResultColumns)
    V().RaiseErrorAtToken(
        *PositionOf(*ResultFields[MaxResultColumns]),
        "Maximum number of DISTINCT columns (" + Limit(MaxResultColumns) + ") exceeded");
  // Tests the source type, so an aggregate taken over a BLOB is refused as well.
  for (const auto& field : ResultFields)
    if (field->SourceType == fldBLOB)
      V().RaiseErrorAtToken(*PositionOf(*field), "Invalid DISTINCT BLOB column");
}

// Called twice by BindHaving: with false it binds only the columns inside aggregate arguments,
// with true it binds the names left in the condition to result columns.
void TDataQuery::VerifyHaving(bool resultColumns) {
  if (!Having) return;
  if (resultColumns)
    V().SetColumnResolver([this](TExpToken& c) { return ResolveResultColumn(c); });
  else
    V().SetColumnResolver([this](TExpToken& c) { return ResolveHavingAggregateColumn(c); });
  V().Verify(*Having, true, true);
  V().CheckConditionType(*Having, false);
}

namespace {

// Replaces every aggregate call of a HAVING condition, wherever it stands,
// by a reference to the result column that computes the same expression.
void ReplaceHavingCalls(TExpTree& slot, const std::vector<std::unique_ptr<TResultField>>& fields,
                        TExpressionVerifier& verifier) {
  if (!slot) return;
  if (IsAggregateCall(*slot)) {
    for (const auto& field : fields) {
      // Matches by content, unlike ReplaceAggregateCalls, because the call in HAVING is a separate
      // tree from the one in the select list. The first equal aggregate column is used.
      if (field->AggregateKind == akNone ||
          !SameExpressionTree(field->Expression.get(), slot.get()))
        continue;
      slot = ResultColumnNode(*field, *slot);
      return;
    }
    // Reached when no result column computes the same aggregate. The search stops at the call
    // itself and does not look into its arguments.
    verifier.RaiseErrorAtToken(*slot, "Expression in HAVING clause not found in source columns");
  }
  ReplaceHavingCalls(slot->Left, fields, verifier);
  ReplaceHavingCalls(slot->Right, fields, verifier);
  for (auto& argument : slot->Args) ReplaceHavingCalls(argument, fields, verifier);
}

}  // namespace

void TDataQuery::BindHavingAggregates() { ReplaceHavingCalls(Having, ResultFields, V()); }

// The order matters. The first pass binds aggregate arguments, as TakeColumnTypes did for the
// select list, so the two trees can be compared. The calls are then replaced by result columns,
// and the second pass checks the condition with result types. BindResultColumns must have run
// before.
void TDataQuery::BindHaving() {
  if (!HavingGiven || !Having) return;
  VerifyHaving(false);
  BindHavingAggregates();
  VerifyHaving(true);
}

}  // namespace tolvan
