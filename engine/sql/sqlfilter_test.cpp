// WHERE conditions as filters of the source tables' cursors: the rows they
// select equal the rows of the per-row test, live results follow later
// table changes, and the plan names each condition's level.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

// Each test runs SQL text against small tables through a prepared statement and compares the rows
// as text, or looks for a sentence in the plan. Expected rows are written out for the emp table,
// or taken from a twin table without indexes when the data is generated. The helpers cover the
// ways a result is obtained: canned through the fixture's Query, live through a statement whose
// cursor is read afterwards, and plan text, which is read only after an execution that asks for
// it. The parameterised class further down builds on the same fixture, so its cases run on the
// same emp table.
class SqlFilterTest : public SqlExecTest {
 protected:
  SqlFilterTest() {
    MakeEmpTable();
  }

  std::string PlanOf(const std::string& text, bool live) {
    auto statement = Prepared(text, live);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor, true);
    return statement->GetPlanText();
  }

  // Taken by value, so the caller's list keeps its order. Two paths may give the same rows in
  // different orders, so both sides are sorted. The order is that of text, where "10 | ..." comes
  // before "2 | ...", which does no harm as long as both sides pass through here.
  std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::vector<std::string> LiveRows(const std::string& text) {
    auto statement = Prepared(text, true);
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns rows. The rows are turned into text before the statement goes out of
    // scope.
    EXPECT_TRUE(statement->ResultLive) << text;
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    return cursor ? Rows(*cursor) : std::vector<std::string>{};
  }
};

// The same rows in two tables, one with indexes on a and s, one without:
// every condition selects the same rows through the indexes (filters) as
// through the per-row test, canned and live.
TEST_F(SqlFilterTest, IndexedConditionsSelectTheRowsOfThePerRowTest) {
  const uint32_t seed = 24;
  SCOPED_TRACE("seed " + std::to_string(seed));
  // The standard fixes the sequence this generator gives for a seed, and the values are cut down
  // with % instead of a library distribution, whose results may differ between libraries. The same
  // rows therefore come up wherever the test is built.
  std::mt19937 random(seed);
  // Column b has no index in either table, so a condition naming both a and b can be answered only
  // partly through the indexes of ix.
  for (const char* name : {"ix", "nx"}) {
    std::vector<TIndexDescriptor> indexes;
    if (std::string(name) == "ix")
      indexes = {Index("", {1}, true), Index("bya", {2}), Index("bys", {4})};
    MakeTable(name,
              {MakeField(1, "k", fldINTEGER), MakeField(2, "a", fldINTEGER),
               MakeField(3, "b", fldSMALLINT), MakeField(4, "s", fldSTRING, fldstVARCHAR, 8)},
              indexes);
  }
  std::vector<std::vector<TTestValue>> rows;
  for (int64_t k = 1; k <= 200; ++k) {
    // a is NULL for about one row in nine, otherwise -1 to 10; b is 0 to 5; s is NULL or "k0" to
    // "k9". The draw is unsigned, so it is cast before 1 is subtracted: a draw of 0 must give -1
    // and not wrap around.
    const bool nullA = random() % 9 == 0, nullS = random() % 11 == 0;
    rows.push_back({k, nullA ? TTestValue{} : TTestValue{int64_t(random() % 12) - 1},
                    int64_t(random() % 6),
                    nullS ? TTestValue{} : TTestValue{"k" + std::to_string(random() % 10)}});
  }
  Insert("ix", rows);
  Insert("nx", rows);
  // Edges of the data are included on purpose. No integer equals 2.5, while a > 2.5 starts at 3; a
  // < -1 lies below the smallest value; a > NULL is never true. The negated forms must also leave
  // out rows whose a is NULL, and 7 > a has its column on the right.
  const char* conditions[] = {"a = 3",
                              "a <> 3",
                              "a > 5 AND a <= 9",
                              "a IN (1, 4, NULL)",
                              "a NOT IN (2, 3)",
                              "a BETWEEN 2 AND 6",
                              "a NOT BETWEEN 2 AND 6",
                              "a IS NULL",
                              "a IS NOT NULL",
                              "NOT (a = 3)",
                              "a = 3 OR a = 7",
                              "a = 3 OR b = 2",
                              "b < 3 AND a > 4",
                              "a = 2.5",
                              "a > 2.5",
                              "a < -1",
                              "a > NULL",
                              "s = 'k3'",
                              "s > 'k5'",
                              "s <> 'k3'",
                              "s LIKE 'k1%'",
                              "UPPER(s) = 'K3'",
                              "s IS NULL",
                              "7 > a",
                              "a = 3 AND s = 'k3'",
                              "TRUE",
                              "FALSE",
                              "a + 0 = 3"};
  for (const char* condition : conditions) {
    SCOPED_TRACE(condition);
    const std::string where = std::string(" WHERE ") + condition;
    // The unindexed twin supplies the expected rows, so what is tested is agreement between the
    // paths, not a fixed list. k is unique and selected, so a row lost or given twice changes the
    // sorted list.
    const auto expected = Sorted(Query("SELECT k, a, b, s FROM nx" + where));
    EXPECT_EQ(Sorted(Query("SELECT k, a, b, s FROM ix" + where)), expected);
    EXPECT_EQ(Sorted(LiveRows("SELECT k, a, b, s FROM ix" + where)), expected);
    // A count gives one row even when nothing matches: for a < -1 the expected list is empty and
    // this result is "0".
    EXPECT_EQ(Query("SELECT COUNT(*) FROM ix" + where),
              std::vector<std::string>{std::to_string(expected.size())});
  }
}

