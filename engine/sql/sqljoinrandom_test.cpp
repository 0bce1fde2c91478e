// Random joins over three and four tables (comma lists, INNER and LEFT OUTER
// JOIN clauses, join comparisons and other conditions in WHERE) as SELECT,
// UPDATE ... FROM and DELETE FROM several tables, each compared with the rows
// a plain nested loop over the tables in FROM order gives. The seeds are
// fixed: a failure names its seed and statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

// The arrays are indexed by table and column number throughout, so the order of names and the
// counts must change together. In the generated data k is the row index plus one, which lets a
// result row be matched to its source row.
constexpr int kTableCount = 5;
constexpr const char* kTableNames[kTableCount] = {"a", "b", "c", "d", "e"};
constexpr int kColumnCount = 4;  // k (row number), x, y, z (0, counted by UPDATE)
constexpr const char* kColumnNames[kColumnCount] = {"k", "x", "y", "z"};

using TRow = std::array<std::optional<int>, kColumnCount>;

// A comparison of two columns, or of a column with a whole number.
struct TTerm {
  // Column 1 is x, the default on both sides. A negative TableB makes Constant the right-hand
  // side, and ColumnB is then ignored.
  int TableA = 0, ColumnA = 1;
  const char* Op = "=";
  int TableB = -1, ColumnB = 1;  // TableB < 0: the constant
  int Constant = 0;
};

struct TCondition {
  std::vector<TTerm> Terms;
  bool Or = false;  // the terms ORed instead of ANDed
};

enum class TJoinKind { Comma, Inner, LeftOuter };

// The first item of a FROM list is the starting table: its Kind and On are not read, neither for
// the text nor for the evaluation.
struct TFromItem {
  int Table = 0;
  TJoinKind Kind = TJoinKind::Comma;
  TCondition On;
};

enum class TStatementKind { Select, Update, Delete };

struct TStatement {
  TStatementKind Kind = TStatementKind::Select;
  std::vector<TFromItem> From;
  TCondition Where;
};

std::string TermText(const TTerm& term) {
  std::string text = std::string(kTableNames[term.TableA]) + "." + kColumnNames[term.ColumnA] +
                     " " + term.Op + " ";
  if (term.TableB < 0) return text + std::to_string(term.Constant);
  return text + kTableNames[term.TableB] + "." + kColumnNames[term.ColumnB];
}

std::string ConditionText(const TCondition& condition) {
  std::string text;
  for (const TTerm& term : condition.Terms) {
    if (!text.empty()) text += condition.Or ? " OR " : " AND ";
    text += TermText(term);
  }
  // Parentheses appear just around two or more ORed terms, as in (a.x = b.x OR a.y > 1); a single
  // term needs none.
  return condition.Or && condition.Terms.size() > 1 ? "(" + text + ")" : text;
}

std::string FromText(const std::vector<TFromItem>& from) {
  std::string text = kTableNames[from[0].Table];
  for (size_t i = 1; i < from.size(); ++i) {
    const TFromItem& item = from[i];
    switch (item.Kind) {
      case TJoinKind::Comma: text += std::string(", ") + kTableNames[item.Table]; break;
      case TJoinKind::Inner:
        text += std::string(" INNER JOIN ") + kTableNames[item.Table] + " ON " +
                ConditionText(item.On);
        break;
      case TJoinKind::LeftOuter:
        text += std::string(" LEFT OUTER JOIN ") + kTableNames[item.Table] + " ON " +
                ConditionText(item.On);
        break;
    }
  }
  return text;
}

// The first FROM table is also the target of UPDATE and DELETE, and the test computes its expected
// rows on that basis. UPDATE names the target twice, once before SET and again at the head of
// FROM.
std::string StatementText(const TStatement& s) {
  const std::string where = s.Where.Terms.empty() ? "" : " WHERE " + ConditionText(s.Where);
  const std::string target = kTableNames[s.From[0].Table];
  switch (s.Kind) {
    case TStatementKind::Update:
      return "UPDATE " + target + " SET z = " + target + ".z + 1 FROM " + FromText(s.From) + where;
    case TStatementKind::Delete: return "DELETE FROM " + FromText(s.From) + where;
    case TStatementKind::Select: break;
  }
  std::string columns;
  for (const TFromItem& item : s.From)
    columns += std::string(columns.empty() ? "" : ", ") + kTableNames[item.Table] + ".k";
  // Selecting k from each joined table identifies the whole combination of rows, so a wrong match
  // shows even where x and y are equal.
  return "SELECT " + columns + " FROM " + FromText(s.From) + where;
}

