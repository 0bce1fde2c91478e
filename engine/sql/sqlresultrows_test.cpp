// Result rows against a model worked out here over a table whose values
// mostly tie, NULLs among them: TOP n over a temporary ordering (the ORDER
// BY items, NULL first, a descending item turned round, then the order in
// which the rows were read: the table's primary index) and DISTINCT rows
// (each first met in that order).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

using TRow = std::vector<std::optional<int64_t>>;  // k, a, b, c

// A row's values as the result shows them.
std::string Text(const TRow& row) {
  std::string line;
  for (const auto& v : row) {
    if (!line.empty()) line += " | ";
    line += v ? std::to_string(*v) : "NULL";
  }
  return line;
}

class SqlResultRowsTest : public SqlExecTest {
 protected:
  static constexpr int kRows = 60;

  SqlResultRowsTest() {
    // w (k INTEGER primary, a SMALLINT, b INTEGER, c LARGEINT): few values
    // each, zeros and NULLs among them, so that most values tie; written in
    // an order other than k's, which the scan follows.
    MakeTable("w",
              {MakeField(1, "k", fldINTEGER), MakeField(2, "a", fldSMALLINT),
               MakeField(3, "b", fldINTEGER), MakeField(4, "c", fldLARGEINT)},
              {Index("", {1}, true)});
    std::mt19937 random(7);
    std::vector<int64_t> keys(kRows);
    for (int i = 0; i < kRows; ++i) keys[static_cast<size_t>(i)] = i * 3 + 1;
    std::shuffle(keys.begin(), keys.end(), random);
    auto value = [&](int spread) -> std::optional<int64_t> {
      const int v = static_cast<int>(random() % static_cast<unsigned>(spread + 1));
      if (v == spread) return std::nullopt;
      return int64_t{v} - spread / 2;
    };
    std::vector<std::vector<TTestValue>> rows;
    for (const int64_t k : keys) {
      TRow row{k, value(4), value(3), value(6)};
      std::vector<TTestValue> values;
      for (const auto& v : row) values.push_back(v ? TTestValue{*v} : TTestValue{});
      rows.push_back(std::move(values));
      Rows_.push_back(std::move(row));
    }
    Insert("w", rows);
    std::sort(Rows_.begin(), Rows_.end(), [](const TRow& x, const TRow& y) { return x[0] < y[0]; });
  }

  std::vector<TRow> Rows_;  // in k order
};

struct TTopCase {
  const char* Name;
  const char* Where;                       // "" for none
  const char* OrderBy;                     // the ORDER BY items
  std::vector<std::pair<int, bool>> Keys;  // column (0 k, 1 a, 2 b, 3 c), descending
};

std::ostream& operator<<(std::ostream& out, const TTopCase& c) { return out << c.Name; }

class SqlTopRowsTest : public SqlResultRowsTest, public ::testing::WithParamInterface<TTopCase> {
 protected:
  // The rows of `c` that pass its WHERE clause in the order TOP keeps
  // them: the ORDER BY items, then the order of reading.
  std::vector<TRow> Expected(const TTopCase& c) const {
    std::vector<TRow> rows;
    for (const TRow& row : Rows_)
      if (std::string(c.Where).empty() || row[2].has_value()) rows.push_back(row);
    auto before = [&](const TRow& x, const TRow& y) {
      for (const auto& [column, descending] : c.Keys) {
        const auto& u = x[static_cast<size_t>(column)];
        const auto& v = y[static_cast<size_t>(column)];
        int order = 0;
        if (!u || !v)
          order = u.has_value() == v.has_value() ? 0 : (u ? 1 : -1);
        else
          order = *u < *v ? -1 : (*u > *v ? 1 : 0);
        if (descending) order = -order;
        if (order != 0) return order < 0;
      }
      return false;
    };
    std::stable_sort(rows.begin(), rows.end(), before);
    return rows;
  }

  // The first `n` of `rows` as the result shows them: when every item is
  // descending the result's ordering index runs through RecordID descending
  // too, and rows that tie come out last kept first.
  static std::vector<std::string> Shown(const TTopCase& c, std::vector<TRow> rows, size_t n) {
    rows.resize(n);
    const bool allDescending =
        std::all_of(c.Keys.begin(), c.Keys.end(), [](const auto& key) { return key.second; });
    auto tie = [&](const TRow& x, const TRow& y) {
      return std::all_of(c.Keys.begin(), c.Keys.end(), [&](const auto& key) {
        return x[static_cast<size_t>(key.first)] == y[static_cast<size_t>(key.first)];
      });
    };
    for (size_t from = 0; allDescending && from < rows.size();) {
      size_t to = from + 1;
      while (to < rows.size() && tie(rows[from], rows[to])) ++to;
      std::reverse(rows.begin() + static_cast<ptrdiff_t>(from),
                   rows.begin() + static_cast<ptrdiff_t>(to));
      from = to;
    }
    std::vector<std::string> texts;
    for (const TRow& row : rows) texts.push_back(Text(row));
    return texts;
  }
};

