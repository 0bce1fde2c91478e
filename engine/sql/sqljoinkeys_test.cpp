// Joins whose link columns lead an index of the joined table: the rows are
// those of a nested loop over the same tables, whatever the index (unique,
// not unique, none, another integer width), with NULL keys in every table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

using TOpt = std::optional<int64_t>;
using TRow = std::pair<TOpt, TOpt>;  // the key x, and the value column

std::string Text(TOpt v) { return v ? std::to_string(*v) : "NULL"; }

std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// How each of a, b and c keeps its key column x.
enum class TKeyIndex {
  None,       // no index on x
  NonUnique,  // a secondary index on x, keys repeat
  Unique,     // a unique primary index on x, each key (and NULL) once
  Smallint,   // as NonUnique, with x a SMALLINT
};

struct TLayout {
  const char* Name;
  TKeyIndex Tables[3];
};

std::ostream& operator<<(std::ostream& out, const TLayout& layout) { return out << layout.Name; }

class SqlJoinKeyTest : public SqlExecTest, public ::testing::WithParamInterface<TLayout> {
 protected:
  void Fill(uint32_t seed) {
    std::mt19937 random(seed);
    const char* names[] = {"a", "b", "c"};
    const char* values[] = {"y", "z", "w"};
    const int sizes[] = {40, 25, 30};
    for (int t = 0; t < 3; ++t) {
      const TKeyIndex kind = GetParam().Tables[t];
      if (Db->TableExists(names[t], false)) Db->DeleteTable(names[t]);
      const uint8_t keyType = kind == TKeyIndex::Smallint ? fldSMALLINT : fldINTEGER;
      std::vector<TIndexDescriptor> indexes;
      if (kind == TKeyIndex::Unique) indexes = {Index("", {1}, true)};
      if (kind == TKeyIndex::NonUnique || kind == TKeyIndex::Smallint)
        indexes = {Index("", {2}, true), Index("byx", {1})};
      MakeTable(names[t], {MakeField(1, "x", keyType), MakeField(2, values[t], fldINTEGER)},
                indexes);
      // Unique keys: a shuffled run of distinct values, one of them NULL.
      std::vector<TOpt> distinct;
      for (int k = 0; k < sizes[t] + 5; ++k) distinct.push_back(k == 3 ? std::nullopt : TOpt{k});
      std::shuffle(distinct.begin(), distinct.end(), random);
      Tables[t].clear();
      std::vector<std::vector<TTestValue>> rows;
      for (int i = 0; i < sizes[t]; ++i) {
        TOpt k;
        if (kind == TKeyIndex::Unique) {
          k = distinct[static_cast<size_t>(i)];
        } else {
          const int v = static_cast<int>(random() % 9);
          k = v == 8 ? std::nullopt : TOpt{v};
        }
        const TOpt v = TOpt{(t + 1) * 100 + i};
        Tables[t].push_back({k, v});
        rows.push_back({k ? TTestValue{*k} : TTestValue{}, TTestValue{*v}});
      }
      Insert(names[t], rows);
    }
  }

  std::vector<TRow> Tables[3];
};

// "a <kind> b ON a.x = b.x" as a nested loop (the engine's = takes two
// NULLs as equal); inner (0), left outer (1), right outer (2).
std::vector<std::string> NestedLoop(const std::vector<TRow>& a, const std::vector<TRow>& b,
                                    int kind, const std::function<bool(TRow, TRow)>& keep) {
  std::vector<std::string> rows;
  std::vector<bool> bUsed(b.size(), false);
  for (const auto& ra : a) {
    bool matched = false;
    for (size_t j = 0; j < b.size(); ++j) {
      if (ra.first != b[j].first || !keep(ra, b[j])) continue;
      matched = true;
      bUsed[j] = true;
      rows.push_back(Text(ra.second) + " | " + Text(b[j].second));
    }
    if (!matched && kind == 1) rows.push_back(Text(ra.second) + " | NULL");
  }
  if (kind == 2)
    for (size_t j = 0; j < b.size(); ++j)
      if (!bUsed[j]) rows.push_back("NULL | " + Text(b[j].second));
  return Sorted(rows);
}

