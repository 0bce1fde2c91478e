// The INSERT, UPDATE and DELETE grammar of TDataQuery.
#include <memory>
#include <string>

#include "engine/base/locales.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlstopwords.h"

namespace tolvan {

namespace {

// Parses the three data-changing statements into UpdateFields, UpdateValues and, for an INSERT
// from a SELECT, a nested query. Tokens are consumed left to right, so the optional closing
// clauses are accepted only in the order they are tested. UPDATE adds one column and one value per
// turn, which pairs the two lists by position, while INSERT reads its columns first and its values
// afterwards.
constexpr uint8_t InsertValueFlags = pfPredicates | pfParameters;
// SET values may also name columns with a table qualifier, as a FROM list can bring in further
// tables.
constexpr uint8_t UpdateValueFlags = pfPredicates | pfParameters | pfQualified;

}  // namespace

void TDataQuery::ParseUpdateColumn() {
  TExpressionParser& p = P();
  auto field = std::make_unique<TUpdateField>(this);
  p.MarkExpressionStart();
  TExpTree column = p.ParsePrimary(pfQualified);
  V().ExpectColumnName(*column);
  field->ColumnText = p.GetExpressionText();
  // Name and qualifier are copied out before the tree is moved into ColumnToken, which gives up
  // column's hold on it.
  field->ColumnName = column->Name;
  field->TableQualifier = column->Qualifier;
  field->ColumnToken = std::move(column);
  UpdateFields.push_back(std::move(field));
}

void TDataQuery::ParseUpdateValue(uint8_t flags) {
  TExpressionParser& p = P();
  auto value = std::make_unique<TUpdateValue>(this);
  p.MarkExpressionStart();
  value->Value = p.ParseExpression(flags);
  value->ValueText = p.GetExpressionText();
  UpdateValues.push_back(std::move(value));
}

void TDataQuery::ParseInsert() {
  TExpressionParser& p = P();
  RequestLive = true;
  ExpectWord("INTO");
  ParseFromTable(InsertTableStops);

  bool selectInParens = false;
  bool columnList = false;
  if (p.SkipToken('(')) {
    // The parenthesis opens either a column list or the SELECT itself: (a, b) gives two fields,
    // while (SELECT ...) leaves columnList false, so the star field is added below.
    if (p.IsKeyword("SELECT")) {
      selectInParens = true;
    } else {
      columnList = true;
      do {
        ParseUpdateColumn();
      } while (p.SkipToken(','));
      p.ExpectToken(')');
    }
  }
  if (!columnList) {
    // All columns, placed where the values or the SELECT begin.
    auto field = std::make_unique<TUpdateField>(this);
    p.MarkToken();
    field->ColumnToken = p.NewToken();
    field->ColumnToken->Kind = ekColumn;
    field->ColumnToken->Name = "*";
    field->ColumnName = "*";
    UpdateFields.push_back(std::move(field));
  }

  if (!selectInParens && SkipWord("VALUES")) {
    p.ExpectToken('(');
    do {
      ParseUpdateValue(InsertValueFlags);
    } while (p.SkipToken(','));
    p.ExpectToken(')');
  } else {
    // After a column list the SELECT may have its own parenthesis, as in INSERT INTO t (a) (SELECT
    // ...); the flag then makes the closing one required.
    if (!selectInParens && p.SkipToken('(')) selectInParens = true;
    if (!p.IsKeyword("SELECT")) p.RaiseExpected("VALUES or SELECT");
    auto select = std::make_unique<TDataQuery>(Statement);
    select->QueryRole = qrInsertSelect;
    select->RequestLive = true;
    ParseNested(*AddSubQuery(std::move(select)));
    if (selectInParens) p.ExpectToken(')');
  }
  if (p.IsKeyword("COMMIT")) ParseCommitInterval();
  ExpectEndOfStatement();
}

void TDataQuery::ParseUpdate() {
  TExpressionParser& p = P();
  RequestLive = true;
  if (!p.IsNameToken()) p.RaiseExpected("table name");
  TSourceTable& target = *ParseFromTable(UpdateTableStops);

  ExpectWord("SET");
  do {
    ParseUpdateColumn();
    p.ExpectToken('=');
    ParseUpdateValue(UpdateValueFlags);
  } while (p.SkipToken(','));

  if (SkipWord("FROM")) ParseFromList(TFromMode::UpdateDelete, &target);
  ParseOptionalWhere();
  if (p.IsKeyword("COMMIT")) ParseCommitInterval();
  if (SkipWord("NOJOINOPTIMIZE")) NoJoinOptimize = true;
  if (SkipWord("JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
  ExpectEndOfStatement();
}

// The first FROM item of an UPDATE names the updated table again, with the
// same correlation name when it writes one; it adds no source table.
void TDataQuery::ParseFirstUpdateFromItem(TSourceTable& target) {
  TExpressionParser& p = P();
  // The position is taken before the name is parsed, so that the error points to the name and not
  // to what follows it.
  const int32_t line = p.GetTokenLine(), column = p.GetTokenColumn();
  p.MarkExpressionStart();
  if (!AnsiSameText(BareTableName(ParseTableName()), target.TableName))
    p.RaiseErrorAt(line, column,
                   "Expected UPDATE table name but instead found " + p.GetExpressionText() +
                       " in " + p.ContextPhrase);
  const bool alias = SkipWord("AS");
  if (alias && !p.IsNameToken()) p.RaiseExpected("table correlation name");
  // Without AS, a name counts as a correlation name only if it is not a stop word; otherwise a
  // following keyword would be taken for one.
  if (alias || (p.IsNameToken() && !IsOneOf(p, UpdateFromStops))) {
    if (!AnsiSameText(p.GetTokenText(), target.CorrelationName))
      p.RaiseExpected("UPDATE table correlation name");
    p.NextToken();
  }
  if (SkipWord("EXCLUSIVE")) target.Exclusive = true;
}

void TDataQuery::ParseDelete() {
  TExpressionParser& p = P();
  RequestLive = true;
  ExpectWord("FROM");
  // No table has been parsed beforehand as in UPDATE, so there is no target to pass.
  ParseFromList(TFromMode::UpdateDelete, nullptr);
  ParseOptionalWhere();
  if (p.IsKeyword("COMMIT")) ParseCommitInterval();
  if (SkipWord("NOJOINOPTIMIZE")) NoJoinOptimize = true;
  if (SkipWord("JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
  ExpectEndOfStatement();
}

}  // namespace tolvan