TEST_P(SqlTopRowsTest, KeepsTheFirstRowsOfTheOrderWhereverTheBoundFalls) {
  const TTopCase& c = GetParam();
  const std::vector<TRow> all = Expected(c);
  const std::string select = std::string("SELECT k, a, b, c FROM w ") +
                             (std::string(c.Where).empty() ? "" : "WHERE " + std::string(c.Where)) +
                             " ORDER BY " + c.OrderBy;
  const int total = static_cast<int>(all.size());
  for (const int n : {0, 1, 2, 3, 5, 9, 16, 25, 40, total - 1, total, total + 7}) {
    const auto size = static_cast<size_t>(std::clamp(n, 0, total));
    EXPECT_EQ(Query(select + " TOP " + std::to_string(n)), Shown(c, all, size))
        << select << " TOP " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SqlTopRowsTest,
    ::testing::Values(TTopCase{"SmallintAscending", "", "a", {{1, false}}},
                      TTopCase{"SmallintDescending", "", "a DESC", {{1, true}}},
                      TTopCase{"LargeintAscending", "", "c", {{3, false}}},
                      TTopCase{"IntegerAscending", "", "b", {{2, false}}},
                      TTopCase{"IntegerDescending", "", "b DESC", {{2, true}}},
                      TTopCase{"TwoItemsAscending", "", "b, a", {{2, false}, {1, false}}},
                      TTopCase{"DescendingThenAscending", "", "b DESC, c", {{2, true}, {3, false}}},
                      TTopCase{"AscendingThenDescending", "", "c, a DESC", {{3, false}, {1, true}}},
                      TTopCase{"AllDescending", "", "c DESC, a DESC", {{3, true}, {1, true}}},
                      TTopCase{"UniqueItemLast", "", "a, k DESC", {{1, false}, {0, true}}},
                      TTopCase{"WithWhere", "b IS NOT NULL", "a DESC", {{1, true}}}),
    [](const ::testing::TestParamInfo<TTopCase>& info) { return std::string(info.param.Name); });

struct TDistinctCase {
  const char* Name;
  const char* Columns;     // the select list
  std::vector<int> Shown;  // its columns (0 k, 1 a, 2 b, 3 c)
};

std::ostream& operator<<(std::ostream& out, const TDistinctCase& c) { return out << c.Name; }

class SqlDistinctRowsTest : public SqlResultRowsTest,
                            public ::testing::WithParamInterface<TDistinctCase> {};

TEST_P(SqlDistinctRowsTest, KeepsEachRowFirstMetAndTellsNullFromZero) {
  const TDistinctCase& c = GetParam();
  std::vector<std::string> expected;
  std::set<std::string> seen;
  for (const TRow& row : Rows_) {
    TRow shown;
    for (const int column : c.Shown) shown.push_back(row[static_cast<size_t>(column)]);
    if (seen.insert(Text(shown)).second) expected.push_back(Text(shown));
  }
  const std::string select = std::string("SELECT DISTINCT ") + c.Columns + " FROM w";
  EXPECT_EQ(Query(select), expected) << select;
  // A row limit counts the rows read, duplicates among them.
  auto limited = Prepared(select);
  limited->Query->MaxRowCount = 20;
  TDataCursor* cursor = nullptr;
  limited->Execute(cursor);
  ASSERT_NE(cursor, nullptr);
  std::vector<std::string> first;
  seen.clear();
  for (size_t i = 0; i < 20; ++i) {
    TRow shown;
    for (const int column : c.Shown) shown.push_back(Rows_[i][static_cast<size_t>(column)]);
    if (seen.insert(Text(shown)).second) first.push_back(Text(shown));
  }
  EXPECT_EQ(Rows(*cursor), first) << select;
}

INSTANTIATE_TEST_SUITE_P(Columns, SqlDistinctRowsTest,
                         ::testing::Values(TDistinctCase{"OneSmallint", "a", {1}},
                                           TDistinctCase{"TwoColumns", "b, a", {2, 1}},
                                           TDistinctCase{"ColumnNamedTwice", "c, b, c", {3, 2, 3}},
                                           TDistinctCase{"ThreeColumns", "a, b, c", {1, 2, 3}}),
                         [](const ::testing::TestParamInfo<TDistinctCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace tolvan