// ---- The nested-loop evaluator ----

// One combination: a row index per table, -1 for the NULL row of an outer
// join (tables not yet joined are absent).
using TCombination = std::map<int, int>;

// Keeps a reference to the tables rather than a copy, so they must outlive it and stay unchanged
// while it is used.
class TNestedLoop {
 public:
  explicit TNestedLoop(const std::vector<std::vector<TRow>>& tables) : Tables_(tables) {}

  // Starts with one combination per row of the first table and widens them all by one table per
  // FROM item. WHERE is applied after the last join, so it also sees the NULL rows of outer joins
  // and can drop them.
  std::vector<TCombination> Run(const TStatement& s) const {
    std::vector<TCombination> rows;
    for (int r = 0; r < static_cast<int>(Tables_[s.From[0].Table].size()); ++r)
      rows.push_back({{s.From[0].Table, r}});
    for (size_t i = 1; i < s.From.size(); ++i) {
      const TFromItem& item = s.From[i];
      std::vector<TCombination> next;
      for (const TCombination& row : rows) {
        bool matched = false;
        for (int r = 0; r < static_cast<int>(Tables_[item.Table].size()); ++r) {
          TCombination joined = row;
          joined[item.Table] = r;
          // An ON condition is tested with the new row already added, so it can read that table
          // and those before it. A comma item has no condition and pairs with each row.
          if (item.Kind != TJoinKind::Comma && !Holds(item.On, joined)) continue;
          next.push_back(joined);
          matched = true;
        }
        // Without a match the left side is kept once with -1 for this table. A row of a that finds
        // no b therefore still gives one combination, while two matches give two.
        if (!matched && item.Kind == TJoinKind::LeftOuter) {
          TCombination joined = row;
          joined[item.Table] = -1;
          next.push_back(joined);
        }
      }
      rows = std::move(next);
    }
    std::vector<TCombination> kept;
    for (const TCombination& row : rows)
      if (s.Where.Terms.empty() || Holds(s.Where, row)) kept.push_back(row);
    return kept;
  }

  std::optional<int> Value(const TCombination& row, int table, int column) const {
    // The table must already be joined: at() throws for one that is absent, instead of treating it
    // as a NULL row.
    const int r = row.at(table);
    if (r < 0) return std::nullopt;
    return Tables_[table][static_cast<size_t>(r)][static_cast<size_t>(column)];
  }

 private:
  // The engine's comparisons with NULL: NULL equals NULL and differs from
  // every value; it is neither less nor greater than anything.
  bool TermHolds(const TTerm& term, const TCombination& row) const {
    const std::optional<int> a = Value(row, term.TableA, term.ColumnA);
    const std::optional<int> b =
        term.TableB < 0 ? std::optional<int>(term.Constant) : Value(row, term.TableB, term.ColumnB);
    const std::string op = term.Op;
    // NULL = NULL holds and NULL <> 1 holds, while NULL < 1 and NULL > 1 do not. This differs from
    // standard SQL, where all four are unknown, so the NULL row of an outer join can satisfy a
    // comparison.
    if (!a || !b) {
      const bool both = !a && !b;
      if (op == "=") return both;
      if (op == "<>") return !both;
      return false;
    }
    if (op == "=") return *a == *b;
    if (op == "<>") return *a != *b;
    if (op == "<") return *a < *b;
    // Whatever is not matched above counts as greater-than, so a new operator in the generator
    // needs its own branch here.
    return *a > *b;
  }

  // Stops at the first term that decides the result. Running out of terms means all held for AND
  // and none held for OR, hence the negated flag. An empty WHERE does not get here, as Run tests
  // for it first.
  bool Holds(const TCondition& condition, const TCombination& row) const {
    for (const TTerm& term : condition.Terms) {
      const bool holds = TermHolds(term, row);
      if (condition.Or && holds) return true;
      if (!condition.Or && !holds) return false;
    }
    return !condition.Or;
  }

  const std::vector<std::vector<TRow>>& Tables_;
};

// ---- Random statements ----

class TGenerator {
 public:
  // Tables and statements draw from the same random sequence, so adding, removing or moving a draw
  // changes everything a seed produces after it.
  explicit TGenerator(uint32_t seed) : Random_(seed) {}

  // Gives 0 to n - 1; n must be at least 1, or the distribution has an invalid range.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random_); }