TEST_F(SqlFilterTest, LiveResultWithWhereFollowsLaterTableChanges) {
  auto statement = Prepared("SELECT name FROM emp WHERE dept = 1", true);
  ASSERT_TRUE(statement->ResultLive);
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(statement->Query->RowsAffected, 2);
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"ann", "cy"}));
  // No execution comes between these changes and the next read of the cursor. dee enters with dept
  // 1, eve stays out with dept 2, and ann leaves when her dept becomes 2, which turns ann, cy into
  // cy, dee.
  Query("INSERT INTO emp VALUES (4, 'dee', 1)");
  Query("INSERT INTO emp VALUES (5, 'eve', 2)");
  Query("UPDATE emp SET dept = 2 WHERE id = 1");
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"cy", "dee"}));
  // Executed again, it shows the table's current rows.
  statement->Execute(cursor);
  EXPECT_EQ(statement->Query->RowsAffected, 2);
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"cy", "dee"}));
}

TEST_F(SqlFilterTest, LiveResultReadsWhereColumnsItDoesNotShow) {
  auto statement = Prepared("SELECT name FROM emp WHERE id > 1 AND dept = 1", true);
  ASSERT_TRUE(statement->ResultLive);
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Rows(*cursor), std::vector<std::string>{"cy"});
  // The WHERE columns stand behind the result columns, hidden.
  EXPECT_EQ(ColumnNames(*cursor),
            (std::vector<std::string>{"name", "Sys__Where__1", "Sys__Where__3"}));
  // Cursor fields count from 1. The hidden names end in the positions of id and dept in emp, 1 and
  // 3, not in their places 2 and 3 in this cursor. Rows leaves hidden fields out, which is why the
  // row above reads "cy" alone.
  EXPECT_FALSE(cursor->GetCursorField(1).Hidden);
  EXPECT_TRUE(cursor->GetCursorField(2).Hidden);
  EXPECT_TRUE(cursor->GetCursorField(3).Hidden);
}

