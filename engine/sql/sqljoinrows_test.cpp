#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

using TOpt = std::optional<int64_t>;

std::string Text(TOpt v) { return v ? std::to_string(*v) : "NULL"; }

// a (x, y) and b (x, z) with a few matching and unmatched keys, NULLs
// included; the rows of every join are compared with a nested loop.
class SqlJoinTest : public SqlExecTest {
 protected:
  void Fill(uint32_t seed) {
    std::mt19937 random(seed);
    auto value = [&]() -> TOpt {
      const int v = static_cast<int>(random() % 6);
      return v == 5 ? std::nullopt : TOpt{v};
    };
    MakeTable("a", {MakeField(1, "x", fldINTEGER), MakeField(2, "y", fldINTEGER)});
    MakeTable("b", {MakeField(1, "x", fldINTEGER), MakeField(2, "z", fldINTEGER)});
    for (int i = 0; i < 8; ++i) A.push_back({value(), TOpt{i}});
    for (int i = 0; i < 7; ++i) B.push_back({value(), TOpt{100 + i}});
    auto rows = [](const std::vector<std::pair<TOpt, TOpt>>& side) {
      std::vector<std::vector<TTestValue>> out;
      for (const auto& [k, v] : side)
        out.push_back({k ? TTestValue{*k} : TTestValue{}, v ? TTestValue{*v} : TTestValue{}});
      return out;
    };
    Insert("a", rows(A));
    Insert("b", rows(B));
  }

  // Every pair (when `on`, only pairs whose keys compare equal; the
  // expression engine's = takes two NULLs as equal);
  // with `leftOuter` an a row without a partner once with NULLs.
  std::vector<std::string> Model(bool on, bool leftOuter) const {
    std::vector<std::string> rows;
    for (const auto& [ax, ay] : A) {
      bool matched = false;
      for (const auto& [bx, bz] : B) {
        if (on && ax != bx) continue;
        matched = true;
        rows.push_back(Text(ay) + " | " + Text(bz));
      }
      if (leftOuter && !matched) rows.push_back(Text(ay) + " | NULL");
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::vector<std::pair<TOpt, TOpt>> A, B;
};

TEST_F(SqlJoinTest, JoinedRowsEqualANestedLoop) {
  for (uint32_t seed : {1u, 7u, 42u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    A.clear();
    B.clear();
    for (const char* name : {"a", "b"})
      if (Db->TableExists(name, false)) Db->DeleteTable(name);
    Fill(seed);
    EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a, b")), Model(false, false));
    EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a, b WHERE a.x = b.x")), Model(true, false));
    EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x")),
              Model(true, false));
    EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x")),
              Model(true, true));
    // A condition across both tables that is no join comparison: tested on
    // every candidate row.
    std::vector<std::string> either;
    for (const auto& [ax, ay] : A)
      for (const auto& [bx, bz] : B)
        if (ax == TOpt{1} || bx == TOpt{2}) either.push_back(Text(ay) + " | " + Text(bz));
    std::sort(either.begin(), either.end());
    EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a, b WHERE a.x = 1 OR b.x = 2")), either);
  }
}

TEST_F(SqlJoinTest, ConditionOnTheInnerTableMovesToWhereAndStaysForOuter) {
  Fill(3);
  auto inner = Prepared("SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x AND b.z = 101");
  EXPECT_TRUE(inner->Query->HasWhere);
  auto outer = Prepared("SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.z = 101");
  EXPECT_FALSE(outer->Query->HasWhere);
  // The left outer join keeps every row of a; only b's row 101 partners.
  std::vector<std::string> model;
  for (const auto& [ax, ay] : A) {
    bool matched = false;
    for (const auto& [bx, bz] : B) {
      if (ax != bx || bz != TOpt{101}) continue;
      matched = true;
      model.push_back(Text(ay) + " | " + Text(bz));
    }
    if (!matched) model.push_back(Text(ay) + " | NULL");
  }
  std::sort(model.begin(), model.end());
  TDataCursor* cursor = nullptr;
  outer->Execute(cursor);
  EXPECT_EQ(Sorted(Rows(*cursor)), model);
}

// An inner join after a left outer join applies to the left join's result:
// a row of a without a b has NULL b columns, which no c row matches, and a
// row of a whose b rows all lack a c drops out as well.
TEST_F(SqlJoinTest, InnerJoinAfterLeftJoinDropsRowsItsConditionRefuses) {
  struct TCase {
    const char* Join;
    bool IndexOnC;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {"JOIN", false, {"2 | 11 | 21"}},
      {"JOIN", true, {"2 | 11 | 21"}},
      {"LEFT OUTER JOIN", false, {"1 | NULL | NULL", "2 | 11 | 21", "3 | 12 | NULL"}},
      {"LEFT OUTER JOIN", true, {"1 | NULL | NULL", "2 | 11 | 21", "3 | 12 | NULL"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Join) + (c.IndexOnC ? ", index on c.y" : ", no index"));
    for (const char* name : {"a", "b", "c"})
      if (Db->TableExists(name, false)) Db->DeleteTable(name);
    MakeTable("a", {MakeField(1, "id", fldINTEGER), MakeField(2, "x", fldINTEGER)});
    MakeTable("b", {MakeField(1, "id", fldINTEGER), MakeField(2, "x", fldINTEGER),
                    MakeField(3, "y", fldINTEGER)});
    std::vector<TIndexDescriptor> indexes;
    if (c.IndexOnC) indexes.push_back(Index("byy", {2}));
    MakeTable("c", {MakeField(1, "id", fldINTEGER), MakeField(2, "y", fldINTEGER)}, indexes);
    Insert("a", {{int64_t{1}, int64_t{10}}, {int64_t{2}, int64_t{20}}, {int64_t{3}, int64_t{30}}});
    Insert("b", {{int64_t{11}, int64_t{20}, int64_t{5}}, {int64_t{12}, int64_t{30}, int64_t{6}}});
    Insert("c", {{int64_t{21}, int64_t{5}}, {int64_t{22}, int64_t{7}}});
    EXPECT_EQ(Sorted(Query(std::string("SELECT a.id, b.id, c.id FROM a LEFT OUTER JOIN b ON "
                                       "a.x = b.x ") +
                           c.Join + " c ON c.y = b.y")),
              c.Rows);
  }
}

TEST_F(SqlJoinTest, PlanListsBothTablesAndTheJoinSection) {
  Fill(5);
  auto statement = Prepared("SELECT a.y, b.z FROM a, b WHERE a.x = b.x");
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor, true);
  const std::string plan = statement->GetPlanText();
  EXPECT_NE(plan.find("a (a) table opened shared, has 8 rows"), std::string::npos) << plan;
  EXPECT_NE(plan.find("b (b) table opened shared, has 7 rows"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Costs ARE NOT being taken into account when executing this join"),
            std::string::npos)
      << plan;
}

}  // namespace
}  // namespace tolvan
