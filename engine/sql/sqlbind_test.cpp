// Binding of statements against real tables: result columns, their names
// and types, and every refusal of binding at its token.
#include "engine/sql/sqlbind_fixture.h"

namespace tolvan {
namespace {

using Names = std::vector<std::string>;

// One select list and the names binding must give it, hidden aggregate columns included. Label
// ends up in the test's name, so it may hold only letters, digits and underscores and must not
// repeat within the suite.
struct TNamesCase {
  const char* Label;
  const char* Text;
  Names Expected;
};

// GoogleTest prints the parameter of a failed case through this operator, which it finds only in
// the namespace of TNamesCase.
std::ostream& operator<<(std::ostream& out, const TNamesCase& c) { return out << c.Text; }

class SqlResultNames : public SqlBindTest, public testing::WithParamInterface<TNamesCase> {};

TEST_P(SqlResultNames, AreUniqueAndReadable) {
  auto s = Bound(GetParam().Text);
  EXPECT_EQ(ResultNames(*s), GetParam().Expected);
}

// Seventy characters in all. Cut to the last sixty no p is left, so the expected name shows which
// end was dropped.
const std::string Alias70 = std::string(10, 'p') + std::string(60, 'k');

// The star takes tables in FROM order: b gives id and code, then a's id meets a taken name and
// becomes id_1. Counters start at _1 with the second use, but RecordID gets one even as the only
// column. SUM(a) / COUNT(a) AS mean is one item yet yields three columns, its aggregates following
// it.
INSTANTIATE_TEST_SUITE_P(
    Select, SqlResultNames,
    testing::Values(TNamesCase{"StarOverTwoTables",
                               "SELECT * FROM b, a",
                               {"id", "code", "id_1", "a", "name", "note", "x"}},
                    TNamesCase{"QualifiedStar", "SELECT b.* FROM a, b", {"id", "code"}},
                    TNamesCase{"CountStar", "SELECT COUNT(*) FROM a", {"Count Of *"}},
                    TNamesCase{
                        "TwoSums", "SELECT SUM(a), SUM(a) FROM a", {"Sum Of a", "Sum Of a_1"}},
                    TNamesCase{"Expression", "SELECT a + 1 FROM a", {"Expression"}},
                    TNamesCase{"AliasRecordID", "SELECT a AS RecordID FROM a", {"RecordID_1"}},
                    TNamesCase{"ThreeOfOneName", "SELECT a, a, a FROM a", {"a", "a_1", "a_2"}},
                    TNamesCase{"AggregatesOfExpressions",
                               "SELECT AVG(a * 2), MIN(x) FROM a",
                               {"Average Of Expr", "Min Of x"}},
                    TNamesCase{"HiddenAggregateBehind",
                               "SELECT SUM(a) / COUNT(a) AS mean FROM a",
                               {"mean", "Sum Of a", "Count Of a"}}),
    [](const testing::TestParamInfo<TNamesCase>& info) { return std::string(info.param.Label); });

TEST_F(SqlBindTest, LongAliasKeepsItsLastSixtyCharacters) {
  auto s = Bound("SELECT a AS " + Alias70 + " FROM a");
  EXPECT_EQ(s->Query->ResultFields[0]->ResultName, std::string(60, 'k'));
  // A second one makes room for its counter at the front.
  auto t = Bound("SELECT a AS " + Alias70 + ", id AS " + Alias70 + " FROM a");
  // 58 letters and the two characters of _1 make sixty again, so the counter does not push the
  // name past the limit.
  EXPECT_EQ(t->Query->ResultFields[1]->ResultName, std::string(58, 'k') + "_1");
}

// An unqualified id is in both tables and goes to a, first in FROM; code is only in b, so the
// search goes on to it.
TEST_F(SqlBindTest, ColumnsBindToTheFirstTableThatHasThem) {
  auto s = Bound("SELECT id, code, b.id FROM a, b");
  const auto& f = s->Query->ResultFields;
  EXPECT_EQ(f[0]->TableQualifier, "a");
  EXPECT_EQ(f[0]->FieldNumber, 1);
  EXPECT_EQ(f[1]->TableQualifier, "b");
  EXPECT_EQ(f[1]->FieldNumber, 2);
  EXPECT_EQ(f[1]->ResultType, fldSTRING);
  EXPECT_EQ(f[1]->ResultSize, 5);
  EXPECT_EQ(f[2]->TableQualifier, "b");
  // The first column already has the name id, hence the counter. ResultColumn is the place in the
  // select list, counted from 1, not the field's number in b.
  EXPECT_EQ(f[2]->ResultName, "id_1");
  EXPECT_EQ(f[2]->ResultColumn, 3);
}

// name holds up to 20 characters and the literal 600, well past the cap. The expected 513 is the
// cap and one more, just as CHAR(4) has a ResultSize of 5.
TEST_F(SqlBindTest, TextColumnsAreCappedAtFiveHundredTwelveCharacters) {
  auto s = Bound("SELECT '' AS e, name + '" + std::string(600, 'z') + "' AS t FROM a");
  EXPECT_EQ(s->Query->ResultFields[0]->ResultSize, 513);
  EXPECT_EQ(s->Query->ResultFields[1]->ResultSize, 513);
}

// The text has no GROUP BY, so binding sets HasGroupBy itself and marks the group implicit, for
// which the fixture leaves out CheckGroupBy. A literal is no plain column, unlike the a of the
// MissingGroupBy case, which is refused.
TEST_F(SqlBindTest, ConstantBesideAggregateMakesOneGroup) {
  auto s = Bound("SELECT 'Total', SUM(x) FROM a");
  EXPECT_TRUE(s->Query->ImplicitGroup);
  EXPECT_TRUE(s->Query->HasGroupBy);
  EXPECT_FALSE(s->Query->HasPlainColumns);
}

// Column 1 is the division; the hidden SUM(a) and COUNT(a) follow as 2 and 3, and its operands
// become references to them.
TEST_F(SqlBindTest, ExpressionOverAggregatesReadsTheHiddenColumns) {
  auto s = Bound("SELECT SUM(a) / COUNT(a) FROM a");
  const TExpToken& e = *s->Query->ResultFields[0]->Expression;
  ASSERT_EQ(e.Kind, ekBinary);
  EXPECT_EQ(e.Left->Kind, ekColumn);
  EXPECT_EQ(e.Left->FieldNo, 2);
  EXPECT_EQ(e.Right->Kind, ekColumn);
  EXPECT_EQ(e.Right->FieldNo, 3);
}

// Both forms end as a ColumnNumber counted from 1: the alias total is the second column, and the
// constant 1 is itself the number.
TEST_F(SqlBindTest, OrderByAliasAndNumberFindTheirColumns) {
  auto s = Bound("SELECT a AS k, SUM(x) AS total FROM a GROUP BY a ORDER BY total, 1");
  EXPECT_EQ(s->Query->OrderBy[0]->ColumnNumber, 2);
  EXPECT_EQ(s->Query->OrderBy[1]->ColumnNumber, 1);
}

// An aggregate below a function must become a column reference too: ABS stays, and its argument
// turns into column 2, the selected SUM(x).
TEST_F(SqlBindTest, HavingReplacesAggregatesWhereverTheyStand) {
  auto s = Bound("SELECT a, SUM(x) FROM a GROUP BY a HAVING ABS(SUM(x)) > 5");
  const TExpToken& having = *s->Query->Having;
  ASSERT_EQ(having.Kind, ekBinary);  // the comparison
  const TExpToken& abs = *having.Left;
  ASSERT_EQ(abs.Kind, ekFunction);
  const TExpToken& column = *abs.GetArgument(0);
  EXPECT_EQ(column.Kind, ekColumn);
  EXPECT_EQ(column.FieldNo, 2);
  EXPECT_EQ(column.Name, "Sum Of x");
  // Also as the operand of BETWEEN and inside IF.
  auto t = Bound(
      "SELECT a, SUM(x), COUNT(*) FROM a GROUP BY a HAVING SUM(x) BETWEEN 1 AND 5 AND "
      "IF(COUNT(*) > 1, TRUE, FALSE)");
  EXPECT_FALSE(ContainsAggregateFunction(t->Query->Having.get()));
}

TEST_F(SqlBindTest, InsertWithoutColumnListTakesEveryTargetField) {
  auto s = Bound("INSERT INTO b VALUES (1, 'AB')");
  const auto& f = s->Query->UpdateFields;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0]->ColumnName, "id");
  EXPECT_EQ(f[1]->ColumnName, "code");
  EXPECT_EQ(f[1]->FieldNumber, 2);
}

