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
