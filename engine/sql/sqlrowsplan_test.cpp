// Result rows built from their candidate rows: bare columns, counts and
// sums copied or widened where the values lie, TOP and GROUP BY keys read
// in place, over every integer width, floats with a negative zero, NULLs
// and values at the edges of their types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

// One query over table t with its expected rows as text, columns parted by " | ". Name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct TRowCase {
  const char* Name;
  const char* Sql;
  std::vector<std::string> Rows;
};

class SqlResultRowTest : public SqlExecTest, public ::testing::WithParamInterface<TRowCase> {
 protected:
  SqlResultRowTest() {
    MakeTable("t", {MakeField(1, "g", fldINTEGER), MakeField(2, "k", fldSMALLINT),
                    MakeField(3, "i", fldINTEGER), MakeField(4, "l", fldLARGEINT),
                    MakeField(5, "f", fldFLOAT), MakeField(6, "s", fldSTRING, fldstVARCHAR, 10)});
    const TTestValue null;
    // Every column but g has a NULL somewhere, f holds both -0.0 and 0.0, and the largest 32-bit
    // integer stands twice in i, so that its sum needs the wider type. Group 3 is a single row
    // whose i is NULL, which gives a group with nothing to sum.
    Insert("t", {{int64_t{1}, int64_t{-5}, int64_t{100}, int64_t{10000000000}, 1.5, "a"},
                 {int64_t{1}, int64_t{7}, null, int64_t{-3}, -0.0, null},
                 {int64_t{2}, null, int64_t{2147483647}, null, null, "b"},
                 {int64_t{2}, int64_t{32767}, int64_t{2147483647}, int64_t{5}, -2.25, "a"},
                 {int64_t{3}, int64_t{1}, null, int64_t{7}, 0.0, "c"}});
  }
};

// The rows are compared in order, so a case without ORDER BY also fixes the order in which the
// engine delivers them.
TEST_P(SqlResultRowTest, GivesTheRowsOfItsValues) {
  EXPECT_EQ(Query(GetParam().Sql), GetParam().Rows) << GetParam().Sql;
}

// The sums leave their source types on purpose: k gives -5 + 7 + 32767 + 1 = 32770, past 16 bits,
// and i gives 100 + 2 * 2147483647 = 4294967394, past 32. In the TOP 3 over f, two rows tie at
// zero and the one inserted first, with g = 1, takes the last place.
const TRowCase kRowCases[] = {
    {"BareColumnsOfEveryWidth",
     "SELECT g, k, i, l, f, s FROM t",
     {"1 | -5 | 100 | 10000000000 | 1.5 | a", "1 | 7 | NULL | -3 | 0 | NULL",
      "2 | NULL | 2147483647 | NULL | NULL | b", "2 | 32767 | 2147483647 | 5 | -2.25 | a",
      "3 | 1 | NULL | 7 | 0 | c"}},
    {"SingleGroupWidensAndCounts",
     "SELECT SUM(k), SUM(i), SUM(l), COUNT(i), COUNT(*), MIN(f), MAX(i), COUNT(s) FROM t",
     {"32770 | 4294967394 | 10000000009 | 3 | 5 | -2.25 | 2147483647 | 4"}},
    {"GroupsWithAnAllNullColumn",
     "SELECT g, SUM(i), COUNT(i), COUNT(*), MIN(l), MAX(f) FROM t GROUP BY g",
     {"1 | 100 | 1 | 2 | -3 | 1.5", "2 | 4294967294 | 2 | 2 | 5 | -2.25",
      "3 | NULL | 0 | 1 | 7 | 0"}},
    {"GroupsByAFloatWithANegativeZero",
     "SELECT f, COUNT(*), SUM(l) FROM t GROUP BY f",
     {"NULL | 1 | NULL", "-2.25 | 1 | 5", "0 | 2 | 4", "1.5 | 1 | 10000000000"}},
    {"GroupsByASmallIntegerWithNull",
     "SELECT k, COUNT(g) FROM t GROUP BY k",
     {"NULL | 1", "-5 | 1", "1 | 1", "7 | 1", "32767 | 1"}},
    {"TopOverAFloatKeepsNullFirstAndTiesInArrival",
     "SELECT f, g FROM t ORDER BY f TOP 3",
     {"NULL | 2", "-2.25 | 2", "0 | 1"}},
    {"TopDescendingOverLargeIntegers",
     "SELECT i, l FROM t ORDER BY l DESC TOP 2",
     {"100 | 10000000000", "NULL | 7"}},
    {"TopOverTwoKeys",
     "SELECT g, k FROM t ORDER BY g DESC, k TOP 3",
     {"3 | 1", "2 | NULL", "2 | 32767"}},
    {"DistinctFloatsMeetAtZero", "SELECT DISTINCT f FROM t", {"1.5", "0", "NULL", "-2.25"}},
    {"JoinedColumnsFromBothTables",
     "SELECT a.k, b.l, b.i FROM t a INNER JOIN t b ON a.g = b.g WHERE a.k = 1",
     {"1 | 7 | NULL"}},
    {"UnionIntoAnEmptyFirstResult",
     "SELECT g FROM t WHERE g > 5 UNION SELECT g FROM t",
     {"1", "2", "3"}},
    {"UnionAllIntoAnEmptyFirstResult",
     "SELECT l FROM t WHERE g > 5 UNION ALL SELECT l FROM t WHERE g < 3",
     {"10000000000", "-3", "NULL", "5"}},
};

INSTANTIATE_TEST_SUITE_P(Shapes, SqlResultRowTest, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A sum that leaves its type is refused, whether the rows form one group
// or several.
TEST_F(SqlExecTest, ASumPastTheLargestIntegerIsRefused) {
  MakeTable("u", {MakeField(1, "g", fldINTEGER), MakeField(2, "l", fldLARGEINT)});
  // Both rows share g = 1, so the grouped query has to add 1 to the largest 64-bit value just as
  // the ungrouped one does.
  Insert("u", {{int64_t{1}, int64_t{9223372036854775807}}, {int64_t{1}, int64_t{1}}});
  for (const char* sql : {"SELECT SUM(l) FROM u", "SELECT g, SUM(l) FROM u GROUP BY g"}) {
    const std::string error = ErrorOf([&] { Query(sql); });
    // Only part of the message is matched, so its other wording may change without breaking the
    // test.
    EXPECT_NE(error.find("Aggregate value out of range"), std::string::npos)
        << sql << ": " << error;
  }
}

}  // namespace
}  // namespace tolvan