// The fixture calls AddSubSelectValues before BindUpdateColumns, which compares the two counts.
// The second value refers to name by its place in the sub-select's result, 2, not by its field
// number in table a, 3.
TEST_F(SqlBindTest, InsertSelectTakesTheSubSelectColumnsAsValues) {
  auto s = Bound("INSERT INTO b (id, code) SELECT id, name FROM a");
  ASSERT_EQ(s->Query->UpdateValues.size(), 2u);
  EXPECT_EQ(s->Query->UpdateValues[1]->Value->FieldNo, 2);
}

// ---- Refusals ----

struct TRefusal {
  const char* Label;
  std::string Text;
  std::string Message;  // the engine text
};

std::ostream& operator<<(std::ostream& out, const TRefusal& c) { return out << c.Text; }

class SqlBindRefusal : public SqlBindTest, public testing::WithParamInterface<TRefusal> {};

TEST_P(SqlBindRefusal, IsTheParseErrorAtItsToken) {
  // BindError writes the code only on an engine error, so a statement that binds after all fails
  // both checks.
  uint16_t code = 0;
  EXPECT_EQ(BindError(GetParam().Text, &code), GetParam().Message);
  EXPECT_EQ(code, TOLVAN_SQLPARSE);
}

// Builds the full engine text, which is compared exactly. The line is fixed at 1, so case texts
// must hold no line break. Columns count from 1, which puts the first item after "SELECT " at 8.
std::string At(const std::string& message, const char* context, int column) {
  return "TOLVAN Engine Error # 11949 SQL parsing error - " + message + " in " + context +
         " SQL statement at line 1, column " + std::to_string(column);
}

// 65537 is 1 modulo 65536, so a number cut to sixteen bits before the range check would pass as
// column 1. The IN sub-query has one item, but its hidden SUM and COUNT bring it above one column.
// A duplicate correlation name is reported at the first of the two tables, column 15, and unequal
// UNION lists at the first column of the second query, column 37.
INSTANTIATE_TEST_SUITE_P(
    Select, SqlBindRefusal,
    testing::Values(
        TRefusal{"StarWithAlias", "SELECT a.* AS x FROM a",
                 At("Invalid use of column correlation name x", "SELECT", 15)},
        TRefusal{"StarOfUnknownTable", "SELECT u.* FROM a",
                 At("Expected column name but instead found u.*", "SELECT", 8)},
        TRefusal{"UnknownColumn", "SELECT nothere FROM a",
                 At("Expected column name but instead found nothere", "SELECT", 8)},
        TRefusal{"NullColumn", "SELECT NULL FROM a", At("Invalid column expression", "SELECT", 8)},
        TRefusal{"MissingGroupBy", "SELECT a, SUM(x) FROM a",
                 At("Invalid use of aggregate function(s), the necessary GROUP BY clause is "
                    "missing",
                    "SELECT", 11)},
        TRefusal{
            "HavingWithoutGroupBy", "SELECT SUM(x) FROM a HAVING SUM(x) > 0",
            At("A GROUP BY clause must exist in order to use the HAVING clause", "SELECT", 38)},
        TRefusal{"HavingAggregateNotSelected",
                 "SELECT a, SUM(x) FROM a GROUP BY a HAVING MAX(x) > 0",
                 At("Expression in HAVING clause not found in source columns", "SELECT", 43)},
        TRefusal{"OrderByNumberAboveCount", "SELECT a, x FROM a ORDER BY 3",
                 At("Expected column number but instead found 3", "SELECT", 29)},
        TRefusal{"OrderByZero", "SELECT a, x FROM a ORDER BY 0",
                 At("Expected column number but instead found 0", "SELECT", 29)},
        TRefusal{"OrderByNumberPastSixteenBits", "SELECT a, x FROM a ORDER BY 65537",
                 At("Expected column number but instead found 65537", "SELECT", 29)},
        TRefusal{"GroupByZero", "SELECT a, SUM(x) FROM a GROUP BY 0",
                 At("Expected column number but instead found 0", "SELECT", 34)},
        TRefusal{"OrderByUnselectedColumn", "SELECT a FROM a ORDER BY x",
                 At("Expected column name but instead found x", "SELECT", 26)},
        TRefusal{"OrderByBlobNumber", "SELECT note FROM a ORDER BY 1",
                 At("Invalid ORDER BY BLOB column number", "SELECT", 29)},
        TRefusal{"GroupByBlobName", "SELECT note, COUNT(*) FROM a GROUP BY note",
                 At("Invalid GROUP BY BLOB column name", "SELECT", 39)},
        TRefusal{"DistinctBlob", "SELECT DISTINCT a, note FROM a",
                 At("Invalid DISTINCT BLOB column", "SELECT", 20)},
        TRefusal{
            "InSubQueryWithHiddenColumns",
            "SELECT id FROM b WHERE id IN (SELECT SUM(a) / COUNT(a) FROM a)",
            At("The number of columns in an IN sub-query cannot be more than 1", "SELECT", 38)},
        TRefusal{"UnionColumnCounts", "SELECT a, x FROM a UNION ALL SELECT id FROM b",
                 At("The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT "
                    "operation must match",
                    "SELECT", 37)},
        TRefusal{"UnionOfBlobsWithoutAll", "SELECT note FROM a UNION SELECT note FROM a x",
                 At("You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL "
                    "clause on queries containing BLOB columns",
                    "SELECT", 8)},
        TRefusal{"DuplicateCorrelationName", "SELECT * FROM a t, b t",
                 At("Duplicate table or table correlation name t", "SELECT", 15)},
        TRefusal{"InsertFewerColumns", "INSERT INTO b (id) VALUES (1, 'x')",
                 At("The number of columns must match match the number of values", "INSERT", 16)},
        TRefusal{"InsertFewerValues", "INSERT INTO b (id, code) VALUES (1)",
                 At("The number of columns must match match the number of values", "INSERT", 20)},
        TRefusal{
            "UpdateOtherTable", "UPDATE a SET b.code = 'x' FROM a JOIN b ON a.id = b.id",
            At("Only columns from the table being updated can be assigned a value", "UPDATE", 14)},
        TRefusal{"UpdateUnknownColumn", "UPDATE a SET nothere = 1",
                 At("Expected column name but instead found nothere", "UPDATE", 14)}),
    [](const testing::TestParamInfo<TRefusal>& info) { return std::string(info.param.Label); });