  std::vector<std::vector<TRow>> Tables() {
    std::vector<std::vector<TRow>> tables(kTableCount);
    for (auto& rows : tables) {
      // Two to four rows per table keep the nested loop small: four tables give at most 256
      // combinations.
      const int count = 2 + Below(3);
      for (int r = 0; r < count; ++r) {
        TRow row;
        row[0] = r + 1;
        for (int c = 1; c <= 2; ++c)
          if (Below(8) != 0) row[static_cast<size_t>(c)] = Below(3);
        row[3] = 0;
        rows.push_back(row);
      }
    }
    return tables;
  }

  TStatement Statement() {
    TStatement s;
    const int kind = Below(10);
    // Of ten draws, 0 to 5 give SELECT, 6 and 7 UPDATE, 8 and 9 DELETE.
    s.Kind = kind < 6 ? TStatementKind::Select
                      : (kind < 8 ? TStatementKind::Update : TStatementKind::Delete);
    // Taking the first three or four entries of a shuffled list means no table occurs twice in a
    // FROM list, which the map of combinations depends on, as it is keyed by table.
    std::vector<int> order{0, 1, 2, 3, 4};
    std::shuffle(order.begin(), order.end(), Random_);
    const int n = 3 + Below(2);
    // Tables joined by LEFT OUTER JOIN: an inner JOIN clause reads none of
    // them (a table inner-joined inside an outer join is nested there).
    std::vector<int> outer;
    for (int i = 0; i < n; ++i) {
      TFromItem item;
      item.Table = order[static_cast<size_t>(i)];
      if (i > 0) {
        const int pick = Below(4);
        item.Kind = pick < 2 ? TJoinKind::Comma
                             : (pick == 2 ? TJoinKind::Inner : TJoinKind::LeftOuter);
        // Earlier tables the ON clause may read. After a LEFT OUTER JOIN b, an inner-joined c may
        // read a but not b, while a left-outer-joined c may read either.
        std::vector<int> sources;
        for (int j = 0; j < i; ++j) {
          const int earlier = s.From[static_cast<size_t>(j)].Table;
          if (item.Kind == TJoinKind::LeftOuter ||
              std::find(outer.begin(), outer.end(), earlier) == outer.end())
            sources.push_back(earlier);
        }
        if (item.Kind != TJoinKind::Comma && sources.empty()) item.Kind = TJoinKind::Comma;
        if (item.Kind != TJoinKind::Comma) {
          const int terms = 1 + Below(2);
          for (int t = 0; t < terms; ++t) {
            // An earlier table stands on the left and the joined one on the right, so each ON term
            // links the two.
            TTerm term = Comparison(sources[static_cast<size_t>(Below(
                                        static_cast<int>(sources.size())))],
                                    item.Table);
            item.On.Terms.push_back(term);
          }
        }
        if (item.Kind == TJoinKind::LeftOuter) outer.push_back(item.Table);
      }
      s.From.push_back(item);
    }
    const int terms = Below(4);
    for (int t = 0; t < terms; ++t) {
      const int a = s.From[static_cast<size_t>(Below(n))].Table;
      int b = s.From[static_cast<size_t>(Below(n))].Table;
      // Picking the same table twice gives a comparison with 0 or 1 instead of a self-comparison;
      // one in five of the other picks does so too. TableB keeps its default of -1 here.
      if (a == b || Below(5) == 0) {
        TTerm term;
        term.TableA = a;
        term.ColumnA = 1 + Below(2);
        term.Op = Below(2) ? ">" : "=";
        term.Constant = Below(2);
        s.Where.Terms.push_back(term);
        continue;
      }
      s.Where.Terms.push_back(Comparison(a, b));
    }
    // OR needs at least two terms, and the draw for it is made just in that case. ON conditions
    // keep their terms ANDed.
    s.Where.Or = s.Where.Terms.size() > 1 && Below(8) == 0;
    return s;
  }

 private:
  TTerm Comparison(int a, int b) {
    // Equality is listed three times to be drawn in three cases out of five.
    static constexpr const char* kOps[] = {"=", "=", "=", "<", "<>"};
    TTerm term;
    term.TableA = a;
    term.ColumnA = 1 + Below(2);
    term.Op = kOps[Below(5)];
    term.TableB = b;
    term.ColumnB = 1 + Below(2);
    return term;
  }

  std::mt19937 Random_;
};

// The spelling of NULL has to equal the one in the rows from Query, since the two are compared as
// text.
std::string ValueText(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "NULL";
}

