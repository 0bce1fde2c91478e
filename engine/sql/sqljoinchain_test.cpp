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

// Chains of eight tables t1 .. t8 (id, nxt, val), each joined to the next by
// t<i>.nxt = t<i+1>.id, with one constant condition on one table; the rows
// are compared with a nested loop over the chain.
class SqlJoinChainTest : public SqlExecTest {
 protected:
  static constexpr int kTables = 8;

  struct TRow {
    std::optional<int64_t> Id, Nxt;
    int64_t Val = 0;
  };

  // Rows of 3 to 9 per table; ids 1 .. 6 with repeats and a NULL now and
  // then, so that rows have no, one or several partners. With `indexed` a
  // primary index on id (ids then unique), else none.
  void Fill(uint32_t seed, bool indexed) {
    std::mt19937 random(seed);
    auto pick = [&](int top) -> std::optional<int64_t> {
      const int v = static_cast<int>(random() % (top + 1));
      return v == 0 ? std::nullopt : std::optional<int64_t>(v);
    };
    Tables.assign(kTables, {});
    for (int t = 0; t < kTables; ++t) {
      const std::string name = "t" + std::to_string(t + 1);
      if (Db->TableExists(name, false)) Db->DeleteTable(name);
      std::vector<TIndexDescriptor> indexes;
      if (indexed) indexes.push_back(Index("", {1}, true));
      MakeTable(name,
                {MakeField(1, "id", fldINTEGER), MakeField(2, "nxt", fldINTEGER),
                 MakeField(3, "val", fldINTEGER)},
                indexes);
      const int count = 3 + static_cast<int>(random() % 7);
      std::vector<std::vector<TTestValue>> rows;
      for (int r = 0; r < count; ++r) {
        TRow row;
        row.Id = indexed ? std::optional<int64_t>(r + 1) : pick(6);
        row.Nxt = pick(indexed ? 9 : 6);
        row.Val = (t + 1) * 100 + r;
        Tables[t].push_back(row);
        auto value = [](std::optional<int64_t> v) { return v ? TTestValue{*v} : TTestValue{}; };
        rows.push_back({value(row.Id), value(row.Nxt), TTestValue{row.Val}});
      }
      Insert(name, rows);
    }
  }

  std::string Statement(int constantTable, int64_t id) const {
    std::string sql = "SELECT t1.val, t4.val, t8.val FROM t1";
    for (int t = 2; t <= kTables; ++t) sql += ", t" + std::to_string(t);
    sql += " WHERE ";
    for (int t = 1; t < kTables; ++t)
      sql += "t" + std::to_string(t) + ".nxt = t" + std::to_string(t + 1) + ".id AND ";
    return sql + "t" + std::to_string(constantTable) + ".id = " + std::to_string(id);
  }

  // The nested loop: every chain of rows whose links hold (the engine's =
  // takes two NULLs as equal) and whose constant table's id is `id`.
  std::vector<std::string> Model(int constantTable, int64_t id) const {
    std::vector<std::string> rows;
    std::vector<const TRow*> chain;
    std::function<void(int)> walk = [&](int t) {
      if (t == kTables) {
        rows.push_back(std::to_string(chain[0]->Val) + " | " + std::to_string(chain[3]->Val) +
                       " | " + std::to_string(chain[7]->Val));
        return;
      }
      for (const TRow& row : Tables[t]) {
        if (t > 0 && chain.back()->Nxt != row.Id) continue;
        if (t + 1 == constantTable && row.Id != std::optional<int64_t>(id)) continue;
        chain.push_back(&row);
        walk(t + 1);
        chain.pop_back();
      }
    };
    walk(0);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::vector<std::vector<TRow>> Tables;
};

TEST_F(SqlJoinChainTest, ChainRowsEqualANestedLoopWhereverTheConstantStands) {
  for (const bool indexed : {false, true}) {
    for (uint32_t seed : {3u, 11u, 29u}) {
      Fill(seed, indexed);
      for (int constantTable : {1, 5, 8}) {
        for (int64_t id : {1, 2, 4, 99}) {
          SCOPED_TRACE(std::string(indexed ? "indexed" : "no index") + ", seed " +
                       std::to_string(seed) + ", t" + std::to_string(constantTable) +
                       ".id = " + std::to_string(id));
          EXPECT_EQ(Sorted(Query(Statement(constantTable, id))), Model(constantTable, id));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tolvan