// Each list starts with one item and its loop adds 1024, which makes 1025. Repeats of one column
// count in full.
TEST_F(SqlBindTest, ByItemLimitsAndBlobItems) {
  std::string order = "SELECT a FROM a ORDER BY 1";
  for (int i = 1; i < 1025; ++i) order += ", 1";
  EXPECT_NE(BindError(order).find("Maximum number of ORDER BY columns (1024) exceeded"),
            std::string::npos);
  std::string group = "SELECT a FROM a GROUP BY a";
  for (int i = 1; i < 1025; ++i) group += ", a";
  EXPECT_NE(BindError(group).find("Maximum number of GROUP BY columns (1024) exceeded"),
            std::string::npos);
  // The refusal table has the BLOB by number for ORDER BY and by name for GROUP BY; these two are
  // the other pairings.
  EXPECT_NE(BindError("SELECT note FROM a ORDER BY note").find("Invalid ORDER BY BLOB column name"),
            std::string::npos);
  EXPECT_NE(BindError("SELECT note, COUNT(*) FROM a GROUP BY 1")
                .find("Invalid GROUP BY BLOB column number"),
            std::string::npos);
}

// Binding only records the table named in LASTAUTOINC. Opening it is a separate step, and
// CheckAutoIncTables throws until OpenAutoIncTables has run.
TEST_F(SqlBindTest, LastAutoIncTablesNeedTheirCursor) {
  auto s = Bound("SELECT LASTAUTOINC('b') FROM a");
  TDataQuery& q = *s->Query;
  ASSERT_EQ(q.AutoIncTables.size(), 1u);
  uint16_t code = 0;
  try {
    q.CheckAutoIncTables();
  } catch (const ETOLVANEngineError& e) {
    code = e.ErrorCode();
    EXPECT_NE(
        std::string(e.what()).find("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions"),
        std::string::npos);
  }
  EXPECT_EQ(code, TOLVAN_SQLEXEC);
  q.OpenAutoIncTables();
  EXPECT_TRUE(q.AutoIncTables[0]->IsOpen());
  // Must pass now; an exception leaving the test body counts as a failure, so no EXPECT is needed.
  q.CheckAutoIncTables();
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// The first column is written before the loop, so a count below 1 still selects one.
std::string ManyColumns(int count) {
  std::string text = "SELECT a";
  for (int i = 1; i < count; ++i) text += ", a";
  return text + " FROM a";
}

// The limit itself is accepted and one more is refused. The first a keeps its name and the n-th
// gets the counter n - 1, so column 1024 is a_1023.
TEST_F(SqlBindTest, ColumnLimitCountsStarColumnsAndNamesStayUnique) {
  auto s = Bound(ManyColumns(1024));
  EXPECT_EQ(s->Query->ResultFields.back()->ResultName, "a_1023");
  EXPECT_NE(BindError(ManyColumns(1025)).find("Maximum number of columns (1024) exceeded"),
            std::string::npos);
  // Stars expand before the count: 1020 columns and five of a.
  std::string text = "SELECT a";
  for (int i = 1; i < 1020; ++i) text += ", a";
  // The list has only 1021 items, within the limit, so the refusal shows that the star is counted
  // by its fields.
  EXPECT_NE(BindError(text + ", * FROM a").find("Maximum number of columns (1024) exceeded"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvan
