#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"

namespace tolvan {
namespace {

class SqlSubQueryTest : public SqlExecTest {
 protected:
  // t (k, v) with n rows and u (k) with a few keys, duplicates included.
  void Fill(uint32_t seed, int n) {
    std::mt19937 random(seed);
    MakeTable("t", {MakeField(1, "k", fldINTEGER), MakeField(2, "v", fldINTEGER)});
    MakeTable("u", {MakeField(1, "k", fldINTEGER)});
    std::vector<std::vector<TTestValue>> rows;
    for (int i = 0; i < n; ++i) {
      const int k = static_cast<int>(random() % 8);
      T.push_back(k);
      rows.push_back({TTestValue{int64_t{k}}, TTestValue{int64_t{i}}});
    }
    Insert("t", rows);
    rows.clear();
    for (int i = 0; i < 5; ++i) {
      const int k = static_cast<int>(random() % 8);
      U.insert(k);
      rows.push_back({TTestValue{int64_t{k}}});
    }
    Insert("u", rows);
  }

  std::vector<std::string> Model(bool in) const {
    std::vector<std::string> rows;
    for (size_t i = 0; i < T.size(); ++i)
      if ((U.count(T[i]) > 0) == in) rows.push_back(std::to_string(i));
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::vector<int> T;
  std::set<int> U;
};

TEST_F(SqlSubQueryTest, InAndNotInEqualTheModel) {
  for (uint32_t seed : {2u, 9u, 31u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    T.clear();
    U.clear();
    for (const char* name : {"t", "u"})
      if (Db->TableExists(name, false)) Db->DeleteTable(name);
    Fill(seed, 20);
    EXPECT_EQ(Sorted(Query("SELECT v FROM t WHERE k IN (SELECT k FROM u)")), Model(true));
    EXPECT_EQ(Sorted(Query("SELECT v FROM t WHERE k NOT IN (SELECT k FROM u)")), Model(false));
  }
}

// DELETE through the same filter: IN removes the rows the model keeps for
// IN and leaves the rest; NOT IN removes the others, in a fresh table.
TEST_F(SqlSubQueryTest, DeleteInAndNotInRemoveTheModelsRows) {
  for (uint32_t seed : {3u, 12u}) {
    for (const bool in : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (in ? " IN" : " NOT IN"));
      T.clear();
      U.clear();
      for (const char* name : {"t", "u"})
        if (Db->TableExists(name, false)) Db->DeleteTable(name);
      Fill(seed, 30);
      const std::vector<std::string> removed = Model(in);
      EXPECT_EQ(Run(std::string("DELETE FROM t WHERE k ") + (in ? "IN" : "NOT IN") +
                    " (SELECT k FROM u)"),
                static_cast<int32_t>(removed.size()));
      EXPECT_EQ(Sorted(Query("SELECT v FROM t")), Model(!in));
    }
  }
}

TEST_F(SqlSubQueryTest, OneSubQuerySectionForEveryOuterRow) {
  Fill(4, 12);
  auto statement = Prepared("SELECT v FROM t WHERE k IN (SELECT k FROM u)");
  TDataCursor* cursor = nullptr;
  statement->Execute(cursor, true);
  const std::string plan = statement->GetPlanText();
  const size_t first = plan.find("Sub-Query Execution");
  ASSERT_NE(first, std::string::npos) << plan;
  EXPECT_EQ(plan.find("Sub-Query Execution", first + 1), std::string::npos) << plan;
  // A second execution writes its own section once again.
  statement->Execute(cursor, true);
  const std::string again = statement->GetPlanText();
  const size_t at = again.find("Sub-Query Execution");
  ASSERT_NE(at, std::string::npos) << again;
  EXPECT_EQ(again.find("Sub-Query Execution", at + 1), std::string::npos) << again;
  EXPECT_EQ(Sorted(Rows(*cursor)), Model(true));
}

TEST_F(SqlSubQueryTest, TextAndMixedNumberColumnsCompareByValue) {
  MakeTable("p",
            {MakeField(1, "name", fldSTRING, fldstVARCHAR, 10), MakeField(2, "n", fldINTEGER)});
  MakeTable("q", {MakeField(1, "name", fldSTRING, fldstVARCHAR, 10), MakeField(2, "f", fldFLOAT)});
  Insert("p", {{std::string("ali"), int64_t{1}},
               {std::string("siti"), int64_t{2}},
               {std::string("wong"), int64_t{3}}});
  Insert("q", {{std::string("siti"), 3.0}, {std::string("raju"), 1.5}});
  EXPECT_EQ(Sorted(Query("SELECT n FROM p WHERE name IN (SELECT name FROM q)")),
            (std::vector<std::string>{"2"}));
  EXPECT_EQ(Sorted(Query("SELECT n FROM p WHERE name NOT IN (SELECT name FROM q)")),
            (std::vector<std::string>{"1", "3"}));
  // An Integer operand against a Float column: 3 = 3.0, nothing equals 1.5.
  EXPECT_EQ(Sorted(Query("SELECT name FROM p WHERE n IN (SELECT f FROM q)")),
            (std::vector<std::string>{"wong"}));
}

// Text keys answered through the filter on the sub-query's result, NULLs on
// both sides (a NULL operand equals a NULL of the sub-query, as = has it),
// with the sub-query's table indexed on the column (its result may then be
// read live) and without.
TEST_F(SqlSubQueryTest, TextKeysThroughTheResultFilterEqualTheModel) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "plain");
    for (const char* name : {"p", "q"})
      if (Db->TableExists(name, false)) Db->DeleteTable(name);
    MakeTable("p",
              {MakeField(1, "name", fldSTRING, fldstVARCHAR, 10), MakeField(2, "n", fldINTEGER)});
    std::vector<TIndexDescriptor> indexes;
    if (indexed) indexes = {Index("", {2}, true), Index("byname", {1})};
    MakeTable("q",
              {MakeField(1, "name", fldSTRING, fldstVARCHAR, 10), MakeField(2, "id", fldINTEGER)},
              indexes);
    std::mt19937 random(indexed ? 17u : 5u);
    auto word = [&]() -> TTestValue {
      const int v = static_cast<int>(random() % 7);
      return v == 6 ? TTestValue{} : TTestValue{std::string("w") + std::to_string(v)};
    };
    std::vector<std::vector<TTestValue>> outer, inner;
    for (int i = 0; i < 40; ++i) outer.push_back({word(), int64_t{i}});
    for (int i = 0; i < 6; ++i) inner.push_back({word(), int64_t{i}});
    Insert("p", outer);
    Insert("q", inner);
    std::set<std::string> names;
    bool innerNull = false;
    for (const auto& row : inner) {
      if (const auto* text = std::get_if<std::string>(&row[0]))
        names.insert(*text);
      else
        innerNull = true;
    }
    std::vector<std::string> in, notIn;
    for (const auto& row : outer) {
      const auto* text = std::get_if<std::string>(&row[0]);
      const std::string n = std::to_string(std::get<int64_t>(row[1]));
      const bool found = text ? names.count(*text) > 0 : innerNull;
      // NOT IN is true wherever IN finds nothing, NULL operands included.
      (found ? in : notIn).push_back(n);
    }
    for (int run = 0; run < 2; ++run) {
      auto statement = Prepared("SELECT n FROM p WHERE name IN (SELECT name FROM q)");
      TDataCursor* cursor = nullptr;
      statement->Execute(cursor, true);
      EXPECT_EQ(Sorted(Rows(*cursor)), Sorted(in));
      const std::string plan = statement->GetPlanText();
      EXPECT_NE(plan.find("is OPTIMIZED and is estimated to cost"), std::string::npos) << plan;
      // The same statement again reads the whole result afresh.
      statement->Execute(cursor);
      EXPECT_EQ(Sorted(Rows(*cursor)), Sorted(in));
    }
    EXPECT_EQ(Sorted(Query("SELECT n FROM p WHERE name NOT IN (SELECT name FROM q)")),
              Sorted(notIn));
  }
}