// A column named twice in the select list is offered twice by the live
// result, under each of its result names, reading the same stored value;
// a condition on it still goes through the table's index, and an edit
// through either showing goes to the table.
TEST_F(SqlFilterTest, LiveResultOffersARepeatedColumnTwice) {
  struct TCase {
    const char* Sql;
    std::vector<std::string> Names;
    std::vector<std::string> Rows;
  };
  const std::vector<std::string> named{"x", "id", "name"};
  const TCase cases[] = {
      {"SELECT name AS x, id, name FROM emp",
       named,
       {"ann | 1 | ann", "bob | 2 | bob", "cy | 3 | cy"}},
      {"SELECT name AS x, id, name FROM emp WHERE name > 'b'",
       named,
       {"bob | 2 | bob", "cy | 3 | cy"}},
      {"SELECT name AS x, id, name FROM emp WHERE id = 3", named, {"cy | 3 | cy"}},
      {"SELECT name, * FROM emp WHERE id > 1",
       {"name", "id", "name_1", "dept"},
       {"bob | 2 | bob | 2", "cy | 3 | cy | 1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepared(c.Sql, true);
    ASSERT_TRUE(statement->ResultLive);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor, true);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ColumnNames(*cursor), c.Names);
    EXPECT_EQ(Rows(*cursor), c.Rows);
    // Only a query with a condition has a level to look for. The leading "is " matters: the bare
    // word would also be found in "is UN-OPTIMIZED" and "is PARTIALLY-OPTIMIZED".
    if (std::string(c.Sql).find("WHERE") != std::string::npos) {
      EXPECT_NE(statement->GetPlanText().find("is OPTIMIZED"), std::string::npos)
          << statement->GetPlanText();
    }
  }
  auto statement = Prepared("SELECT name AS x, id, name FROM emp WHERE id = 2", true);
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  std::vector<uint8_t> row(cursor->GetRecordBufferLength());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(row), 0);
  // The row is read again with the flag that prepares it for a change before its buffer is edited
  // and handed to ModifyRecord. Field 3 is the second showing of name; field 1, shown as x, must
  // read "bea" too. The id is untouched, so the row still meets id = 2.
  ASSERT_EQ(cursor->GetCurrentRecord(row, true), 0);
  cursor->SetFieldText(3, row, "bea");
  cursor->ModifyRecord(row);
  EXPECT_EQ(Rows(*cursor), std::vector<std::string>{"bea | 2 | bea"});
  EXPECT_EQ(Query("SELECT name FROM emp WHERE id = 2"), std::vector<std::string>{"bea"});
}

struct TSentenceCase {
  // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
  // digits and underscores.
  const char* Name;
  const char* Sql;
  bool Live;
  const char* Sentence;  // the sentence after the condition, unwrapped
};

// The base class is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in the Test base a second time.
class SqlFilterSentenceTest : public SqlFilterTest,
                              public ::testing::WithParamInterface<TSentenceCase> {};

TEST_P(SqlFilterSentenceTest, PlanNamesTheLevel) {
  const TSentenceCase& c = GetParam();
  std::string plan = PlanOf(c.Sql, c.Live);
  // Sentences are compared unwrapped.
  for (size_t at; (at = plan.find(" \r\n")) != std::string::npos;) plan.replace(at, 3, " ");
  // The line breaks on both sides make the sentence match as a whole: "is PARTIALLY-OPTIMIZED..."
  // is not found inside "has been rewritten and is PARTIALLY-OPTIMIZED...". They survive the
  // unwrapping above because only a break after a space is joined.
  EXPECT_NE(plan.find(std::string("\r\n") + c.Sentence + "\r\n"), std::string::npos) << plan;
}