TEST_P(SqlJoinKeyTest, JoinsEqualANestedLoop) {
  const auto all = [](TRow, TRow) { return true; };
  for (uint32_t seed : {2u, 13u, 31u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Fill(seed);
    const auto& A = Tables[0];
    const auto& B = Tables[1];
    const auto& C = Tables[2];
    for (const std::string tail : {"", " NOJOINOPTIMIZE"}) {
      SCOPED_TRACE(tail);
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a, b WHERE a.x = b.x" + tail)),
                NestedLoop(A, B, 0, all));
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x" + tail)),
                NestedLoop(A, B, 0, all));
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x" + tail)),
                NestedLoop(A, B, 1, all));
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a RIGHT OUTER JOIN b ON a.x = b.x" + tail)),
                NestedLoop(A, B, 2, all));
      // A further term on the link: the index answers the equality, the
      // term is tested on each record of the key's range.
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x AND "
                             "b.z > 110" +
                             tail)),
                NestedLoop(A, B, 1, [](TRow, TRow rb) { return rb.second > TOpt{110}; }));
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z FROM a INNER JOIN b ON b.x = a.x + 1" + tail)),
                NestedLoop(
                    [&] {
                      std::vector<TRow> shifted;
                      for (const auto& [k, v] : A)
                        shifted.push_back({k ? TOpt{*k + 1} : std::nullopt, v});
                      return shifted;
                    }(),
                    B, 0, all));
      // Three tables: a-b inner, then c by b's key, inner and left outer.
      std::vector<std::string> model, leftModel;
      for (const auto& ra : A)
        for (const auto& rb : B) {
          if (ra.first != rb.first) continue;
          bool matched = false;
          for (const auto& rc : C) {
            if (rb.first != rc.first) continue;
            matched = true;
            const std::string row =
                Text(ra.second) + " | " + Text(rb.second) + " | " + Text(rc.second);
            model.push_back(row);
            leftModel.push_back(row);
          }
          if (!matched) leftModel.push_back(Text(ra.second) + " | " + Text(rb.second) + " | NULL");
        }
      EXPECT_EQ(
          Sorted(Query("SELECT a.y, b.z, c.w FROM a, b, c WHERE a.x = b.x AND b.x = c.x" + tail)),
          Sorted(model));
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z, c.w FROM a INNER JOIN b ON a.x = b.x "
                             "LEFT OUTER JOIN c ON b.x = c.x" +
                             tail)),
                Sorted(leftModel));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SqlJoinKeyTest,
    ::testing::Values(
        TLayout{"NoIndex", {TKeyIndex::None, TKeyIndex::None, TKeyIndex::None}},
        TLayout{"NonUnique", {TKeyIndex::NonUnique, TKeyIndex::NonUnique, TKeyIndex::NonUnique}},
        TLayout{"Unique", {TKeyIndex::Unique, TKeyIndex::Unique, TKeyIndex::Unique}},
        TLayout{"Mixed", {TKeyIndex::None, TKeyIndex::Unique, TKeyIndex::NonUnique}},
        TLayout{"SmallintKeys", {TKeyIndex::NonUnique, TKeyIndex::Smallint, TKeyIndex::Smallint}}),
    [](const ::testing::TestParamInfo<TLayout>& info) { return info.param.Name; });

class SqlJoinKeyPlanTest : public SqlExecTest {
 protected:
  void SetUp() override {
    MakeTable("a", {MakeField(1, "x", fldINTEGER), MakeField(2, "y", fldINTEGER)});
    MakeTable("b", {MakeField(1, "x", fldINTEGER), MakeField(2, "z", fldINTEGER)},
              {Index("", {2}, true), Index("byx", {1})});
    Insert("a", {{1, 10}, {2, 20}, {3, 30}});
    Insert("b", {{1, 100}, {1, 101}, {3, 102}, {4, 103}});
  }