// IN (SELECT ...) compares with =, as an IN list does: a NULL operand
// equals a NULL value of the sub-query and nothing else, a NULL value of
// the sub-query equals no other operand, and NOT IN is the opposite answer.
// Each operand goes its own way: whole numbers through the values read once,
// columns through the filter on the result (its index keys NULL too), a
// function through a comparison with each row.
struct TNullInCase {
  const char* Name;
  const char* Operand;  // over p (id, n, s, f)
  const char* Column;   // of q (n, s, f)
  const char* Values;   // q's values of that column but NULL, as an IN list
};

class SqlSubQueryNullTest : public SqlSubQueryTest,
                            public ::testing::WithParamInterface<TNullInCase> {};

TEST_P(SqlSubQueryNullTest, NullOperandsMatchNullValuesOnly) {
  const TNullInCase& c = GetParam();
  MakeTable("p", {MakeField(1, "id", fldINTEGER), MakeField(2, "n", fldINTEGER),
                  MakeField(3, "s", fldSTRING, fldstVARCHAR, 10), MakeField(4, "f", fldFLOAT)});
  // The NULL row first: the filter is built on the first outer row's value.
  Insert("p", {{int64_t{3}, TTestValue{}, TTestValue{}, TTestValue{}},
               {int64_t{1}, int64_t{1}, std::string("a"), 1.5},
               {int64_t{2}, int64_t{2}, std::string("b"), 2.5}});
  for (const bool indexed : {false, true}) {
    for (const bool nullInside : {false, true}) {
      SCOPED_TRACE(std::string(indexed ? "indexed" : "plain") +
                   (nullInside ? ", NULL in the sub-query" : ", no NULL in the sub-query"));
      if (Db->TableExists("q", false)) Db->DeleteTable("q");
      std::vector<TIndexDescriptor> indexes;
      if (indexed) indexes = {Index("", {4}, true), Index("byn", {1}), Index("bys", {2})};
      MakeTable("q",
                {MakeField(1, "n", fldINTEGER), MakeField(2, "s", fldSTRING, fldstVARCHAR, 10),
                 MakeField(3, "f", fldFLOAT), MakeField(4, "id", fldINTEGER)},
                indexes);
      std::vector<std::vector<TTestValue>> rows = {{int64_t{1}, std::string("a"), 1.5, int64_t{1}},
                                                   {int64_t{4}, std::string("d"), 4.5, int64_t{2}}};
      if (nullInside) rows.push_back({TTestValue{}, TTestValue{}, TTestValue{}, int64_t{3}});
      Insert("q", rows);
      auto ids = [&](const std::string& test) {
        return Sorted(Query(std::string("SELECT id FROM p WHERE ") + c.Operand + test));
      };
      const std::string sub = std::string(" (SELECT ") + c.Column + " FROM q)";
      const std::vector<std::string> in =
          nullInside ? std::vector<std::string>{"1", "3"} : std::vector<std::string>{"1"};
      const std::vector<std::string> notIn =
          nullInside ? std::vector<std::string>{"2"} : std::vector<std::string>{"2", "3"};
      EXPECT_EQ(ids(" IN" + sub), in);
      EXPECT_EQ(ids(" NOT IN" + sub), notIn);
      // The IN list of the same values answers the same.
      EXPECT_EQ(ids(std::string(" IN (") + c.Values + (nullInside ? ", NULL)" : ")")), in);
    }
  }
}

const TNullInCase kNullInCases[] = {
    {"WholeNumbers", "n", "n", "1, 4"},
    {"Texts", "s", "s", "'a', 'd'"},
    {"Floats", "f", "f", "1.5, 4.5"},
    {"FunctionOperand", "LOWER(s)", "s", "'a', 'd'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlSubQueryNullTest, ::testing::ValuesIn(kNullInCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
