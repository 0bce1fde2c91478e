// The SELECT grammar of TDataQuery: select list and aggregates, FROM list
// and joins, WHERE, GROUP BY, HAVING, ORDER BY, select options and set
// operation chains.
#include <cstring>
#include <memory>
#include <string>

#include "engine/base/fieldtypes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlstopwords.h"

namespace tolvan {

namespace {

// What each place of a SELECT lets an expression hold.
constexpr uint8_t SelectItemFlags = pfAggregates | pfStar | pfPredicates | pfQualified;
// WHERE is the one place here that admits sub-queries. It has no pfAggregates, because rows are
// filtered before they are grouped; a condition on SUM(x) belongs in HAVING.
constexpr uint8_t WhereFlags = pfPredicates | pfParameters | pfSubQueries | pfQualified;
constexpr uint8_t JoinOnFlags = pfPredicates | pfParameters | pfQualified;
constexpr uint8_t HavingFlags = pfAggregates | pfPredicates | pfQualified;

// Codes outside the seven aggregates give akNone, so callers test IsAggregateCall or
// IsAggregateCode first.
uint8_t AggregateKindOf(uint8_t code) {
  switch (code) {
    case efSum: return akSum;
    case efRunSum: return akRunSum;
    case efMin: return akMin;
    case efMax: return akMax;
    case efAvg: return akAvg;
    case efStdDev: return akStdDev;
    case efCount: return akCount;
    default: return akNone;
  }
}

// Looks at the top node only: SUM(a) passes, SUM(a) + 1 does not. For the second kind
// ParseSelectItem falls back on ContainsAggregateFunction, which searches the whole tree.
bool IsAggregateCall(const TExpToken& node) {
  return node.Kind == ekFunction && IsAggregateCode(node.Code);
}

}  // namespace

// Takes the clauses in one fixed order, each leaving its result in this query's members. The same
// method parses a top-level statement, a sub-query and each part of a set operation chain;
// QueryRole, SetOperation, ParentQuery and InParentheses decide which clauses are allowed and
// where parsing stops.
void TDataQuery::ParseSelect() {
  TExpressionParser& p = P();
  // SELECT @@IDENTITY is a complete statement: it returns here with no result fields and no source
  // tables, so later steps must test SelectIdentity before relying on either.
  if (p.SkipToken('@')) {
    p.ExpectToken('@');
    ExpectWord("IDENTITY");
    SelectIdentity = true;
    ExpectEndOfStatement();
    return;
  }
  SkipWord("ALL");
  if (SkipWord("DISTINCT")) Distinct = true;
  do {
    ParseSelectItem();
  } while (p.SkipToken(','));
  // Holds only when the star stands alone; "SELECT *, id" gives two fields and leaves it false.
  SelectAll = ResultFields.size() == 1 && ResultFields[0]->ColumnName == "*";

  // Only a query without a parent may name a target table. The rows go to that table, so a live
  // result is no longer requested.
  if (p.IsKeyword("INTO")) {
    if (ParentQuery) p.RaiseInvalidExpression();
    p.NextToken();
    RequestLive = false;
    TargetName = ParseTableName();
  }
  ExpectWord("FROM");
  // Also true for a UNION, INTERSECT or EXCEPT part hanging under the INSERT's own SELECT, so that
  // every SELECT of the chain stops correlation names at the same words.
  const bool inInsert = QueryRole == qrInsertSelect || (ParentQuery && SetOperation != soNone &&
                                                        ParentQuery->QueryRole == qrInsertSelect);
  ParseFromList(inInsert ? TFromMode::InsertSelect : TFromMode::Select, nullptr);
  ParseOptionalWhere();
  if (p.IsKeyword("GROUP")) ParseGroupBy();
  if (SkipWord("HAVING")) {
    Having = p.ParseExpression(HavingFlags);
    HavingText = ExpressionToText(Having.get());
    HasHaving = HavingGiven = true;
  }
  // A part of a set operation leaves ORDER unread. The query that heads the chain takes it in
  // ParseSetOperations, where it sorts the combined rows.
  if (SetOperation == soNone && p.IsKeyword("ORDER")) ParseOrderBy();
  if (QueryRole == qrInSubQuery && !HasOrderBy) {
    // An IN sub-query is read in the order of its only column.
    auto item = std::make_unique<TOrderByField>(this);
    item->ColumnNumber = 1;
    OrderBy.push_back(std::move(item));
    HasOrderBy = OrderByImplicit = true;
  }
  ParseSelectOptions();
  if (InParentheses) p.ExpectToken(')');
  // A part returns here without looking for further set operators. The loop in ParseSetOperations
  // of the heading query picks up the next one, which keeps the chain flat and evaluated from left
  // to right.
  if (SetOperation != soNone) return;
  // An explicit ORDER BY closes the query, so a UNION after it is not read as a chain and fails
  // the end-of-statement check below. The implicit order of an IN sub-query does not block a
  // chain.
  if (!HasOrderBy || OrderByImplicit) ParseSetOperations();
  if (QueryRole == qrStatement) ExpectEndOfStatement();
}

void TDataQuery::ParseOptionalWhere() {
  if (!SkipWord("WHERE")) return;
  Where = P().ParseExpression(WhereFlags);
  HasWhere = true;
}

// Parses one item, then sorts it into one of four kinds: plain column, single aggregate call,
// expression containing aggregates, or other expression. The Has... flags it raises on the query
// are never lowered here, so they describe the whole select list.
void TDataQuery::ParseSelectItem() {
  TExpressionParser& p = P();
  auto field = std::make_unique<TResultField>(this);
  p.MarkExpressionStart();
  TExpTree expression = p.ParseExpression(SelectItemFlags);
  // The text is read before the alias is parsed, while the parser still stands at the end of the
  // expression.
  field->ExpressionText = p.GetExpressionText();

  TExpTree alias;
  if (SkipWord("AS")) {
    alias = p.ParsePrimary(0);
    // Without AS, INTO and FROM must be excluded, or "SELECT a FROM t" would take FROM as the
    // alias of a.
    V().ExpectColumnName(*alias);
  } else if (p.IsNameToken() && !p.IsKeyword("INTO") && !p.IsKeyword("FROM")) {
    alias = p.ParsePrimary(0);
    V().ExpectColumnName(*alias);
  }
  if (alias) {
    // The alias is stored before the item is classified, because SetupAggregateField clears
    // ResultName while NameIsDefault is still true.
    field->ResultName = alias->Name;
    field->NameIsDefault = false;
    field->AliasToken = std::move(alias);
  }

  if (expression->Kind == ekColumn) {
    field->TableQualifier = expression->Qualifier;
    field->SetColumnName(expression->Name);
  } else if (IsAggregateCall(*expression)) {
    SetupAggregateField(*field, *expression, field->ExpressionText);
  } else if (ContainsAggregateFunction(expression.get())) {
    // For an item such as SUM(a) + 1 the field takes over the tree first, as the hidden fields
    // made by CollectAggregates keep pointers into it. The move leaves expression empty, which is
    // why the common assignment below tests it.
    field->Expression = std::move(expression);
    CollectAggregates(*field->Expression);
    field->IsExpression = field->HasAggregates = true;
    HasExpressionColumns = HasAggregateExpressions = true;
  } else {
    field->IsExpression = true;
    HasExpressionColumns = true;
  }
  if (expression) field->Expression = std::move(expression);
  ResultFields.push_back(std::move(field));
}

// Fills in a field for one aggregate call, whether it is a select item or a hidden field from
// CollectAggregates. SUM(a) becomes a field on column a; SUM(a * b) becomes an expression field. A
// call without an argument gets only its kind.
void TDataQuery::SetupAggregateField(TResultField& field, const TExpToken& aggregate,
                                     const std::string& text) {
  const TExpToken* argument = aggregate.GetArgument(0);
  if (ContainsAggregateFunction(argument))
    V().RaiseErrorAt(aggregate.Line, aggregate.Column, "Invalid nesting of aggregate functions");
  field.AggregateKind = AggregateKindOf(aggregate.Code);
  if (field.AggregateKind == akRunSum) HasRunSum = true;
  if (field.AggregateKind == akAvg) HasAvg = true;
  if (field.AggregateKind == akStdDev) HasStdDev = true;
  if (!argument) return;
  // For a select item, text refers to this very string; assigning it to itself leaves it
  // unchanged.
  field.ExpressionText = text;
  if (argument->Kind == ekColumn) {
    field.IsExpression = false;
    field.TableQualifier = argument->Qualifier;
    field.SetColumnName(argument->Name);
    // Binding names the column after its aggregate ("Sum Of a").
    if (field.NameIsDefault) field.ResultName.clear();
  } else {
    field.IsExpression = true;
    HasExpressionColumns = true;
  }
}

// Walks an expression that mixes aggregates with other terms and adds one hidden field per
// aggregate call. SUM(a) + MAX(b) adds two, and a repeated call is added again. The walk does not
// descend into an aggregate, so a column is met only outside one, where it has no single value per
// group and raises an error, like b in SUM(a) + b.
void TDataQuery::CollectAggregates(const TExpToken& node) {
  switch (node.Kind) {
    case ekUnary:
      if (node.Left) CollectAggregates(*node.Left);
      return;
    case ekBinary:
    case ekCompare:
      if (node.Left) CollectAggregates(*node.Left);
      if (node.Right) CollectAggregates(*node.Right);
      return;
    case ekColumn:
      V().RaiseErrorAt(node.Line, node.Column,
                       "Invalid use of non-aggregated column in expression");
    case ekFunction:
      if (IsAggregateCode(node.Code)) {
        auto hidden = std::make_unique<TResultField>(this);
        hidden->Expression = CopyExpressionTree(&node);
        hidden->IsHiddenAggregate = true;
        // A plain pointer into the visible field's tree, while Expression holds a separate copy.
        // The visible tree must not be freed or rebuilt as long as this pointer is used.
        hidden->AggregateNode = &node;
        SetupAggregateField(*hidden, node, ExpressionToText(&node));
        AggregateFields.push_back(std::move(hidden));
        return;
      }
      [[fallthrough]];
    case ekExtended:
      for (const auto& argument : node.Args)
        if (argument) CollectAggregates(*argument);
      return;
    default: return;
  }
}

// Each comma-separated item is a table followed by its joins. In "(a JOIN b ON ...) JOIN c ON ..."
// the parenthesis is counted here and closed inside ParseJoins, which is why the counter is passed
// by reference. An updateTarget affects the first item only.
void TDataQuery::ParseFromList(TFromMode mode, TSourceTable* updateTarget) {
  TExpressionParser& p = P();
  const char* const* stops = mode == TFromMode::Select         ? SelectFromStops
                             : mode == TFromMode::InsertSelect ? InsertSelectFromStops
                                                               : UpdateFromStops;
  int32_t openParens = 0;
  bool first = true;
  do {
    while (p.SkipToken('(')) ++openParens;
    if (first && updateTarget)
      ParseFirstUpdateFromItem(*updateTarget);
    else
      ParseFromTable(stops);
    if (!first) HasJoins = true;
    first = false;
    ParseJoins(openParens);
    while (openParens > 0 && p.SkipToken(')')) --openParens;
  } while (p.SkipToken(','));
  // Every closing parenthesis that matched was already taken in the loop, so a count above zero
  // means the next token is something else and this check reports it.
  if (openParens > 0) p.CheckToken(')');
}

TSourceTable* TDataQuery::ParseFromTable(const char* const* stopWords) {
  TExpressionParser& p = P();
  auto table = std::make_unique<TSourceTable>(this);
  table->Line = p.GetTokenLine();
  table->Column = p.GetTokenColumn();
  const std::string name = ParseTableName();
  if (SkipWord("AS")) {
    if (!p.IsNameToken()) p.RaiseExpected("table correlation name");
    table->CorrelationName = TakeName(MaxShortTextLength, "Table correlation name");
  } else if (p.IsNameToken() && !IsOneOf(p, stopWords)) {
    table->CorrelationName = TakeName(MaxShortTextLength, "Table correlation name");
  }
  if (SkipWord("EXCLUSIVE")) table->Exclusive = true;
  table->SetTableName(name);
  // The address is taken before ownership passes to AddSourceTable; callers such as ParseJoins
  // keep it as a non-owning pointer.
  TSourceTable* added = table.get();
  AddSourceTable(std::move(table));
  return added;
}

bool TDataQuery::ParseJoins(int32_t& openParens) {
  TExpressionParser& p = P();
  bool any = false;
  for (;;) {
    uint8_t type = 0;
    if (SkipWord("JOIN")) {
      type = jtInner;
    } else if (SkipWord("INNER")) {
      type = jtInner;
      ExpectWord("JOIN");
    } else if (p.IsKeyword("LEFT") || p.IsKeyword("RIGHT")) {
      // The side has to be read before NextToken moves past LEFT or RIGHT.
      type = p.IsKeyword("LEFT") ? jtLeftOuter : jtRightOuter;
      p.NextToken();
      SkipWord("OUTER");
      ExpectWord("JOIN");
    } else {
      break;
    }
    auto join = std::make_unique<TJoinExpression>(this);
    join->Type = type;
    join->Table = ParseFromTable(JoinedTableStops);
    ExpectWord("ON");
    join->Condition = p.ParseExpression(JoinOnFlags);
    JoinExpressions.push_back(std::move(join));
    HasJoins = any = true;
    while (openParens > 0 && p.SkipToken(')')) --openParens;
  }
  // Full outer joins are not supported.
  if (any && p.IsKeyword("FULL")) p.RaiseInvalidExpression();
  return any;
}

// An ORDER BY or GROUP BY item: a column or a column number.
template <typename TItem>
static std::unique_ptr<TItem> ParseByItem(TDataQuery* query, TExpressionParser& p,
                                          TExpressionVerifier& v) {
  // A constant sets ColumnNumber and a column sets ColumnName and TableQualifier, so "ORDER BY 2"
  // carries no name. The number is not checked against the select list here.
  auto item = std::make_unique<TItem>(query);
  p.MarkExpressionStart();
  TExpTree node = p.ParsePrimary(pfQualified);
  item->ItemText = p.GetExpressionText();
  v.ExpectColumnOrConstant(*node);
  if (node->Kind == ekColumn) {
    item->ColumnName = node->Name;
    item->TableQualifier = node->Qualifier;
  } else {
    v.CheckIntegerType(*node, false);
    int64_t number = NumericValueAsInteger(node->DataType, node->Value());
    // A 64-bit constant is copied straight from its value bytes, replacing the converted number.
    if (node->DataType == fldLARGEINT) std::memcpy(&number, node->Value(), sizeof number);
    item->ColumnNumber = number;
  }
  item->Token = std::move(node);
  return item;
}

void TDataQuery::ParseGroupBy() {
  TExpressionParser& p = P();
  p.NextToken();
  ExpectWord("BY");
  HasGroupBy = true;
  do {
    GroupBy.push_back(ParseByItem<TGroupByField>(this, p, V()));
  } while (p.SkipToken(','));
}

void TDataQuery::ParseOrderBy() {
  TExpressionParser& p = P();
  p.NextToken();
  ExpectWord("BY");
  // The chain's own ORDER BY replaces the one added for an IN sub-query.
  if (OrderByImplicit) {
    OrderBy.clear();
    OrderByImplicit = false;
  }
  HasOrderBy = true;
  do {
    auto item = ParseByItem<TOrderByField>(this, p, V());
    if (SkipWord("DESC") || SkipWord("DESCENDING"))
      item->Descending = true;
    else if (SkipWord("ASC") || SkipWord("ASCENDING"))
      item->Descending = false;
    OrderBy.push_back(std::move(item));
  } while (p.SkipToken(','));
  // Read once after the last item, so it covers the whole ORDER BY list.
  if (SkipWord("NOCASE")) OrderByNoCase = true;
}

// The options are accepted in this order only. A chain's heading query calls this twice: options
// directly after the last part belong to that part, and those after the chain's ORDER BY to the
// heading query.
void TDataQuery::ParseSelectOptions() {
  TExpressionParser& p = P();
  if (SkipWord("TOP")) Top = static_cast<int32_t>(TakeInteger(0, INT32_MAX));
  if (p.IsKeyword("LOCALE")) ParseLocale();
  if (p.IsKeyword("ENCRYPTED")) ParseEncrypted();
  if (SkipWord("NOJOINOPTIMIZE")) NoJoinOptimize = true;
  if (SkipWord("JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
}

void TDataQuery::ParseSetOperations() {
  TExpressionParser& p = P();
  bool any = false;
  for (;;) {
    uint8_t operation = soNone;
    if (p.IsKeyword("UNION"))
      operation = soUnion;
    else if (p.IsKeyword("INTERSECT"))
      operation = soIntersect;
    else if (p.IsKeyword("EXCEPT"))
      operation = soExcept;
    else
      break;
    p.NextToken();
    if (SkipWord("ALL"))
      ++operation;
    else
      SkipWord("DISTINCT");
    auto part = std::make_unique<TDataQuery>(Statement);
    part->RequestLive = true;
    // Must be set before ParseNested, since ParseSelect reads it to leave ORDER BY alone and to
    // return without looking for more operators.
    part->SetOperation = operation;
    TDataQuery& added = *part;
    SetQueries.push_back(std::move(part));
    ParseNested(added);
    any = true;
  }
  // Without a chain the options were already read by ParseSelect, so there is nothing more to
  // take.
  if (!any) return;
  if (p.IsKeyword("ORDER")) ParseOrderBy();
  ParseSelectOptions();
}

}  // namespace tolvan
