/*
 * Checks SQL joins both by the rows they return and by the plan or error text the engine produces.
 * Small tables a, b and c are filled from a seed in the database and in memory alike, so a query
 * result can be compared with a nested loop over the in-memory copy. The remaining tests prepare
 * or run one statement on such data and search its plan or error message for fixed fragments. Each
 * test calls Fill first, since that is where the tables are created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"
#include "engine/sql/sqljoinmodel.h"

namespace tolvan {
namespace {

using namespace joinmodel;

// a (x, y), b (x, z) and c (x, w) of different sizes, NULL keys included.
class SqlJoinOrderTest : public SqlExecTest {
 protected:
  // Drops tables left by an earlier call, so one test can go through several seeds. Each row goes
  // to the database and to Tables, and the two must stay equal or the model would describe other
  // data. The sequence of mt19937 is fixed by the C++ standard and reduced with a plain remainder,
  // so a seed gives the same keys on any platform.
  void Fill(uint32_t seed) {
    std::mt19937 random(seed);
    // Draws 0 to 3 are keys and 4 becomes NULL, so the nine rows of a must repeat keys and joins
    // meet duplicates as well as NULLs.
    auto key = [&]() -> TOpt {
      const int v = static_cast<int>(random() % 5);
      return v == 4 ? std::nullopt : TOpt{v};
    };
    const char* names[] = {"a", "b", "c"};
    const char* values[] = {"y", "z", "w"};
    // The plan tests rely on b being smaller than a (4 rows against 9): that makes b the expected
    // driver after reordering.
    const int sizes[] = {9, 4, 6};
    for (int t = 0; t < 3; ++t) {
      if (Db->TableExists(names[t], false)) Db->DeleteTable(names[t]);
      MakeTable(names[t], {MakeField(1, "x", fldINTEGER), MakeField(2, values[t], fldINTEGER)});
      Tables[t].clear();
      std::vector<std::vector<TTestValue>> rows;
      for (int i = 0; i < sizes[t]; ++i) {
        const TOpt k = key();
        // The value names its table and row, so a wrong result can be traced: a holds 100 to 108,
        // b 200 to 203, c 300 to 305.
        const TOpt v = TOpt{(t + 1) * 100 + i};
        Tables[t].push_back({k, v});
        rows.push_back({k ? TTestValue{*k} : TTestValue{}, TTestValue{*v}});
      }
      Insert(names[t], rows);
    }
  }

  std::vector<TRow> Tables[3];
};

// The number given to the model follows the join in the SQL: 0 for inner, 1 for left outer, 2 for
// right outer. Results are sorted because a different join order may return the same rows in
// another sequence.
TEST_F(SqlJoinOrderTest, TwoAndThreeTableJoinsEqualANestedLoop) {
  const auto all = [](TRow, TRow) { return true; };
  for (uint32_t seed : {3u, 11u, 29u, 64u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Fill(seed);
    const auto& A = Tables[0];
    const auto& B = Tables[1];
    const auto& C = Tables[2];
    // The clause must come last in the statement, after any WHERE, which is why the tail is
    // appended to the finished text.
    for (const char* tail : {"", " NOJOINOPTIMIZE"}) {
      SCOPED_TRACE(tail);
      const std::string t = tail;
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a, b WHERE a.x = b.x" + t)),
                NestedLoop(A, B, 0, all));
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x" + t)),
                NestedLoop(A, B, 0, all));
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x" + t)),
                NestedLoop(A, B, 1, all));
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a RIGHT OUTER JOIN b ON a.x = b.x" + t)),
                NestedLoop(A, B, 2, all));
      EXPECT_EQ(
          Sorted(Query("SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x WHERE b.z > 101" + t)),
          NestedLoop(A, B, 0, [](TRow, TRow rb) { return rb.second > TOpt{101}; }));
      // Three tables: a-b inner, then c by b's key.
      const std::vector<std::string> model = NestedLoop3(A, B, C, 0);
      const std::vector<std::string> leftModel = NestedLoop3(A, B, C, 1);
      EXPECT_EQ(
          Sorted(Query("SELECT a.y, b.z, c.w FROM a, b, c WHERE a.x = b.x AND b.x = c.x" + t)),
          model);
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z, c.w FROM a INNER JOIN b ON a.x = b.x "
                             "INNER JOIN c ON b.x = c.x" +
                             t)),
                model);
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z, c.w FROM a INNER JOIN b ON a.x = b.x "
                             "LEFT OUTER JOIN c ON b.x = c.x" +
                             t)),
                leftModel);
    }
  }
}

struct TJoinErrorCase {
  const char* Name;
  const char* Sql;
  const char* Message;
};

// Derives from the join fixture to reuse Fill; the statements need existing tables so that the
// join itself is what gets refused.
class SqlJoinErrorTest : public SqlJoinOrderTest,
                         public ::testing::WithParamInterface<TJoinErrorCase> {};

TEST_P(SqlJoinErrorTest, RefusedWithItsMessage) {
  Fill(1);
  uint16_t code = 0;
  // The statement is prepared and not executed, so the refusal has to come from preparation. The
  // message is matched as a substring, which leaves room for text around it.
  const std::string message = ErrorOf([&] { Prepared(GetParam().Sql); }, &code);
  EXPECT_NE(message.find(GetParam().Message), std::string::npos) << message;
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Joins, SqlJoinErrorTest,
    ::testing::Values(
        TJoinErrorCase{"NoSourceInTheCondition", "SELECT a.y FROM a JOIN b ON a.x = 1",
                       "JOIN clause expression for table b is invalid"},
        TJoinErrorCase{"SourceAfterTheJoinedTable",
                       "SELECT b.z FROM b JOIN c ON c.x = a.x JOIN a ON a.x = b.x",
                       "Table correlation name a in JOIN clause expression is invalid"},
        TJoinErrorCase{"RightOuterInUpdate",
                       "UPDATE a SET y = 1 FROM a RIGHT OUTER JOIN b ON a.x = b.x",
                       "b table cannot be the target of a RIGHT OUTER JOIN"},
        TJoinErrorCase{"RightOuterInDelete", "DELETE FROM a RIGHT OUTER JOIN b ON a.x = b.x",
                       "b table cannot be the target of a RIGHT OUTER JOIN"},
        // Both RIGHT OUTER JOINs turned round leave a with two incoming links.
        TJoinErrorCase{"TwoLinksToOneTable",
                       "SELECT c.w FROM a RIGHT OUTER JOIN b ON a.x = b.x "
                       "RIGHT OUTER JOIN c ON a.x = c.x",
                       "Table correlation name a is the target of multiple join conditions in "
                       "the WHERE or JOIN clause"}),
    [](const ::testing::TestParamInfo<TJoinErrorCase>& info) { return info.param.Name; });

// The plan is read after Execute, which is called with true as its second argument. The cursor
// goes unread, as the callers want the text alone.
std::string PlanOf(TQueryStatement& statement) {
  TDataCursor* cursor = nullptr;
  statement.Execute(cursor, true);
  return statement.GetPlanText();
}

TEST_F(SqlJoinOrderTest, SmallerInnerTableBecomesTheDriver) {
  Fill(5);
  auto statement = Prepared("SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x");
  const std::string plan = PlanOf(*statement);
  // The plan shows the declared order first and the optimized one after it, so a and then b appear
  // as driver in the same text.
  EXPECT_NE(plan.find("Join Ordering\r\n-------------\r\n\r\nThe driver table is the a table (a)"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("Optimizer will attempt to re-order the joins"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Optimized Join Ordering\r\n-----------------------\r\n\r\nThe driver "
                      "table is the b table (b)\r\n\r\nThe b table (b) is joined to the a table "
                      "(a) with the INNER JOIN expression:"),
            std::string::npos)
      << plan;
}

TEST_F(SqlJoinOrderTest, NoJoinOptimizeKeepsTheDeclaredDriver) {
  Fill(5);
  auto statement = Prepared("SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x NOJOINOPTIMIZE");
  const std::string plan = PlanOf(*statement);
  // These fragments must keep the wording that the previous test finds in its plan; an absence
  // check also passes when the wording merely differs.
  EXPECT_EQ(plan.find("Optimizer will attempt"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("Optimized Join Ordering"), std::string::npos) << plan;
  EXPECT_NE(plan.find("The joins have not been attempted to be optimized due to the inclusion "
                      "of the \r\nNOJOINOPTIMIZE clause"),
            std::string::npos)
      << plan;
}

TEST_F(SqlJoinOrderTest, RightOuterJoinDrivesFromItsTarget) {
  Fill(7);
  auto statement = Prepared("SELECT a.y, b.z FROM a RIGHT OUTER JOIN b ON a.x = b.x");
  const std::string plan = PlanOf(*statement);
  // The join is turned round: b drives, the kind becomes LEFT OUTER and the condition reads b.x =
  // a.x. The line break inside the sentence is part of the expected text.
  EXPECT_NE(plan.find("The driver table is the b table (b)\r\n\r\nThe b table (b) is joined to "
                      "the a table (a) with the LEFT OUTER JOIN \r\nexpression:\r\n\r\nb.x = a.x"),
            std::string::npos)
      << plan;
}

// NOJOINOPTIMIZE keeps the order a, b, c, so the expected links run from a to b and from b to c.
TEST_F(SqlJoinOrderTest, WhereComparisonsTurnCartesianLinksIntoInnerJoins) {
  Fill(9);
  auto statement = Prepared("SELECT a.y FROM a, b, c WHERE a.x = b.x AND b.x = c.x NOJOINOPTIMIZE");
  const std::string plan = PlanOf(*statement);
  EXPECT_NE(plan.find("The a table (a) is joined to the b table (b) with the INNER JOIN"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("The b table (b) is joined to the c table (c) with the INNER JOIN"),
            std::string::npos)
      << plan;
  EXPECT_EQ(plan.find("CARTESIAN"), std::string::npos) << plan;
}

}  // namespace
}  // namespace tolvan
