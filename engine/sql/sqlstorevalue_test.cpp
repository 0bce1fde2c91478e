// Values that do not fit their target column: a text longer than a VARCHAR
// is cut to the column's size without touching the next column, a number an
// integer column cannot hold is refused instead of stored as its low bits;
// and EMPTY TABLE of a table another statement holds open is refused.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvan
