// Joins whose link columns lead an index of the joined table: the rows are
// those of a nested loop over the same tables, whatever the index (unique,
// not unique, none, another integer width), with NULL keys in every table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"
#include "engine/sql/sqljoinmodel.h"

namespace tolvan {
namespace {

using namespace joinmodel;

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
      const std::vector<std::string> model = NestedLoop3(A, B, C, 0);
      const std::vector<std::string> leftModel = NestedLoop3(A, B, C, 1);
      EXPECT_EQ(
          Sorted(Query("SELECT a.y, b.z, c.w FROM a, b, c WHERE a.x = b.x AND b.x = c.x" + tail)),
          model);
      EXPECT_EQ(Sorted(Query("SELECT a.y, b.z, c.w FROM a INNER JOIN b ON a.x = b.x "
                             "LEFT OUTER JOIN c ON b.x = c.x" +
                             tail)),
                leftModel);
    }
  }
}

// A joined row of the model: one row, or none (NULLs), per joined table.
using TTuple = std::vector<std::optional<TRow>>;

// "<left> <kind> <right> ON <link>" as a nested loop over the rows joined so
// far; inner (0), left outer (1), right outer (2).
std::vector<TTuple> JoinModel(const std::vector<TTuple>& left, const std::vector<TRow>& right,
                              int kind, const std::function<bool(const TTuple&, TRow)>& link) {
  std::vector<TTuple> rows;
  std::vector<bool> used(right.size(), false);
  for (const TTuple& l : left) {
    bool matched = false;
    for (size_t j = 0; j < right.size(); ++j) {
      if (!link(l, right[j])) continue;
      matched = used[j] = true;
      rows.push_back(l);
      rows.back().push_back(right[j]);
    }
    if (!matched && kind == 1) {
      rows.push_back(l);
      rows.back().push_back(std::nullopt);
    }
  }
  const size_t width = left.empty() ? 1 : left.front().size();
  if (kind == 2)
    for (size_t j = 0; j < right.size(); ++j)
      if (!used[j]) {
        rows.emplace_back(width, std::nullopt);
        rows.back().push_back(right[j]);
      }
  return rows;
}

std::vector<TTuple> Start(const std::vector<TRow>& table) {
  std::vector<TTuple> rows;
  for (const TRow& r : table) rows.push_back({r});
  return rows;
}

// The key and the value of table t in a joined row; NULL for a missing row.
TOpt KeyOf(const TTuple& row, size_t t) { return row[t] ? row[t]->first : std::nullopt; }
TOpt ValueOf(const TTuple& row, size_t t) { return row[t] ? row[t]->second : std::nullopt; }

// The values of the rows that pass `where`, sorted, as the engine prints them.
std::vector<std::string> Project(const std::vector<TTuple>& rows,
                                 const std::function<bool(const TTuple&)>& where) {
  std::vector<std::string> out;
  for (const TTuple& row : rows) {
    if (!where(row)) continue;
    std::string line;
    for (size_t t = 0; t < row.size(); ++t) line += (t ? " | " : "") + Text(ValueOf(row, t));
    out.push_back(line);
  }
  return Sorted(out);
}

bool Above(TOpt v, int64_t n) { return v && *v > n; }
bool Below(TOpt v, int64_t n) { return v && *v < n; }

// WHERE conditions on one table, on both, and on the row an outer join
// adds, tested after the joins the indexes answer.
TEST_P(SqlJoinKeyTest, JoinsWithWhereConditionsEqualANestedLoop) {
  const auto ab = [](const TTuple& l, TRow r) { return KeyOf(l, 0) == r.first; };
  const auto bc = [](const TTuple& l, TRow r) { return KeyOf(l, 1) == r.first; };
  for (uint32_t seed : {5u, 17u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Fill(seed);
    const auto inner = JoinModel(Start(Tables[0]), Tables[1], 0, ab);
    const auto left = JoinModel(Start(Tables[0]), Tables[1], 1, ab);
    const auto right = JoinModel(Start(Tables[0]), Tables[1], 2, ab);
    const auto innerLeft = JoinModel(inner, Tables[2], 1, bc);
    const auto leftLeft = JoinModel(left, Tables[2], 1, bc);
    const auto rightInner = JoinModel(right, Tables[2], 0, bc);
    struct TCase {
      std::string Sql;
      std::vector<std::string> Expected;
    };
    const TCase cases[] = {
        {"SELECT a.y, b.z FROM a, b WHERE a.x = b.x AND a.y > 105 AND b.z < 220",
         Project(inner,
                 [](const TTuple& r) {
                   return Above(ValueOf(r, 0), 105) && Below(ValueOf(r, 1), 220);
                 })},
        {"SELECT a.y, b.z FROM a INNER JOIN b ON a.x = b.x WHERE a.y < 120 OR b.z > 215",
         Project(inner,
                 [](const TTuple& r) {
                   return Below(ValueOf(r, 0), 120) || Above(ValueOf(r, 1), 215);
                 })},
        {"SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x WHERE b.z IS NULL",
         Project(left, [](const TTuple& r) { return !ValueOf(r, 1); })},
        {"SELECT a.y, b.z FROM a LEFT OUTER JOIN b ON a.x = b.x WHERE a.y > 110 AND "
         "(b.z > 205 OR b.z IS NULL)",
         Project(left,
                 [](const TTuple& r) {
                   return Above(ValueOf(r, 0), 110) &&
                          (Above(ValueOf(r, 1), 205) || !ValueOf(r, 1));
                 })},
        {"SELECT a.y, b.z FROM a RIGHT OUTER JOIN b ON a.x = b.x WHERE b.z > 210",
         Project(right, [](const TTuple& r) { return Above(ValueOf(r, 1), 210); })},
        {"SELECT a.y, b.z, c.w FROM a INNER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.x = c.x "
         "WHERE c.w IS NULL OR c.w > 310",
         Project(innerLeft,
                 [](const TTuple& r) { return !ValueOf(r, 2) || Above(ValueOf(r, 2), 310); })},
        // c's key comes from b's row, which is missing (NULL) for an a
        // row without a partner.
        {"SELECT a.y, b.z, c.w FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON "
         "b.x = c.x WHERE a.y > 104",
         Project(leftLeft, [](const TTuple& r) { return Above(ValueOf(r, 0), 104); })},
        {"SELECT a.y, b.z, c.w FROM a, b, c WHERE a.x = b.x AND b.x = c.x AND a.y < 130 AND "
         "c.w > 305",
         Project(JoinModel(inner, Tables[2], 0, bc),
                 [](const TTuple& r) {
                   return Below(ValueOf(r, 0), 130) && Above(ValueOf(r, 2), 305);
                 })},
        {"SELECT a.y, b.z, c.w FROM a RIGHT OUTER JOIN b ON a.x = b.x INNER JOIN c ON b.x = c.x "
         "WHERE b.z < 215",
         Project(rightInner, [](const TTuple& r) { return Below(ValueOf(r, 1), 215); })},
    };
    for (const std::string tail : {"", " NOJOINOPTIMIZE"})
      for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql + tail);
        EXPECT_EQ(Sorted(Query(c.Sql + tail)), c.Expected);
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

// Through a unique index of the key column alone: values that differ only
// above their low byte, negative values and NULL each find their own key.
TEST_F(SqlJoinKeyPlanTest, WideNegativeAndNullKeysMatchByTheirWholeValue) {
  MakeTable("p", {MakeField(1, "x", fldINTEGER), MakeField(2, "y", fldINTEGER)});
  MakeTable("q", {MakeField(1, "x", fldINTEGER), MakeField(2, "z", fldINTEGER)},
            {Index("", {1}, true)});
  Insert("p", {{int64_t{1}, int64_t{1}},
               {int64_t{257}, int64_t{2}},
               {int64_t{65537}, int64_t{3}},
               {int64_t{-1}, int64_t{4}},
               {int64_t{-257}, int64_t{5}},
               {TTestValue{}, int64_t{6}}});
  Insert("q", {{int64_t{257}, int64_t{10}},
               {int64_t{-257}, int64_t{20}},
               {int64_t{16777473}, int64_t{30}},
               {TTestValue{}, int64_t{40}}});
  EXPECT_EQ(Sorted(Query("SELECT p.y, q.z FROM p LEFT OUTER JOIN q ON p.x = q.x")),
            (std::vector<std::string>{"1 | NULL", "2 | 10", "3 | NULL", "4 | NULL", "5 | 20",
                                      "6 | 40"}));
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

// Outer values that rise by one, repeat, skip a few keys or many, fall back,
// run past the last key and come back, or are NULL, against joined tables
// whose runs hold one key (unique), several (non-unique) or none; the rows
// come in nested-loop order (a in its physical order, each joined run in
// key order, the last link fastest), compared without sorting.
class SqlJoinWalkTest : public SqlExecTest {
 protected:
  void SetUp() override {
    const std::vector<TOpt> outer = {1,  2,  2,  3,  5,  6,  10, 9,  4,  std::nullopt, std::nullopt,
                                     0,  30, 31, 7,  7,  8,  12, 11, 13, 14,           15,
                                     16, 40, 2,  16, 17, 21, 3};
    const std::vector<TOpt> unique = {13, 0,  9, 2,  30, std::nullopt, 4, 1,  20,
                                      7,  15, 3, 16, 5,  25,           8, 11, 14};
    const std::vector<TOpt> repeated = {16, 1,  2, 5, 10, std::nullopt, 2, 31, 13, 16,
                                        1,  12, 9, 6, 3,  std::nullopt, 2, 16, 5,  10};
    Fill("a", outer, 0, {});
    Fill("b", unique, 100, {Index("", {1}, true)});
    Fill("c", repeated, 200, {Index("", {2}, true), Index("byx", {1})});
  }

  void Fill(const char* name, const std::vector<TOpt>& keys, int first,
            std::vector<TIndexDescriptor> indexes) {
    MakeTable(name, {MakeField(1, "x", fldINTEGER), MakeField(2, "v", fldINTEGER)}, indexes);
    std::vector<std::vector<TTestValue>> rows;
    std::vector<TRow>& table = Tables[name];
    for (size_t i = 0; i < keys.size(); ++i) {
      const int64_t v = first + static_cast<int64_t>(i);
      table.push_back({keys[i], v});
      rows.push_back({keys[i] ? TTestValue{*keys[i]} : TTestValue{}, TTestValue{v}});
    }
    Insert(name, rows);
  }

  // The rows of `name` whose key is `key` (NULL equal to NULL), in key
  // order: a run of a non-unique index keeps the order the rows came in.
  std::vector<TRow> Run(const char* name, TOpt key) {
    std::vector<TRow> run;
    for (const TRow& row : Tables[name])
      if (row.first == key) run.push_back(row);
    return run;
  }

  std::map<std::string, std::vector<TRow>> Tables;
};

TEST_F(SqlJoinWalkTest, RowsComeInNestedLoopOrder) {
  struct TCase {
    const char* Joined;  // b (unique keys) or c (repeated keys)
    bool LeftOuter;
  };
  for (const TCase& c :
       {TCase{"b", false}, TCase{"b", true}, TCase{"c", false}, TCase{"c", true}}) {
    const std::string joined = c.Joined;
    SCOPED_TRACE(joined + (c.LeftOuter ? " left outer" : " inner"));
    std::vector<std::string> expected;
    for (const TRow& ra : Tables["a"]) {
      const std::vector<TRow> run = Run(c.Joined, ra.first);
      for (const TRow& rb : run) expected.push_back(Text(ra.second) + " | " + Text(rb.second));
      if (run.empty() && c.LeftOuter) expected.push_back(Text(ra.second) + " | NULL");
    }
    const std::string kind = c.LeftOuter ? " LEFT OUTER JOIN " : " INNER JOIN ";
    EXPECT_EQ(Query("SELECT a.v, " + joined + ".v FROM a" + kind + joined + " ON a.x = " + joined +
                    ".x NOJOINOPTIMIZE"),
              expected);
  }
}

TEST_F(SqlJoinWalkTest, TwoLinksFromOneTableAndAChainKeepTheirOrder) {
  // b's run outer, c's run restarted for each of b's rows (the same value
  // sought again); then c reached through b's key.
  std::vector<std::string> siblings, chain;
  for (const TRow& ra : Tables["a"]) {
    for (const TRow& rb : Run("b", ra.first)) {
      const std::vector<TRow> runC = Run("c", ra.first);
      for (const TRow& rc : runC)
        siblings.push_back(Text(ra.second) + " | " + Text(rb.second) + " | " + Text(rc.second));
      if (runC.empty()) siblings.push_back(Text(ra.second) + " | " + Text(rb.second) + " | NULL");
      for (const TRow& rc : Run("c", rb.first))
        chain.push_back(Text(ra.second) + " | " + Text(rb.second) + " | " + Text(rc.second));
    }
  }
  EXPECT_EQ(Query("SELECT a.v, b.v, c.v FROM a INNER JOIN b ON a.x = b.x LEFT OUTER JOIN c "
                  "ON a.x = c.x NOJOINOPTIMIZE"),
            siblings);
  EXPECT_EQ(Query("SELECT a.v, b.v, c.v FROM a INNER JOIN b ON a.x = b.x INNER JOIN c "
                  "ON b.x = c.x NOJOINOPTIMIZE"),
            chain);
}

}  // namespace
}  // namespace tolvan