// The tables as INSERT statements, for the message of a failure.
std::string TablesText(const std::vector<std::vector<TRow>>& tables) {
  std::string text;
  for (int t = 0; t < kTableCount; ++t)
    for (const TRow& row : tables[static_cast<size_t>(t)]) {
      text += std::string("\nINSERT INTO ") + kTableNames[t] + " (k, x, y, z) VALUES (";
      for (int c = 0; c < kColumnCount; ++c)
        text += (c ? ", " : "") + ValueText(row[static_cast<size_t>(c)]);
      text += ")";
    }
  return text;
}

class SqlRandomJoins : public SqlExecTest, public testing::WithParamInterface<uint32_t> {
 protected:
  void MakeTables(const std::vector<std::vector<TRow>>& tables) {
    for (int t = 0; t < kTableCount; ++t) {
      std::vector<TFieldDescriptor> fields;
      for (int c = 0; c < kColumnCount; ++c)
        fields.push_back(MakeField(static_cast<uint16_t>(c + 1), kColumnNames[c], fldINTEGER));
      MakeTable(kTableNames[t], fields);
      std::vector<std::vector<TTestValue>> rows;
      for (const TRow& row : tables[static_cast<size_t>(t)]) {
        std::vector<TTestValue> values;
        for (const auto& v : row)
          values.push_back(v ? TTestValue(int64_t{*v}) : TTestValue(std::monostate{}));
        rows.push_back(values);
      }
      Insert(kTableNames[t], rows);
    }
  }
};

// Creates the tables once per seed and runs 60 statements against them. The expected rows are
// computed from the in-memory tables, so the stored ones must be back in their first state before
// each statement.
TEST_P(SqlRandomJoins, GiveTheRowsOfANestedLoop) {
  TGenerator generate(GetParam());
  const std::vector<std::vector<TRow>> tables = generate.Tables();
  MakeTables(tables);
  const TNestedLoop loop(tables);
  SCOPED_TRACE(TablesText(tables));
  for (int n = 0; n < 60; ++n) {
    const TStatement s = generate.Statement();
    const std::string text = StatementText(s);
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + ": " + text);
    const std::vector<TCombination> combinations = loop.Run(s);
    const int target = s.From[0].Table;
    const std::string targetName = kTableNames[target];
    std::vector<std::string> expected, got;
    if (s.Kind == TStatementKind::Select) {
      for (const TCombination& row : combinations) {
        std::string line;
        for (const TFromItem& item : s.From)
          line += (line.empty() ? "" : " | ") + ValueText(loop.Value(row, item.Table, 0));
        expected.push_back(line);
      }
      ASSERT_NO_THROW(got = Query(text));
    } else {
      // UPDATE counts every combination of a target row into its z; DELETE
      // removes the target rows that have one.
      std::map<int, int> counts;
      // The target is the first FROM table, which is filled from real rows, so its index here is
      // not -1 even with outer joins.
      for (const TCombination& row : combinations) ++counts[row.at(target)];
      for (int r = 0; r < static_cast<int>(tables[static_cast<size_t>(target)].size()); ++r) {
        const int k = r + 1;
        // Indexing counts gives 0 for a row without combinations, so UPDATE expects z = 0 there
        // and DELETE expects the row to remain. A row with k = 2 found in three combinations is
        // expected as 2 | 3 after UPDATE and is gone after DELETE.
        if (s.Kind == TStatementKind::Update)
          expected.push_back(std::to_string(k) + " | " + std::to_string(counts[r]));
        else if (counts[r] == 0)
          expected.push_back(std::to_string(k));
      }
      Query("START TRANSACTION");
      ASSERT_NO_THROW(Run(text));
      got = Query(s.Kind == TStatementKind::Update ? "SELECT k, z FROM " + targetName
                                                    : "SELECT k FROM " + targetName);
      // Undone before the comparison, so a mismatch does not leave changed rows behind.
      Query("ROLLBACK");
    }
    // Both sides are sorted as text, since the statements have no ORDER BY. Duplicates stay in, so
    // a combination returned twice counts as an error.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    // Stops at the first statement that fails, which keeps the message down to one statement and
    // its tables.
    if (HasFailure()) return;
  }
}

// The upper bound of Range is excluded, so the seeds are 1 to 12, giving 720 statements in a
// passing run.
INSTANTIATE_TEST_SUITE_P(Seeds, SqlRandomJoins, testing::Range(1u, 13u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace tolvan
