/*
 * Runs SELECT statements, and a few data changes, against small tables and compares the outcome
 * with rows written as text, columns joined by " | " and missing values shown as NULL. Each
 * fixture builds its tables in its constructor on top of SqlExecTest, so every test starts from
 * the same known content. Query covers tests that need only the rows; Prepared and Execute are
 * used where a test inspects the cursor, the plan or the query's own members, or runs a statement
 * twice. Tables of cases cover aggregates and WHERE conditions, and a randomised test checks
 * grouping against a model computed in plain C++.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

class SqlSelectTest : public SqlExecTest {
 protected:
  SqlSelectTest() {
    // t (id INTEGER, x INTEGER, name VARCHAR(10), f FLOAT); primary on id
    MakeTable("t",
              {MakeField(1, "id", fldINTEGER), MakeField(2, "x", fldINTEGER),
               MakeField(3, "name", fldSTRING, fldstVARCHAR, 10), MakeField(4, "f", fldFLOAT)},
              {Index("", {1}, true)});
    // The third row has NULL in x, so conditions on x can be checked against a missing value.
    Insert("t", {{int64_t{1}, int64_t{10}, std::string("ann"), 1.0},
                 {int64_t{2}, int64_t{20}, std::string("bob"), 2.0},
                 {int64_t{3}, TTestValue{}, std::string("cy"), 4.0}});
  }
};

// No ORDER BY is given; the expected order is that of the primary index on id.
TEST_F(SqlSelectTest, PlainRowsComeBackInPrimaryOrder) {
  EXPECT_EQ(Query("SELECT id, name FROM t"),
            (std::vector<std::string>{"1 | ann", "2 | bob", "3 | cy"}));
}

TEST_F(SqlSelectTest, RecordIdentityAndMemoColumns) {
  EXPECT_EQ(Query("SELECT RecordID, id FROM t WHERE id < 3"),
            (std::vector<std::string>{"1 | 1", "2 | 2"}));
  // The second argument asks for a live result, and RecordID in the select list must not prevent
  // one.
  auto live = Prepared("SELECT RecordID, name FROM t", true);
  EXPECT_TRUE(live->ResultLive);
  TDataCursor* cursor = nullptr;
  live->Execute(cursor);
  EXPECT_EQ(Rows(*cursor).size(), 3u);

  MakeTable("m", {MakeField(1, "id", fldINTEGER), MakeField(2, "note", fldBLOB, fldstMEMO)});
  // Only id is supplied, so note stays NULL in both rows; the row with id 2 later stands for the
  // NULL memo.
  Insert("m", {{int64_t{1}}, {int64_t{2}}});
  {
    // The memo is written through a cursor of its own: the record is initialised, the blob opened
    // and filled, and only then is the record appended. The block ends the writer before the
    // SELECT is prepared.
    TDataCursor writer(*Db);
    writer.SetTableName("m");
    writer.Open();
    std::vector<uint8_t> record(writer.GetRecordBufferLength());
    writer.InitRecord(record);
    const int32_t id = 3;
    writer.SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&id), 4);
    const std::string text = "a memo of some length";
    writer.OpenBlob(2, record, false, BlobReadWrite, true);
    writer.PutBlob(2, record, false, 0, static_cast<int64_t>(text.size()),
                   reinterpret_cast<const uint8_t*>(text.data()));
    writer.AppendRecord(record);
  }
  auto memo = Prepared("SELECT id, note FROM m WHERE id >= 2");
  memo->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  std::vector<uint8_t> row(cursor->GetRecordBufferLength());
  cursor->SetToBegin();
  std::vector<std::string> notes;
  while (cursor->GetNextRecord(row) == 0) {
    // A true result means the field is NULL. Such a row is noted and skipped, so no blob is opened
    // for it.
    if (cursor->GetFieldData(2, row)) {
      notes.push_back("NULL");
      continue;
    }
    // OpenBlob returns the length, which sizes the buffer for GetBlob. The blob is freed before
    // the loop reads the next record into the same row buffer.
    const int32_t size = cursor->OpenBlob(2, row, false, BlobRead);
    std::string text(static_cast<size_t>(size), '\0');
    cursor->GetBlob(2, row, false, 0, size, reinterpret_cast<uint8_t*>(text.data()));
    cursor->FreeBlob(2, row, false);
    notes.push_back(text);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{"NULL", "a memo of some length"}));
}

// An aggregate without GROUP BY gives one row even when nothing is selected, hence "0" rather than
// an empty result. In the last query the row whose x is NULL does not satisfy x > 10, which leaves
// only id 2.
TEST_F(SqlSelectTest, WhereFalseGivesNoRowsAndCountZero) {
  EXPECT_TRUE(Query("SELECT id FROM t WHERE FALSE").empty());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM t WHERE FALSE"), std::vector<std::string>{"0"});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM t"), std::vector<std::string>{"3"});
  EXPECT_EQ(Query("SELECT id FROM t WHERE x > 10"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Aggregates over a table of values v (INTEGER), d (FLOAT), g (group) and
// n (INTEGER, NULL in every row).
class SqlAggregateTest : public SqlExecTest {
 protected:
  // Both tables start without rows and without an index. Column r feeds the RUNSUM case, and each
  // test inserts what it needs.
  SqlAggregateTest() {
    MakeTable("v", {MakeField(1, "g", fldINTEGER), MakeField(2, "i", fldINTEGER),
                    MakeField(3, "d", fldFLOAT), MakeField(4, "n", fldINTEGER),
                    MakeField(5, "r", fldINTEGER)});
    MakeTable("empty", {MakeField(1, "x", fldINTEGER)});
  }
};

// One aggregate check: Rows go into table v, Sql runs over them, and Expected lists the result in
// order. Name becomes part of the test's name.
struct TAggregateCase {
  const char* Name;
  std::vector<std::vector<TTestValue>> Rows;
  const char* Sql;
  std::vector<std::string> Expected;
};

// Each case runs as a test with a newly built fixture, so v holds only that case's rows.
class SqlAggregateCases : public SqlAggregateTest,
                          public ::testing::WithParamInterface<TAggregateCase> {};

TEST_P(SqlAggregateCases, GiveTheirValues) {
  const TAggregateCase& c = GetParam();
  Insert("v", c.Rows);
  EXPECT_EQ(Query(c.Sql), c.Expected) << c.Sql;
}

// Builds a row in the column order g, i, d, n, r. The fourth value is fixed to NULL, which is what
// the COUNT(n) cases depend on; arguments left out are NULL as well.
std::vector<TTestValue> Row(int64_t g, TTestValue i, TTestValue d = {}, TTestValue r = {}) {
  return {g, i, d, TTestValue{}, r};
}

// AVG over integers truncates: (1 + 2) / 2 gives 1. STDDEV divides by n - 1: the eight values have
// mean 5 and squared deviations adding up to 32, and the root of 32 / 7 is 2.13809. Three times
// 0.1, which binary floating point cannot hold exactly, must still give exactly 0. RUNSUM keeps
// its total over a NULL group: 1, 1, then 1 + 3 = 4. For HAVING g + MAX(i) IN (2, 5) the groups
// give 1 + 1 = 2, 2 + 5 = 7 and 3 + 2 = 5, so group 2 drops out.
const TAggregateCase kAggregateCases[] = {
    {"CountOfNoRows", {}, "SELECT COUNT(*) FROM v", {"0"}},
    {"SumOfNoRows", {}, "SELECT SUM(i) FROM v", {"NULL"}},
    {"AvgIntegerTruncates",
     {Row(1, int64_t{1}), Row(1, int64_t{2})},
     "SELECT AVG(i) FROM v",
     {"1"}},
    {"AvgFloat",
     {Row(1, int64_t{1}, 1.0), Row(1, int64_t{2}, 2.0)},
     "SELECT AVG(d) FROM v",
     {"1.5"}},
    {"StdDevOfOneValue", {Row(1, int64_t{5}, 5.0)}, "SELECT STDDEV(d) FROM v", {"0"}},
    {"StdDevSample",
     {Row(1, {}, 2.0), Row(1, {}, 4.0), Row(1, {}, 4.0), Row(1, {}, 4.0), Row(1, {}, 5.0),
      Row(1, {}, 5.0), Row(1, {}, 7.0), Row(1, {}, 9.0)},
     "SELECT STDDEV(d) FROM v",
     {"2.13809"}},
    {"StdDevOfEqualValuesIsZero",
     {Row(1, {}, 0.1), Row(1, {}, 0.1), Row(1, {}, 0.1)},
     "SELECT STDDEV(d) FROM v",
     {"0"}},
    {"CountOfNullsIsZero",
     {Row(1, int64_t{1}), Row(1, int64_t{2})},
     "SELECT COUNT(n) FROM v",
     {"0"}},
    {"CountOfNullsPerGroup",
     {Row(1, int64_t{1}), Row(2, int64_t{2}), Row(2, int64_t{3})},
     "SELECT g, COUNT(n), SUM(i) FROM v GROUP BY g",
     {"1 | 0 | 1", "2 | 0 | 5"}},
    {"RunSumCarriesOverNull",
     {Row(1, {}, {}, int64_t{1}), Row(2, {}, {}, TTestValue{}), Row(3, {}, {}, int64_t{3})},
     "SELECT g, RUNSUM(r) FROM v GROUP BY g",
     {"1 | 1", "2 | 1", "3 | 4"}},
    {"MinAndMax",
     {Row(1, int64_t{4}), Row(1, int64_t{-2}), Row(1, int64_t{9})},
     "SELECT MIN(i), MAX(i) FROM v",
     {"-2 | 9"}},
    {"HavingOnFinalGroups",
     {Row(1, int64_t{1}), Row(1, int64_t{1}), Row(2, int64_t{5}), Row(3, int64_t{2}),
      Row(3, int64_t{2})},
     "SELECT g, AVG(i) FROM v GROUP BY g HAVING AVG(i) > 1",
     {"2 | 5", "3 | 2"}},
    {"WhereFalseGroupsNothing",
     {Row(1, int64_t{1})},
     "SELECT g, SUM(i) FROM v WHERE FALSE GROUP BY g",
     {}},
    {"HavingInReadsTheGroupRow",
     {Row(1, int64_t{1}), Row(2, int64_t{5}), Row(2, int64_t{1}), Row(3, int64_t{2})},
     "SELECT g, SUM(i) FROM v GROUP BY g HAVING g IN (1, 2)",
     {"1 | 1", "2 | 6"}},
    {"HavingInOverAnAlias",
     {Row(1, int64_t{1}), Row(2, int64_t{5}), Row(2, int64_t{1}), Row(3, int64_t{2})},
     "SELECT g, COUNT(*) AS c FROM v GROUP BY g HAVING c IN (2)",
     {"2 | 2"}},
    {"HavingInOverAnExpression",
     {Row(1, int64_t{1}), Row(2, int64_t{5}), Row(2, int64_t{1}), Row(3, int64_t{2})},
     "SELECT g, MAX(i) FROM v GROUP BY g HAVING g + MAX(i) IN (2, 5)",
     {"1 | 1", "3 | 2"}},
    {"HavingInOverAnAggregate",
     {Row(1, int64_t{1}), Row(2, int64_t{5}), Row(2, int64_t{1}), Row(3, int64_t{2})},
     "SELECT g, SUM(i) FROM v GROUP BY g HAVING SUM(i) IN (2, 6)",
     {"2 | 6", "3 | 2"}},
    {"HavingBetweenReadsTheGroupRow",
     {Row(1, int64_t{1}), Row(2, int64_t{5}), Row(2, int64_t{1}), Row(3, int64_t{2})},
     "SELECT g, SUM(i) FROM v GROUP BY g HAVING g BETWEEN 2 AND 3",
     {"2 | 6", "3 | 2"}},
};

// The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SqlAggregateCases, ::testing::ValuesIn(kAggregateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SqlAggregateTest, AvgOfManyDatesAndTimesNeverWraps) {
  // A date column summed in 32 bits wraps after about 2,900 days near
  // today's dates; the average keeps its sum in 64 bits.
  MakeTable("dates", {MakeField(1, "day", fldDATE)});
  // 3000 times 739,000 is 2,217,000,000, just above the 32-bit limit of 2,147,483,647. As all rows
  // are equal, the average must be the value itself, and a wrapped sum would show at once.
  std::vector<std::vector<TTestValue>> rows(3000, {int64_t{739000}});
  Insert("dates", rows);
  EXPECT_EQ(Query("SELECT AVG(day) FROM dates"), std::vector<std::string>{"739000"});
  // 30 times of 23:00 sum to more than 2^31 milliseconds.
  MakeTable("times", {MakeField(1, "at", fldTIME)});
  // 30 times 82,800,000 is 2,484,000,000, again too large for a signed 32-bit sum.
  Insert("times", std::vector<std::vector<TTestValue>>(30, {int64_t{82'800'000}}));
  EXPECT_EQ(Query("SELECT AVG(at) FROM times"), std::vector<std::string>{"82800000"});
}

// INT64_MAX + 1 does not fit the 64-bit column type, so the query must fail with an execution
// error instead of returning a wrapped sum. The code starts at 0, so it has to be set by that
// error.
TEST_F(SqlAggregateTest, SumThatLeavesItsTypeIsRefused) {
  MakeTable("big", {MakeField(1, "b", fldLARGEINT)});
  Insert("big", {{int64_t{INT64_MAX}}, {int64_t{1}}});
  uint16_t code = 0;
  ErrorOf([&] { Query("SELECT SUM(b) FROM big"); }, &code);
  EXPECT_EQ(code, TOLVAN_SQLEXEC);
}

// AVG and STDDEV need extra running values, which the result carries as columns after the two
// selected ones. The number ending each of their names is the column's position: 3, 4 and 5.
TEST_F(SqlAggregateTest, AvgAndStdDevKeepHiddenCounters) {
  Insert("v", {Row(1, int64_t{1}, 1.0)});
  auto statement = Prepared("SELECT AVG(i), STDDEV(d) FROM v");
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  const std::vector<std::string> names = ColumnNames(*cursor);
  // Guards the slice below, which would run past the end of a shorter list.
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"Average Of i", "StdDev Of d", "Sys__Avg__Count3",
                                      "Sys__StdDev__Count4", "Sys__StdDev__Sum5"}));
  // Cursor fields count from 1; the two selected columns are visible and the three working columns
  // hidden.
  for (int32_t field = 1; field <= 5; ++field)
    EXPECT_EQ(cursor->GetCursorField(field).Hidden, field >= 3) << field;
}

// Of the 30 rows, g takes the values 0, 1 and 2 while i differs in every row. The first query
// therefore gives 3 rows, and the second is stopped by the row limit at 10 of its 30 distinct
// values.
TEST_F(SqlAggregateTest, DistinctWithRowLimitCountsDuplicates) {
  std::vector<std::vector<TTestValue>> rows;
  for (int i = 0; i < 30; ++i) rows.push_back(Row(i % 3, int64_t{i}));
  Insert("v", rows);
  EXPECT_EQ(Query("SELECT DISTINCT g FROM v").size(), 3u);
  auto statement = Prepared("SELECT DISTINCT i FROM v");
  // The limit is set on the prepared query and must be in place before Execute.
  statement->Query->MaxRowCount = 10;
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  EXPECT_EQ(Rows(*cursor).size(), 10u);
}

// Column i has no index and the rows are inserted out of order, so the limit has to keep the three
// smallest values, not the first three rows read: 1, 7 and 9 instead of 50, 7 and 30.
TEST_F(SqlAggregateTest, TopWithTemporaryIndexKeepsTheSmallest) {
  Insert("v", {Row(1, int64_t{50}), Row(2, int64_t{7}), Row(3, int64_t{30}), Row(4, int64_t{1}),
               Row(5, int64_t{9})});
  EXPECT_EQ(Query("SELECT i FROM v ORDER BY i TOP 3"), (std::vector<std::string>{"1", "7", "9"}));
}

// The data holds one NULL and a tie on 30. Descending, the tie goes to the row inserted first, g =
// 3. Ascending, NULL sorts before all values and takes one of the two places. With DISTINCT the
// two 30s count once, so 9 still fits into the top three. TOP 0 gives no rows, and a limit above
// the row count gives all six.
TEST_F(SqlAggregateTest, TopOrdersEveryWay) {
  Insert("v", {Row(1, int64_t{50}), Row(2, TTestValue{}), Row(3, int64_t{30}), Row(4, int64_t{30}),
               Row(5, int64_t{9}), Row(6, int64_t{7})});
  EXPECT_EQ(Query("SELECT i, g FROM v ORDER BY i DESC TOP 2"),
            (std::vector<std::string>{"50 | 1", "30 | 3"}));
  EXPECT_EQ(Query("SELECT i FROM v ORDER BY i TOP 2"), (std::vector<std::string>{"NULL", "7"}));
  EXPECT_EQ(Query("SELECT DISTINCT i FROM v ORDER BY i DESC TOP 3"),
            (std::vector<std::string>{"50", "30", "9"}));
  EXPECT_TRUE(Query("SELECT i FROM v ORDER BY i TOP 0").empty());
  EXPECT_EQ(Query("SELECT i FROM v ORDER BY i TOP 100").size(), 6u);
}

// Index byx on x lets MIN and MAX be answered from an end of the index. NULLs sort first, so MIN
// has to step past them; when x is NULL in every row the answer is NULL.
TEST_F(SqlAggregateTest, MinAndMaxThroughAnIndexPassNulls) {
  MakeTable("ix", {MakeField(1, "k", fldINTEGER), MakeField(2, "x", fldINTEGER)},
            {Index("", {1}, true), Index("byx", {2})});
  Insert("ix", {{int64_t{1}, TTestValue{}}, {int64_t{2}, TTestValue{}}});
  auto min = Prepared("SELECT MIN(x) FROM ix");
  EXPECT_TRUE(min->Query->SingleAggregate);
  TDataCursor* cursor = nullptr;
  min->Execute(cursor);
  EXPECT_EQ(Rows(*cursor), std::vector<std::string>{"NULL"});
  Insert("ix", {{int64_t{3}, int64_t{8}}, {int64_t{4}, int64_t{-3}}, {int64_t{5}, int64_t{5}}});
  // The same prepared statement runs again after the inserts and must see the new rows: the two
  // NULLs are passed and -3 is the smallest value.
  min->Execute(cursor);
  EXPECT_EQ(Rows(*cursor), std::vector<std::string>{"-3"});
  EXPECT_EQ(Query("SELECT MAX(x) FROM ix"), std::vector<std::string>{"8"});
  EXPECT_EQ(Query("SELECT COUNT(*) FROM ix"), std::vector<std::string>{"5"});
  // Of the five rows only x = 8 and x = 5 qualify; -3 and the two NULLs do not.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM ix WHERE x > 0"), std::vector<std::string>{"2"});
}

// The three rows leave n to be filled in as 1, 2 and 3, so the last number is 3. The function
// names its own table; the FROM table only decides how many rows come back, which is why one row
// is put into it first.
TEST_F(SqlAggregateTest, LastAutoIncReadsItsTable) {
  MakeTable("ai", {MakeField(1, "n", fldINTEGER, fldstAUTOINC), MakeField(2, "x", fldINTEGER)});
  Insert("ai",
         {{TTestValue{}, int64_t{5}}, {TTestValue{}, int64_t{6}}, {TTestValue{}, int64_t{7}}});
  Insert("empty", {{int64_t{1}}});
  EXPECT_EQ(Query("SELECT LASTAUTOINC('ai') AS last FROM empty"), std::vector<std::string>{"3"});
}

// This form has no FROM clause, yet it must give a cursor with one column and one row. The value
// itself is not checked.
TEST_F(SqlAggregateTest, IdentityGivesOneRow) {
  auto statement = Prepared("SELECT @@IDENTITY");
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(ColumnNames(*cursor), std::vector<std::string>{"Identity"});
  EXPECT_EQ(Rows(*cursor).size(), 1u);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Provides a table with a Boolean and a long text column, and a second table for joins. Row 3 of w
// has no partner in o, and its note fills the column's 300 characters completely.
class SqlWhereTest : public SqlExecTest {
 protected:
  SqlWhereTest() {
    MakeTable("w", {MakeField(1, "id", fldINTEGER), MakeField(2, "flag", fldBOOLEAN),
                    MakeField(3, "note", fldSTRING, fldstVARCHAR, 300)});
    MakeTable("o", {MakeField(1, "id", fldINTEGER)});
    // Boolean values are inserted as the integers 1 and 0.
    auto row = [](int64_t id, bool flag, std::string note) {
      return std::vector<TTestValue>{id, int64_t{flag ? 1 : 0}, std::move(note)};
    };
    Insert("w", {row(1, true, "the green field"), row(2, false, "a red barn"),
                 row(3, true, std::string(300, 'q'))});
    Insert("o", {{int64_t{1}}, {int64_t{2}}});
  }
};

struct TWhereCase {
  const char* Name;
  const char* Sql;
  std::vector<std::string> Expected;
};

class SqlWhereCases : public SqlWhereTest, public ::testing::WithParamInterface<TWhereCase> {};

TEST_P(SqlWhereCases, SelectTheRows) { EXPECT_EQ(Query(GetParam().Sql), GetParam().Expected); }

// A constant beside a join condition must neither disturb the join nor be dropped: FALSE empties
// the result, TRUE leaves the matches 1 and 2. In the last case the tables are not linked, so ids
// 2 and 3 of w each pair with the single remaining row of o. The search for 'the green' must find
// row 1 although it contains a stop word.
const TWhereCase kWhereCases[] = {
    {"BooleanColumnAlone", "SELECT id FROM w WHERE flag", {"1", "3"}},
    {"NotOfBooleanColumn", "SELECT id FROM w WHERE NOT flag", {"2"}},
    {"TextSearchAlone", "SELECT id FROM w WHERE TEXTSEARCH('gre*' IN note)", {"1"}},
    {"TextSearchWithStopWord", "SELECT id FROM w WHERE TEXTSEARCH('the green' IN note)", {"1"}},
    {"FalseBesideAJoin", "SELECT w.id FROM w, o WHERE FALSE AND w.id = o.id", {}},
    {"TrueBesideAJoin", "SELECT w.id FROM w, o WHERE TRUE AND w.id = o.id", {"1", "2"}},
    {"ConditionOnEachTable",
     "SELECT w.id, o.id FROM w, o WHERE w.id > 1 AND o.id < 2",
     {"2 | 1", "3 | 1"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlWhereCases, ::testing::ValuesIn(kWhereCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// On a join the first un-optimisable condition becomes a filter of its
// table; a later one dearer than all filters before it is tested per row.
TEST_F(SqlWhereTest, EachTableConditionHasItsOwnSentence) {
  auto statement = Prepared("SELECT w.id FROM w, o WHERE o.id < 2 AND w.id > 1");
  TDataCursor* cursor = nullptr;
  // The second argument requests the plan that GetPlanText returns below.
  statement->Execute(cursor, true);
  const std::string plan = statement->GetPlanText();
  EXPECT_NE(plan.find("is UN-OPTIMIZED, covers 2 rows or index keys, costs 64 bytes"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("to the o table (o) before any joins"), std::string::npos) << plan;
  EXPECT_NE(plan.find("is UN-OPTIMIZED and will be applied to each candidate row in the w table "
                      "(w) as"),
            std::string::npos)
      << plan;
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"2", "3"}));
}

// Both notes must appear in one plan. Row 2 is the only one with flag off, and its text contains
// "red", so it satisfies both conditions.
TEST_F(SqlWhereTest, NotAndTextSearchAreNoted) {
  auto statement = Prepared("SELECT id FROM w WHERE NOT flag AND TEXTSEARCH('red' IN note)");
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor, true);
  const std::string plan = statement->GetPlanText();
  EXPECT_NE(plan.find("NOTE: Optimized TEXTSEARCH() conditions do not use statistics"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("NOTE: Using a NOT operator will force an optimized condition"),
            std::string::npos)
      << plan;
  EXPECT_EQ(Rows(*cursor), std::vector<std::string>{"2"});
}

// Joining the 300-character note to itself would give 600 characters; the result column keeps the
// first 512.
TEST_F(SqlWhereTest, LongTextIsCutAtFiveHundredTwelveCharacters) {
  const std::vector<std::string> rows = Query("SELECT note + note AS twice FROM w WHERE id = 3");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], std::string(512, 'q'));
}

// RowsAffected is checked for both kinds of statement: DELETE reports the one row it removed, and
// EMPTY TABLE the two rows that were left.
TEST_F(SqlWhereTest, DataChangesAndTableStatementsRunThroughTheirOperations) {
  TDataCursor* cursor = nullptr;
  {
    auto remove = Prepared("DELETE FROM w WHERE id = 1");
    remove->Execute(cursor);
    EXPECT_EQ(remove->Query->RowsAffected, 1);
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM w"), std::vector<std::string>{"2"});
  auto empty = Prepared("EMPTY TABLE w");
  empty->Execute(cursor);
  EXPECT_EQ(empty->Query->RowsAffected, 2);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM w"), std::vector<std::string>{"0"});
}

TEST_F(SqlWhereTest, TemporaryResultTableGoesWithTheStatement) {
  std::string name;
  {
    auto statement = Prepared("SELECT id FROM w");
    // The name is copied out because the statement, and with it TargetCursor, is gone when the
    // last check runs.
    name = statement->Query->TargetCursor->GetTableName();
    // The result table may be in the test database or in the session's directory for Dir; either
    // satisfies the check while the statement is alive.
    EXPECT_TRUE(Db->TableExists(name, false) ||
                Session->OpenDataDirectory("", Dir).TableExists(name, false));
  }
  EXPECT_FALSE(Db->TableExists(name, false));
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Compares grouped aggregates with a model kept in a std::map. The fixed seeds make the generator
// repeat the same rows on every run, and the trace names the seed of a failing round.
TEST_F(SqlAggregateTest, GroupedAggregatesEqualAModel) {
  for (uint32_t seed : {3u, 11u, 2026u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Table r is left over from the previous seed and has to go before it is made again.
    if (Db->TableExists("r", false)) Db->DeleteTable("r");
    MakeTable("r", {MakeField(1, "g", fldINTEGER), MakeField(2, "v", fldINTEGER)});
    struct TGroup {
      int64_t Count = 0, CountStar = 0, Sum = 0, Min = 0, Max = 0;
    };
    std::map<int64_t, TGroup> model;
    std::vector<std::vector<TTestValue>> rows;
    for (int i = 0; i < 300; ++i) {
      const int64_t g = static_cast<int64_t>(random() % 7);
      const bool null = random() % 5 == 0;
      // Values lie between -1000 and 1000, so negative sums and minimums occur. The value is drawn
      // even for a row that becomes NULL, which is about one in five.
      const int64_t v = static_cast<int64_t>(random() % 2001) - 1000;
      rows.push_back({g, null ? TTestValue{} : TTestValue{v}});
      TGroup& group = model[g];
      // COUNT(*) counts the row before NULLs are skipped, and the lookup above creates the group
      // even if all its values are NULL.
      ++group.CountStar;
      if (null) continue;
      // The first value of a group replaces the initial 0; otherwise a group of only positive
      // values would report 0 as its minimum.
      group.Min = group.Count == 0 ? v : std::min(group.Min, v);
      group.Max = group.Count == 0 ? v : std::max(group.Max, v);
      ++group.Count;
      group.Sum += v;
    }
    Insert("r", rows);
    std::vector<std::string> expected;
    // The map runs through g in ascending order, which is the order expected of the grouped
    // result.
    for (const auto& [g, group] : model) {
      auto text = [&](int64_t v) {
        // A group without any value shows NULL for sum, minimum and maximum, while both counts are
        // still printed as numbers.
        return group.Count == 0 ? std::string("NULL") : std::to_string(v);
      };
      expected.push_back(std::to_string(g) + " | " + std::to_string(group.CountStar) + " | " +
                         std::to_string(group.Count) + " | " + text(group.Sum) + " | " +
                         text(group.Min) + " | " + text(group.Max));
    }
    EXPECT_EQ(Query("SELECT g, COUNT(*), COUNT(v), SUM(v), MIN(v), MAX(v) FROM r GROUP BY g"),
              expected);
  }
}

}  // namespace
}  // namespace tolvan