  std::string PlanOf(const std::string& sql) {
    auto statement = Prepared(sql);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor, true);
    return statement->GetPlanText();
  }
};

TEST_F(SqlJoinKeyPlanTest, IndexedLinkIsOptimizedWithItsCost) {
  const std::string plan = PlanOf("SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x");
  EXPECT_NE(plan.find("Join Execution"), std::string::npos) << plan;
  EXPECT_NE(plan.find("a.x = b.x\r\n\r\nis OPTIMIZED\r\n"), std::string::npos) << plan;
  const std::string costs =
      PlanOf("SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x JOINOPTIMIZECOSTS");
  EXPECT_NE(costs.find("is OPTIMIZED and is estimated to cost "), std::string::npos) << costs;
  EXPECT_NE(costs.find(" bytes per candidate row"), std::string::npos) << costs;
  // A term the index cannot answer leaves the link partly optimised.
  const std::string partly =
      PlanOf("SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.z > 100");
  EXPECT_NE(partly.find("is PARTIALLY-OPTIMIZED"), std::string::npos) << partly;
}

TEST_F(SqlJoinKeyPlanTest, SmallerTableDrivesOnlyWhenItsLinkStaysOptimized) {
  Insert("a", {{4, 40}, {5, 50}, {6, 60}});
  // b has fewer rows, but turned round the link would read a, which has no
  // index on x: the declared order stays.
  const std::string kept = PlanOf("SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x");
  EXPECT_EQ(kept.find("Optimized Join Ordering"), std::string::npos) << kept;
  EXPECT_NE(kept.find("The joins are already in optimal order"), std::string::npos) << kept;
  EXPECT_NE(kept.find("is OPTIMIZED"), std::string::npos) << kept;
  // Declared from b, the smaller table already drives; its link reads a,
  // which no index answers.
  const std::string turned = PlanOf("SELECT a.y, b.z FROM b INNER JOIN a ON b.x = a.x");
  EXPECT_EQ(turned.find("Optimized Join Ordering"), std::string::npos) << turned;
  EXPECT_NE(turned.find("is UN-OPTIMIZED"), std::string::npos) << turned;
}

TEST_F(SqlJoinKeyPlanTest, ValueOutsideTheKeyColumnsRangeMatchesNothing) {
  MakeTable("big", {MakeField(1, "x", fldLARGEINT), MakeField(2, "y", fldINTEGER)});
  MakeTable("small", {MakeField(1, "x", fldSMALLINT), MakeField(2, "z", fldINTEGER)},
            {Index("", {2}, true), Index("byx", {1})});
  Insert("big",
         {{int64_t{70000}, int64_t{1}}, {int64_t{4464}, int64_t{2}}, {TTestValue{}, int64_t{3}}});
  // 70000 does not fit the SMALLINT key: the whole table is tested and
  // its low 16 bits (4464) match nothing.
  Insert("small", {{int64_t{4464}, int64_t{10}}, {TTestValue{}, int64_t{20}}});
  EXPECT_EQ(
      Sorted(Query("SELECT big.y, small.z FROM big LEFT OUTER JOIN small ON big.x = small.x")),
      (std::vector<std::string>{"1 | NULL", "2 | 10", "3 | 20"}));
}

TEST_F(SqlJoinKeyPlanTest, SecondExecutionGivesTheSameRows) {
  auto statement = Prepared("SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x");
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor);
  const std::vector<std::string> first = Sorted(Rows(*cursor));
  EXPECT_EQ(first, (std::vector<std::string>{"10 | 100", "10 | 101", "30 | 102"}));
  statement->Execute(cursor);
  EXPECT_EQ(Sorted(Rows(*cursor)), first);
}

}  // namespace
}  // namespace tolvan