// The figures hang on emp's three rows: id = 2 covers one, name > 'b' covers bob and cy, dept = 1
// has to look at all three. Swapping the two terms of the AND changes only the rewritten remark.
// An un-optimized condition is left to the per-row test in a canned result, but COUNT(*) without a
// row loop reads the cursor's visible set, so there it must be a filter.
const TSentenceCase kSentenceCases[] = {
    {"LiveOptimized", "SELECT name FROM emp WHERE id = 2", true,
     "is OPTIMIZED, covers 1 rows or index keys, costs 6 bytes, and will be applied to the emp "
     "table (emp) before any joins"},
    {"LivePartlyOptimized", "SELECT name FROM emp WHERE id = 2 AND dept = 2", true,
     "is PARTIALLY-OPTIMIZED, covers 1 rows or index keys, costs 70 bytes, and will be applied "
     "to the emp table (emp) before any joins"},
    {"LiveRewritten", "SELECT name FROM emp WHERE dept = 2 AND id = 2", true,
     "has been rewritten and is PARTIALLY-OPTIMIZED, covers 1 rows or index keys, costs 70 "
     "bytes, and will be applied to the emp table (emp) before any joins"},
    {"LiveUnoptimized", "SELECT name FROM emp WHERE dept = 1", true,
     "is UN-OPTIMIZED, covers 3 rows or index keys, costs 192 bytes, and will be applied to the "
     "emp table (emp) before any joins"},
    {"CannedOptimized", "SELECT name, dept FROM emp WHERE name > 'b'", false,
     "is OPTIMIZED, covers 2 rows or index keys, costs 67 bytes, and will be applied to the emp "
     "table (emp) before any joins"},
    {"NotIsNeverOptimized", "SELECT name, dept FROM emp WHERE NOT (id = 2)", false,
     "is PARTIALLY-OPTIMIZED, covers 1 rows or index keys, costs 70 bytes, and will be applied "
     "to the emp table (emp) before any joins"},
    {"CannedUnoptimizedIsDeferred", "SELECT name, dept FROM emp WHERE dept = 1", false,
     "is UN-OPTIMIZED and will be applied to each candidate row in the emp table (emp) as the "
     "result set is generated"},
    {"CountShortcutInstallsAFilter", "SELECT COUNT(*) FROM emp WHERE dept = 1", false,
     "is UN-OPTIMIZED, covers 3 rows or index keys, costs 192 bytes, and will be applied to the "
     "emp table (emp) before any joins"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlFilterSentenceTest, ::testing::ValuesIn(kSentenceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SqlFilterTest, IndexedPointQueryAndCountGiveTheirRows) {
  EXPECT_EQ(Query("SELECT name, dept FROM emp WHERE id = 3"), std::vector<std::string>{"cy | 1"});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM emp WHERE id > 1"), std::vector<std::string>{"2"});
  EXPECT_EQ(Query("SELECT MIN(name) FROM emp WHERE dept = 2"), std::vector<std::string>{"bob"});
  // No row has id 9, yet the count is a row holding 0, not an empty result and not NULL.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM emp WHERE id = 9"), std::vector<std::string>{"0"});
}

// A NULL memo is NULL for every condition, tested per row or through a
// filter; functions over it still read an empty text.
TEST_F(SqlFilterTest, NullMemoIsNullForConditions) {
  Query("CREATE TABLE m (id INTEGER, note MEMO)");
  Query("INSERT INTO m VALUES (1, NULL)");
  Query("INSERT INTO m VALUES (2, 'a memo')");
  EXPECT_EQ(Query("SELECT id FROM m WHERE note IS NULL"), std::vector<std::string>{"1"});
  EXPECT_EQ(Query("SELECT id FROM m WHERE note IS NOT NULL"), std::vector<std::string>{"2"});
  // The same condition is asked again as a count and as a live result, since these reach the rows
  // by other ways than the canned select above.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM m WHERE note IS NULL"), std::vector<std::string>{"1"});
  EXPECT_EQ(Sorted(LiveRows("SELECT id FROM m WHERE note IS NULL")), std::vector<std::string>{"1"});
}

// A word search reads the text index by the column's field number in the
// table: a live cursor that numbers its fields after the select list would
// lose the condition and show every row, so that query is answered canned.
TEST_F(SqlFilterTest, TextSearchSelectsItsRowsWhateverTheSelectList) {
  Query("CREATE TABLE notes (id INTEGER, note MEMO, tag VARCHAR(8))");
  Query("INSERT INTO notes VALUES (1, 'hello world', 'a')");
  Query("INSERT INTO notes VALUES (2, NULL, 'b')");
  Query("INSERT INTO notes VALUES (3, 'other words', 'c')");
  const std::string where = " FROM notes WHERE TEXTSEARCH('world' IN note)";
  // note is the table's second field. The first list leaves it out, so a cursor numbered after
  // that list would not have note at 2; the second keeps the table's numbering.
  for (const char* columns : {"SELECT id, tag", "SELECT *"}) {
    SCOPED_TRACE(columns);
    auto statement = Prepared(columns + where, true);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    ASSERT_NE(cursor, nullptr);
    // Only row 1 holds the word: row 2 is NULL and "words" in row 3 is a different word. A lost
    // condition would give 3 here.
    EXPECT_EQ(statement->Query->RowsAffected, 1);
    EXPECT_EQ(Rows(*cursor).size(), 1u);
  }
  // SELECT * keeps the table's own fields: its result stays live.
  EXPECT_TRUE(Prepared("SELECT *" + where, true)->ResultLive);
}

}  // namespace
}  // namespace tolvan
