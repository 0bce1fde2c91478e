// Values that do not fit their target column: a text longer than a VARCHAR
// is cut to the column's size without touching the next column, a number an
// integer column cannot hold is refused instead of stored as its low bits;
// an auto-increment value outside 0 .. 2147483646 is refused and the counter
// follows the values given; and EMPTY TABLE of a table another statement
// holds open is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

class SqlStoreValueTest : public SqlExecTest {};

TEST_F(SqlStoreValueTest, LongTextIsCutToTheColumnAndLeavesTheNextColumn) {
  Run("CREATE TABLE v (id INTEGER, t VARCHAR(3), after VARCHAR(5))");
  Run("INSERT INTO v (id, t, after) VALUES (1, 'abcdef', 'keep')");
  EXPECT_EQ(Query("SELECT t, after, LENGTH(t) FROM v"), std::vector<std::string>{"abc | keep | 3"});
  Run("UPDATE v SET t = 'uvwxyz'");
  EXPECT_EQ(Query("SELECT t, after, LENGTH(t) FROM v"), std::vector<std::string>{"uvw | keep | 3"});
}

// Texts of the column's own type, given and computed, are stored whole up
// to the longest a column takes and cut there, the next column kept.
TEST_F(SqlStoreValueTest, TextsUpToTheLongestColumnAreStoredWholeAndLongerOnesCut) {
  Run("CREATE TABLE w (id INTEGER, t VARCHAR(512), after VARCHAR(5))");
  for (const size_t length : {size_t{1}, size_t{511}, size_t{512}, size_t{513}}) {
    SCOPED_TRACE(length);
    const std::string id = std::to_string(length);
    Run("INSERT INTO w (id, t, after) VALUES (" + id + ", '" + std::string(length, 'x') +
        "', 'keep')");
    const std::string query = "SELECT LENGTH(t), after FROM w WHERE id = " + id;
    EXPECT_EQ(Query(query),
              std::vector<std::string>{std::to_string(std::min<size_t>(length, 512)) + " | keep"});
    Run("UPDATE w SET t = t + 'y' WHERE id = " + id);
    EXPECT_EQ(Query(query), std::vector<std::string>{
                                std::to_string(std::min<size_t>(length + 1, 512)) + " | keep"});
  }
}

struct TOverflowCase {
  const char* Name;
  const char* Column;  // the type of column x
  const char* Sql;     // sets x of the one row (id 1, w 70000, f 3e9)
};

std::ostream& operator<<(std::ostream& out, const TOverflowCase& c) { return out << c.Name; }

class SqlIntegerOverflowTest : public SqlStoreValueTest,
                               public ::testing::WithParamInterface<TOverflowCase> {};

TEST_P(SqlIntegerOverflowTest, RaisesTheTypeMismatchAndLeavesTheRow) {
  Run(std::string("CREATE TABLE o (id INTEGER, w LARGEINT, f FLOAT, x ") + GetParam().Column + ")");
  Run("INSERT INTO o (id, w, f, x) VALUES (1, 70000, 3000000000.0, 5)");
  uint16_t code = 0;
  const std::string message = ErrorOf([&] { Run(GetParam().Sql); }, &code);
  EXPECT_EQ(code, TOLVAN_SQLEXEC) << message;
  EXPECT_NE(message.find("Internal error: type mismatch between column x and constant value"),
            std::string::npos)
      << message;
  EXPECT_EQ(Query("SELECT COUNT(*), MIN(x) FROM o"), std::vector<std::string>{"1 | 5"});
}

INSTANTIATE_TEST_SUITE_P(
    Values, SqlIntegerOverflowTest,
    ::testing::Values(TOverflowCase{"IntegerIntoSmallint", "SMALLINT", "UPDATE o SET x = w"},
                      TOverflowCase{"NegativeIntoWord", "WORD", "UPDATE o SET x = 0 - w"},
                      TOverflowCase{"FloatIntoInteger", "INTEGER", "UPDATE o SET x = f"},
                      TOverflowCase{"LargeProductIntoInteger", "INTEGER", "UPDATE o SET x = w * w"},
                      TOverflowCase{"InsertSelectIntoSmallint", "SMALLINT",
                                    "INSERT INTO o (id, x) SELECT id, w FROM o"}),
    [](const ::testing::TestParamInfo<TOverflowCase>& info) { return info.param.Name; });

TEST_F(SqlStoreValueTest, IntegerColumnsTakeEveryValueInTheirRange) {
  Run("CREATE TABLE r (s SMALLINT, w WORD, i INTEGER)");
  Run("INSERT INTO r (s, w, i) VALUES (-32768, 65535, -2147483648)");
  Run("INSERT INTO r (s, w, i) SELECT 32767, 0, 2147483647.0 FROM r");
  EXPECT_EQ(Query("SELECT s, w, i FROM r ORDER BY s"),
            (std::vector<std::string>{"-32768 | 65535 | -2147483648", "32767 | 0 | 2147483647"}));
}

// A value of its column's own fixed-size type is stored as the cursor stores
// it, byte for byte: each column of s set from its twin leaves the records
// those of r, whose rows the cursor wrote with the twins' values; a NULL
// column taking a value and a value becoming NULL included.
TEST_F(SqlStoreValueTest, ValuesOfTheColumnsOwnTypeAreStoredAsTheCursorStoresThem) {
  const std::string columns =
      " (k INTEGER, sm SMALLINT, w WORD, i INTEGER, l LARGEINT, f FLOAT, d DATE, tm TIME, "
      "sm2 SMALLINT, w2 WORD, i2 INTEGER, l2 LARGEINT, f2 FLOAT, d2 DATE, tm2 TIME)";
  Run("CREATE TABLE s" + columns);
  Run("CREATE TABLE r" + columns);
  const TTestValue null;
  const std::vector<TTestValue> low = {
      int64_t{-32768}, int64_t{65535}, int64_t{INT32_MIN}, int64_t{-9000000000}, 2.5,
      int64_t{738000}, int64_t{0}};
  const std::vector<TTestValue> high = {int64_t{32767},      int64_t{0}, int64_t{INT32_MAX},
                                        int64_t{9000000000}, -1.25,      int64_t{1},
                                        int64_t{86399999}};
  const std::vector<TTestValue> nulls(low.size(), null);
  const auto row = [](int64_t k, const std::vector<TTestValue>& first,
                      const std::vector<TTestValue>& second) {
    std::vector<TTestValue> values{k};
    values.insert(values.end(), first.begin(), first.end());
    values.insert(values.end(), second.begin(), second.end());
    return values;
  };
  Insert("s", {row(1, nulls, low), row(2, low, high), row(3, high, nulls)});
  Insert("r", {row(1, low, low), row(2, high, high), row(3, nulls, nulls)});
  EXPECT_EQ(Run("UPDATE s SET sm = sm2, w = w2, i = i2, l = l2, f = f2, d = d2, tm = tm2"), 3);
  EXPECT_EQ(Query("SELECT * FROM s ORDER BY k"), Query("SELECT * FROM r ORDER BY k"));
  EXPECT_EQ(Records("s"), Records("r"));
}

TEST_F(SqlStoreValueTest, EmptyTableOfATableHeldOpenIsRefusedAndKeepsItsRows) {
  Run("CREATE TABLE t (k INTEGER)");
  Insert("t", {{int64_t{1}}, {int64_t{2}}});
  // A live result keeps the table open for as long as its statement lives.
  auto holder = Prepared("SELECT k FROM t", true);
  TDataCursor* cursor = nullptr;
  holder->Execute(cursor);
  uint16_t code = 0;
  const std::string message = ErrorOf([&] { Run("EMPTY TABLE t"); }, &code);
  EXPECT_EQ(code, TOLVAN_OSEACCES) << message;
  EXPECT_NE(message.find("Access denied to table or backup file"), std::string::npos) << message;
  holder.reset();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM t"), std::vector<std::string>{"2"});
  EXPECT_EQ(Run("EMPTY TABLE t"), 2);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM t"), std::vector<std::string>{"0"});
}

// The verification lines of a table other than its start and end lines.
std::vector<std::string> VerifyFindings(TDataDirectory& db, const std::string& table) {
  std::vector<std::string> findings;
  TQueryStatement statement(db);
  statement.LogHandler = [&](const std::string& line) {
    if (line.rfind("Verification of table", 0) != 0) findings.push_back(line);
  };
  statement.Prepare("VERIFY TABLE " + table);
  TDataCursor* cursor = nullptr;
  statement.Execute(cursor);
  return findings;
}

// An auto-increment field is an INTEGER and keeps any value given it; the
// counter follows the largest positive one, and a field left null gets the
// next number until the counter stands at the largest INTEGER.
struct TAutoIncCase {
  const char* Name;
  const char* Sql;    // on a (id AUTOINC, v) holding (1, a) and (2, b)
  uint16_t NextCode;  // of the next insert leaving id null
  std::vector<std::string> Rows;
};

std::ostream& operator<<(std::ostream& out, const TAutoIncCase& c) { return out << c.Name; }

class SqlAutoIncRangeTest : public SqlStoreValueTest,
                            public ::testing::WithParamInterface<TAutoIncCase> {};

TEST_P(SqlAutoIncRangeTest, AnyIntegerIsKeptAndTheCounterFollowsThePositiveOnes) {
  Run("CREATE TABLE a (id AUTOINC, v VARCHAR(5), PRIMARY KEY (id))");
  Run("INSERT INTO a (v) VALUES ('a')");
  Run("INSERT INTO a (v) VALUES ('b')");
  Run(GetParam().Sql);
  uint16_t code = 0;
  const std::string message = ErrorOf([&] { Run("INSERT INTO a (v) VALUES ('c')"); }, &code);
  EXPECT_EQ(code, GetParam().NextCode) << message;
  EXPECT_EQ(Query("SELECT id, v FROM a ORDER BY id"), GetParam().Rows);
  EXPECT_TRUE(VerifyFindings(*Db, "a").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Values, SqlAutoIncRangeTest,
    ::testing::Values(TAutoIncCase{"NegativeInsert",
                                   "INSERT INTO a (id, v) VALUES (-5, 'x')",
                                   0,
                                   {"-5 | x", "1 | a", "2 | b", "3 | c"}},
                      TAutoIncCase{"NegativeInsertSelect",
                                   "INSERT INTO a (id, v) SELECT 0 - id, v FROM a",
                                   0,
                                   {"-2 | b", "-1 | a", "1 | a", "2 | b", "3 | c"}},
                      TAutoIncCase{"UpdateToNegative",
                                   "UPDATE a SET id = -1 WHERE id = 2",
                                   0,
                                   {"-1 | b", "1 | a", "3 | c"}},
                      TAutoIncCase{"CounterBelowTheLargestInteger",
                                   "INSERT INTO a (id, v) VALUES (2147483646, 'x')",
                                   0,
                                   {"1 | a", "2 | b", "2147483646 | x", "2147483647 | c"}},
                      TAutoIncCase{"InsertOfTheLargestInteger",
                                   "INSERT INTO a (id, v) VALUES (2147483647, 'x')",
                                   TOLVAN_MAXVALERR,
                                   {"1 | a", "2 | b", "2147483647 | x"}},
                      TAutoIncCase{"UpdateToTheLargestInteger",
                                   "UPDATE a SET id = 2147483647 WHERE id = 2",
                                   TOLVAN_MAXVALERR,
                                   {"1 | a", "2147483647 | b"}}),
    [](const ::testing::TestParamInfo<TAutoIncCase>& info) { return info.param.Name; });

TEST_F(SqlStoreValueTest, AutoIncCounterFollowsTheValuesInsertAndUpdateGive) {
  Run("CREATE TABLE a (id AUTOINC, v VARCHAR(5), PRIMARY KEY (id))");
  Run("INSERT INTO a (id, v) VALUES (10, 'a')");
  Run("INSERT INTO a (v) VALUES ('b')");
  Run("UPDATE a SET id = 20 WHERE id = 11");
  Run("INSERT INTO a (v) VALUES ('c')");
  Run("INSERT INTO a (id, v) VALUES (0, 'd')");
  EXPECT_EQ(Query("SELECT id, v FROM a ORDER BY id"),
            (std::vector<std::string>{"0 | d", "10 | a", "20 | b", "21 | c"}));
  EXPECT_TRUE(VerifyFindings(*Db, "a").empty());
}

TEST_F(SqlStoreValueTest, NegativeValuesOfAnIntegerBecomingAutoIncAreKept) {
  Run("CREATE TABLE k (k INTEGER, v VARCHAR(5))");
  Run("INSERT INTO k (k, v) VALUES (-7, 'a')");
  Run("INSERT INTO k (k, v) VALUES (3, 'b')");
  auto alter = Prepared("ALTER TABLE k REDEFINE k k AUTOINC");
  std::vector<std::string> lost;
  alter->DataLostHandler = [&](uint8_t, const std::string& context, bool&, bool&) {
    lost.push_back(context);
  };
  TDataCursor* cursor = nullptr;
  alter->Execute(cursor);
  EXPECT_TRUE(lost.empty());
  Run("INSERT INTO k (v) VALUES ('c')");
  EXPECT_EQ(Query("SELECT k, v FROM k ORDER BY v"),
            (std::vector<std::string>{"-7 | a", "3 | b", "4 | c"}));
  EXPECT_TRUE(VerifyFindings(*Db, "k").empty());
}

// INSERT ... SELECT stores each record as INSERT ... VALUES of the same
// values does, byte for byte: NULLs over defaults, the ends of the integer
// ranges and the temporal types, whether the SELECT names the columns in
// the target's order, in another order, or computes them.
struct TInsertSelectCase {
  const char* Name;
  const char* Sql;
};

std::ostream& operator<<(std::ostream& out, const TInsertSelectCase& c) { return out << c.Name; }

class SqlInsertSelectBytesTest : public SqlStoreValueTest,
                                 public ::testing::WithParamInterface<TInsertSelectCase> {
 protected:
  // Defaults, so that a NULL not stored would show.
  static constexpr const char* kColumns =
      " (k INTEGER, sm SMALLINT DEFAULT 5, w WORD, i INTEGER DEFAULT 7, l LARGEINT DEFAULT 8, "
      "f FLOAT, d DATE, tm TIME, ts TIMESTAMP, b BOOLEAN)";
};

TEST_P(SqlInsertSelectBytesTest, RecordsEqualThoseOfInsertValues) {
  const char* rows[] = {
      "(1, -32768, 65535, -2147483648, -9000000000, 2.5, '2024-02-29', '23:59:59', "
      "'2024-02-29 12:00:00', True)",
      "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      "(3, 32767, 0, 2147483647, 9000000000, -1.25, '9999-12-30', '00:00:00', "
      "'1900-01-01 00:00:01', False)"};
  for (const char* table : {"s", "v", "c"}) Run(std::string("CREATE TABLE ") + table + kColumns);
  for (const char* row : rows) {
    Run(std::string("INSERT INTO s VALUES ") + row);
    Run(std::string("INSERT INTO v VALUES ") + row);
  }
  Run(GetParam().Sql);
  EXPECT_EQ(Query("SELECT * FROM c ORDER BY k"), Query("SELECT * FROM v ORDER BY k"));
  EXPECT_EQ(Records("c"), Records("v"));
}

INSTANTIATE_TEST_SUITE_P(
    Columns, SqlInsertSelectBytesTest,
    ::testing::Values(
        TInsertSelectCase{"AllColumns", "INSERT INTO c SELECT * FROM s"},
        TInsertSelectCase{"OtherOrder",
                          "INSERT INTO c (b, ts, tm, d, f, l, i, w, sm, k) SELECT b, ts, tm, d, "
                          "f, l, i, w, sm, k FROM s"},
        TInsertSelectCase{"Computed",
                          "INSERT INTO c SELECT k, sm + 0, w, i * 1, l - 0, f * 1, d, tm, ts, b "
                          "FROM s"}),
    [](const ::testing::TestParamInfo<TInsertSelectCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace tolvan
